/*
 * Checks how ProjectController keeps per-line runtime state (waveform bars, the generating flag,
 * audio paths) and reports changes through one LineRuntimeSignal object per line. It also checks
 * how the controller extracts waveforms in background jobs. Each test builds a project with
 * projectWithTabs or fixtureWithTakes and makes a controller with the shared FakeClock. Extraction
 * tests pass a FakeWaveformExtractor's function to the constructor, and in holding mode they
 * release single files to decide when each result arrives. They wait with QUILLORA_WAIT_FOR until
 * waveformExtractionTasks is empty, and some pin the Utility pool to a fixed thread count with
 * PoolThreads so that call order can be seen.
 */
#include "ControllerFixture.h"

#include "document/LineRuntimeObserver.h"
#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "support/PoolThreads.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;

namespace {

// Builds a state in which only waveformSamples is set, so two states made from equal lists compare
// equal. The tests use it to show that a line's version moves only when its bars really differ.
LineRuntimeState stateWithBars(QList<float> bars)
{
    LineRuntimeState state;
    state.waveformSamples = std::move(bars);
    return state;
}

} // namespace

// QtTest runs each private slot as a separate test. Every controller built in those slots uses the
// one FakeClock member.
class TestProjectControllerRuntime : public QObject {
    Q_OBJECT

    FakeClock clock;

    // A project folder with one line per take file name given ("" for a line
    // without audio), each take active and its file written.
    struct Fixture {
        // Fixture folder.
        ProjectFolder folder;
        Project project;
        // Line ids in the same order as the takeFiles argument, lines without audio included, so
        // index i of takeFiles and of lines name the same line.
        QList<QUuid> lines;
    };
    // Returns nullptr when the folder cannot be created or a take file cannot be written, so every
    // caller must QVERIFY the pointer first. Each file holds only the four bytes "RIFF", which is
    // enough because the fake extractor decides what a read gives.
    static std::unique_ptr<Fixture> fixtureWithTakes(const QStringList &takeFiles)
    {
        auto fixture = std::make_unique<Fixture>();
        QStringList names;
        for (qsizetype i = 0; i < takeFiles.size(); ++i)
            names << QStringLiteral("line %1").arg(i);
        // A single name list gives one tab, and the loop below relies on project.lines following
        // the order of names.
        fixture->project = projectWithTabs({names});
        for (qsizetype i = 0; i < takeFiles.size(); ++i) {
            fixture->lines << fixture->project.lines[i].lineId();
            // An empty name leaves the line with no take, but its id is still recorded above.
            if (takeFiles[i].isEmpty())
                continue;
            const Take take = takeNamed(takeFiles[i]);
            fixture->project.lines[i].setTakes({take});
            fixture->project.lines[i].setActiveTakeId(take.id);
        }
        // The folder is created only after the takes are attached, so it is made from the project
        // with its takes.
        if (!fixture->folder.create(fixture->project))
            return nullptr;
        for (const QString &name : takeFiles) {
            // Files are written after the folder exists, because generated() gives paths inside
            // it.
            if (!name.isEmpty() && !writeFileBytes(fixture->folder.generated(name), "RIFF"))
                return nullptr;
        }
        return fixture;
    }

private slots:
    // ---- States and signals

    void aLinesSignalRisesOnlyWhenItsStateChanges()
    {
        const Project project = projectWithTabs({{"a", "b"}});
        const QUuid a = idOf(project, QStringLiteral("a"));
        const QUuid b = idOf(project, QStringLiteral("b"));
        ProjectController controller(project, std::nullopt, clock);
        QSignalSpy otherLine(controller.runtimeSignal(b), &LineRuntimeSignal::versionChanged);

        // Trace of versions for line a: removing a state that does not exist keeps it at 0, a new
        // state makes it 1, an equal state keeps it at 1, and different bars make it 2.
        controller.setRuntimeState(std::nullopt, a); // none for none: nothing
        QCOMPARE(controller.runtimeSignal(a)->version(), 0);
        controller.setRuntimeState(stateWithBars({1.0f}), a);
        QCOMPARE(controller.runtimeSignal(a)->version(), 1);
        controller.setRuntimeState(stateWithBars({1.0f}), a); // equal
        QCOMPARE(controller.runtimeSignal(a)->version(), 1);
        controller.setRuntimeState(stateWithBars({0.5f}), a);
        QCOMPARE(controller.runtimeSignal(a)->version(), 2);
        // Line b was never touched, so its signal must stay silent while a changes.
        QVERIFY(otherLine.isEmpty());

        // Removing the state raises the signal once, then drops it.
        LineRuntimeSignal *signal = controller.runtimeSignal(a);
        QSignalSpy raised(signal, &LineRuntimeSignal::versionChanged);
        QSignalSpy retired(signal, &LineRuntimeSignal::retired);
        // Removing a state emits versionChanged once and then retired once on the same object, and
        // the state is gone afterwards.
        controller.setRuntimeState(std::nullopt, a);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(retired.count(), 1);
        QCOMPARE(controller.runtimeState(a), std::nullopt);
        // After retirement runtimeSignal hands out a new object starting at version 0, so anyone
        // keeping the old pointer must react to retired.
        LineRuntimeSignal *fresh = controller.runtimeSignal(a);
        QVERIFY(fresh != signal);
        QCOMPARE(fresh->version(), 0);
    }

    void replacingAllStatesNotifiesExactlyTheChangedLines()
    {
        const Project project = projectWithTabs({{"a", "b", "c"}});
        const QUuid a = idOf(project, QStringLiteral("a"));
        const QUuid b = idOf(project, QStringLiteral("b"));
        const QUuid c = idOf(project, QStringLiteral("c"));
        ProjectController controller(project, std::nullopt, clock);
        controller.setRuntimeState(stateWithBars({1.0f}), a);
        controller.setRuntimeState(stateWithBars({1.0f}), b);
        QSignalSpy spyA(controller.runtimeSignal(a), &LineRuntimeSignal::versionChanged);
        QSignalSpy spyB(controller.runtimeSignal(b), &LineRuntimeSignal::versionChanged);
        QSignalSpy retiredB(controller.runtimeSignal(b), &LineRuntimeSignal::retired);
        QSignalSpy spyC(controller.runtimeSignal(c), &LineRuntimeSignal::versionChanged);

        // The detached copy is a separate map with equal contents. Setting it emits nothing, which
        // shows that lines are compared by value and not by map identity.
        LineRuntimeMap same = controller.lineRuntime();
        same.detach();
        controller.setLineRuntime(same);
        QVERIFY(spyA.isEmpty() && spyB.isEmpty() && spyC.isEmpty());

        LineRuntimeMap next;
        next.insert(a, stateWithBars({1.0f})); // equal
        next.insert(c, stateWithBars({0.2f})); // new; b is left out
        // Line a is equal, so it stays silent. Line b is left out, so it is changed once and
        // retired. Line c is new, so it is changed once.
        controller.setLineRuntime(next);
        QCOMPARE(spyA.count(), 0);
        QCOMPARE(spyB.count(), 1);
        QCOMPARE(retiredB.count(), 1);
        QCOMPARE(spyC.count(), 1);
        // Line b now answers with a fresh signal at version 0.
        QCOMPARE(controller.runtimeSignal(b)->version(), 0);
    }

    void anObserverFollowsItsLineAcrossARetiredSignal()
    {
        const Project project = projectWithTabs({{"a"}});
        const QUuid a = idOf(project, QStringLiteral("a"));
        ProjectController controller(project, std::nullopt, clock);
        // Trace of the observer's changed count: generating on gives 1, removing the state gives 2
        // through the retiring signal, and generating on again gives 3, raised on a new signal
        // object.
        LineRuntimeObserver observer(&controller, a);
        QSignalSpy changes(&observer, &LineRuntimeObserver::changed);
        controller.setGenerating(true, a);
        controller.setRuntimeState(std::nullopt, a);
        controller.setGenerating(true, a);
        QCOMPARE(changes.count(), 3);
        QVERIFY(observer.state()->isGenerating);
        // Lets the deferred deletion of the retired signal run. The fourth change then shows the
        // observer is attached to the new signal and not to the deleted one.
        processPendingEvents(); // the retired signal is deleted
        controller.setGenerating(false, a);
        QCOMPARE(changes.count(), 4);
    }

    void settingGeneratingOnALineWithoutStateHoldsOnlyTheFlag()
    {
        const Project project = projectWithTabs({{"a"}});
        const QUuid a = idOf(project, QStringLiteral("a"));
        ProjectController controller(project, std::nullopt, clock);
        // On a line with no state, setGenerating creates a default state with only isGenerating
        // set, not a state holding other values.
        controller.setGenerating(true, a);
        LineRuntimeState expected;
        expected.isGenerating = true;
        QCOMPARE(controller.runtimeState(a), expected);
    }

    void audioPathsComeFromTheStateElseFromExistingFiles()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("take.wav")});
        QVERIFY(fixture);
        ProjectController controller(fixture->project, fixture->folder.path, clock);
        const QUuid id = fixture->lines[0];
        const QString file = fixture->folder.generated(QStringLiteral("take.wav"));
        // With no runtime state, the URL is the active take's file, and only while that file
        // exists on disk.
        QCOMPARE(controller.generatedAudioURL(*controller.line(id)), file);
        QVERIFY(QFile::remove(file));
        QCOMPARE(controller.generatedAudioURL(*controller.line(id)), std::nullopt);

        // A recorded path is trusted without looking at the disk.
        LineRuntimeState state;
        state.generatedAudioURL = file;
        // The state records the file even though it was just removed. The recorded path is
        // returned as it stands.
        controller.setRuntimeState(state, id);
        QCOMPARE(controller.generatedAudioURL(*controller.line(id)), file);
        // The line has no source recording and the state names no direction audio, so the result
        // is nullopt.
        QCOMPARE(controller.directionAudioURL(*controller.line(id)), std::nullopt);
    }

    // ---- Waveform extraction

    void openingExtractsTheWaveformOfEveryLineWithAudio()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("one.wav"), QString()});
        QVERIFY(fixture);
        Project &project = fixture->project;
        const SourceRecording recording = recordingNamed(QStringLiteral("direction.wav"));
        project.lines[1].setSourceRecordings({recording});
        project.lines[1].setActiveSourceId(recording.id);
        // The recording file goes into the folder's recording location, not the generated one.
        QVERIFY(writeFileBytes(fixture->folder.recording(QStringLiteral("direction.wav")), "RIFF"));
        const QString take = fixture->folder.generated(QStringLiteral("one.wav"));
        const QString direction = fixture->folder.recording(QStringLiteral("direction.wav"));
        FakeWaveformExtractor extractor;
        extractor.setBars(take, {0.25f, 1.0f});
        extractor.setBars(direction, {1.0f, 0.5f});

        // Passing the extractor makes the constructor start extraction for every line that has
        // audio, without any explicit request.
        ProjectController controller(project, fixture->folder.path, clock, extractor.function());
        QSignalSpy first(controller.runtimeSignal(fixture->lines[0]), &LineRuntimeSignal::versionChanged);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        // One call was made for each file, each recording a requested count of 200.
        QCOMPARE(extractor.barCounts(), (QList<int>{200, 200}));
        const auto generated = controller.runtimeState(fixture->lines[0]);
        QCOMPARE(generated->generatedAudioURL, take);
        QCOMPARE(generated->waveformSamples, (QList<float>{0.25f, 1.0f}));
        QCOMPARE(first.count(), 1);
        const auto directed = controller.runtimeState(fixture->lines[1]);
        QCOMPARE(directed->directionAudioURL, direction);
        QCOMPARE(directed->directionWaveformSamples, (QList<float>{1.0f, 0.5f}));
        QVERIFY(directed->waveformSamples.isEmpty());
    }

    void oneExtractionPerLineAndKindAtATime()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("one.wav")});
        QVERIFY(fixture);
        FakeWaveformExtractor extractor;
        // Holding keeps the opening read of one.wav unfinished, so the requests below meet a
        // running task.
        extractor.setHolding(true);
        const QString take = fixture->folder.generated(QStringLiteral("one.wav"));
        extractor.setBars(take, {1.0f});
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        QUILLORA_WAIT_FOR(extractor.calls().size() == 1);
        // A second request and a refresh while the same line and kind are being read add no task,
        // as the task count of 1 shows.
        controller.startWaveformExtraction(fixture->lines[0], WaveformKind::Generated);
        controller.refreshRuntimeStates();
        QCOMPARE(controller.waveformExtractionTasks().size(), 1);
        extractor.release(take);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        // After release the extractor was still called only once.
        QCOMPARE(extractor.calls().size(), 1);
    }

    void aFileThatGivesNoBarsIsReadOnce()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("bad.wav")});
        QVERIFY(fixture);
        // With no bars set, the read of bad.wav gives nothing and counts as a failure.
        FakeWaveformExtractor extractor; // no bars for any file
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        const WaveformExtractionKey key{fixture->lines[0], WaveformKind::Generated};
        // The failure is keyed by line and kind, and no state is stored for the line.
        QCOMPARE(controller.failedWaveformExtractions(), QSet<WaveformExtractionKey>{key});
        QCOMPARE(controller.runtimeState(fixture->lines[0]), std::nullopt);
        // Asking again for a failed key starts no task and makes no second call.
        controller.startWaveformExtraction(fixture->lines[0], WaveformKind::Generated);
        QVERIFY(controller.waveformExtractionTasks().isEmpty());
        QCOMPARE(extractor.calls().size(), 1);

        // Other audio for the line is still tried.
        const Take good = takeNamed(QStringLiteral("good.wav"));
        QVERIFY(writeFileBytes(fixture->folder.generated(good.filename), "RIFF"));
        extractor.setBars(fixture->folder.generated(good.filename), {1.0f});
        // Making a new take active lets the same line and kind be read again. Success clears the
        // failed set, as the check after it shows.
        controller.updateLine(fixture->lines[0], [&](ProjectLine &line) {
            line.setTakes(line.takes() + QList<Take>{good});
            line.setActiveTakeId(good.id);
        });
        controller.startWaveformExtraction(fixture->lines[0], WaveformKind::Generated);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        QCOMPARE(controller.runtimeState(fixture->lines[0])->waveformSamples, QList<float>{1.0f});
        QVERIFY(controller.failedWaveformExtractions().isEmpty());
    }

    void silenceIsStoredNotFailed()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("quiet.wav")});
        QVERIFY(fixture);
        FakeWaveformExtractor extractor;
        // Two hundred zero bars are a real result. They are stored at full size and not marked
        // failed, unlike an empty result.
        extractor.setBars(fixture->folder.generated(QStringLiteral("quiet.wav")), QList<float>(200, 0.0f));
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        QCOMPARE(controller.runtimeState(fixture->lines[0])->waveformSamples.size(), 200);
        QVERIFY(controller.failedWaveformExtractions().isEmpty());
    }

    // The file is looked at when its turn comes, on the pool thread: what is
    // not a regular file there is neither read nor marked failed.
    void whatIsNotARegularFileIsNeitherReadNorMarkedFailed_data()
    {
        // The inPlace column says what stands at the take's path: nothing (the file is removed), a
        // symlink to a file outside the folder, or a directory.
        QTest::addColumn<QString>("inPlace");
        QTest::newRow("missing") << QString();
        QTest::newRow("a link to a file") << QStringLiteral("link");
        QTest::newRow("a folder") << QStringLiteral("folder");
    }
    void whatIsNotARegularFileIsNeitherReadNorMarkedFailed()
    {
        QFETCH(QString, inPlace);
        auto fixture = fixtureWithTakes({QStringLiteral("gone.wav")});
        QVERIFY(fixture);
        const QString take = fixture->folder.generated(QStringLiteral("gone.wav"));
        // The take file is removed first, so each row starts from an empty path before something
        // else may be put there.
        QVERIFY(QFile::remove(take));
        QTemporaryDir outside;
        const QString elsewhere = outside.filePath(QStringLiteral("elsewhere.wav"));
        QVERIFY(writeFileBytes(elsewhere, "RIFF"));
        if (inPlace == u"link")
            QVERIFY(makeSymlink(elsewhere, take));
        else if (inPlace == u"folder")
            QVERIFY(QDir().mkdir(take));
        FakeWaveformExtractor extractor;
        extractor.setBars(take, {1.0f});
        // Bars are set for both the take path and the link target, so a read through either would
        // succeed. The empty call list therefore shows that no read was attempted.
        extractor.setBars(elsewhere, {1.0f});
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        controller.startWaveformExtraction(fixture->lines[0], WaveformKind::Generated);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        QVERIFY(controller.failedWaveformExtractions().isEmpty());
        QVERIFY(extractor.calls().isEmpty());
        QCOMPARE(controller.runtimeState(fixture->lines[0]), std::nullopt);
    }

    // A long script's jobs go to the pool in parts while the opening makes
    // them: every line is read once, in the document's order.
    void aLongScriptIsReadWholeInItsOrder()
    {
        QStringList takes;
        // There are 5000 lines, and indexes 999, 1999 and so on up to 4999 have no take. That
        // leaves 5 lines without audio and 4995 files.
        for (int i = 0; i < 5000; ++i)
            takes << (i % 1000 == 999 ? QString() : QStringLiteral("take %1.wav").arg(i));
        auto fixture = fixtureWithTakes(takes);
        QVERIFY(fixture);
        // With one Utility thread, reads run one after another, so the call order is the order the
        // jobs were queued in.
        const PoolThreads one(backgroundPool(BackgroundPriority::Utility), 1);
        FakeWaveformExtractor extractor;
        QStringList files;
        for (const QString &take : std::as_const(takes)) {
            if (take.isEmpty())
                continue;
            files << fixture->folder.generated(take);
            extractor.setBars(files.last(), {0.5f});
        }
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        // The calls equal the file list exactly: each file is read once, in line order, and no
        // line is skipped.
        QCOMPARE(extractor.calls(), files);
        for (qsizetype i = 0; i < takes.size(); ++i) {
            const auto state = controller.runtimeState(fixture->lines[i]);
            // Only lines with a take end up with a state, and its URL is that take's file.
            QCOMPARE(state.has_value(), !takes[i].isEmpty());
            if (state)
                QCOMPARE(state->generatedAudioURL, fixture->folder.generated(takes[i]));
        }
    }

    // Opening queues every line; a row that shows a line asks for its bars,
    // and those are read next, before the lines queued ahead of it.
    void aShownLineIsReadBeforeTheLinesQueuedAheadOfIt()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav"),
                                         QStringLiteral("d.wav")});
        QVERIFY(fixture);
        // One line read at a time shows the order.
        const PoolThreads one(backgroundPool(BackgroundPriority::Utility), 1);
        FakeWaveformExtractor extractor;
        extractor.setHolding(true);
        QStringList files;
        for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
            files << fixture->folder.generated(QString::fromLatin1(name));
            extractor.setBars(files.last(), {0.5f});
        }
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        // Waits until a.wav is being read and held, with b, c and d still queued behind it.
        QUILLORA_WAIT_FOR(extractor.calls().size() == 1);
        // The request for line c moves it ahead of b and d.
        controller.startWaveformExtraction(fixture->lines[2], WaveformKind::Generated);
        controller.startWaveformExtraction(fixture->lines[0], WaveformKind::Generated); // being read: no second read
        extractor.releaseAll();
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        // Expected order: a (already running), then c (requested), then b and d as queued.
        QCOMPARE(extractor.calls(), (QStringList{files[0], files[2], files[1], files[3]}));
        for (const QUuid &line : std::as_const(fixture->lines))
            QCOMPARE(controller.runtimeState(line)->waveformSamples, QList<float>{0.5f});
    }

    void barsOfAReplacedTakeAreDroppedAndTheNewTakeIsRead()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("old.wav")});
        QVERIFY(fixture);
        const QString oldFile = fixture->folder.generated(QStringLiteral("old.wav"));
        const Take next = takeNamed(QStringLiteral("new.wav"));
        const QString newFile = fixture->folder.generated(next.filename);
        QVERIFY(writeFileBytes(newFile, "RIFF"));
        FakeWaveformExtractor extractor;
        extractor.setHolding(true);
        extractor.setBars(oldFile, {0.1f});
        extractor.setBars(newFile, {0.9f});
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        // The read of old.wav is under way and held when the active take changes.
        QUILLORA_WAIT_FOR(extractor.calls().size() == 1);

        // The update replaces the active take while old.wav is still being read.
        controller.updateLine(fixture->lines[0], [&](ProjectLine &line) {
            line.setTakes(line.takes() + QList<Take>{next});
            line.setActiveTakeId(next.id);
        });
        extractor.release(oldFile);
        // Releasing the old read is followed by a second call, for the new take.
        QUILLORA_WAIT_FOR(extractor.calls().size() == 2);
        // The old file's bars arrive after the take changed, so they are discarded rather than
        // stored.
        QCOMPARE(controller.runtimeState(fixture->lines[0]), std::nullopt); // the old bars never landed
        extractor.release(newFile);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        QCOMPARE(extractor.calls(), (QStringList{oldFile, newFile}));
        QCOMPARE(controller.runtimeState(fixture->lines[0])->generatedAudioURL, newFile);
        QCOMPARE(controller.runtimeState(fixture->lines[0])->waveformSamples, QList<float>{0.9f});
    }

    void resultsArriveInAnyOrder()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")});
        QVERIFY(fixture);
        // All three are read at once, whatever the cores.
        const PoolThreads three(backgroundPool(BackgroundPriority::Utility), 3);
        FakeWaveformExtractor extractor;
        extractor.setHolding(true);
        const QStringList files{fixture->folder.generated(QStringLiteral("a.wav")),
                                fixture->folder.generated(QStringLiteral("b.wav")),
                                fixture->folder.generated(QStringLiteral("c.wav"))};
        for (qsizetype i = 0; i < files.size(); ++i)
            extractor.setBars(files[i], {float(i + 1) / 4});
        ProjectController controller(fixture->project, fixture->folder.path, clock, extractor.function());
        // All three tasks exist as soon as the constructor returns.
        QCOMPARE(controller.waveformExtractionTasks().size(), 3);
        // c is finished first, and the task count falls from 3 to 2 before a and b are released.
        extractor.release(files[2]);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().size() == 2);
        extractor.release(files[0]);
        extractor.release(files[1]);
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        for (qsizetype i = 0; i < files.size(); ++i)
            QCOMPARE(controller.runtimeState(fixture->lines[i])->waveformSamples, QList<float>{float(i + 1) / 4});
    }

    void resultsForADeletedLineOrAClosedProjectAreDropped()
    {
        auto fixture = fixtureWithTakes({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        QVERIFY(fixture);
        FakeWaveformExtractor extractor;
        extractor.setHolding(true);
        const QString a = fixture->folder.generated(QStringLiteral("a.wav"));
        const QString b = fixture->folder.generated(QStringLiteral("b.wav"));
        extractor.setBars(a, {1.0f});
        extractor.setBars(b, {1.0f});
        auto controller = std::make_unique<ProjectController>(fixture->project, fixture->folder.path, clock,
                                                              extractor.function());
        // Dropping line a from the script while its read is held means its result arrives for a
        // line that no longer exists.
        QList<ProjectLine> lines = controller->scriptLines();
        lines.removeFirst();
        controller->setScriptLines(lines);
        extractor.release(a);
        QUILLORA_WAIT_FOR(controller->waveformExtractionTasks().size() == 1);
        // The result for line a landed but was discarded, so no runtime state exists yet.
        QVERIFY(controller->lineRuntime().isEmpty());

        // The controller is destroyed while b's read is still held.
        controller.reset(); // closed while b is being read
        extractor.release(b);
        // Waits for the pool and then handles queued events, so any result posted after the
        // controller is gone is processed before the test ends.
        backgroundPool(BackgroundPriority::Utility).waitForDone();
        processPendingEvents();
    }
};

// Runs the tests without creating a GUI application. The moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProjectControllerRuntime)
#include "tst_ProjectControllerRuntime.moc"
