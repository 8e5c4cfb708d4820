/*
 * Checks the script-line commands of ProjectController: adding, pasting, cutting, deleting,
 * duplicating, splitting and moving lines, and copying or moving a line between tabs. Each test
 * builds a Project with projectWithTabs and hands it to a controller that reads time from a
 * FakeClock. It runs one command and checks three things: the active tab's lines as scriptLines
 * returns them, the selection anchor, focus and editing line, and the name of the undo step
 * recorded. Many tests then undo and compare with the starting project. Refused commands are
 * checked against an UnchangedDocument snapshot. The system clipboard is shared by every test, so
 * cleanup empties it after each one.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "model/ScriptLinePasteboard.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// "L1 L3" -> the ids of the lines with those texts.
QSet<QUuid> idsOf(const Project &project, const QString &names)
{
    // Splitting with SkipEmptyParts makes an empty name list give an empty set, which the "none
    // selected" and "nothing selected" rows rely on.
    QSet<QUuid> ids;
    for (const QString &name : names.split(u' ', Qt::SkipEmptyParts))
        ids.insert(idOf(project, name));
    return ids;
}

// Two tabs, so project().lines holds ten lines while scriptLines shows only the eight of the
// active first tab, as the size checks of 8 against 10 below show.
Project eightLines()
{
    return projectWithTabs({{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}, {"M1", "M2"}});
}

// Starts from the default preset so the settings are the default ones, but gives it a fresh id so
// it never collides with a preset the project already has.
ProjectPreset presetNamed(const QString &name, const QString &model)
{
    ProjectPreset preset = ProjectPreset::defaultPreset();
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.model = model;
    return preset;
}

} // namespace

// Every slot builds its own project and controller; only the fake clock is shared between them.
class TestProjectControllerLineCommands : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    // Runs after every test function, so a payload cut or written in one test can never be pasted
    // in the next.
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    // With exactly one line selected, addLine uses it as the template for the new line, which is
    // appended at the end of the tab.
    void addLineCopiesTheVoiceAndSettingsOfTheSelectedLine()
    {
        Project project = eightLines();
        const ProjectPreset warm = presetNamed(QStringLiteral("Warm"), QStringLiteral("Flash"));
        const ProjectPreset fallback = presetNamed(QStringLiteral("Default"), QStringLiteral("v2"));
        project.presets = {warm, fallback};
        const QUuid voice = QUuid::createUuid();
        project.lines[2].setVoiceId(voice);
        project.lines[2].setPresetId(warm.id);
        // The template has no settings of its own, so the settings the new line gets can only come
        // from the template's preset, warm.
        project.lines[2].setSettings(std::nullopt);
        ProjectController controller(project, std::nullopt, clock);
        ElevenLabsService service(false, nullptr, &clock);
        controller.selectLine(idOf(project, QStringLiteral("L3")));

        controller.addLine(service);
        const QList<ProjectLine> lines = controller.scriptLines();
        QCOMPARE(lines.size(), 9);
        const ProjectLine &added = lines.last();
        QCOMPARE(added.text(), QString());
        QCOMPARE(added.voiceId(), voice);
        QCOMPARE(added.settings(), warm.settings());
        // Warm is listed first and is the template's preset, yet the new line takes fallback, so
        // the preset is chosen by another rule than copying or list order.
        QCOMPARE(added.presetId(), fallback.id); // never the template's preset
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{added.lineId()});
        QCOMPARE(controller.selectionAnchorId(), added.lineId());
        QCOMPARE(controller.selectionFocusId(), added.lineId());
        // The new, empty line is being edited: what is typed next is its text.
        QCOMPARE(controller.editingLineId(), added.lineId());
        // The new line is also the last entry of project().lines, after the second tab's lines
        // were listed before it? No: with the line at the end of the whole list, the second tab's
        // two lines come before it there.
        QCOMPARE(controller.project().lines.last().lineId(), added.lineId());
        QCOMPARE(stepName(controller), QStringLiteral("Add Line"));
        controller.undoManager().undo();
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QCOMPARE(controller.scriptLines().size(), 8);
        // Undo removes the added line from the tab while project().lines still holds the eight
        // first-tab lines plus the two of the second tab.
        QCOMPARE(controller.project().lines.size(), 10);
    }

    // Both rows leave addLine without a single template line: two lines selected, or none.
    void addLineTakesTheLastLineAsTemplateUnlessOneLineIsSelected_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::newRow("several selected") << "L1 L2";
        QTest::newRow("none selected") << "";
    }

    void addLineTakesTheLastLineAsTemplateUnlessOneLineIsSelected()
    {
        QFETCH(QString, selected);
        Project project = eightLines();
        const QUuid voice = QUuid::createUuid();
        // Index 7 is L8, the last line of the active tab, which becomes the template in both rows.
        project.lines[7].setVoiceId(voice);
        ProjectController controller(project, std::nullopt, clock);
        ElevenLabsService service(false, nullptr, &clock);
        controller.setSelectedLineIds(idsOf(project, selected));
        controller.addLine(service);
        QCOMPARE(controller.scriptLines().last().voiceId(), voice);
        // Without a single selected line the new line takes the project's first preset rather than
        // a preset copied from the template.
        QCOMPARE(controller.scriptLines().last().presetId(), controller.project().presets.first().id);
    }

    // An empty active tab gives addLine no template line at all, so the voice comes from the
    // service's selected voice, if any.
    void addLineInAnEmptyTabTakesTheServicesVoice()
    {
        Project project = projectWithTabs({{"a"}, {}});
        // Makes the second, empty tab active, so scriptLines starts empty.
        project.activeTabId = project.tabs.at(1).id;
        ProjectController controller(project, std::nullopt, clock);
        ElevenLabsService service(false, nullptr, &clock);

        controller.addLine(service); // no service voice: no voice
        QCOMPARE(controller.scriptLines().last().voiceId(), std::nullopt);
        QCOMPARE(controller.scriptLines().last().settings(), ProjectLineSettings::newLineDefaults());
        QVERIFY(controller.project().voices.isEmpty());
        // The colour index advances even though no voice was created here, going from 1 to 2 and
        // then to 3 over the three adds below.
        QCOMPARE(controller.nextColorIndex(), 1);

        // Empties the tab again so the next addLine has no template and must fall back to the
        // service voice.
        controller.setScriptLines({});
        service.setSelectedVoiceId(QStringLiteral("voice-rachel"));
        service.setSelectedVoiceName(QStringLiteral("Rachel"));
        controller.addLine(service);
        QCOMPARE(controller.project().voices.size(), 1);
        const ProjectVoice voice = controller.project().voices.first();
        QCOMPARE(voice.elevenLabsVoiceId, QStringLiteral("voice-rachel"));
        QCOMPARE(voice.displayName, QStringLiteral("Rachel"));
        // With only a name from the service, the cast name is taken from that same name.
        QCOMPARE(voice.castName, QStringLiteral("Rachel"));
        QCOMPARE(voice.colorStripeHex, QStringLiteral("#1C9E75")); // palette entry 1
        QCOMPARE(controller.scriptLines().last().voiceId(), voice.id);
        QCOMPARE(controller.nextColorIndex(), 2);
        // Lets queued events run so the next add becomes an undo step of its own; the undo below
        // then reverts only the third add, moving the colour index from 3 back to 2.
        processPendingEvents();

        // A voice the cast has already: the same voice, and the palette moves on.
        controller.setScriptLines({});
        controller.addLine(service);
        // A service voice already in the cast is reused instead of being added a second time, but
        // the colour index still advances.
        QCOMPARE(controller.project().voices.size(), 1);
        QCOMPARE(controller.scriptLines().last().voiceId(), voice.id);
        QCOMPARE(controller.nextColorIndex(), 3);
        processPendingEvents();
        controller.undoManager().undo();
        QCOMPARE(controller.nextColorIndex(), 2);
    }

    // Pasted lines go after the last selected line in tab order, here L5 rather than L2, even
    // though L5 is also the line being edited.
    void pasteGoesAfterTheLastSelectedLine()
    {
        const Project project = eightLines();
        ProjectController controller(project, std::nullopt, clock);
        controller.setSelectedLineIds(idsOf(project, QStringLiteral("L2 L5")));
        controller.setEditingLineId(idOf(project, QStringLiteral("L5")));
        // The payload mixes a line from the other tab (M2) with one from this tab (L1); both are
        // pasted as copies.
        const QList<ProjectLine> payload = {*controller.line(idOf(project, QStringLiteral("M2"))),
                                            *controller.line(idOf(project, QStringLiteral("L1")))};

        QVERIFY(controller.pasteLines(payload));
        const QList<ProjectLine> lines = controller.scriptLines();
        QCOMPARE(texts(lines), (QStringList{"L1", "L2", "L3", "L4", "L5", "M2", "L1", "L6", "L7", "L8"}));
        // Pasted lines get fresh ids, so the copy of M2 is a new line and the original stays in
        // the second tab.
        QVERIFY(lines.at(5).lineId() != idOf(project, QStringLiteral("M2")));
        // The pasted block becomes the selection, with the anchor on its first line and the focus
        // on its last.
        QCOMPARE(controller.selectedLineIds(), (QSet<QUuid>{lines.at(5).lineId(), lines.at(6).lineId()}));
        QCOMPARE(controller.selectionAnchorId(), lines.at(5).lineId());
        QCOMPARE(controller.selectionFocusId(), lines.at(6).lineId());
        QCOMPARE(controller.editingLineId(), std::nullopt);
        // The first tab now has ten lines, so the second tab's M1 and M2 follow them, unchanged,
        // in project().lines.
        QCOMPARE(texts(controller.project().lines.mid(10)), (QStringList{"M1", "M2"}));
        QCOMPARE(stepName(controller), QStringLiteral("Paste Lines"));

        controller.setSelectedLineIds({});
        // With nothing selected, the paste goes to the end of the tab.
        QVERIFY(controller.pasteLines({payload.first()}));
        QCOMPARE(controller.scriptLines().last().text(), QStringLiteral("M2"));
        // An empty payload is refused and reports false.
        QVERIFY(!controller.pasteLines({}));
    }

    // Cut puts the lines on the clipboard; pasteLines without arguments reads them back from
    // there.
    void cutAndPasteGoThroughTheClipboard()
    {
        Project project = eightLines();
        const Take take = takeNamed(QStringLiteral("l3.wav"));
        project.lines[2].setTakes({take});
        project.lines[2].setActiveTakeId(take.id);
        ProjectController controller(project, std::nullopt, clock);
        controller.setSelectedLineIds(idsOf(project, QStringLiteral("L3 L4")));
        // After the cut, the selection moves to L5, the line that followed the cut block.
        QVERIFY(controller.cutLines());
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"L1", "L2", "L5", "L6", "L7", "L8"}));
        QCOMPARE(controller.selectedLineIds(), idsOf(project, QStringLiteral("L5")));
        QCOMPARE(stepName(controller), QStringLiteral("Cut Lines"));

        // The paste lands after L5 because L5 is now the only selected line.
        QVERIFY(controller.pasteLines());
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"L1", "L2", "L5", "L3", "L4", "L6", "L7", "L8"}));
        const ProjectLine pasted = controller.scriptLines().at(3);
        QCOMPARE(pasted.takes().size(), 1);
        QCOMPARE(pasted.takes().first().filename, QStringLiteral("l3.wav"));
        // The take is copied with a new id, and the active take id is remapped to that new id, so
        // the pasted line still points at its own copy.
        QCOMPARE(pasted.activeTakeId(), pasted.takes().first().id);
        QVERIFY(pasted.takes().first().id != take.id);
        QCOMPARE(stepName(controller), QStringLiteral("Paste Lines"));

        controller.setSelectedLineIds({});
        QVERIFY(!controller.cutLines()); // nothing selected
    }

    // Each row puts something on the clipboard that pasteLines must refuse. "empty" leaves the
    // mime data with no content.
    void pasteTakesNoLinesOfAnotherProjectOrForeignData_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("lines of another project") << "other";
        QTest::newRow("no lines") << "empty";
        QTest::newRow("text") << "text";
        QTest::newRow("a broken payload") << "broken";
    }

    void pasteTakesNoLinesOfAnotherProjectOrForeignData()
    {
        QFETCH(QString, clipboard);
        const Project project = eightLines();
        ProjectController controller(project, std::nullopt, clock);
        // QClipboard::setMimeData takes ownership of this object, so it is never deleted here.
        auto *data = new QMimeData;
        if (clipboard == u"other")
            QVERIFY(ScriptLinePasteboard::write({project.lines.first()}, QUuid::createUuid(), *data));
        else if (clipboard == u"text")
            data->setText(QStringLiteral("L1"));
        else if (clipboard == u"broken")
            data->setData(ScriptLinePasteboard::linesType(), "{\"version\": 1, \"projectId\": ");
        QGuiApplication::clipboard()->setMimeData(data);
        const UnchangedDocument unchanged(controller);
        QVERIFY(!controller.pasteLines());
        // Lets any queued change notifications run before the snapshot is compared.
        processPendingEvents();
        QVERIFY(unchanged.holds(controller));
    }

    // Cutting all of a tab's lines never leaves it empty: one blank line with order 0 takes their
    // place and is selected.
    void cuttingEveryLineLeavesOneBlankLine()
    {
        Project project = projectWithTabs({{"a", "b"}, {"c"}});
        const Take take = takeNamed(QStringLiteral("a.wav"));
        project.lines[0].setTakes({take});
        ProjectController controller(project, std::nullopt, clock);
        controller.selectAllLines();
        controller.setEditingLineId(idOf(project, QStringLiteral("a")));
        QVERIFY(controller.cutLines());
        const QList<ProjectLine> lines = controller.scriptLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().text(), QString());
        QCOMPARE(lines.first().order(), 0);
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{lines.first().lineId()});
        QCOMPARE(controller.selectionFocusId(), lines.first().lineId());
        QCOMPARE(controller.editingLineId(), std::nullopt);
        // Only the first tab is emptied; the second tab's line "c" is still in the project.
        QCOMPARE(texts(controller.project().lines), (QStringList{"", "c"}));
        processPendingEvents();
        // Undo brings back both lines, with the take of "a" intact.
        controller.undoManager().undo();
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"a", "b"}));
        QCOMPARE(controller.scriptLines().first().takes(), QList<Take>{take});
    }

    // Deletion selects the first remaining line after the last deleted one, or the line before the
    // block when nothing follows, as the "L5 L6" and "L6" rows show.
    void deleteSelectedLinesSelectsTheNextRemainingLine_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("lines 3 and 4") << "L3 L4" << "L1 L2 L5 L6" << "L5";
        QTest::newRow("lines 5 and 6") << "L5 L6" << "L1 L2 L3 L4" << "L4";
        QTest::newRow("lines 2 and 4") << "L2 L4" << "L1 L3 L5 L6" << "L5";
        QTest::newRow("the first line") << "L1" << "L2 L3 L4 L5 L6" << "L2";
        QTest::newRow("the last line") << "L6" << "L1 L2 L3 L4 L5" << "L5";
    }

    void deleteSelectedLinesSelectsTheNextRemainingLine()
    {
        QFETCH(QString, selected);
        QFETCH(QString, remaining);
        QFETCH(QString, selectedAfter);
        const Project project = projectWithTabs({{"L1", "L2", "L3", "L4", "L5", "L6"}});
        ProjectController controller(project, std::nullopt, clock);
        // Takes one of the selected lines; QSet has no order, so which one is not fixed.
        const QUuid removedLine = *idsOf(project, selected).cbegin();
        // Gives the line runtime state so the test can see deletion drop it and undo restore it.
        controller.setRuntimeState(LineRuntimeState{}, removedLine);
        controller.setSelectedLineIds(idsOf(project, selected));
        controller.setEditingLineId(removedLine);
        // The label passed in is used as the name of the undo step.
        controller.deleteSelectedLines(QStringLiteral("Delete Lines"));
        QCOMPARE(texts(controller.scriptLines()), remaining.split(u' '));
        QCOMPARE(controller.selectedLineIds(), idsOf(project, selectedAfter));
        QCOMPARE(controller.selectionAnchorId(), idOf(project, selectedAfter));
        QCOMPARE(controller.selectionFocusId(), idOf(project, selectedAfter));
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QVERIFY(!controller.lineRuntime().contains(removedLine));
        QCOMPARE(stepName(controller), QStringLiteral("Delete Lines"));
        controller.undoManager().undo();
        QCOMPARE(texts(controller.scriptLines()), texts(project.lines));
        QVERIFY(controller.lineRuntime().contains(removedLine));
    }

    // Unlike deleteSelectedLines, deleting the only selected line prefers the previous line: the
    // middle row deletes L3 of four and selects L2. A line that was not selected leaves the
    // selection as it was.
    void deleteLineSelectsItsNeighbourWhenNothingElseIsSelected_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("the first line") << "L1 L2 L3" << "L1" << "L1" << "L2";
        QTest::newRow("a middle line") << "L1 L2 L3 L4" << "L3" << "L3" << "L2";
        QTest::newRow("the last line") << "L1 L2 L3" << "L3" << "L3" << "L2";
        QTest::newRow("another line stays selected") << "L1 L2 L3 L4" << "L3 L4" << "L3" << "L4";
        QTest::newRow("an unselected line") << "L1 L2 L3 L4" << "L1" << "L3" << "L1";
    }

    void deleteLineSelectsItsNeighbourWhenNothingElseIsSelected()
    {
        QFETCH(QString, lines);
        QFETCH(QString, selected);
        QFETCH(QString, deleted);
        QFETCH(QString, selectedAfter);
        const Project project = projectWithTabs({lines.split(u' ')});
        ProjectController controller(project, std::nullopt, clock);
        controller.setSelectedLineIds(idsOf(project, selected));
        controller.setEditingLineId(idOf(project, deleted));
        controller.deleteLine(idOf(project, deleted));
        QVERIFY(!controller.line(idOf(project, deleted)));
        QCOMPARE(controller.selectedLineIds(), idsOf(project, selectedAfter));
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QCOMPARE(stepName(controller), QStringLiteral("Delete Line"));
    }

    // Deleting the only line of a tab leaves one blank line in its place and selects it.
    void deletingTheOnlyLineLeavesABlankOne()
    {
        const Project project = projectWithTabs({{"only"}});
        ProjectController controller(project, std::nullopt, clock);
        controller.deleteLine(idOf(project, QStringLiteral("only")));
        QCOMPARE(texts(controller.scriptLines()), QStringList{QString()});
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{controller.scriptLines().first().lineId()});
        QCOMPARE(stepName(controller), QStringLiteral("Delete Line"));
    }

    // The copy is placed right after the source line and keeps its text and notes, but not its
    // takes, source recordings or active take.
    void duplicateLineInsertsACopyWithoutAudio()
    {
        Project project = projectWithTabs({{"a", "b"}});
        const Take take = takeNamed(QStringLiteral("a.wav"));
        project.lines[0].setTakes({take});
        project.lines[0].setActiveTakeId(take.id);
        project.lines[0].setSourceRecordings({recordingNamed(QStringLiteral("r.wav"))});
        project.lines[0].setNotes(QStringLiteral("note"));
        ProjectController controller(project, std::nullopt, clock);
        controller.duplicateLine(idOf(project, QStringLiteral("a")));
        const QList<ProjectLine> lines = controller.scriptLines();
        QCOMPARE(texts(lines), (QStringList{"a", "a", "b"}));
        const ProjectLine &copy = lines.at(1);
        QVERIFY(copy.lineId() != project.lines[0].lineId());
        QVERIFY(copy.takes().isEmpty());
        QVERIFY(copy.sourceRecordings().isEmpty());
        QCOMPARE(copy.activeTakeId(), std::nullopt);
        QCOMPARE(copy.notes(), QStringLiteral("note"));
        // The copy starts with a default runtime state rather than none.
        QCOMPARE(controller.runtimeState(copy.lineId()), std::optional<LineRuntimeState>(LineRuntimeState()));
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{copy.lineId()});
        QCOMPARE(stepName(controller), QStringLiteral("Duplicate Line"));
    }

    // The bracketed tag stays with the sentence that follows it, so "[sighs] Goodbye." becomes one
    // piece.
    void splitLineMakesALinePerSentence()
    {
        Project project = projectWithTabs({{"before", "Hello. [sighs] Goodbye.", "after"}});
        ProjectPreset warm = presetNamed(QStringLiteral("Warm"), QStringLiteral("Flash"));
        project.presets = {ProjectPreset::defaultPreset(), warm};
        ProjectLine &line = project.lines[1];
        const Take take = takeNamed(QStringLiteral("t.wav"));
        line.setTakes({take});
        line.setActiveTakeId(take.id);
        line.setVoiceId(QUuid::createUuid());
        line.setPresetId(warm.id);
        // Without settings of its own, the pieces must take their settings from the warm preset,
        // as the loop below checks.
        line.setSettings(std::nullopt);
        line.setNotes(QStringLiteral("slowly"));
        ProjectController controller(project, std::nullopt, clock);
        controller.selectLine(line.lineId());
        controller.setEditingLineId(line.lineId());

        controller.splitLine();
        const QList<ProjectLine> lines = controller.scriptLines();
        QCOMPARE(texts(lines), (QStringList{"before", "Hello.", "[sighs] Goodbye.", "after"}));
        for (const ProjectLine &piece : lines.mid(1, 2)) {
            QVERIFY(piece.lineId() != line.lineId());
            QCOMPARE(piece.voiceId(), line.voiceId());
            QCOMPARE(piece.presetId(), warm.id);
            QCOMPARE(piece.notes(), QStringLiteral("slowly"));
            QCOMPARE(piece.settings(), warm.settings());
            QVERIFY(piece.takes().isEmpty());
        }
        // The first piece is selected and becomes the anchor, and editing ends.
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{lines.at(1).lineId()});
        QCOMPARE(controller.selectionAnchorId(), lines.at(1).lineId());
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QCOMPARE(stepName(controller), QStringLiteral("Split Line"));
        controller.undoManager().undo();
        // Undo restores every line exactly, including the original id, take and notes.
        QCOMPARE(controller.scriptLines(), project.lines);
    }

    // Every row leaves splitLine with nothing to do: one sentence, blank or white-space text, two
    // lines selected, or none selected.
    void splitLineWithNothingToSplitLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::newRow("one sentence") << "Just one sentence." << "x";
        QTest::newRow("empty text") << "" << "x";
        QTest::newRow("white space") << " \n\t " << "x";
        QTest::newRow("two lines selected") << "One. Two." << "x y";
        QTest::newRow("nothing selected") << "One. Two." << "";
    }

    void splitLineWithNothingToSplitLeavesNoTrace()
    {
        QFETCH(QString, text);
        QFETCH(QString, selected);
        Project project = projectWithTabs({{"x", "y"}});
        // The first line's text is replaced, so the row's "x" can no longer be found by text and
        // is mapped to a list index below.
        project.lines[0].setText(text);
        ProjectController controller(project, std::nullopt, clock);
        QSet<QUuid> selection;
        for (const QString &name : selected.split(u' ', Qt::SkipEmptyParts))
            selection.insert(project.lines.at(name == u"x" ? 0 : 1).lineId());
        controller.setSelectedLineIds(selection);
        const UnchangedDocument unchanged(controller);
        controller.splitLine();
        processPendingEvents();
        QVERIFY(unchanged.holds(controller));
    }

    // Moving works on a single selected line, and a move that cannot happen records no step.
    void moveLinesUpAndDown()
    {
        const Project project = projectWithTabs({{"a", "b", "c"}});
        ProjectController controller(project, std::nullopt, clock);
        controller.selectLine(idOf(project, QStringLiteral("b")));
        // The selection stays on the moved line "b" as it goes up.
        controller.moveSelectedLinesUp();
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"b", "a", "c"}));
        QCOMPARE(controller.selectedLineIds(), idsOf(project, QStringLiteral("b")));
        QCOMPARE(controller.selectionFocusId(), idOf(project, QStringLiteral("b")));
        QCOMPARE(stepName(controller), QStringLiteral("Move Line"));
        controller.moveSelectedLinesDown();
        controller.moveSelectedLinesDown();
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"a", "c", "b"}));
        // The move changes the order of project().lines too, not only the tab's view.
        QCOMPARE(texts(controller.project().lines), (QStringList{"a", "c", "b"}));

        processPendingEvents();
        const UnchangedDocument unchanged(controller);
        // Clears the undo history so canUndo below shows that none of the three refused moves
        // recorded a step.
        controller.undoManager().removeAllActions();
        controller.moveSelectedLinesDown(); // already last
        controller.selectLine(idOf(project, QStringLiteral("a")));
        controller.moveSelectedLinesUp(); // already first
        controller.selectAllLines();
        controller.moveSelectedLinesUp(); // several selected
        processPendingEvents();
        QVERIFY(!controller.undoManager().canUndo());
        QCOMPARE(controller.project().lines, unchanged.lines);
    }

    // The index counts positions in the tab before the line is taken out, so moving L2 to index 4
    // lands it at 3. Indices past either end are clamped, as 99 and -3 show. Rows with an empty
    // step leave the tab as it was.
    void copyOrMoveLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("first");  // the first tab afterwards
        QTest::addColumn<QString>("second"); // the second tab afterwards
        QTest::addColumn<int>("at");         // where the line landed in its tab
        QTest::addColumn<QString>("step");
        // clang-format off
        QTest::newRow("move down within the tab")       << "L2" << 4  << 0 << false << "L1 L3 L4 L2 L5"    << "M1 M2"    << 3 << "Move Line";
        QTest::newRow("move up within the tab")         << "L4" << 0  << 0 << false << "L4 L1 L2 L3 L5"    << "M1 M2"    << 0 << "Move Line";
        QTest::newRow("move to the end past the count") << "L1" << 99 << 0 << false << "L2 L3 L4 L5 L1"    << "M1 M2"    << 4 << "Move Line";
        QTest::newRow("copy within the tab")            << "L2" << 0  << 0 << true  << "L2 L1 L2 L3 L4 L5" << "M1 M2"    << 0 << "Copy Line";
        QTest::newRow("move to another tab")            << "L2" << 1  << 1 << false << "L1 L3 L4 L5"       << "M1 L2 M2" << 1 << "Move Line";
        QTest::newRow("copy before another tab's start") << "L5" << -3 << 1 << true  << "L1 L2 L3 L4 L5"    << "L5 M1 M2" << 0 << "Copy Line";
        QTest::newRow("onto its own place")             << "L3" << 2  << 0 << false << "L1 L2 L3 L4 L5"    << "M1 M2"    << 2 << "";
        QTest::newRow("right behind itself")            << "L3" << 3  << 0 << false << "L1 L2 L3 L4 L5"    << "M1 M2"    << 2 << "";
        QTest::newRow("the last line past the end")     << "L5" << 9  << 0 << false << "L1 L2 L3 L4 L5"    << "M1 M2"    << 4 << "";
        // clang-format on
    }

    void copyOrMoveLine()
    {
        QFETCH(QString, line);
        QFETCH(int, index);
        QFETCH(int, tab);
        QFETCH(bool, copy);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, at);
        QFETCH(QString, step);
        const Project project = projectWithTabs({{"L1", "L2", "L3", "L4", "L5"}, {"M1", "M2"}});
        ProjectController controller(project, std::nullopt, clock);
        // An editing line is set so the successful rows can check that the command ends editing.
        controller.setEditingLineId(idOf(project, QStringLiteral("L1")));
        // Saved so the rows that change nothing can show that the unsaved-changes flag was left
        // alone.
        const bool dirty = controller.hasUnsavedChanges();

        QVERIFY(controller.copyOrMoveLine(idOf(project, line), index, project.tabs.at(tab).id, copy));
        // Reads a tab's line texts in tab order, joined by spaces, to compare with the row's
        // expected listing.
        const auto tabTexts = [&](int t) {
            QStringList out;
            for (const QUuid &id : controller.project().tabs.at(t).lineIds)
                out << controller.line(id)->text();
            return out.join(u' ');
        };
        QCOMPARE(tabTexts(0), first);
        QCOMPARE(tabTexts(1), second);
        // The target tab becomes the selected tab even in the rows that change nothing.
        QCOMPARE(controller.selectedTabId(), project.tabs.at(tab).id);
        const QUuid placed = controller.project().tabs.at(tab).lineIds.at(at);
        // The placed line has a new id exactly when the line was copied.
        QCOMPARE(placed != idOf(project, line), copy);
        processPendingEvents();
        if (step.isEmpty()) {
            QVERIFY(!controller.undoManager().canUndo());
            QCOMPARE(controller.hasUnsavedChanges(), dirty);
            return;
        }
        QCOMPARE(controller.undoManager().undoActionName(), step);
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{placed});
        QCOMPARE(controller.selectionAnchorId(), placed);
        QCOMPARE(controller.editingLineId(), std::nullopt);
        controller.undoManager().undo();
        // Undo restores every tab's listing and moves the selection back to the first tab.
        QCOMPARE(controller.tabs(), project.tabs);
        QCOMPARE(controller.selectedTabId(), project.tabs.first().id);
    }

    // "before" is the tab's listing, which may name a line twice; "after" is the list handed to
    // setActiveTabLines. A listed line is dropped only if it is missing from "after", so M1, taken
    // from the other tab, and the duplicate L3 are not dropped.
    void setActiveTabLinesDropsExactlyTheLinesThatLeft_data()
    {
        QTest::addColumn<QString>("before"); // the tab as listed
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("one line from the middle") << "L1 L2 L3 L4 L5" << "L1 L2 L4 L5" << "L3";
        QTest::newRow("reversed with gaps") << "L1 L2 L3 L4 L5" << "L5 L3 L1" << "L2 L4";
        QTest::newRow("first to last") << "L1 L2 L3 L4 L5" << "L2 L3 L4 L5 L1" << "";
        QTest::newRow("a new line between") << "L1 L2 L3" << "L1 M1 L3" << "L2";
        QTest::newRow("listed twice, kept once") << "L1 L3 L2 L3" << "L1 L2 L3" << "";
    }

    void setActiveTabLinesDropsExactlyTheLinesThatLeft()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, dropped);
        const Project project = projectWithTabs({{"L1", "L2", "L3", "L4", "L5"}, {"M1"}});
        ProjectController controller(project, std::nullopt, clock);
        // Builds a project whose first tab lists exactly the row's "before" names, duplicates
        // included, and installs it.
        Project stale = controller.project();
        stale.tabs[0].lineIds.clear();
        for (const QString &name : before.split(u' '))
            stale.tabs[0].lineIds.append(idOf(project, name));
        controller.setProject(stale);
        // Every line gets runtime state so the test can see that the state goes exactly with the
        // dropped lines.
        for (const ProjectLine &line : project.lines)
            controller.setRuntimeState(LineRuntimeState{}, line.lineId());

        QList<ProjectLine> lines;
        for (const QString &name : after.split(u' '))
            lines.append(*controller.line(idOf(project, name)));
        controller.setActiveTabLines(lines);
        QCOMPARE(texts(controller.scriptLines()), after.split(u' '));
        const QSet<QUuid> gone = idsOf(project, dropped);
        // Only lines named in "before" are checked; each survives, with its runtime state, unless
        // the row dropped it.
        for (const QUuid &id : idsOf(project, before)) {
            QCOMPARE(controller.line(id).has_value(), !gone.contains(id));
            QCOMPARE(controller.lineRuntime().contains(id), !gone.contains(id));
        }
    }

    // An unknown line id and an unknown tab id are each refused with false and no change to the
    // document.
    void copyOrMoveLineRefusesUnknownLinesAndTabs()
    {
        const Project project = projectWithTabs({{"a"}, {"b"}});
        ProjectController controller(project, std::nullopt, clock);
        const UnchangedDocument unchanged(controller);
        QVERIFY(!controller.copyOrMoveLine(QUuid::createUuid(), 0, project.tabs.at(1).id, false));
        QVERIFY(!controller.copyOrMoveLine(idOf(project, QStringLiteral("a")), 0, QUuid::createUuid(), true));
        processPendingEvents();
        QVERIFY(unchanged.holds(controller));
    }
};

// A GUI application object is needed here because the tests use the system clipboard.
QTEST_MAIN(TestProjectControllerLineCommands)
#include "tst_ProjectControllerLineCommands.moc"
