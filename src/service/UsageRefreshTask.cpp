/*
 * Runs a fixed chain of usage re-reads. start() queues run(0); each run asks refresh_ for a call
 * and keeps it in inFlight_, and that call's completion arms a clock timer that runs the next
 * index after delayBefore(next). Once re-read 4 completes, end() emits finished, and it does so
 * only once. cancel() stops the timer, cancels the call in flight and ends at once; the cancelled_
 * checks stop any later completion or timer from going on.
 */
#include "service/UsageRefreshTask.h"

#include "platform/system/Clock.h"

#include <QPointer>

namespace quillora {

std::chrono::milliseconds UsageRefreshTask::delayBefore(int reRead)
{
    static constexpr std::chrono::milliseconds delays[reReadCount] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(1500), std::chrono::milliseconds(3500),
        std::chrono::milliseconds(10000), std::chrono::milliseconds(15000)};
    // Any index outside 0…4 waits nothing, for example delayBefore(5) or delayBefore(-1); index 0
    // also waits nothing.
    return reRead >= 0 && reRead < reReadCount ? delays[reRead] : std::chrono::milliseconds(0);
}

QString UsageRefreshTask::label(const QString &operation, int reRead)
{
    if (reRead == 0)
        return operation;
    return operation + QStringLiteral(" follow-up ") + QString::number(reRead);
}

UsageRefreshTask::UsageRefreshTask(QObject *client, Clock &clock, Refresh refresh, QString operation)
    : QObject(client), clock_(clock), refresh_(std::move(refresh)), operation_(std::move(operation))
{
}

UsageRefreshTask::~UsageRefreshTask() = default;

void UsageRefreshTask::start()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!cancelled_)
                run(0);
        },
        Qt::QueuedConnection);
}

void UsageRefreshTask::cancel()
{
    if (cancelled_ || finished_)
        return;
    cancelled_ = true;
    if (timer_)
        timer_->stop();
    inFlight_.cancel();
    end();
}

void UsageRefreshTask::run(int reRead)
{
    if (cancelled_)
        return;
    // The task may be deleted with its client before the refresh completes; the guarded pointer
    // turns that late completion into a no-op.
    QPointer<UsageRefreshTask> self(this);
    inFlight_ = refresh_(label(operation_, reRead), [self, reRead] {
        if (!self || self->cancelled_)
            return;
        // Cleared so that a later cancel() does not cancel a call that has already ended.
        self->inFlight_ = {};
        const int next = reRead + 1;
        if (next >= reReadCount) {
            self->end();
            return;
        }
        self->timer_ = self->clock_.createTimer();
        self->timer_->setCallback([self, next] {
            if (self)
                self->run(next);
        });
        self->timer_->start(delayBefore(next));
    });
}

void UsageRefreshTask::end()
{
    if (finished_)
        return;
    finished_ = true;
    emit finished();
}

} // namespace quillora
