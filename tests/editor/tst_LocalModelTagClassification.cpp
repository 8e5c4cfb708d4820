#include "EditorFixture.h"

#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextField.h"
#include "editor/ScriptTextView.h"
#include "platform/languagemodel/LocalServerLanguageModel.h"
#include "platform/system/Preferences.h"
#include "support/LoopbackModelServer.h"
#include "tags/CustomTagStore.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

// The whole way of a tag nobody knows, on Linux: the user opted in, a local
// model server runs (the loopback stand-in), the rows edit with pills, and a
// typed unknown tag is filed by the model and drawn as a pill.
class TestLocalModelTagClassification : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // A custom tag file of its own: tests running beside it file tags too.
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        QVERIFY(server.listen());
        auto preferences = std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini")));
        preferences->setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
        preferences->setString(PreferenceKey::languageModelServerURL, server.baseURL());
        Preferences::setShared(preferences);
        // Before anything asks for the shared classifier, which keeps the
        // model it was made with.
        LanguageModelSystem::setShared(std::make_shared<LocalServerLanguageModel>(*preferences));
        server.setChooser([](const QString &prompt, const QStringList &allowed) {
            return prompt.endsWith(u"Classify this tag: zorbly") ? QStringLiteral("vocal") : allowed.last();
        });
    }

    void cleanupTestCase()
    {
        LanguageModelSystem::setShared(nullptr);
        Preferences::setShared(nullptr);
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    void aTypedUnknownTagIsClassifiedByTheServerAndShownAsAPill()
    {
        Project project = editorProject({1});
        project.lines.first().setText(QStringLiteral("Well then"));
        EditorViewFixture f(project);
        const QUuid lineId = f.store().scriptLines().first().lineId();
        const auto rowEditor = [&]() -> ScriptTextView * {
            LineRowSlot *slot = f.view->lineList()->slotFor(lineId);
            ScriptTextContainer *editor = slot && slot->row() ? slot->row()->editor() : nullptr;
            // The plain editor is a text view too, without pills.
            return qobject_cast<ScriptTextField *>(editor) ? nullptr : qobject_cast<ScriptTextView *>(editor);
        };
        // The server is found in the background; the row then edits with
        // pills.
        QTRY_VERIFY(rowEditor());
        QCOMPARE(server.requestCount(LoopbackModelServer::modelsPath), 1);

        QWidget *viewport = rowEditor()->textView()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        f.settle();
        QCOMPARE(f.store().editingLineId(), std::optional(lineId));
        QTest::keyClick(rowEditor()->textView(), Qt::Key_End);
        QTest::keyClicks(rowEditor()->textView(), QStringLiteral(" [zorbly]"));
        f.settle();

        QTRY_COMPARE(f.store().tagCategory(QStringLiteral("[zorbly]")), std::optional(TagCategory::Vocal));
        QTRY_VERIFY(std::ranges::any_of(rowEditor()->segments(),
                                        [](const DisplaySegment &segment) { return segment.isAttachment; }));
        QCOMPARE(f.store().scriptLines().first().text(), QStringLiteral("Well then [zorbly]"));
        // Filed as the model's answer, and asked of the server in the
        // request form it takes.
        const QList<CustomTag> filed = CustomTagStore::load();
        QCOMPARE(filed.size(), 1);
        QCOMPARE(filed.first().label, QStringLiteral("zorbly"));
        QVERIFY(filed.first().wasClassifiedByLLM);
        QCOMPARE(server.problems(), QStringList());
        QVERIFY(!f.store().pendingTagCategoryDialog());

        QTest::keyClick(rowEditor()->textView(), Qt::Key_Escape);
        f.settle();
        QCOMPARE(f.store().editingLineId(), std::nullopt);
    }

private:
    QTemporaryDir folder;
    QByteArray previousDataHome;
    LoopbackModelServer server;
};

QTEST_MAIN(TestLocalModelTagClassification)
#include "tst_LocalModelTagClassification.moc"
