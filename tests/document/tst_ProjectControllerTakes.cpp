/*
 * Checks how the project controller turns finished audio into takes on a line: it moves or copies
 * a download from the caches folder into the project's generated-audio folder, names it, records
 * an undo step, and holds audio it cannot store until a timed retry or a save gets it in. Each
 * test builds a TakeFixture, which opens a small project with one voiced line, and then drives the
 * controller directly. Many tests first hand the controller a FaultInjectingFileOperations, so
 * that renames, copies, writes or file creation fail with a chosen errno. Work the controller
 * hands to its disk thread is awaited with OrderedDiskWork::drain, finishStoringTakes or
 * processPendingEvents before results are read. The shared FakeClock is moved on in thirty-second
 * steps to set off retries.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "document/UniqueFileName.h"
#include "model/AudioUnderWay.h"
#include "model/ProjectStore.h"
#include "model/RecoveryManager.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeClock.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Contents of every fake download; comparing a stored file with these bytes shows the audio
// reached the project unchanged, whether it was renamed or copied.
const QByteArray takeBytes = QByteArrayLiteral("RIFF take audio");

// A line with a voice, in a project folder on disk.
struct TakeFixture {
    // Created from project in open() only when a folder is wanted; its path is the controller's
    // project folder, and generated() builds paths inside its Generated audio folder.
    ProjectFolder folder;
    // The project as built before the controller got it; later it serves only to look up line ids
    // such as lines[0], not as the controller's current state.
    Project project;
    // Id of the tagged line, which open() expects at index 1 and gives the voice; most tests add
    // takes to this line.
    QUuid lineId;
    QUuid voiceId;
    // Stands in for waveform extraction and records the files it is asked for, so tests can wait
    // until a stored take has been handed on for its waveform.
    FakeWaveformExtractor extractor;
    std::unique_ptr<ProjectController> controller;

    // Returns false only when the project folder cannot be created. With withFolder false the
    // controller gets no folder, and a download then stays where it is and becomes the take as it
    // stands.
    bool open(bool withFolder = true)
    {
        project = projectWithTabs({{"First", "[calm] Hello there you two"}});
        ProjectVoice voice{QUuid::createUuid(), QStringLiteral("el"), QStringLiteral("Rachel"), QStringLiteral("Ann"),
                           QStringLiteral("#112233")};
        voiceId = voice.id;
        project.voices.append(voice);
        lineId = idOf(project, QStringLiteral("[calm] Hello there you two"));
        // Only this line gets a voice; the line at index 0 stays voiceless, which the test of a
        // missing voice depends on.
        project.lines[1].setVoiceId(voiceId);
        // The short-circuit leaves the folder uncreated when none is wanted, so a folderless
        // fixture never fails here.
        if (withFolder && !folder.create(project))
            return false;
        // The controller gets the folder path or std::nullopt, the clock every fixture shares, and
        // the fake extractor's function in place of real waveform work.
        controller = std::make_unique<ProjectController>(
            project, withFolder ? std::optional<QString>(folder.path) : std::nullopt, clock(), extractor.function());
        return true;
    }
    // A function-local static, so every fixture in the run uses one clock and time only ever moves
    // forward across tests; tests therefore advance it by relative amounts.
    static FakeClock &clock()
    {
        static FakeClock shared;
        return shared;
    }
    ProjectLine line() const { return *controller->line(lineId); }
    // The request context for a generation on the tagged line. The 26 is the length of its whole
    // text, tag included: "[calm] " is 7 characters and "Hello there you two" is 19. The first
    // test finds that number again as the take's characterCount.
    ProjectController::GenerationRequestContext context() const
    {
        return {voiceId, std::nullopt, ProjectLineSettings::fallback(), 26, controller->clipName(line())};
    }
};

// A finished download as the speech client leaves it in the caches folder.
QString cachedFile(const QString &name = QStringLiteral("tts_%1.wav"))
{
    // Replaces %1 with a fresh brace-less UUID, so each call makes a new file; a name with a
    // subfolder, such as "sub/tts_%1.wav", puts the file below the caches folder rather than
    // directly in it.
    const QString path = StandardLocations::cachesFolder() + u'/' + name.arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // An empty string tells the caller the write failed.
    return writeFileBytes(path, takeBytes) ? path : QString();
}

// The notes of audio under way in the project's hidden folder, once the
// disk thread has done what it was asked.
QStringList audioNotes(const QString &projectFolder)
{
    // The disk thread writes and removes these notes, so its queue is drained first; without that,
    // a note still on its way could be missed.
    OrderedDiskWork::drain();
    QStringList notes = folderEntries(projectFolder + QStringLiteral("/.quillora"));
    // Keeps only the audio notes and drops any other file in the hidden folder, such as the
    // recovery lock or snapshot.
    notes.removeIf([](const QString &name) { return !name.startsWith(QStringLiteral("audio-under-way-")); });
    return notes;
}

} // namespace

// Test slots run in order in one process. The caches member is a temporary folder that lives for
// the whole run and holds every download the tests make.
class TestProjectControllerTakes : public QObject {
    Q_OBJECT

    QTemporaryDir caches;

private slots:
    void initTestCase()
    {
        // Done once, before any test asks StandardLocations for the caches folder, so downloads
        // and caches notes go into the temporary folder and never into the user's real caches.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
    }

    void aGenerationBecomesTheActiveTakeInTheProjectFolderWithOneUndoStep()
    {
        TakeFixture f;
        QVERIFY(f.open());
        const QString first = cachedFile();
        // The first generation on a line moves the download into the project, makes the new take
        // the active one, and records one undo step named "Generate".
        QVERIFY(f.controller->addGeneratedTake(f.lineId, first, f.context()));

        const ProjectLine line = f.line();
        QCOMPARE(line.takes().size(), 1);
        const Take take = line.takes().first();
        QCOMPARE(line.activeTakeId(), take.id);
        // The whole name is matched: character name, tag, a clipped piece of the text, the take
        // number and four hex characters, so two takes with the same number still get different
        // names.
        QVERIFY2(QRegularExpression(QStringLiteral("^Ann - calm Hello there you\\.02 - take 1 - [0-9a-f]{4}\\.wav$"))
                     .match(take.filename)
                     .hasMatch(),
                 qPrintable(take.filename));
        QCOMPARE(take.voiceId, f.voiceId);
        QCOMPARE(take.characterCount, qint64(26));
        QCOMPARE(take.settingsSnapshot, ProjectLineSettings::fallback());
        QCOMPARE(take.generatedAt, TakeFixture::clock().now());
        QCOMPARE(readFileBytes(f.folder.generated(take.filename)), takeBytes);
        QVERIFY2(!QFile::exists(first), "the download is moved out of the caches folder");
        // The runtime URL points at the stored copy in the project, never at the download it came
        // from.
        QCOMPARE(f.controller->runtimeState(f.lineId)->generatedAudioURL, f.folder.generated(take.filename));
        QVERIFY(f.controller->hasUnsavedChanges());
        QCOMPARE(f.controller->undoManager().undoActionName(), QStringLiteral("Generate"));
        // Waveform extraction happens off the test thread, so the test waits until the extractor
        // has been asked for the stored file.
        QVERIFY(waitUntil([&] { return f.extractor.calls().contains(f.folder.generated(take.filename)); }));
        // Lets queued work from the first generation finish before the second one starts.
        processPendingEvents();

        QVERIFY(f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        const Take second = f.line().takes().last();
        QVERIFY(second.filename.contains(QStringLiteral(" - take 2 - ")));
        QCOMPARE(f.line().activeTakeId(), second.id);
        // Once the line already has a take, a new generation is named "Regenerate" in the undo
        // menu.
        QCOMPARE(f.controller->undoManager().undoActionName(), QStringLiteral("Regenerate"));
        processPendingEvents();

        // Undo takes the record out; the file stays for redo.
        f.controller->undoManager().undo();
        // Undo removes only the second take's record and makes the first take active again; the
        // file stays on disk, as the check below shows.
        QCOMPARE(f.line().takes(), QList<Take>{take});
        QCOMPARE(f.line().activeTakeId(), take.id);
        QCOMPARE(f.controller->runtimeState(f.lineId)->generatedAudioURL, f.folder.generated(take.filename));
        QVERIFY(QFile::exists(f.folder.generated(second.filename)));
        // Redo puts back the very same take record, id included, together with its runtime URL.
        f.controller->undoManager().redo();
        QCOMPARE(f.line().takes().last(), second);
        QCOMPARE(f.controller->runtimeState(f.lineId)->generatedAudioURL, f.folder.generated(second.filename));

        // After undoing the second take, the next one is numbered 2 again.
        f.controller->undoManager().undo();
        processPendingEvents();
        QVERIFY(f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        QVERIFY(f.line().takes().last().filename.contains(QStringLiteral(" - take 2 - ")));
        // The number comes back but the name differs, because the undone take's file still lies in
        // the folder and a new name must not clash with it.
        QVERIFY(f.line().takes().last().filename != second.filename);
    }

    void aTakenNameGetsACounter()
    {
        TakeFixture f;
        QVERIFY(f.open());
        // takeFileName gives only the wanted name; it does not check the folder, so the test can
        // take that name before the import.
        const QString wanted = f.controller->takeFileName(f.line(), QStringLiteral("Intro"));
        QVERIFY(wanted.startsWith(QStringLiteral("Intro - take 1 - ")));
        QVERIFY(writeFileBytes(f.folder.generated(wanted), "x"));
        // A dangling link counts as taken even though nothing lies behind it. With wanted "X.wav",
        // "X.wav" is a file and "X-1.wav" is the link, so the import must land on "X-2.wav".
        QVERIFY(makeSymlink(QStringLiteral("/nonexistent"),
                            f.folder.generated(wanted.chopped(4) + QStringLiteral("-1.wav"))));
        // Asks for the taken name; the result is the name the file was actually stored under.
        const auto stored = f.controller->importAudioFile(cachedFile(), AudioKind::Generated, wanted);
        QVERIFY(stored);
        QCOMPARE(*stored, wanted.chopped(4) + QStringLiteral("-2.wav"));
        QCOMPARE(readFileBytes(f.folder.generated(*stored)), takeBytes);
        // The file that held the wanted name is left untouched.
        QCOMPARE(readFileBytes(f.folder.generated(wanted)), QByteArray("x"));
    }

    // Same file system: a plain rename keeps the inode. Cross-device: the rename is made to fail
    // with EXDEV. Hard link: the download has a second name outside, and in both of these cases
    // the bytes end up in a new inode.
    void aWorkingFileIsRenamedIntoTheProjectWhereItCan_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("one file system") << "same" << true;
        QTest::newRow("another file system") << "cross-device" << false;
        QTest::newRow("a second name elsewhere") << "hard link" << false;
    }
    void aWorkingFileIsRenamedIntoTheProjectWhereItCan()
    {
        QFETCH(QString, situation);
        QFETCH(bool, renamed);
        TakeFixture f;
        QVERIFY(f.open());
        FaultInjectingFileOperations operations;
        f.controller->setFileOperations(operations);
        const QString download = cachedFile();
        const QString twin = caches.filePath(QStringLiteral("sub-twin.wav"));
        if (situation == u"cross-device")
            operations.failOn(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, 1, EXDEV);
        if (situation == u"hard link")
            QCOMPARE(::link(QFile::encodeName(download).constData(), QFile::encodeName(twin).constData()), 0);
        // Returns inode 0 when stat fails, so a missing file never matches a real inode.
        const auto inode = [](const QString &path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
        };
        const ino_t before = inode(download);

        QVERIFY(f.controller->addGeneratedTake(f.lineId, download, f.context()));
        const QString stored = f.folder.generated(f.line().takes().first().filename);
        QCOMPARE(readFileBytes(stored), takeBytes);
        QVERIFY(!QFile::exists(download));
        // The inode stays the same only where the file was renamed into place.
        QCOMPARE(inode(stored) == before, renamed);
        if (situation == u"hard link")
            QCOMPARE(readFileBytes(twin), takeBytes);
    }

    void aNameTakenDuringTheMoveIsNotCopiedOver()
    {
        TakeFixture f;
        QVERIFY(f.open());
        FaultInjectingFileOperations operations;
        f.controller->setFileOperations(operations);
        // Something else takes the free name between its choice and the
        // rename: the import fails rather than copy over it.
        operations.failOn(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, 1, EEXIST);
        const QString download = cachedFile();
        const auto stored = f.controller->importAudioFile(download, AudioKind::Generated, QStringLiteral("Intro.wav"));
        // The import fails as a whole; its error names the wanted file, the download keeps its
        // bytes, and no file of that name appears in the project.
        QVERIFY(!stored);
        QVERIFY(stored.error().description().contains(QStringLiteral("Intro.wav")));
        QCOMPARE(readFileBytes(download), takeBytes);
        QVERIFY(!QFile::exists(f.folder.generated(QStringLiteral("Intro.wav"))));
    }

    // Cases for uniqueFileName: a folder counts as taken, only the last path component is kept, a
    // trailing slash is dropped, and empty, "..", or a name with a control character falls back to
    // "audio.wav". A name without an extension gets its counter at the end: "take" gives "take-1".
    void freeNamesInAFolder_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "a.wav" << QStringList{} << "a.wav";
        QTest::newRow("taken twice") << "a.wav" << QStringList{"a.wav", "a-1.wav"} << "a-2.wav";
        QTest::newRow("a folder takes a name too") << "a.wav" << QStringList{"a.wav/"} << "a-1.wav";
        QTest::newRow("only the last component") << "../x/b.wav" << QStringList{} << "b.wav";
        QTest::newRow("empty last component") << "dir/" << QStringList{} << "dir";
        QTest::newRow("empty") << "" << QStringList{} << "audio.wav";
        QTest::newRow("dot dot") << ".." << QStringList{} << "audio.wav";
        QTest::newRow("a control character") << "a\u0001b.wav" << QStringList{} << "audio.wav";
        QTest::newRow("no extension") << "take" << QStringList{"take"} << "take-1";
    }
    void freeNamesInAFolder()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        for (const QString &name : present) {
            // A trailing slash makes a folder of that name instead of a file.
            if (name.endsWith(u'/'))
                QVERIFY(QDir().mkpath(folder.filePath(name)));
            else
                QVERIFY(writeFileBytes(folder.filePath(name), "x"));
        }
        QCOMPARE(uniqueFileName(wanted, folder.path()), expected);
    }

    void withoutAProjectFolderTheDownloadItselfIsTheTake()
    {
        TakeFixture f;
        QVERIFY(f.open(false));
        const QString download = cachedFile();
        QVERIFY(f.controller->addGeneratedTake(f.lineId, download, f.context()));
        // Without a project folder nothing is moved: the take's filename is the download's own
        // name and its URL is the download path.
        QCOMPARE(f.line().takes().first().filename, QFileInfo(download).fileName());
        QCOMPARE(f.controller->runtimeState(f.lineId)->generatedAudioURL, download);
        QVERIFY(QFile::exists(download));
    }

    void onlyFilesDirectlyInTheCachesFolderAreMoved()
    {
        TakeFixture f;
        QVERIFY(f.open());
        // One folder below the caches folder, so it does not count as a download in that folder.
        const QString nested = cachedFile(QStringLiteral("sub/tts_%1.wav"));
        QVERIFY(f.controller->addGeneratedTake(f.lineId, nested, f.context()));
        // Files not lying directly in the caches folder are still taken, but they stay where they
        // are.
        QVERIFY(QFile::exists(nested));
        QTemporaryDir elsewhere;
        const QString own = elsewhere.filePath(QStringLiteral("mine.wav"));
        QVERIFY(writeFileBytes(own, takeBytes));
        QVERIFY(f.controller->addGeneratedTake(f.lineId, own, f.context()));
        QVERIFY(QFile::exists(own));
        // Both foreign files became takes, so the rule affects only whether the file is moved.
        QCOMPARE(f.line().takes().size(), 2);
    }

    void aFailedCopyChangesNothingAndSaysWhy()
    {
        TakeFixture f;
        QVERIFY(f.open());
        QVERIFY(f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        processPendingEvents();
        const ProjectLine before = f.line();
        const auto runtime = f.controller->runtimeState(f.lineId);
        // Counted after the first take's events are processed, so only a step added by the failed
        // call below could change it.
        const qsizetype steps = f.controller->undoManager().undoStepCount();

        const QString missing = StandardLocations::cachesFolder() + QStringLiteral("/gone.wav");
        // The path lies in the caches folder but no file exists there, so the store fails before
        // anything changes.
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, missing, f.context()));
        // The failure carries a fixed title and a message naming the missing path.
        QCOMPARE(f.controller->audioStoreFailure(),
                 std::optional(ProjectController::AudioStoreFailure{
                     QStringLiteral("Generated Audio Not Stored"),
                     QStringLiteral("Couldn't store the generated audio in the project. The audio file could not be "
                                    "found at %1.").arg(missing)}));
        QVERIFY(f.controller->unstoredAudio().isEmpty()); // nothing to keep
        QCOMPARE(f.line(), before);
        // The line's runtime state, its audio URL included, is the same as before the failure.
        QCOMPARE(f.controller->runtimeState(f.lineId), runtime);
        // Lets any deferred undo step show before the steps are counted again.
        processPendingEvents();
        QCOMPARE(f.controller->undoManager().undoStepCount(), steps);
    }

    void aGenerationWithoutRoomWaitsForTheNextSave()
    {
        TakeFixture f;
        QVERIFY(f.open());
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        using Operation = FaultInjectingFileOperations::Operation;
        // The rename, the kernel copy and a plain write all fail, so no way is left to get the
        // bytes into the project and both downloads must wait.
        disk.failAlways(Operation::RenameWithoutReplacing, EXDEV);
        disk.failAlways(Operation::CopyFileRange, ENOSPC);
        disk.failAlways(Operation::Write, ENOSPC);
        const QString first = cachedFile();
        const QString second = cachedFile();
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, first, f.context()));
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, second, f.context()));
        QCOMPARE(f.controller->audioStoreFailure()->title, QStringLiteral("Generated Audio Not Stored"));
        QVERIFY(f.line().takes().isEmpty());
        // Each failed generation is held once, and the download files stay in the caches folder.
        QCOMPARE(f.controller->unstoredAudio().size(), 2);
        QVERIFY(QFile::exists(first) && QFile::exists(second));
        QVERIFY(f.controller->hasUnstoredAudio(f.lineId, AudioKind::Generated));

        // A save with the disk still full keeps them waiting; with room, the
        // saved project has both takes, in the order they were generated.
        QVERIFY(!f.controller->save());
        QCOMPARE(f.controller->unstoredAudio().size(), 2);
        disk.stopFailing();
        // With room, the save stores both in the order they were generated: the first gets take
        // number 1, and the later one ends up active.
        QVERIFY(f.controller->save());
        QVERIFY(f.controller->unstoredAudio().isEmpty());
        const QList<Take> takes = f.line().takes();
        QCOMPARE(takes.size(), 2);
        QVERIFY(takes.at(0).filename.contains(QStringLiteral(" - take 1 - ")));
        QCOMPARE(f.line().activeTakeId(), std::optional(takes.at(1).id));
        QVERIFY(!f.controller->hasUnsavedChanges());
        // Once stored, the downloads are gone from the caches folder.
        QVERIFY(!QFile::exists(first) && !QFile::exists(second));
    }

    // The errno given to the failing file creation, the cause the message should state, and
    // whether the user is asked to free space. Only ENOSPC and EDQUOT say that.
    void whatKeepsAudioOutIsToldAsItIs_data()
    {
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("freeSpace");
        QTest::newRow("a full disk") << ENOSPC << "The disk that holds the project, %1, is full." << true;
        QTest::newRow("a used-up quota") << EDQUOT << "Your disk quota on the disk that holds the project, %1, is used up."
                                         << true;
        QTest::newRow("no permission") << EACCES << "Quillora doesn't have permission to write to" << false;
        QTest::newRow("a read-only disk") << EROFS << "The disk can only be read, not written." << false;
    }
    // Nothing was imported: the alert says what could not be stored and
    // why, and only a lack of room asks the user to free space, on the disk
    // it names, never to save onto it.
    void whatKeepsAudioOutIsToldAsItIs()
    {
        QFETCH(int, errorCode);
        QFETCH(QString, cause);
        QFETCH(bool, freeSpace);
        TakeFixture f;
        QVERIFY(f.open());
        // Causes that name the disk get the project folder's path filled in.
        if (cause.contains(u"%1"))
            cause = cause.arg(f.folder.path);
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        using Operation = FaultInjectingFileOperations::Operation;
        // Rename fails across disks, so the controller has to create the target file and copy, and
        // that creation fails with the chosen errno.
        disk.failAlways(Operation::RenameWithoutReplacing, EXDEV);
        disk.failAlways(Operation::CreateExclusive, errorCode);
        const QString download = cachedFile();
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, download, f.context()));
        const auto failure = f.controller->audioStoreFailure();
        QVERIFY(failure);
        QCOMPARE(failure->title, QStringLiteral("Generated Audio Not Stored"));
        // The message starts with a fixed sentence followed by the cause for that errno.
        QVERIFY2(failure->message.startsWith(QStringLiteral("Couldn't store the generated audio in the project. ") + cause),
                 qPrintable(failure->message));
        QVERIFY(!failure->message.contains(QStringLiteral("import")));
        // The message never talks of an import and never names the download file.
        QVERIFY(!failure->message.contains(QFileInfo(download).fileName()));
        QCOMPARE(failure->message.contains(QStringLiteral("free some space on that disk")), freeSpace);
        if (freeSpace)
            QVERIFY2(!failure->message.contains(QStringLiteral("save")), qPrintable(failure->message));
        QVERIFY(failure->message.contains(QStringLiteral("The generated audio is kept.")));
    }

    void audioWithoutRoomNamesTheDiskThatIsFull_data()
    {
        // "file": a download in the caches folder. "memory": a reply the client couldn't write,
        // which must find room somewhere before it can be stored.
        QTest::addColumn<QString>("held"); // "file": a working file; "memory": a reply no folder could take
        QTest::newRow("a working file, the project's disk full") << "file";
        QTest::newRow("a reply held in memory, both disks full") << "memory";
    }
    // The caches folder may lie on another disk than the project (here it
    // does, where the machine has one): audio that finds no room on its way
    // into the project names the project's disk, and the caches folder's
    // only where that one has no room either.
    void audioWithoutRoomNamesTheDiskThatIsFull()
    {
        QFETCH(QString, held);
        TakeFixture f;
        QVERIFY(f.open());
        const std::unique_ptr<QTemporaryDir> otherDisk = folderOnAnotherDisk(f.folder.path);
        const QByteArray previousCaches = qgetenv("XDG_CACHE_HOME");
        // Puts the caches location back when the test ends, even if a check returns early, so
        // later tests keep using the run's caches folder.
        const auto restoreCaches = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", previousCaches); });
        if (otherDisk)
            qputenv("XDG_CACHE_HOME", QFile::encodeName(otherDisk->path()));
        const QString cachesFolder = StandardLocations::cachesFolder();
        // The caches folder may be new after the switch, and the memory case needs it to exist.
        QVERIFY(QDir().mkpath(cachesFolder));
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        using Operation = FaultInjectingFileOperations::Operation;
        disk.failAlways(Operation::RenameWithoutReplacing, EXDEV);
        // generated(QString()) ends in a slash; chopped(1) removes it to give the Generated
        // folder's own path, inside which file creation now fails with ENOSPC.
        disk.failCreatingInside(QFile::encodeName(f.folder.generated(QString()).chopped(1)), ENOSPC);
        if (held == u"file") {
            QVERIFY(!f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        } else {
            // Writes fail everywhere, caches included, so a reply held in memory has no disk to go
            // to.
            disk.failAlways(Operation::Write, ENOSPC);
            // The reply holds its bytes and the error from its failed write of tts_src.mp3 in the
            // caches folder.
            const auto reply = std::make_shared<const UnwrittenAudio>(UnwrittenAudio{
                {QByteArrayLiteral("ID3 reply")}, QString(), QStringLiteral("mp3"), QStringLiteral("tts"), 44100, 16,
                AudioFileError{AudioFileError::Operation::SaveBytes, cachesFolder + QStringLiteral("/tts_src.mp3"),
                               QStringLiteral("No space left on device"), ENOSPC}});
            // Tried on the disk thread.
            f.controller->addGeneratedAudio(f.lineId, reply, f.context());
            // Waits for the store that addGeneratedAudio started on the disk thread.
            f.controller->finishStoringTakes();
            QVERIFY(f.line().takes().isEmpty());
        }
        const QString message = f.controller->audioStoreFailure()->message;
        QVERIFY2(message.startsWith(QStringLiteral("Couldn't store the generated audio in the project. The disk that "
                                                   "holds the project, %1, is full.\n\nThe generated audio is kept. "
                                                   "It is stored shortly after you free some space on that disk.")
                                        .arg(f.folder.path)),
                 qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("save")), qPrintable(message));
        const QString cachesFull =
            QStringLiteral("no room on the disk that holds Quillora's caches folder, %1, either").arg(cachesFolder);
        // The caches folder is named only when the audio could not be written there either, which
        // happens only for the reply held in memory.
        QCOMPARE(message.contains(cachesFull), held == u"memory");
        QCOMPARE(message.contains(cachesFolder), held == u"memory");
    }

    void audioWithNoNoteAnywhereIsTold_data()
    {
        // "hold": the take waits for room. "record": a recording is under way. "store": the take
        // goes into the project.
        QTest::addColumn<QString>("work");     // "hold", "record" or "store"
        QTest::addColumn<QString>("full");     // "project": only the project's disk; "all"
        // Writes a lock record for a live process in the project's hidden folder, so this
        // controller cannot take the recovery files over.
        QTest::addColumn<bool>("lockElsewhere"); // no snapshot can be written
        // Empty where no failure should be reported at all.
        QTest::addColumn<QString>("title");    // empty: nothing to tell
        QTest::addColumn<bool>("toldUnnoted");
        QTest::newRow("a take waiting, noted in the caches")
            << "hold" << "project" << false << "Generated Audio Not Stored" << false;
        QTest::newRow("a take waiting, no room anywhere")
            << "hold" << "all" << false << "Generated Audio Not Stored" << true;
        QTest::newRow("a recording under way, noted in the caches") << "record" << "project" << false << "" << false;
        QTest::newRow("a recording under way, no room anywhere")
            << "record" << "all" << false << "Recording Not Protected" << true;
        QTest::newRow("a take stored, held by a snapshot") << "store" << "all" << false << "" << false;
        QTest::newRow("a take stored, neither noted nor held")
            << "store" << "all" << true << "Generated Audio Not Protected" << true;
    }
    // A note goes where there is room; where there is none, and no snapshot
    // holds the audio either, the window says the audio can't be offered
    // after a crash.
    void audioWithNoNoteAnywhereIsTold()
    {
        QFETCH(QString, work);
        QFETCH(QString, full);
        QFETCH(bool, lockElsewhere);
        QFETCH(QString, title);
        QFETCH(bool, toldUnnoted);
        TakeFixture f;
        QVERIFY(f.open());
        // Another live process took the recovery files over.
        if (lockElsewhere)
            QVERIFY(writeFileBytes(f.folder.path + QStringLiteral("/.quillora/recovery.lock"),
                                   RecoveryManager::lockRecord(::getppid())));
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        // With "all", creating files fails everywhere below the root, caches folder included;
        // otherwise only inside the project folder.
        disk.failCreatingBeneath(full == u"all" ? QByteArray("/") : QFile::encodeName(f.folder.path), ENOSPC);
        // The file's prefix tells a recording from a generation.
        const QString file = cachedFile(work == u"record" ? QStringLiteral("direction_%1.wav") : QStringLiteral("tts_%1.wav"));
        if (work == u"record") {
            // Starts a recording on the line and hands its working file over, so the controller
            // has audio under way that isn't in the project yet.
            f.controller->recordingFileBegan(f.controller->recordingStarted(f.lineId, {}), file);
        } else {
            if (work == u"hold")
                disk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
            QCOMPARE(f.controller->addGeneratedTake(f.lineId, file, f.context()), work == u"store");
        }
        // The notes and the snapshot are written on the disk thread.
        processPendingEvents();

        const auto failure = f.controller->audioStoreFailure();
        QCOMPARE(failure ? failure->title : QString(), title);
        QCOMPARE(failure && failure->message.contains(QStringLiteral("couldn't keep a note")), toldUnnoted);
        if (failure && toldUnnoted)
            QVERIFY2(failure->message.contains(QStringLiteral("can't be offered again")), qPrintable(failure->message));
        // The project's disk is full: a save there would fail too, so the
        // user hears which disk to free, not to save.
        if (title.endsWith(u"Not Protected"))
            QVERIFY2(failure->message.contains(QStringLiteral("The disk that holds the project, %1, is full.").arg(f.folder.path))
                         && failure->message.endsWith(QStringLiteral(" Free some space on that disk."))
                         && !failure->message.contains(QStringLiteral("then save")),
                     qPrintable(failure->message));
        const QStringList registered = folderEntries(AudioUnderWay::registryFolder(StandardLocations::cachesFolder()));
        // A note in the caches registry appears only where the caches disk has room, that is, when
        // only the project's disk is full.
        QCOMPARE(registered.size(), full == u"project" ? 1 : 0);
        // A stored take is held by the recovery snapshot, which has the take records of the line
        // at index 1, unless another process holds the lock.
        if (work == u"store" && !lockElsewhere) {
            const auto snapshot = ProjectStore::loadProject(
                f.folder.path, f.folder.path + QStringLiteral("/.quillora/recovery.snapshot"));
            QVERIFY(snapshot);
            QCOMPARE(snapshot->project.lines.at(1).takes(), f.line().takes());
        }
        // Destroying the controller removes every note it left in the caches registry.
        f.controller.reset();
        QCOMPARE(folderEntries(AudioUnderWay::registryFolder(StandardLocations::cachesFolder())), QStringList{});
    }

    // Audio that is not in the project yet is an unsaved change: a save
    // that cannot store it writes the rest and says so, and the document
    // stays unsaved until the audio is in.
    void audioWaitingForRoomKeepsTheProjectUnsaved()
    {
        TakeFixture f;
        QVERIFY(f.open());
        // A freshly opened project has no unsaved changes, so the true result after the failed
        // generation comes from the held audio alone.
        QVERIFY(!f.controller->hasUnsavedChanges());
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        using Operation = FaultInjectingFileOperations::Operation;
        // The caches lie on another disk; the project's disk has room for
        // the small project file, not for the audio.
        disk.failAlways(Operation::RenameWithoutReplacing, EXDEV);
        disk.failCreatingInside(QFile::encodeName(f.folder.generated(QString()).chopped(1)), ENOSPC);
        const QString download = cachedFile();
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, download, f.context()));
        QVERIFY(f.controller->hasUnsavedChanges());

        const auto saved = f.controller->save();
        QVERIFY(!saved);
        // The save reports AudioNotStored, and its reason starts with the same message as the
        // failed generation.
        QCOMPARE(saved.error().kind, ProjectControllerError::Kind::AudioNotStored);
        QVERIFY(saved.error().failureReason()->startsWith(
            QStringLiteral("Couldn't store the generated audio in the project. The disk that holds the project, %1, "
                           "is full.")
                .arg(f.folder.path)));
        QVERIFY(f.controller->hasUnsavedChanges());
        // The held download is still in the caches folder and the line has no take.
        QVERIFY(QFile::exists(download));
        QVERIFY(f.line().takes().isEmpty());

        disk.stopFailing();
        // With room, the save stores the audio and leaves the document saved; reloading from disk
        // shows the take.
        QVERIFY(f.controller->save());
        QVERIFY(!f.controller->hasUnsavedChanges());
        QCOMPARE(f.line().takes().size(), 1);
        const auto reloaded = ProjectStore::loadProject(f.folder.path);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->project.lines[1].takes().size(), 1);
        QVERIFY(!QFile::exists(download));
    }

    // Space freed at any time is used within half a minute, however long
    // the disk stayed full: the retry goes on until the audio is in.
    void waitingAudioIsTriedAgainEveryHalfMinute()
    {
        TakeFixture f;
        QVERIFY(f.open());
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        disk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
        disk.failCreatingInside(QFile::encodeName(f.folder.generated(QString()).chopped(1)), ENOSPC);
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        // Each retry stores it on the disk thread.
        for (int retry = 0; retry < 3; ++retry) {
            // Each step moves the clock past the thirty-second retry interval, which starts a
            // retry.
            f.clock().advance(std::chrono::seconds(30));
            QVERIFY(f.controller->hasUnstoredAudio(f.lineId, AudioKind::Generated));
            // Waits for the retry on the disk thread; the disk is still full, so the audio still
            // waits afterwards.
            f.controller->finishStoringTakes();
            QVERIFY(f.controller->hasUnstoredAudio(f.lineId, AudioKind::Generated));
        }
        disk.stopFailing();
        // One more interval after room is freed is enough to store it, without a save.
        f.clock().advance(std::chrono::seconds(30));
        f.controller->finishStoringTakes();
        QVERIFY(f.controller->unstoredAudio().isEmpty());
        QCOMPARE(f.line().takes().size(), 1);
        // A take stored by a retry still gets the "Generate" undo step, since it is the line's
        // first take.
        QCOMPARE(f.controller->undoManager().undoActionName(), QStringLiteral("Generate"));
    }

    void theRetryGoesOnWhileADeletedLinesAudioWaits_data()
    {
        // Whether another line also has audio waiting, which the same retry can store before it
        // meets the deleted line's audio.
        QTest::addColumn<bool>("otherStored");
        QTest::newRow("only the deleted line's audio waits") << false;
        QTest::newRow("another line's audio is stored by the same retry") << true;
    }
    // A retry that passes over a deleted line's audio keeps the retries
    // going: once the deletion is undone and there is room, the take goes
    // in within half a minute, without the user saving.
    void theRetryGoesOnWhileADeletedLinesAudioWaits()
    {
        QFETCH(bool, otherStored);
        TakeFixture f;
        QVERIFY(f.open());
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        disk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
        disk.failCreatingInside(QFile::encodeName(f.folder.generated(QString()).chopped(1)), ENOSPC);
        const QUuid other = f.project.lines.constFirst().lineId();
        // Waiting first, so the retry stores it before it reaches the
        // deleted line's audio.
        if (otherStored)
            QVERIFY(!f.controller->addGeneratedTake(other, cachedFile(), f.context()));
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        processPendingEvents();
        // Deleted while its audio waits; the room freed just after makes the next retry able to
        // store audio.
        f.controller->deleteLine(f.lineId);
        disk.stopFailing();

        f.clock().advance(std::chrono::seconds(30));
        f.controller->finishStoringTakes(); // a take goes in on the disk thread
        // The deleted line's audio is passed over and kept waiting, while the other line's take,
        // if any, is stored.
        QVERIFY(f.controller->hasUnstoredAudio(f.lineId, AudioKind::Generated));
        QCOMPARE(f.controller->line(other)->takes().size(), otherStored ? 1 : 0);
        // The retry's store of the other line may be an undo step of its own on top of the
        // deletion, so up to two undos are needed to bring the line back.
        for (int step = 0; step < 2 && !f.controller->line(f.lineId); ++step) {
            processPendingEvents();
            f.controller->undoManager().undo();
        }
        QVERIFY(f.controller->line(f.lineId));
        // The line is back without its take; it waits for the next retry.
        QVERIFY(f.line().takes().isEmpty());

        // A later retry stores it, which shows the retries did not stop when they passed over the
        // deleted line.
        f.clock().advance(std::chrono::seconds(30));
        f.controller->finishStoringTakes();
        QVERIFY(f.controller->unstoredAudio().isEmpty());
        QCOMPARE(f.line().takes().size(), 1);
        QVERIFY(QFile::exists(f.folder.generated(f.line().takes().constFirst().filename)));
    }

    void waitingAudioGoesAndComesBackWithItsLine_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("undone");
        QTest::newRow("a take, the deletion undone") << false << true;
        QTest::newRow("a take, saved without its line") << false << false;
        QTest::newRow("a recording, the deletion undone") << true << true;
        QTest::newRow("a recording, saved without its line") << true << false;
    }
    // Audio waiting for room belongs to its line: deleting the line keeps
    // it waiting (the retries, another line's audio and the clock leave it
    // alone), undoing the deletion brings it back to be stored, and only a
    // save without the line lets it go. Until then the project is unsaved.
    void waitingAudioGoesAndComesBackWithItsLine()
    {
        QFETCH(bool, recording);
        QFETCH(bool, undone);
        const AudioKind kind = recording ? AudioKind::SourceRecording : AudioKind::Generated;
        TakeFixture f;
        QVERIFY(f.open());
        // Saved first, so any unsaved change seen afterwards comes from the held audio or the
        // deletion.
        QVERIFY(f.controller->save());
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        disk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
        // The folder where files can't be created: the recordings folder for a recording,
        // otherwise the Generated folder.
        const QString full = recording ? ProjectStore::recordingsFolder(f.folder.path)
                                       : f.folder.generated(QString()).chopped(1);
        disk.failCreatingInside(QFile::encodeName(full), ENOSPC);
        const QString file = cachedFile(recording ? QStringLiteral("direction_%1.wav") : QStringLiteral("tts_%1.wav"));
        const ProjectController::GenerationRequestContext context = f.context();
        // Attaches the recording to the line; with the folder full it waits like a take.
        if (recording)
            f.controller->attachDirectionRecording(file, f.lineId, 1.5);
        else
            QVERIFY(!f.controller->addGeneratedTake(f.lineId, file, context));
        QVERIFY(f.controller->hasUnstoredAudio(f.lineId, kind));
        // Waiting audio leaves one note in the project's hidden folder.
        QCOMPARE(audioNotes(f.folder.path).size(), 1);

        processPendingEvents();
        f.controller->deleteLine(f.lineId);
        QVERIFY(!f.controller->line(f.lineId));
        // 34 seconds passes the thirty-second retry interval, yet the deleted line's audio must
        // stay waiting.
        f.clock().advance(std::chrono::seconds(34));
        const QUuid other = f.project.lines.constFirst().lineId();
        // Another line's audio, added while the disk is still full, must not take the deleted
        // line's audio with it.
        if (recording)
            f.controller->attachDirectionRecording(cachedFile(QStringLiteral("direction_%1.wav")), other, 1.0);
        else
            f.controller->addGeneratedTake(other, cachedFile(), context);
        QVERIFY(f.controller->hasUnstoredAudio(f.lineId, kind));
        QVERIFY(QFile::exists(file));
        QVERIFY(f.controller->hasUnsavedChanges());

        disk.stopFailing();
        processPendingEvents();
        if (undone)
            f.controller->undoManager().undo();
        // With room, the save stores what waits. If the deletion was undone, the line's audio goes
        // in; if not, the save without the line lets that audio go. Either way no notes remain.
        QVERIFY(f.controller->save());
        QVERIFY(f.controller->unstoredAudio().isEmpty());
        QVERIFY(!f.controller->hasUnsavedChanges());
        QVERIFY(audioNotes(f.folder.path).isEmpty());
        // The save stored the other line's audio as a step of its own.
        for (int step = 0; !undone && step < 2 && !f.controller->line(f.lineId); ++step) {
            processPendingEvents();
            f.controller->undoManager().undo();
        }
        const std::optional<ProjectLine> back = f.controller->line(f.lineId);
        QVERIFY(back);
        const qsizetype stored = recording ? back->sourceRecordings().size() : back->takes().size();
        // The line brought back after the save has its audio only when the deletion was undone
        // before saving.
        QCOMPARE(stored, undone ? 1 : 0);
        if (undone) {
            QVERIFY(!QFile::exists(file)); // moved into the project
            const auto reloaded = ProjectStore::loadProject(f.folder.path);
            QVERIFY(reloaded);
            const ProjectLine saved = reloaded->project.lines.at(1);
            QCOMPARE(saved.lineId(), f.lineId);
            QCOMPARE(recording ? saved.sourceRecordings().size() : saved.takes().size(), 1);
        }
    }

    void aTakeMovedOnTheDiskThreadReachesItsLineWhateverHappensMeanwhile_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("its line deleted, the deletion undone") << "deleted";
        QTest::newRow("a Save As") << "save as";
        QTest::newRow("the controller goes") << "gone";
    }
    // The pipeline's take is moved into the project off the window's
    // thread: until then the line is still generating, and a deletion, a
    // Save As or the controller's end meanwhile loses nothing and never
    // puts the take on the wrong line.
    void aTakeMovedOnTheDiskThreadReachesItsLineWhateverHappensMeanwhile()
    {
        QFETCH(QString, meanwhile);
        // Declared before the fixture, so it is destroyed after the controller.
        QTemporaryDir elsewhere; // outlives the controller, which a Save As moves there
        TakeFixture f;
        QVERIFY(f.open());
        QVERIFY(f.controller->save());
        const QString file = cachedFile();
        // The project's disk lane waits until the test lets it go on.
        std::mutex mutex;
        std::condition_variable released;
        bool open = meanwhile != u"deleted";
        f.controller->diskLane().post([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
        });
        const auto release = [&] {
            std::lock_guard lock(mutex);
            open = true;
            released.notify_all();
        };
        // Opens the gate when the test ends, so the lane is never left blocked.
        const auto releaseAtEnd = qScopeGuard(release);
        // Starts the move on the disk thread; the line gets no take until the result arrives.
        QVERIFY(f.controller->addGeneratedTakeInBackground(f.lineId, file, f.context()));
        if (meanwhile == u"gone") {
            // The controller is destroyed while the move is pending; the move still happens, and
            // its note names the file in the Generated folder.
            f.controller.reset();
            // Its note names the take where the move left it, for the next
            // opening to offer.
            const QStringList notes = audioNotes(f.folder.path);
            QCOMPARE(notes.size(), 1);
            const QStringList generated = folderEntries(f.folder.generated(QString())).filter(QStringLiteral(".wav"));
            QCOMPARE(generated.size(), 1);
            const auto bytes = readFileBytes(f.folder.path + QStringLiteral("/.quillora/") + notes.constFirst());
            QVERIFY2(bytes.contains(generated.constFirst().toUtf8()), bytes.constData());
            QVERIFY(!QFile::exists(file));
            return;
        }
        // Until the move's result arrives, the line counts as generating and has no take.
        QVERIFY(f.controller->isGenerationUnderWay());
        QCOMPARE(f.line().takes().size(), 0);
        if (meanwhile == u"deleted") {
            f.controller->deleteLine(f.lineId);
            release();
            OrderedDiskWork::drain();
            processPendingEvents();
            // After the deletion the move has finished: the audio waits for its line, and the
            // other line gets no take.
            QVERIFY(!f.controller->isGenerationUnderWay());
            QVERIFY(f.controller->hasUnstoredAudio(f.lineId, AudioKind::Generated));
            QCOMPARE(f.controller->line(f.project.lines.constFirst().lineId())->takes().size(), 0);
            // Undoing the deletion brings the line back, and the save stores its waiting take.
            f.controller->undoManager().undo();
            QVERIFY(f.controller->line(f.lineId));
            QVERIFY(f.controller->save());
        } else if (meanwhile == u"save as") {
            // A Save As while the take is moving still writes the take into the copy, and its file
            // sits in the copy's Generated folder.
            const auto saved = f.controller->performSaveAs(elsewhere.filePath(QStringLiteral("Copy")));
            QVERIFY(saved);
            const auto copy = ProjectStore::loadProject(*saved);
            QVERIFY(copy);
            QCOMPARE(copy->project.lines.at(1).takes().size(), 1);
            QVERIFY(QFile::exists(ProjectStore::generatedAudioFolder(*saved) + u'/'
                                  + copy->project.lines.at(1).takes().constFirst().filename));
        }
        OrderedDiskWork::drain();
        processPendingEvents();
        QVERIFY(!f.controller->isGenerationUnderWay());
        const ProjectLine line = f.line();
        QCOMPARE(line.takes().size(), 1);
        QCOMPARE(line.activeTakeId(), line.takes().constFirst().id);
        QVERIFY(QFile::exists(f.controller->generatedAudioURL(line).value_or(QString())));
        QVERIFY(!QFile::exists(file));
        if (meanwhile == u"nothing")
            QCOMPARE(f.controller->undoManager().undoActionName(), QStringLiteral("Generate"));
        // After a Save As the controller works on the copy, so the original folder's checks below
        // no longer apply.
        if (meanwhile == u"save as")
            return;
        QVERIFY(f.controller->save());
        // The save leaves no audio notes in the project folder, and reloading from disk shows one
        // take.
        QVERIFY(audioNotes(f.folder.path).isEmpty());
        const auto reloaded = ProjectStore::loadProject(f.folder.path);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->project.lines.at(1).takes().size(), 1);
    }

    void paidAudioHeldInMemoryGoesWhereThereIsRoom_data()
    {
        QTest::addColumn<bool>("projectHasRoom");
        QTest::newRow("the project's disk has room") << true;
        QTest::newRow("no disk has room until some is freed") << false;
    }
    // A reply the client could not write waits in memory: the caches are
    // tried first, then the project's own folder, and until one takes it
    // the document stays unsaved.
    void paidAudioHeldInMemoryGoesWhereThereIsRoom()
    {
        QFETCH(bool, projectHasRoom);
        // A real service-format mp3 from the fixtures; problem() says why it is missing.
        const QByteArray mp3 = AudioFixtures::shared().serviceAudio(QStringLiteral("mp3_44100_128"));
        QVERIFY2(!mp3.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        const auto reply = std::make_shared<const UnwrittenAudio>(
            UnwrittenAudio{{mp3}, QString(), QStringLiteral("mp3"), QStringLiteral("tts"), 48000, 24,
                           AudioFileError{AudioFileError::Operation::SaveBytes, QStringLiteral("tts_src.mp3"),
                                          QStringLiteral("No space left on device"), ENOSPC}});
        TakeFixture f;
        QVERIFY(f.open());
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        const QString cachesFolder = StandardLocations::cachesFolder();
        QVERIFY(QDir().mkpath(cachesFolder));
        const QStringList cachedBefore = folderEntries(cachesFolder);
        // The caches folder refuses new files, so the reply skips it and the project's folder is
        // tried next.
        disk.failCreatingInside(QFile::encodeName(cachesFolder), ENOSPC);
        if (!projectHasRoom)
            disk.failAlways(FaultInjectingFileOperations::Operation::Write, ENOSPC);

        // Converted and moved in on the disk thread.
        QVERIFY(f.controller->addGeneratedAudio(f.lineId, reply, f.context()));
        f.controller->finishStoringTakes();
        const QString generated = f.folder.generated(QString());
        QCOMPARE(f.line().takes().size(), projectHasRoom ? 1 : 0);
        // Nothing is left in the caches folder in either case.
        QCOMPARE(folderEntries(cachesFolder), cachedBefore);
        if (!projectHasRoom) {
            QVERIFY(f.controller->hasUnstoredAudio(f.lineId, AudioKind::Generated));
            QVERIFY(f.controller->hasUnsavedChanges());
            QVERIFY(f.controller->audioStoreFailure()->message.contains(QStringLiteral("held only in memory")));
            // Nothing was written into the Generated folder, apart from its placeholder.
            QCOMPARE(folderEntries(generated), QStringList{QStringLiteral(".gitkeep")});
            disk.stopFailing();
            // Once room is freed, the next retry stores the reply held in memory.
            f.clock().advance(std::chrono::seconds(30));
            f.controller->finishStoringTakes();
        }
        QVERIFY(f.controller->unstoredAudio().isEmpty());
        QCOMPARE(folderEntries(cachesFolder), cachedBefore);
        const QList<Take> takes = f.line().takes();
        QCOMPARE(takes.size(), 1);
        // Only the take: no working or temporary files left beside it.
        QCOMPARE(folderEntries(generated), (QStringList{QStringLiteral(".gitkeep"), takes.first().filename}));
        // The stored take opens as audio with the reply's format: the reply says 48000 and 24, and
        // the reader reports a 48000.0 Hz sample rate and a 24-bit depth.
        const auto reader = AudioFiles::shared()->openForReading(*f.controller->takeFileURL(takes.first()));
        QVERIFY(reader);
        QCOMPARE((*reader)->processingFormat().sampleRate, 48000.0);
        QCOMPARE((*reader)->linearPCMBitDepth(), std::optional(24));
    }

    // A project without a folder has only the caches folder for a paid
    // reply: when that disk is full, the alert names it, so the user frees
    // space on the right disk.
    void paidAudioTheCachesDiskHasNoRoomForNamesThatDisk()
    {
        const auto reply = std::make_shared<const UnwrittenAudio>(
            UnwrittenAudio{{QByteArrayLiteral("ID3 reply")}, QString(), QStringLiteral("mp3"), QStringLiteral("tts"), 44100, 16,
                           AudioFileError{AudioFileError::Operation::SaveBytes, QStringLiteral("tts_src.mp3"),
                                          QStringLiteral("No space left on device"), ENOSPC}});
        TakeFixture f;
        // Without a project folder, the caches folder is the only place a reply can go.
        QVERIFY(f.open(false));
        FaultInjectingFileOperations disk;
        f.controller->setFileOperations(disk);
        const QString cachesFolder = StandardLocations::cachesFolder();
        QVERIFY(QDir().mkpath(cachesFolder));
        disk.failCreatingInside(QFile::encodeName(cachesFolder), ENOSPC);

        // The reply waits on the disk thread, and finishStoringTakes waits for that attempt.
        f.controller->addGeneratedAudio(f.lineId, reply, f.context());
        f.controller->finishStoringTakes();
        QVERIFY(f.line().takes().isEmpty());
        const QString message = f.controller->audioStoreFailure()->message;
        // The message names the caches folder's disk as the full one and says the audio is held
        // only in memory.
        QVERIFY2(message.startsWith(QStringLiteral("Couldn't store the generated audio in the project. The disk that "
                                                   "holds Quillora's caches folder, %1, is full.")
                                        .arg(cachesFolder)),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("held only in memory")), qPrintable(message));
    }

    void noAudioFolderIsMadeOrWrittenThroughALink_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("the Generated folder") << "Audio Files/Generated";
        QTest::newRow("the Audio Files folder") << "Audio Files";
    }
    void noAudioFolderIsMadeOrWrittenThroughALink()
    {
        QFETCH(QString, linked);
        TakeFixture f;
        QVERIFY(f.open());
        QTemporaryDir outside;
        // The real folder is removed and replaced by a link to a folder outside the project.
        QVERIFY(QDir(f.folder.path + u'/' + linked).removeRecursively());
        QVERIFY(makeSymlink(outside.path(), f.folder.path + u'/' + linked));

        // The import refuses to go through the link; the message says the folder is a link to a
        // location outside the project, and nothing is written into the outside folder.
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        const QString message = f.controller->audioStoreFailure()->message;
        QVERIFY(message.startsWith(QStringLiteral("Couldn't store the generated audio in the project. The project's ")));
        QVERIFY(message.contains(QStringLiteral("is a link to a location outside the project")));
        QCOMPARE(folderEntries(outside.path()), QStringList{});
        QVERIFY(f.line().takes().isEmpty());
    }

    void withoutAFileOrAVoiceTheLinesGeneratedAudioIsClearedWithoutAStep()
    {
        TakeFixture f;
        QVERIFY(f.open());
        QVERIFY(f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        processPendingEvents();
        // Counted after the first take's events are processed, so only the calls below could add
        // to it.
        const qsizetype steps = f.controller->undoManager().undoStepCount();
        // Without a file, the line's active take and audio URL are cleared, but the take record
        // stays and no undo step is made.
        QVERIFY(!f.controller->addGeneratedTake(f.lineId, std::nullopt, f.context()));
        QVERIFY(!f.line().activeTakeId());
        QCOMPARE(f.line().takes().size(), 1);
        QVERIFY(!f.controller->runtimeState(f.lineId)->generatedAudioURL);

        const QUuid voiceless = idOf(f.project, QStringLiteral("First"));
        // A line without a voice and without a context gets no take.
        QVERIFY(!f.controller->addGeneratedTake(voiceless, cachedFile(), std::nullopt));
        QVERIFY(f.controller->line(voiceless)->takes().isEmpty());
        processPendingEvents();
        // Neither call added an undo step.
        QCOMPARE(f.controller->undoManager().undoStepCount(), steps);
    }

    void switchingAndTakingAudioOutOfUse()
    {
        TakeFixture f;
        QVERIFY(f.open());
        QVERIFY(f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        QVERIFY(f.controller->addGeneratedTake(f.lineId, cachedFile(), f.context()));
        // Waits until both takes' waveform work is done, so later counts of extractor calls start
        // from a known point.
        QVERIFY(waitUntil([&] { return f.controller->waveformExtractionTasks().isEmpty(); }));
        processPendingEvents();
        const QList<Take> takes = f.line().takes();
        const qsizetype steps = f.controller->undoManager().undoStepCount();

        // Switching to the take that is already active, or to an unknown id, adds no undo step.
        f.controller->switchTake(f.lineId, takes[1].id); // already active
        f.controller->switchTake(f.lineId, QUuid::createUuid());
        processPendingEvents();
        QCOMPARE(f.controller->undoManager().undoStepCount(), steps);

        // Takes the active take out of use: the take records and their files stay, and only the
        // active take and the URL are cleared.
        f.controller->deleteGeneratedAudio(f.lineId);
        QCOMPARE(f.controller->undoManager().undoActionName(), QStringLiteral("Delete Generated Audio"));
        QVERIFY(!f.line().activeTakeId());
        QCOMPARE(f.line().takes(), takes);
        QVERIFY(!f.controller->runtimeState(f.lineId)->generatedAudioURL);
        processPendingEvents();
        // With no active take, a second delete has nothing to do and adds no step, so the count
        // ends one above the start.
        f.controller->deleteGeneratedAudio(f.lineId); // nothing left to take out of use
        processPendingEvents();
        QCOMPARE(f.controller->undoManager().undoStepCount(), steps + 1);

        // Switching back to the first take makes "Switch Take", restores its URL, and asks for its
        // waveform a second time.
        f.controller->switchTake(f.lineId, takes[0].id);
        QCOMPARE(f.controller->undoManager().undoActionName(), QStringLiteral("Switch Take"));
        QCOMPARE(f.line().activeTakeId(), takes[0].id);
        const QString firstFile = f.folder.generated(takes[0].filename);
        QCOMPARE(f.controller->runtimeState(f.lineId)->generatedAudioURL, firstFile);
        QVERIFY(waitUntil([&] { return f.extractor.calls().count(firstFile) == 2; }));
        // Both take files are still in the Generated folder, besides the placeholder, after
        // switching and deleting.
        QStringList files = folderEntries(f.folder.path + QStringLiteral("/Audio Files/Generated"));
        files.removeAll(QStringLiteral(".gitkeep"));
        QCOMPARE(files, (QStringList{takes[0].filename, takes[1].filename}));
    }
};

// Runs the test class under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestProjectControllerTakes)
#include "tst_ProjectControllerTakes.moc"
