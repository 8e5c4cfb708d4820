#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace quillora::test {

// The sound server the test environment runs (QUILLORA_TEST_SOUND_SERVER):
// PulseAudio, or PipeWire with its PulseAudio service. Tests speak the
// PulseAudio protocol to both; the fixtures below make the same devices on
// either.
enum class SoundServer { PulseAudio, PipeWire };
SoundServer testSoundServer();

// A command of pactl: its arguments ("load-module", "module-null-sink", ...).
using PulseCommand = QStringList;

// A null sink, with a description that may hold spaces.
PulseCommand nullSink(const QString &name, const QString &description = {});
// A source that records silence. PipeWire's PulseAudio service has no
// module-null-source: there it is a null sink of the source media class
// (and PulseAudio's null source takes a description, not properties).
PulseCommand nullSource(const QString &name, const QString &description = {});
// A source that carries what `master` (a source, often a sink's monitor)
// carries.
PulseCommand remapSource(const QString &name, const QString &master, const QString &description = {});
PulseCommand setDefaultSource(const QString &name);
PulseCommand setDefaultSink(const QString &name);

// Runs a set-default-sink/-source command until the server reports that
// device as its default. PipeWire's session manager takes a new default a
// moment later, and refuses or loses one given for a device it has not
// seen yet (one just loaded).
bool makeDefault(const PulseCommand &setDefault, const QString &server = {});

// Runs pactl against a server (empty: the test environment's own) and returns
// its standard output, or nothing when it failed.
std::optional<QString> runPactl(const QStringList &arguments, const QString &server = {});

// A sink or source name no other test process uses.
QString uniquePulseName(const QString &prefix);

// A module loaded for the lifetime of this object. Tests share the test
// environment's server, so they load under unique names and always unload.
class LoadedPulseModule {
public:
    // `load` is a "load-module" command (nullSink(), nullSource(), ...).
    explicit LoadedPulseModule(const PulseCommand &load, const QString &server = {});
    LoadedPulseModule(const QString &module, const QStringList &arguments, const QString &server = {});
    ~LoadedPulseModule();
    LoadedPulseModule(const LoadedPulseModule &) = delete;
    LoadedPulseModule &operator=(const LoadedPulseModule &) = delete;

    bool isLoaded() const { return !index_.isEmpty(); }
    bool unload();

private:
    QString server_;
    QString index_;
};

// A sound server of a test's own, of the test environment's kind, for what
// must not disturb other tests running at the same time (its default source,
// its restarts). stop() ends it the hard way, as a crash would; start() may
// be called again and runs the commands again.
class PrivatePulseServer {
public:
    // Commands run once the server answers, for example nullSource("one").
    explicit PrivatePulseServer(std::vector<PulseCommand> commands = {});
    ~PrivatePulseServer();

    // Starts it and waits until it answers; false with problem() otherwise.
    bool start();
    void stop();
    QString address() const;
    QString problem() const { return problem_; }

private:
    bool startPulseAudio();
    bool startPipeWire();
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                      const QString &logName);
    bool answers();
    QString logTail(const QString &logName) const;

    QTemporaryDir folder_;
    std::vector<PulseCommand> commands_;
    QProcessEnvironment environment_;
    // The server's processes, the one clients talk to last.
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::unique_ptr<QProcess> bus_;
    QString problem_;
};

// While it lives, the application's device lists and playback, and its
// recordings when asked, go to the server at `address`; then back to the
// defaults.
class SoundServerInUse {
public:
    explicit SoundServerInUse(const QString &address, bool recordings = false);
    ~SoundServerInUse();
    SoundServerInUse(const SoundServerInUse &) = delete;
    SoundServerInUse &operator=(const SoundServerInUse &) = delete;
};

} // namespace quillora::test
