#include "platform/Background.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillora {

namespace detail {

std::shared_ptr<ReplyLink> replyLinkOf(QObject *owner)
{
    // The receiver is found through a property rather than among the
    // owner's children, which may be many.
    static const char *const property = "_quillora_replyReceiver";
    if (auto *receiver = dynamic_cast<ReplyReceiver *>(owner->property(property).value<QObject *>()))
        return receiver->link();
    auto link = std::make_shared<ReplyLink>();
    auto *receiver = new ReplyReceiver(owner, link);
    owner->setProperty(property, QVariant::fromValue<QObject *>(receiver));
    return link;
}

} // namespace detail

namespace {

// Never destroyed: work may still be handed to them while statics go; they
// are stopped instead (stopBackgroundPools).
std::atomic<QThreadPool *> utilityPool = nullptr;
std::atomic<QThreadPool *> outsideFilesPool = nullptr;

// Threads of the pool for work on the user's files. Its jobs mostly wait on
// storage, and one on a hung mount keeps its thread until the mount answers:
// the count leaves room for the next jobs, whatever the cores.
constexpr int outsideFilesThreads = 16;

void stopPool(QThreadPool *pool)
{
    if (!pool)
        return;
    pool->clear();
    pool->waitForDone();
}

// The pools are stopped when the application object goes: its post
// routines run inside main, before any static is destroyed. (An exit
// handler would not do: it runs after the destruction of every static made
// after it was registered, which is what the pools' work makes.)
void stopPoolsAtTheEnd()
{
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine(stopBackgroundPools); });
}

} // namespace

QThreadPool &backgroundPool(BackgroundPriority priority)
{
    stopPoolsAtTheEnd();
    switch (priority) {
    case BackgroundPriority::UserInitiated:
        return *QThreadPool::globalInstance();
    case BackgroundPriority::Utility: {
        static QThreadPool *pool = [] {
            auto *utility = new QThreadPool;
            utility->setObjectName(QStringLiteral("UtilityPool"));
            // Leave one core to the interface.
            utility->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
            utilityPool = utility;
            return utility;
        }();
        return *pool;
    }
    case BackgroundPriority::OutsideFiles:
        break;
    }
    static QThreadPool *pool = [] {
        auto *outside = new QThreadPool;
        outside->setObjectName(QStringLiteral("OutsideFilesPool"));
        outside->setMaxThreadCount(outsideFilesThreads);
        outsideFilesPool = outside;
        return outside;
    }();
    return *pool;
}

void stopBackgroundPools()
{
    stopPool(utilityPool.load());
    stopPool(outsideFilesPool.load());
    // Null once Qt's own statics are gone.
    stopPool(QThreadPool::globalInstance());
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
