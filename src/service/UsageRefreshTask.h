#pragma once

#include "service/ServiceCall.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quillora {

class Clock;
class ClockTimer;

// The schedule of usage re-reads after a generation: five re-reads of the
// account, the first at once and the others 1.5 s, 3.5 s, 10 s and 15 s after
// the previous one ended. Labels: the operation, then the operation followed
// by " follow-up 1" to " follow-up 4". Cancelling ends the schedule and
// cancels a re-read in flight. The task is a child of its client and ends
// with it; it runs on the client's clock and re-reads through `refresh`
// (the client's usage request: a label, then a call once it has ended).
class UsageRefreshTask final : public QObject {
    Q_OBJECT

public:
    static constexpr int reReadCount = 5;
    // The wait before re-read n (n = 1 ... 4).
    static std::chrono::milliseconds delayBefore(int reRead);
    static QString label(const QString &operation, int reRead);

    using Refresh = std::function<ServiceCall(const QString &label, std::function<void()> finished)>;

    UsageRefreshTask(QObject *client, Clock &clock, Refresh refresh, QString operation);
    ~UsageRefreshTask() override;

    // Starts the schedule on the next turn of the event loop.
    void start();
    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }
    const QString &operation() const { return operation_; }

signals:
    void finished();

private:
    void run(int reRead);
    void end();

    Clock &clock_;
    Refresh refresh_;
    QString operation_;
    std::unique_ptr<ClockTimer> timer_;
    ServiceCall inFlight_;
    bool cancelled_ = false;
    bool finished_ = false;
};

} // namespace quillora
