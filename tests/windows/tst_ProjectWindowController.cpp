/*
 * Qt Test suite that drives ProjectWindowController end to end through ProjectWindowFixture:
 * opening projects, offering crash recovery and audio left under way, Save As, closing with
 * unsaved changes, and exporting. Each test builds its own fixture. Some tests keep the fixture's
 * scripted presenter, where alerts and dialogs queue up and are answered by button index at once.
 * Others call DialogPresenter::setShared(nullptr) and find the real message boxes and file panels
 * on screen, then press keys or click buttons on them. ProjectSessionProcess runs a second copy of
 * the application as a separate process that answers text commands, so a lock holder, an editor or
 * a crash can be staged.
 */
#include "ProjectWindowFixture.h"

#include "document/ProjectAudioFixture.h"
#include "document/ProjectSessionProcess.h"
#include "model/AudioUnderWay.h"
#include "model/RecentProjectsStore.h"
#include "model/RecoveryManager.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/system/Background.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"
#include "windows/ContentView.h"
#include "windows/NewProjectLocation.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <cerrno>
#include <cmath>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

// What the window manager does when the title bar's close button is
// clicked: a close event to the window; answers whether it closed.
bool closeFromTitleBar(QWidget *window)
{
    // The event goes to the QWindow behind the widget rather than through QWidget::close, so it
    // takes the same route as a platform close request. That is the route on which the controller
    // can put the close off behind a question.
    QCloseEvent event;
    QCoreApplication::sendEvent(window->windowHandle(), &event);
    // Accepted alone is not enough. The window must also be hidden, so a close that is put off
    // behind a save question counts as not closed and returns false.
    return event.isAccepted() && !window->isVisible();
}

using ShownAlert = ProjectWindowFixture::ShownAlert;

// The alert titled `text` once it is on screen (a window, or the card of
// one that came by itself).
ShownAlert alertTitled(const QString &text)
{
    // Starts empty and so tests false. It becomes true only when a shown alert's title matches.
    ShownAlert found;
    (void)QTest::qWaitFor(
        [&] {
            // Each poll rescans every shown alert, and the last one with a matching title wins.
            for (const ShownAlert &alert : ProjectWindowFixture::shownAlerts())
                if (alert.text() == text)
                    found = alert;
            return bool(found);
        },
        10000);
    // After the 10 second wait fails, the titles actually on screen are logged to help diagnose.
    // The empty alert is returned, and callers fail on it through QVERIFY.
    if (!found)
        for (const ShownAlert &alert : ProjectWindowFixture::shownAlerts())
            qWarning("shown instead: %s", qPrintable(alert.text()));
    return found;
}

// Another Quillora opens the project, is told `commands` and is killed as
// it stands; the last answer names the file it left under way.
QString fileLeftByAKilledQuillora(const QString &folder, const QStringList &commands)
{
    // A separate process of the application, pointed at the same folder, which answers one text
    // command per ask.
    ProjectSessionProcess other(folder);
    // If the process cannot open the project, an empty string comes back. Callers then fail their
    // check that the path starts with '/'.
    if (other.ask(QStringLiteral("open")) != u"opened")
        return {};
    QString reply;
    // Only the reply to the last command is kept. Earlier replies are overwritten.
    for (const QString &command : commands)
        reply = other.ask(command);
    // Killed without a clean shutdown, so whatever it had under way is left on disk for the next
    // opening to find.
    other.killNow();
    // Returns the second space-separated field of the last reply, which callers treat as an
    // absolute file path.
    return reply.section(u' ', 1);
}

// Closes an alert without a button: Return (its default button), Escape, or
// the title bar's close (a card's own).
void closeAlert(const ShownAlert &alert, const QString &how)
{
    // Return and Escape go through answerAlert as key names. A message box is closed as from its
    // title bar. An alert without a box (a card) is answered with its own "close".
    if (how == u"Return" || how == u"Escape")
        ProjectWindowFixture::answerAlert(alert, how);
    else if (alert.box())
        QVERIFY(closeFromTitleBar(alert.box()));
    else
        ProjectWindowFixture::answerAlert(alert, QStringLiteral("close"));
}

} // namespace

// Each private slot is one test. A slot named with a _data suffix supplies the rows for the slot
// of the same name without it, and QFETCH reads the columns back.
class TestProjectWindowController : public QObject {
    Q_OBJECT

private slots:
    void opensAProjectInAWindowOfItsOwnOnce()
    {
        // Every test builds its own fixture, so folders, presenter and preferences start fresh.
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Radio Play"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        // The default size of a newly opened project window.
        QCOMPARE(controller->window()->size(), QSize(1000, 700));
        QVERIFY(controller->window()->isVisible());
        // "[*]" is Qt's placeholder, which shows the edited mark only while isWindowModified is
        // true. The title itself stays "Radio Play[*]" whether or not the window is edited.
        QCOMPARE(controller->window()->windowTitle(), QStringLiteral("Radio Play[*]"));
        QVERIFY(!controller->window()->isWindowModified());
        // Opening puts the project first among the recents.
        QCOMPARE(RecentProjectsStore::shared().recents().constFirst().projectId, stored.project.projectId);
        // The placeholders stand in for the views not plugged in.
        QVERIFY(controller->contentView()->inspector()->objectName() == u"inspectorPlaceholder");

        // The folder again, its project file, or a link to the folder: the
        // same window comes forward.
        const QString link = fixture.folder.filePath(QStringLiteral("link"));
        // A symbolic link to the folder, so that three different paths all name one project.
        QVERIFY(makeSymlink(stored.folder, link));
        // Each path must resolve to the same normalized folder. The check after the loop proves
        // that no second controller was made.
        for (const QString &location : {stored.folder, *stored.projectFile, link})
            QVERIFY(ProjectWindowFixture::open(location));
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);

        // The title and edited mark follow the document.
        controller->controller().markDirty();
        // QTRY because the mark follows the document through the event loop and is not set within
        // markDirty itself.
        QTRY_VERIFY(controller->window()->isWindowModified());
    }

    void reportsWhatCannotBeOpened()
    {
        ProjectWindowFixture fixture;
        // A path that does not exist: open returns false, exactly one alert is recorded, and no
        // controller is left behind.
        QVERIFY(!ProjectWindowFixture::open(fixture.folder.filePath(QStringLiteral("nothing here"))));
        QCOMPARE(fixture.presenter->alertHistory().size(), 1u);
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
    }

    // snapshotAge is positive for a snapshot newer than the project file and negative for an older
    // one. The question column names the recovery alert expected, and an empty question means no
    // recovery alert may appear at all.
    void offersRecoveryOnlyWhenItIsWorthIt_data()
    {
        QTest::addColumn<QString>("fileState"); // "healthy", "corrupt", "newerSchema", "missing"
        QTest::addColumn<int>("snapshotAge");
        QTest::addColumn<QString>("question"); // empty: none
        QTest::newRow("newer snapshot") << "healthy" << 10 << "Recover Unsaved Changes?";
        QTest::newRow("older snapshot") << "healthy" << -10 << "";
        QTest::newRow("corrupt file") << "corrupt" << -10 << "Open the Last Snapshot?";
        // A file of a newer version is no unreadable file: an older
        // snapshot must not be offered over it.
        QTest::newRow("newer schema, older snapshot") << "newerSchema" << -10 << "";
        // No project file to open: the snapshot is offered as what there is
        // to open, never as something to discard.
        QTest::newRow("newer schema, newer snapshot") << "newerSchema" << 10 << "Open the Last Snapshot?";
        QTest::newRow("project file missing") << "missing" << -10 << "Open the Last Snapshot?";
    }

    void offersRecoveryOnlyWhenItIsWorthIt()
    {
        QFETCH(QString, fileState);
        QFETCH(int, snapshotAge);
        QFETCH(QString, question);
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Show"));
        // The snapshot carries its own project name, so later checks can tell whether the snapshot
        // or the file was opened.
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Show (snapshot)"), snapshotAge);
        if (fileState == u"missing") {
            QVERIFY(QFile::remove(*stored.projectFile));
        } else if (fileState != u"healthy") {
            QFile file(*stored.projectFile);
            // The old modification time is saved so that rewriting the file does not change
            // whether the snapshot is newer or older than it.
            const QDateTime kept = QFileInfo(file).lastModified();
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(fileState == u"corrupt" ? QByteArray("{ not json")
                                               : QByteArray(R"({"schema_version": 999})"));
            QVERIFY(file.flush()); // written before the time is put back
            // Restoring the time keeps the age relation that the row asked for.
            QVERIFY(file.setFileTime(kept, QFileDevice::FileModificationTime));
            file.close();
        }
        std::optional<bool> opened;
        // openProject reports through the callback. While a question is pending the callback has
        // not run, so opened stays empty.
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        // With no question, the scripted presenter leaves nothing to answer and the callback has
        // already run. Only the healthy file opens: a newer-schema file with an older snapshot
        // fails without a recovery offer.
        if (question.isEmpty()) {
            QVERIFY(opened.has_value());
            QCOMPARE(*opened, fileState == u"healthy");
            for (const AlertRequest &alert : fixture.presenter->alertHistory())
                QVERIFY(alert.text != u"Recover Unsaved Changes?" && alert.text != u"Open the Last Snapshot?");
            return;
        }
        // Exactly one alert waits, and it is the question this row expects.
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        QCOMPARE(fixture.presenter->pendingAlerts().front().request.text, question);
        // Index 0 is the first button, the one that recovers or opens the snapshot.
        fixture.presenter->answerAlert(0);
        QVERIFY(opened.value_or(false));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        // The snapshot's name proves the snapshot was loaded. Recovered content counts as unsaved,
        // so it has to be saved to stay.
        QCOMPARE(controller->controller().project().projectName, QStringLiteral("Show (snapshot)"));
        QVERIFY(controller->controller().hasUnsavedChanges());
    }

    // Without its project file the snapshot may be the only copy: the
    // question only opens it or opens nothing, and nothing deletes it, not
    // even a window opened from it and closed without saving.
    void aSnapshotWithoutItsProjectFileIsNeverDeleted()
    {
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Show"));
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Show (snapshot)"), 10);
        QVERIFY(QFile::remove(*stored.projectFile));
        // The question on screen, when it offers only opening the snapshot.
        const auto theQuestion = []() -> QMessageBox * {
            if (!QTest::qWaitFor([] { return ProjectWindowFixture::shownMessageBoxes().size() == 1; }, 10000))
                return nullptr;
            QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
            const bool onlyOpens = box->text() == u"Open the Last Snapshot?"
                && ProjectWindowFixture::button(box, QStringLiteral("Open Snapshot"))
                && ProjectWindowFixture::button(box, QStringLiteral("Cancel"))
                && !ProjectWindowFixture::button(box, QStringLiteral("Discard"));
            return onlyOpens ? box : nullptr;
        };

        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        QMessageBox *question = theQuestion();
        QVERIFY(question);
        // Escape chooses nothing. The callback must then report false, and the snapshot file must
        // still be there.
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(opened.has_value());
        QVERIFY(!*opened);
        QVERIFY(QFile::exists(ProjectWindowFixture::snapshotFile(stored)));
        // What could not be opened is said, as for Cancel.
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        ProjectWindowFixture::shownMessageBoxes().constFirst()->close();
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());

        // Reset, so that the second attempt's callback can be told apart from the first one.
        opened.reset();
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        question = theQuestion();
        QVERIFY(question);
        QTest::mouseClick(ProjectWindowFixture::button(question, QStringLiteral("Open Snapshot")), Qt::LeftButton);
        QTRY_VERIFY(opened.value_or(false));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        QCOMPARE(window->controller().project().projectName, QStringLiteral("Show (snapshot)"));
        QVERIFY(window->controller().hasUnsavedChanges());
        // Closing a window whose content came from the snapshot raises the save question. Don't
        // Save must still leave the snapshot file in place and still offered.
        window->window()->close();
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *save = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QTest::mouseClick(ProjectWindowFixture::button(save, QStringLiteral("Don't Save")), Qt::LeftButton);
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        QVERIFY(QFile::exists(ProjectWindowFixture::snapshotFile(stored)));
        QVERIFY(RecoveryManager::recoverableSnapshotURL(stored.folder, false));
    }

    // Another Quillora (a real process) has the project open: told whether
    // or not it has unsaved changes; when it is killed with changes after
    // this window saved, its changes are offered at the next opening, over
    // the newer save, and the question says so.
    void anotherQuilloraIsToldOfAndItsCrashedWorkIsOffered()
    {
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Shared"));
        // A real second process opens the project first and so holds it.
        ProjectSessionProcess other(stored.folder);
        QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
        // Saving there leaves nothing unsaved in the other process, which changes what the notice
        // here may say.
        QCOMPARE(other.ask(QStringLiteral("save")), QStringLiteral("saved")); // nothing unsaved there

        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *notice = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(notice->text(), QStringLiteral("This project is open in another Quillora."));
        // With nothing unsaved elsewhere, the notice must not carry the passage containing "never
        // overwrites".
        QVERIFY(!notice->informativeText().contains(QStringLiteral("never overwrites")));
        // Return is the notice's default button. The opening then goes on, and the window comes
        // up.
        QTest::keyClick(notice, Qt::Key_Return);
        QTRY_VERIFY(opened.value_or(false));
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();

        // This window saves; the other edits (the recovery lock is free
        // again, so its snapshot is written); this window saves again; the
        // other is killed.
        const QUuid line = window->controller().project().lines.constFirst().lineId();
        window->controller().setText(QStringLiteral("Our first line."), line);
        // This first save comes before the other process takes the recovery lock.
        QVERIFY(window->controller().save());
        QCOMPARE(other.ask(QStringLiteral("edit Their unsaved line.")), QStringLiteral("edited"));
        QCOMPARE(other.ask(QStringLiteral("snapshot")), QStringLiteral("snapshot"));
        // The snapshot written by the other process leaves the recovery lock with that process.
        QVERIFY(RecoveryManager::isLockHeldElsewhere(stored.folder));
        window->controller().setText(QStringLiteral("Our saved line."), line);
        // This second save makes the project file newer than the other process's snapshot. Without
        // it, the later question would not have to say the project was saved again since then.
        QVERIFY(window->controller().save());
        // Killed with its edit unsaved, so its lock and snapshot stay in the hidden folder.
        other.killNow();
        // Closing this clean window leaves the dead process's files alone.
        window->window()->close();
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        for (QMessageBox *box : ProjectWindowFixture::shownMessageBoxes())
            box->close(); // this window's own "not protected" notice, if it came
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());

        opened.reset();
        // The reopening offers the dead process's snapshot even though the file is newer, and the
        // informative text has to say so.
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *question = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(question->text(), QStringLiteral("Recover Unsaved Changes?"));
        QVERIFY2(question->informativeText().contains(QStringLiteral("saved again since then")),
                 qPrintable(question->informativeText()));
        // Recover loads the other process's edit, not this window's saved line, and the result is
        // unsaved.
        QTest::mouseClick(ProjectWindowFixture::button(question, QStringLiteral("Recover")), Qt::LeftButton);
        QTRY_VERIFY(opened.value_or(false));
        window = ProjectWindowController::openControllers().constFirst();
        QCOMPARE(window->controller().project().lines.constFirst().text(), QStringLiteral("Their unsaved line."));
        QVERIFY(window->controller().hasUnsavedChanges());
    }

    // Three kinds of work times four answers make twelve rows. "record" and "record-cut" leave a
    // recording; "hold" leaves a generated take.
    void audioUnderWayInAKilledQuilloraIsOfferedAtTheNextOpening_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("how");
        // "record-cut": killed between two updates of the recording's header.
        for (const char *work : {"record", "record-cut", "hold"}) {
            for (const char *how : {"Add to Project", "Discard", "Escape", "close"})
                QTest::addRow("%s, %s", work, how) << QString::fromLatin1(work) << QString::fromLatin1(how);
        }
    }
    // Another Quillora is killed while it records a line, or while it holds
    // a paid-for take the project's disk had no room for: the file is kept
    // (the launch's clean-up of old working files spares it), and the next
    // opening of the project offers it. Accepted, it becomes its line's
    // recording or take, a recording with every sample that reached the
    // disk; closing the question without choosing keeps it for the next
    // time.
    void audioUnderWayInAKilledQuilloraIsOfferedAtTheNextOpening()
    {
        QFETCH(QString, work);
        QFETCH(QString, how);
        // Both record rows set this. "hold" is the only row that expects a take instead of a
        // recording.
        const bool recording = work.startsWith(u"record");
        // Temporary folders of this test's own: the clean-up below, a week
        // on, must not reach the drag copies of tests running beside it.
        const OwnCachesFolder caches;
        const test::OwnTemporaryFolder temporary;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Cut Off"));
        const QUuid line = stored.project.lines.constFirst().lineId();
        // The killed process replies with the path of the file it left, which must be absolute.
        const QString file = fileLeftByAKilledQuillora(stored.folder, {work});
        QVERIFY2(file.startsWith(u'/'), qPrintable(work));
        QVERIFY(QFile::exists(file));
        // A clock eight days ahead, so the clean-up of working files treats everything as old. The
        // file must still survive, because it is recorded as under way.
        FakeClock weekLater;
        weekLater.setNow(QDateTime::currentDateTimeUtc().addDays(8));
        ProjectController::cleanUpTemporaryAudio(weekLater);
        QVERIFY(QFile::exists(file));

        std::optional<bool> opened;
        // Unlike snapshot recovery, the window opens first (opened is true) and the audio question
        // comes after, on its own.
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        QTRY_VERIFY(opened.value_or(false));
        QTRY_COMPARE(ProjectWindowFixture::shownAlerts().size(), 1);
        const ShownAlert question = ProjectWindowFixture::shownAlerts().constFirst();
        QCOMPARE(question.text(), QStringLiteral("Recover Unstored Audio?"));
        // The informative text counts what is offered, in a form that differs between a recording
        // and a generated take.
        QVERIFY2(question.informativeText().contains(recording ? QStringLiteral("(1 recording)")
                                                                : QStringLiteral("(1 generated take)")),
                 qPrintable(question.informativeText()));
        ProjectWindowFixture::answerAlert(question, how);
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());

        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        ProjectController &store = window->controller();
        const ProjectLine after = *store.line(line);
        // A recording attaches to sourceRecordings and a held take attaches to takes.
        const qsizetype attached = recording ? after.sourceRecordings().size() : after.takes().size();
        const bool added = how == u"Add to Project";
        // Add attaches one item, marks the document unsaved and moves the file in. Discard deletes
        // the file. Escape and close keep both the file and its abandoned record, so the file is
        // offered again next time.
        QCOMPARE(attached, added ? 1 : 0);
        QCOMPARE(store.hasUnsavedChanges(), added);
        QCOMPARE(QFile::exists(file), !added && how != u"Discard"); // stored (moved in) or deleted
        QCOMPARE(AudioUnderWay::abandoned(stored.folder).size(), added || how == u"Discard" ? 0 : 1);
        if (added) {
            if (recording) {
                // 1 s that the cut recording's header counted, and 0.4 s after.
                const double seconds = work == u"record" ? 2.0 : 1.4;
                QCOMPARE(after.sourceRecordings().constFirst().durationSeconds, seconds);
                // The stored file plays whole: its header counts every sample.
                const std::optional<QString> kept = store.directionAudioURL(after);
                QVERIFY(kept);
                const auto frames = audioFileFrameLength(*AudioFiles::shared(), *kept);
                QVERIFY(frames);
                QCOMPARE(*frames, qint64(std::lround(seconds * 44100)));
                // The line, spoken from its text until now, is one directed
                // by voice, as a line is whose recording was just made, so
                // that its row shows the recording; in the one undo step.
                QCOMPARE(stored.project.lines.constFirst().effectiveSettings(stored.project).directionMode,
                         DirectionMode::Text);
                QCOMPARE(after.effectiveSettings(store.project()).directionMode, DirectionMode::Voice);
                QCOMPARE(store.undoManager().undoActionName(), QStringLiteral("Record Direction"));
                // One undo removes both the recording and the change of direction mode, which
                // shows they were a single step. Redo brings back a line equal to the one after
                // recovery.
                store.undoManager().undo();
                QCOMPARE(store.line(line)->effectiveSettings(store.project()).directionMode, DirectionMode::Text);
                QVERIFY(store.line(line)->sourceRecordings().isEmpty());
                store.undoManager().redo();
                QCOMPARE(*store.line(line), after);
            }
            // Saving and reloading proves the recovered audio is part of the stored project, not
            // only of the window.
            QVERIFY(store.save());
            const auto reloaded = ProjectStore::loadProject(stored.folder);
            QVERIFY(reloaded);
            const ProjectLine saved = reloaded->project.lines.constFirst();
            QCOMPARE(recording ? saved.sourceRecordings().size() : saved.takes().size(), 1);
        }
    }

    // How the "recovered elsewhere" notice is closed, and then the answer given here once this
    // window is the one asking.
    void audioUnderWayIsAskedAboutInOneQuilloraAtATime_data()
    {
        QTest::addColumn<QString>("closeNotice");
        QTest::addColumn<QString>("answerHere");
        QTest::newRow("Return, then added here") << "Return" << "Add to Project";
        QTest::newRow("Escape, then discarded here") << "Escape" << "Discard";
        QTest::newRow("title bar, then added here") << "title bar" << "Add to Project";
    }
    // A killed Quillora left a recording; two others open the project. The
    // one that asks first holds it: the other is told so, in a notice that
    // destroys nothing however it is closed. Once one of them answered,
    // the other finds nothing left to add a second time or to discard.
    void audioUnderWayIsAskedAboutInOneQuilloraAtATime()
    {
        QFETCH(QString, closeNotice);
        QFETCH(QString, answerHere);
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Two Askers"));
        const QUuid line = stored.project.lines.constFirst().lineId();
        // A killed process leaves one recording behind. A second, live process then opens the
        // project and asks about the recording first.
        const QString file = fileLeftByAKilledQuillora(stored.folder, {QStringLiteral("record")});
        QVERIFY(QFile::exists(file));
        ProjectSessionProcess other(stored.folder);
        QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
        // Reply fields: one item offered to that process, none held elsewhere.
        QCOMPARE(other.ask(QStringLiteral("offer")), QStringLiteral("offered 1 elsewhere 0"));

        // Told first that the other has the project open.
        const auto readOpenElsewhere = [] {
            ShownAlert openElsewhere = alertTitled(QStringLiteral("This project is open in another Quillora."));
            QVERIFY(openElsewhere);
            ProjectWindowFixture::answerAlert(openElsewhere, QStringLiteral("Return"));
        };
        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        readOpenElsewhere();
        QTRY_VERIFY(opened.value_or(false));
        ShownAlert notice =
            alertTitled(QStringLiteral("Unstored audio of this project is being recovered in another Quillora."));
        QVERIFY(notice);
        QVERIFY2(notice.informativeText().contains(QStringLiteral("(1 recording)")),
                 qPrintable(notice.informativeText()));
        // The notice must be a real message box, and it must have no Discard button, so that it
        // cannot destroy the file however it is closed.
        QVERIFY(notice.box());
        QVERIFY(!ProjectWindowFixture::button(notice.box(), QStringLiteral("Discard")));
        closeAlert(notice, closeNotice);
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        // Closing the notice changes nothing: no recording is attached, the file stays, and it is
        // still listed as abandoned.
        QVERIFY(window->controller().line(line)->sourceRecordings().isEmpty());
        QVERIFY(QFile::exists(file));
        QCOMPARE(AudioUnderWay::abandoned(stored.folder).size(), 1);

        // The other closed its question without an answer: the next opening
        // here asks, and now the other is the one told.
        QCOMPARE(other.ask(QStringLiteral("answer keep")), QStringLiteral("kept 1"));
        window->window()->close();
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        opened.reset();
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        readOpenElsewhere();
        QTRY_VERIFY(opened.value_or(false));
        ShownAlert question = alertTitled(QStringLiteral("Recover Unstored Audio?"));
        QVERIFY(question);
        // Now this window holds the question, so the other process reports none offered to it and
        // one held elsewhere.
        QCOMPARE(other.ask(QStringLiteral("offer")), QStringLiteral("offered 0 elsewhere 1"));
        const bool added = answerHere == u"Add to Project";
        // Add to Project is answered with Return, the default button. Discard is answered by its
        // name.
        ProjectWindowFixture::answerAlert(question, added ? QStringLiteral("Return") : answerHere);
        // (The other process keeps the recovery files: this window may say
        // its changes have no recovery copy.)
        QTRY_VERIFY(!ProjectWindowFixture::shownAlerts().contains(question));
        window = ProjectWindowController::openControllers().constFirst();
        QCOMPARE(window->controller().line(line)->sourceRecordings().size(), added ? 1 : 0);
        QVERIFY(!QFile::exists(file)); // moved into the project, or deleted

        // The recording was already taken or deleted here, so the other process's keep and offer
        // both find nothing left.
        QCOMPARE(other.ask(QStringLiteral("answer keep")), QStringLiteral("kept 0"));
        QCOMPARE(other.ask(QStringLiteral("offer")), QStringLiteral("offered 0 elsewhere 0"));
        if (added) {
            QVERIFY(window->controller().save());
            const auto reloaded = ProjectStore::loadProject(stored.folder);
            QVERIFY(reloaded);
            QCOMPARE(reloaded->project.lines.constFirst().sourceRecordings().size(), 1);
        }
    }

    // The file of audio offered goes while the question is up (another
    // program's clean-up): "Add to Project" says what it could not add.
    void audioWhoseFileWentMeanwhileIsTold()
    {
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Gone"));
        // A held take whose file is then removed by hand while the question is up.
        const QString file = fileLeftByAKilledQuillora(stored.folder, {QStringLiteral("hold")});
        QVERIFY(QFile::exists(file));
        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        QTRY_VERIFY(opened.value_or(false));
        ShownAlert question = alertTitled(QStringLiteral("Recover Unstored Audio?"));
        QVERIFY(question);
        QVERIFY(QFile::remove(file));
        // Return is the default button, Add to Project.
        ProjectWindowFixture::answerAlert(question, QStringLiteral("Return"));

        ShownAlert told = alertTitled(QStringLiteral("Some unstored audio couldn't be added."));
        QVERIFY(told);
        QVERIFY2(told.informativeText().startsWith(QStringLiteral("1 generated take couldn't be added")),
                 qPrintable(told.informativeText()));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        // The report comes on this project's window, not as a free-standing alert.
        QCOMPARE(told.window(), window->window());
        ProjectWindowFixture::answerAlert(told, QStringLiteral("Return"));
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        // Nothing is added, and the abandoned record of the missing file is dropped rather than
        // offered again.
        QVERIFY(window->controller().project().lines.constFirst().takes().isEmpty());
        QVERIFY(AudioUnderWay::abandoned(stored.folder).isEmpty());
    }

    void audioOfALineMissingFromWhatOpenedGoesOnANewLine_data()
    {
        QTest::addColumn<bool>("onlyInTheSnapshot");
        QTest::newRow("a line only the discarded changes held") << true;
        QTest::newRow("a line deleted before the kill") << false;
    }
    // A killed Quillora left audio for a line the opened project lacks: a
    // recording of a line added since the last save, whose changes the user
    // then discards, or a take waiting for room whose line was deleted. The
    // recovery question says that audio is at stake; the audio is offered
    // and goes on a new line at the end of the first tab.
    void audioOfALineMissingFromWhatOpenedGoesOnANewLine()
    {
        QFETCH(bool, onlyInTheSnapshot);
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Lost Lines"));
        // The line whose audio is left behind. In the snapshot-only row it is replaced below by
        // the id of a newly added line.
        QUuid noted = stored.project.lines.constFirst().lineId();
        QString file;
        {
            // A scope, so that the killed process object is destroyed before the opening here.
            ProjectSessionProcess other(stored.folder);
            QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
            if (onlyInTheSnapshot) {
                // The reply is "added" followed by the new line's id. That id is used both for the
                // recording command and for the later checks.
                const QString added = other.ask(QStringLiteral("add"));
                QVERIFY2(added.startsWith(QStringLiteral("added ")), qPrintable(added));
                noted = QUuid(added.section(u' ', 1));
                file = other.ask(QStringLiteral("record ") + added.section(u' ', 1)).section(u' ', 1);
            } else {
                // The take is held for the first line, and that line is then deleted, so only the
                // snapshot records the deletion.
                file = other.ask(QStringLiteral("hold")).section(u' ', 1);
                QCOMPARE(other.ask(QStringLiteral("delete ") + noted.toString(QUuid::WithoutBraces)),
                         QStringLiteral("deleted"));
            }
            // The snapshot records the process's state at the kill: the added line, or the
            // deletion.
            QCOMPARE(other.ask(QStringLiteral("snapshot")), QStringLiteral("snapshot"));
            other.killNow();
        }
        QVERIFY(QFile::exists(file));

        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        ShownAlert recovery = alertTitled(QStringLiteral("Recover Unsaved Changes?"));
        QVERIFY(recovery);
        const QString what = onlyInTheSnapshot ? QStringLiteral("(1 recording)") : QStringLiteral("(1 generated take)");
        QVERIFY2(recovery.informativeText().contains(QStringLiteral("left audio that wasn't stored in the project yet ")
                                                     + what),
                 qPrintable(recovery.informativeText()));
        // Discard drops the snapshot, and with it the added line. Return recovers a snapshot that
        // lacks the deleted line. In both rows the opened project has no line with that id.
        ProjectWindowFixture::answerAlert(recovery, onlyInTheSnapshot ? QStringLiteral("Discard")
                                                                       : QStringLiteral("Return")); // Recover
        QTRY_VERIFY(opened.value_or(false));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        ProjectController &store = window->controller();
        QVERIFY(!store.line(noted));
        const qsizetype linesBefore = store.project().lines.size();

        ShownAlert question = alertTitled(QStringLiteral("Recover Unstored Audio?"));
        QVERIFY(question);
        // The text names the first tab, "Script 1", as the place where the new line goes.
        QVERIFY2(question.informativeText().contains(QStringLiteral("Its line isn't in the project as it opened: Add "
                                                                    "to Project puts it on a new line at the end of "
                                                                    "\u201cScript 1\u201d.")),
                 qPrintable(question.informativeText()));
        ProjectWindowFixture::answerAlert(question, QStringLiteral("Return"));
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());

        // Exactly one line is added, it ends the first tab's list, and it reuses the id of the
        // line the audio was left for.
        QCOMPARE(store.project().lines.size(), linesBefore + 1);
        const ProjectTab first = store.project().tabs.constFirst();
        QCOMPARE(first.lineIds.constLast(), noted);
        const ProjectLine added = *store.line(noted);
        QCOMPARE(onlyInTheSnapshot ? added.sourceRecordings().size() : added.takes().size(), 1);
        QVERIFY(!QFile::exists(file)); // moved into the project
        QVERIFY(store.save());
        const auto reloaded = ProjectStore::loadProject(stored.folder);
        QVERIFY(reloaded);
        // The last stored line is the one added, with its id and its audio.
        const ProjectLine saved = reloaded->project.lines.constLast();
        QCOMPARE(saved.lineId(), noted);
        QCOMPARE(onlyInTheSnapshot ? saved.sourceRecordings().size() : saved.takes().size(), 1);
    }

    // The window says so when its unsaved changes get no recovery copy: the
    // lock went to another Quillora (this window saved, the other edited,
    // this window edited again), or the copy cannot be written.
    void aWindowIsToldWhenItsChangesHaveNoRecoveryCopy_data()
    {
        // One row gives the lock to another process; the other makes the hidden folder unwritable.
        QTest::addColumn<bool>("lockChangedHands");
        QTest::newRow("the lock changed hands") << true;
        QTest::newRow("the copy cannot be written") << false;
    }

    void aWindowIsToldWhenItsChangesHaveNoRecoveryCopy()
    {
        QFETCH(bool, lockChangedHands);
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Shared"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        ProjectController &controller = window->controller();
        const QUuid line = controller.project().lines.constFirst().lineId();
        std::unique_ptr<ProjectSessionProcess> other;
        // Here this window saves and the other process edits. By the file's own comment, that
        // moves the lock to the other process.
        if (lockChangedHands) {
            other = std::make_unique<ProjectSessionProcess>(stored.folder);
            QCOMPARE(other->ask(QStringLiteral("open")), QStringLiteral("opened"));
            // The other process's opening must leave no alert in this window.
            QTRY_COMPARE(ProjectWindowFixture::shownAlerts().size(), 0);
            controller.setText(QStringLiteral("Saved here."), line);
            QVERIFY(controller.save());
            QCOMPARE(other->ask(QStringLiteral("edit Edited there.")), QStringLiteral("edited"));
        } else {
            // The hidden folder is replaced by a plain file, so no recovery copy can be written
            // inside it.
            const QString hidden = ProjectStore::hiddenFolder(stored.folder);
            QVERIFY(QDir(hidden).removeRecursively());
            QVERIFY(writeFileBytes(hidden, "a file where the folder should be"));
        }
        // No notice yet: the notice comes only when an unsaved change is left without a copy.
        QVERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        controller.setText(QStringLiteral("Edited here again."), line);
        // The write attempt is forced here, so the notice can be waited for without depending on
        // when a timer fires.
        controller.recoveryManager()->flushSnapshot();
        QTRY_COMPARE(ProjectWindowFixture::shownAlerts().size(), 1);
        const ShownAlert box = ProjectWindowFixture::shownAlerts().constFirst();
        QCOMPARE(box.text(), QStringLiteral("This window's changes aren't protected from a crash."));
        QVERIFY2(box.informativeText().contains(lockChangedHands ? QStringLiteral("Another Quillora")
                                                                 : QStringLiteral("couldn't write a recovery copy")),
                 qPrintable(box.informativeText()));
        // The notice belongs to this window.
        QCOMPARE(box.window(), window->window());
        ProjectWindowFixture::answerAlert(box, QStringLiteral("Escape"));
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        // Told once, not at every change.
        controller.setText(QStringLiteral("And again."), line);
        controller.recoveryManager()->flushSnapshot();
        QCoreApplication::processEvents();
        QVERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        QVERIFY(controller.hasUnsavedChanges());
    }

    void discardingRecoveryRemovesTheSnapshot()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Show"));
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Show (snapshot)"), 10);
        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        // Index 1 is Discard. The project file opens clean, and the snapshot file is removed.
        fixture.presenter->answerAlert(1); // Discard
        QVERIFY(opened.value_or(false));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        QCOMPARE(controller->controller().project().projectName, QStringLiteral("Show"));
        QVERIFY(!controller->controller().hasUnsavedChanges());
        QVERIFY(!QFile::exists(ProjectStore::hiddenFolder(stored.folder) + QStringLiteral("/recovery.snapshot")));
    }

    void closingAnAlertWithoutChoosingLosesNothing_data()
    {
        QTest::addColumn<QString>("alert");
        QTest::addColumn<bool>("withEscape");
        // Three kinds of alert, each closed by Escape and by the close button: six rows.
        for (const char *alert : {"recovery", "save changes", "replace"}) {
            QTest::addRow("%s, Escape", alert) << QString::fromLatin1(alert) << true;
            QTest::addRow("%s, close button", alert) << QString::fromLatin1(alert) << false;
        }
    }

    // Through the application's own alerts: Escape and the title-bar close.
    void closingAnAlertWithoutChoosingLosesNothing()
    {
        QFETCH(QString, alert);
        QFETCH(bool, withEscape);
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr);
        const StoredProject stored = fixture.makeProject(QStringLiteral("Show"));
        // Waits for exactly one real box with the expected text, closes it without choosing, then
        // waits until no alert is left.
        const auto closeTheAlert = [withEscape](const QString &text) {
            QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
            QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
            QCOMPARE(box->text(), text);
            if (withEscape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        };

        // Closing the recovery question opens nothing and keeps the snapshot. A second opening
        // then recovers it, which proves the snapshot was left intact.
        if (alert == u"recovery") {
            ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Show (snapshot)"), 10);
            std::optional<bool> opened;
            ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
            closeTheAlert(QStringLiteral("Recover Unsaved Changes?"));
            // Nothing opens, and the snapshot is kept for next time.
            QTRY_VERIFY(opened.has_value());
            QVERIFY(!*opened);
            QVERIFY(ProjectWindowController::openControllers().isEmpty());
            QVERIFY(QFile::exists(ProjectWindowFixture::snapshotFile(stored)));
            opened.reset();
            ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
            QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
            QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
            QTest::mouseClick(ProjectWindowFixture::button(box, QStringLiteral("Recover")), Qt::LeftButton);
            QTRY_VERIFY(opened.value_or(false));
            QCOMPARE(ProjectWindowController::openControllers().constFirst()->controller().project().projectName,
                     QStringLiteral("Show (snapshot)"));
            return;
        }

        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        // A new tab makes the document dirty, so closing the window raises the save question.
        // Closing that question must leave the window open and still dirty.
        if (alert == u"save changes") {
            window->controller().addTab();
            window->window()->close();
            closeTheAlert(QStringLiteral("Save changes to \"Show\" before closing?"));
            QVERIFY(window->window()->isVisible());
            QVERIFY(window->controller().hasUnsavedChanges());
            return;
        }
        // Save As onto an existing project raises the replace question. Closing it must leave that
        // project's file and this window's folder as they were.
        const StoredProject existing = fixture.makeProject(QStringLiteral("Final"));
        window->saveAs(existing.folder);
        closeTheAlert(QStringLiteral("\u201CFinal\u201D already exists. Do you want to replace it?"));
        QVERIFY(QFile::exists(*existing.projectFile));
        QCOMPARE(window->folderURL(), stored.folder);
    }

    void theOpenPanelOpensWhatTheUserPicks_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::newRow("project folder") << "project folder";
        QTest::newRow("project file") << "project file";
        QTest::newRow("legacy file") << "legacy file";
        QTest::newRow("other folder") << "other folder";
    }

    void theOpenPanelOpensWhatTheUserPicks()
    {
        QFETCH(QString, pick);
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real panel and alerts
        // The projects folder is created so that the panel can start in it.
        QVERIFY(QDir().mkpath(NewProjectLocations::defaultFolder()));
        const StoredProject stored = fixture.makeProject(QStringLiteral("Show"));
        // A single .quillora file holding only "{}" stands for a project in the legacy single-file
        // form.
        const QString legacy = fixture.folder.filePath(QStringLiteral("Old Show.quillora"));
        QVERIFY(writeFileBytes(legacy, "{}"));
        const QString other = fixture.folder.filePath(QStringLiteral("Other"));
        QVERIFY(QDir().mkpath(other));
        const QString chosen = pick == u"project folder" ? stored.folder
                               : pick == u"project file" ? *stored.projectFile
                               : pick == u"legacy file"  ? legacy
                                                         : other;

        std::optional<bool> opened;
        ProjectWindowController::presentOpenPanel(nullptr, [&opened](bool result) { opened = result; });
        // The real open panel is found among the top-level widgets by its object name and its
        // visibility.
        QFileDialog *panel = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == u"openProjectPanel" && widget->isVisible())
                panel = qobject_cast<QFileDialog *>(widget);
        QVERIFY(panel);
        // It starts in the projects folder, never in the working folder.
        QCOMPARE(panel->directory().absolutePath(), NewProjectLocations::defaultFolder());
        panel->selectFile(chosen);
        QPushButton *openButton = panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        // QTRY, because the Open button is enabled only after the panel has taken in the
        // selection.
        QTRY_VERIFY(openButton->isEnabled());
        QTest::mouseClick(openButton, Qt::LeftButton);

        // Picking a plain folder moves the panel into it. The callback has not run then; it
        // reports false only when the panel is closed.
        if (pick == u"other folder") {
            // A folder without a project is entered, not opened.
            QTRY_COMPARE(panel->directory().absolutePath(), other);
            QVERIFY(panel->isVisible());
            QVERIFY(!opened);
            panel->close();
            QTRY_VERIFY(opened.has_value());
            QVERIFY(!*opened);
            return;
        }
        // A legacy file raises the conversion question instead of opening. Escape leaves the
        // callback with false.
        if (pick == u"legacy file") {
            // The conversion is offered; closing it converts nothing.
            QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
            QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
            QCOMPARE(box->text(), QStringLiteral("Convert to Quillora project?"));
            QTest::keyClick(box, Qt::Key_Escape);
            QTRY_VERIFY(opened.has_value());
            QVERIFY(!*opened);
            return;
        }
        QTRY_VERIFY(opened.value_or(false));
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
    }

    void twoProjectsOfOneNameAreToldApart()
    {
        ProjectWindowFixture fixture;
        QList<ProjectWindowController *> windows;
        for (const char *parent : {"Drafts", "Final"}) {
            // Two project folders both named "Show", under "Drafts" and under "Final".
            const QString folder = fixture.folder.filePath(QString::fromLatin1(parent) + QStringLiteral("/Show"));
            QVERIFY(ProjectStore::createProject(folder, QStringLiteral("Show"), Project(QStringLiteral("Show"))).has_value());
            QVERIFY(ProjectWindowFixture::open(folder));
            windows.append(ProjectWindowController::openControllers().constLast());
        }
        // The second window is placed cascadeOffset right of and below the first.
        QCOMPARE(windows.at(1)->window()->pos() - windows.at(0)->window()->pos(),
                 QPoint(ProjectWindowController::cascadeOffset, ProjectWindowController::cascadeOffset));
        // While two windows share a name, each title adds its parent folder's name after an em
        // dash.
        QTRY_COMPARE(windows.at(0)->window()->windowTitle(), QStringLiteral("Show \u2014 Drafts[*]"));
        QTRY_COMPARE(windows.at(1)->window()->windowTitle(), QStringLiteral("Show \u2014 Final[*]"));
        // Alone again, a window shows the bare name.
        windows.at(1)->window()->close();
        // Once the other window is closed, the remaining one shows only its name.
        QTRY_COMPARE(windows.at(0)->window()->windowTitle(), QStringLiteral("Show[*]"));
    }

    void saysSoWhenTheProjectIsOpenInAnotherProcess()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Shared"));
        // A newer snapshot is left too. The only pending alert checked next is the open-elsewhere
        // notice, and the project file is what opens after it.
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Their snapshot"), 10);
        // A live sleep process gives a real process id for the lock record.
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
        const QString hidden = ProjectStore::hiddenFolder(stored.folder);
        // The lock is written by hand with that id, so the project appears open in another
        // process.
        QVERIFY(writeFileBytes(hidden + QStringLiteral("/recovery.lock"), RecoveryManager::lockRecord(other.processId())));

        QVERIFY(ProjectWindowFixture::open(stored.folder));
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        QCOMPARE(fixture.presenter->pendingAlerts().front().request.text,
                 QStringLiteral("This project is open in another Quillora."));
        fixture.presenter->answerAlert(0);
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        // The file's project name, not "Their snapshot", shows that no recovery took place here.
        QCOMPARE(controller->controller().project().projectName, QStringLiteral("Shared"));
        // Closing this window leaves the other process's files in place.
        controller->window()->close();
        // Pending deferred deletions are run so that the controller's teardown has happened before
        // the files are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(QFile::exists(hidden + QStringLiteral("/recovery.snapshot")));
        QCOMPARE(readFileBytes(hidden + QStringLiteral("/recovery.lock")), RecoveryManager::lockRecord(other.processId()));
        // The helper process is stopped so that it does not outlive the test.
        other.kill();
        QVERIFY(other.waitForFinished());
    }

    void createsNewProjectsWithoutTakingOverWhatIsThere()
    {
        ProjectWindowFixture fixture;
        // The parent does not exist yet, and creation makes the missing folders.
        const QString parent = fixture.folder.filePath(QStringLiteral("deep/down"));
        std::optional<bool> created;
        ProjectWindowController::createAndOpenProject(parent, QStringLiteral("Pilot"),
                                                      [&created](bool result) { created = result; });
        // With the scripted presenter, the callback has already run when the call returns.
        QVERIFY(created.value_or(false));
        QVERIFY(ProjectStore::loadProject(parent + QStringLiteral("/Pilot")).has_value());
        ProjectWindowFixture::closeEverything();

        // Something of that name is there already: refused, and it stays.
        QVERIFY(writeFileBytes(parent + QStringLiteral("/Notes"), "mine"));
        created.reset();
        ProjectWindowController::createAndOpenProject(parent, QStringLiteral("Notes"),
                                                      [&created](bool result) { created = result; });
        QCOMPARE(created, std::optional<bool>(false));
        QCOMPARE(readFileBytes(parent + QStringLiteral("/Notes")), QByteArray("mine"));
        QVERIFY(fixture.presenter->alertHistory().back().text.contains(u"already exists"));

        // A failure removes the folders this attempt made, and only those.
        const QString fresh = fixture.folder.filePath(QStringLiteral("fresh"));
        created.reset();
        // A name of 300 characters, longer than common file systems allow for one name, makes
        // creation fail. Only "fresh", which this attempt created, must be removed; "Pilot", made
        // earlier under another parent, must stay.
        ProjectWindowController::createAndOpenProject(fresh + QStringLiteral("/deeper"), QString(300, u'x'),
                                                      [&created](bool result) { created = result; });
        QCOMPARE(created, std::optional<bool>(false));
        QVERIFY(!QFileInfo::exists(fresh));
        QVERIFY(QFileInfo::exists(parent + QStringLiteral("/Pilot")));
    }

    void savesAsACopyAndAsksBeforeReplacingAFolder()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Draft"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();

        // An empty folder is there: replaced only after "Replace".
        const QString destination = fixture.folder.filePath(QStringLiteral("Final"));
        QVERIFY(QDir().mkpath(destination));
        // With the scripted presenter, the panel is queued as a pending dialog instead of shown.
        window->presentSaveAs();
        QCOMPARE(fixture.presenter->pendingDialogs().size(), 1u);
        auto *panel = qobject_cast<QFileDialog *>(fixture.presenter->pendingDialogs().front().dialog.data());
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Save Quillora Project"));
        // Never the process's working folder: the projects folder, when there
        // is one, else the home folder.
        QVERIFY(panel->directory().absolutePath() != QDir::currentPath());
        QVERIFY(panel->directory().absolutePath() == NewProjectLocations::defaultFolder()
                || panel->directory().absolutePath() == QDir::homePath());
        panel->selectFile(destination);
        // Accepting onto an existing folder raises the replace question. Index 1 is Cancel, which
        // leaves the window's folder and the empty folder unchanged.
        fixture.presenter->finishDialog(QDialog::Accepted);
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        fixture.presenter->answerAlert(1); // Cancel
        QCOMPARE(window->folderURL(), stored.folder);
        QVERIFY(QDir(destination).isEmpty());

        // saveAs skips the panel. Index 0 is Replace, and the window moves to the normalized
        // destination.
        window->saveAs(destination);
        fixture.presenter->answerAlert(0); // Replace
        QVERIFY(ProjectStore::loadProject(destination).has_value());
        QCOMPARE(window->folderURL(), *ProjectWindowController::normalizedProjectFolderURL(destination));
        // The original stays as it was, and opening it again is a window of its own.
        QVERIFY(ProjectStore::loadProject(stored.folder).has_value());
        // The controller is found under its new folder, while the original folder still loads on
        // its own.
        QCOMPARE(ProjectWindowController::existingController(*ProjectWindowController::normalizedProjectFolderURL(destination)), window);

        // A plain file is never replaced: the failure is told.
        const QString file = fixture.folder.filePath(QStringLiteral("notes.txt"));
        // An empty plain file: Save As onto it brings exactly one alert, and the file remains a
        // file.
        QFile notes(file);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        window->saveAs(file);
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        QVERIFY(QFileInfo(file).isFile());
    }

    // Save As over a listed project folder: Open Recent then lists each
    // project once, the copy where it now is and the project copied where it
    // still is, also when the folder replaced held a copy of that very
    // project (the same project id, listed there because it was opened last),
    // and when the panel named the folder through a link.
    void saveAsOverAListedProjectFolderListsEachProjectOnce_data()
    {
        // Whether the replaced folder held a copy of the same project (same project id), and
        // whether it is named through a link.
        QTest::addColumn<bool>("sameProject");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("another project") << false << false;
        QTest::newRow("a copy of the project") << true << false;
        QTest::newRow("a copy, named through a link") << true << true;
    }
    void saveAsOverAListedProjectFolderListsEachProjectOnce()
    {
        QFETCH(bool, sameProject);
        QFETCH(bool, throughLink);
        ProjectWindowFixture fixture;
        const StoredProject original = fixture.makeProject(QStringLiteral("Second Act"));
        QVERIFY(QDir().mkpath(fixture.folder.filePath(QStringLiteral("Copies"))));
        const QString replaced = fixture.folder.filePath(QStringLiteral("Copies/Second Act"));
        const Project there = sameProject ? original.project : Project(QStringLiteral("Second Act"));
        QVERIFY(ProjectStore::createProject(replaced, QStringLiteral("Second Act"), there));
        QString named = replaced;
        if (throughLink) {
            // "Linked" is a link to "Copies", so "named" reaches the same folder by another path.
            QVERIFY(makeSymlink(fixture.folder.filePath(QStringLiteral("Copies")),
                                fixture.folder.filePath(QStringLiteral("Linked"))));
            named = fixture.folder.filePath(QStringLiteral("Linked/Second Act"));
        }
        QVERIFY(ProjectWindowFixture::open(original.folder));
        // Both projects are opened, so both are listed among the recents. Then the second is
        // closed and deleted, leaving only the window that will save.
        ProjectWindowController *window = ProjectWindowFixture::openController(original.folder);
        QVERIFY(window);
        QVERIFY(ProjectWindowFixture::open(replaced));
        ProjectWindowController *other = ProjectWindowFixture::openController(replaced);
        QVERIFY(other && other != window);
        other->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);

        window->saveAs(named);
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        fixture.presenter->answerAlert(0); // Replace
        // The window's folder is the real folder, even when it was named through the link.
        QCOMPARE(window->folderURL(), replaced);
        const QUuid copy = window->controller().project().projectId;
        // The copy gets a project id of its own, different from both the original's and the
        // replaced one's.
        QVERIFY(copy != original.project.projectId && copy != there.projectId);

        RecentProjectsStore &recents = RecentProjectsStore::shared();
        QList<std::pair<QUuid, QString>> listed;
        for (const RecentProject &entry : recents.recents()) {
            const RecentProjectResolutionState state = recents.resolutionState(entry);
            QCOMPARE(state.kind, RecentProjectResolutionState::Kind::Available);
            // Each entry must resolve to an available folder, and the cleaned path is compared
            // with what was named.
            listed.append({entry.projectId, QDir::cleanPath(state.resolution.url)});
        }
        // Newest first: the copy under the path as it was named, then the original. The entry of
        // the replaced folder must be gone.
        const QList<std::pair<QUuid, QString>> expected{{copy, named}, {original.project.projectId, original.folder}};
        QCOMPARE(listed, expected);
        // Stored so: the next launch lists the same.
        const QList<RecentProject> stored = RecentProjectsStore::decodeStored(
            fixture.preferences->data(PreferenceKey::recentProjects).value_or(QByteArray()));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(RecentProjectsStore::folderPath(stored.at(1).path), std::optional(original.folder));
    }

    // An unnamed project is offered as "Untitled Project"; a destination
    // inside the project is refused, and the window goes on with its folder.
    void saveAsNamesAnUnnamedProjectAndRefusesAPlaceInsideIt()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Draft"));
        // The project is saved again with an empty name, so it opens unnamed.
        Project unnamed = stored.project;
        unnamed.projectName.clear();
        QVERIFY(ProjectStore::saveProject(unnamed, stored.folder, stored.projectFile));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        QCOMPARE(window->controller().project().projectName, QString());
        window->presentSaveAs();
        QCOMPARE(fixture.presenter->pendingDialogs().size(), 1u);
        auto *panel = qobject_cast<QFileDialog *>(fixture.presenter->pendingDialogs().front().dialog.data());
        QVERIFY(panel);
        // "fileNameEdit" is the name field of the widget-based QFileDialog.
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Untitled Project"));
        // Rejecting the panel raises no alert and changes nothing.
        fixture.presenter->finishDialog(QDialog::Rejected);
        QVERIFY(fixture.presenter->pendingAlerts().empty());

        const QString before = window->folderURL();
        // A destination inside the current project folder is refused with the nested-destination
        // error. Nothing is created there, and the folder is unchanged.
        window->saveAs(before + QStringLiteral("/inside"));
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        QCOMPARE(fixture.presenter->pendingAlerts().front().request.text,
                 ProjectControllerError::saveAsNestedDestination(QString()).description());
        QCOMPARE(window->folderURL(), before);
        QVERIFY(!QFileInfo::exists(before + QStringLiteral("/inside")));
    }

    // Return on the name of a folder that Save As may replace asks whether
    // to replace it; on any other folder's name it enters the folder.
    void returnInTheSaveAsPanelReachesReplace()
    {
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real panel and alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Draft"));
        const StoredProject existing = fixture.makeProject(QStringLiteral("Final"));
        const QString plain = fixture.folder.filePath(QStringLiteral("Notes"));
        // "Notes" is a plain folder with content inside, not a project folder.
        QVERIFY(QDir().mkpath(plain + QStringLiteral("/inside")));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        window->presentSaveAs();
        // The real panel is a child of the window, found by its object name.
        auto *panel = window->window()->findChild<QFileDialog *>(QStringLiteral("saveAsPanel"));
        QVERIFY(panel && panel->isVisible());
        panel->setDirectory(fixture.folder.path());
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // Types a name into the panel's name field and presses Return, as a user would.
        const auto typeAndReturn = [name](const QString &text) {
            name->setFocus();
            name->setText(text);
            QTest::keyClick(name, Qt::Key_Return);
        };

        // A plain folder's name with Return enters that folder, and no alert appears.
        typeAndReturn(QStringLiteral("Notes"));
        QTRY_COMPARE(panel->directory().absolutePath(), QDir(plain).absolutePath());
        QVERIFY(panel->isVisible());
        QVERIFY(ProjectWindowFixture::shownAlerts().isEmpty());

        panel->setDirectory(fixture.folder.path());
        // A project folder's name with Return raises the replace question.
        typeAndReturn(QStringLiteral("Final"));
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(box->text(), QStringLiteral("\u201CFinal\u201D already exists. Do you want to replace it?"));
        QTest::mouseClick(ProjectWindowFixture::button(box, QStringLiteral("Replace")), Qt::LeftButton);
        QTRY_COMPARE(window->folderURL(), *ProjectWindowController::normalizedProjectFolderURL(existing.folder));
        // After Replace, the folder holds this window's project, whose id differs from the one it
        // replaced.
        QCOMPARE(ProjectStore::loadProject(existing.folder)->project.projectId,
                 window->controller().project().projectId);
        QVERIFY(existing.project.projectId != window->controller().project().projectId);
    }

    // Save As typed with Return onto a project open in another window is
    // refused in words that say so, and that it has unsaved changes, however
    // that alert is closed: the other window keeps its work, its folder and
    // its recovery files, and saves as before.
    void saveAsNeverReplacesAProjectOpenInAnotherWindow_data()
    {
        // The three ways of closing the refusal without a button.
        QTest::addColumn<QString>("closing");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("title bar") << QStringLiteral("title bar");
    }
    void saveAsNeverReplacesAProjectOpenInAnotherWindow()
    {
        QFETCH(QString, closing);
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real panel and alerts
        const StoredProject draft = fixture.makeProject(QStringLiteral("Draft"));
        const StoredProject other = fixture.makeProject(QStringLiteral("Final"));
        QVERIFY(ProjectWindowFixture::open(draft.folder));
        QVERIFY(ProjectWindowFixture::open(other.folder));
        ProjectWindowController *window =
            ProjectWindowController::existingController(*ProjectWindowController::normalizedProjectFolderURL(draft.folder));
        ProjectWindowController *otherWindow =
            ProjectWindowController::existingController(*ProjectWindowController::normalizedProjectFolderURL(other.folder));
        QVERIFY(window && otherWindow && window != otherWindow);
        ProjectController &otherProject = otherWindow->controller();
        // The other window is given an unsaved edit, so the refusal must mention unsaved changes.
        otherProject.setText(QStringLiteral("Not saved yet."), otherProject.project().lines.constFirst().lineId());
        QVERIFY(otherProject.hasUnsavedChanges());
        // Bytes and recovery-folder entries are recorded now, to prove later that nothing touched
        // them.
        const QByteArray otherFile = readFileBytes(*other.projectFile);
        const QString hidden = ProjectStore::hiddenFolder(other.folder);
        const QStringList recoveryFiles = folderEntries(hidden);
        QVERIFY(recoveryFiles.contains(QStringLiteral("recovery.lock")));

        window->presentSaveAs();
        // QPointer, because the panel may be destroyed once the refusal is closed.
        QPointer<QFileDialog> panel = window->window()->findChild<QFileDialog *>(QStringLiteral("saveAsPanel"));
        QVERIFY(panel && panel->isVisible());
        panel->setDirectory(fixture.folder.path());
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setFocus();
        name->setText(QStringLiteral("Final"));
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(box->text(), QStringLiteral("Save Project As can't replace \"Final\": it is open in another window."));
        QVERIFY2(box->informativeText().contains(QStringLiteral("unsaved changes")), qPrintable(box->informativeText()));
        // The refusal offers no Replace button at all.
        QVERIFY(!ProjectWindowFixture::button(box, QStringLiteral("Replace")));
        closeAlert(box, closing);
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        // After the refusal, the panel is gone or hidden.
        QVERIFY(!panel || !panel->isVisible());

        QCOMPARE(window->folderURL(), draft.folder);
        QCOMPARE(window->controller().project().projectName, QStringLiteral("Draft"));
        QCOMPARE(readFileBytes(*other.projectFile), otherFile);
        QCOMPARE(folderEntries(hidden), recoveryFiles);
        QVERIFY(otherProject.hasUnsavedChanges());
        // The other window keeps its title and its dirty state, and it can still save its edit.
        QCOMPARE(otherWindow->window()->windowTitle(), QStringLiteral("Final[*]"));
        QVERIFY(otherProject.save());
        QCOMPARE(ProjectStore::loadProject(other.folder)->project.lines.constFirst().text(), QStringLiteral("Not saved yet."));

        // Once that window is closed, the folder is only a folder again: the
        // panel's Return reaches the question whether to replace it.
        otherWindow->window()->close();
        // Deferred deletion is run so that the closed window no longer counts as open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->saveAs(other.folder);
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes().constFirst()->text(),
                 QStringLiteral("\u201CFinal\u201D already exists. Do you want to replace it?"));
        // Escape on the replace question cancels, and this window keeps its folder.
        QTest::keyClick(ProjectWindowFixture::shownMessageBoxes().constFirst(), Qt::Key_Escape);
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        QCOMPARE(window->folderURL(), draft.folder);
    }

    // Unsaved work a crash left in the folder goes with it: the question
    // says so, and Cancel keeps it.
    void theReplaceQuestionTellsOfWorkACrashLeftThere()
    {
        ProjectWindowFixture fixture;
        const StoredProject draft = fixture.makeProject(QStringLiteral("Draft"));
        const StoredProject crashed = fixture.makeProject(QStringLiteral("Final"));
        // A newer snapshot in the destination stands for work left by a crash.
        ProjectWindowFixture::leaveSnapshot(crashed, QStringLiteral("Crashed"), 10);
        QVERIFY(ProjectWindowFixture::open(draft.folder));
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        window->saveAs(crashed.folder);
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        // The replace question must warn that replacing the folder loses the crash's work.
        QVERIFY(fixture.presenter->pendingAlerts().front().request.informativeText.contains(
            QStringLiteral("unsaved changes that Quillora kept when it last ended unexpectedly")));
        // Index 1 is Cancel, which keeps the snapshot and this window's folder.
        fixture.presenter->answerAlert(1); // Cancel
        QVERIFY(QFile::exists(ProjectWindowFixture::snapshotFile(crashed)));
        QCOMPARE(window->folderURL(), draft.folder);
    }

    // Closing with unsaved changes, from the title bar: each answer of the
    // question, and a save that fails.
    void closingFromTheTitleBarAsksAndDoesWhatWasAnswered_data()
    {
        // answer is the button index (0 Save, 1 Don't Save, 2 Cancel), and -1 dismisses the alert.
        // closes and written say whether the window goes away and whether the second tab reached
        // the file.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("written");
        QTest::newRow("Save") << 0 << false << true << true;
        QTest::newRow("Save, which fails") << 0 << true << false << false;
        QTest::newRow("Don't Save") << 1 << false << true << false;
        QTest::newRow("Cancel") << 2 << false << false << false;
        QTest::newRow("closed without an answer") << -1 << false << false << false;
    }

    void closingFromTheTitleBarAsksAndDoesWhatWasAnswered()
    {
        QFETCH(int, answer);
        QFETCH(bool, diskFull);
        QFETCH(bool, closes);
        QFETCH(bool, written);
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Draft"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        // QPointer, because closing deletes the controller.
        QPointer<ProjectWindowController> controller = ProjectWindowController::openControllers().constFirst();
        FaultInjectingFileOperations disk;
        if (diskFull)
            disk.failAlways(FaultInjectingFileOperations::Operation::Write, ENOSPC);
        controller->controller().setFileOperations(disk);
        // The second tab makes the document dirty, so written shows up as two stored tabs instead
        // of one.
        controller->controller().addTab();
        const QString lock = ProjectStore::hiddenFolder(stored.folder) + QStringLiteral("/recovery.lock");

        // The close is held back while the question is pending.
        QVERIFY(!closeFromTitleBar(controller->window()));
        auto &presenter = *fixture.presenter;
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        // The question is parented to this window.
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), controller->window());
        if (answer < 0)
            presenter.dismissAlert();
        else
            presenter.answerAlert(std::size_t(answer));
        // Deletions are run so that a window that closed is really gone before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(!controller || !controller->window()->isVisible(), closes);
        QCOMPARE(ProjectStore::loadProject(stored.folder)->project.tabs.size(), written ? 2 : 1);
        // A window that closed leaves no controller and removes its recovery lock.
        if (closes) {
            QVERIFY(ProjectWindowController::openControllers().isEmpty());
            QVERIFY(!QFile::exists(lock));
            return;
        }
        QVERIFY(controller->controller().hasUnsavedChanges());
        // The failed save reports the system message for ENOSPC on the window, which stays open
        // and dirty.
        if (diskFull) {
            // The failure is told on the window, which stays open.
            QCOMPARE(presenter.pendingAlerts().size(), 1u);
            const AlertRequest &told = presenter.pendingAlerts().front().request;
            QVERIFY2((told.text + told.informativeText).contains(u"No space left on device"), qPrintable(told.text));
            presenter.answerAlert(0);
        }
        QVERIFY(presenter.pendingAlerts().empty());
        // Asked again at the next close.
        QVERIFY(!closeFromTitleBar(controller->window()));
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        presenter.answerAlert(2);
    }

    // A legacy single-file project, from its opening to its window: the
    // question, the place chosen in the panel, and the converted project on
    // screen and first among the recents.
    void aLegacyProjectIsConvertedIntoAWindow()
    {
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alert and panel
        const QString legacy = fixture.folder.filePath(QStringLiteral("Old Show.quillora"));
        // The legacy form is a bare JSON array of line objects, each carrying its voice settings.
        QJsonArray lines;
        for (const char *text : {"Who's there?", "Nobody you know."})
            lines.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                     {"text", QString::fromUtf8(text)},
                                     {"castName", "Hero"},
                                     {"presetName", "Calm"},
                                     {"directionMode", "text"},
                                     {"model", "v2"},
                                     {"mode", "Natural"},
                                     {"stability", 0.4},
                                     {"similarityBoost", 0.6},
                                     {"style", 0.1},
                                     {"speed", 1.0},
                                     {"codableColor", QJsonObject{{"red", 0.5}, {"green", 0.25}, {"blue", 1.0}}}});
        // The original bytes are kept, to prove after the conversion that the legacy file was left
        // alone.
        const QByteArray legacyBytes = QJsonDocument(lines).toJson();
        QVERIFY(writeFileBytes(legacy, legacyBytes));

        std::optional<bool> opened;
        ProjectWindowController::openProject(legacy, [&opened](bool result) { opened = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *question = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(question->text(), QStringLiteral("Convert to Quillora project?"));
        // Convert... opens a panel for choosing where the new folder goes.
        QTest::mouseClick(ProjectWindowFixture::button(question, QStringLiteral("Convert...")), Qt::LeftButton);

        QFileDialog *panel = nullptr;
        // The panel is polled for among the top-level widgets until a visible QFileDialog appears.
        QTRY_VERIFY((panel = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                    return dialog;
            return static_cast<QFileDialog *>(nullptr);
        }()));
        QCOMPARE(panel->windowTitle(), QStringLiteral("Choose Project Folder Location"));
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The suggested name is the legacy file's name without its extension: "Old Show.quillora"
        // becomes "Old Show".
        QCOMPARE(name->text(), QStringLiteral("Old Show"));
        name->setFocus();
        name->setText(QStringLiteral("New Show"));
        QTest::keyClick(name, Qt::Key_Return);

        // Return in the name field accepts. The project is created in "New Show" and opened clean.
        QTRY_COMPARE(opened, std::optional(true));
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        const QString folder = fixture.folder.filePath(QStringLiteral("New Show"));
        QCOMPARE(window->folderURL(), *ProjectWindowController::normalizedProjectFolderURL(folder));
        QVERIFY(window->window()->isVisible());
        QCOMPARE(window->window()->windowTitle(), QStringLiteral("New Show[*]"));
        QVERIFY(!window->window()->isWindowModified());
        QStringList texts;
        for (const ProjectLine &line : window->controller().scriptLines())
            texts.append(line.text());
        // The converted lines keep their order and their text.
        QCOMPARE(texts, (QStringList{QStringLiteral("Who's there?"), QStringLiteral("Nobody you know.")}));
        QCOMPARE(RecentProjectsStore::shared().recents().constFirst().projectName, QStringLiteral("New Show"));
        QVERIFY(ProjectStore::loadProject(folder).has_value());
        QCOMPARE(readFileBytes(legacy), legacyBytes); // left as it was
    }

    void closingTheWindowWhileAnExportRunsLeavesNoFileOfOurs()
    {
        ProjectWindowFixture fixture;
        Project project(QStringLiteral("Draft"));
        // One line is appended. The selection check that follows requires two script lines in all.
        project.lines.append(ProjectLine(1));
        project.tabs = Project::defaultTabs(project.lines);
        project.activeTabId = project.tabs.first().id;
        const auto created =
            ProjectStore::createProject(fixture.folder.filePath(QStringLiteral("Draft")), QStringLiteral("Draft"), project);
        QVERIFY(created);
        QVERIFY(ProjectWindowFixture::open(created->folder));
        QPointer<ProjectWindowController> window = ProjectWindowController::openControllers().constFirst();
        ProjectController &document = window->controller();
        QSet<QUuid> selection;
        for (const ProjectLine &line : document.scriptLines()) {
            // One take file is made per line, named after the line's order, so the names differ.
            const QString take = fixture.folder.filePath(QStringLiteral("take-%1.wav").arg(line.order()));
            QVERIFY(makeSound(take, 0.3, 48000, 24, 1));
            LineRuntimeState state = document.runtimeState(line.lineId()).value_or(LineRuntimeState{});
            // The take is set as the line's generated audio, which gives the export something to
            // join.
            state.generatedAudioURL = take;
            document.setRuntimeState(state, line.lineId());
            selection.insert(line.lineId());
        }
        QCOMPARE(selection.size(), 2);
        document.setSelectedLineIds(selection);
        // The folder of joined audio is emptied first, so the final check sees only what this
        // export leaves.
        ProjectController::removeStitchedAudioFolder();
        auto faults = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(faults);
        // The guard releases the held step and waits for the background pool, even when a check
        // fails early, so that no thread is left blocked.
        const auto restore = qScopeGuard([&] {
            faults->release();
            backgroundPool(BackgroundPriority::OutsideFiles).waitForDone();
            AudioFiles::setShared(nullptr);
        });
        // The export's join will stop at its Finish step until it is released.
        faults->holdAt(FaultInjectingAudioFiles::Step::Finish);

        window->presentExport();
        QCOMPARE(fixture.presenter->pendingDialogs().size(), 1u);
        auto *panel = qobject_cast<QFileDialog *>(fixture.presenter->pendingDialogs().front().dialog.data());
        QVERIFY(panel);
        const QString target = fixture.folder.filePath(QStringLiteral("joined.wav"));
        panel->selectFile(target);
        fixture.presenter->finishDialog(QDialog::Accepted);
        // The join waits on its thread while the window closes.
        QUILLORA_WAIT_FOR(faults->calls(FaultInjectingAudioFiles::Step::Finish) == 1);
        QVERIFY(window->window()->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closing is not held back by the running export, and the controller is deleted.
        QVERIFY(!window);
        faults->release();
        backgroundPool(BackgroundPriority::OutsideFiles).waitForDone();
        // Queued results from the finished join are delivered before the checks.
        processPendingEvents();
        // The export the user asked for ends; the joined file does not stay.
        QVERIFY(QFileInfo(target).size() > 44);
        QCOMPARE(folderEntries(*ProjectController::stitchedAudioFolderURL()), QStringList{});
    }

    void asksBeforeClosingWithUnsavedChanges()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Draft"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        QPointer<ProjectWindowController> controller = ProjectWindowController::openControllers().constFirst();
        // Renaming the tab makes the document dirty.
        controller->controller().renameTab(controller->controller().project().tabs.constFirst().id,
                                           QStringLiteral("Scene 1"));
        QVERIFY(controller->controller().hasUnsavedChanges());

        QVERIFY(!controller->window()->close());
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        QCOMPARE(fixture.presenter->pendingAlerts().front().request.text,
                 QStringLiteral("Save changes to \"Draft\" before closing?"));
        // A second request shows no second alert.
        QVERIFY(!controller->window()->close());
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        // Index 2 is Cancel, and the window stays.
        fixture.presenter->answerAlert(2); // Cancel
        QVERIFY(controller->window()->isVisible());

        QVERIFY(!controller->window()->close());
        // Index 0 is Save. The window closes, the rename is stored, and the recovery lock is
        // removed.
        fixture.presenter->answerAlert(0); // Save
        QVERIFY(!controller->window() || !controller->window()->isVisible());
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
        auto reloaded = ProjectStore::loadProject(stored.folder);
        QVERIFY(reloaded.has_value());
        QCOMPARE(reloaded->project.tabs.constFirst().name, QStringLiteral("Scene 1"));
        QVERIFY(!QFile::exists(ProjectStore::hiddenFolder(stored.folder) + QStringLiteral("/recovery.lock")));
    }

    // A take is still on its way into the project on the disk thread when
    // the title bar's close comes: the window asks about its changes with
    // the take on its line (no line is being generated any more), and Save
    // keeps it.
    void aTakeOnItsWayIntoTheProjectIsAskedAboutAtTheClose()
    {
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeVoicedProject(QStringLiteral("Draft"), QStringLiteral("Just in time."));
        const ProjectVoice voice = stored.project.voices.constFirst();
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        QPointer<ProjectWindowController> window = ProjectWindowController::openControllers().constFirst();
        ProjectController &document = window->controller();
        const ProjectLine line = document.project().lines.constFirst();
        QVERIFY(!document.hasUnsavedChanges());
        // A whole reply, where the speech client leaves it.
        const QString reply = StandardLocations::cachesFolder() + QStringLiteral("/tts_%1.wav")
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(makeSound(reply, 0.3, 44100, 16, 1));

        // The window's disk work is busy with what was asked of it before.
        QSemaphore busy;
        // The guard releases the semaphore even if a check fails, so the lane is never left
        // blocked.
        const auto unblocked = qScopeGuard([&busy] { busy.release(); });
        document.diskLane().post([&busy] { busy.acquire(); });
        QVERIFY(document.addGeneratedTakeInBackground(
            line.lineId(), reply,
            ProjectController::GenerationRequestContext{voice.id, std::nullopt, ProjectLineSettings::fallback(),
                                                        line.text().size(), document.clipName(line)}));
        // A few turns of the event loop show that the take has not arrived while the lane is
        // blocked.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(document.line(line.lineId())->takes().size(), 0);
        // It goes on as the close comes.
        busy.release();
        QVERIFY(!closeFromTitleBar(window->window()));
        auto &presenter = *fixture.presenter;
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().request.text,
                 QStringLiteral("Save changes to \"Draft\" before closing?"));
        // The take is on its line by the time the question is pending.
        QCOMPARE(document.line(line.lineId())->takes().size(), 1);
        presenter.answerAlert(0); // Save
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);

        const auto reloaded = ProjectStore::loadProject(stored.folder);
        QVERIFY(reloaded);
        const ProjectLine saved = reloaded->project.lines.constFirst();
        QCOMPARE(saved.takes().size(), 1);
        QVERIFY(QFile::exists(ProjectStore::generatedAudioFolder(stored.folder) + u'/'
                              + saved.takes().constFirst().filename));
        // The reply was moved into the project's generated audio folder, not copied.
        QVERIFY(!QFile::exists(reply));
    }

    void aWindowAtRestLeavesItsTitleAlone()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Quiet"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        QMainWindow *window = controller->window();
        // The window is exposed first, so the events of showing it are over before counting
        // begins.
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The filter only counts title-change and modified-change events. It returns false, so the
        // window still receives every event.
        struct TitleEvents : QObject {
            int title = 0;
            int modified = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                title += event->type() == QEvent::WindowTitleChange;
                modified += event->type() == QEvent::ModifiedChange;
                return false;
            }
        } events;
        window->installEventFilter(&events);
        // The pointer passing over the window and time going by change nothing.
        QTest::mouseMove(window, QPoint(40, 40));
        QTest::mouseMove(window, QPoint(400, 300));
        QTest::qWait(700);
        QCOMPARE(events.title, 0);
        QCOMPARE(events.modified, 0);

        // An edit sets the mark once; saving clears it once; the name stays.
        controller->controller().addTab();
        controller->controller().addTab();
        QVERIFY(window->isWindowModified());
        QVERIFY(controller->controller().save().has_value());
        QVERIFY(!window->isWindowModified());
        QCOMPARE(events.modified, 2);
        QCOMPARE(events.title, 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("Quiet[*]"));
    }
};

// QTEST_MAIN creates the application object and runs every test slot.
QTEST_MAIN(TestProjectWindowController)
#include "tst_ProjectWindowController.moc"
