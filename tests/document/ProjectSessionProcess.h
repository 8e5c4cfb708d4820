#pragma once

// Drives quillora-project-session (ProjectSession.cpp): another Quillora
// process with the same project open, told what to do one line at a time.

#include "support/EventWait.h"

#include <QProcess>
#include <QString>

#include <csignal>

#ifndef QUILLORA_PROJECT_SESSION
#error "the test's CMake rule names the session program"
#endif

namespace quillora::test {

class ProjectSessionProcess {
public:
    explicit ProjectSessionProcess(const QString &folder)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QUILLORA_PROJECT_SESSION), {folder});
        process_.waitForStarted();
    }
    ~ProjectSessionProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    qint64 processId() const { return process_.processId(); }
    void send(const QString &command)
    {
        process_.write(command.toUtf8() + '\n');
        process_.waitForBytesWritten();
    }
    // The next answer; the process's own diagnostics ("[RecoveryManager]
    // ...") are passed over.
    QString nextAnswer()
    {
        for (;;) {
            while (!process_.canReadLine()) {
                if (!process_.waitForReadyRead(60000))
                    return QStringLiteral("<no answer>");
            }
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (!line.startsWith(u'['))
                return line;
        }
    }
    QString ask(const QString &command)
    {
        send(command);
        return nextAnswer();
    }
    // The same while this process's event loop runs, for a command the
    // other process needs something of this one for (a stand-in server
    // answering it).
    QString askServing(const QString &command)
    {
        send(command);
        return nextAnswerServing();
    }
    // The next answer, while this process's event loop runs.
    QString nextAnswerServing()
    {
        for (;;) {
            if (!waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                           60000)
                || !process_.canReadLine())
                return QStringLiteral("<no answer>");
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (!line.startsWith(u'['))
                return line;
        }
    }
    // Goes the way of a crash: no clean-up of any kind.
    void killNow()
    {
        process_.kill();
        process_.waitForFinished();
    }
    void signalToGo() { ::kill(pid_t(process_.processId()), SIGUSR1); }

private:
    QProcess process_;
};

} // namespace quillora::test
