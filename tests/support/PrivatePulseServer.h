#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace quillora::test {

// Runs pactl against a server (empty: the test environment's own) and returns
// its standard output, or nothing when it failed.
std::optional<QString> runPactl(const QStringList &arguments, const QString &server = {});

// A sink or source name no other test process uses.
QString uniquePulseName(const QString &prefix);

// A module loaded for the lifetime of this object. Tests share the test
// environment's server, so they load under unique names and always unload.
class LoadedPulseModule {
public:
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

// A sound server of a test's own, for what must not disturb other tests
// running at the same time (its default source, its restarts). stop() ends
// it the hard way, as a crash would; start() may be called again.
class PrivatePulseServer {
public:
    // Script lines run after the server's socket is up, for example
    // "load-module module-null-source source_name=one".
    explicit PrivatePulseServer(QStringList scriptLines = {});
    ~PrivatePulseServer();

    // Starts it and waits until it answers; false with problem() otherwise.
    bool start();
    void stop();
    QString address() const;
    QString problem() const { return problem_; }

private:
    QTemporaryDir folder_;
    QStringList scriptLines_;
    QProcess process_;
    QString problem_;
};

} // namespace quillora::test
