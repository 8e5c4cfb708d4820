// The script editor on the 5,000-line project, all of its lines in one tab
// (the longest list a user could have): opening the editor view to its first
// painted frame (target under 1 s); the memory the open view adds (target
// under 300 MB); the time and processor time until every row's waveform is
// there, with the frames of a list scrolled meanwhile; and scrolling through
// the whole list a page at a time (median frame under 12 ms, slowest under
// 33 ms: smooth at 60 frames a second with room to spare). Every take is a
// 3-second 48 kHz 24-bit WAV file of its own (hard links of one file), read
// by the real waveform extraction.

#include "Benchmark.h"
#include "LargeProject.h"

#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptLineListView.h"
#include "model/ProjectStore.h"
#include "service/ElevenLabsService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int lineCount = 5000;

double medianOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : bench::median(values);
}

double slowestOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Frames {
    std::vector<double> milliseconds;
    std::vector<double> processorMilliseconds;

    // One frame: the change, what it brings about on the event loop, and
    // the paint of the whole view.
    template <typename Change>
    void add(QWidget &view, Change change)
    {
        const double processorBefore = threadProcessorMilliseconds();
        QElapsedTimer timer;
        timer.start();
        change();
        QApplication::processEvents();
        view.repaint();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        processorMilliseconds.push_back(threadProcessorMilliseconds() - processorBefore);
    }
};

bool runScriptEditorBenchmark()
{
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;
    const auto stored = createLargeProjectWithTakes(parent.path(), QStringLiteral("Editor.qlv"), lineCount, 1, 2, 3.0);
    if (!stored)
        return false;
    const QString &folder = stored->folder;

    ElevenLabsService service(false);
    DAWManager daw;
    SilentEditorPlayback playback;
    QWidget window;
    window.resize(760, 660); // a project window less its inspector

    // Opening: the window's controller over the loaded project (which starts
    // extracting every take's waveform), then the editor, shown and painted.
    const double heapBefore = allocatedMegabytes();
    const double processorBefore = processorMilliseconds();
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    ProjectController controller(stored->project, folder);
    const double controllerMs = double(sinceOpen.nsecsElapsed()) / 1e6;
    const double heapWithController = allocatedMegabytes();
    const double residentWithController = residentMegabytes();

    QElapsedTimer viewTimer;
    viewTimer.start();
    auto *view = new ScriptEditorView(ScriptEditorEnvironment{controller, service, daw, nullptr, &playback, nullptr},
                                      &window);
    view->resize(window.size());
    window.show();
    QApplication::processEvents();
    window.repaint();
    const double viewMs = double(viewTimer.nsecsElapsed()) / 1e6;
    const double openMs = double(sinceOpen.nsecsElapsed()) / 1e6;
    const double heapOpen = allocatedMegabytes() - heapWithController;
    const double residentOpen = residentMegabytes() - residentWithController;

    ScriptLineListView *list = view->lineList();
    QScrollBar *bar = list->verticalScrollBar();

    // While the waveforms arrive the list is scrolled a page a frame, back
    // and forth.
    Frames duringExtraction;
    int direction = 1;
    while (!controller.waveformExtractionTasks().isEmpty()) {
        duringExtraction.add(window, [&] {
            if (bar->value() + bar->pageStep() > bar->maximum() || bar->value() - bar->pageStep() < 0)
                direction = -direction;
            bar->setValue(bar->value() + direction * bar->pageStep());
        });
    }
    const double waveformsMs = double(sinceOpen.nsecsElapsed()) / 1e6;
    const double waveformsProcessorMs = processorMilliseconds() - processorBefore;
    qsizetype withWaveform = 0;
    for (const ProjectLine &line : controller.scriptLines()) {
        const std::optional<LineRuntimeState> state = controller.runtimeState(line.lineId());
        withWaveform += state && !state->waveformSamples.isEmpty();
    }

    // Through the whole list from the top, a page at a time.
    bar->setValue(0);
    QApplication::processEvents();
    Frames scrolling;
    while (bar->value() < bar->maximum())
        scrolling.add(window, [&] { bar->setValue(bar->value() + bar->pageStep()); });
    const double heapScrolled = allocatedMegabytes() - heapWithController;
    const double residentScrolled = residentMegabytes() - residentWithController;

    report(QStringLiteral("script-editor: open to the first painted frame, %1 lines in one tab").arg(lineCount),
           openMs, QStringLiteral("ms (target < 1000; controller %1 ms, editor view %2 ms)")
                       .arg(controllerMs, 0, 'f', 1)
                       .arg(viewMs, 0, 'f', 1));
    report(QStringLiteral("script-editor: memory the open view adds (heap)"), heapOpen, QStringLiteral("MB (target < 300)"));
    report(QStringLiteral("script-editor: memory the open view adds (resident)"), residentOpen,
           QStringLiteral("MB (target < 300)"));
    report(QStringLiteral("script-editor: memory of the view after scrolling through (heap)"), heapScrolled,
           QStringLiteral("MB"));
    report(QStringLiteral("script-editor: memory of the view after scrolling through (resident)"), residentScrolled,
           QStringLiteral("MB"));
    report(QStringLiteral("script-editor: controller before the view (heap)"), heapWithController - heapBefore,
           QStringLiteral("MB"));
    report(QStringLiteral("script-editor: every waveform in (%1 of %2 lines)").arg(withWaveform).arg(lineCount),
           waveformsMs, QStringLiteral("ms since opening"));
    report(QStringLiteral("script-editor: processor time until every waveform is in"), waveformsProcessorMs,
           QStringLiteral("ms (all threads)"));
    report(QStringLiteral("script-editor: frames while waveforms arrive (%1), median")
               .arg(duringExtraction.milliseconds.size()),
           medianOf(duringExtraction.milliseconds), QStringLiteral("ms"));
    report(QStringLiteral("script-editor: frames while waveforms arrive, slowest"),
           slowestOf(duringExtraction.milliseconds), QStringLiteral("ms"));
    report(QStringLiteral("script-editor: scrolling a page a frame (%1 frames), median")
               .arg(scrolling.milliseconds.size()),
           medianOf(scrolling.milliseconds), QStringLiteral("ms (target < 12)"));
    report(QStringLiteral("script-editor: scrolling a page a frame, slowest"), slowestOf(scrolling.milliseconds),
           QStringLiteral("ms (target < 33)"));
    report(QStringLiteral("script-editor: scrolling, GUI thread's processor time a frame, median"),
           medianOf(scrolling.processorMilliseconds), QStringLiteral("ms"));
    report(QStringLiteral("script-editor: scrolling, GUI thread's processor time a frame, slowest"),
           slowestOf(scrolling.processorMilliseconds), QStringLiteral("ms"));
    report(QStringLiteral("script-editor: rows realised at the end"), double(list->realisedLineIds().size()),
           QStringLiteral("rows"));
    std::printf("target (scrolling: median frame under 12 ms, slowest under 33 ms): %s\n",
                medianOf(scrolling.milliseconds) < 12 && slowestOf(scrolling.milliseconds) < 33 ? "met" : "MISSED");
    return withWaveform == lineCount;
}

const bool registered = registerBenchmark(
    {QStringLiteral("script-editor"),
     QStringLiteral("the editor on 5,000 lines: open, memory, waveforms arriving, scrolling a page at a time"),
     runScriptEditorBenchmark});

} // namespace
} // namespace quillora::bench
