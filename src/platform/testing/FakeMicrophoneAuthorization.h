#pragma once

#include "platform/audio/MicrophoneAuthorization.h"

namespace quillora {

// A microphone permission whose answers a test sets. requestAccess() answers
// at once with the scripted grant and moves the status accordingly.
class FakeMicrophoneAuthorization final : public MicrophoneAuthorization {
public:
    int status = NotDetermined;
    bool grantOnRequest = true;
    int requestCount = 0;

    int authorizationStatus() const override { return status; }
    void requestAccess(QObject *, std::function<void(bool granted)> done) override
    {
        ++requestCount;
        if (status == NotDetermined)
            status = grantOnRequest ? Authorized : Denied;
        done(status == Authorized);
    }
};

} // namespace quillora
