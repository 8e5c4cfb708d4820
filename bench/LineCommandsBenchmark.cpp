// The line commands on one tab of 5,000 lines (2 takes and a 200-bar
// waveform each): inserting (pasting one line), adding, deleting, moving and
// splitting a line in the middle of the tab, each with its undo step, and
// the undo of each. Every command rebuilds the tab and the document's line
// list; the figures show that this stays well below a frame.

#include "Benchmark.h"
#include "LargeProject.h"

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int rounds = 200;

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The large project with all its lines in one tab.
Project oneTabProject()
{
    Project project = makeLargeProject();
    ProjectTab tab = project.tabs.first();
    for (qsizetype t = 1; t < project.tabs.size(); ++t)
        tab.lineIds.append(project.tabs.at(t).lineIds);
    project.tabs = {tab};
    project.activeTabId = tab.id;
    return project;
}

struct Timings {
    std::vector<double> command;
    std::vector<double> undo;
};

bool runLineCommandsBenchmark()
{
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;
    const QString folder = parent.filePath(QStringLiteral("Benchmark.qlv"));
    const auto created = ProjectStore::createProject(folder, QStringLiteral("Benchmark"), oneTabProject());
    if (!created) {
        std::printf("the project could not be created: %s\n", qPrintable(created.error().description()));
        return false;
    }
    // Recovery snapshot waits run on a clock that never fires here.
    FakeClock clock;
    ProjectController controller(created->project, folder, clock,
                                 [](const QString &, int) { return QList<float>(); });
    giveEveryLineAWaveform(controller, folder);
    if (controller.scriptLines().size() != 5000) {
        std::printf("the tab holds %lld lines, not 5000\n", qlonglong(controller.scriptLines().size()));
        return false;
    }
    ElevenLabsService service(false, nullptr, &clock);
    const QUuid middle = controller.scriptLines().at(2500).lineId();
    const ProjectLine pasted = controller.scriptLines().at(10);
    controller.setText(QStringLiteral("First sentence of the line. [sighs] And the second one."), middle);

    const auto measure = [&](const std::function<void()> &command, qsizetype expectedLines) -> std::optional<Timings> {
        Timings timings;
        for (int i = 0; i < rounds; ++i) {
            controller.selectLine(middle);
            QCoreApplication::sendPostedEvents(&controller.undoManager());
            QElapsedTimer timer;
            timer.start();
            command();
            timings.command.push_back(elapsedMs(timer));
            // The end of the event-loop turn closes the step.
            QCoreApplication::sendPostedEvents(&controller.undoManager());
            if (controller.scriptLines().size() != expectedLines) {
                std::printf("the command left %lld lines, not %lld\n", qlonglong(controller.scriptLines().size()),
                            qlonglong(expectedLines));
                return std::nullopt;
            }
            timer.restart();
            controller.undoManager().undo();
            timings.undo.push_back(elapsedMs(timer));
            if (controller.scriptLines().size() != 5000)
                return std::nullopt;
        }
        return timings;
    };

    struct Case {
        QString name;
        std::function<void()> command;
        qsizetype lines;
    };
    const QList<Case> cases = {
        {QStringLiteral("insert a line (paste one in the middle)"), [&] { controller.pasteLines({pasted}); }, 5001},
        {QStringLiteral("add a line (at the end)"), [&] { controller.addLine(service); }, 5001},
        {QStringLiteral("delete a line"), [&] { controller.deleteLine(middle); }, 4999},
        {QStringLiteral("move a line down"), [&] { controller.moveSelectedLinesDown(); }, 5000},
        {QStringLiteral("split a line"), [&] { controller.splitLine(); }, 5001},
    };
    for (const Case &c : cases) {
        const std::optional<Timings> timings = measure(c.command, c.lines);
        if (!timings)
            return false;
        report(c.name + QStringLiteral(" with its undo step, median"), median(timings->command),
               QStringLiteral("ms (target < 2)"));
        report(QStringLiteral("undo of it, median"), median(timings->undo), QStringLiteral("ms (target < 2)"));
    }
    return true;
}

const bool registered = registerBenchmark({QStringLiteral("line-commands"),
                                           QStringLiteral("inserting, adding, deleting, moving and splitting a "
                                                          "line in a 5,000-line tab, with undo"),
                                           runLineCommandsBenchmark});

} // namespace
} // namespace quillora::bench
