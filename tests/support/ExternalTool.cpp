/*
 * Runs an outside program to completion and gathers its exit code and both output streams into a
 * ToolRun. A missing program, a failed start, a timeout or a crash becomes a problem text instead.
 */
#include "support/ExternalTool.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillora::test {

QString ToolRun::describe() const
{
    // A problem text comes first; otherwise the exit code is shown with at most the first 2000
    // bytes of standard error.
    if (!problem.isEmpty())
        return problem;
    return QStringLiteral("exit code %1: %2").arg(exitCode).arg(QString::fromUtf8(errors.left(2000)));
}

ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    ToolRun run;
    // A relative name is looked up on PATH, and an absolute path is used as given.
    const QString found = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !QFileInfo(found).isExecutable()) {
        run.problem = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(program);
        return run;
    }
    QProcess process;
    process.start(found, arguments);
    if (!process.waitForStarted()) {
        run.problem = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return run;
    }
    process.write(input);
    // Closing the write channel gives the tool end of input, so a tool that reads standard input
    // does not wait for more.
    process.closeWriteChannel();
    // After two minutes the process is killed and reaped before returning.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.problem = QStringLiteral("%1 did not finish").arg(program);
        return run;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        run.problem = QStringLiteral("%1 crashed").arg(program);
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

QString systemPython()
{
    // Preferred over whatever python3 comes first on PATH; the bare name falls back to runTool()'s
    // PATH lookup.
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}

} // namespace quillora::test
