// Reading large inputs must take time in proportion to their size: opening
// a project of 50,000 lines in the controller (the repairs of the open, the
// waveforms of every take delivered; target under 500 ms and at most 2.2
// times the 25,000-line open), reading a project file whose lines all repeat
// one id, and importing a legacy file whose every line names its own preset.
// Each runs at two sizes; the time of the larger over the smaller is about 2
// when the work is linear. An input that cannot be made fails the benchmark.

#include "Benchmark.h"
#include "LargeProject.h"

#include "document/ProjectController.h"
#include "model/LegacyProjectImporter.h"
#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "platform/formats/UuidText.h"
#include "platform/testing/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace quillora::bench {
namespace {

// A project folder of `lineCount` lines, one take each, whose takes exist on
// disk (as empty files: the extractor below does not read them). One take a
// line keeps 50,000 lines within what a project file may hold.
std::optional<StoredProject> makeOpenableProject(const QString &parent, int lineCount)
{
    const QString folder = parent + QStringLiteral("/Open %1.qlv").arg(lineCount);
    auto created = createLargeProjectFolder(folder, lineCount, 20, 1);
    if (!created)
        return std::nullopt;
    const QString generated = ProjectStore::generatedAudioFolder(folder);
    if (!QDir().mkpath(generated))
        return std::nullopt;
    for (const ProjectLine &line : created->project.lines) {
        const int fd = ::open(QFile::encodeName(generated + u'/' + line.activeTake()->filename).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return std::nullopt;
        ::close(fd);
    }
    return created;
}

// Seconds for the controller to open the project as a window does (the
// repairs, the selection, the custom tags, waveform extraction started for
// every take) and to take every waveform back. The file itself is read by
// the project-store benchmark.
double openSeconds(const StoredProject &stored, double *constructorSeconds, double *guiMilliseconds)
{
    const double guiBefore = threadProcessorMilliseconds();
    QElapsedTimer timer;
    timer.start();
    FakeClock clock;
    ProjectController controller(stored.project, stored.folder, clock,
                                 [](const QString &, int bars) { return QList<float>(bars, 0.5f); });
    *constructorSeconds = timer.nsecsElapsed() / 1e9;
    // Waiting as a window's event loop does: a loop that polls would take
    // the processor from the pool threads that extract.
    while (!controller.waveformExtractionTasks().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    *guiMilliseconds = threadProcessorMilliseconds() - guiBefore;
    return timer.nsecsElapsed() / 1e9;
}

// A project file whose `lineCount` lines all carry one id, listed once by
// its only tab: every line after the first is renumbered on reading.
QByteArray projectWithOneRepeatedId(int lineCount)
{
    const QString id = uuidText(QUuid::createUuid());
    QByteArray json = R"({"schema_version":1,"project_id":")" + uuidText(QUuid::createUuid()).toLatin1()
        + R"(","project_name":"Repeats","created_at":"2025-03-01T14:05:09Z","modified_at":"2025-03-01T14:05:09Z",)"
          R"("audio_settings":{"sample_rate":48000,"bit_depth":24,"format":"wav"},"lines":[)";
    for (int i = 0; i < lineCount; ++i) {
        json += (i ? "," : "");
        json += R"({"line_id":")" + id.toLatin1() + R"(","order":)" + QByteArray::number(i)
            + R"(,"text":"A line","takes":[],"source_recordings":[],"notes":""})";
    }
    json += R"(],"tabs":[{"id":")" + uuidText(QUuid::createUuid()).toLatin1() + R"(","name":"Script 1","line_ids":[")"
        + id.toLatin1() + R"("]}]})";
    return json;
}

// Legacy tabs whose `lineCount` lines each name a preset of their own.
QList<ScriptTab> legacyTabsWithAPresetPerLine(int lineCount)
{
    ScriptTab tab;
    tab.id = QUuid::createUuid();
    tab.name = QStringLiteral("Script 1");
    for (int i = 0; i < lineCount; ++i) {
        ScriptLine line;
        line.id = QUuid::createUuid();
        line.text = QStringLiteral("Line %1").arg(i);
        line.castName = QStringLiteral("Hero");
        line.voiceId = QStringLiteral("voice");
        line.presetName = QStringLiteral("Preset %1").arg(i);
        line.model = QStringLiteral("v2");
        line.mode = QStringLiteral("Natural");
        tab.lines.append(line);
    }
    return {tab};
}

// Prints both times and their ratio; false when a step failed.
bool reportScaling(const QString &what, int smaller, double smallerSeconds, int larger, double largerSeconds)
{
    if (smallerSeconds < 0 || largerSeconds < 0) {
        std::printf("%s failed\n", qPrintable(what));
        return false;
    }
    report(QStringLiteral("%1, %2").arg(what).arg(smaller), smallerSeconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("%1, %2").arg(what).arg(larger), largerSeconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("%1, time ratio for %2x the size").arg(what).arg(larger / smaller),
           largerSeconds / smallerSeconds, QStringLiteral("x (linear: about %1)").arg(larger / smaller));
    return true;
}

bool runInputScalingBenchmark()
{
    QTemporaryDir parent;
    if (!parent.isValid())
        return false;

    const auto small = makeOpenableProject(parent.path(), 25000);
    const auto large = makeOpenableProject(parent.path(), 50000);
    if (!small || !large) {
        std::printf("input-scaling: the 25,000- and 50,000-line projects could not be made; nothing measured\n");
        std::printf("target (open 50,000 lines under 500 ms, at most 2.2 times 25,000): MISSED\n");
        return false;
    }
    // The best of three opens of each.
    double smallConstructor = 1e300;
    double largeConstructor = 1e300;
    double smallOpen = 1e300;
    double largeOpen = 1e300;
    // The open's own work, whatever the pool threads wait for.
    double largeGui = 1e300;
    for (int round = 0; round < 3; ++round) {
        double constructor = 0;
        double gui = 0;
        smallOpen = std::min(smallOpen, openSeconds(*small, &constructor, &gui));
        smallConstructor = std::min(smallConstructor, constructor);
        largeOpen = std::min(largeOpen, openSeconds(*large, &constructor, &gui));
        largeConstructor = std::min(largeConstructor, constructor);
        largeGui = std::min(largeGui, gui);
    }
    if (!reportScaling(QStringLiteral("project open in the controller (repairs, waveforms)"), 25000, smallOpen,
                       50000, largeOpen))
        return false;
    report(QStringLiteral("controller construction, 50000 lines"), largeConstructor * 1000, QStringLiteral("ms"));
    report(QStringLiteral("project open, 50000 lines: the opening thread's processor time"), largeGui,
           QStringLiteral("ms"));
    std::printf("target (open 50,000 lines under 500 ms, at most 2.2 times 25,000): %s\n",
                largeOpen < 0.5 && largeOpen <= 2.2 * smallOpen ? "met" : "MISSED");

    const QByteArray fewerRepeats = projectWithOneRepeatedId(20000);
    const QByteArray moreRepeats = projectWithOneRepeatedId(40000);
    const double fewer = bestSeconds(3, [&] { return decodeProject(fewerRepeats).has_value(); });
    const double more = bestSeconds(3, [&] { return decodeProject(moreRepeats).has_value(); });
    if (!reportScaling(QStringLiteral("project file read, every line repeating one id"), 20000, fewer, 40000, more))
        return false;

    const QList<ScriptTab> fewerPresets = legacyTabsWithAPresetPerLine(20000);
    const QList<ScriptTab> morePresets = legacyTabsWithAPresetPerLine(40000);
    const double fewerImport = bestSeconds(3, [&] {
        return LegacyProjectImporter::convertTabs(fewerPresets, QStringLiteral("Legacy")).presets.size() == 20001;
    });
    const double moreImport = bestSeconds(3, [&] {
        return LegacyProjectImporter::convertTabs(morePresets, QStringLiteral("Legacy")).presets.size() == 40001;
    });
    return reportScaling(QStringLiteral("legacy import, a preset per line"), 20000, fewerImport, 40000, moreImport);
}

const bool registered = registerBenchmark({QStringLiteral("input-scaling"),
                                           QStringLiteral("open 25,000- and 50,000-line projects; read and import "
                                                          "files of repeated ids and many presets"),
                                           runInputScalingBenchmark});

} // namespace
} // namespace quillora::bench
