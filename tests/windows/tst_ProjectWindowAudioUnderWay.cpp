// A billed take or a recording of another Quillora (a real process) that is
// killed at any moment on its way into the project is offered at the next
// opening: just after it was stored and before any save or snapshot, while
// the project's disk is full, and after its project folder moved, went to
// another disk or was copied; in the folder it was noted in, not in a copy
// of it, while that folder holds the project; and never to another project
// that took the folder's place or its inode.

#include "ProjectWindowFixture.h"

#include "document/ProjectSessionProcess.h"
#include "model/AudioUnderWay.h"
#include "model/RecoveryManager.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeClock.h"
#include "support/LoopbackSpeechService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

const QString apiKey = QStringLiteral("sk_cut_off_0123456789abcdef0123456789abcdef");

// What the user does in a terminal: a copy that keeps every time (`cp -a`)
// and a move that crosses disks (`mv`).
bool shell(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Another Quillora, run once per entry of `runs` (its commands after
// "open", then killed); its "service" is the stand-in at `speechURL`.
void runThenKill(const QString &folder, const QStringList &runs, const QString &speechURL = {})
{
    for (const QString &run : runs) {
        ProjectSessionProcess other(folder);
        QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
        for (QString command : run.split(QStringLiteral("; "))) {
            if (command == u"service")
                command = QStringLiteral("service %1 %2").arg(speechURL, apiKey);
            const QString reply = other.askServing(command);
            QVERIFY2(!reply.startsWith(QStringLiteral("unknown")) && !reply.startsWith(QStringLiteral("not "))
                         && reply != u"<no answer>" && !reply.startsWith(QStringLiteral("added 0"))
                         && !reply.startsWith(QStringLiteral("offered 0")) && reply != u"finished",
                     qPrintable(command + QStringLiteral(": ") + reply));
        }
        other.killNow();
    }
}

// Another Quillora generates the first line from `speech` and is killed
// once the reply is whole in its file (its note names it; nothing else
// happened to it yet).
void speakThenKillOnceWhole(const QString &folder, LoopbackSpeechService &speech)
{
    ProjectSessionProcess other(folder);
    QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
    QCOMPARE(other.askServing(QStringLiteral("service %1 %2").arg(speech.baseURL(), apiKey)), QStringLiteral("service"));
    // Whole, and not yet taken further.
    QCOMPARE(other.ask(QStringLiteral("stall-before-take-note")), QStringLiteral("armed"));
    QCOMPARE(other.askServing(QStringLiteral("speak")), QStringLiteral("speaking"));
    QCOMPARE(other.nextAnswerServing(), QStringLiteral("stalled"));
    other.killNow();
}

// While it lives, no file of this process takes a byte (a full disk for
// every write); folders are made and files removed as ever.
class NoRoomToWrite {
public:
    NoRoomToWrite()
    {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit none = previous_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomToWrite()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    NoRoomToWrite(const NoRoomToWrite &) = delete;
    NoRoomToWrite &operator=(const NoRoomToWrite &) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

} // namespace

class TestProjectWindowAudioUnderWay : public QObject {
    Q_OBJECT

private slots:
    void audioOfAKilledQuilloraIsOfferedWhateverTheMoment_data()
    {
        // Each run is one process: its commands, after "open", and then its
        // kill. "moved": the folder is elsewhere when the project opens
        // again; "away": it is elsewhere only while the launch cleans up;
        // "another disk": moved (`mv`) to another file system; "copied":
        // copied (`cp -a`) and the copy opened, "copied, original deleted"
        // the same once the original is gone. "Discard": the unsaved
        // changes are discarded, and the audio they held is offered then.
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("answer");
        const QString unstored = QStringLiteral("Recover Unstored Audio?");
        const QString unsaved = QStringLiteral("Recover Unsaved Changes?");
        QTest::newRow("a take only the snapshot held, changes discarded")
            << QStringList{"generate; edit One"} << "" << unsaved << false << "Discard";
        QTest::newRow("a recording only the snapshot held, changes discarded")
            << QStringList{"record; stop; edit One"} << "" << unsaved << true << "Discard";
        QTest::newRow("a recording added, its save refused, not saved")
            << QStringList{"record", "offer; answer add; replace; save; dont-save and stall"} << "" << unstored
            << true << "";
        QTest::newRow("a take waiting on a full disk, folder moved")
            << QStringList{"full; hold"} << "moved" << unstored << false << "";
        QTest::newRow("a take just stored") << QStringList{"generate and stall"} << "" << unstored << false << "";
        QTest::newRow("a recording just stopped") << QStringList{"record; stop and stall"} << "" << unstored << true << "";
        QTest::newRow("a recording just added to its line")
            << QStringList{"record", "offer; answer add and stall"} << "" << unstored << true << "";
        QTest::newRow("a take, then typing")
            << QStringList{"generate; edit One; edit One two; edit One two three"} << ""
            << "Recover Unsaved Changes?" << false << "";
        QTest::newRow("a take waiting on a full disk") << QStringList{"full; hold"} << "" << unstored << false << "";
        QTest::newRow("a recording under way on a full disk") << QStringList{"full; record"} << "" << unstored << true << "";
        QTest::newRow("a recording under way, folder moved") << QStringList{"record"} << "moved" << unstored << true << "";
        QTest::newRow("a take just stored, folder moved")
            << QStringList{"generate and stall"} << "moved" << unstored << false << "";
        QTest::newRow("a recording under way, folder away at the launch")
            << QStringList{"record"} << "away" << unstored << true << "";
        QTest::newRow("a take waiting on a full disk, moved to another disk")
            << QStringList{"full; hold"} << "another disk" << unstored << false << "";
        QTest::newRow("a take waiting on a full disk, copied, original deleted")
            << QStringList{"full; hold"} << "copied, original deleted" << unstored << false << "";
        QTest::newRow("a recording under way on a full disk, moved to another disk")
            << QStringList{"full; record"} << "another disk" << unstored << true << "";
        QTest::newRow("a take, then typing, folder copied")
            << QStringList{"generate; edit One"} << "copied" << unsaved << false << "";
        QTest::newRow("a recording under way, copied, original deleted")
            << QStringList{"record"} << "copied, original deleted" << unstored << true << "";
        QTest::newRow("a take just stored, copied, original deleted")
            << QStringList{"generate and stall"} << "copied, original deleted" << unstored << false << "";
    }
    void audioOfAKilledQuilloraIsOfferedWhateverTheMoment()
    {
        QFETCH(QStringList, runs);
        QFETCH(QString, folder);
        QFETCH(QString, question);
        QFETCH(bool, recording);
        QFETCH(QString, answer);
        // A caches folder of this test's own (the other process's too): the
        // clean-up a week on must not reach the files of tests beside it.
        const OwnCachesFolder caches;
        std::unique_ptr<QTemporaryDir> otherDisk; // outlives the windows
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        // The first line speaks with a voice the stand-in knows.
        const StoredProject stored =
            fixture.makeVoicedProject(QStringLiteral("Cut Off"), QStringLiteral("Cut off at the worst moment."));
        const QUuid line = stored.project.lines.constFirst().lineId();

        runThenKill(stored.folder, runs, speech.baseURL());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(speech.problems(), QStringList{});

        QString opened = stored.folder;
        const QString elsewhere = fixture.folder.filePath(QStringLiteral("Moved Cut Off"));
        if (folder == u"moved" || folder == u"away") {
            QVERIFY(QDir().rename(stored.folder, elsewhere));
            opened = elsewhere;
        } else if (folder == u"another disk") {
            otherDisk = folderOnAnotherDisk(stored.folder);
            if (!otherDisk)
                QSKIP("only one writable file system here: no folder on another disk to move the project to");
            opened = otherDisk->filePath(QStringLiteral("Cut Off"));
            QVERIFY(shell(QStringLiteral("mv"), {stored.folder, opened}));
        } else if (folder.startsWith(u"copied")) {
            opened = fixture.folder.filePath(QStringLiteral("Copy of Cut Off"));
            QVERIFY(shell(QStringLiteral("cp"), {QStringLiteral("-a"), stored.folder, opened}));
            if (folder == u"copied, original deleted")
                QVERIFY(QDir(stored.folder).removeRecursively());
        }
        // A launch a week on spares what notes name. One whose note left
        // the place it was written (the folder moved, away, copied and the
        // original deleted) is spared only while any working file is: that
        // launch comes a day on.
        FakeClock later;
        later.setNow(QDateTime::currentDateTimeUtc().addDays(folder.isEmpty() ? 8 : 1));
        ProjectController::cleanUpTemporaryAudio(later);
        if (folder == u"away") {
            QVERIFY(QDir().rename(elsewhere, stored.folder));
            opened = stored.folder;
        }
        const auto notes = [&opened] {
            QStringList names = folderEntries(ProjectStore::hiddenFolder(opened));
            names.removeIf([](const QString &name) { return !name.startsWith(QStringLiteral("audio-under-way-")); });
            return names + folderEntries(AudioUnderWay::registryFolder(StandardLocations::cachesFolder()));
        };
        std::optional<bool> done;
        ProjectWindowController::openProject(opened, [&done](bool result) { done = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownAlerts().size(), 1);
        ProjectWindowFixture::ShownAlert asked = ProjectWindowFixture::shownAlerts().constFirst();
        QCOMPARE(asked.text(), question);
        if (answer == u"Discard") {
            // The question counts what goes with the changes, and keeps it.
            QVERIFY2(asked.informativeText().contains(
                         QStringLiteral("The unsaved changes hold audio that the saved project doesn't (1 %1).")
                             .arg(recording ? QStringLiteral("recording") : QStringLiteral("generated take"))),
                     qPrintable(asked.informativeText()));
            ProjectWindowFixture::answerAlert(asked, answer);
            QTRY_VERIFY(ProjectWindowFixture::shownAlerts().size() == 1
                        && !(ProjectWindowFixture::shownAlerts().constFirst() == asked));
            asked = ProjectWindowFixture::shownAlerts().constFirst();
            question = QStringLiteral("Recover Unstored Audio?");
            QCOMPARE(asked.text(), question);
        }
        if (question == u"Recover Unstored Audio?") {
            // Why it is there: a crash, or changes the user gave up.
            const bool givenUp = answer == u"Discard" || runs.join(u';').contains(QStringLiteral("dont-save"));
            const QString why = givenUp
                ? QStringLiteral("Unsaved changes to \u201CCut Off\u201D were discarded, but the audio they held that "
                                 "the saved project doesn't was kept")
                : QStringLiteral("Quillora didn't quit cleanly while audio for \u201CCut Off\u201D wasn't stored in it yet");
            QVERIFY2(asked.informativeText().startsWith(why), qPrintable(asked.informativeText()));
            QVERIFY2(givenUp != asked.informativeText().contains(QStringLiteral("didn't quit cleanly")),
                     qPrintable(asked.informativeText()));
        } else {
            // Nobody saved the project since: a copy is not another save.
            QVERIFY2(!asked.informativeText().contains(QStringLiteral("saved again since then")),
                     qPrintable(asked.informativeText()));
        }
        const QString accept = question == u"Recover Unstored Audio?" ? QStringLiteral("Add to Project")
                                                                      : QStringLiteral("Recover");
        ProjectWindowFixture::answerAlert(asked, accept);
        QTRY_VERIFY(done.value_or(false));
        // Nothing is offered twice: a second question would be up by now.
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());

        ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        const ProjectLine after = *store.line(line);
        const std::optional<QString> file = recording ? store.directionAudioURL(after) : store.generatedAudioURL(after);
        QCOMPARE(recording ? after.sourceRecordings().size() : after.takes().size(), 1);
        QVERIFY(file && QFile::exists(*file));
        QVERIFY2(file->startsWith(opened + u'/'), qPrintable(*file));
        QVERIFY(store.save());
        const auto reloaded = ProjectStore::loadProject(opened);
        QVERIFY(reloaded);
        const ProjectLine saved = reloaded->project.lines.constFirst();
        QCOMPARE(recording ? saved.sourceRecordings().size() : saved.takes().size(), 1);
        // Once saved, nothing of it is noted any more.
        OrderedDiskWork::drain();
        QCOMPARE(notes(), QStringList{});
    }

    void audioOfAKilledQuilloraIsOfferedInTheOriginalNotItsCopy_data()
    {
        // The note lies in the project's hidden folder, so a copy (`cp -a`)
        // carries it, naming the same working file or a stored file of its
        // own.
        // "reply": a take's reply, whole in its file and named by its note.
        QTest::addColumn<QString>("run");
        QTest::addColumn<bool>("recording");
        QTest::newRow("a recording under way") << "record" << true;
        QTest::newRow("a take just stored") << "generate and stall" << false;
        QTest::newRow("a take's reply, whole in its file") << "reply" << false;
    }
    void audioOfAKilledQuilloraIsOfferedInTheOriginalNotItsCopy()
    {
        QFETCH(QString, run);
        QFETCH(bool, recording);
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        const StoredProject stored =
            fixture.makeVoicedProject(QStringLiteral("Cut Off"), QStringLiteral("Cut off at the worst moment."));
        const QUuid line = stored.project.lines.constFirst().lineId();
        if (run == u"reply")
            speakThenKillOnceWhole(stored.folder, speech);
        else
            runThenKill(stored.folder, {run});
        if (QTest::currentTestFailed())
            return;
        const QString copy = fixture.folder.filePath(QStringLiteral("Copy of Cut Off"));
        QVERIFY(shell(QStringLiteral("cp"), {QStringLiteral("-a"), stored.folder, copy}));
        FakeClock weekLater;
        weekLater.setNow(QDateTime::currentDateTimeUtc().addDays(8));
        ProjectController::cleanUpTemporaryAudio(weekLater);
        const auto heard = [recording](ProjectWindowController *window, const QUuid &id) {
            const ProjectLine on = *window->controller().line(id);
            return recording ? on.sourceRecordings().size() : on.takes().size();
        };

        // The copy first: while the original holds the project, nothing is
        // asked there, not even held back for a pause in typing.
        std::optional<bool> copyOpened;
        ProjectWindowController::openProject(copy, [&copyOpened](bool result) { copyOpened = result; });
        QTRY_VERIFY(copyOpened.has_value());
        QVERIFY(*copyOpened);
        ProjectWindowController *copyWindow = ProjectWindowFixture::openController(copy);
        QVERIFY(copyWindow);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(!DialogPresenter::shared().showsSheet(copyWindow->window()));
        const QList<ProjectWindowFixture::ShownAlert> shown = ProjectWindowFixture::shownAlerts();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.constFirst().informativeText()));

        // Then the original: asked, and the audio goes on its line there.
        std::optional<bool> opened;
        ProjectWindowController::openProject(stored.folder, [&opened](bool result) { opened = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownAlerts().size(), 1);
        ProjectWindowController *originalWindow = ProjectWindowFixture::openController(stored.folder);
        QVERIFY(originalWindow && originalWindow != copyWindow);
        const ProjectWindowFixture::ShownAlert asked = ProjectWindowFixture::shownAlerts().constFirst();
        QCOMPARE(asked.text(), QStringLiteral("Recover Unstored Audio?"));
        QCOMPARE(asked.window(), originalWindow->window());
        ProjectWindowFixture::answerAlert(asked, QStringLiteral("Add to Project"));
        QTRY_VERIFY(opened.value_or(false));
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        QCOMPARE(heard(originalWindow, line), 1);
        ProjectController &store = originalWindow->controller();
        const ProjectLine after = *store.line(line);
        const std::optional<QString> file = recording ? store.directionAudioURL(after) : store.generatedAudioURL(after);
        QVERIFY(file && QFile::exists(*file));
        QVERIFY2(file->startsWith(stored.folder + u'/'), qPrintable(*file));
        QCOMPARE(heard(copyWindow, line), 0);
        QVERIFY(!DialogPresenter::shared().showsSheet(copyWindow->window()));
    }

    void audioOfAKilledQuilloraIsOfferedToNoOtherProject_data()
    {
        // The killed process held a take while the project's disk was full,
        // so only the caches folder knows of it. Then: "inode": the
        // project's folder, emptied, holds another project elsewhere (as a
        // folder made after a project's folder was deleted often gets its
        // inode); "path": a new project is made where the deleted one was;
        // "copy": a copy (`cp -a`) is opened while the original is where it
        // was, which is offered it.
        QTest::addColumn<QString>("then");
        QTest::newRow("its folder's inode now another project's folder") << "inode";
        QTest::newRow("its path now another project's") << "path";
        QTest::newRow("a copy, while the original is where it was") << "copy";
    }
    void audioOfAKilledQuilloraIsOfferedToNoOtherProject()
    {
        QFETCH(QString, then);
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Cut Off"));
        runThenKill(stored.folder, {QStringLiteral("full; hold")});
        if (QTest::currentTestFailed())
            return;
        const QString registry = AudioUnderWay::registryFolder(StandardLocations::cachesFolder());
        const QStringList registered = folderEntries(registry);
        QCOMPARE(registered.size(), 1);

        QString opened;
        if (then == u"inode") {
            opened = fixture.folder.filePath(QStringLiteral("Other Show"));
            for (const QString &name : QDir(stored.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                QVERIFY(QFileInfo(stored.folder + u'/' + name).isDir()
                            ? QDir(stored.folder + u'/' + name).removeRecursively()
                            : QFile::remove(stored.folder + u'/' + name));
            QVERIFY(QDir().rename(stored.folder, opened));
            QVERIFY(ProjectStore::createProject(opened, QStringLiteral("Other Show"), Project(QStringLiteral("Other Show"))));
        } else if (then == u"path") {
            QVERIFY(QDir(stored.folder).removeRecursively());
            opened = fixture.makeProject(QStringLiteral("Cut Off")).folder;
        } else {
            opened = fixture.folder.filePath(QStringLiteral("Copy of Cut Off"));
            QVERIFY(shell(QStringLiteral("cp"), {QStringLiteral("-a"), stored.folder, opened}));
        }
        FakeClock weekLater;
        weekLater.setNow(QDateTime::currentDateTimeUtc().addDays(8));
        ProjectController::cleanUpTemporaryAudio(weekLater);

        std::optional<bool> done;
        ProjectWindowController::openProject(opened, [&done](bool result) { done = result; });
        QTRY_VERIFY(done.has_value());
        QVERIFY(*done);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        const QList<ProjectWindowFixture::ShownAlert> shown = ProjectWindowFixture::shownAlerts();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.constFirst().informativeText()));
        // The take stays, noted, for its own project; the clean-up spared it.
        QCOMPARE(folderEntries(registry), registered);
        const QStringList waiting = folderEntries(StandardLocations::cachesFolder()).filter(QStringLiteral("tts_"));
        QCOMPARE(waiting.size(), 1);
        if (then == u"copy")
            QCOMPARE(AudioUnderWay::abandoned(stored.folder).size(), 1);
    }

    // A take the crashed session's snapshot holds and a note names as well
    // is one take: the recovery question counts it once.
    void aTakeTheSnapshotHoldsAndANoteNamesIsCountedOnce()
    {
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Cut Off"));
        const QString take = QStringLiteral("Cut Off - take 1 - 0a1b.wav");
        QVERIFY(writeFileBytes(ProjectStore::generatedAudioFolder(stored.folder) + u'/' + take, "RIFF"));
        Project recorded = stored.project;
        Take made;
        made.id = QUuid::createUuid();
        made.filename = take;
        made.voiceId = QUuid::createUuid();
        made.generatedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        recorded.lines.first().setTakes({made});
        recorded.lines.first().setActiveTakeId(made.id);
        const QString hidden = ProjectStore::hiddenFolder(stored.folder);
        QVERIFY(writeFileBytes(hidden + QStringLiteral("/recovery.lock"), {}));
        const auto snapshotSaved = ProjectStore::saveProject(recorded, stored.folder, hidden + QStringLiteral("/recovery.snapshot"));
        QVERIFY2(snapshotSaved.has_value(), qPrintable(snapshotSaved ? QString() : snapshotSaved.error().description()));
        QFile snapshot(hidden + QStringLiteral("/recovery.snapshot"));
        QVERIFY(snapshot.open(QIODevice::ReadWrite));
        QVERIFY(snapshot.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        snapshot.close();
        AudioUnderWayNote noted;
        noted.kind = AudioUnderWayNote::Kind::Generated;
        noted.lineId = recorded.lines.first().lineId();
        noted.projectId = recorded.projectId;
        noted.storedName = take;
        noted.owner = RecoveryManager::lockRecord(::getpid()).replace("started ", "started 1"); // a process that ended
        QVERIFY(AudioUnderWay::write(stored.folder, noted));

        std::optional<bool> done;
        ProjectWindowController::openProject(stored.folder, [&done](bool result) { done = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownAlerts().size(), 1);
        const ProjectWindowFixture::ShownAlert asked = ProjectWindowFixture::shownAlerts().constFirst();
        QCOMPARE(asked.text(), QStringLiteral("Recover Unsaved Changes?"));
        const QString told = asked.informativeText();
        QCOMPARE(told.count(QStringLiteral("1 generated take")), 1);
        QVERIFY2(told.contains(QStringLiteral("That session also left audio that wasn't stored in the project yet "
                                              "(1 generated take).")),
                 qPrintable(told));
        ProjectWindowFixture::answerAlert(asked, QStringLiteral("Recover"));
        QTRY_VERIFY(done.value_or(false));
        const ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        QCOMPARE(store.line(noted.lineId)->takes().size(), 1);
    }

    // Discarding the unsaved changes of a killed Quillora when no note of
    // the take only they hold can be written (the disk full): the snapshot
    // stays, neither the discard nor the window's close removes it, and the
    // next opening offers it again, take and all.
    void changesDiscardedWhenTheirAudioCannotBeNotedAreOfferedAgain()
    {
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = fixture.makeProject(QStringLiteral("Cut Off"));
        const QUuid line = stored.project.lines.constFirst().lineId();
        runThenKill(stored.folder, {QStringLiteral("generate; edit One")});
        if (QTest::currentTestFailed())
            return;
        const QString snapshot = ProjectWindowFixture::snapshotFile(stored);
        QVERIFY(QFile::exists(snapshot));

        std::optional<bool> done;
        ProjectWindowController::openProject(stored.folder, [&done](bool result) { done = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *asked = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(asked->text(), QStringLiteral("Recover Unsaved Changes?"));
        QAbstractButton *discard = ProjectWindowFixture::button(asked, QStringLiteral("Discard"));
        QVERIFY(discard);
        QTest::mousePress(discard, Qt::LeftButton);
        {
            const NoRoomToWrite full;
            QTest::mouseRelease(discard, Qt::LeftButton);
        }
        QTRY_VERIFY(done.value_or(false));
        QCOMPARE(AudioUnderWay::abandoned(stored.folder).size(), 0); // no note could be written
        QVERIFY2(QFile::exists(snapshot), "the discard removed the only record of the take");
        ProjectWindowController *opened = ProjectWindowFixture::openController(stored.folder);
        QVERIFY(opened);
        QCOMPARE(opened->controller().line(line)->takes().size(), 0);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        QVERIFY(opened->window()->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        QVERIFY2(QFile::exists(snapshot), "the window's close removed the only record of the take");

        done.reset();
        ProjectWindowController::openProject(stored.folder, [&done](bool result) { done = result; });
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        asked = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(asked->text(), QStringLiteral("Recover Unsaved Changes?"));
        QAbstractButton *recover = ProjectWindowFixture::button(asked, QStringLiteral("Recover"));
        QVERIFY(recover);
        QTest::mousePress(recover, Qt::LeftButton);
        QTest::mouseRelease(recover, Qt::LeftButton);
        QTRY_VERIFY(done.value_or(false));
        ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        QCOMPARE(store.line(line)->takes().size(), 1);
        const std::optional<QString> file = store.generatedAudioURL(*store.line(line));
        QVERIFY(file && QFile::exists(*file));
    }
};

QTEST_MAIN(TestProjectWindowAudioUnderWay)
#include "tst_ProjectWindowAudioUnderWay.moc"
