/*
 * Builds the large synthetic projects that the benchmarks open, stores them as project folders and
 * gives them audio, and measures a thread's processor time. makeLargeProject builds the Project in
 * memory. createLargeProjectFolder stores it through ProjectStore, and createLargeProjectWithTakes
 * then writes one WAV take and hard-links it as every line's active take file.
 * giveEveryLineAWaveform fills a controller's runtime states as if waveform extraction had already
 * run.
 */
#include "LargeProject.h"

#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <numbers>

#include <time.h>
#include <unistd.h>

namespace quillora::bench {

Project makeLargeProject(int lineCount, int tabCount, int takesPerLine)
{
    // A fixed instant, so every run stamps the same creation and take dates.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1740837909, Qt::UTC);
    Project project(QStringLiteral("Benchmark"), when);
    // Emptied so the project holds only the lines and tabs generated below, whatever the
    // constructor put there.
    project.lines.clear();
    project.tabs.clear();
    const QUuid voice = QUuid::createUuid();
    for (int i = 0; i < lineCount; ++i) {
        ProjectLine line(i);
        line.setText(QStringLiteral("Line %1 of the script, with a [whispers] tag and enough words to be a "
                                    "realistic line of dialogue.").arg(i));
        line.setVoiceId(voice);
        QList<Take> takes;
        for (int k = 0; k < takesPerLine; ++k) {
            Take take;
            take.id = QUuid::createUuid();
            take.filename = QStringLiteral("take_%1_%2.wav").arg(i).arg(k);
            take.generatedAt = when.addSecs(i * 60 + k);
            take.voiceId = voice;
            take.settingsSnapshot = ProjectLineSettings::newLineDefaults();
            take.characterCount = line.text().size();
            takes.append(take);
        }
        // The last take becomes the active one; with zero takes a line has no active take.
        if (!takes.isEmpty())
            line.setActiveTakeId(takes.last().id);
        line.setTakes(takes);
        project.lines.append(line);
    }
    for (int t = 0; t < tabCount; ++t) {
        ProjectTab tab;
        tab.id = QUuid::createUuid();
        tab.name = QStringLiteral("Scene %1").arg(t + 1);
        // Integer division splits the lines into contiguous slices, each line in exactly one tab:
        // 10 lines in 3 tabs give [0,3), [3,6) and [6,10).
        for (int i = t * lineCount / tabCount; i < (t + 1) * lineCount / tabCount; ++i)
            tab.lineIds.append(project.lines[i].lineId());
        project.tabs.append(tab);
    }
    // Needs tabCount of at least 1, or first() has no tab to return.
    project.activeTabId = project.tabs.first().id;
    return project;
}

std::optional<StoredProject> createLargeProjectFolder(const QString &folder, int lineCount, int tabCount,
                                                      int takesPerLine)
{
    auto created = ProjectStore::createProject(folder, QStringLiteral("Benchmark"),
                                               makeLargeProject(lineCount, tabCount, takesPerLine));
    if (!created) {
        std::printf("the project could not be created: %s\n", qPrintable(created.error().description()));
        return std::nullopt;
    }
    return std::move(*created);
}

void giveEveryLineAWaveform(ProjectController &controller, const QString &folder)
{
    LineRuntimeMap runtime;
    // One shared pattern of bars ramping from 0 to 1 in steps of 1/16 and starting over every 17
    // bars: bar 16 is 1.0, bar 17 is 0.
    QList<float> bars(ProjectController::waveformBarCount);
    for (int i = 0; i < bars.size(); ++i)
        bars[i] = float(i % 17) / 16.0f;
    for (const ProjectLine &line : controller.project().lines) {
        LineRuntimeState state;
        // Takes the last take, the one makeLargeProject made active, so every line needs at least
        // one take.
        state.generatedAudioURL = folder + QStringLiteral("/Audio Files/Generated/") + line.takes().last().filename;
        state.waveformSamples = bars;
        state.waveformSamples.detach(); // a list of its own per line, as extraction makes them
        runtime.insert(line.lineId(), state);
    }
    // All lines' states go to the controller in one call rather than one call per line.
    controller.setLineRuntime(runtime);
}

bool writeTake(const QString &path, double seconds)
{
    return test::writeMonoWAV(path, seconds, [seconds](double t) {
        // A 180 Hz tone at 0.4 amplitude under a half-sine envelope that is 0 at the start, peaks
        // at half the length and returns to 0 at the end.
        return float(0.4 * std::sin(2 * std::numbers::pi * 180 * t) * std::sin(std::numbers::pi * t / seconds));
    });
}

bool linkActiveTakes(const StoredProject &stored, const QString &take)
{
    const QString generated = ProjectStore::generatedAudioFolder(stored.folder);
    if (!QDir().mkpath(generated))
        return false;
    for (const ProjectLine &line : stored.project.lines) {
        const QString target = generated + u'/' + line.activeTake()->filename;
        // A hard link fails if the target already exists or lies on another file system, and the
        // first such failure stops the loop with false.
        if (::link(QFile::encodeName(take).constData(), QFile::encodeName(target).constData()) != 0)
            return false;
    }
    return true;
}

std::optional<StoredProject> createLargeProjectWithTakes(const QString &parent, const QString &name, int lineCount,
                                                         int tabCount, int takesPerLine, double takeSeconds)
{
    auto stored = createLargeProjectFolder(parent + u'/' + name, lineCount, tabCount, takesPerLine);
    if (!stored)
        return std::nullopt;
    // Written beside the project folder in `parent`, so the links stay on the same file system.
    const QString take = parent + QStringLiteral("/take.wav");
    if (!writeTake(take, takeSeconds) || !linkActiveTakes(*stored, take)) {
        std::printf("the project's takes could not be made\n");
        return std::nullopt;
    }
    return stored;
}

double threadProcessorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000 ns give 2000.5 ms.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace quillora::bench
