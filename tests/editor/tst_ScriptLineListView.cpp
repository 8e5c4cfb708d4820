// The line list under the pointer: rows stay where the user aims while
// the lines above them generate.

#include "EditorFixture.h"

#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "support/AudioFixtures.h"
#include "ui/UiScale.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

class TestScriptLineListView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!AudioFixtures::shared().problem().isEmpty())
            QSKIP(qPrintable(AudioFixtures::shared().problem()));
    }
    void cleanup() { UiScale::shared().setStoredValue(1.0); }

    void aClickAimedAtTheNextLineLandsWhileTheOneBeforeGenerates_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("at 1.0") << 1.0;
        QTest::newRow("at 1.5") << 1.5;
    }
    // The user aims at the second line's text while the first line starts
    // generating, sends its direction audio, fails, starts again, stores
    // its first take, starts once more and fails: each click, pressed,
    // moved and released through the window, lands in the second line's
    // text, whose row moves only when the first take adds its strip above
    // (and the user aims again).
    void aClickAimedAtTheNextLineLandsWhileTheOneBeforeGenerates()
    {
        QFETCH(double, scale);
        UiScale::shared().setStoredValue(scale);
        EditorViewFixture f(editorProject({4}), QSize(900, 900));
        ScriptLineListView *list = f.view->lineList();
        ProjectController &store = f.store();
        const QUuid first = store.scriptLines().at(0).lineId();
        const QUuid next = store.scriptLines().at(1).lineId();
        std::optional<QRect> frame = list->rowFrame(next);
        QVERIFY(frame && list->viewport()->rect().contains(*frame));
        ScriptTextEdit *text = list->slotFor(next)->row()->editor()->textView();
        QWindow *window = f.view->windowHandle();
        const auto aim = [&] { return text->viewport()->mapTo(f.view, QPoint(text->viewport()->width() - 30, 5)); };
        QPoint aimed = aim();
        const QString take = AudioFixtures::shared().makeTone(QStringLiteral("first-take.wav"), 1.5, {});

        const auto clickLands = [&](const char *phase) {
            // The keyboard away from the line, as between two clicks.
            list->setFocus();
            store.setEditingLineId(std::nullopt);
            f.settle();
            QVERIFY2(!text->hasFocus(), phase);
            QTest::mousePress(window, Qt::LeftButton, {}, aimed);
            QTest::mouseMove(window, aimed + QPoint(1, 0));
            QTest::mouseRelease(window, Qt::LeftButton, {}, aimed + QPoint(1, 0));
            f.settle();
            QVERIFY2(list->rowFrame(next) == frame, phase);
            QVERIFY2(text->hasFocus(), phase);
            QVERIFY2(store.editingLineId() == next, phase);
        };
        const LineGenerationFailure failure{QStringLiteral("Generation Failed"), QStringLiteral("Text too long.")};

        clickLands("before");
        store.setGenerating(true, first);
        clickLands("generating");
        store.setGenerationUploadProgress(0.42, first);
        clickLands("sending");
        store.setGenerating(false, first);
        store.setGenerationFailure(failure, first);
        clickLands("failed");
        store.setGenerating(true, first);
        clickLands("generating again");
        LineRuntimeState generated = store.runtimeState(first).value_or(LineRuntimeState{});
        generated.isGenerating = false;
        generated.generationFailure.reset();
        generated.generatedAudioURL = take;
        store.setRuntimeState(generated, first);
        f.settle();
        QVERIFY(list->slotFor(first)->row()->findChild<QWidget *>(QStringLiteral("generatedWaveform"))->isVisible());
        QVERIFY(list->rowFrame(next) && list->rowFrame(next)->top() > frame->top());
        frame = list->rowFrame(next);
        aimed = aim();
        clickLands("its first take");
        store.setGenerating(true, first);
        clickLands("generating once more");
        store.setGenerating(false, first);
        store.setGenerationFailure(failure, first);
        clickLands("failed with its take");
    }
};

QTEST_MAIN(TestScriptLineListView)
#include "tst_ScriptLineListView.moc"
