#pragma once

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillora {

// Runs the generation of script lines for one project window strictly one
// line at a time, first in first out. A line that is already waiting or
// running is not queued twice.
//
// GUI thread only. The worker starts on the next event-loop turn after the
// enqueue that found the queue idle; between two lines nothing else runs.
// The queue belongs to its window: stop() (or destroying it) drops the
// waiting lines, and a line's action that ends afterwards finds nothing to
// continue.
class LineGenerationQueue : public QObject {
    Q_OBJECT

public:
    // What to run for a line. It must call `finished` exactly once when it is
    // done (a failure is its own business); calling it inside `perform` is
    // fine, and a second call, or one after the queue stopped, does nothing.
    using Perform = std::function<void(const QUuid &lineId, std::function<void()> finished)>;

    struct Request {
        QUuid lineId;
        Perform perform;
    };

    explicit LineGenerationQueue(QObject *parent = nullptr);
    ~LineGenerationQueue() override;

    // Queues the lines (in the given order) at the front or at the back,
    // skipping each one that is running or already waiting, and starts a
    // worker when none runs.
    void enqueue(const QList<QUuid> &lineIds, bool atFront, Perform perform);

    // From the moment a worker starts until it finds nothing left to do.
    bool isActive() const { return isActive_; }
    const std::optional<QUuid> &activeLineId() const { return activeLineId_; }
    QList<QUuid> pendingLineIds() const;
    bool hasWorker() const { return hasWorker_; }

    // Drops the waiting lines (none of them was sent); the running line goes
    // on, and later enqueues are taken as before.
    void dropWaiting();

    // While held, no waiting line is started (nor sent, nor billed): the
    // running line goes on, and the worker then waits between lines, still
    // active, until release() carries it on or dropWaiting() ends it.
    void hold();
    void release();
    bool isHeld() const { return held_; }

    // Drops every waiting line and ignores the running line's end and every
    // later enqueue: the window is going away.
    void stop();
    bool isStopped() const { return stopped_; }

signals:
    void isActiveChanged();

private:
    void processQueue();
    void setIsActive(bool active);

    bool isActive_ = false;
    QList<Request> pending_;
    std::optional<QUuid> activeLineId_;
    bool hasWorker_ = false;
    bool stopped_ = false;
    bool held_ = false;
    // The worker stopped between two lines because of a hold.
    bool paused_ = false;
    // Each run of a line's action has a number; its `finished` counts only
    // while that run is the current one.
    quint64 currentRun_ = 0;
    quint64 finishedRun_ = 0;
    bool insidePerform_ = false;
};

} // namespace quillora
