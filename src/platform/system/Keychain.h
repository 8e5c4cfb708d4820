#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace quillora {

// The status codes the keychain layer answers with. They keep the values of
// the system keychain's status codes that callers name and record, so that a
// code in a report means the same on every platform.
namespace KeychainStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 itemNotFound = -25300;   // no such item
inline constexpr qint32 duplicateItem = -25299;  // the item exists already
inline constexpr qint32 notAvailable = -25291;   // no keychain service answers
inline constexpr qint32 authFailed = -25293;     // access refused
inline constexpr qint32 userCanceled = -128;     // the user refused access
inline constexpr qint32 unimplemented = -4;      // not supported here
inline constexpr qint32 internalError = -2070;   // any other failure
} // namespace KeychainStatus

// Generic-password items of the system's secret store, each named by a
// service and an account. The store never falls back to a plain file: when no
// secret service answers, every operation fails with notAvailable.
//
// The operations are asynchronous so that the interface never waits for the
// store (which may ask the user to unlock it). Each completion runs later on
// the event loop of the `context` object's thread, never inside the call, and
// not at all when the context has been destroyed. Operations take effect and
// complete in the order they were started. Call from the GUI thread.
class Keychain {
public:
    using ReadCompletion = std::function<void(qint32 status, const QByteArray &data)>;
    using Completion = std::function<void(qint32 status)>;
    // Which step of a save answered: replacing an existing item, or adding
    // a new one.
    enum class SaveStep { Update, Add };
    using SaveCompletion = std::function<void(SaveStep step, qint32 status)>;

    virtual ~Keychain() = default;

    // The item's data; itemNotFound when there is no such item.
    virtual void readGenericPassword(const QString &service, const QString &account, QObject *context,
                                     ReadCompletion done) = 0;
    // Replaces the data of an existing item, or adds the item when there is
    // none, as one operation: nothing else runs between the two steps. The
    // completion names the step that answered: Update with success or with
    // the update's failure, Add with the add's status.
    virtual void saveGenericPassword(const QString &service, const QString &account, const QByteArray &data,
                                     QObject *context, SaveCompletion done) = 0;
    // Removes the item; success (or itemNotFound) when there was none.
    virtual void deleteGenericPassword(const QString &service, const QString &account, QObject *context,
                                       Completion done) = 0;

    // The process-wide store (the Secret Service on Linux); setShared()
    // replaces it (tests), nullptr restores the system one.
    static Keychain &shared();
    static void setShared(std::shared_ptr<Keychain> keychain);
};

} // namespace quillora
