#include "document/WaveformExtractionQueue.h"

#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace quillora {

namespace {

// How long one pool task reads before it hands its thread back to the pool.
constexpr qint64 turnMilliseconds = 50;

} // namespace

struct WaveformExtractionQueue::State {
    struct Waiting {
        Job job;
        bool hurried = false;
    };

    State(Extractor reader, int bars, std::shared_ptr<detail::ReplyLink> replies)
        : extractor(std::move(reader)), barCount(bars), link(std::move(replies))
    {
    }

    const Extractor extractor;
    const int barCount;
    const std::shared_ptr<detail::ReplyLink> link;
    // The owner's thread only.
    Deliver deliver;

    std::mutex mutex;
    // The jobs not started, by key; the two orders below may still name keys
    // taken meanwhile (through the other order), which are passed over.
    QHash<WaveformExtractionKey, Waiting> waiting;
    std::deque<WaveformExtractionKey> ordinary; // first queued, first read
    std::vector<WaveformExtractionKey> hurried; // last asked for, first read
    QList<Result> finished;
    bool replyPosted = false;
    int workers = 0;
    // Read without the lock between the jobs a task took.
    std::atomic_bool stopped = false;

    bool take(const WaveformExtractionKey &key, Job &job)
    {
        const auto found = waiting.find(key);
        if (found == waiting.end())
            return false;
        job = std::move(found->job);
        waiting.erase(found);
        return true;
    }

    // The next jobs to read: a hurried one alone, else a few ordinary ones
    // in their order (fewer as the queue runs short, so that every thread
    // has its share), which spares each read a round on the lock.
    std::vector<Job> takeNext()
    {
        std::vector<Job> jobs;
        Job job;
        while (!hurried.empty()) {
            const WaveformExtractionKey key = hurried.back();
            hurried.pop_back();
            if (take(key, job)) {
                jobs.push_back(std::move(job));
                return jobs;
            }
        }
        const qsizetype share = waiting.size() / (4 * std::max(1, workers));
        const qsizetype count = std::clamp<qsizetype>(share, 1, 16);
        while (!ordinary.empty() && qsizetype(jobs.size()) < count) {
            const WaveformExtractionKey key = ordinary.front();
            ordinary.pop_front();
            if (take(key, job))
                jobs.push_back(std::move(job));
        }
        return jobs;
    }

    void dropWaiting()
    {
        waiting.clear();
        ordinary = {};
        hurried = {};
    }
};

namespace {

using State = WaveformExtractionQueue::State;

void deliverFinished(const std::shared_ptr<State> &state)
{
    QList<WaveformExtractionQueue::Result> results;
    {
        std::lock_guard lock(state->mutex);
        results.swap(state->finished);
        state->replyPosted = false;
    }
    if (state->deliver && !results.isEmpty())
        state->deliver(results);
}

WaveformExtractionQueue::Result read(const State &state, WaveformExtractionQueue::Job job)
{
    WaveformExtractionQueue::Result result{job.key, std::move(job.path), false, {}};
    // The file is looked at here rather than when the job is queued: opening
    // a project queues a job per line, and the interface thread should not
    // wait for a file system call for each.
    result.found = job.followsLinks ? FileSystem::exists(result.path)
                                    : FileSystem::itemType(result.path) == ItemType::RegularFile;
    if (result.found)
        result.bars = state.extractor(result.path, state.barCount);
    return result;
}

void work(const std::shared_ptr<State> &state)
{
    lowerCurrentThreadPriorityOnce();
    QElapsedTimer turn;
    turn.start();
    QList<WaveformExtractionQueue::Result> results;
    for (;;) {
        std::vector<WaveformExtractionQueue::Job> jobs;
        bool post = false;
        bool handBack = false;
        {
            std::lock_guard lock(state->mutex);
            if (!results.isEmpty()) {
                state->finished.append(std::move(results));
                results.clear();
                post = !std::exchange(state->replyPosted, true);
            }
            if (!state->stopped && !state->waiting.isEmpty()) {
                handBack = turn.elapsed() >= turnMilliseconds;
                if (!handBack)
                    jobs = state->takeNext();
            }
            if (jobs.empty() && !handBack)
                --state->workers;
        }
        if (post)
            detail::postReply(state->link, [state] { deliverFinished(state); });
        if (handBack) {
            // Other utility work queued meanwhile goes first; a successor
            // takes up the rest after it.
            backgroundPool(BackgroundPriority::Utility).start([state] { work(state); });
            return;
        }
        if (jobs.empty())
            return;
        for (WaveformExtractionQueue::Job &job : jobs) {
            if (state->stopped.load(std::memory_order_relaxed))
                break;
            results.append(read(*state, std::move(job)));
        }
    }
}

} // namespace

WaveformExtractionQueue::WaveformExtractionQueue(QObject *owner, Extractor extractor, int barCount, Deliver deliver)
    : state_(std::make_shared<State>(std::move(extractor), barCount, detail::replyLinkOf(owner)))
{
    state_->deliver = std::move(deliver);
}

WaveformExtractionQueue::~WaveformExtractionQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        state_->dropWaiting();
    }
    state_->deliver = nullptr;
}

void WaveformExtractionQueue::add(QList<Job> jobs, bool hurried)
{
    if (jobs.isEmpty())
        return;
    QThreadPool &pool = backgroundPool(BackgroundPriority::Utility);
    int starting = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->waiting.reserve(state_->waiting.size() + jobs.size());
        for (Job &job : jobs) {
            if (hurried)
                state_->hurried.push_back(job.key);
            else
                state_->ordinary.push_back(job.key);
            const WaveformExtractionKey key = job.key;
            state_->waiting.insert(key, State::Waiting{std::move(job), hurried});
        }
        const int room = std::max(1, pool.maxThreadCount()) - state_->workers;
        starting = int(std::clamp<qsizetype>(state_->waiting.size(), 0, std::max(0, room)));
        state_->workers += starting;
    }
    for (int i = 0; i < starting; ++i)
        pool.start([state = state_] { work(state); });
}

void WaveformExtractionQueue::hurry(const WaveformExtractionKey &key)
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->waiting.find(key);
    if (found == state_->waiting.end() || found->hurried)
        return;
    found->hurried = true;
    state_->hurried.push_back(key);
}

void WaveformExtractionQueue::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->dropWaiting();
}

} // namespace quillora
