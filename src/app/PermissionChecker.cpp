/*
 * Tracks microphone authorisation and on-device language model availability, reading them through
 * sources whose null members fall back to shared process-wide instances. refresh re-reads both
 * values and emits a change signal only for a value that moved. startPolling refreshes at once,
 * then on a repeating timer from the clock source and on each activation of the application;
 * stopPolling ends both. requestMicrophone asks for access and opens the microphone privacy page
 * when it is refused.
 */
#include "app/PermissionChecker.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Clock.h"
#include "platform/languagemodel/LanguageModel.h"
#include "platform/audio/MicrophoneAuthorization.h"
#include "platform/system/SystemSettingsPages.h"

#include <QGuiApplication>
#include <QPointer>

namespace quillora {

MicrophoneAuthorization &PermissionSources::microphoneAuthorization() const
{
    // Resolved at each call, so a null member always yields the shared instance.
    return microphone ? *microphone : MicrophoneAuthorization::shared();
}

LanguageModelSystem &PermissionSources::languageModelSystem() const
{
    return languageModels ? *languageModels : LanguageModelSystem::shared();
}

SystemSettingsPages &PermissionSources::settingsApplication() const
{
    return systemSettings ? *systemSettings : SystemSettingsPages::shared();
}

Clock &PermissionSources::timeSource() const
{
    return clock ? *clock : Clock::system();
}

PermissionChecker::PermissionChecker(PermissionSources sources, QObject *parent)
    : QObject(parent),
      sources_(sources),
      intelligenceAvailability_(currentIntelligenceAvailability(sources_.languageModelSystem()))
{
}

PermissionChecker::~PermissionChecker()
{
    stopPolling();
}

bool PermissionChecker::currentMicrophoneGranted(MicrophoneAuthorization &microphone)
{
    AudioDebugLogger::log(QStringLiteral(
        "AVCaptureDevice.authorizationStatus(for: .audio) from PermissionChecker.currentMicrophoneGranted"));
    const int status = microphone.authorizationStatus();
    const bool granted = status == MicrophoneAuthorization::Authorized;
    AudioDebugLogger::log(QStringLiteral("Microphone status read: ") + MicrophoneAuthorization::traceDescription(status)
                          + QStringLiteral(", granted=") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    return granted;
}

void PermissionChecker::refresh()
{
    const bool granted = currentMicrophoneGranted(sources_.microphoneAuthorization());
    if (granted != microphoneGranted_) {
        microphoneGranted_ = granted;
        emit microphoneGrantedChanged(granted);
    }
    const IntelligenceAvailability availability = currentIntelligenceAvailability(sources_.languageModelSystem());
    if (availability != intelligenceAvailability_) {
        intelligenceAvailability_ = availability;
        emit intelligenceAvailabilityChanged(availability);
    }
    AudioDebugLogger::log(QStringLiteral("SetupView state updated: microphone=")
                          + (microphoneGranted_ ? QStringLiteral("true") : QStringLiteral("false")));
}

void PermissionChecker::startPolling()
{
    // Stopping first drops any earlier activation connection, so a second start does not leave two
    // observers.
    stopPolling();
    refresh();
    // Made once and reused across starts; capturing this holds because the destructor stops
    // polling and the checker owns the timer.
    if (!timer_) {
        timer_ = sources_.timeSource().createTimer();
        timer_->setRepeating(true);
        timer_->setCallback([this] {
            AudioDebugLogger::log(QStringLiteral("SetupView 1.5s timer tick - re-checking permissions"));
            refresh();
        });
    }
    timer_->start(pollingInterval);
    // The activation observer is installed only under a QGuiApplication; otherwise only the timer
    // refreshes.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        didBecomeActiveObserver_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                                           [this](Qt::ApplicationState state) {
                                               if (state != Qt::ApplicationActive)
                                                   return;
                                               AudioDebugLogger::log(QStringLiteral(
                                                   "SetupView didBecomeActive notification fired - re-checking "
                                                   "permissions"));
                                               refresh();
                                           });
    }
}

bool PermissionChecker::isPolling() const
{
    // False before the first start and after stopPolling, since it reports the timer's own state.
    return timer_ && timer_->isActive();
}

void PermissionChecker::stopPolling()
{
    // Stopped, not destroyed: a view may stop polling from inside a tick.
    if (timer_)
        timer_->stop();
    if (didBecomeActiveObserver_) {
        disconnect(didBecomeActiveObserver_);
        didBecomeActiveObserver_ = {};
    }
}

void PermissionChecker::requestMicrophone()
{
    AudioDebugLogger::log(
        QStringLiteral("AVCaptureDevice.requestAccess(for: .audio) from PermissionChecker.requestMicrophone"));
    // The answer may come after this checker is gone; it needs nothing of it.
    SystemSettingsPages *settings = &sources_.settingsApplication();
    // The callback's context is the application object and it captures only the settings pointer;
    // a grant is not stored here but picked up by the next refresh.
    sources_.microphoneAuthorization().requestAccess(QCoreApplication::instance(), [settings](bool granted) {
        if (!granted)
            settings->open(SystemSettingsPages::Page::MicrophonePrivacy);
    });
}

} // namespace quillora
