#include "platform/system/Background.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <array>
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
// are stopped instead (stopBackgroundPools). One per priority, in its order.
std::array<std::atomic<QThreadPool *>, 3> pools{};

QThreadPool *makePool(BackgroundPriority priority, const QString &name)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    int threads = cores;
    if (priority == BackgroundPriority::Utility)
        threads = std::max(1, cores - 1); // leave one core to the interface
    else if (priority == BackgroundPriority::OutsideFiles)
        // Its jobs mostly wait on storage, and one on a hung mount keeps its
        // thread until the mount answers: the count leaves room for the
        // next jobs, whatever the cores.
        threads = 16;
    auto *pool = new QThreadPool;
    pool->setObjectName(name);
    pool->setMaxThreadCount(threads);
    pools[size_t(priority)] = pool;
    return pool;
}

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
    // None of them is Qt's global pool: Qt hands parts of a large paint to
    // that pool and waits for them on the painting thread, so work of ours
    // holding all its threads (a long join, a file that does not answer)
    // would stop the interface from painting until it ended.
    static QThreadPool *const made[] = {
        makePool(BackgroundPriority::UserInitiated, QStringLiteral("UserInitiatedPool")),
        makePool(BackgroundPriority::Utility, QStringLiteral("UtilityPool")),
        makePool(BackgroundPriority::OutsideFiles, QStringLiteral("OutsideFilesPool")),
    };
    return *made[size_t(priority)];
}

void stopBackgroundPools()
{
    for (const std::atomic<QThreadPool *> &pool : pools)
        stopPool(pool.load());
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
