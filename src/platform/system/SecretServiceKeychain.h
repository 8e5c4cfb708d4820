#pragma once

#include "platform/system/Keychain.h"

#include <QObject>
#include <QPointer>

#include <deque>

namespace QKeychain {
class Job;
}

namespace quillora {

// The keychain over the freedesktop Secret Service (gnome-keyring, KWallet's
// bridge, ...) through QtKeychain. QtKeychain's plain-text fallback is never
// enabled: without a secret service every operation fails with notAvailable.
// Operations run one at a time, in the order they were started; the object
// lives on the thread that created it and is called from that thread only.
class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain();
    ~SecretServiceKeychain() override;

    void readGenericPassword(const QString &service, const QString &account, QObject *context,
                             ReadCompletion done) override;
    void saveGenericPassword(const QString &service, const QString &account, const QByteArray &data,
                             QObject *context, SaveCompletion done) override;
    void deleteGenericPassword(const QString &service, const QString &account, QObject *context,
                               Completion done) override;

    // The status a finished QtKeychain job stands for.
    static qint32 statusOf(const QKeychain::Job &job);

private:
    enum class Kind { Read, Save, Delete };
    struct Operation {
        Kind kind;
        QString service;
        QString account;
        QByteArray data;
        QPointer<QObject> context;
        ReadCompletion readDone;
        SaveCompletion saveDone;
        Completion done;
    };

    void enqueue(Operation operation);
    void startNext();
    void startRead(const Operation &operation, std::function<void(qint32, const QByteArray &)> next);
    void startWrite(const Operation &operation, SaveStep step);
    void startDelete(const Operation &operation);
    void finish(qint32 status, const QByteArray &data = {}, SaveStep step = SaveStep::Update);

    QObject anchor_; // parent and thread of the jobs
    std::deque<Operation> queue_;
    bool running_ = false;
};

} // namespace quillora
