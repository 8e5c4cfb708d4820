#include "ChildProcess.h"

#include "Benchmark.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace quillora::bench {

ChildRun runChild(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakMB = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

QList<ChildRun> measureChildrenInTurn(const QList<ChildCommand> &commands, int rounds,
                                      const std::function<void(qsizetype command)> &beforeRun)
{
    QList<ChildRun> best(commands.size());
    QList<bool> failed(commands.size(), false);
    for (ChildRun &run : best)
        run.seconds = 1e300;
    for (int i = 0; i < rounds; ++i) {
        for (qsizetype c = 0; c < commands.size(); ++c) {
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
    const ChildRun made = runChild(
        ffmpeg, QStringList{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=220:sample_rate=" + rate + ":duration=" + length, "-f", "lavfi", "-i",
                            "anoisesrc=color=pink:sample_rate=" + rate + ":amplitude=0.05:duration=" + length,
                            "-filter_complex", "amix=inputs=2:duration=shortest", "-ac", "1"}
                    + encoding + QStringList{path});
    if (!made.succeeded)
        std::printf("ffmpeg could not make %s\n", qPrintable(QFileInfo(path).fileName()));
    return made.succeeded;
}

} // namespace quillora::bench
