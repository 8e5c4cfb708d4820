#include "platform/audio/MicrophoneAuthorization.h"

#include "platform/SharedInstance.h"

#include <QObject>

namespace quillora {

namespace {
SharedInstance<MicrophoneAuthorization> &microphoneAuthorizationInstance()
{
    static SharedInstance<MicrophoneAuthorization> instance;
    return instance;
}
} // namespace

MicrophoneAuthorization &MicrophoneAuthorization::shared()
{
    return microphoneAuthorizationInstance().get([] { return std::make_shared<LinuxMicrophoneAuthorization>(); });
}

void MicrophoneAuthorization::setShared(std::shared_ptr<MicrophoneAuthorization> replacement)
{
    microphoneAuthorizationInstance().set(std::move(replacement));
}

QString MicrophoneAuthorization::traceDescription(int status)
{
    switch (status) {
    case NotDetermined:
        return QStringLiteral("notDetermined");
    case Restricted:
        return QStringLiteral("restricted");
    case Denied:
        return QStringLiteral("denied");
    case Authorized:
        return QStringLiteral("authorized");
    default:
        return QStringLiteral("unknown(") + QString::number(status) + u')';
    }
}

void LinuxMicrophoneAuthorization::requestAccess(QObject *context, std::function<void(bool granted)> done)
{
    // Answer on a later turn of the context's event loop, as a real
    // permission prompt would, so callers never see a re-entrant callback;
    // Qt drops the call if the context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(true); }, Qt::QueuedConnection);
}

} // namespace quillora
