// The script editor as a project window shows it, at the sizes users feel:
//
// long-script: a 50,000-line project in one tab, a take on every line (real
// WAV files, read by the waveform extraction as a window's controller
// does): the time from opening to the first painted frame with rows (target
// under 1 s), and what the GUI thread does afterwards, in 100-ms slices,
// while the rows far from view are measured and the waveforms arrive: when
// it was last busy (a slice with more than 10 ms of its processor time;
// target: idle within 2 s of the rows) and its processor time in all.
//
// row-playback: a line whose take is a 60-second WAV, played by the row's
// own play button through the window's playback controller to the sound
// server of scripts/test-env, its waveform shown: the processor time of the
// whole process while it plays, as a share of one core (target under 5 %),
// and the GUI thread's part of it.

#include "Benchmark.h"
#include "LargeProject.h"

#include "audio/PlaybackController.h"
#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "model/ProjectStore.h"
#include "service/ElevenLabsService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

// The GUI thread's processor time in each slice of the event loop's run.
struct GuiActivity {
    static constexpr int sliceMilliseconds = 100;
    // A slice with more of the GUI thread's time than this is busy.
    static constexpr double busyMilliseconds = 10;

    std::vector<double> slices;

    // Runs the event loop until `done` holds at a slice's end, or `limit`
    // seconds have passed.
    void record(double limit, const std::function<bool()> &done)
    {
        QEventLoop loop;
        QTimer slice;
        QElapsedTimer since;
        since.start();
        double before = threadProcessorMilliseconds();
        QObject::connect(&slice, &QTimer::timeout, &loop, [&] {
            const double now = threadProcessorMilliseconds();
            slices.push_back(now - before);
            before = now;
            if (done() || double(since.elapsed()) / 1000 >= limit)
                loop.quit();
        });
        slice.start(sliceMilliseconds);
        loop.exec();
    }
    // Seconds from the start to the end of the last busy slice.
    double busyUntil() const
    {
        for (std::size_t i = slices.size(); i > 0; --i)
            if (slices[i - 1] > busyMilliseconds)
                return double(i * sliceMilliseconds) / 1000;
        return 0;
    }
    qsizetype busySlices() const
    {
        return std::ranges::count_if(slices, [](double slice) { return slice > busyMilliseconds; });
    }
    double busiest() const { return slices.empty() ? 0 : std::ranges::max(slices); }
    double total() const
    {
        double sum = 0;
        for (const double slice : slices)
            sum += slice;
        return sum;
    }
};

bool runLongScriptBenchmark()
{
    constexpr int lineCount = 50000;
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;
    const auto stored = createLargeProjectWithTakes(parent.path(), QStringLiteral("Long.qlv"), lineCount, 1, 1, 3.0);
    if (!stored) {
        std::printf("long-script: the project and its takes could not be made; nothing measured\n");
        std::printf("target (rows under 1 s, GUI thread idle within 2 s): MISSED\n");
        return false;
    }

    ElevenLabsService service(false);
    DAWManager daw;
    PlaybackController playback;
    QWidget window;
    window.resize(760, 660); // a project window less its inspector

    const double processorBefore = processorMilliseconds();
    const double guiBefore = threadProcessorMilliseconds();
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    ProjectController controller(stored->project, stored->folder);
    auto *view = new ScriptEditorView(ScriptEditorEnvironment{controller, service, daw, &playback}, &window);
    view->resize(window.size());
    window.show();
    QApplication::processEvents();
    window.repaint();
    const double rowsMs = double(sinceOpen.nsecsElapsed()) / 1e6;
    const double rowsGuiMs = threadProcessorMilliseconds() - guiBefore;
    const qsizetype rows = view->lineList()->realisedLineIds().size();

    // Afterwards: until the GUI thread has been idle for 3 s with every
    // waveform in, at most 30 s.
    GuiActivity after;
    after.record(30, [&] {
        const double idleFor = double(after.slices.size() * GuiActivity::sliceMilliseconds) / 1000 - after.busyUntil();
        return idleFor >= 3 && controller.waveformExtractionTasks().isEmpty();
    });
    const double observed = double(after.slices.size() * GuiActivity::sliceMilliseconds) / 1000;
    qsizetype withWaveform = 0;
    for (const LineRuntimeState &state : controller.lineRuntime())
        withWaveform += !state.waveformSamples.isEmpty();
    const qsizetype estimated = view->lineList()->lineLayout().estimatedCount();

    report(QStringLiteral("long-script: %1 lines in one tab, a take each: open to the first painted frame (%2 rows)")
               .arg(lineCount)
               .arg(rows),
           rowsMs, QStringLiteral("ms (target < 1000; GUI thread %1 ms)").arg(rowsGuiMs, 0, 'f', 1));
    report(QStringLiteral("long-script: GUI thread busy after the rows until"), after.busyUntil(),
           QStringLiteral("s (target < 2; a 100-ms slice is busy with more than %1 ms of its time)")
               .arg(GuiActivity::busyMilliseconds));
    report(QStringLiteral("long-script: GUI thread's processor time in the %1 s after the rows").arg(observed, 0, 'f', 1),
           after.total(), QStringLiteral("ms (%1 busy slices of %2, the busiest %3 ms)")
                              .arg(after.busySlices())
                              .arg(after.slices.size())
                              .arg(after.busiest(), 0, 'f', 1));
    report(QStringLiteral("long-script: processor time of every thread, open and %1 s after").arg(observed, 0, 'f', 1),
           processorMilliseconds() - processorBefore, QStringLiteral("ms"));
    report(QStringLiteral("long-script: waveforms in by then"), double(withWaveform), QStringLiteral("lines"));
    report(QStringLiteral("long-script: row heights still estimated by then"), double(estimated),
           QStringLiteral("lines"));
    std::printf("target (rows under 1 s, GUI thread idle within 2 s): %s\n",
                rowsMs < 1000 && after.busyUntil() < 2 ? "met" : "MISSED");
    return rows > 0;
}

bool runRowPlaybackBenchmark()
{
    if (qEnvironmentVariable("QUILLORA_TEST_PULSE") != u"ok") {
        std::printf("no sound server (run under scripts/test-env, as make bench does)\n");
        std::printf("target (under 5%% of one core while a take plays): MISSED\n");
        return false;
    }
    constexpr double takeSeconds = 60;
    constexpr int measuredSeconds = 10;
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;
    const auto stored =
        createLargeProjectWithTakes(parent.path(), QStringLiteral("Playback.qlv"), 12, 1, 1, takeSeconds);
    if (!stored) {
        std::printf("row-playback: the project and its takes could not be made; nothing measured\n");
        std::printf("target (under 5%% of one core while a take plays): MISSED\n");
        return false;
    }

    ElevenLabsService service(false);
    DAWManager daw;
    PlaybackController playback;
    ProjectController controller(stored->project, stored->folder);
    QWidget window;
    window.resize(760, 660);
    auto *view = new ScriptEditorView(ScriptEditorEnvironment{controller, service, daw, &playback}, &window);
    view->resize(window.size());
    window.show();
    const QUuid lineId = stored->project.lines.first().lineId();
    // The waveforms in, the row drawn with its strip.
    QElapsedTimer waiting;
    waiting.start();
    while ((!controller.waveformExtractionTasks().isEmpty() || !view->lineList()->slotFor(lineId))
           && waiting.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    LineRowSlot *slot = view->lineList()->slotFor(lineId);
    auto *play = slot ? slot->row()->findChild<QAbstractButton *>(QStringLiteral("generatedPlayButton")) : nullptr;
    QWidget *waveform = slot ? slot->row()->findChild<QWidget *>(QStringLiteral("generatedWaveform")) : nullptr;
    if (!play || !waveform || !waveform->isVisible()) {
        std::printf("row-playback: the line's row shows no waveform to play\n");
        return false;
    }
    window.repaint();

    play->click();
    waiting.restart();
    while (!playback.isPlaying() && waiting.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!playback.isPlaying()) {
        std::printf("row-playback: the take did not start\n");
        return false;
    }
    QEventLoop loop;
    QTimer::singleShot(measuredSeconds * 1000, &loop, &QEventLoop::quit);
    const double processorBefore = processorMilliseconds();
    const double guiBefore = threadProcessorMilliseconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e6;
    const double share = 100 * (processorMilliseconds() - processorBefore) / elapsed;
    const double guiShare = 100 * (threadProcessorMilliseconds() - guiBefore) / elapsed;
    const bool progressed = playback.isPlaying() && playback.playbackProgress() > 0;
    playback.stop(true);

    report(QStringLiteral("row-playback: CPU while a row plays a %1-s take with its waveform (%2 s measured)")
               .arg(takeSeconds)
               .arg(elapsed / 1000, 0, 'f', 1),
           share, QStringLiteral("% of one core (target < 5)"));
    report(QStringLiteral("row-playback: of which the GUI thread"), guiShare, QStringLiteral("% of one core"));
    std::printf("target (under 5%% of one core while a take plays): %s\n", share < 5 && progressed ? "met" : "MISSED");
    return progressed;
}

const bool registeredLongScript = registerBenchmark(
    {QStringLiteral("long-script"),
     QStringLiteral("a 50,000-line project in the editor: time to rows, the GUI thread afterwards"),
     runLongScriptBenchmark});
const bool registeredRowPlayback = registerBenchmark(
    {QStringLiteral("row-playback"), QStringLiteral("CPU while a row plays a 60-second take with its waveform"),
     runRowPlaybackBenchmark});

} // namespace
} // namespace quillora::bench
