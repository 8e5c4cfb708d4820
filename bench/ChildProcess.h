#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillora::bench {

// Other programs timed beside ours, each as a child process of its own, and
// the long recordings they work on.

// One run of a program as a child process, its output silenced.
struct ChildRun {
    bool succeeded = false;
    double seconds = 0;
    double peakMB = 0; // the child's largest resident set
};

// Runs a program to its end and measures it; its standard output goes to
// `outputFile` when one is named.
ChildRun runChild(const QString &program, const QStringList &arguments, const QString &outputFile = {});

struct ChildCommand {
    QString program;
    QStringList arguments;
};

// Each command's best time and largest peak over `rounds` runs, the commands
// taking turns so that a burst of load elsewhere on the machine falls on all
// of them alike. A command that fails once is reported as failed.
// `beforeRun`, when given, runs (untimed) before every run with the index of
// the command about to run, to set the stage (say, remove its last output).
QList<ChildRun> measureChildrenInTurn(const QList<ChildCommand> &commands, int rounds = 3,
                                      const std::function<void(qsizetype command)> &beforeRun = {});

// The best time and the largest peak of `rounds` runs of one command.
ChildRun measureChild(const QString &program, const QStringList &arguments, int rounds = 3);

// Prints how long our command and another tool took for `what`, and the
// ratio of the two.
void reportTimes(const QString &what, const ChildRun &ours, const QString &tool, const ChildRun &theirs);

// Makes a long mono recording with ffmpeg's own sources: a 220 Hz tone with
// pink noise, which keeps encoders honest and gives waveforms something to
// show, `seconds` long at `sampleRate`, encoded with `encoding` (for example
// {"-c:a", "pcm_s24le"}). Says what went wrong and answers false when
// ffmpeg is missing or fails.
bool makeToneWithNoise(const QString &path, int seconds, int sampleRate, const QStringList &encoding);

} // namespace quillora::bench
