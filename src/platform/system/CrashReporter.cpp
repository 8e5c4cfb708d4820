/*
 * Builds the options the application starts its crash reporter with, and keeps the process-wide
 * reporter in a function-local static shared pointer that shared() dereferences and setShared()
 * replaces.
 */
#include "platform/system/CrashReporter.h"

namespace quillora {

CrashEvent scrubRequestHeaders(CrashEvent event)
{
    if (event.request)
        event.request->headers.clear();
    return event;
}

QString crashReleaseName(const QVariant &shortVersion, const QVariant &build)
{
    const auto text = [](const QVariant &value, const QString &absent) {
        return value.typeId() == QMetaType::QString ? value.toString() : absent;
    };
    return QStringLiteral("quillora@") + text(shortVersion, QStringLiteral("0.0")) + u'+'
           + text(build, QStringLiteral("0"));
}

CrashReporterOptions applicationCrashReporterOptions(const QString &endpoint, const QVariant &shortVersion,
                                                     const QVariant &build)
{
    CrashReporterOptions options;
    // Trimmed, so a setting of only spaces ends up empty.
    options.endpoint = endpoint.trimmed();
    options.releaseName = crashReleaseName(shortVersion, build);
    options.beforeSend = scrubRequestHeaders;
    return options;
}

namespace {
std::shared_ptr<CrashReporter> &sharedReporter()
{
    static std::shared_ptr<CrashReporter> reporter = std::make_shared<LinuxCrashReporter>();
    return reporter;
}
} // namespace

CrashReporter &CrashReporter::shared()
{
    return *sharedReporter();
}

void CrashReporter::setShared(std::shared_ptr<CrashReporter> reporter)
{
    // A null reporter puts a fresh LinuxCrashReporter back, so shared() never dereferences null.
    sharedReporter() = reporter ? std::move(reporter) : std::make_shared<LinuxCrashReporter>();
}

} // namespace quillora
