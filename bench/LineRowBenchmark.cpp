// The script line row in a long script: measuring every line's row height
// without making a row (what the line list does before it lays out 50,000
// lines), and re-pointing one realised row at line after line (what
// scrolling does).

#include "Benchmark.h"
#include "LargeProject.h"

#include "editor/ScriptLineActions.h"
#include "editor/ScriptLineView.h"
#include "service/ElevenLabsService.h"

#include <QElapsedTimer>

#include <cstdio>

namespace quillora::bench {
namespace {

bool runLineRowBenchmark()
{
    constexpr int lineCount = 50000;
    ProjectController controller(makeLargeProject(lineCount));
    QList<QUuid> lineIds;
    for (const ProjectLine &line : controller.project().lines)
        lineIds.append(line.lineId());

    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    for (const QUuid &lineId : lineIds)
        total += ScriptLineView::heightFor(controller, lineId, 640, 1.0);
    const double measureAll = double(timer.nsecsElapsed()) / 1e9;
    if (total <= 0)
        return false;
    report(QStringLiteral("row heights of 50,000 lines at one width, without rows"), measureAll,
           QStringLiteral("s (%1 µs a line; target < 1.5 s, < 30 µs a line)").arg(measureAll * 1e6 / lineCount, 0, 'f', 1));
    std::printf("target (row heights of 50,000 lines under 1.5 s): %s\n", measureAll < 1.5 ? "met" : "MISSED");

    ElevenLabsService service(false);
    ScriptLineActions actions;
    ScriptLineView row(controller, service, static_cast<PlaybackController *>(nullptr), actions);
    row.resize(640, 200);
    std::vector<double> times;
    for (int index = 0; index < 2000; ++index) {
        timer.restart();
        row.setLine(lineIds.at(index * (lineCount / 2000)), {});
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report(QStringLiteral("re-point a realised row at another line, median"), median(times), QStringLiteral("ms"));
    return true;
}

const bool registered = registerBenchmark(
    {QStringLiteral("line-row"), QStringLiteral("row heights of a 50,000-line script; re-pointing a row"),
     runLineRowBenchmark});

} // namespace
} // namespace quillora::bench
