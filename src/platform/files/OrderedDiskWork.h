#pragma once

#include "platform/system/Background.h"

#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quillora {

// Writes, renames, flushes and removals that must reach the disk in the
// order they were asked for, done on threads of the process's own so that
// the interface thread never waits on the disk.
//
// Work goes into lanes. A lane runs its jobs one after another, in the
// order they were posted, on a thread of its own: a file's bytes posted
// first are in it before a note posted next names it. Lanes run side by
// side, so one that is busy (a large take being flushed) never holds up
// another, and an owner that must wait for its lane (a window saving, a
// controller going) waits for its own jobs only. A project's controller
// and its speech-service client each have a lane; work of no owner goes to
// the shared lane.
//
// Nothing posted is ever dropped: a lane whose last handle goes runs what
// it holds before its thread ends, and what is still queued anywhere when
// the application object goes runs before its post routines return, so a
// quit leaves nothing half done.
namespace OrderedDiskWork {

class Lane {
public:
    static std::shared_ptr<Lane> make();
    ~Lane();
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    // Runs `work` on the lane's thread once everything posted to this lane
    // before it has run.
    void post(std::function<void()> work);

    // Runs `work` in its turn, then `done(value)` on the owner's thread, as
    // runInBackground does: when the owner is destroyed first, `done` is
    // never called and `drop(value)` gets the value instead (on the lane's
    // thread when the owner went before the work ended, on the owner's
    // thread when it went while the value was on its way). Call from the
    // owner's thread.
    template <typename Work, typename Done, typename Drop = detail::KeepResult>
    void post(QObject *owner, Work &&work, Done &&done, Drop &&drop = {})
    {
        std::shared_ptr<detail::ReplyLink> link = detail::replyLinkOf(owner);
        post(std::function<void()>([link, work = std::forward<Work>(work), done = std::forward<Done>(done),
                                    drop = std::forward<Drop>(drop)]() mutable {
            detail::runAndReply(link, work, std::move(done), std::move(drop));
        }));
    }

    // Blocks until everything posted to this lane before the call has run.
    // On the lane's own thread it returns at once.
    void drain();
    // The same for at most `timeoutMs`; answers whether it all ran.
    bool drainFor(int timeoutMs);
    // Whether nothing waits or runs on this lane.
    bool isIdle() const;
    // Whether the caller is this lane's thread, running one of its jobs.
    bool isCurrent() const;

    struct State;

private:
    Lane();
    std::shared_ptr<State> state_;
};

// The shared lane, for work of no particular owner.
Lane &sharedLane();

// Runs `work` on the shared lane.
void post(std::function<void()> work);
template <typename Work, typename Done, typename Drop = detail::KeepResult>
void post(QObject *owner, Work &&work, Done &&done, Drop &&drop = {})
{
    sharedLane().post(owner, std::forward<Work>(work), std::forward<Done>(done), std::forward<Drop>(drop));
}

// Blocks until everything posted to any lane before the call has run (a
// quit, tests). Never call it from a lane's thread.
void drain();
// The same for at most `timeoutMs`; answers whether it all ran.
bool drainFor(int timeoutMs);
// Whether nothing waits or runs on any lane.
bool isIdle();
// Whether the caller is the thread of some lane.
bool isDiskThread();

} // namespace OrderedDiskWork

} // namespace quillora
