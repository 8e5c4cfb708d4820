// The project controller on the project of a long production (5,000 lines,
// 2 takes and a 200-bar waveform each): one typing edit as every command
// makes it (undo snapshot, the update, the dirty mark with its recovery
// scheduling, the undo step), one keystroke, and the memory that an undo
// history of 1,000 such edits holds. Snapshots share every line and
// waveform that did not change, so the history grows by little more than
// the line list per step.

#include "Benchmark.h"
#include "LargeProject.h"

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "platform/testing/FakeClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int editCount = 1000;

bool runProjectControllerBenchmark()
{
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;
    const QString folder = parent.filePath(QStringLiteral("Benchmark.qlv"));
    const auto created = createLargeProjectFolder(folder);
    if (!created)
        return false;
    // The recovery snapshot waits run on a clock that never fires here: the
    // snapshot write has its own benchmark.
    FakeClock clock;
    ProjectController controller(created->project, folder, clock,
                                 [](const QString &, int) { return QList<float>(); });
    giveEveryLineAWaveform(controller, folder);

    const QList<ProjectLine> lines = controller.project().lines;
    QCoreApplication::sendPostedEvents();
    const double before = allocatedMegabytes();

    std::vector<double> edits;
    edits.reserve(editCount);
    for (int i = 0; i < editCount; ++i) {
        const ProjectLine &line = lines.at((i * 7) % lines.size());
        const QString text = line.text() + QString::number(i);
        QElapsedTimer timer;
        timer.start();
        auto snapshot = controller.captureUndoSnapshot();
        controller.setText(text, line.lineId());
        controller.registerUndo(std::move(snapshot), QStringLiteral("Typing"));
        edits.push_back(timer.nsecsElapsed() / 1e6);
        // The end of the event-loop turn closes the step.
        QCoreApplication::sendPostedEvents(&controller.undoManager());
    }
    const double withHistory = allocatedMegabytes();
    if (controller.undoManager().undoStepCount() != editCount) {
        std::printf("the undo history holds %lld steps, not %d\n",
                    qlonglong(controller.undoManager().undoStepCount()), editCount);
        return false;
    }

    std::vector<double> keystrokes;
    keystrokes.reserve(editCount);
    for (int i = 0; i < editCount; ++i) {
        const ProjectLine &line = lines.at((i * 13) % lines.size());
        const QString text = line.text() + u'k';
        QElapsedTimer timer;
        timer.start();
        controller.setText(text, line.lineId());
        keystrokes.push_back(timer.nsecsElapsed() / 1e6);
    }

    report(QStringLiteral("typing edit (snapshot + update + dirty mark + undo step), median"), median(edits),
           QStringLiteral("ms (target < 1)"));
    report(QStringLiteral("typing edit, slowest of 1,000"), *std::max_element(edits.begin(), edits.end()),
           QStringLiteral("ms"));
    report(QStringLiteral("keystroke (update + dirty mark), median"), median(keystrokes), QStringLiteral("ms"));
    report(QStringLiteral("undo history of 1,000 typing edits"), withHistory - before,
           QStringLiteral("MB (target < 64)"));
    return true;
}

const bool registered = registerBenchmark({QStringLiteral("project-controller"),
                                           QStringLiteral("typing edits with undo on a 5,000-line project, and "
                                                          "the memory of 1,000 undo steps"),
                                           runProjectControllerBenchmark});

} // namespace
} // namespace quillora::bench
