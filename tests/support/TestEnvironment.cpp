/*
 * Reads the states the test run leaves in environment variables into reasons a service is down,
 * empty when it is up, and gives the id of a process that has already exited.
 */
#include "support/TestEnvironment.h"

#include <QProcess>

namespace quillora::test {

namespace {
QString serviceProblem(const char *variable)
{
    if (qEnvironmentVariable("QUILLORA_TEST_ENV") != u"1")
        return QStringLiteral("not running under scripts/test-env (run the tests with make test)");
    const QString state = qEnvironmentVariable(variable);
    if (state == u"ok")
        return {};
    // Unset reads as not started; any other value is itself the reason.
    return state.isEmpty() ? QStringLiteral("not started") : state;
}
} // namespace

QString pulseAudioProblem()
{
    return serviceProblem("QUILLORA_TEST_PULSE");
}

QString secretServiceProblem()
{
    return serviceProblem("QUILLORA_TEST_KEYRING");
}

qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 id = process.processId();
    process.waitForFinished();
    return id;
}

} // namespace quillora::test
