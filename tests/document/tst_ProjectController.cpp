/*
 * Tests ProjectController against a FakeClock, so the test sets modifiedAt times and the delayed
 * recovery snapshot instead of real time. The cases cover renumbering of lines, change signals and
 * the cached script lines, the recovery folder and what happens without one, how tab id lists and
 * the document's lines stay in step, the repairs made on opening, error texts, and how stored
 * audio names resolve inside the project folder. Each test builds its own controller, mostly from
 * projectWithTabs. cleanup removes the custom tag file after every test, so a tag saved by one
 * case cannot reach the next.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "model/CustomTag.h"
#include "platform/files/FileSystem.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"
#include "tags/CustomTagStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

// The one FakeClock is shared by every test in the class and is only ever advanced. Tests that
// check times therefore compare against clock.now() after their own advance, not against fixed
// values.
class TestProjectController : public QObject {
    Q_OBJECT

    FakeClock clock;

    // Builds a loose line with a chosen order, so a test can place lines in the document out of
    // sequence, even two with the same order, without going through the controller's own
    // insertion.
    static ProjectLine lineWith(const QString &text, qint64 order)
    {
        ProjectLine line(order);
        line.setText(text);
        return line;
    }

private slots:
    // Runs after each test function. The result is discarded because the tag file exists only
    // after a test saved one, so in most runs there is nothing to remove.
    void cleanup() { (void)FileSystem::removeFile(CustomTagStore::fileURL()); }

    // ---- Line order

    void renumberingIsAStableSortByOrder()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("x")}}), std::nullopt, clock);
        Project project = controller.project();
        // A sits at order 5, and B and C tie at 2. A stable sort gives B, C, A, keeping B before C
        // as they came, and renumbering then assigns orders 0, 1 and 2.
        project.lines = {lineWith(QStringLiteral("A"), 5), lineWith(QStringLiteral("B"), 2),
                         lineWith(QStringLiteral("C"), 2)};
        controller.setProject(project);
        controller.renumberLines();
        QCOMPARE(texts(controller.project().lines), (QStringList{"B", "C", "A"}));
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(controller.project().lines.at(i).order(), i);

        // Lines already in order are left as they are: not even copied.
        const Project before = controller.project();
        // A second renumber finds orders already 0 to 2, and each line must still share its data
        // with the copy taken before. isSharedWith would fail if a line were rewritten, even with
        // equal values.
        controller.renumberLines();
        for (qsizetype i = 0; i < 3; ++i)
            QVERIFY(controller.project().lines.at(i).isSharedWith(before.lines.at(i)));
    }

    // ---- Observation

    void observedPropertiesNotifyOnlyOnARealChange()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock);
        // Each case pairs a property's change signal with a setter call that repeats the value
        // left by opening and one that sets a different value.
        struct Case {
            const char *name;
            void (ProjectController::*signal)();
            std::function<void()> setSame;
            std::function<void()> setOther;
        };
        const QUuid id = QUuid::createUuid();
        // inspectorVisible opens true and the other properties open empty, false or zero, as the
        // setSame calls show. For textFieldLastClickedAt, setSame reads the current value back,
        // and setOther uses clock.now(), which the test needs to differ from it.
        const std::vector<Case> cases{
            {"hasUnsavedChanges", &ProjectController::hasUnsavedChangesChanged,
             [&] { controller.setHasUnsavedChanges(false); }, [&] { controller.setHasUnsavedChanges(true); }},
            {"undoStateVersion", &ProjectController::undoStateVersionChanged,
             [&] { controller.setUndoStateVersion(0); }, [&] { controller.setUndoStateVersion(1); }},
            {"spotError", &ProjectController::spotErrorChanged, [&] { controller.setSpotError(std::nullopt); },
             [&] { controller.setSpotError(QStringLiteral("No DAW")); }},
            {"textSelectionRange", &ProjectController::textSelectionRangeChanged,
             [&] { controller.setTextSelectionRange(std::nullopt); },
             [&] { controller.setTextSelectionRange(TextRange{0, 0}); }},
            {"editingLineId", &ProjectController::editingLineIdChanged,
             [&] { controller.setEditingLineId(std::nullopt); }, [&] { controller.setEditingLineId(id); }},
            {"inspectorVisible", &ProjectController::inspectorVisibleChanged,
             [&] { controller.setInspectorVisible(true); }, [&] { controller.setInspectorVisible(false); }},
            {"pendingTagCategoryDialog", &ProjectController::pendingTagCategoryDialogChanged,
             [&] { controller.setPendingTagCategoryDialog(std::nullopt); },
             [&] { controller.setPendingTagCategoryDialog(TagCategoryDialogRequest{id, QStringLiteral("sad")}); }},
            {"textFieldLastClickedAt", &ProjectController::textFieldLastClickedAtChanged,
             [&] { controller.setTextFieldLastClickedAt(controller.textFieldLastClickedAt()); },
             [&] { controller.setTextFieldLastClickedAt(clock.now()); }},
        };
        // For each property, repeating the value emits nothing, a new value emits once, and
        // setting that same new value again leaves the count at 1.
        for (const Case &c : cases) {
            QSignalSpy spy(&controller, c.signal);
            c.setSame();
            QVERIFY2(spy.isEmpty(), c.name);
            c.setOther();
            QVERIFY2(spy.count() == 1, c.name);
            c.setOther();
            QVERIFY2(spy.count() == 1, c.name);
        }
    }

    void everyWriteOfTheDocumentNotifiesAndDropsTheCachedLines()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("a"), QStringLiteral("b")}}), std::nullopt,
                                     clock);
        const QList<ProjectLine> first = controller.scriptLines();
        QVERIFY(controller.scriptLines().isSharedWith(first)); // computed once
        QSignalSpy spy(&controller, &ProjectController::projectChanged);
        // Writing back an identical project still counts as a write. It emits projectChanged and
        // drops the cache, so the next scriptLines call builds a fresh list with the same texts.
        controller.setProject(controller.project());
        QCOMPARE(spy.count(), 1);
        const QList<ProjectLine> second = controller.scriptLines();
        QVERIFY(!second.isSharedWith(first));
        QCOMPARE(texts(second), texts(first));
    }

    // ---- Dirty flag and recovery snapshots

    void markDirtyNotifiesOnceAndReschedulesTheSnapshot()
    {
        // The folder must exist on disk before the controller opens it. Only then does the
        // controller count as backed by it, create a recovery manager and take the lock file
        // checked below.
        ProjectFolder folder;
        QVERIFY(folder.create(projectWithTabs({{QStringLiteral("a")}})));
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), folder.path, clock);
        QVERIFY(controller.recoveryManager());
        QVERIFY(controller.isBackedByFolder());
        const QString snapshot = folder.path + QStringLiteral("/.quillora/recovery.snapshot");
        QVERIFY(QFile::exists(folder.path + QStringLiteral("/.quillora/recovery.lock")));

        QSignalSpy dirty(&controller, &ProjectController::hasUnsavedChangesChanged);
        // Timeline: markDirty at 0 ms and again at 1500 ms, with the flag changing only once. At
        // 3000 ms there is still no snapshot, and at 3500 ms there is one. The wait therefore
        // restarted at the second change and lasts more than 1500 ms and at most 2000 ms.
        controller.markDirty();
        clock.advance(1500ms);
        controller.markDirty();
        QCOMPARE(dirty.count(), 1);
        clock.advance(1500ms);
        QVERIFY(!QFile::exists(snapshot)); // the second change restarted the wait
        clock.advance(500ms);
        QVERIFY(QFile::exists(snapshot));
    }

    void withoutAnExistingFolderThereIsNoRecovery_data()
    {
        QTest::addColumn<QString>("kind");
        // Three ways to lack a folder: no URL at all, a URL naming an ordinary file, and a URL to
        // a path that was never created.
        QTest::newRow("no folder") << "none";
        QTest::newRow("a file") << "file";
        QTest::newRow("a deleted folder") << "deleted";
    }

    void withoutAnExistingFolderThereIsNoRecovery()
    {
        QFETCH(QString, kind);
        QTemporaryDir parent;
        std::optional<QString> url;
        if (kind == u"file") {
            url = parent.filePath(QStringLiteral("Show.quillora"));
            QVERIFY(writeFileBytes(*url, "{}"));
        } else if (kind == u"deleted") {
            url = parent.filePath(QStringLiteral("Gone.qlv"));
        }
        // None of the three gets a recovery manager, audio folders or take paths.
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), url, clock);
        QVERIFY(!controller.recoveryManager());
        QVERIFY(!controller.isBackedByFolder());
        QVERIFY(!controller.audioFolderURL(AudioKind::Generated));
        QVERIFY(!controller.audioFolderURL(AudioKind::SourceRecording));
        QVERIFY(!controller.takeFileURL(takeNamed(QStringLiteral("t.wav"))));
        // markDirty still sets the flag, but it leaves no timer running on the fake clock and
        // writes no .quillora folder at the URL.
        controller.markDirty();
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(clock.activeTimerCount(), 0);
        if (url)
            QVERIFY(!QFileInfo::exists(*url + QStringLiteral("/.quillora")));
        // Nor can it be saved: nothing is written, the flag stays. A folder
        // that is gone is told as such, not as a project never saved.
        const auto saved = controller.save();
        QVERIFY(!saved);
        // Only the deleted row reports a missing folder. A plain file and no URL both report that
        // the project is not backed, and the deleted row's text names the path it looked at.
        QCOMPARE(saved.error().kind, kind == u"deleted" ? ProjectControllerError::Kind::ProjectFolderMissing
                                                        : ProjectControllerError::Kind::ProjectNotBacked);
        if (kind == u"deleted")
            QCOMPARE(saved.error().description(),
                     QStringLiteral("The project folder can no longer be found at %1.").arg(*url));
        QVERIFY(controller.hasUnsavedChanges());
        // The parent folder ends as it began: the file row still holds only Show.quillora and the
        // others hold nothing. So neither opening nor the failed save wrote anything beside it.
        QCOMPARE(folderEntries(parent.path()), kind == u"file" ? QStringList{"Show.quillora"} : QStringList{});
    }

    // ---- Tabs and script lines

    void scriptLinesSkipIdsWithoutALine()
    {
        Project project = projectWithTabs({{QStringLiteral("A"), QStringLiteral("C")}, {QStringLiteral("other")}});
        // An id with no matching line is put between A and C before opening. Opening drops it, so
        // a stale copy with a fresh orphan id is set through setProject to reach scriptLines.
        project.tabs[0].lineIds.insert(1, QUuid::createUuid());
        ProjectController controller(project, std::nullopt, clock);
        // Opening dropped the id without a line; put it back as a stale view.
        Project stale = controller.project();
        stale.tabs[0].lineIds.insert(1, QUuid::createUuid());
        controller.setProject(stale);
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"A", "C"}));
        // C is the third id in the tab but the second script line, and indexOfLine answers 1:
        // indexes count the lines shown, not the tab's ids.
        QCOMPARE(controller.indexOfLine(idOf(stale, QStringLiteral("C"))), 1);
        // line() reaches every tab, indexOfLine() only the active one.
        const QUuid other = idOf(stale, QStringLiteral("other"));
        QVERIFY(controller.line(other));
        QVERIFY(!controller.indexOfLine(other));
    }

    void scriptLinesFollowTheTabWhateverTheDocumentsOrder_data()
    {
        QTest::addColumn<QString>("document"); // the document's lines; "A2" repeats A's id
        QTest::addColumn<QString>("shown");
        QTest::newRow("one run") << "A B C" << "A B C";
        QTest::newRow("out of order") << "C A B" << "A B C";
        QTest::newRow("a later line with a shown id") << "A B C A2" << "A2 B C";
        QTest::newRow("an earlier line with a shown id") << "A2 A B C" << "A B C";
    }

    void scriptLinesFollowTheTabWhateverTheDocumentsOrder()
    {
        QFETCH(QString, document);
        QFETCH(QString, shown);
        const Project base = projectWithTabs({{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}});
        ProjectController controller(base, std::nullopt, clock);
        Project stale = controller.project();
        stale.lines.clear();
        // The first letter of each name picks the base line whose id is reused, and the full name
        // becomes its text. So A2 is a second document line carrying A's id.
        for (const QString &name : document.split(u' ')) {
            ProjectLine line = *controller.line(idOf(base, name.left(1)));
            line.setText(name);
            stale.lines.append(line);
        }
        controller.setProject(stale);
        // The tab's id order decides what is shown, whatever the document's order. Where an id
        // appears twice, the later document line is the one shown: A2 after C replaces A, and A2
        // before A gives way to A.
        QCOMPARE(texts(controller.scriptLines()).join(u' '), shown);
    }

    void assigningScriptLinesDecidesTheActiveTabsContent()
    {
        Project project = projectWithTabs({{QStringLiteral("first")}, {QStringLiteral("A"), QStringLiteral("B")}});
        // The second tab is active, so only its lines are the script lines being replaced below.
        project.activeTabId = project.tabs[1].id;
        ProjectController controller(project, std::nullopt, clock);

        const QUuid b = idOf(project, QStringLiteral("B"));
        controller.selectLine(b);
        QList<ProjectLine> lines = controller.scriptLines();
        lines.removeAt(1);     // B goes
        // Order 99 is far outside the tab's range; the write renumbers it like every other line.
        ProjectLine added(99); // a new line joins
        added.setText(QStringLiteral("new"));
        lines.prepend(added);
        // setScriptLines replaces only the active tab's content. B leaves the document entirely,
        // the new line takes first place in this tab, and the first tab's line is untouched.
        controller.setScriptLines(lines);

        QVERIFY(!controller.line(b));
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"new", "A"}));
        // The document's lines are the tabs' lines in tab order, renumbered.
        QCOMPARE(texts(controller.project().lines), (QStringList{"first", "new", "A"}));
        // Orders come out as 0, 1, 2 across both tabs, with the first tab's line keeping order 0.
        for (qsizetype i = 0; i < controller.project().lines.size(); ++i)
            QCOMPARE(controller.project().lines.at(i).order(), i);
        // The selected line went: the tab's first line is selected instead.
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{added.lineId()});
        QVERIFY(controller.hasUnsavedChanges());
    }

    void removingALineThatAnotherTabListsKeepsIt()
    {
        Project project = projectWithTabs({{QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("C")}});
        ProjectController controller(project, std::nullopt, clock);
        const QUuid b = idOf(project, QStringLiteral("B"));
        QList<ProjectTab> tabs = controller.tabs();
        // B is added to the second tab before it is removed from the first. A line that another
        // tab still lists stays in the document and keeps its place in that tab.
        tabs[1].lineIds.prepend(b);
        controller.setTabs(tabs);
        QList<ProjectLine> lines = controller.scriptLines();
        lines.removeAt(1);
        controller.setScriptLines(lines);
        QVERIFY(controller.line(b));
        QCOMPARE(controller.tabs().at(1).lineIds.first(), b);
    }

    void updateLineRenumbersStablyAndLeavesTheTabs()
    {
        const Project project = projectWithTabs({{"L0", "L1", "L2", "L3"}});
        ProjectController controller(project, std::nullopt, clock);
        clock.advance(60s);
        const QList<ProjectTab> tabsBefore = controller.tabs();
        // Setting L3 to order 1 ties it with L1. The stable sort keeps L1 first because it came
        // earlier, giving L0 L1 L3 L2, and orders are then reset to 0 to 3.
        controller.updateLine(idOf(project, QStringLiteral("L3")), [](ProjectLine &line) { line.setOrder(1); });
        QCOMPARE(texts(controller.project().lines), (QStringList{"L0", "L1", "L3", "L2"}));
        for (qsizetype i = 0; i < 4; ++i)
            QCOMPARE(controller.project().lines.at(i).order(), i);
        // Only the document's lines move; the tabs' id lists stay equal. modifiedAt takes the
        // clock's time after the 60 s advance.
        QCOMPARE(controller.tabs(), tabsBefore);
        QCOMPARE(controller.project().modifiedAt, clock.now());
        QVERIFY(controller.hasUnsavedChanges());
    }

    void updatingAnUnknownLineChangesNothing()
    {
        ProjectController controller(projectWithTabs({{"a"}}), std::nullopt, clock);
        const QDateTime modified = controller.project().modifiedAt;
        QSignalSpy spy(&controller, &ProjectController::projectChanged);
        // The clock moves before the call, so an unchanged modifiedAt shows that the unknown id
        // changed nothing, not merely that no time passed.
        clock.advance(60s);
        controller.updateLine(QUuid::createUuid(), [](ProjectLine &line) { line.setText(QStringLiteral("x")); });
        QVERIFY(spy.isEmpty());
        QVERIFY(!controller.hasUnsavedChanges());
        QCOMPARE(controller.project().modifiedAt, modified);
    }

    void writingTabsWithoutTheActiveOneActivatesTheFirst()
    {
        Project project = projectWithTabs({{"a"}, {"b"}, {"c"}});
        project.activeTabId = project.tabs[1].id;
        ProjectController controller(project, std::nullopt, clock);
        QList<ProjectTab> tabs = controller.tabs();
        // Dropping the second tab, which was active, makes the first remaining tab the selected
        // one and marks the project dirty.
        tabs.removeAt(1);
        controller.setTabs(tabs);
        QCOMPARE(controller.selectedTabId(), tabs.first().id);
        QVERIFY(controller.hasUnsavedChanges());
        // With no tabs there is nothing to select, and scriptLines is empty.
        controller.setTabs({});
        QCOMPARE(controller.selectedTabId(), std::nullopt);
        QVERIFY(controller.scriptLines().isEmpty());
    }

    void switchingTabsIsDirtyButNoUndoStep()
    {
        Project project = projectWithTabs({{"a"}, {"b"}});
        ProjectController controller(project, std::nullopt, clock);
        // Selecting the tab that is already active is no change, so the dirty flag stays clear.
        controller.setSelectedTabId(project.tabs[0].id);
        QVERIFY(!controller.hasUnsavedChanges());

        clock.advance(60s);
        controller.setSelectedTabId(project.tabs[1].id);
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(controller.project().modifiedAt, clock.now());
        // The switch updates modifiedAt and the dirty flag but records nothing on the undo stack.
        QVERIFY(!controller.undoManager().canUndo());
        // The selection of the old tab is gone; none of the new tab is chosen.
        QVERIFY(controller.selectedLineIds().isEmpty());
        QVERIFY(controller.project().selection.selectedLineIds.isEmpty());
    }

    void switchingTabsWhileEditingMakesTheTypingItsOwnStep()
    {
        Project project = projectWithTabs({{"a"}, {"b"}});
        const QUuid a = idOf(project, QStringLiteral("a"));
        ProjectController controller(project, std::nullopt, clock);
        controller.setEditingLineId(a);
        // beginTyping opens a typing step for line a. Switching tabs ends editing and closes that
        // step, so Typing is the top undo action.
        controller.beginTyping(a);
        controller.setText(QStringLiteral("ab"), a);
        controller.setSelectedTabId(project.tabs[1].id);
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Typing"));
        // Pending events are processed before the undo. One undo then brings the text back to a,
        // showing that the typing was a single step and the tab switch added none.
        processPendingEvents();
        controller.undoManager().undo();
        QCOMPARE(controller.line(a)->text(), QStringLiteral("a"));
    }

    // ---- Opening

    void openingRepairsTheTabs_data()
    {
        QTest::addColumn<QString>("repair");
        QTest::newRow("no tabs") << "none";
        QTest::newRow("listed by two tabs") << "two tabs";
        QTest::newRow("listed twice in a tab") << "twice";
        QTest::newRow("id without a line") << "unknown";
        QTest::newRow("listed by no tab") << "unlisted";
        QTest::newRow("no active tab") << "no active";
        QTest::newRow("stale active tab") << "stale active";
    }

    void openingRepairsTheTabs()
    {
        QFETCH(QString, repair);
        Project project = projectWithTabs({{"A", "B"}, {"C"}, {"D"}});
        const QUuid a = idOf(project, QStringLiteral("A"));
        const QUuid c = idOf(project, QStringLiteral("C"));
        const QUuid d = idOf(project, QStringLiteral("D"));
        // expected starts as each tab's ids unchanged; rows that need a different result overwrite
        // it.
        QList<QList<QUuid>> expected;
        for (const ProjectTab &tab : project.tabs)
            expected << tab.lineIds;
        std::optional<QUuid> expectedActive = project.tabs[0].id;
        if (repair == u"none") {
            project.tabs.clear();
            // With no tabs, opening makes one tab named Script 1 that holds every line in document
            // order and becomes active.
            expected = {{a, idOf(project, QStringLiteral("B")), c, d}};
        } else if (repair == u"two tabs") {
            // C is now listed by the second and third tabs. It stays only where it was listed
            // first, even though the third tab, which lost it, is made active.
            project.tabs[2].lineIds.prepend(c);
            project.activeTabId = project.tabs[2].id;
            expectedActive = project.tabs[2].id;
        } else if (repair == u"twice") {
            // A listed twice in one tab keeps only its first place.
            project.tabs[0].lineIds.append(a);
        } else if (repair == u"unknown") {
            project.tabs[1].lineIds.append(QUuid::createUuid());
        } else if (repair == u"unlisted") {
            // D is listed by no tab and is appended to the first tab, not to the active second
            // tab, which leaves the third tab empty.
            project.tabs[2].lineIds.clear();
            project.activeTabId = project.tabs[1].id;
            expectedActive = project.tabs[1].id;
            expected[0].append(d);
            expected[2].clear();
        } else if (repair == u"no active") {
            // Both a missing and an unknown active tab fall back to the first tab.
            project.activeTabId.reset();
        } else if (repair == u"stale active") {
            project.activeTabId = QUuid::createUuid();
        }
        ProjectController controller(project, std::nullopt, clock);
        QList<QList<QUuid>> actual;
        for (const ProjectTab &tab : controller.tabs())
            actual << tab.lineIds;
        QCOMPARE(actual, expected);
        if (repair == u"none") {
            QCOMPARE(controller.tabs().first().name, QStringLiteral("Script 1"));
            expectedActive = controller.tabs().first().id;
        }
        QCOMPARE(controller.selectedTabId(), expectedActive);
        // Repairs made on opening count neither as unsaved changes nor as undo steps.
        QVERIFY(!controller.hasUnsavedChanges());
        QVERIFY(!controller.undoManager().canUndo());
    }

    void openingFillsAnEmptyDocument()
    {
        // A project with no lines and no presets opens with one preset named Default and one empty
        // line at order 0, listed by the first tab, and still counts as unchanged.
        Project project(QStringLiteral("Empty"));
        project.lines.clear();
        project.presets.clear();
        ProjectController controller(project, std::nullopt, clock);
        QCOMPARE(controller.project().presets.size(), 1);
        QCOMPARE(controller.project().presets.first().name, QStringLiteral("Default"));
        QCOMPARE(controller.project().lines.size(), 1);
        const ProjectLine &line = controller.project().lines.first();
        QCOMPARE(line.order(), 0);
        QVERIFY(line.text().isEmpty());
        QCOMPARE(controller.tabs().first().lineIds, QList<QUuid>{line.lineId()});
        QVERIFY(!controller.hasUnsavedChanges());
    }

    void openingSelectsTheFirstLineOfTheActiveTab()
    {
        Project project = projectWithTabs({{"A", "B"}, {}});
        // The saved selection of B is replaced on opening by the first line of the active tab.
        // This holds both in the controller and in the project's stored selection, with no anchor
        // and no line being edited.
        project.selection.selectedLineIds = {idOf(project, QStringLiteral("B"))};
        ProjectController controller(project, std::nullopt, clock);
        const QUuid a = idOf(project, QStringLiteral("A"));
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{a});
        QCOMPARE(controller.project().selection.selectedLineIds, QList<QUuid>{a});
        QCOMPARE(controller.project().selection.activeLineId, a);
        QCOMPARE(controller.selectionAnchorId(), std::nullopt);
        QCOMPARE(controller.editingLineId(), std::nullopt);

        // An active tab without lines selects nothing and keeps what was saved.
        project.activeTabId = project.tabs[1].id;
        ProjectController empty(project, std::nullopt, clock);
        QVERIFY(empty.selectedLineIds().isEmpty());
        QCOMPARE(empty.project().selection.selectedLineIds, project.selection.selectedLineIds);
    }

    void openingChoosesTheNextVoiceColour_data()
    {
        QTest::addColumn<int>("voices");
        QTest::addColumn<qint64>("index");
        QTest::newRow("none") << 0 << qint64(1);
        QTest::newRow("one") << 1 << qint64(1);
        QTest::newRow("three") << 3 << qint64(3);
        QTest::newRow("twenty") << 20 << qint64(1);
        QTest::newRow("twenty-two") << 22 << qint64(2);
    }

    void openingChoosesTheNextVoiceColour()
    {
        QFETCH(int, voices);
        QFETCH(qint64, index);
        Project project = projectWithTabs({{"a"}});
        // Each voice gets a fresh id and a distinct name. The rows pin the index chosen for counts
        // from none to twenty-two: twenty voices give the same index as none or one, and
        // twenty-two give 2.
        for (int i = 0; i < voices; ++i)
            project.voices.append(ProjectVoice{QUuid::createUuid(), QStringLiteral("v%1").arg(i), {}, {}, {}});
        ProjectController controller(project, std::nullopt, clock);
        QCOMPARE(controller.nextColorIndex(), index);
    }

    void openingLoadsTheCustomTags()
    {
        {
            // The inner block destroys the first controller before any tag is saved, so only the
            // second controller can have read the stored tag.
            ProjectController controller(projectWithTabs({{"a"}}), std::nullopt, clock);
            QVERIFY(controller.customTags().isEmpty());
        }
        const CustomTag tag{QUuid::createUuid(), QStringLiteral("wistful"), QStringLiteral("Emotion"), true, false};
        // This writes the file that cleanup removes once the test ends.
        QVERIFY(CustomTagStore::save({tag}));
        ProjectController controller(projectWithTabs({{"a"}}), std::nullopt, clock);
        QCOMPARE(controller.customTags(), QList<CustomTag>{tag});
    }

    // ---- Errors

    void errorTextsNameTheFileTheyAreAbout_data()
    {
        QTest::addColumn<ProjectControllerError>("error");
        QTest::addColumn<QString>("description");
        // The %1 in the path must come out literally, not be taken as a further placeholder when
        // the text is built.
        QTest::newRow("missing source")
            << ProjectControllerError::audioSourceMissing(QStringLiteral("/a/take%1.wav"))
            << "The audio file could not be found at /a/take%1.wav.";
        QTest::newRow("linked file")
            << ProjectControllerError::saveAsLinkedFileRejected(QStringLiteral("/p/Audio Files/Generated/x.wav"))
            << "Save Project As stopped at \"x.wav\": it is a link to a file outside the project. Replace it with a "
               "real audio file and try again.";
        // Only the folder's last name, Recordings, appears in the text; the trailing slash does
        // not leave it empty.
        QTest::newRow("linked folder")
            << ProjectControllerError::mediaFolderLinked(QStringLiteral("/p/Audio Files/Recordings/"))
            << "The project's \"Recordings\" folder is a link to a location outside the project, so audio can't be "
               "stored there. Replace it with a real folder and try again.";
        QTest::newRow("not backed") << ProjectControllerError::projectNotBacked()
                                    << "This project has not been saved to a .qlv folder yet.";
    }

    void errorTextsNameTheFileTheyAreAbout()
    {
        QFETCH(ProjectControllerError, error);
        QFETCH(QString, description);
        QCOMPARE(error.description(), description);
        // None of these rows carries a failure reason, only a description.
        QCOMPARE(error.failureReason(), std::nullopt);
    }

    void onlyAFailedCopyHasAReason()
    {
        // A failed copy splits its text into a short description and a reason. The reason names
        // both paths and the system's message and closes that message with a period.
        const auto error = ProjectControllerError::saveAsMediaCopyFailed(
            QStringLiteral("/a/x.wav"), QStringLiteral("/b/x.wav"), QStringLiteral("No space left on device"));
        QCOMPARE(error.description(), QStringLiteral("Save Project As could not copy the project's audio files."));
        QCOMPARE(error.failureReason(),
                 QStringLiteral("Copying the audio in /a/x.wav to /b/x.wav failed: No space left on device. Nothing "
                                "was saved there, and this project is unchanged. Make room at the new location or "
                                "choose another one, then try again."));
    }

    // ---- Audio file locations

    void storedNamesResolveInsideTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("resolves");
        QTest::newRow("plain") << "take 1.wav" << true;
        QTest::newRow("missing file still resolves") << "never written.wav" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("leads out") << "../../Show.qlv" << true; // reduced to its last component
    }

    void storedNamesResolveInsideTheirFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, resolves);
        ProjectFolder folder;
        QVERIFY(folder.create(projectWithTabs({{"a"}})));
        // Only take 1.wav is written, so the missing row shows that a name resolves to a path
        // whether or not its file exists.
        QVERIFY(writeFileBytes(folder.generated(QStringLiteral("take 1.wav")), "RIFF"));
        ProjectController controller(projectWithTabs({{"a"}}), folder.path, clock);
        // Takes resolve under the Generated folder and recordings under the recordings folder. A
        // name with directories keeps only its last component, while empty, dot and dot dot
        // resolve to nothing.
        const auto take = controller.takeFileURL(takeNamed(name));
        const auto recording = controller.sourceRecordingFileURL(recordingNamed(name));
        QCOMPARE(take.has_value(), resolves);
        QCOMPARE(recording.has_value(), resolves);
        if (resolves) {
            const QString bare = QFileInfo(name).fileName();
            QCOMPARE(*take, folder.generated(bare));
            QCOMPARE(*recording, folder.recording(bare));
        }
        // The generated audio folder is Audio Files/Generated under the project folder, whatever
        // the row.
        QCOMPARE(controller.audioFolderURL(AudioKind::Generated), folder.path + QStringLiteral("/Audio Files/Generated"));
    }

    void aLinkedAudioFolderResolvesNothing()
    {
        ProjectFolder folder;
        QVERIFY(folder.create(projectWithTabs({{"a"}})));
        QTemporaryDir outside;
        QVERIFY(writeFileBytes(outside.filePath(QStringLiteral("take.wav")), "RIFF"));
        QVERIFY(QDir(folder.path + QStringLiteral("/Audio Files/Generated")).removeRecursively());
        // Generated becomes a link to an outside folder that really holds take.wav. The take still
        // resolves to nothing, so a linked media folder gives no paths at all.
        QVERIFY(makeSymlink(outside.path(), folder.path + QStringLiteral("/Audio Files/Generated")));
        ProjectController controller(projectWithTabs({{"a"}}), folder.path, clock);
        QVERIFY(!controller.takeFileURL(takeNamed(QStringLiteral("take.wav"))));
    }
};

QTEST_GUILESS_MAIN(TestProjectController)
#include "tst_ProjectController.moc"
