#include "support/PrivatePulseServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest/QTest>

#include <atomic>

namespace quillora::test {

namespace {

constexpr int processTimeoutMs = 10000;

QStringList serverArgument(const QString &server)
{
    return server.isEmpty() ? QStringList() : QStringList{QStringLiteral("--server=") + server};
}

} // namespace

std::optional<QString> runPactl(const QStringList &arguments, const QString &server)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), serverArgument(server) + arguments);
    if (!pactl.waitForFinished(processTimeoutMs) || pactl.exitStatus() != QProcess::NormalExit
        || pactl.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

QString uniquePulseName(const QString &prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
}

LoadedPulseModule::LoadedPulseModule(const QString &module, const QStringList &arguments, const QString &server)
    : server_(server)
{
    index_ = runPactl(QStringList{QStringLiteral("load-module"), module} + arguments, server).value_or(QString());
}

LoadedPulseModule::~LoadedPulseModule()
{
    unload();
}

bool LoadedPulseModule::unload()
{
    if (index_.isEmpty())
        return false;
    const bool unloaded = runPactl({QStringLiteral("unload-module"), index_}, server_).has_value();
    index_.clear();
    return unloaded;
}

PrivatePulseServer::PrivatePulseServer(QStringList scriptLines) : scriptLines_(std::move(scriptLines))
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(QProcess::nullDevice());
}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
}

QString PrivatePulseServer::address() const
{
    return QStringLiteral("unix:") + folder_.filePath(QStringLiteral("run/native"));
}

bool PrivatePulseServer::start()
{
    stop();
    const QString run = folder_.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile script(folder_.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        problem_ = QStringLiteral("cannot write the server script");
        return false;
    }
    const QString socket = folder_.filePath(QStringLiteral("run/native"));
    script.write(QStringLiteral(".fail\nload-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                     .arg(socket)
                     .toUtf8());
    for (const QString &line : scriptLines_)
        script.write((line + u'\n').toUtf8());
    script.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), run);
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder_.filePath(QStringLiteral("state")));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // The test environment's server holds the session bus name; this one
    // goes without a bus rather than give up for want of it.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + folder_.filePath(QStringLiteral("no-bus")));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"), QStringLiteral("-n"),
                    QStringLiteral("--file=") + script.fileName(), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--log-target=file:") + folder_.filePath(QStringLiteral("server.log"))});
    if (!process_.waitForStarted(processTimeoutMs)) {
        problem_ = QStringLiteral("pulseaudio did not start: ") + process_.errorString();
        return false;
    }
    const bool answers = QTest::qWaitFor(
        [this] {
            return process_.state() != QProcess::Running
                || runPactl({QStringLiteral("info")}, address()).has_value();
        },
        processTimeoutMs);
    if (!answers || process_.state() != QProcess::Running) {
        problem_ = QStringLiteral("pulseaudio did not answer; see ") + folder_.filePath(QStringLiteral("server.log"));
        folder_.setAutoRemove(false);
        return false;
    }
    return true;
}

void PrivatePulseServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(processTimeoutMs);
}

} // namespace quillora::test
