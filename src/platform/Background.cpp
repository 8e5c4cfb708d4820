#include "platform/Background.h"

#include <QThread>

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillora {

QThreadPool &backgroundPool(BackgroundPriority priority)
{
    if (priority == BackgroundPriority::UserInitiated)
        return *QThreadPool::globalInstance();
    static QThreadPool *pool = [] {
        auto *utility = new QThreadPool;
        utility->setObjectName(QStringLiteral("UtilityPool"));
        // Leave one core to the interface.
        utility->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return utility;
    }();
    return *pool;
}

void lowerCurrentThreadPriorityOnce()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // Niceness 10: below interactive work, above idle-only scheduling, so
    // waveforms still arrive while the machine is busy.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

} // namespace quillora
