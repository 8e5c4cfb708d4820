// Project audio on disk, timed against the tools a user would reach for:
// - joining 200 ten-second takes (48 kHz, 24-bit, mono) into one WAV file,
//   beside sox concatenating the same files (`sox IN... OUT`);
// - Save As of a project holding 1 GB of takes, beside `cp -r` of the same
//   folder. Save As also has the copy on disk before putting it in place,
//   which cp does not, so `cp -r` followed by `sync -f` is timed as well;
//   the file system is synced (untimed) before every run so that none
//   inherits another's write-back.
// Each runs as a child process, the two taking turns (best of 3). The Save
// As child also times Save As alone (the staging, copy and final flush,
// without the process start and the project read), which the target
// compares with `cp -r` then `sync -f`.

#include "Benchmark.h"
#include "ChildProcess.h"

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "platform/files/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace quillora::bench {
namespace {

constexpr int takeCount = 200;
constexpr int takeSeconds = 10;
constexpr qint64 projectBytes = qint64(1) << 30;
constexpr int projectTakeSeconds = 20; // 48 kHz 24-bit mono: 2.9 MB a take

// Copies `path` to `count` files "take-N.wav" in `folder` (the same audio;
// what is timed reads and writes every byte of each file anyway).
bool copies(const QString &path, const QString &folder, int count, QStringList *made)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString copy = folder + QStringLiteral("/take-%1.wav").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!QFile::copy(path, copy))
            return false;
        if (made)
            made->append(copy);
    }
    return true;
}

bool joinBenchmark()
{
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) {
        std::printf("sox is not installed (scripts/install-deps installs it)\n");
        return false;
    }
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("take.wav"));
    QStringList takes;
    if (!dir.isValid() || !makeToneWithNoise(take, takeSeconds, 48000, {"-c:a", "pcm_s24le"})
        || !copies(take, dir.filePath(QStringLiteral("takes")), takeCount, &takes))
        return false;
    const QString ours = dir.filePath(QStringLiteral("ours.wav"));
    const QString theirs = dir.filePath(QStringLiteral("sox.wav"));
    const QList<ChildRun> runs =
        measureChildrenInTurn({{QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("join"), ours} + takes},
                               {sox, takes + QStringList{theirs}}});
    if (!runs[0].succeeded || !runs[1].succeeded) {
        std::printf("a join failed\n");
        return false;
    }
    reportTimes(QStringLiteral("joining %1 takes of %2 s").arg(takeCount).arg(takeSeconds), runs[0],
                QStringLiteral("sox"), runs[1]);
    report(QStringLiteral("joining, Quillora peak memory"), runs[0].peakMB, QStringLiteral("MB"));
    std::printf("target (no slower than sox): %s\n", runs[0].seconds <= runs[1].seconds ? "met" : "MISSED");
    return true;
}

int joinCommand(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: quillora-bench join OUT IN...\n");
        return 2;
    }
    const auto joined = ProjectController::concatenateAudio(arguments.mid(1), true);
    if (!joined) {
        std::fprintf(stderr, "%s\n", qPrintable(joined.error().description()));
        return 1;
    }
    QFile::remove(arguments[0]);
    return QFile::rename(*joined, arguments[0]) ? 0 : 1;
}

bool saveAsBenchmark()
{
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("take.wav"));
    if (cp.isEmpty() || !dir.isValid() || !makeToneWithNoise(take, projectTakeSeconds, 48000, {"-c:a", "pcm_s24le"}))
        return false;
    const qint64 takeBytes = QFileInfo(take).size();
    const int count = int((projectBytes + takeBytes - 1) / takeBytes);

    // A project of one line per take; the takes are not active, so opening
    // it reads no waveform, while Save As still checks every one.
    const QString source = dir.filePath(QStringLiteral("Show.qlv"));
    Project project(QStringLiteral("Show"));
    project.lines.clear();
    project.tabs.first().lineIds.clear();
    for (int i = 0; i < count; ++i) {
        ProjectLine line(i);
        Take stored;
        stored.id = QUuid::createUuid();
        stored.filename = QStringLiteral("take-%1.wav").arg(i + 1, 4, 10, QLatin1Char('0'));
        stored.generatedAt = QDateTime::currentDateTimeUtc();
        stored.voiceId = QUuid::createUuid();
        line.setTakes({stored});
        project.lines.append(line);
        project.tabs.first().lineIds.append(line.lineId());
    }
    if (!ProjectStore::createProject(source, QStringLiteral("Show"), project)
        || !copies(take, ProjectStore::generatedAudioFolder(source), count, nullptr))
        return false;
    ::sync();

    const QString ours = dir.filePath(QStringLiteral("Copy.qlv"));
    const QString theirs = dir.filePath(QStringLiteral("cp.qlv"));
    const QString synced = dir.filePath(QStringLiteral("cp-sync.qlv"));
    // The child writes how long Save As itself took, without its own start
    // and the reading of the project; the best of its runs is kept.
    const QString timing = dir.filePath(QStringLiteral("save-as-seconds"));
    double saveAsSeconds = 1e300;
    const auto readTiming = [&] {
        QFile file(timing);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const double seconds = file.readAll().trimmed().toDouble(&ok);
            if (ok)
                saveAsSeconds = std::min(saveAsSeconds, seconds);
        }
        file.close();
        QFile::remove(timing);
    };
    const QList<ChildRun> runs = measureChildrenInTurn(
        {{QCoreApplication::applicationFilePath(), {QStringLiteral("save-as"), source, ours, timing}},
         {cp, {QStringLiteral("-r"), source, theirs}},
         {QStringLiteral("/bin/sh"),
          {QStringLiteral("-c"), QStringLiteral("cp -r \"$1\" \"$2\" && sync -f \"$2\""), QStringLiteral("sh"), source,
           synced}}},
        3, [&](qsizetype) {
            readTiming();
            for (const QString &copy : {ours, theirs, synced})
                (void)FileSystem::removeItem(copy);
            ::sync();
        });
    readTiming();
    for (const QString &copy : {ours, theirs, synced})
        (void)FileSystem::removeItem(copy);
    if (!runs[0].succeeded || !runs[1].succeeded || !runs[2].succeeded) {
        std::printf("a copy failed\n");
        return false;
    }
    const QString what = QStringLiteral("Save As of %1 MB of audio in %2 takes").arg(count * takeBytes >> 20).arg(count);
    reportTimes(what, runs[0], QStringLiteral("cp -r"), runs[1]);
    report(what + QStringLiteral(", cp -r then sync -f"), runs[2].seconds, QStringLiteral("s"));
    report(QStringLiteral("Quillora time / (cp -r then sync -f) time"), runs[0].seconds / runs[2].seconds,
           QStringLiteral("x"));
    report(what + QStringLiteral(", the Save As alone (no process start, no project read)"), saveAsSeconds,
           QStringLiteral("s"));
    report(QStringLiteral("Save As alone / (cp -r then sync -f) time"), saveAsSeconds / runs[2].seconds,
           QStringLiteral("x"));
    // cp -r alone returns with its copy still in the page cache; Save As
    // returns with its copy on disk, so the fair measure flushes cp's too.
    std::printf("target (Save As within 1.25 x cp -r then sync -f, both copies on disk): %s\n",
                runs[0].seconds <= 1.25 * runs[2].seconds ? "met" : "MISSED");
    return true;
}

int saveAsCommand(const QStringList &arguments)
{
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fprintf(stderr, "usage: quillora-bench save-as PROJECT-FOLDER DESTINATION [TIMING-FILE]\n");
        return 2;
    }
    auto stored = ProjectStore::loadProject(arguments[0]);
    if (!stored) {
        std::fprintf(stderr, "%s\n", qPrintable(stored.error().description()));
        return 1;
    }
    ProjectController controller(stored->project, stored->folder);
    QElapsedTimer timer;
    timer.start();
    const auto saved = controller.performSaveAs(arguments[1]);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!saved) {
        std::fprintf(stderr, "%s\n", qPrintable(saved.error().description()));
        return 1;
    }
    if (arguments.size() == 3) {
        QFile file(arguments[2]);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(seconds, 'f', 6)) < 0)
            return 1;
    }
    return 0;
}

const bool registered =
    registerBenchmark({QStringLiteral("audio-join"),
                       QStringLiteral("joining 200 ten-second takes, beside sox"), joinBenchmark})
    && registerBenchmark({QStringLiteral("project-save-as"),
                          QStringLiteral("Save As of a project with 1 GB of audio, beside cp -r"), saveAsBenchmark})
    && registerCommand({QStringLiteral("join"), QStringLiteral("OUT IN...   joins audio files into one WAV file"),
                        joinCommand})
    && registerCommand({QStringLiteral("save-as"),
                        QStringLiteral("FOLDER DESTINATION [TIMING-FILE]   Save As of a project folder (its own time "
                                                       "written to TIMING-FILE)"), saveAsCommand});

} // namespace
} // namespace quillora::bench
