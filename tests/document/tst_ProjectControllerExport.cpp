/*
 * Tests how ProjectController hands generated takes to a DAW by spotting and how it exports them
 * to disk, as one joined file or as one file per line. Each test builds a fresh Show project on
 * disk and a controller over it. It selects lines, calls spotSelectedLines, exportConcatenated or
 * exportClips, then waits for sent Apple events or the exportFinished signal. Background joins go
 * through a FaultInjectingAudioFiles installed as the shared AudioFiles, which holds or fails a
 * chosen step so a test can act mid-join; each test puts nullptr back before its final checks.
 * Checks on the stitched-audio folder count files made within the current test, which runs between
 * init and cleanup.
 */
#include "ControllerFixture.h"
#include "ProjectAudioFixture.h"

#include "daw/DAWManager.h"
#include "daw/SpotFixture.h"
#include "document/ProjectController.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "service/AudioChecks.h"
#include "support/EventWait.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;
using Step = FaultInjectingAudioFiles::Step;

namespace {

// A saved project whose active tab holds five lines spoken by "Narrator";
// lines 1 to 4 have a generated take (a real WAV file), line 5 has none. A
// second tab holds one more line with a take.
struct Show {
    ProjectFolder folder;
    // The first tab has five lines at positions 0 to 4, and "Elsewhere." at position 5 is the
    // other tab. Positions 1 and 3 differ only by case, and position 0 carries a bracketed tag, so
    // the naming rules can be checked.
    Project project = projectWithTabs({{QStringLiteral("[calm] Welcome to the show, everyone."),
                                        QStringLiteral("Second line."), QStringLiteral("Third line."),
                                        QStringLiteral("second LINE."), QStringLiteral("No take yet.")},
                                       {QStringLiteral("Elsewhere.")}});
    // Holds six entries. Position 4 holds an empty string, so indexes stay aligned with
    // project.lines.
    QList<QString> takes; // by line position in project.lines

    Show()
    {
        // Every line, in both tabs, is assigned to this one voice, so each clip name starts with
        // "Narrator".
        const ProjectVoice narrator{QUuid::createUuid(), QStringLiteral("voice-1"), QStringLiteral("Narrator"),
                                    QStringLiteral("Narrator"), QStringLiteral("#E63D3D")};
        project.voices = {narrator};
        for (qsizetype i = 0; i < project.lines.size(); ++i) {
            ProjectLine &line = project.lines[i];
            line.setVoiceId(narrator.id);
            // Position 4 gets no take and no active take id. The spot and export tests use it to
            // hit the no-audio path.
            if (i == 4) {
                takes.append(QString());
                continue;
            }
            // Each take file is named after its 1-based position, for example "take 3.wav" for
            // position 2, so every take has its own file in the generated folder.
            const Take take = takeNamed(QStringLiteral("take %1.wav").arg(i + 1));
            line.setTakes({take});
            line.setActiveTakeId(take.id);
            takes.append(take.filename);
        }
        // Audio is written only after the project is saved into the folder that generated()
        // resolves paths against.
        QVERIFY(folder.create(project));
        for (qsizetype i = 0; i < takes.size(); ++i) {
            if (!takes[i].isEmpty())
                QVERIFY(makeSound(folder.generated(takes[i]), 0.3 + 0.1 * double(i), 48000, 24, 1, 200 + 100 * int(i)));
        }
    }
    // Maps a fixture position to the line's id. The tests select lines only through these ids.
    QUuid id(qsizetype position) const { return project.lines.at(position).lineId(); }
    // Full path of the take file for a position, used both as input and as the expected bytes of
    // exports.
    QString take(qsizetype position) const { return folder.generated(takes.at(position)); }
};

// The files and region names Pro Tools was sent, in order.
QList<DAWSpotItem> spottedClips(const FakeAppleEventTransport &transport)
{
    // Rebuilds one DAWSpotItem per sent event, in send order. The FILE parameter is an encoded URL
    // turned back into a local path. The region name is the Name field of the Rgn parameter
    // without its first byte.
    QList<DAWSpotItem> clips;
    for (const auto &sent : transport.sentEvents) {
        const AppleEvent &event = sent.event;
        const QByteArray name = event.parameter(fourCharCode("Rgn "))->find(fourCharCode("Name"))->bytes();
        clips.append({QUrl::fromEncoded(event.parameter(fourCharCode("FILE"))->bytes()).toLocalFile(),
                      QString::fromLatin1(name.mid(1))});
    }
    return clips;
}

} // namespace

// Every controller in these tests shares the same fake clock and waveform extractor function. Only
// the project, folder and selection vary.
class TestProjectControllerExport : public QObject {
    Q_OBJECT

    FakeClock clock;
    FakeWaveformExtractor extractor;
    std::unique_ptr<IsolatedLocations> locations;

    // Builds the reference join with the sox command-line tool. If sox fails, it returns the
    // tool's description instead of samples, so the comparison that follows prints the reason
    // rather than an opaque mismatch.
    static QByteArray soxJoin(const QStringList &files, const QString &output)
    {
        const ToolRun run = runTool(QStringLiteral("sox"), files + QStringList{output});
        return run.succeeded() ? soxSamples(output) : run.describe().toUtf8();
    }

private slots:
    // A new IsolatedLocations per test keeps the stitched-audio folder counts of one test
    // independent of the others.
    void init() { locations = std::make_unique<IsolatedLocations>(); }
    void cleanup() { locations.reset(); }

    // ---- Spotting

    void spottingHandsOverClipsOrSaysWhyNot()
    {
        Show show;
        SpotFixture daw;
        daw.applications->setApplications({proTools()});
        DAWManager manager;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());

        // An empty selection is refused before the DAW is contacted, whatever the mode.
        controller.setSelectedLineIds({});
        controller.spotSelectedLines(manager, SpotOutputMode::Continuous);
        QCOMPARE(controller.spotError(), std::optional(QStringLiteral("No lines selected.")));

        // One line without a take spoils the whole spot.
        controller.setSelectedLineIds({show.id(0), show.id(4)});
        // Position 0 has a take, but position 4 has none. The error is set and no event at all is
        // sent, so the good line is not spotted alone.
        controller.spotSelectedLines(manager, SpotOutputMode::Individual);
        QCOMPARE(controller.spotError(),
                 std::optional(QStringLiteral("No generated audio to spot. Generate audio first.")));
        QVERIFY(daw.transport->sentEvents.isEmpty());
        // Cleared so that the loop below starts from no error and can later expect nullopt.
        controller.setSpotError(std::nullopt);

        // A single line is its own clip in either mode; a selected line of
        // another tab is not spotted.
        for (const SpotOutputMode mode : allSpotOutputModes) {
            daw.transport->sentEvents.clear();
            // Position 5 lies in the other tab and is dropped. The region name shows the tag
            // without brackets, the text cut to "calm Welcome to the", and the suffix .01 for its
            // place in the tab.
            controller.setSelectedLineIds({show.id(0), show.id(5)});
            controller.spotSelectedLines(manager, mode);
            QCOMPARE(spottedClips(*daw.transport),
                     (QList<DAWSpotItem>{{show.take(0), QStringLiteral("Narrator - calm Welcome to the.01")}}));
        }

        daw.transport->sentEvents.clear();
        // Selected out of order as 2, 0, 1, the clips are still sent in script order 0, 1, 2.
        // Position 2 is named "Third line.03".
        controller.setSelectedLineIds({show.id(2), show.id(0), show.id(1)});
        controller.spotSelectedLines(manager, SpotOutputMode::Individual);
        const QList<DAWSpotItem> individual = spottedClips(*daw.transport);
        QCOMPARE(individual.size(), 3);
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(individual[i].filePath, show.take(i));
        QCOMPARE(individual[2].regionName, QStringLiteral("Narrator - Third line.03"));
        QCOMPARE(controller.spotError(), std::nullopt);

        // What the DAW side answers reaches the user.
        daw.applications->setApplications({});
        // A manager made after the application list was emptied finds no DAW. Its message becomes
        // spotError unchanged.
        DAWManager nothingRuns;
        controller.spotSelectedLines(nothingRuns, SpotOutputMode::Individual);
        QCOMPARE(controller.spotError(), std::optional(QStringLiteral("No supported DAW is running.")));
    }

    void continuousSpottingJoinsTheTakes()
    {
        Show show;
        SpotFixture daw;
        daw.applications->setApplications({proTools()});
        DAWManager manager;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        controller.setSelectedLineIds({show.id(1), show.id(2), show.id(3)});
        controller.spotSelectedLines(manager, SpotOutputMode::Continuous);
        // Joined in the background, then spotted.
        QUILLORA_WAIT_FOR(!daw.transport->sentEvents.isEmpty() || controller.spotError());
        QCOMPARE(controller.spotError(), std::nullopt);
        const QList<DAWSpotItem> spot = spottedClips(*daw.transport);
        QCOMPARE(spot.size(), 1);
        QCOMPARE(spot[0].regionName, QStringLiteral("Script 1 - Lines 2-4"));
        QTemporaryDir dir;
        // The joined file must hold the same samples as sox concatenating the three takes in
        // script order.
        QCOMPARE(soxSamples(spot[0].filePath),
                 soxJoin({show.take(1), show.take(2), show.take(3)}, dir.filePath(QStringLiteral("sox.wav"))));
        // The DAW may read the joined file later: it stays.
        controller.spotSelectedLines(manager, SpotOutputMode::Continuous);
        // The second spot makes a new join. The first file must survive it, because the DAW was
        // given its path.
        QUILLORA_WAIT_FOR(daw.transport->sentEvents.size() == 2);
        QVERIFY(QFile::exists(spot[0].filePath));

        // A manager gone before the join ends spots nothing, and nothing
        // breaks.
        auto faults = std::make_shared<FaultInjectingAudioFiles>();
        // Installed only for the teardown case below. It is removed again before the counts are
        // checked.
        AudioFiles::setShared(faults);
        faults->holdAt(Step::Create);
        {
            DAWManager windowManager;
            controller.spotSelectedLines(windowManager, SpotOutputMode::Continuous);
            // Waiting until Create was called once shows the join is underway and held, so the
            // manager really goes away mid-join.
            QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);
        }
        faults->release();
        // The join ends on the UserInitiated pool. Waiting there and then flushing events lets any
        // late completion run before the counts are read.
        backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
        processPendingEvents();
        AudioFiles::setShared(nullptr);
        QCOMPARE(daw.transport->sentEvents.size(), 2);
        QCOMPARE(controller.spotError(), std::nullopt);
        // Joins nobody was handed (the manager gone, the spot refused) do not
        // pile up for the rest of the session.
        const QStringList handed = folderEntries(*ProjectController::stitchedAudioFolderURL());
        // Only the two joins actually handed to the DAW remain. The one whose manager vanished was
        // removed.
        QCOMPARE(handed.size(), 2);
        daw.applications->setApplications({});
        DAWManager nothingRuns;
        controller.spotSelectedLines(nothingRuns, SpotOutputMode::Continuous);
        QUILLORA_WAIT_FOR(controller.spotError().has_value());
        // A spot the DAW side refused leaves the folder as it was: its join is deleted too.
        QCOMPARE(folderEntries(*ProjectController::stitchedAudioFolderURL()), handed);
    }

    // ---- Export

    void exportingOneLine()
    {
        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        controller.setSelectedLineIds({show.id(0)});
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.wav"));
        QString suggested;
        const auto chooseTarget = [&](const QString &name) -> std::optional<QString> {
            suggested = name;
            return target;
        };
        // A file already at the target must be replaced, not kept or appended to.
        QVERIFY(writeFileBytes(target, "an older export"));
        QSignalSpy finished(&controller, &ProjectController::exportFinished);
        controller.exportConcatenated(chooseTarget, {});
        QUILLORA_WAIT_FOR(finished.count() == 1);
        // For one line the suggested name is the spot region name plus ".wav".
        QCOMPARE(suggested, QStringLiteral("Narrator - calm Welcome to the.01.wav"));
        // The plan a window shows its panel by says the same.
        const auto plan = controller.exportPlan();
        // One line exports to a single file, so the plan asks for a file and not a folder.
        QVERIFY(plan && !plan->toFolder);
        QCOMPARE(plan->suggestedName, suggested);
        controller.setSelectedLineIds({});
        QVERIFY(!controller.exportPlan());
        controller.setSelectedLineIds({show.id(0)});
        // A single line is copied byte for byte, with no re-encoding.
        QCOMPARE(readFileBytes(target), readFileBytes(show.take(0)));
        QCOMPARE(controller.exportError(), std::nullopt);

        // Cancelled: nothing happens.
        controller.exportConcatenated([](const QString &) { return std::nullopt; }, {});
        QCOMPARE(controller.exportError(), std::nullopt);
        // Flushing events first means a finished signal queued by the cancelled call would be
        // counted.
        processPendingEvents();
        QCOMPARE(finished.count(), 1);
        // The take's file deleted meanwhile: no panel, and the user is told.
        QVERIFY(QFile::remove(show.take(0)));
        // exportPlan alone notices the missing file. It returns nothing and sets exportError, so
        // no save panel is shown.
        QVERIFY(!controller.exportPlan());
        QCOMPARE(controller.exportError(), ProjectController::missingExportAudioText());
        controller.setExportError(std::nullopt);
        // The same message comes back when exporting directly after the error was cleared.
        controller.exportConcatenated(chooseTarget, {});
        QCOMPARE(controller.exportError(), ProjectController::missingExportAudioText());
        // Export's failures are its own: spotting's alert stays out of it.
        QCOMPARE(controller.spotError(), std::nullopt);
    }

    void exportingOntoTheTakeItselfKeepsTheTake_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the take's own path") << false;
        QTest::newRow("a link to the take") << true;
    }
    void exportingOntoTheTakeItselfKeepsTheTake()
    {
        QFETCH(bool, throughLink);
        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        controller.setSelectedLineIds({show.id(1)});
        const QByteArray take = readFileBytes(show.take(1));
        QTemporaryDir dir;
        QString target = show.take(1);
        if (throughLink) {
            target = dir.filePath(QStringLiteral("link.wav"));
            // The symlink case checks that a path reaching the take indirectly is still treated as
            // the take itself.
            QVERIFY(makeSymlink(show.take(1), target));
        }
        QSignalSpy finished(&controller, &ProjectController::exportFinished);
        controller.exportConcatenated([&](const QString &) { return std::optional(target); }, {});
        QUILLORA_WAIT_FOR(finished.count() == 1);
        // The failure is reported with the "Export failed: " prefix, and the take's bytes are
        // unchanged afterwards.
        QVERIFY(controller.exportError() && controller.exportError()->startsWith(QStringLiteral("Export failed: ")));
        QCOMPARE(readFileBytes(show.take(1)), take);
    }

    void exportingSeveralLinesAsOneFile()
    {
        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        controller.setSelectedLineIds({show.id(0), show.id(2)});
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("joined.wav"));
        QString suggested;
        QSignalSpy finished(&controller, &ProjectController::exportFinished);
        controller.exportConcatenated(
            [&](const QString &name) {
                suggested = name;
                return std::optional(target);
            },
            {});
        // The chooser is called synchronously, before any waiting. The range runs from the first
        // to the last selected position (1 to 3 in 1-based terms) even though position 1 is not
        // selected.
        QCOMPARE(suggested, QStringLiteral("Script 1 - Lines 1-3.wav"));
        QUILLORA_WAIT_FOR(finished.count() == 1);
        QCOMPARE(controller.exportPlan()->suggestedName, suggested);
        // The joined export is PCM with 24-bit little-endian samples, as ffprobe-style probing
        // reports.
        QCOMPARE(probeAudio(target).value(u"codec_name").toString(), QStringLiteral("pcm_s24le"));
        QCOMPARE(soxSamples(target), soxJoin({show.take(0), show.take(2)}, dir.filePath(QStringLiteral("sox.wav"))));
        // The export's own joined file is gone once copied.
        QCOMPARE(folderEntries(*ProjectController::stitchedAudioFolderURL()), QStringList{});
    }

    void aJoinedExportRunsInTheBackground_data()
    {
        QTest::addColumn<bool>("controllerGoes");
        QTest::newRow("the controller stays") << false;
        QTest::newRow("the controller goes meanwhile") << true;
    }
    void aJoinedExportRunsInTheBackground()
    {
        QFETCH(bool, controllerGoes);
        Show show;
        auto faults = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(faults);
        // Holding at Finish keeps the join from completing until release(), so the test can
        // inspect the state mid-export.
        faults->holdAt(Step::Finish);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("joined.wav"));
        auto controller = std::make_unique<ProjectController>(show.project, show.folder.path, clock, extractor.function());
        QSignalSpy finished(controller.get(), &ProjectController::exportFinished);
        controller->setSelectedLineIds({show.id(0), show.id(1)});
        qsizetype asked = 0;
        controller->exportConcatenated(
            [&](const QString &) {
                ++asked;
                return std::optional(target);
            },
            {});
        // The panel was asked inside the call; the join was not run there
        // (this thread is never held, so it would have ended).
        QCOMPARE(asked, 1);
        QCOMPARE(faults->calls(Step::Finish), 0);
        QUILLORA_WAIT_FOR(faults->calls(Step::Finish) == 1);
        bool fired = false;
        // A zero-delay timer firing shows that events queued so far were processed. A finished
        // signal or target file made on this thread would already be visible.
        QTimer::singleShot(0, this, [&] { fired = true; });
        QUILLORA_WAIT_FOR(fired);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!QFile::exists(target));

        if (controllerGoes)
            controller.reset();
        faults->release();
        if (controllerGoes) {
            // Joined exports run on the OutsideFiles pool, not the UserInitiated pool used by
            // spotting.
            backgroundPool(BackgroundPriority::OutsideFiles).waitForDone();
            processPendingEvents();
        } else {
            QUILLORA_WAIT_FOR(finished.count() == 1);
            QCOMPARE(controller->exportError(), std::nullopt);
        }
        AudioFiles::setShared(nullptr);
        // The export ends either way, and its joined file is gone.
        QTemporaryDir sox;
        // The target is written in both cases, so the work is not dropped with the controller.
        QCOMPARE(soxSamples(target), soxJoin({show.take(0), show.take(1)}, sox.filePath(QStringLiteral("sox.wav"))));
        QCOMPARE(folderEntries(*ProjectController::stitchedAudioFolderURL()), QStringList{});
    }

    void aFailedJoinIsReported()
    {
        Show show;
        auto faults = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(faults);
        // The first Write call fails with a disk-full message, which the controller reports after
        // its own prefix.
        faults->failOn(Step::Write, 1, QStringLiteral("No space left on device"));
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        QSignalSpy finished(&controller, &ProjectController::exportFinished);
        controller.setSelectedLineIds({show.id(0), show.id(1)});
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("joined.wav"));
        controller.exportConcatenated([&](const QString &) { return std::optional(target); }, {});
        QUILLORA_WAIT_FOR(finished.count() == 1);
        // Removed before the checks, so a failed assertion cannot leave the faulting AudioFiles
        // installed for later tests.
        AudioFiles::setShared(nullptr);
        QVERIFY(controller.exportError());
        QVERIFY2(controller.exportError()->startsWith(QStringLiteral("Could not prepare export audio: ")),
                 qPrintable(*controller.exportError()));
        // Neither the target nor a temporary join survives a failed join.
        QVERIFY(!QFile::exists(target));
        QCOMPARE(folderEntries(*ProjectController::stitchedAudioFolderURL()), QStringList{});
    }

    void exportingOneFilePerLine()
    {
        Show show;
        // This preference makes a multi-line export produce one file per line, so the folder
        // chooser is used instead of the file chooser.
        Preferences::shared().setString(PreferenceKey::multiLineSpotOutputMode, QStringLiteral("individual"));
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        controller.setSelectedLineIds({show.id(1), show.id(3), show.id(2)});
        QTemporaryDir dir;
        // A take that cannot be read is reported, the others are exported.
        const QString fifo = dir.filePath(QStringLiteral("pipe.wav"));
        // A FIFO stands in as position 2's generated audio. It is a path that exists but cannot be
        // exported like a regular take.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        LineRuntimeState state = controller.runtimeState(show.id(2)).value_or(LineRuntimeState{});
        state.generatedAudioURL = fifo;
        controller.setRuntimeState(state, show.id(2));
        qsizetype asked = 0;
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // A file already named like position 2's export must be kept, not overwritten.
        QVERIFY(writeFileBytes(out + QStringLiteral("/Narrator - Third line.03.wav"), "keep me"));

        QSignalSpy finished(&controller, &ProjectController::exportFinished);
        controller.exportConcatenated({}, [&](qsizetype count) {
            asked = count;
            return std::optional(out);
        });
        // The folder chooser is told how many clips will be written, here three.
        QCOMPARE(asked, 3);
        QUILLORA_WAIT_FOR(finished.count() == 1);
        QVERIFY(controller.exportPlan()->toFolder);
        QCOMPARE(controller.exportPlan()->clipCount, 3);
        QCOMPARE(readFileBytes(out + QStringLiteral("/Narrator - Second line.02.wav")), readFileBytes(show.take(1)));
        QCOMPARE(readFileBytes(out + QStringLiteral("/Narrator - second LINE.04.wav")), readFileBytes(show.take(3)));
        QCOMPARE(readFileBytes(out + QStringLiteral("/Narrator - Third line.03.wav")), QByteArray("keep me"));
        // Because "Third line.03.wav" was taken, the failing clip got the counter name "Third
        // line.03 2.wav". The error names that file.
        QCOMPARE(controller.exportError(), std::optional(QStringLiteral("Export failed for: Narrator - Third line.03 2.wav")));
        // The folder holds the two exported takes and the kept file. Nothing is left for the
        // failed clip.
        QCOMPARE(folderEntries(out).size(), 3);
    }

    void clipsNamedAlikeButForCaseGetCounters()
    {
        Show show;
        Project project = show.project;
        // First in its own tab, as line 1 is in the first tab.
        project.lines[5].setText(QStringLiteral("[calm] WELCOME to the show!"));
        ProjectController controller(project, show.folder.path, clock, extractor.function());
        QTemporaryDir dir;
        QSignalSpy finished(&controller, &ProjectController::exportFinished);
        // exportClips takes explicit line and audio-path pairs, so no selection or plan is
        // involved.
        controller.exportClips({{controller.line(show.id(0)).value(), show.take(0)},
                                {controller.line(show.id(5)).value(), show.take(5)}},
                               [&](qsizetype) { return std::optional(dir.path()); });
        QUILLORA_WAIT_FOR(finished.count() == 1);
        QCOMPARE(readFileBytes(dir.filePath(QStringLiteral("Narrator - calm Welcome to the.01.wav"))),
                 readFileBytes(show.take(0)));
        // Names that match ignoring case are treated as a clash, and the second gets the " 2"
        // counter rather than overwriting the first.
        QCOMPARE(readFileBytes(dir.filePath(QStringLiteral("Narrator - calm WELCOME to the.01 2.wav"))),
                 readFileBytes(show.take(5)));
        QCOMPARE(controller.exportError(), std::nullopt);
    }
};

// Runs without a GUI. The tests rely only on the core event loop and signals.
QTEST_GUILESS_MAIN(TestProjectControllerExport)
#include "tst_ProjectControllerExport.moc"
