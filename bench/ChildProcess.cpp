/*
 * Runs other programs as child processes through posix_spawn, timing each with a wall clock and
 * sampling its peak resident memory from /proc while it runs. runChild is the single primitive:
 * measureChildrenInTurn repeats it over rounds and keeps the best time and largest peak,
 * measureChild wraps one command, and makeToneWithNoise uses it to have ffmpeg make test
 * recordings. The memory figures rely on Linux's /proc/PID/status.
 */
#include "ChildProcess.h"

#include "Benchmark.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment.
extern char **environ;

namespace quillora::bench {

namespace {

// The largest resident set of the running process `pid` so far (VmHWM), in kB.
double highWaterKB(pid_t pid)
{
    // Answers 0 when the file cannot be opened or has no VmHWM line, as once the child has gone,
    // so a failed read never raises the peak. For "VmHWM:   12345 kB", the text after the
    // 6-character tag trims to "12345 kB", and its first word gives 12345.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    return 0;
}

} // namespace

ChildRun runChild(const QString &program, const QStringList &arguments, const QString &outputFile)
{
    // argv below points into these arrays, so storage is complete before any pointer is taken and
    // lives until posix_spawn returns.
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = outputFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outputFile);
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // argv[0] is used as a path, with no PATH search, so `program` must name the file itself, as
    // findExecutable and applicationFilePath do.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    // A failed spawn answers the default ChildRun: not succeeded, 0 s, 0 MB.
    if (spawned != 0)
        return run;
    // The child's own high-water mark, read every few milliseconds while it
    // runs: the kernel's account of a child (ru_maxrss) starts from the
    // resident set of the process that spawned it, this one's tens of MB.
    // posix_spawn returns once the child has its own program, so every read
    // is of that program's memory.
    int status = 0;
    double peakKB = 0;
    for (;;) {
        // WNOHANG answers 0 while the child runs and its pid once it has been reaped; EINTR only
        // retries the loop.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            return run;
        // VmHWM is already the kernel's running maximum, so taking the max only keeps an earlier
        // reading when a late read answers 0.
        peakKB = std::max(peakKB, highWaterKB(pid));
        // Polls every 2 ms, so a peak reached in the child's last 2 ms may go unread, and the time
        // may include up to one interval of lag.
        usleep(2000);
    }
    // The wall time runs from just before the spawn to the reap, so it includes the cost of
    // starting the process.
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakMB = peakKB / 1024.0;
    // Only a normal exit with status 0 succeeds; death by a signal counts as failure.
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

QList<ChildRun> measureChildrenInTurn(const QList<ChildCommand> &commands, int rounds,
                                      const std::function<void(qsizetype command)> &beforeRun)
{
    QList<ChildRun> best(commands.size());
    QList<bool> failed(commands.size(), false);
    // A huge starting time lets the first successful run's time win std::min; peakMB starts at 0
    // for std::max.
    for (ChildRun &run : best)
        run.seconds = 1e300;
    for (int i = 0; i < rounds; ++i) {
        for (qsizetype c = 0; c < commands.size(); ++c) {
            // Once a command fails it is skipped in later rounds, and its entry keeps the failing
            // run.
            if (failed[c])
                continue;
            if (beforeRun)
                beforeRun(c);
            const ChildRun run = runChild(commands[c].program, commands[c].arguments);
            if (!run.succeeded) {
                failed[c] = true;
                best[c] = run;
                continue;
            }
            best[c].succeeded = true;
            // For example, rounds of 2.1, 1.9 and 2.0 s report 1.9 s, while the peak is the
            // largest of the three.
            best[c].seconds = std::min(best[c].seconds, run.seconds);
            best[c].peakMB = std::max(best[c].peakMB, run.peakMB);
        }
    }
    return best;
}

ChildRun measureChild(const QString &program, const QStringList &arguments, int rounds)
{
    return measureChildrenInTurn({ChildCommand{program, arguments}}, rounds).first();
}

void reportTimes(const QString &what, const ChildRun &ours, const QString &tool, const ChildRun &theirs)
{
    report(what + QStringLiteral(", Quillora"), ours.seconds, QStringLiteral("s"));
    report(what + QStringLiteral(", ") + tool, theirs.seconds, QStringLiteral("s"));
    // Above 1 means our command took longer; for example, 3.0 s against 2.0 s prints 1.5.
    report(QStringLiteral("Quillora time / %1 time").arg(tool), ours.seconds / theirs.seconds, QStringLiteral("x"));
}

bool makeToneWithNoise(const QString &path, int seconds, int sampleRate, const QStringList &encoding)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg is not installed (scripts/install-deps installs it)\n");
        return false;
    }
    const QString rate = QString::number(sampleRate);
    const QString length = QString::number(seconds);
    // Mixes a 220 Hz sine and pink noise at the same rate and length into mono. The caller's
    // encoding options come next, and the output path comes last, as ffmpeg expects.
    const ChildRun made = runChild(
        ffmpeg, QStringList{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=220:sample_rate=" + rate + ":duration=" + length, "-f", "lavfi", "-i",
                            "anoisesrc=color=pink:sample_rate=" + rate + ":amplitude=0.05:duration=" + length,
                            "-filter_complex", "amix=inputs=2:duration=shortest", "-ac", "1"}
                    + encoding + QStringList{path});
    // Names only the file, not its temporary folder.
    if (!made.succeeded)
        std::printf("ffmpeg could not make %s\n", qPrintable(QFileInfo(path).fileName()));
    return made.succeeded;
}

} // namespace quillora::bench
