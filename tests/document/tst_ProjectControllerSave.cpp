#include "support/TestEnvironment.h"
#include "ControllerFixture.h"
#include "ProjectAudioFixture.h"

#include "document/ProjectController.h"
#include "model/AudioUnderWay.h"
#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "model/RecentProjectsStore.h"
#include "model/RecoveryManager.h"
#include "platform/formats/UuidText.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TemporaryLeftovers.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;
using Kind = ProjectControllerError::Kind;
using Operation = FaultInjectingFileOperations::Operation;

namespace {

// A project whose first line has two takes (the second active) and one
// recording, all on disk, and a second line without audio.
struct SavedShow {
    ProjectFolder folder;
    Project project = projectWithTabs({{QStringLiteral("Hello there."), QStringLiteral("Bye.")}});

    SavedShow()
    {
        ProjectLine &first = project.lines[0];
        const Take one = takeNamed(QStringLiteral("Hello - take 1 - 0a1b.wav"));
        const Take two = takeNamed(QStringLiteral("Hello - take 2 - 2c3d.wav"));
        const SourceRecording recording = recordingNamed(QStringLiteral("line-001-source-00aa11bb.wav"));
        first.setTakes({one, two});
        first.setActiveTakeId(two.id);
        first.setSourceRecordings({recording});
        first.setActiveSourceId(recording.id);
        QVERIFY(folder.create(project));
        QVERIFY(writeFileBytes(folder.generated(one.filename), "take one"));
        QVERIFY(writeFileBytes(folder.generated(two.filename), "take two"));
        QVERIFY(writeFileBytes(folder.recording(recording.filename), "direction"));
        QVERIFY(writeFileBytes(folder.path + QStringLiteral("/Audio Files/Generated/.hidden"), "hidden"));
        QVERIFY(writeFileBytes(folder.path + QStringLiteral("/Imports/old/import.wav"), "imported"));
    }
    QString parent() const { return folder.parent.path(); }
    QString destination(const QString &name) const { return folder.parent.filePath(name); }
};

QString errorText(const ProjectControllerError &error)
{
    return error.description() + u' ' + error.failureReason().value_or(QString());
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Bound by its name from inside its folder: a socket's address holds at
// most 107 bytes, less than a test folder's path may take.
bool makeSocket(const QString &path)
{
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(QFileInfo(path).absolutePath()))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    bool bound = false;
    if (fd >= 0 && size_t(name.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    QDir::setCurrent(previous);
    return bound;
}

} // namespace

class TestProjectControllerSave : public QObject {
    Q_OBJECT

    FakeClock clock;
    FakeWaveformExtractor extractor;
    std::unique_ptr<IsolatedLocations> locations;

private slots:
    void init() { locations = std::make_unique<IsolatedLocations>(); }
    void cleanup() { locations.reset(); }

    // ---- Save

    void saveWritesTheFileDurablyAndEndsRecovery()
    {
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString file = show.folder.path + QStringLiteral("/project.json");
        // Left behind by an earlier save that failed.
        QVERIFY(writeFileBytes(file + QStringLiteral(".tmp"), "stale"));
        controller.setText(QStringLiteral("Changed."), show.project.lines[1].lineId());
        controller.recoveryManager()->flushSnapshot();
        QVERIFY(QFile::exists(show.folder.path + QStringLiteral("/.quillora/recovery.snapshot")));
        clock.advance(std::chrono::seconds(90));

        QVERIFY(controller.save());
        QVERIFY(!controller.hasUnsavedChanges());
        QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
        QVERIFY(!QFile::exists(show.folder.path + QStringLiteral("/.quillora/recovery.snapshot")));
        QVERIFY(!QFile::exists(show.folder.path + QStringLiteral("/.quillora/recovery.lock")));
        const auto stored = ProjectStore::loadProject(show.folder.path);
        QVERIFY(stored);
        QCOMPARE(stored->project.lines[1].text(), QStringLiteral("Changed."));
        QCOMPARE(stored->project.modifiedAt, controller.project().modifiedAt);
        QCOMPARE(jqCheck(file), QStringLiteral("ok"));
    }

    void aFailedSaveLeavesTheFileAndTheFlag_data()
    {
        QTest::addColumn<bool>("tooLargeToOpen");
        QTest::addColumn<QString>("told");
        QTest::newRow("disk full") << false << QStringLiteral("No space left");
        // Written, it would replace a project that opens with one that does
        // not.
        QTest::newRow("a file too large to open again") << true << QStringLiteral("too large to save");
    }
    void aFailedSaveLeavesTheFileAndTheFlag()
    {
        QFETCH(bool, tooLargeToOpen);
        QFETCH(QString, told);
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        FaultInjectingFileOperations operations;
        if (!tooLargeToOpen)
            operations.failOn(Operation::Fsync, 1, ENOSPC);
        controller.setFileOperations(operations);
        const QByteArray before = readFileBytes(show.folder.path + QStringLiteral("/project.json"));
        controller.setText(tooLargeToOpen ? QString(ProjectStore::maximumProjectFileSize, u'a') : QStringLiteral("Unsaved."),
                           show.project.lines[1].lineId());

        const auto saved = controller.save();
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, Kind::Underlying);
        QVERIFY2(saved.error().description().contains(told), qPrintable(saved.error().description().left(200)));
        QCOMPARE(readFileBytes(show.folder.path + QStringLiteral("/project.json")), before);
        QVERIFY(controller.hasUnsavedChanges());
        QVERIFY(QFile::exists(show.folder.path + QStringLiteral("/.quillora/recovery.lock")));
    }

    // Two controllers stand for two processes on one folder.
    void saveNeverOverwritesAFileChangedSinceItWasRead()
    {
        SavedShow show;
        ProjectController one(show.project, show.folder.path, clock, extractor.function());
        ProjectController two(show.project, show.folder.path, clock, extractor.function());
        const QString file = show.folder.path + QStringLiteral("/project.json");
        two.setText(QStringLiteral("Two's line."), show.project.lines[1].lineId());
        QVERIFY(two.save());
        const QByteArray twoSaved = readFileBytes(file);

        one.setText(QStringLiteral("One's line."), show.project.lines[1].lineId());
        const auto refused = one.save();
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, Kind::ProjectFileChangedOnDisk);
        QVERIFY(refused.error().failureReason()->contains(file));
        QCOMPARE(readFileBytes(file), twoSaved);
        QVERIFY(one.hasUnsavedChanges());

        // The writer itself goes on saving over its own file.
        two.setText(QStringLiteral("Two again."), show.project.lines[1].lineId());
        QVERIFY(two.save());
        QVERIFY(two.save());
    }

    // Another program deleted the file this controller read, moved it away
    // or renamed it to a name the folder still opens: saving refuses, and
    // neither makes a new file nor writes over the renamed one.
    void saveNeverWritesWhereTheFileItReadWasDeletedOrMoved_data()
    {
        QTest::addColumn<QString>("movedTo"); // relative to the project folder; empty: deleted
        QTest::newRow("deleted") << QString();
        QTest::newRow("moved out of the folder") << QStringLiteral("../project.json");
        QTest::newRow("renamed to another name the folder opens") << QStringLiteral("Show.qlv.json");
    }
    void saveNeverWritesWhereTheFileItReadWasDeletedOrMoved()
    {
        QFETCH(QString, movedTo);
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString file = show.folder.path + QStringLiteral("/project.json");
        const QByteArray before = readFileBytes(file);
        if (movedTo.isEmpty())
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(QFile::rename(file, show.folder.path + u'/' + movedTo));
        const QStringList entries = folderEntries(show.folder.path);
        controller.setText(QStringLiteral("Changed."), show.project.lines[1].lineId());

        const auto refused = controller.save();
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, Kind::ProjectFileChangedOnDisk);
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(folderEntries(show.folder.path), entries);
        if (!movedTo.isEmpty())
            QCOMPARE(readFileBytes(show.folder.path + u'/' + movedTo), before);
        // The changes are still offered after a crash.
        QVERIFY(QFile::exists(show.folder.path + QStringLiteral("/.quillora/recovery.lock")));
    }

    // A Save As note goes only with its copy: a copy the removal could not
    // (wholly) take, or one still there when Save As ends, keeps its note,
    // so that a later launch tries again.
    void aSaveAsNoteStaysUntilItsCopyIsGone()
    {
        SavedShow show;
        const qint64 endedId = endedProcessId();
        QVERIFY(endedId > 0);
        const QString gone = QString::number(endedId);
        const QString registry = ProjectController::saveAsStagingRegistry();
        const QString copy = show.destination(QStringLiteral(".Radio Spot.saveas-%1-5b6c7d8e").arg(gone));
        QVERIFY(writeFileBytes(copy + QStringLiteral("/project.json"), "{}"));
        QVERIFY(writeFileBytes(copy + QStringLiteral("/Audio Files/Generated/take.wav"), "take"));
        const QString note = registry + QStringLiteral("/saveas-%1-0001").arg(gone);
        QVERIFY(writeFileBytes(note, copy.toUtf8()));

        const auto failsPartWay = [](const QString &folder) {
            (void)QFile::remove(folder + QStringLiteral("/project.json"));
            return false;
        };
        QCOMPARE(TemporaryLeftovers::removeNotedSaveAsStagings(registry, failsPartWay), 0);
        QVERIFY(QFileInfo::exists(copy + QStringLiteral("/Audio Files/Generated/take.wav")));
        QVERIFY(QFileInfo::exists(note));
        QCOMPARE(TemporaryLeftovers::removeNotedSaveAsStagings(registry), 1);
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(folderEntries(registry), QStringList{});

        // This process's own note, at the end of a Save As.
        const QString ours = show.destination(QStringLiteral(".Copy.saveas-%1-0a1b2c3d").arg(QCoreApplication::applicationPid()));
        const std::optional<QString> own = TemporaryLeftovers::noteSaveAsStaging(registry, ours);
        QVERIFY(own);
        QVERIFY(QDir().mkpath(ours));
        TemporaryLeftovers::forgetSaveAsStaging(own, ours);
        QVERIFY(QFileInfo::exists(*own));
        QVERIFY(QDir().rmdir(ours));
        TemporaryLeftovers::forgetSaveAsStaging(own, ours);
        QVERIFY(!QFileInfo::exists(*own));
    }

    void saveNeverReplacesAReadOnlyProjectFile()
    {
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString file = show.folder.path + QStringLiteral("/project.json");
        const QByteArray before = readFileBytes(file);
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        controller.setText(QStringLiteral("Changed."), show.project.lines[1].lineId());
        const auto refused = controller.save();
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, Kind::ProjectFileReadOnly);
        QCOMPARE(refused.error().description(), QStringLiteral("The project file \"project.json\" is read-only."));
        QCOMPARE(readFileBytes(file), before);
        QVERIFY(!(QFile::permissions(file) & QFileDevice::WriteOwner));
        QVERIFY(controller.hasUnsavedChanges());
    }

    // What killed processes leave: our own temporary names only go, and only
    // once their maker has ended.
    void leftoversOfEndedProcessesGoAtOpenAndAreNeverCopied()
    {
        SavedShow show;
        const qint64 endedId = endedProcessId();
        QVERIFY(endedId > 0);
        const QString gone = QString::number(endedId);
        const QString alive = QString::number(QCoreApplication::applicationPid());
        const QString generated = show.folder.generated(QString());
        const QStringList removed{QStringLiteral(".take.wav.tmp-%1-1f2e").arg(gone), QStringLiteral(".old.wav.tmp-9abc")};
        const QStringList kept{QStringLiteral(".busy.wav.tmp-%1-3c4d").arg(alive), QStringLiteral(".fresh.wav.tmp-5e6f"),
                               QStringLiteral(".notes.tmp-backup"), QStringLiteral("take.wav.tmp-1234-aa")};
        for (const QString &name : removed + kept)
            QVERIFY(writeFileBytes(generated + name, "partial"));
        const QDateTime longAgo = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
        QFile old(generated + QStringLiteral(".old.wav.tmp-9abc"));
        QVERIFY(old.open(QIODevice::ReadWrite) && old.setFileTime(longAgo, QFileDevice::FileModificationTime));
        old.close();
        const QString staleCopy = show.destination(QStringLiteral(".Show.qlv.saveas-%1-0a1b2c3d").arg(gone));
        const QString otherCopy = show.destination(QStringLiteral(".Copy.saveas-%1-0a1b2c3d").arg(gone));
        const QString runningCopy = show.destination(QStringLiteral(".Show.qlv.saveas-%1-4e5f6a7b").arg(alive));
        for (const QString &copy : {staleCopy, otherCopy, runningCopy})
            QVERIFY(writeFileBytes(copy + QStringLiteral("/Audio Files/Generated/x.wav"), "copied"));
        // A save cut short by a kill, by this version and by an earlier one
        // (which wrote through a fixed name).
        const QStringList halfSaved{QStringLiteral(".project.json.tmp-%1-77aa").arg(gone),
                                    QStringLiteral("project.json.tmp")};
        for (const QString &name : halfSaved)
            QVERIFY(writeFileBytes(show.folder.path + u'/' + name, "{ partial"));
        // Notes and session records a killed process was writing beside the
        // recovery files, and one a running process is writing.
        const QString hidden = show.folder.path + QStringLiteral("/.quillora/");
        const QString halfNoted = QStringLiteral(".audio-under-way-0A1B.json.tmp-%1-88bb").arg(gone);
        const QString beingNoted = QStringLiteral(".audio-under-way-2C3D.json.tmp-%1-99cc").arg(alive);
        QVERIFY(writeFileBytes(hidden + halfNoted, "{ partial"));
        QVERIFY(writeFileBytes(hidden + beingNoted, "{ partial"));

        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        for (const QString &name : halfSaved)
            QVERIFY2(!QFileInfo::exists(show.folder.path + u'/' + name), qPrintable(name));
        for (const QString &name : removed)
            QVERIFY2(!QFileInfo::exists(generated + name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(generated + name), qPrintable(name));
        QVERIFY(!QFileInfo::exists(hidden + halfNoted));
        QVERIFY(QFileInfo::exists(hidden + beingNoted));
        QVERIFY(!QFileInfo::exists(staleCopy));
        QVERIFY(QFileInfo::exists(runningCopy));
        QVERIFY(QFileInfo::exists(otherCopy)); // made for another name

        // Save As to "Copy" clears what an earlier one to that name left, and
        // copies no half-written file along.
        QVERIFY(controller.performSaveAs(show.destination(QStringLiteral("Copy"))));
        QVERIFY(!QFileInfo::exists(otherCopy));
        QVERIFY(QFileInfo::exists(runningCopy));
        const QStringList copied = folderEntries(show.destination(QStringLiteral("Copy/Audio Files/Generated")));
        QVERIFY2(!copied.contains(kept.at(0)) && !copied.contains(kept.at(1)), qPrintable(copied.join(u' ')));
        QVERIFY(copied.contains(QStringLiteral(".notes.tmp-backup")));

        // A copy a killed process was assembling beside any other
        // destination goes at the next launch, by the note it left; only a
        // copy named for that very process does, and a note of a running
        // process waits.
        const QString registry = ProjectController::saveAsStagingRegistry();
        QCOMPARE(folderEntries(registry), QStringList{}); // a finished Save As leaves no note
        const QString elsewhere = show.destination(QStringLiteral("Jobs/.Radio Spot.saveas-%1-5b6c7d8e").arg(gone));
        const QString notOfThatProcess = show.destination(QStringLiteral("Jobs/.Other.saveas-%1-5b6c7d8e").arg(alive));
        const QString stillAssembling = show.destination(QStringLiteral("Jobs/.Busy.saveas-%1-5b6c7d8e").arg(alive));
        for (const QString &copy : {elsewhere, notOfThatProcess, stillAssembling})
            QVERIFY(writeFileBytes(copy + QStringLiteral("/project.json"), "{}"));
        QVERIFY(writeFileBytes(registry + QStringLiteral("/saveas-%1-0001").arg(gone), elsewhere.toUtf8()));
        QVERIFY(writeFileBytes(registry + QStringLiteral("/saveas-%1-0002").arg(gone), notOfThatProcess.toUtf8()));
        QVERIFY(writeFileBytes(registry + QStringLiteral("/saveas-%1-0003").arg(alive), stillAssembling.toUtf8()));
        QCOMPARE(TemporaryLeftovers::removeNotedSaveAsStagings(registry), 1);
        QVERIFY(!QFileInfo::exists(elsewhere));
        QVERIFY(QFileInfo::exists(notOfThatProcess));
        QVERIFY(QFileInfo::exists(stillAssembling));
        QCOMPARE(folderEntries(registry), QStringList{QStringLiteral("saveas-%1-0003").arg(alive)});
    }

    void workingAudioNoNoteNamesGoesAtOpen_data()
    {
        QTest::addColumn<bool>("openElsewhere");
        QTest::newRow("no other Quillora has the project open") << false;
        QTest::newRow("another Quillora has it open") << true;
    }
    // A reply and its conversion that found no room in the caches folder
    // lie in the project's working folder, each named by a note: what no
    // note names any more is left over from a process that ended, and goes
    // at the opening, as the launch clears the caches folder; while another
    // Quillora has the project open (it may be converting one this moment),
    // only what is a week old.
    void workingAudioNoNoteNamesGoesAtOpen()
    {
        QFETCH(bool, openElsewhere);
        SavedShow show;
        const QString working = ProjectStore::workingAudioFolder(show.folder.path);
        QVERIFY(ProjectStore::createWorkingAudioFolder(show.folder.path));
        const auto named = [](const QString &pattern) {
            return pattern.arg(uuidText(QUuid::createUuid()));
        };
        const QString noted = named(QStringLiteral("tts_reply_%1.mp3"));
        const QString unnamed = named(QStringLiteral("sts_reply_%1.wav"));
        const QString conversion = named(QStringLiteral("tts_%1.wav"));
        const QString oldConversion = named(QStringLiteral("tts_%1.wav"));
        const QString notOurs = QStringLiteral("notes.txt");
        for (const QString &name : {noted, noted + QStringLiteral(".head"), unnamed, unnamed + QStringLiteral(".head"),
                                    conversion, oldConversion, notOurs})
            QVERIFY(writeFileBytes(working + u'/' + name, "audio"));
        QFile old(working + u'/' + oldConversion);
        QVERIFY(old.open(QIODevice::ReadWrite)
                && old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-8), QFileDevice::FileModificationTime));
        old.close();
        AudioUnderWayNote note;
        note.kind = AudioUnderWayNote::Kind::Generated;
        note.lineId = show.project.lines.constFirst().lineId();
        note.file = working + u'/' + noted;
        note.owner = RecoveryManager::lockRecord(QCoreApplication::applicationPid());
        QVERIFY(AudioUnderWay::write(show.folder.path, note));
        // Another Quillora's session: a live process's record.
        QProcess other;
        if (openElsewhere) {
            other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
            QVERIFY(other.waitForStarted());
            QVERIFY(writeFileBytes(ProjectStore::hiddenFolder(show.folder.path) + QStringLiteral("/session-")
                                       + uuidText(QUuid::createUuid()),
                                   RecoveryManager::lockRecord(other.processId())));
        }
        const auto stopOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });

        clock.setNow(QDateTime::currentDateTimeUtc());
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        QStringList left = folderEntries(working);
        left.sort();
        QStringList expected{noted, noted + QStringLiteral(".head"), notOurs};
        if (openElsewhere)
            expected += {unnamed, unnamed + QStringLiteral(".head"), conversion};
        expected.sort();
        QCOMPARE(left, expected);
    }

    // ---- Save As

    void saveAsCopiesTheProjectAndMovesTheControllerOver()
    {
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QUuid lineId = show.project.lines[0].lineId();
        controller.setText(QStringLiteral("Edited before Save As."), show.project.lines[1].lineId());
        QVERIFY(controller.recoveryManager()->isSnapshotPending());
        const bool couldUndo = controller.undoManager().canUndo();
        const QStringList original = treeListing(show.folder.path);

        const QString destination = show.destination(QStringLiteral("Radio Spot"));
        const auto saved = controller.performSaveAs(destination);
        QVERIFY2(saved, saved ? "" : qPrintable(errorText(saved.error())));
        QCOMPARE(*saved, destination);

        // The copy: its own identity, the destination's name, every file.
        const auto copy = ProjectStore::loadProject(destination);
        QVERIFY(copy);
        QVERIFY(copy->project.projectId != show.project.projectId);
        QCOMPARE(copy->project.projectName, QStringLiteral("Radio Spot"));
        QCOMPARE(copy->project.lines[1].text(), QStringLiteral("Edited before Save As."));
        QCOMPARE(copy->projectFile, destination + QStringLiteral("/Radio Spot.qlv"));
        for (const QString &name : {QStringLiteral("Audio Files/Generated/Hello - take 1 - 0a1b.wav"),
                                    QStringLiteral("Audio Files/Generated/.hidden"),
                                    QStringLiteral("Audio Files/Recordings/line-001-source-00aa11bb.wav"),
                                    QStringLiteral("Imports/old/import.wav")})
            QCOMPARE(readFileBytes(destination + u'/' + name), readFileBytes(show.folder.path + u'/' + name));
        QVERIFY(entriesContaining(show.parent(), QStringLiteral(".saveas-")).isEmpty());

        // The controller edits the copy now; the old folder keeps its last
        // save, and its pending snapshot was finished, not left behind.
        QCOMPARE(controller.projectURL(), std::optional(destination));
        QCOMPARE(controller.project().projectId, copy->project.projectId);
        QVERIFY(!controller.hasUnsavedChanges());
        QCOMPARE(controller.recoveryManager()->projectFolderURL(), destination);
        QVERIFY(!controller.recoveryManager()->isSnapshotPending());
        QVERIFY(!QFile::exists(show.folder.path + QStringLiteral("/.quillora/recovery.lock")));
        QVERIFY(!QFile::exists(destination + QStringLiteral("/.quillora/recovery.lock")));
        QStringList expectedOld = original;
        // Its recovery files and the mark of its session here go with it.
        expectedOld.removeIf([](const QString &line) {
            return line.startsWith(QStringLiteral(".quillora/recovery")) || line.startsWith(QStringLiteral(".quillora/session-"));
        });
        QCOMPARE(treeListing(show.folder.path), expectedOld);
        QCOMPARE(controller.undoManager().canUndo(), couldUndo);

        // Runtime audio points into the new folder.
        const auto state = controller.runtimeState(lineId);
        QVERIFY(state);
        QCOMPARE(state->generatedAudioURL,
                 std::optional(destination + QStringLiteral("/Audio Files/Generated/Hello - take 2 - 2c3d.wav")));
        QCOMPARE(state->directionAudioURL,
                 std::optional(destination + QStringLiteral("/Audio Files/Recordings/line-001-source-00aa11bb.wav")));
        QVERIFY(state->waveformSamples.isEmpty());

        QCOMPARE(RecentProjectsStore::shared().recents().first().projectId, copy->project.projectId);
    }

    void saveAsIntoAQlvFolderWritesTheFileItsReaderFinds()
    {
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString destination = show.destination(QStringLiteral("Copy.qlv"));
        QVERIFY(controller.performSaveAs(destination));
        QVERIFY(QFile::exists(destination + QStringLiteral("/project.json")));
        const auto reopened = ProjectStore::loadProject(destination);
        QVERIFY(reopened);
        QCOMPARE(reopened->project.projectName, QStringLiteral("Copy.qlv"));
    }

    void saveAsToTheOpenFolderIsASave_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the folder itself") << false;
        QTest::newRow("a link to it") << true;
    }
    void saveAsToTheOpenFolderIsASave()
    {
        QFETCH(bool, throughLink);
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        QString destination = show.folder.path;
        if (throughLink) {
            destination = show.destination(QStringLiteral("Shortcut"));
            QVERIFY(makeSymlink(show.folder.path, destination));
        }
        controller.setHasUnsavedChanges(true);
        const auto saved = controller.performSaveAs(destination);
        QVERIFY(saved);
        QCOMPARE(*saved, show.folder.path);
        QCOMPARE(controller.project().projectId, show.project.projectId);
        QVERIFY(!controller.hasUnsavedChanges());
        QVERIFY(entriesContaining(show.parent(), QStringLiteral(".saveas-")).isEmpty());
    }

    void saveAsRefusesNestedDestinations_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::newRow("inside the project") << QStringLiteral("inside");
        QTest::newRow("containing the project") << QStringLiteral("containing");
        QTest::newRow("inside through a linked parent") << QStringLiteral("linked");
        QTest::newRow("a sibling with the same prefix is fine") << QStringLiteral("sibling");
    }
    void saveAsRefusesNestedDestinations()
    {
        QFETCH(QString, case_);
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        QString destination;
        QString checkedParent = show.parent();
        if (case_ == u"inside") {
            destination = show.folder.path + QStringLiteral("/Takes");
            checkedParent = show.folder.path;
        } else if (case_ == u"containing") {
            destination = show.parent();
        } else if (case_ == u"linked") {
            const QString link = show.destination(QStringLiteral("into-project"));
            QVERIFY(makeSymlink(show.folder.path + QStringLiteral("/Audio Files"), link));
            destination = link + QStringLiteral("/Copy");
            checkedParent = show.folder.path + QStringLiteral("/Audio Files");
        } else {
            destination = show.folder.path + QStringLiteral("2");
        }
        const QStringList before = treeListing(show.folder.path);
        const auto saved = controller.performSaveAs(destination);
        if (case_ == u"sibling") {
            QVERIFY(saved);
            return;
        }
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, Kind::SaveAsNestedDestination);
        QCOMPARE(treeListing(show.folder.path), before);
        QVERIFY(entriesContaining(checkedParent, QStringLiteral(".saveas-")).isEmpty());
        QCOMPARE(controller.projectURL(), std::optional(show.folder.path));
    }

    void saveAsReplacesOnlyWhatItMayAndOnlyWhenConfirmed_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("replaceable");
        QTest::newRow("an empty folder") << QStringLiteral("empty") << true;
        QTest::newRow("a project folder") << QStringLiteral("project") << true;
        QTest::newRow("a folder of other files") << QStringLiteral("documents") << false;
        QTest::newRow("a file") << QStringLiteral("file") << false;
        QTest::newRow("a link to a project folder") << QStringLiteral("link") << false;
    }
    void saveAsReplacesOnlyWhatItMayAndOnlyWhenConfirmed()
    {
        QFETCH(QString, existing);
        QFETCH(bool, replaceable);
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        QTemporaryDir elsewhere;
        const QString destination = show.destination(QStringLiteral("Target"));
        if (existing == u"empty") {
            QVERIFY(QDir().mkpath(destination));
        } else if (existing == u"project") {
            QVERIFY(ProjectStore::createProject(destination, QStringLiteral("Old"), Project(QStringLiteral("Old"))));
            QVERIFY(writeFileBytes(destination + QStringLiteral("/Audio Files/Generated/old.wav"), "old"));
        } else if (existing == u"documents") {
            QVERIFY(writeFileBytes(destination + QStringLiteral("/letter.txt"), "dear"));
        } else if (existing == u"file") {
            QVERIFY(writeFileBytes(destination, "a file"));
        } else {
            QVERIFY(ProjectStore::createProject(elsewhere.filePath(QStringLiteral("P")), QStringLiteral("P"),
                                                Project(QStringLiteral("P"))));
            QVERIFY(makeSymlink(elsewhere.filePath(QStringLiteral("P")), destination));
        }
        const QStringList before = treeListing(show.parent());
        const QStringList elsewhereBefore = treeListing(elsewhere.path());

        const auto unconfirmed = controller.performSaveAs(destination);
        QVERIFY(!unconfirmed);
        QCOMPARE(unconfirmed.error().kind, replaceable ? Kind::SaveAsDestinationExists : Kind::SaveAsDestinationOccupied);
        QCOMPARE(treeListing(show.parent()), before);

        const auto confirmed = controller.performSaveAs(destination, true);
        QCOMPARE(bool(confirmed), replaceable);
        QCOMPARE(treeListing(elsewhere.path()), elsewhereBefore);
        if (!replaceable) {
            QCOMPARE(treeListing(show.parent()), before);
            return;
        }
        QVERIFY(!QFile::exists(destination + QStringLiteral("/Audio Files/Generated/old.wav")));
        QCOMPARE(ProjectStore::loadProject(destination)->project.projectName, QStringLiteral("Target"));
        QCOMPARE(entriesContaining(show.parent(), QStringLiteral(".Target")), QStringList{});
    }

    // A project another window of this process has open is not replaced,
    // however the user confirmed, and is told as open in another window;
    // once that window has closed, the same Save As goes through.
    void saveAsNeverReplacesAProjectOpenInAnotherWindow()
    {
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString destination = show.destination(QStringLiteral("Target"));
        const auto target = ProjectStore::createProject(destination, QStringLiteral("Target"), Project(QStringLiteral("Target")));
        QVERIFY(target);
        auto window = std::make_unique<ProjectController>(target->project, destination, clock, extractor.function());
        const QStringList before = treeListing(show.parent());

        const auto refused = controller.performSaveAs(destination, true);
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, Kind::SaveAsDestinationOpenHere);
        QCOMPARE(refused.error().description(),
                 QStringLiteral("Save Project As can't replace \"Target\": it is open in another window."));
        QCOMPARE(treeListing(show.parent()), before);
        QCOMPARE(controller.projectURL(), std::optional(show.folder.path));

        // Closed as a window closes.
        window->recoveryManager()->finish();
        window.reset();
        QVERIFY(controller.performSaveAs(destination, true));
        QCOMPARE(ProjectStore::loadProject(destination)->project.projectId, controller.project().projectId);
    }

    void saveAsThatFailsPartWayLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("overProject");
        // createProject writes two files (the cache index, the project
        // file); the audio follows.
        QTest::newRow("disk full copying the second audio file") << Operation::CopyFileRange << 2 << ENOSPC << false;
        QTest::newRow("disk full copying audio over a project") << Operation::CopyFileRange << 3 << ENOSPC << true;
        QTest::newRow("an audio file cannot be created") << Operation::CreateExclusive << 4 << EIO << false;
        QTest::newRow("the project file cannot be written") << Operation::Write << 2 << ENOSPC << false;
        QTest::newRow("the copy cannot be flushed to disk") << Operation::SyncFileSystem << 1 << EIO << true;
        QTest::newRow("the project file cannot be flushed") << Operation::Fsync << 2 << EIO << false;
        QTest::newRow("a folder cannot be flushed") << Operation::FsyncFolder << 1 << EIO << false;
    }
    void saveAsThatFailsPartWayLeavesEverythingAsItWas()
    {
        QFETCH(Operation, operation);
        QFETCH(int, call);
        QFETCH(int, errorCode);
        QFETCH(bool, overProject);
        SavedShow show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        controller.setText(QStringLiteral("Unsaved."), show.project.lines[1].lineId());
        const QString destination = show.destination(QStringLiteral("Copy"));
        if (overProject) {
            QVERIFY(ProjectStore::createProject(destination, QStringLiteral("Old"), Project(QStringLiteral("Old"))));
            QVERIFY(writeFileBytes(destination + QStringLiteral("/Audio Files/Generated/old.wav"), "old"));
        }
        const QStringList original = treeListing(show.folder.path);
        const QStringList destinationBefore = treeListing(destination);
        FaultInjectingFileOperations operations;
        operations.failOn(operation, call, errorCode);
        controller.setFileOperations(operations);

        const auto saved = controller.performSaveAs(destination, overProject);
        QVERIFY(!saved);
        QVERIFY2(operations.calls(operation) >= call, "the fault was never reached");

        // The original is intact and still open, unsaved edits and all.
        QCOMPARE(treeListing(show.folder.path), original);
        QCOMPARE(controller.projectURL(), std::optional(show.folder.path));
        QCOMPARE(controller.project().projectId, show.project.projectId);
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(controller.recoveryManager()->projectFolderURL(), show.folder.path);
        QVERIFY(controller.recoveryManager()->isSnapshotPending());
        // Nothing that looks like a complete project appeared.
        QCOMPARE(treeListing(destination), destinationBefore);
        QCOMPARE(QFileInfo::exists(destination), overProject);
        QVERIFY(entriesContaining(show.parent(), QStringLiteral(".saveas-")).isEmpty());
        // Told at the destination the user chose, never at the hidden copy
        // that is gone by now.
        const QString told = errorText(saved.error());
        QVERIFY2(!told.contains(QStringLiteral(".saveas-")), qPrintable(told));
        if (saved.error().kind == Kind::SaveAsMediaCopyFailed)
            QVERIFY2(told.contains(destination), qPrintable(told));
    }

    void treeCopyRefusesWhatItMustNotFollowOrRead_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("a link to a file outside") << QStringLiteral("file link") << Kind::SaveAsLinkedFileRejected
                                                  << QStringLiteral("outside.wav");
        QTest::newRow("a link to a folder outside") << QStringLiteral("folder link") << Kind::SaveAsLinkedFileRejected
                                                    << QStringLiteral("elsewhere");
        QTest::newRow("a linked audio folder") << QStringLiteral("linked audio") << Kind::SaveAsLinkedFileRejected
                                               << QStringLiteral("Audio Files");
        QTest::newRow("a dangling link") << QStringLiteral("dangling") << Kind::SaveAsLinkedFileRejected
                                         << QStringLiteral("gone.wav");
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << Kind::SaveAsMediaCopyFailed << QStringLiteral("pipe.wav");
        QTest::newRow("a socket") << QStringLiteral("socket") << Kind::SaveAsMediaCopyFailed
                                  << QStringLiteral("sock.wav");
    }
    void treeCopyRefusesWhatItMustNotFollowOrRead()
    {
        QFETCH(QString, item);
        QFETCH(Kind, kind);
        QFETCH(QString, named);
        QTemporaryDir outside;
        QVERIFY(writeFileBytes(outside.filePath(QStringLiteral("secret.wav")), "secret"));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("S"));
        QVERIFY(ProjectStore::createProject(folder, QStringLiteral("S"), projectWithTabs({{QStringLiteral("a")}})));
        const QString generated = folder + QStringLiteral("/Audio Files/Generated/");
        QVERIFY(writeFileBytes(generated + QStringLiteral("take.wav"), "take"));
        if (item == u"file link") {
            QVERIFY(makeSymlink(outside.filePath(QStringLiteral("secret.wav")), generated + named));
        } else if (item == u"folder link") {
            QVERIFY(makeSymlink(outside.path(), generated + named));
        } else if (item == u"linked audio") {
            QVERIFY(QDir(folder + QStringLiteral("/Audio Files")).removeRecursively());
            QVERIFY(makeSymlink(outside.path(), folder + QStringLiteral("/Audio Files")));
        } else if (item == u"dangling") {
            QVERIFY(makeSymlink(outside.filePath(QStringLiteral("none")), generated + named));
        } else if (item == u"fifo") {
            QVERIFY(makeFifo(generated + named));
        } else {
            QVERIFY(makeSocket(generated + named));
        }
        const QStringList outsideBefore = treeListing(outside.path());
        const auto stored = ProjectStore::loadProject(folder);
        QVERIFY(stored);
        ProjectController controller(stored->project, folder, clock, extractor.function());

        const QString destination = dir.filePath(QStringLiteral("C"));
        const auto saved = controller.performSaveAs(destination);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, kind);
        QVERIFY2(errorText(saved.error()).contains(named), qPrintable(errorText(saved.error())));
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(folderEntries(dir.path()), QStringList{"S"});
        QCOMPARE(treeListing(outside.path()), outsideBefore);
    }

    void treeCopyKeepsOddNamesInside()
    {
        SavedShow show;
        const QString generated = show.folder.path + QStringLiteral("/Audio Files/Generated/");
        const QStringList names{QStringLiteral("..take.wav"), QStringLiteral("a..b.wav"),
                                QStringLiteral("tab\there.wav"), QStringLiteral("line\nbreak.wav"),
                                QStringLiteral("back\\slash.wav"), QStringLiteral("\x1b[31mred.wav"),
                                QStringLiteral("Größe – “take”.wav")};
        for (const QString &name : names)
            QVERIFY(writeFileBytes(generated + name, name.toUtf8()));
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString destination = show.destination(QStringLiteral("Copy"));
        const QStringList parentBefore = folderEntries(show.parent());

        QVERIFY(controller.performSaveAs(destination));
        for (const QString &name : names)
            QCOMPARE(readFileBytes(destination + QStringLiteral("/Audio Files/Generated/") + name), name.toUtf8());
        QStringList expected = parentBefore + QStringList{"Copy"};
        expected.sort();
        QCOMPARE(folderEntries(show.parent()), expected);
        QCOMPARE(folderEntries(destination + QStringLiteral("/Audio Files")),
                 folderEntries(show.folder.path + QStringLiteral("/Audio Files")));
    }

    void referencedAudioComesAlongOrIsReported_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("missing");
        QTest::newRow("a never saved project brings its active take") << QStringLiteral("unsaved") << QString();
        QTest::newRow("and fails on an inactive one") << QStringLiteral("unsaved extra")
                                                      << QStringLiteral("old take.wav");
        QTest::newRow("a take missing from the folder") << QStringLiteral("missing take")
                                                        << QStringLiteral("Hello - take 1 - 0a1b.wav");
        // Reduced to its last component, which is then not there.
        QTest::newRow("a name that leads out") << QStringLiteral("unsafe name")
                                               << QStringLiteral("Generated/escape.wav");
    }
    void referencedAudioComesAlongOrIsReported()
    {
        QFETCH(QString, case_);
        QFETCH(QString, missing);
        QTemporaryDir work;
        std::optional<ProjectController> controller;
        if (case_.startsWith(u"unsaved")) {
            // Generated into the caches folder, never copied into a project.
            const QString file = work.filePath(QStringLiteral("tts_take.wav"));
            QVERIFY(writeFileBytes(file, "generated"));
            Project project = projectWithTabs({{QStringLiteral("Hi")}});
            Take take = takeNamed(QStringLiteral("tts_take.wav"));
            QList<Take> takes{take};
            if (case_.endsWith(u"extra"))
                takes.prepend(takeNamed(QStringLiteral("old take.wav")));
            project.lines[0].setTakes(takes);
            project.lines[0].setActiveTakeId(take.id);
            controller.emplace(project, std::nullopt, clock, extractor.function());
            LineRuntimeState state;
            state.generatedAudioURL = file;
            controller->setRuntimeState(state, project.lines[0].lineId());
        } else {
            SavedShow show;
            Project project = show.project;
            if (case_ == u"missing take")
                QVERIFY(QFile::remove(show.folder.generated(QStringLiteral("Hello - take 1 - 0a1b.wav"))));
            else
                project.lines[1].setTakes({takeNamed(QStringLiteral("../../escape.wav"))});
            QVERIFY(ProjectStore::saveProject(project, show.folder.path));
            QVERIFY(QDir().rename(show.folder.path, work.filePath(QStringLiteral("Show.qlv"))));
            controller.emplace(project, work.filePath(QStringLiteral("Show.qlv")), clock, extractor.function());
        }
        const QString destination = work.filePath(QStringLiteral("Copy"));
        const auto saved = controller->performSaveAs(destination);
        if (missing.isEmpty()) {
            QVERIFY(saved);
            QCOMPARE(readFileBytes(destination + QStringLiteral("/Audio Files/Generated/tts_take.wav")),
                     QByteArray("generated"));
            return;
        }
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, Kind::SaveAsReferencedAudioMissing);
        QVERIFY2(saved.error().path.endsWith(missing), qPrintable(saved.error().path));
        // Named where the user can look for it, not in the hidden copy.
        QVERIFY2(!saved.error().description().contains(QStringLiteral(".saveas-")), qPrintable(saved.error().path));
        QVERIFY(!QFileInfo::exists(destination));
        QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("escape.wav"))));
        QVERIFY(entriesContaining(work.path(), QStringLiteral(".saveas-")).isEmpty());
    }

private:
    // The file parses as JSON with jq, a reader we did not write.
    static QString jqCheck(const QString &file)
    {
        const ToolRun run = runTool(QStringLiteral("jq"), {QStringLiteral("-e"), QStringLiteral(".project_id"), file});
        return run.succeeded() ? QStringLiteral("ok") : run.describe();
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerSave)
#include "tst_ProjectControllerSave.moc"
