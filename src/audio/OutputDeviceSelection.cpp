/*
 * Turns a device UID into its device id, picking the source by thread.
 */
#include "audio/OutputDeviceSelection.h"

#include "audio/AudioDeviceEnumerator.h"
#include "audio/AudioDeviceMonitor.h"

#include <QCoreApplication>
#include <QThread>

namespace quillora {

std::optional<AudioDeviceID> resolveOutputDeviceID(const QString &uid)
{
    const QCoreApplication *application = QCoreApplication::instance();
    // With no application object, the monitor is never touched and a live enumeration answers.
    if (application && QThread::currentThread() == application->thread())
        return AudioDeviceMonitor::shared().deviceID(uid);
    return AudioDeviceEnumerator::liveDeviceID(uid);
}

} // namespace quillora
