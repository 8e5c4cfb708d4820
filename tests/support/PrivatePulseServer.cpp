/*
 * Starts a private PulseAudio server, or PipeWire with WirePlumber, pipewire-pulse and its own
 * session bus, inside a folder. An environment variable chooses which. Free helpers build pactl
 * command lists. start() launches the server, then runs the configured commands through pactl
 * against the private socket, retrying set-default commands until they take effect.
 * LoadedPulseModule loads a module and unloads it on destruction. SoundServerInUse points the
 * application's audio singletons at an address for its lifetime.
 */
#include "support/PrivatePulseServer.h"

#include "platform/audio/PulseAudioFileRecorder.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/PulseAudioOutput.h"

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
    // An empty server gives no --server argument, so pactl uses its default server.
    return server.isEmpty() ? QStringList() : QStringList{QStringLiteral("--server=") + server};
}

// A property list in the quoting both servers' module arguments take: the
// whole list in single quotes, a value with spaces in double quotes.
QString properties(const QString &key, const QStringList &plain, const QString &description)
{
    // For example, the key "sink_properties" with no plain entries and the description "Mic A"
    // gives sink_properties='device.description="Mic A"'. With nothing to list, it returns an
    // empty string, which withProperties skips.
    QStringList entries = plain;
    if (!description.isEmpty())
        entries << QStringLiteral("device.description=\"%1\"").arg(description);
    if (entries.isEmpty())
        return {};
    return key + QStringLiteral("='") + entries.join(u' ') + u'\'';
}

PulseCommand withProperties(PulseCommand command, const QString &key, const QStringList &plain,
                            const QString &description)
{
    if (const QString list = properties(key, plain, description); !list.isEmpty())
        command << list;
    return command;
}

} // namespace

SoundServer testSoundServer()
{
    // Any other value, including an unset variable, means PulseAudio.
    return qEnvironmentVariable("QUILLORA_TEST_SOUND_SERVER") == u"pipewire" ? SoundServer::PipeWire
                                                                              : SoundServer::PulseAudio;
}

PulseCommand nullSink(const QString &name, const QString &description)
{
    return withProperties({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=") + name},
                          QStringLiteral("sink_properties"), {}, description);
}

PulseCommand nullSource(const QString &name, const QString &description)
{
    // On PipeWire, a source is a null sink whose media.class makes it a virtual source.
    if (testSoundServer() == SoundServer::PipeWire)
        return withProperties({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + name},
                              QStringLiteral("sink_properties"), {QStringLiteral("media.class=Audio/Source/Virtual")},
                              description);
    PulseCommand command{QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                         QStringLiteral("source_name=") + name};
    // PulseAudio's null source takes a description, not properties.
    if (!description.isEmpty())
        command << QStringLiteral("description='%1'").arg(description);
    return command;
}

PulseCommand remapSource(const QString &name, const QString &master, const QString &description)
{
    return withProperties({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                           QStringLiteral("source_name=") + name, QStringLiteral("master=") + master},
                          QStringLiteral("source_properties"), {}, description);
}

PulseCommand setDefaultSource(const QString &name)
{
    return {QStringLiteral("set-default-source"), name};
}

PulseCommand setDefaultSink(const QString &name)
{
    return {QStringLiteral("set-default-sink"), name};
}

bool makeDefault(const PulseCommand &setDefault, const QString &server)
{
    // mid(12) drops the 12 characters of "set-default-", so "set-default-source" becomes
    // "get-default-source".
    const QString get = QStringLiteral("get-default-") + setDefault.value(0).mid(12);
    return QTest::qWaitFor(
        [&] {
            // Given again each time: one given while the server was still
            // taking in the device may have been refused or lost.
            runPactl(setDefault, server);
            // An empty optional never equals the name, so a failed query counts as not yet
            // default.
            return runPactl({get}, server) == setDefault.value(1);
        },
        processTimeoutMs);
}

// Returns std::nullopt on a failed start, a timeout, a crash or a nonzero exit; otherwise the
// trimmed output.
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
    // The process id plus a counter keeps names apart across processes and within one: the prefix
    // "sink" might give "sink_4321_1".
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
}

LoadedPulseModule::LoadedPulseModule(const PulseCommand &load, const QString &server) : server_(server)
{
    // pactl load-module prints the module index. On failure the index stays empty and unload()
    // does nothing.
    index_ = runPactl(load, server).value_or(QString());
}

LoadedPulseModule::LoadedPulseModule(const QString &module, const QStringList &arguments, const QString &server)
    : LoadedPulseModule(PulseCommand{QStringLiteral("load-module"), module} + arguments, server)
{
}

LoadedPulseModule::~LoadedPulseModule()
{
    unload();
}

bool LoadedPulseModule::unload()
{
    if (index_.isEmpty())
        return false;
    // The index is cleared even when unloading fails, so it is never tried twice.
    const bool unloaded = runPactl({QStringLiteral("unload-module"), index_}, server_).has_value();
    index_.clear();
    return unloaded;
}

PrivatePulseServer::PrivatePulseServer(std::vector<PulseCommand> commands) : commands_(std::move(commands)) {}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
    // The bus outlives stop() and restarts and is ended only here.
    if (bus_) {
        bus_->kill();
        bus_->waitForFinished(processTimeoutMs);
    }
}

QString PrivatePulseServer::address() const
{
    // The address must follow where each server puts its socket: pipewire-pulse uses pulse/native
    // under XDG_RUNTIME_DIR, while PulseAudio uses the path written in its script.
    const QString socket = testSoundServer() == SoundServer::PipeWire ? QStringLiteral("run/pulse/native")
                                                                      : QStringLiteral("run/native");
    return QStringLiteral("unix:") + folder_.filePath(socket);
}

QString PrivatePulseServer::logTail(const QString &logName) const
{
    QFile log(folder_.filePath(logName));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // Returns the last two log lines joined by a space, or an empty string if the log cannot be
    // opened.
    return QString::fromUtf8(lines.mid(std::max<qsizetype>(0, lines.size() - 2)).join(' '));
}

bool PrivatePulseServer::startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                                      const QString &logName)
{
    process.setProcessEnvironment(environment_);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Logs are appended, so a restarted process adds to the earlier log.
    process.setStandardOutputFile(folder_.filePath(logName), QIODevice::Append);
    process.start(program, arguments);
    if (process.waitForStarted(processTimeoutMs))
        return true;
    problem_ = program + QStringLiteral(" did not start: ") + process.errorString();
    return false;
}

bool PrivatePulseServer::answers()
{
    // The wait ends early once any process has stopped; the loop below then reports which one.
    const bool answered = QTest::qWaitFor(
        [this] {
            for (const auto &process : processes_) {
                if (process->state() != QProcess::Running)
                    return true;
            }
            return runPactl({QStringLiteral("info")}, address()).has_value();
        },
        processTimeoutMs);
    for (const auto &process : processes_) {
        if (process->state() != QProcess::Running) {
            problem_ = process->program() + QStringLiteral(" ended; see ") + folder_.path();
            // The folder is kept on failure so its logs can be read.
            folder_.setAutoRemove(false);
            return false;
        }
    }
    if (!answered) {
        problem_ = QStringLiteral("the sound server did not answer; see ") + folder_.path();
        folder_.setAutoRemove(false);
    }
    return answered;
}

bool PrivatePulseServer::start()
{
    // Stops any running server first, so calling start() again restarts it; the bus survives.
    stop();
    const QString run = folder_.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment_ = QProcessEnvironment::systemEnvironment();
    // Without this, the children could reach the test environment's server through PULSE_SERVER.
    environment_.remove(QStringLiteral("PULSE_SERVER"));
    const bool started = testSoundServer() == SoundServer::PipeWire ? startPipeWire() : startPulseAudio();
    if (!started)
        return false;
    // Through pactl on either server, so that a command that fails says so.
    for (const PulseCommand &command : commands_) {
        // Set-default commands go through makeDefault's retry loop; all others must succeed on the
        // first try.
        if (command.value(0).startsWith(QStringLiteral("set-default-"))) {
            if (!makeDefault(command, address())) {
                problem_ = QStringLiteral("the default did not become ") + command.value(1);
                return false;
            }
        } else if (!runPactl(command, address())) {
            problem_ = QStringLiteral("pactl %1 failed: %2").arg(command.join(u' '), logTail(QStringLiteral("pulse.log")));
            return false;
        }
    }
    return true;
}

bool PrivatePulseServer::startPulseAudio()
{
    QFile script(folder_.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        problem_ = QStringLiteral("cannot write the server script");
        return false;
    }
    const QString socket = folder_.filePath(QStringLiteral("run/native"));
    // The .fail line makes a failing command in the script abort startup, and auth-anonymous lets
    // pactl connect without a cookie.
    script.write(QStringLiteral(".fail\nload-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                     .arg(socket)
                     .toUtf8());
    script.close();

    environment_.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder_.filePath(QStringLiteral("run")));
    environment_.insert(QStringLiteral("PULSE_STATE_PATH"), folder_.filePath(QStringLiteral("state")));
    // The test environment's server holds the session bus name; this one
    // goes without a bus rather than give up for want of it.
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                        QStringLiteral("unix:path=") + folder_.filePath(QStringLiteral("no-bus")));
    // The order of processes_ is the start order, which stop() reverses.
    auto &server = processes_.emplace_back(std::make_unique<QProcess>());
    if (!startProcess(*server, QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"), QStringLiteral("-n"),
                       QStringLiteral("--file=") + script.fileName(), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                       QStringLiteral("--log-target=file:") + folder_.filePath(QStringLiteral("server.log"))},
                      QStringLiteral("pulse.log")))
        return false;
    return answers();
}

bool PrivatePulseServer::startPipeWire()
{
    const QString run = folder_.filePath(QStringLiteral("run"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    // The session manager keeps its chosen defaults here: apart from the
    // test environment's.
    environment_.insert(QStringLiteral("XDG_STATE_HOME"), folder_.filePath(QStringLiteral("state")));
    environment_.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    environment_.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    // WirePlumber needs a session bus, and one of its own keeps it apart
    // from the test environment's server.
    const QString busSocket = folder_.filePath(QStringLiteral("bus"));
    // The bus starts only once per object.
    if (!bus_) {
        bus_ = std::make_unique<QProcess>();
        if (!startProcess(*bus_, QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--address=unix:path=") + busSocket,
                           QStringLiteral("--nofork"), QStringLiteral("--nopidfile")},
                          QStringLiteral("bus.log")))
            return false;
        // Waits for the bus socket to exist before anything tries to use it.
        if (!QTest::qWaitFor([&] { return QFile::exists(busSocket); }, processTimeoutMs)) {
            problem_ = QStringLiteral("the session bus did not start");
            return false;
        }
    }
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busSocket);

    // A server killed by stop() leaves its sockets behind: a restart would
    // find them at once and start the session manager against a socket
    // nobody listens on, which ends it.
    QFile::remove(run + QStringLiteral("/pipewire-0"));
    QFile::remove(run + QStringLiteral("/pulse/native"));
    auto &pipewire = processes_.emplace_back(std::make_unique<QProcess>());
    if (!startProcess(*pipewire, QStringLiteral("pipewire"), {}, QStringLiteral("pipewire.log")))
        return false;
    // WirePlumber and pipewire-pulse are started only after PipeWire's socket exists.
    if (!QTest::qWaitFor([&] { return QFile::exists(run + QStringLiteral("/pipewire-0")); }, processTimeoutMs)) {
        problem_ = QStringLiteral("pipewire did not start: ") + logTail(QStringLiteral("pipewire.log"));
        return false;
    }
    auto &wireplumber = processes_.emplace_back(std::make_unique<QProcess>());
    if (!startProcess(*wireplumber, QStringLiteral("wireplumber"), {}, QStringLiteral("wireplumber.log")))
        return false;
    auto &pulse = processes_.emplace_back(std::make_unique<QProcess>());
    if (!startProcess(*pulse, QStringLiteral("pipewire-pulse"), {}, QStringLiteral("pulse.log")))
        return false;
    // Ready only once pactl info succeeds on the pulse socket.
    return answers();
}

void PrivatePulseServer::stop()
{
    // The service clients talk to goes first, as in a crash of the server.
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
        (*process)->kill();
        (*process)->waitForFinished(processTimeoutMs);
    }
    // With the list cleared, answers() and a later start() begin from an empty set.
    processes_.clear();
}

SoundServerInUse::SoundServerInUse(const QString &address, bool recordings)
{
    PulseAudioHardware::Options hardware;
    hardware.server = address;
    // These are process-wide settings, so two instances alive at once would overwrite each other.
    AudioHardware::setShared(std::make_shared<PulseAudioHardware>(hardware));
    PulseAudioOutput::Options output;
    output.server = address;
    AudioOutput::setFactory(PulseAudioOutput::factory(output));
    if (recordings) {
        PulseAudioFileRecorder::Options recording;
        recording.server = address;
        AudioFileRecorder::setFactory(PulseAudioFileRecorder::factory(recording));
    }
}

SoundServerInUse::~SoundServerInUse()
{
    // All three are reset, the recorder factory too even when it was never set.
    AudioFileRecorder::setFactory(nullptr);
    AudioOutput::setFactory(nullptr);
    AudioHardware::setShared(nullptr);
}

} // namespace quillora::test
