#include "EditorFixture.h"

#include "editor/ScriptEditorSheets.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextView.h"
#include "platform/languagemodel/LocalServerLanguageModel.h"
#include "platform/system/Preferences.h"
#include "support/LoopbackModelServer.h"
#include "tags/CustomTagStore.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/DialogPresenter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

// The whole way of a tag nobody knows, on Linux: the user opted in, a local
// model server runs (the loopback stand-in), the rows edit with pills, and a
// typed unknown tag is filed by the model and drawn as a pill; one the model
// cannot file is asked of it once and put to the user at once, while the
// typing goes on undisturbed.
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
            if (prompt.endsWith(u"Classify this tag: zorbs"))
                return QStringLiteral("not a category"); // outside the schema
            return prompt.endsWith(u"Classify this tag: zorbly") ? QStringLiteral("vocal") : allowed.last();
        });
        // The picker as the application makes it.
        ScriptEditorSheets sheets;
        sheets.makeTagCategoryPicker = [](const TagCategoryDialogRequest &request,
                                          std::function<void(TagCategory)> select, std::function<void()> cancel,
                                          QWidget *parent) -> QWidget * {
            return new TagCategoryPickerDialog(request, std::move(select), std::move(cancel), parent);
        };
        ScriptEditorSheets::setShared(std::move(sheets));
        DialogPresenter::setShared(nullptr);
    }

    void cleanupTestCase()
    {
        ScriptEditorSheets::setShared({});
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
            // The editor without pills is a text view too.
            auto *view = qobject_cast<ScriptTextView *>(editor);
            return view && view->mode() == ScriptTextView::Mode::TagAware ? view : nullptr;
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

    void aTagTheModelCannotFileIsAskedOnceWhileTheTypingGoesOn()
    {
        Project project = editorProject({1});
        project.lines.first().setText(QString());
        EditorViewFixture f(project);
        const QUuid lineId = f.store().scriptLines().first().lineId();
        const auto rowEditor = [&]() -> ScriptTextView * {
            LineRowSlot *slot = f.view->lineList()->slotFor(lineId);
            ScriptTextContainer *editor = slot && slot->row() ? slot->row()->editor() : nullptr;
            auto *view = qobject_cast<ScriptTextView *>(editor);
            return view && view->mode() == ScriptTextView::Mode::TagAware ? view : nullptr;
        };
        const auto picker = [&]() -> TagCategoryPickerDialog * {
            auto *shown = qobject_cast<TagCategoryPickerDialog *>(f.view->tagCategoryQuestion());
            return shown && shown->isVisible() ? shown : nullptr;
        };
        const auto text = [&](const QUuid &id) { return f.store().line(id)->text(); };
        // How often the model was asked about the tag.
        const auto chats = [&] {
            const QList<RecordedRequest> requests = server.requests(LoopbackModelServer::chatPath);
            return std::ranges::count_if(requests, [](const RecordedRequest &request) {
                return request.body.contains("Classify this tag: zorbs\"");
            });
        };
        // Keys go wherever the keyboard is at the moment, as typed ones do.
        QWidget *const keyboard = nullptr;
        QTRY_VERIFY(rowEditor());
        QWidget *viewport = rowEditor()->textView()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        f.settle();
        QCOMPARE(f.store().editingLineId(), std::optional(lineId));

        // The model answers while the user types on: the answer is no
        // category, so the user is to be asked.
        server.setHolding(LoopbackModelServer::chatPath, true);
        QTest::keyClicks(keyboard, QStringLiteral("Fourth [zorbs]"));
        QTRY_VERIFY(server.heldCount(LoopbackModelServer::chatPath) > 0);
        QTest::keyClicks(keyboard, QStringLiteral(" and then"));
        server.stopHolding(LoopbackModelServer::chatPath);
        QTRY_VERIFY(picker());
        QPointer<TagCategoryPickerDialog> asked = picker();
        QCOMPARE(asked->request().tagText, QStringLiteral("zorbs"));

        // The question is up and the user types on, then adds a line and
        // types the same tag there: every key is the lines', and the tag is
        // not asked of the model again.
        QTest::keyClicks(keyboard, QStringLiteral(" several more words"));
        QPushButton *addLine = f.view->lineList()->addLineButton();
        QTest::mousePress(addLine, Qt::LeftButton, {}, addLine->rect().center());
        QTest::mouseRelease(addLine, Qt::LeftButton, {}, addLine->rect().center());
        const QUuid added = f.store().scriptLines().last().lineId();
        QTest::keyClicks(keyboard, QStringLiteral("Fifth [zorbs] and then several more words"));
        f.settle();
        QCOMPARE(text(lineId), QStringLiteral("Fourth [zorbs] and then several more words"));
        QCOMPARE(text(added), QStringLiteral("Fifth [zorbs] and then several more words"));
        QCOMPARE(chats(), 1);
        QCOMPARE(picker(), asked.data());
        QVERIFY(f.store().pendingTagCategoryDialog());
        const auto filed = [] {
            for (const CustomTag &tag : CustomTagStore::load())
                if (tag.label == u"zorbs")
                    return true;
            return false;
        };
        QVERIFY(!filed());

        QWidget *vocal = picker()->findChild<QAbstractButton *>(QStringLiteral("tagCategory-Vocal"));
        QTest::mousePress(vocal, Qt::LeftButton, {}, vocal->rect().center());
        QTest::mouseRelease(vocal, Qt::LeftButton, {}, vocal->rect().center());
        QTest::keyClicks(keyboard, QStringLiteral("."));
        f.settle();
        QVERIFY(!picker());
        QCOMPARE(f.store().tagCategory(QStringLiteral("[zorbs]")), std::optional(TagCategory::Vocal));
        QVERIFY(filed());
        QCOMPARE(text(added), QStringLiteral("Fifth [zorbs] and then several more words."));
        QCOMPARE(chats(), 1);
    }

private:
    QTemporaryDir folder;
    QByteArray previousDataHome;
    LoopbackModelServer server;
};

QTEST_MAIN(TestLocalModelTagClassification)
#include "tst_LocalModelTagClassification.moc"
