#pragma once

#include "platform/system/Keychain.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace quillora {

// An in-memory keychain for tests. It behaves like the system one (items by
// service and account, completions later on the context's event loop, in
// order) and lets a test script failures, hold completions back and read what
// was asked of it.
class FakeKeychain final : public Keychain {
public:
    enum class Operation { Read, Update, Add, Delete };

    FakeKeychain();
    ~FakeKeychain() override;

    void readGenericPassword(const QString &service, const QString &account, QObject *context,
                             ReadCompletion done) override;
    void saveGenericPassword(const QString &service, const QString &account, const QByteArray &data,
                             QObject *context, SaveCompletion done) override;
    void deleteGenericPassword(const QString &service, const QString &account, QObject *context,
                               Completion done) override;

    // The stored items.
    std::optional<QByteArray> item(const QString &service, const QString &account) const;
    void setItem(const QString &service, const QString &account, const QByteArray &data);
    int itemCount() const { return int(items_.size()); }

    // Every later call of the operation (Update and Add: that step of a
    // save) fails with the status (nullopt ends it).
    void setFailure(Operation operation, std::optional<qint32> status);

    // While held, completions wait until released (in order).
    void setHoldingCompletions(bool hold);
    int heldCompletionCount() const { return int(held_.size()); }
    void releaseCompletions();

    // What was asked, in order: "read <service> <account>", "save ...",
    // "delete ..." (data is never recorded).
    QStringList calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    void complete(QObject *context, std::function<void()> completion);
    std::optional<qint32> failure(Operation operation) const;

    QHash<QPair<QString, QString>, QByteArray> items_;
    QHash<int, qint32> failures_;
    bool holding_ = false;
    std::deque<QPair<QPointer<QObject>, std::function<void()>>> held_;
    QStringList calls_;
};

} // namespace quillora
