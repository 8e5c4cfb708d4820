#include "platform/files/OrderedDiskWork.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace quillora::OrderedDiskWork {

struct Lane::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> queue;
    quint64 posted = 0;
    quint64 finished = 0;
    bool released = false; // its last handle went: the thread ends once the queue is empty
    bool stopped = false;  // the application ended: work runs on its poster's thread from now on
    std::thread thread;
    std::thread::id threadId;

    void run();
};

namespace {

// Every lane whose thread may still run, so that the application's end
// can have each one finish what it holds.
class Lanes {
public:
    void add(const std::shared_ptr<Lane::State> &lane)
    {
        std::lock_guard lock(mutex_);
        // The application's end stops the lanes, inside main: the work they
        // run uses statics, which must not be gone yet.
        if (!routineAdded_ && QCoreApplication::instance()) {
            routineAdded_ = true;
            qAddPostRoutine([] { lanes().stopAll(); });
        }
        lanes_.push_back(lane);
    }

    // Lanes whose thread ended are forgotten; their threads are joined.
    void forgetEnded()
    {
        std::vector<std::shared_ptr<Lane::State>> ended;
        {
            std::lock_guard lock(mutex_);
            for (auto it = lanes_.begin(); it != lanes_.end();) {
                std::lock_guard laneLock((*it)->mutex);
                if ((*it)->released && (*it)->queue.empty() && (*it)->posted == (*it)->finished
                    && (*it)->thread.joinable() && (*it)->threadId == std::thread::id()) {
                    ended.push_back(*it);
                    it = lanes_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto &lane : ended)
            lane->thread.join();
    }

    std::vector<std::shared_ptr<Lane::State>> all()
    {
        std::lock_guard lock(mutex_);
        return {lanes_.begin(), lanes_.end()};
    }

    bool stopped()
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Runs what every lane holds, then ends the threads; later posts run on
    // their caller's thread.
    void stopAll()
    {
        std::vector<std::shared_ptr<Lane::State>> lanes;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            lanes.assign(lanes_.begin(), lanes_.end());
            lanes_.clear();
        }
        for (const auto &lane : lanes) {
            std::unique_lock lock(lane->mutex);
            lane->stopped = true;
            lane->wake.notify_all();
            const bool current = lane->threadId == std::this_thread::get_id();
            lock.unlock();
            if (lane->thread.joinable() && !current)
                lane->thread.join();
        }
    }

    static Lanes &lanes()
    {
        // Never destroyed: a lane may be released during static destruction.
        static auto *shared = new Lanes;
        return *shared;
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Lane::State>> lanes_;
    bool routineAdded_ = false;
    bool stopped_ = false;
};

Lanes &lanes()
{
    return Lanes::lanes();
}

thread_local Lane::State *currentLane = nullptr;

} // namespace

void Lane::State::run()
{
    pthread_setname_np(pthread_self(), "quillora-disk");
    currentLane = this;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return !queue.empty() || stopped || released; });
        if (queue.empty()) {
            threadId = std::thread::id();
            currentLane = nullptr;
            return;
        }
        std::function<void()> work = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        work();
        work = nullptr; // what it held goes before the next job runs
        lock.lock();
        ++finished;
        done.notify_all();
    }
}

Lane::Lane() : state_(std::make_shared<State>()) {}

std::shared_ptr<Lane> Lane::make()
{
    lanes().forgetEnded();
    return std::shared_ptr<Lane>(new Lane);
}

Lane::~Lane()
{
    // The thread finishes what was posted, then ends.
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_all();
}

void Lane::post(std::function<void()> work)
{
    std::unique_lock lock(state_->mutex);
    if (!state_->stopped && !state_->thread.joinable() && lanes().stopped())
        state_->stopped = true;
    if (state_->stopped) {
        // Past the end of the application: done here, still in order, since
        // nothing else runs any more.
        lock.unlock();
        work();
        return;
    }
    state_->queue.push_back(std::move(work));
    ++state_->posted;
    if (!state_->thread.joinable()) {
        state_->thread = std::thread([state = state_] { state->run(); });
        state_->threadId = state_->thread.get_id();
        lock.unlock();
        lanes().add(state_);
        return;
    }
    state_->wake.notify_all();
}

namespace {

void drainState(Lane::State &state)
{
    std::unique_lock lock(state.mutex);
    const quint64 target = state.posted;
    state.done.wait(lock, [&] { return state.finished >= target; });
}

bool drainStateUntil(Lane::State &state, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(state.mutex);
    const quint64 target = state.posted;
    return state.done.wait_until(lock, deadline, [&] { return state.finished >= target; });
}

bool stateIsIdle(Lane::State &state)
{
    std::lock_guard lock(state.mutex);
    return state.finished == state.posted;
}

} // namespace

void Lane::drain()
{
    if (isCurrent())
        return;
    drainState(*state_);
}

bool Lane::drainFor(int timeoutMs)
{
    if (isCurrent())
        return false;
    return drainStateUntil(*state_, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool Lane::isIdle() const
{
    return stateIsIdle(*state_);
}

bool Lane::isCurrent() const
{
    return currentLane == state_.get();
}

Lane &sharedLane()
{
    // Never destroyed, as the lanes' list is not.
    static auto *held = new std::shared_ptr<Lane>(Lane::make());
    return **held;
}

void post(std::function<void()> work)
{
    sharedLane().post(std::move(work));
}

void drain()
{
    // Jobs of one lane may post to another: drained until a look at every
    // lane finds it idle.
    for (;;) {
        bool waited = false;
        for (const auto &lane : lanes().all()) {
            if (lane.get() == currentLane || stateIsIdle(*lane))
                continue;
            drainState(*lane);
            waited = true;
        }
        if (!waited)
            return;
    }
}

bool drainFor(int timeoutMs)
{
    if (currentLane)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool waited = false;
        for (const auto &lane : lanes().all()) {
            if (stateIsIdle(*lane))
                continue;
            if (!drainStateUntil(*lane, deadline))
                return false;
            waited = true;
        }
        if (!waited)
            return true;
    }
}

bool isIdle()
{
    const auto all = lanes().all();
    return std::all_of(all.begin(), all.end(), [](const auto &lane) { return stateIsIdle(*lane); });
}

bool isDiskThread()
{
    return currentLane != nullptr;
}

} // namespace quillora::OrderedDiskWork
