#include "document/LineGenerationQueue.h"

#include <QPointer>
#include <QSet>

#include <utility>

namespace quillora {

LineGenerationQueue::LineGenerationQueue(QObject *parent) : QObject(parent) {}

LineGenerationQueue::~LineGenerationQueue()
{
    // Only the fields go; a running action finds the queue gone.
    stopped_ = true;
}

QList<QUuid> LineGenerationQueue::pendingLineIds() const
{
    QList<QUuid> ids;
    ids.reserve(pending_.size());
    for (const Request &request : pending_)
        ids.append(request.lineId);
    return ids;
}

void LineGenerationQueue::setIsActive(bool active)
{
    if (isActive_ == active)
        return;
    isActive_ = active;
    emit isActiveChanged();
}

void LineGenerationQueue::enqueue(const QList<QUuid> &lineIds, bool atFront, Perform perform)
{
    if (stopped_)
        return;
    QSet<QUuid> taken;
    for (const Request &request : std::as_const(pending_))
        taken.insert(request.lineId);
    if (activeLineId_)
        taken.insert(*activeLineId_);
    QList<Request> added;
    for (const QUuid &lineId : lineIds) {
        if (!taken.contains(lineId))
            added.append(Request{lineId, perform});
    }
    if (added.isEmpty())
        return;
    if (atFront)
        pending_ = added + pending_;
    else
        pending_ += added;
    if (hasWorker_)
        return;
    hasWorker_ = true;
    setIsActive(true);
    // The worker begins on the next turn, like a task the caller starts and
    // does not wait for; it is bound to the queue's life.
    QMetaObject::invokeMethod(this, &LineGenerationQueue::processQueue, Qt::QueuedConnection);
}

void LineGenerationQueue::processQueue()
{
    const QPointer<LineGenerationQueue> self(this);
    while (!stopped_ && !pending_.isEmpty()) {
        if (held_) {
            paused_ = true;
            return;
        }
        const Request request = pending_.takeFirst();
        activeLineId_ = request.lineId;
        const quint64 run = ++currentRun_;
        const auto finished = [self, run] {
            if (!self || self->stopped_ || run != self->currentRun_ || self->finishedRun_ >= run)
                return;
            self->finishedRun_ = run;
            self->activeLineId_.reset();
            // An action that ended inside perform() hands back to the loop
            // below; one that ended later carries the loop on from here.
            if (!self->insidePerform_)
                self->processQueue();
        };
        insidePerform_ = true;
        if (request.perform)
            request.perform(request.lineId, finished);
        else
            finished();
        if (!self)
            return;
        insidePerform_ = false;
        if (finishedRun_ != run)
            return; // the action goes on; its `finished` resumes the loop
    }
    if (stopped_)
        return;
    hasWorker_ = false;
    setIsActive(false);
}

void LineGenerationQueue::dropWaiting()
{
    // A worker that has not begun yet finds nothing to do and ends.
    pending_.clear();
    if (!std::exchange(paused_, false))
        return;
    hasWorker_ = false;
    setIsActive(false);
}

void LineGenerationQueue::hold()
{
    if (!stopped_)
        held_ = true;
}

void LineGenerationQueue::release()
{
    held_ = false;
    if (stopped_ || !std::exchange(paused_, false))
        return;
    // On a later turn, as a worker begins: the caller's own call (an
    // alert's answer) ends first.
    QMetaObject::invokeMethod(this, &LineGenerationQueue::processQueue, Qt::QueuedConnection);
}

void LineGenerationQueue::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    pending_.clear();
    paused_ = false;
    activeLineId_.reset();
    hasWorker_ = false;
    setIsActive(false);
}

} // namespace quillora
