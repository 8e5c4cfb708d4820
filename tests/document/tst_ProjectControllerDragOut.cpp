/*
 * Tests how ProjectController joins a list of takes into one stitched file for dragging out, how
 * it copies or moves files into its private drag folder, and how it clears temporary audio at
 * launch. Each test builds a controller over a one-tab project. It drives the join through a
 * FaultInjectingAudioFiles installed as the shared audio-file layer, which can hold a join at a
 * step (Create, Write, Finish) or make a step fail. The tests then wait on call counts or on
 * stitchedDragPrepared signals. init gives each test isolated standard locations, an empty
 * stitched-audio folder and a fresh injector. cleanup lets any held step go and drains the
 * UserInitiated pool before the injector and locations are dropped, so no join outlives its test.
 */
#include "ControllerFixture.h"
#include "ProjectAudioFixture.h"

#include "document/ProjectController.h"
#include "model/AudioUnderWay.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "support/EventWait.h"
#include "support/PoolThreads.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;
using Step = FaultInjectingAudioFiles::Step;

namespace {

// Sets the item's modification time to `age` before `now`.
bool age(const QString &path, const QDateTime &now, std::chrono::seconds age)
{
    // For example, a clock at 1,000,000 s and an age of eight days (691,200 s) give 308,800 s
    // since the epoch.
    const qint64 seconds = now.toSecsSinceEpoch() - age.count();
    // Access and modification times are both set, to whole seconds. AT_SYMLINK_NOFOLLOW stamps a
    // link itself rather than its target, and the function reports true only when utimensat
    // returns 0.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// Every test shares the clock, the waveform extractor and the three takes; locations and faults
// are replaced per test.
class TestProjectControllerDragOut : public QObject {
    Q_OBJECT

    FakeClock clock;
    FakeWaveformExtractor extractor;
    // Recreated in init and reset last in cleanup, so each test's folders are its own and are only
    // dropped after every background join has ended.
    std::unique_ptr<IsolatedLocations> locations;
    // Installed with AudioFiles::setShared, so joins run by the controller pass through it and can
    // be held or failed at a Step.
    std::shared_ptr<FaultInjectingAudioFiles> faults;
    // Holds the takes for the whole test case; it and its files are removed when the test object
    // is destroyed.
    QTemporaryDir audio;
    QStringList takes;

    // Dereferences the optional folder URL, so it relies on the controller always reporting a
    // stitched-audio folder under the isolated locations.
    static QStringList stitchedFiles() { return folderEntries(*ProjectController::stitchedAudioFolderURL()); }

private slots:
    void initTestCase()
    {
        // The takes are made once and only read afterwards. The last argument differs per take
        // (300, 400, 500), so the byte comparisons in later tests can tell them apart.
        for (int i = 0; i < 3; ++i) {
            takes.append(audio.filePath(QStringLiteral("take%1.wav").arg(i)));
            QVERIFY(makeSound(takes.last(), 0.4, 48000, 24, 1, 300 + 100 * i));
        }
    }
    void init()
    {
        locations = std::make_unique<IsolatedLocations>();
        // Runs after the locations are replaced, so it empties the folder of this test's locations
        // and stitchedFiles() starts from nothing.
        ProjectController::removeStitchedAudioFolder();
        faults = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(faults);
    }
    void cleanup()
    {
        // Must come before waitForDone: a join still held at a step would otherwise never end and
        // the wait would not return.
        faults->release();
        backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
        // Cleared only after the pool is drained, so no running join has its audio-file layer
        // swapped out underneath it.
        AudioFiles::setShared(nullptr);
        locations.reset();
    }

    // A repeated request for a list that is being joined or already joined starts nothing. A
    // prepared file that has gone from disk counts as not prepared.
    void aPreparationRunsOncePerList()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock,
                                     extractor.function());
        QSignalSpy prepared(&controller, &ProjectController::stitchedDragPrepared);
        // Holds the first join at its Create step, so the next request arrives while it is still
        // running.
        faults->holdAt(Step::Create);
        const QStringList list{takes[0], takes[1]};
        controller.prepareStitchedDrag(list);
        QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);
        // Same list while held: the call count checked after release stays at 1, proving no second
        // join began.
        controller.prepareStitchedDrag(list);
        QVERIFY(controller.isPreparingStitchedDrag());
        // No URL is handed out while the join is running.
        QCOMPARE(controller.dragURLs(list), std::nullopt);
        faults->release();
        QUILLORA_WAIT_FOR(prepared.count() == 1);
        QCOMPARE(faults->calls(Step::Create), 1);
        const std::optional<QString> joined = controller.dragURLs(list);
        QVERIFY(joined && QFile::exists(*joined));
        // Prepared already: nothing runs again. Another order is another list.
        controller.prepareStitchedDrag(list);
        // A request for a list whose file is ready starts no new join.
        QVERIFY(!controller.isPreparingStitchedDrag());
        // Lists are matched in order: the same takes reversed have no prepared file.
        QCOMPARE(controller.dragURLs({takes[1], takes[0]}), std::nullopt);

        // A prepared file deleted from disk is joined again.
        QVERIFY(QFile::remove(*joined));
        // dragURLs checks the file on disk, not just its record, so the deleted join yields
        // nothing.
        QCOMPARE(controller.dragURLs(list), std::nullopt);
        controller.prepareStitchedDrag(list);
        QVERIFY(controller.isPreparingStitchedDrag());
        QUILLORA_WAIT_FOR(prepared.count() == 2);
        QVERIFY(controller.dragURLs(list));
        // The second Create comes from the re-join after the file was deleted.
        QCOMPARE(faults->calls(Step::Create), 2);
    }

    // Of several lists requested while joins run, only the latest request's file survives.
    // Superseded joins still finish but delete their output.
    void onlyTheNewestListKeepsAFile()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock,
                                     extractor.function());
        QSignalSpy prepared(&controller, &ProjectController::stitchedDragPrepared);
        faults->holdAt(Step::Create);
        const QStringList first{takes[0], takes[1]};
        const QStringList second{takes[1], takes[2]};
        controller.prepareStitchedDrag(first);
        // The first join runs until the others were asked for; they may wait
        // for a thread of their own meanwhile.
        QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);
        // Supersedes the first list while its join is still held.
        controller.prepareStitchedDrag(second);
        // The first list again while both run: still a new join of its own.
        controller.prepareStitchedDrag(first);
        QVERIFY(controller.isPreparingStitchedDrag());
        faults->release();
        // A single prepared signal: superseded joins report nothing.
        QUILLORA_WAIT_FOR(prepared.count() == 1);
        // The superseded joins end too, and their files go.
        backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
        // Three Creates, one per request, because the repeat of the first list did not reuse the
        // held join.
        QCOMPARE(faults->calls(Step::Create), 3);
        // Polled rather than compared at once, since the superseded joins' files are removed as
        // those joins wind down.
        QUILLORA_WAIT_FOR(stitchedFiles().size() == 1);
        const std::optional<QString> joined = controller.dragURLs(first);
        QVERIFY(joined);
        // The superseded second list keeps no file, and the folder holds only the newest join's
        // file.
        QCOMPARE(controller.dragURLs(second), std::nullopt);
        QCOMPARE(stitchedFiles(), QStringList{QFileInfo(*joined).fileName()});
    }

    // Qt paints a large area in parts on its global thread pool and waits
    // for them: a join, however long it takes, must leave that pool alone,
    // even on a machine of one core.
    void aJoinUnderWayLeavesPaintingAlone()
    {
        // Each pool is given a count of 1, the one-core case the comment above describes; the held
        // join occupies ours.
        const PoolThreads qt(*QThreadPool::globalInstance(), 1);
        const PoolThreads ours(backgroundPool(BackgroundPriority::UserInitiated), 1);
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock,
                                     extractor.function());
        QSignalSpy prepared(&controller, &ProjectController::stitchedDragPrepared);
        faults->holdAt(Step::Create);
        controller.prepareStitchedDrag({takes[0], takes[1]});
        QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);

        // Painted on a thread of its own, so that a painting that waits for
        // the pool can still end once the join is let go.
        std::atomic_bool painted = false;
        // The painting runs on a separate std::thread because a painting blocked behind the join
        // would otherwise block the test thread that must let the join go.
        std::thread painting([&] {
            QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(40, 80, 200, 128));
            // A near full-image antialiased ellipse, a large area of the kind the comment above
            // says Qt paints in parts on its global pool.
            painter.drawEllipse(QRectF(8, 8, 1000, 1000));
            painter.end();
            painted = true;
        });
        // Evaluated while the join is still held at Create. If the join were holding Qt's only
        // global thread, the painting would wait for it and this would time out.
        const bool inTime = pollUntil([&] { return painted.load(); });
        // Released before joining the thread and before QVERIFY. A painting stuck behind the join
        // can then end, and an early return never destroys a joinable std::thread, which would
        // call std::terminate.
        faults->release();
        painting.join();
        QVERIFY(inTime);
        QUILLORA_WAIT_FOR(prepared.count() == 1);
    }

    // A join that fails at a write removes its partial output, clears the preparing state and
    // still emits stitchedDragPrepared, so a later request can try again.
    void aFailedJoinLeavesNothingAndIsTriedAgain()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock,
                                     extractor.function());
        QSignalSpy prepared(&controller, &ProjectController::stitchedDragPrepared);
        // Makes a Write step fail; the retry at the end succeeds, so the failure touches only the
        // first join.
        faults->failOn(Step::Write, 1);
        const QStringList list{takes[0], takes[2]};
        controller.prepareStitchedDrag(list);
        // The signal fires for the failure as well, which is how the test knows the join has
        // ended.
        QUILLORA_WAIT_FOR(prepared.count() == 1);
        QCOMPARE(controller.dragURLs(list), std::nullopt);
        QVERIFY(!controller.isPreparingStitchedDrag());
        // No partial file stays in the stitched-audio folder.
        QCOMPARE(stitchedFiles(), QStringList{});
        controller.prepareStitchedDrag(list);
        QUILLORA_WAIT_FOR(prepared.count() == 2);
        QVERIFY(controller.dragURLs(list));
    }

    // Runs the release test once with the file already prepared and once with the join still held
    // at Finish when the controller is destroyed.
    void releaseDeletesThePreparedFile_data()
    {
        QTest::addColumn<bool>("stillJoining");
        QTest::newRow("prepared") << false;
        QTest::newRow("still joining") << true;
    }
    // Destroying the controller must leave no stitched file, whether the join had finished or was
    // still running.
    void releaseDeletesThePreparedFile()
    {
        QFETCH(bool, stillJoining);
        const QStringList list{takes[0], takes[1]};
        {
            ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock,
                                         extractor.function());
            QSignalSpy prepared(&controller, &ProjectController::stitchedDragPrepared);
            // Held at Finish, so the output exists but the join has not completed when the
            // controller goes.
            if (stillJoining)
                faults->holdAt(Step::Finish);
            controller.prepareStitchedDrag(list);
            if (stillJoining)
                QUILLORA_WAIT_FOR(faults->calls(Step::Finish) == 1);
            else
                QUILLORA_WAIT_FOR(prepared.count() == 1);
        }
        // Released only after the controller's scope has closed, so the held join completes with
        // no controller left to take its file.
        faults->release();
        backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
        // Lets events queued for this thread by the finished join run before the folder is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(stitchedFiles(), QStringList{});
    }

    // copyIntoDragFolder makes copies under file names it cleans up, skips sources that are
    // missing, and replaces an earlier copy of the same name atomically.
    void dragCopiesAreSafeAndReplacedByName()
    {
        const QString dragFolder = *StandardLocations::privateTemporaryFolder() + QStringLiteral("/QuilloraDrag");
        // Four sources: a plain name, one with a path climbing upwards that differs from the first
        // only in case, one with a control character, and one whose source does not exist.
        const QStringList first = ProjectController::copyIntoDragFolder(
            {{takes[0], QStringLiteral("Narrator - Hello.01.wav")},
             {takes[1], QStringLiteral("../../Narrator - HELLO.01.wav")},
             {takes[2], QStringLiteral("bell\a.wav")},
             {audio.filePath(QStringLiteral("missing.wav")), QStringLiteral("missing.wav")}});
        // The missing source yields no entry, so four requests give three paths.
        QCOMPARE(first.size(), 3);
        QCOMPARE(QFileInfo(first[0]).fileName(), QStringLiteral("Narrator - Hello.01.wav"));
        // The leading "../../" is dropped, and a name clashing with the first except in case gets
        // " 2" before its extension.
        QCOMPARE(QFileInfo(first[1]).fileName(), QStringLiteral("Narrator - HELLO.01 2.wav"));
        // The name containing a control character is replaced by "audio.wav".
        QCOMPARE(QFileInfo(first[2]).fileName(), QStringLiteral("audio.wav"));
        for (qsizetype i = 0; i < 3; ++i) {
            // Every copy lands directly in the private drag folder and matches its source byte for
            // byte.
            QCOMPARE(FileSystem::parentFolder(first[i]), dragFolder);
            QCOMPARE(readFileBytes(first[i]), readFileBytes(takes[i]));
        }
        // A later drag of the same name replaces the copy in one step: one
        // copy per name, and a drop target still reading the earlier one
        // reads it whole.
        QFile stillReading(first[0]);
        // Keeps a handle on the earlier copy open, as a drop target might.
        QVERIFY(stillReading.open(QIODevice::ReadOnly));
        const QStringList second =
            ProjectController::copyIntoDragFolder({{takes[2], QStringLiteral("Narrator - Hello.01.wav")}});
        // The same name maps to the same path, with the new bytes of takes[2].
        QCOMPARE(second, QStringList{first[0]});
        QCOMPARE(readFileBytes(second[0]), readFileBytes(takes[2]));
        // The open handle still reads the old take whole, so the new copy replaced the old one by
        // name rather than being written into the open file.
        QCOMPARE(stillReading.readAll(), readFileBytes(takes[0]));
        // Still three entries: replacing made no new name.
        QCOMPARE(folderEntries(dragFolder).size(), 3);

        // A join made for the drag alone moves in: nothing is copied and
        // nothing is left in the stitched-audio folder.
        const auto joined = ProjectController::concatenateAudio({takes[0], takes[1]}, true);
        QVERIFY(joined);
        const QByteArray joinedBytes = readFileBytes(*joined);
        const QStringList moved =
            ProjectController::copyIntoDragFolder({{*joined, QStringLiteral("Narrator - Lines.wav"), true}});
        QCOMPARE(moved.size(), 1);
        QCOMPARE(readFileBytes(moved[0]), joinedBytes);
        QCOMPARE(stitchedFiles(), QStringList{});
        // The moved join adds a fourth name to the drag folder.
        QCOMPARE(folderEntries(dragFolder).size(), 4);
    }

    // ---- The launch clean-up

    // Another Quillora (of another session of the user) may be using the
    // caches folder: then only what is a week old goes. Alone, every
    // working file of ours that no note names goes at once.
    void theLaunchCleanUpRemovesOnlyOldFilesOfOurs_data()
    {
        // With another Quillora holding the caches folder, only week-old files go. When alone,
        // recent working files no note names go too.
        QTest::addColumn<bool>("alone");
        QTest::newRow("another Quillora uses the caches folder") << false;
        QTest::newRow("no other Quillora") << true;
    }
    void theLaunchCleanUpRemovesOnlyOldFilesOfOurs()
    {
        QFETCH(bool, alone);
        QProcess other;
        if (!alone) {
            QDir().mkpath(StandardLocations::cachesFolder());
            // A child holds a shared flock on the caches folder for ten minutes, as another
            // running Quillora would.
            other.start(QStringLiteral("flock"), {QStringLiteral("--shared"),
                                                  StandardLocations::cachesFolder(),
                                                  QStringLiteral("-c"), QStringLiteral("echo held; sleep 600")});
            // Waits for "held" so the lock is certainly taken before the clean-up runs.
            QVERIFY(other.waitForReadyRead(60000));
            QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
        }
        // Stops the child on every exit from the test, including a failed QVERIFY.
        const auto stopOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });
        const QDateTime now = clock.now();
        const QString temporary = *StandardLocations::privateTemporaryFolder();
        const QString caches = StandardLocations::cachesFolder();
        const QString uuid = uuidText(QUuid::createUuid());
        // A lower-case UUID is used alongside the standard form, so both spellings must be
        // recognised.
        const QString lower = uuidText(QUuid::createUuid()).toLower();
        const auto make = [&](const QString &path, std::chrono::seconds old) {
            QVERIFY(writeFileBytes(path, "x"));
            QVERIFY(age(path, now, old));
        };
        using namespace std::chrono;
        // Eight and six days fall either side of the one-week limit.
        const seconds eightDays = hours(24 * 8);
        const seconds sixDays = hours(24 * 6);
        // Removed in both rows: known prefixes, a UUID in either case and a short extension; even
        // the five-character ".a1b2c" counts.
        const QStringList gone{QStringLiteral("tts_") + uuid + QStringLiteral(".mp3"),
                               QStringLiteral("sts_src_") + lower + QStringLiteral(".wav"),
                               QStringLiteral("voice_preview_") + uuid + QStringLiteral(".mp3"),
                               QStringLiteral("direction_") + uuid + QStringLiteral(".wav"),
                               QStringLiteral("padded_") + uuid + QStringLiteral(".a1b2c")};
        // Kept: an upper-case prefix, no extension, a six-character extension, a ".part" suffix, a
        // trailing newline and an unrelated name.
        const QStringList kept{QStringLiteral("TTS_") + uuid + QStringLiteral(".mp3"),
                               QStringLiteral("tts_") + uuid,
                               QStringLiteral("tts_") + uuid + QStringLiteral(".abcdef"),
                               QStringLiteral("tts_") + uuid + QStringLiteral(".mp3.part"),
                               QStringLiteral("tts_") + uuid + QStringLiteral(".mp3\n"),
                               QStringLiteral("notes.txt")};
        for (const QString &name : gone + kept)
            make(caches + u'/' + name, eightDays);
        // Six days old, so it goes only when no other Quillora holds the caches folder.
        make(caches + QStringLiteral("/tts_") + lower + QStringLiteral(".mp3"), sixDays);
        // A folder with a matching name, and files below the caches folder.
        const QString matchingFolder = caches + QStringLiteral("/sts_") + uuid + QStringLiteral(".wav");
        make(matchingFolder + QStringLiteral("/tts_") + uuid + QStringLiteral(".mp3"), eightDays);
        QVERIFY(age(matchingFolder, now, eightDays));

        make(temporary + QStringLiteral("/QuilloraDrag/old/a.wav"), sixDays);
        // Aged after its file was written, since creating that file reset the folder's time; the
        // folder's own age decides, so "old" goes although its file is six days old.
        QVERIFY(age(temporary + QStringLiteral("/QuilloraDrag/old"), now, eightDays));
        make(temporary + QStringLiteral("/QuilloraDrag/recent/b.wav"), eightDays);
        // The reverse case: a recent folder is kept although its file is eight days old.
        QVERIFY(age(temporary + QStringLiteral("/QuilloraDrag/recent"), now, sixDays));
        make(temporary + QStringLiteral("/QuilloraDrag/old.wav"), eightDays);
        // A minute-old undo file; the whole undo folder is expected gone in both rows.
        make(temporary + QStringLiteral("/QuilloraDirectionAudioUndo/just-now.wav"), seconds(60));
        // Somebody else's folder of the same name in the shared temporary folder.
        make(QDir::tempPath() + QStringLiteral("/QuilloraDrag/theirs.wav"), eightDays);
        // Registrations of audio under way that a killed process was writing,
        // and one a running process is writing.
        const QString registry = AudioUnderWay::registryFolder(caches);
        const QString halfWritten = QStringLiteral(".%1.tmp-%2-3f4e").arg(uuid).arg(endedProcessId());
        const QString beingWritten = QStringLiteral(".%1.tmp-%2-5a6b").arg(lower).arg(QCoreApplication::applicationPid());
        make(registry + u'/' + halfWritten, seconds(60));
        make(registry + u'/' + beingWritten, seconds(60));
        // Replies a killed process was writing, a minute ago, and one a
        // running process is writing.
        const QString halfWrittenReply =
            QStringLiteral(".tts_src_%1.mp3.tmp-%2-1c2d").arg(uuid).arg(endedProcessId());
        const QString replyBeingWritten =
            QStringLiteral(".sts_src_%1.wav.tmp-%2-7e8f").arg(lower).arg(QCoreApplication::applicationPid());
        // Hidden partial replies follow the same rule: the ended process's one goes, the running
        // one's stays.
        make(caches + u'/' + halfWrittenReply, seconds(60));
        make(caches + u'/' + replyBeingWritten, seconds(60));

        // Replies as they came, with their heads: one a note names (its
        // process was killed and its project not opened since), one nothing
        // names (a take already stored, or dropped, when its process went).
        const QString noted = caches + QStringLiteral("/tts_reply_") + uuid + QStringLiteral(".mp3");
        const QString unnamed = caches + QStringLiteral("/sts_reply_") + lower + QStringLiteral(".wav");
        for (const QString &reply : {noted, unnamed}) {
            make(reply, seconds(60));
            make(reply + QStringLiteral(".head"), seconds(60));
        }
        QTemporaryDir project;
        AudioUnderWayNote note;
        note.kind = AudioUnderWayNote::Kind::Generated;
        note.lineId = QUuid::createUuid();
        note.file = noted;
        note.owner = "pid 1";
        // The note in a live project names the noted reply, which is kept in both rows though
        // nothing else protects it.
        QVERIFY(AudioUnderWay::write(project.path(), note));
        // A week old, one registered for a project deleted since, and one
        // that stood alone, its project's disk having had no room for the
        // note: the first is no note any more, the second is all there is.
        const QString ofADeletedProject =
            caches + QStringLiteral("/tts_reply_") + uuidText(QUuid::createUuid()) + QStringLiteral(".mp3");
        const QString standingAlone =
            caches + QStringLiteral("/sts_reply_") + uuidText(QUuid::createUuid()) + QStringLiteral(".wav");
        {
            QTemporaryDir deleted;
            AudioUnderWayNote ofDeleted = note;
            ofDeleted.file = ofADeletedProject;
            // The deleted QTemporaryDir removes its project at the end of this block, leaving a
            // registration for a project that no longer exists.
            QVERIFY(AudioUnderWay::write(deleted.path(), ofDeleted));
            QTemporaryDir full;
            FaultInjectingFileOperations noRoom;
            // Creating anything beneath full fails with ENOSPC, so the note cannot go in the
            // project. The write still succeeds, leaving only the registration.
            noRoom.failCreatingBeneath(QFile::encodeName(full.path()), ENOSPC);
            AudioUnderWayNote single = note;
            single.file = standingAlone;
            QVERIFY(AudioUnderWay::write(full.path(), single, std::nullopt, noRoom));
        }
        for (const QString &reply : {ofADeletedProject, standingAlone}) {
            make(reply, eightDays);
            make(reply + QStringLiteral(".head"), eightDays);
        }
        // Only visible registrations are aged; the hidden .tmp- ones must keep their one-minute
        // age to test the process-id rule.
        for (const QString &registration : folderEntries(registry))
            if (!registration.startsWith(u'.'))
                QVERIFY(age(registry + u'/' + registration, now, eightDays));

        ProjectController::cleanUpTemporaryAudio(clock);

        for (const QString &name : gone)
            QVERIFY2(!QFileInfo::exists(caches + u'/' + name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(caches + u'/' + name), qPrintable(name));
        // The six-day lower-case file survives only when another Quillora holds the lock.
        QCOMPARE(QFileInfo::exists(caches + QStringLiteral("/tts_") + lower + QStringLiteral(".mp3")), !alone);
        QVERIFY(QFileInfo::exists(noted) && QFileInfo::exists(noted + QStringLiteral(".head")));
        // The deleted project's eight-day reply goes with its head, while the reply standing alone
        // is kept because its registration is all that names it.
        QVERIFY(!QFileInfo::exists(ofADeletedProject) && !QFileInfo::exists(ofADeletedProject + QStringLiteral(".head")));
        QVERIFY(QFileInfo::exists(standingAlone) && QFileInfo::exists(standingAlone + QStringLiteral(".head")));
        QStringList registered = folderEntries(registry);
        registered.removeIf([](const QString &name) { return name.startsWith(u'.'); });
        // The noted reply's and the standing-alone reply's registrations remain.
        QCOMPARE(registered.size(), 2); // the deleted project's went
        // A recent reply nothing names goes at once only when alone.
        QCOMPARE(QFileInfo::exists(unnamed), !alone);
        QCOMPARE(QFileInfo::exists(unnamed + QStringLiteral(".head")), !alone);
        QVERIFY(QFileInfo::exists(matchingFolder + QStringLiteral("/tts_") + uuid + QStringLiteral(".mp3")));
        // Only the recent drag folder is left; the old folder and the loose old.wav are gone.
        QCOMPARE(folderEntries(temporary + QStringLiteral("/QuilloraDrag")), QStringList{"recent"});
        QVERIFY(QFileInfo::exists(temporary + QStringLiteral("/QuilloraDrag/recent/b.wav")));
        QVERIFY(!QFileInfo::exists(temporary + QStringLiteral("/QuilloraDirectionAudioUndo")));
        // The system temporary folder is not touched: only the private temporary folder is
        // cleaned.
        QVERIFY(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/QuilloraDrag/theirs.wav")));
        QCOMPARE(folderEntries(registry).filter(QStringLiteral(".tmp-")), QStringList{beingWritten});
        QVERIFY(!QFileInfo::exists(caches + u'/' + halfWrittenReply));
        QVERIFY(QFileInfo::exists(caches + u'/' + replyBeingWritten));

        // With nothing there, nothing happens.
        QVERIFY(FileSystem::removeItem(temporary));
        QVERIFY(FileSystem::removeItem(caches));
        ProjectController::cleanUpTemporaryAudio(clock);
    }
};

// Runs the tests under a QCoreApplication, whose event loop serves the signal spies and
// processEvents.
QTEST_GUILESS_MAIN(TestProjectControllerDragOut)
#include "tst_ProjectControllerDragOut.moc"
