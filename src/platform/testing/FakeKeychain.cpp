/*
 * An in-memory keychain: items sit in a map keyed by service and account, each request is logged
 * to calls_, failures are scripted per operation, and completions reach the caller's context in a
 * later event-loop turn. Completions can be held and released in one batch, and those whose
 * context was destroyed meanwhile are dropped.
 */
#include "platform/testing/FakeKeychain.h"

namespace quillora {

FakeKeychain::FakeKeychain() = default;
FakeKeychain::~FakeKeychain() = default;

std::optional<qint32> FakeKeychain::failure(Operation operation) const
{
    const auto it = failures_.constFind(int(operation));
    if (it == failures_.constEnd())
        return std::nullopt;
    return *it;
}

void FakeKeychain::setFailure(Operation operation, std::optional<qint32> status)
{
    // Passing nullopt clears the failure, so the operation succeeds again.
    if (status)
        failures_.insert(int(operation), *status);
    else
        failures_.remove(int(operation));
}

void FakeKeychain::complete(QObject *context, std::function<void()> completion)
{
    QPointer<QObject> guard(context);
    // A held completion keeps only a guarded pointer; if its context is destroyed before the
    // release, the completion is never delivered.
    if (holding_) {
        held_.emplace_back(guard, std::move(completion));
        return;
    }
    if (!guard)
        return;
    QMetaObject::invokeMethod(guard.data(), std::move(completion), Qt::QueuedConnection);
}

void FakeKeychain::setHoldingCompletions(bool hold)
{
    holding_ = hold;
}

void FakeKeychain::releaseCompletions()
{
    // Moving the list out and clearing it leaves held_ empty; holding_ is unchanged, so
    // completions that arrive after a release are still held while holding is on.
    auto held = std::move(held_);
    held_.clear();
    for (auto &[context, completion] : held)
        if (context)
            QMetaObject::invokeMethod(context.data(), std::move(completion), Qt::QueuedConnection);
}

void FakeKeychain::readGenericPassword(const QString &service, const QString &account, QObject *context,
                                       ReadCompletion done)
{
    calls_.append(QStringLiteral("read %1 %2").arg(service, account));
    // A scripted read failure is reported without looking at the items; otherwise a missing item
    // answers itemNotFound with empty data.
    qint32 status = failure(Operation::Read).value_or(KeychainStatus::success);
    QByteArray data;
    if (status == KeychainStatus::success) {
        const auto stored = item(service, account);
        if (stored)
            data = *stored;
        else
            status = KeychainStatus::itemNotFound;
    }
    complete(context, [done = std::move(done), status, data] { done(status, data); });
}

void FakeKeychain::saveGenericPassword(const QString &service, const QString &account, const QByteArray &data,
                                       QObject *context, SaveCompletion done)
{
    calls_.append(QStringLiteral("save %1 %2").arg(service, account));
    SaveStep step = SaveStep::Update;
    // Updating is tried first: a scripted Update status fails the save as an update even for a new
    // item, and only an absent item moves on to the Add step. With no item and Add failing with
    // status s, done receives (Add, s) and nothing is stored.
    qint32 status = failure(Operation::Update).value_or(KeychainStatus::success);
    if (status == KeychainStatus::success && !items_.contains({service, account})) {
        step = SaveStep::Add;
        status = failure(Operation::Add).value_or(KeychainStatus::success);
    }
    if (status == KeychainStatus::success)
        items_.insert({service, account}, data);
    complete(context, [done = std::move(done), step, status] { done(step, status); });
}

void FakeKeychain::deleteGenericPassword(const QString &service, const QString &account, QObject *context,
                                         Completion done)
{
    calls_.append(QStringLiteral("delete %1 %2").arg(service, account));
    qint32 status = failure(Operation::Delete).value_or(KeychainStatus::success);
    // Deleting an absent item answers itemNotFound.
    if (status == KeychainStatus::success && items_.remove({service, account}) == 0)
        status = KeychainStatus::itemNotFound;
    complete(context, [done = std::move(done), status] { done(status); });
}

std::optional<QByteArray> FakeKeychain::item(const QString &service, const QString &account) const
{
    const auto it = items_.constFind({service, account});
    if (it == items_.constEnd())
        return std::nullopt;
    return *it;
}

// Stores directly, with no logging and no scripted failures, so a test can set up items.
void FakeKeychain::setItem(const QString &service, const QString &account, const QByteArray &data)
{
    items_.insert({service, account}, data);
}

} // namespace quillora
