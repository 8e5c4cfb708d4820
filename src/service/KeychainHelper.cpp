/*
 * Wraps the shared keychain's generic-password calls for one service name and turns their raw
 * status codes into simple answers: read gives the data or none, save gives success or a
 * KeychainError naming the failed step, and delete gives whether no item is left. Each failing
 * status, except a missing item on read or delete, goes to recordFailure, which leaves an error
 * breadcrumb. The breadcrumb and KeychainError::description name the operation with the same
 * rawValue strings, and operationFromRawValue maps those strings back. Each completion holds its
 * own copy of the account, so the breadcrumb can still name it when the completion runs later.
 */
#include "service/KeychainHelper.h"

#include "platform/system/Breadcrumbs.h"
#include "platform/system/Keychain.h"

#include <QObject>

namespace quillora::KeychainHelper {

namespace {

// Built anew from the header's Latin-1 constant at each call; every keychain call and breadcrumb
// uses it, so all operations address items of the same service.
QString serviceName()
{
    return QString::fromLatin1(service);
}

} // namespace

QString rawValue(Operation operation)
{
    switch (operation) {
    case Operation::SaveUpdate: return QStringLiteral("save.update");
    case Operation::SaveAdd: return QStringLiteral("save.add");
    case Operation::Read: return QStringLiteral("read");
    case Operation::Delete: return QStringLiteral("delete");
    }
    // Reached only by a value outside the four enumerators, for example one cast from an integer;
    // the empty string it gives matches no case in operationFromRawValue.
    return {};
}

std::optional<Operation> operationFromRawValue(const QString &raw)
{
    // Compares exactly, case included, with each case's string: "save.add" gives SaveAdd, but
    // "Read" gives none; a case left out of this list would never round-trip.
    for (Operation operation : {Operation::SaveUpdate, Operation::SaveAdd, Operation::Read, Operation::Delete})
        if (rawValue(operation) == raw)
            return operation;
    return std::nullopt;
}

QString KeychainError::description() const
{
    // For example {SaveAdd, 12} gives "Keychain save.add failed with OSStatus 12".
    return QStringLiteral("Keychain %1 failed with OSStatus %2").arg(rawValue(operation)).arg(status);
}

void recordFailure(Operation operation, qint32 status, const QString &account)
{
    Breadcrumb breadcrumb;
    breadcrumb.level = Breadcrumb::Level::Error;
    breadcrumb.category = QStringLiteral("keychain");
    breadcrumb.message = QStringLiteral("Keychain %1 failed").arg(rawValue(operation));
    // The status goes in as a number beside the same operation string the message uses; only the
    // account and service identify the item, never its contents.
    breadcrumb.data = {
        {QStringLiteral("operation"), rawValue(operation)},
        {QStringLiteral("status"), status},
        {QStringLiteral("service"), serviceName()},
        {QStringLiteral("account"), account},
    };
    Breadcrumbs::add(std::move(breadcrumb));
}

void read(const QString &account, QObject *context, std::function<void(std::optional<QByteArray>)> done)
{
    Keychain::shared().readGenericPassword(
        serviceName(), account, context, [account, done = std::move(done)](qint32 status, const QByteArray &data) {
            if (status == KeychainStatus::success) {
                done(data);
                return;
            }
            // A missing item is the ordinary "nothing stored" case, so it leaves no breadcrumb,
            // yet it still answers none, as a real failure does.
            if (status != KeychainStatus::itemNotFound)
                recordFailure(Operation::Read, status, account);
            done(std::nullopt);
        });
}

void save(const QByteArray &data, const QString &account, QObject *context,
          std::function<void(Outcome<KeychainError>)> done)
{
    Keychain::shared().saveGenericPassword(
        serviceName(), account, data, context,
        [account, done = std::move(done)](Keychain::SaveStep step, qint32 status) {
            if (status == KeychainStatus::success) {
                done({});
                return;
            }
            // Only a failure in the Add step counts as SaveAdd; any other step reads as an update
            // failure.
            const Operation operation = step == Keychain::SaveStep::Add ? Operation::SaveAdd : Operation::SaveUpdate;
            recordFailure(operation, status, account);
            done(failure(KeychainError{operation, status}));
        });
}

void deleteItem(const QString &account, QObject *context, std::function<void(bool)> done)
{
    Keychain::shared().deleteGenericPassword(serviceName(), account, context,
                                             [account, done = std::move(done)](qint32 status) {
                                                 // A missing item counts as success, since no item is
                                                 // left either way: two deletes in a row both answer
                                                 // true and record nothing.
                                                 if (status == KeychainStatus::success
                                                     || status == KeychainStatus::itemNotFound) {
                                                     done(true);
                                                     return;
                                                 }
                                                 recordFailure(Operation::Delete, status, account);
                                                 done(false);
                                             });
}

} // namespace quillora::KeychainHelper
