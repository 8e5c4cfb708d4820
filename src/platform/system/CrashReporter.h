#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// The request an event was about (when it was about one).
struct CrashEventRequest {
    QString url;
    QMap<QString, QString> headers;
};

// One report as it is about to be sent.
struct CrashEvent {
    QString message;
    std::optional<CrashEventRequest> request;
};

// Request headers can carry the speech service's key: they never leave.
CrashEvent scrubRequestHeaders(CrashEvent event);

// "quillora@<short version>+<build>"; a value that is missing or not a
// string counts as "0.0" and "0".
QString crashReleaseName(const QVariant &shortVersion, const QVariant &build);

// The reporter's options, in the order they are applied before it starts.
struct CrashReporterOptions {
    QString endpoint; // empty: nothing is ever sent
    QString releaseName;
    QString environment = QStringLiteral("production");
    bool debug = false;
    bool sendDefaultPersonalInformation = false;
    double traceSampleRate = 0;
    bool captureFailedRequests = false;
    bool networkBreadcrumbs = false;
    bool memoryIntrospection = false;
    std::function<CrashEvent(CrashEvent)> beforeSend;
};

// The options the application starts its reporter with: the endpoint from
// the "crashReporterEndpoint" setting, the release from the version.
CrashReporterOptions applicationCrashReporterOptions(const QString &endpoint, const QVariant &shortVersion,
                                                     const QVariant &build);

// The crash and usage reporter, started once and never stopped.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void start(const CrashReporterOptions &options) = 0;

    static CrashReporter &shared();
    static void setShared(std::shared_ptr<CrashReporter> reporter); // null: the Linux one
};

// Linux has no crash-capture service of the platform: the reporter keeps
// its options and sends nothing while the endpoint is empty, which is the
// default.
class LinuxCrashReporter final : public CrashReporter {
public:
    void start(const CrashReporterOptions &options) override { options_ = options; }
    const std::optional<CrashReporterOptions> &options() const { return options_; }

private:
    std::optional<CrashReporterOptions> options_;
};

} // namespace quillora
