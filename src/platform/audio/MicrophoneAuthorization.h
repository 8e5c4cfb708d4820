#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace quillora {

// The system's permission for this application to record from a microphone.
// Plain Linux has no such permission: the Linux layer answers "authorised".
class MicrophoneAuthorization {
public:
    // The raw status values the callers name: 0 not determined, 1 restricted,
    // 2 denied, 3 authorised. Other values can come from a newer system.
    enum Status : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    virtual ~MicrophoneAuthorization() = default;

    // Reads the status without asking the user.
    virtual int authorizationStatus() const = 0;
    // Asks the user when the status is not determined; done(granted) is called
    // later on the context's thread, and never once the context is gone.
    virtual void requestAccess(QObject *context, std::function<void(bool granted)> done) = 0;

    // The status as a word for trace entries: "notDetermined", "restricted",
    // "denied", "authorized", or "unknown(<raw value>)".
    static QString traceDescription(int status);

    static MicrophoneAuthorization &shared();
    // Replaces the shared instance (tests); nullptr restores the system one.
    static void setShared(std::shared_ptr<MicrophoneAuthorization> instance);
};

class LinuxMicrophoneAuthorization final : public MicrophoneAuthorization {
public:
    int authorizationStatus() const override { return Authorized; }
    void requestAccess(QObject *context, std::function<void(bool granted)> done) override;
};

} // namespace quillora
