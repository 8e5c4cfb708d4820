/*
 * Checks how ScriptTextEditorState::planUpdate turns an incoming update into a Plan. It compares
 * the update with what didRender last recorded and with wasEditing. Each update carries the text,
 * the classification version, the font size, the flush version, whether a desired selection waits,
 * and whether the row is editing. The data-driven test changes one of these at a time from a fixed
 * baseline. The second test shows that planUpdate remembers what it has acted on, so repeating an
 * update plans nothing.
 */
#include "editor/ScriptTextEditorState.h"

#include <QtTest>

using namespace quillora;

using Plan = ScriptTextEditorState::Plan;
using Render = ScriptTextEditorState::Render;
using Focus = ScriptTextEditorState::Focus;

class TestScriptTextEditorState : public QObject {
    Q_OBJECT

private slots:
    // From an editor that rendered "text" at version 1, font 14, flush 0,
    // and is editing.
    void decidesAnUpdate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("version");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<qint64>("flush");
        QTest::addColumn<bool>("desired");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<Plan>("expected");
        QTest::newRow("nothing changed") << "text" << qint64(1) << 14.0 << qint64(0) << false << true << Plan{};
        // A desired selection is only applied by a render that something else causes, so on its
        // own it plans no work.
        QTest::newRow("a desired selection alone") << "text" << qint64(1) << 14.0 << qint64(0) << true << true
                                                   << Plan{};
        QTest::newRow("new text keeps the selection")
            << "other" << qint64(1) << 14.0 << qint64(0) << false << true
            << Plan{false, Render::PreservingSelection, false, Focus::Unchanged};
        QTest::newRow("new text with a desired selection")
            << "other" << qint64(1) << 14.0 << qint64(0) << true << true
            << Plan{false, Render::ApplyingDesiredSelection, false, Focus::Unchanged};
        // Unlike the new-text row above, a new classification version renders with the current
        // selection kept, even though a desired one is waiting.
        QTest::newRow("new classification") << "text" << qint64(2) << 14.0 << qint64(0) << true << true
                                            << Plan{false, Render::PreservingSelection, false, Focus::Unchanged};
        QTest::newRow("new font size") << "text" << qint64(1) << 21.0 << qint64(0) << false << true
                                       << Plan{false, Render::PreservingSelection, false, Focus::Unchanged};
        // Flush 3 differs from the 0 seen so far, so only the first Plan field is set and nothing
        // renders.
        QTest::newRow("new flush version") << "text" << qint64(1) << 14.0 << qint64(3) << false << true
                                           << Plan{true, Render::None, false, Focus::Unchanged};
        // wasEditing was true and this update is not editing, so the plan resigns focus.
        QTest::newRow("editing ends") << "text" << qint64(1) << 14.0 << qint64(0) << false << false
                                      << Plan{false, Render::None, false, Focus::Resign};
    }
    void decidesAnUpdate()
    {
        QFETCH(QString, text);
        QFETCH(qint64, version);
        QFETCH(double, fontSize);
        QFETCH(qint64, flush);
        QFETCH(bool, desired);
        QFETCH(bool, editing);
        QFETCH(Plan, expected);
        ScriptTextEditorState state;
        // The baseline every row compares against is the rendered text, version 1 and font 14,
        // already editing.
        state.didRender(QStringLiteral("text"), 1, 14.0);
        state.wasEditing = true;
        QCOMPARE(state.planUpdate({text, version, fontSize, flush, desired, editing}), expected);
    }

    void editingBeginsOnceAndTheFlushVersionIsSeenOnce()
    {
        ScriptTextEditorState state;
        state.didRender(QString(), 0, 14);
        // Flush 1 differs from the initial 0, and editing is newly true.
        const ScriptTextEditorState::Update editing{QString(), 0, 14, 1, false, true};
        QCOMPARE(state.planUpdate(editing), (Plan{true, Render::None, true, Focus::Take}));
        // The same update again finds nothing new, because the first call recorded both the flush
        // version and the editing state.
        QCOMPARE(state.planUpdate(editing), Plan{});
    }
};

QTEST_GUILESS_MAIN(TestScriptTextEditorState)
#include "tst_ScriptTextEditorState.moc"
