#include "platform/files/OrderedDiskWork.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace quillora::OrderedDiskWork {

namespace {

// The queue and its thread. Made on first use and never destroyed: the
// thread is stopped by the application object's post routine (or, in a
// process without one, by a static's destructor), after it ran everything.
class Worker {
public:
    void post(std::function<void()> work)
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable() && !stopped_)
            start();
        if (stopped_) {
            // Past the end of the application: done here, still in order,
            // since nothing else runs any more.
            lock.unlock();
            work();
            return;
        }
        queue_.push_back(std::move(work));
        ++posted_;
        wake_.notify_all();
    }

    void drain()
    {
        std::unique_lock lock(mutex_);
        const quint64 target = posted_;
        done_.wait(lock, [&] { return finished_ >= target; });
    }

    bool drainFor(int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        const quint64 target = posted_;
        return done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_ >= target; });
    }

    bool isIdle()
    {
        std::lock_guard lock(mutex_);
        return finished_ == posted_;
    }

    bool isWorkerThread() const { return std::this_thread::get_id() == threadId_.load(); }

    bool isStopped()
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Runs what is queued, then ends the thread; later posts run on their
    // caller's thread.
    void stop()
    {
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        wake_.notify_all();
        lock.unlock();
        if (thread_.joinable() && !isWorkerThread())
            thread_.join();
    }

    ~Worker() { stop(); }

private:
    void start()
    {
        thread_ = std::thread([this] { run(); });
        // The application's end stops it, inside main: the work it runs
        // uses statics, which must not be gone yet.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { stopDiskWork(); });
    }

    void run()
    {
        threadId_ = std::this_thread::get_id();
        pthread_setname_np(pthread_self(), "quillora-disk");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty() || stopped_; });
            if (queue_.empty())
                return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            work = nullptr; // what it held goes before the next job runs
            lock.lock();
            ++finished_;
            done_.notify_all();
        }
    }

    static void stopDiskWork();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    quint64 posted_ = 0;
    quint64 finished_ = 0;
    bool stopped_ = false;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
};

Worker &worker()
{
    static Worker shared;
    return shared;
}

void Worker::stopDiskWork()
{
    worker().stop();
}

} // namespace

void post(std::function<void()> work)
{
    worker().post(std::move(work));
}

struct Gate::State {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

Gate::Gate() : state_(std::make_shared<State>()) {}

Gate::~Gate()
{
    open();
}

void Gate::open()
{
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->opened.notify_all();
}

std::shared_ptr<Gate> postGate()
{
    auto gate = std::make_shared<Gate>();
    // Past the application's end work runs on its caller's thread, in order
    // already: nothing to hold.
    if (worker().isStopped())
        return gate;
    post([state = gate->state_] {
        std::unique_lock lock(state->mutex);
        state->opened.wait(lock, [&] { return state->open; });
    });
    return gate;
}

void drain()
{
    if (worker().isWorkerThread())
        return;
    worker().drain();
}

bool drainFor(int timeoutMs)
{
    if (worker().isWorkerThread())
        return false;
    return worker().drainFor(timeoutMs);
}

bool isIdle()
{
    return worker().isIdle();
}

bool isDiskThread()
{
    return worker().isWorkerThread();
}

} // namespace quillora::OrderedDiskWork
