#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace quillora {

// The keychain item that holds the speech service's API key: a generic
// password with the service "com.quillora.elevenlabs" and the given account,
// in the system keychain (platform/Keychain.h). Completions run later on the
// context's event loop, in the order the operations were started, and not
// at all once the context is gone. Failures (other than a missing item) leave
// a breadcrumb for the crash reporter; neither the data nor anything made
// from it is ever logged or recorded.
namespace KeychainHelper {

inline constexpr auto service = "com.quillora.elevenlabs";

enum class Operation { SaveUpdate, SaveAdd, Read, Delete };

// "save.update", "save.add", "read", "delete".
QString rawValue(Operation operation);
std::optional<Operation> operationFromRawValue(const QString &raw);

struct KeychainError {
    Operation operation = Operation::Read;
    qint32 status = 0;
    // "Keychain <operation> failed with OSStatus <status>".
    QString description() const;
    bool operator==(const KeychainError &) const = default;
};

// The item's data; none when there is no item or the read failed.
void read(const QString &account, QObject *context, std::function<void(std::optional<QByteArray>)> done);
// Updates the item, or adds it when there is none (one keychain operation,
// so that nothing, such as a sign-out's delete, runs between the two).
void save(const QByteArray &data, const QString &account, QObject *context,
          std::function<void(Outcome<KeychainError>)> done);
// True when no item is left (deleted, or there was none).
void deleteItem(const QString &account, QObject *context, std::function<void(bool)> done);
// A breadcrumb: level error, category "keychain", "Keychain <operation>
// failed", with the operation, status, service and account.
void recordFailure(Operation operation, qint32 status, const QString &account);

} // namespace KeychainHelper

} // namespace quillora
