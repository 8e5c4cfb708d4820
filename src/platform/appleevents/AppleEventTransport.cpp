/*
 * Keeps the process-wide AppleEventTransport, which is built as the Linux transport on first use
 * and can be replaced for tests. It also supplies the default descriptor creation and the Linux
 * coercion.
 */
#include "platform/appleevents/AppleEventTransport.h"

#include "platform/SharedInstance.h"

namespace quillora {

namespace {
SharedInstance<AppleEventTransport> &appleEventTransportInstance()
{
    static SharedInstance<AppleEventTransport> instance;
    return instance;
}
} // namespace

Result<EventDescriptor, qint32> AppleEventTransport::createDescriptor(FourCharCode type, const QByteArray &bytes)
{
    // Building the descriptor here cannot fail, so the Result always holds a value.
    return EventDescriptor::data(type, bytes);
}

AppleEventTransport &AppleEventTransport::shared()
{
    return appleEventTransportInstance().get([] { return std::make_shared<LinuxAppleEventTransport>(); });
}

void AppleEventTransport::setShared(std::shared_ptr<AppleEventTransport> transport)
{
    appleEventTransportInstance().set(std::move(transport));
}

std::optional<EventDescriptor> LinuxAppleEventTransport::coerce(const EventDescriptor &descriptor,
                                                                FourCharCode type)
{
    // No file references exist here: only the identity conversion.
    if (descriptor.type() == type)
        return descriptor;
    // For example, a 'furl' asked for as 'alis' gives none, while a 'furl' asked for as 'furl'
    // comes back unchanged.
    return std::nullopt;
}

} // namespace quillora
