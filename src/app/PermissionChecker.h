#pragma once

#include "tags/TagClassifier.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <memory>

namespace quillora {

class Clock;
class ClockTimer;
class LanguageModelSystem;
class MicrophoneAuthorization;
class SystemSettingsPages;

// Where a permission checker reads and asks; each null member stands for the
// process-wide instance.
struct PermissionSources {
    MicrophoneAuthorization *microphone = nullptr;
    LanguageModelSystem *languageModels = nullptr;
    SystemSettingsPages *systemSettings = nullptr;
    Clock *clock = nullptr;

    MicrophoneAuthorization &microphoneAuthorization() const;
    LanguageModelSystem &languageModelSystem() const;
    SystemSettingsPages &settingsApplication() const;
    Clock &timeSource() const;
};

// Whether the microphone is authorised for the application and how available
// the on-device language model is, kept current while a view that shows them
// is on screen: re-read at once, every 1.5 s and whenever the application
// becomes active. The views that show them own one each and start and stop
// it as they come and go.
//
// GUI thread only.
class PermissionChecker : public QObject {
    Q_OBJECT

public:
    explicit PermissionChecker(PermissionSources sources = {}, QObject *parent = nullptr);
    ~PermissionChecker() override;

    // False until the first refresh().
    bool microphoneGranted() const { return microphoneGranted_; }
    // Read when the checker is made, then at every refresh().
    IntelligenceAvailability intelligenceAvailability() const { return intelligenceAvailability_; }
    bool isPolling() const;

    // Reads the microphone's authorisation; never asks the user.
    static bool currentMicrophoneGranted(MicrophoneAuthorization &microphone);

    void refresh();
    // Refreshes now, then every pollingInterval and on each activation of the
    // application; a second start replaces the first.
    void startPolling();
    void stopPolling();
    // Asks for microphone access; when it is refused, opens the microphone's
    // privacy page of the system settings. The answer reaches
    // microphoneGranted() at the next refresh.
    void requestMicrophone();

    static constexpr std::chrono::milliseconds pollingInterval{1500};

signals:
    // Sent only on a real change.
    void microphoneGrantedChanged(bool granted);
    void intelligenceAvailabilityChanged(quillora::IntelligenceAvailability availability);

private:
    PermissionSources sources_;
    bool microphoneGranted_ = false;
    IntelligenceAvailability intelligenceAvailability_;
    std::unique_ptr<ClockTimer> timer_;
    QMetaObject::Connection didBecomeActiveObserver_;
};

} // namespace quillora
