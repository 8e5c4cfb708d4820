#pragma once

#include "platform/system/Background.h"

#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quillora {

// Writes, renames, flushes and removals that must reach the disk in the
// order they were asked for, done on one thread of the process's own so
// that the interface thread never waits on the disk. What one caller asks
// runs after everything anyone asked before it: a file's bytes posted first
// are in it before a note posted next names it. Nothing posted is ever
// dropped; what is still queued when the application object goes runs
// before its post routines return, so a quit leaves nothing half done.
namespace OrderedDiskWork {

// Runs `work` on the disk thread once everything posted before it has run.
void post(std::function<void()> work);

// A turn held for work done on another thread (bytes a pool thread writes):
// what is posted after the gate waits until it is opened, and the disk
// thread with it, while what was posted before runs meanwhile. Dropping
// the last reference opens it.
class Gate {
public:
    Gate();
    ~Gate();
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    void open();

private:
    friend std::shared_ptr<Gate> postGate();
    struct State;
    std::shared_ptr<State> state_;
};
std::shared_ptr<Gate> postGate();
// Blocks until everything posted before the call has run. Never call it on
// the disk thread itself.
void drain();
// The same for at most `timeoutMs`; answers whether it all ran.
bool drainFor(int timeoutMs);
// Whether nothing waits or runs.
bool isIdle();
// Whether the caller is the disk thread.
bool isDiskThread();

// Runs `work` on the disk thread in its turn, then `done(value)` on the
// owner's thread, as runInBackground does: when the owner is destroyed
// first, `done` is never called and `drop(value)` gets the value instead
// (on the disk thread when the owner went before the work ended, on the
// owner's thread when it went while the value was on its way). Call from
// the owner's thread.
template <typename Work, typename Done, typename Drop = detail::KeepResult>
void post(QObject *owner, Work &&work, Done &&done, Drop &&drop = {})
{
    std::shared_ptr<detail::ReplyLink> link = detail::replyLinkOf(owner);
    post(std::function<void()>([link, work = std::forward<Work>(work), done = std::forward<Done>(done),
                                drop = std::forward<Drop>(drop)]() mutable {
        detail::runAndReply(link, work, std::move(done), std::move(drop));
    }));
}

} // namespace OrderedDiskWork

} // namespace quillora
