/*
 * Runs keychain reads, saves and deletes against the Secret Service one at a time, in the order
 * they are asked for. Each request becomes an Operation at the back of queue_, and startNext()
 * launches a job for the front one. The job's finished signal leads to finish(), which pops the
 * operation, posts its completion to the caller's context object and posts the next start, both
 * through the event loop. A save is two jobs: a read that chooses between update and add, then the
 * write. running_ tells enqueue() whether a job is already in flight.
 */
#include "platform/system/SecretServiceKeychain.h"

#include "platform/SharedInstance.h"

#include <qt6keychain/keychain.h>

namespace quillora {

namespace {

// Every job: never the plain-text fallback, gone once finished.
template <typename Job>
Job *makeJob(const QString &service, const QString &account, QObject *parent)
{
    // Parented to anchor_, so a job still alive when anchor_ is destroyed is deleted with it.
    auto *job = new Job(service, parent);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(account);
    return job;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain() = default;
SecretServiceKeychain::~SecretServiceKeychain() = default;

// Maps a finished job's error to the caller's status codes; a failed deletion and an unclassified
// error both become internalError.
qint32 SecretServiceKeychain::statusOf(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError: return KeychainStatus::success;
    case QKeychain::EntryNotFound: return KeychainStatus::itemNotFound;
    case QKeychain::AccessDeniedByUser: return KeychainStatus::userCanceled;
    case QKeychain::AccessDenied: return KeychainStatus::authFailed;
    case QKeychain::NoBackendAvailable: return KeychainStatus::notAvailable;
    case QKeychain::NotImplemented: return KeychainStatus::unimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError: return KeychainStatus::internalError;
    }
    // Reached only for an error value the switch does not list.
    return KeychainStatus::internalError;
}

void SecretServiceKeychain::readGenericPassword(const QString &service, const QString &account,
                                                QObject *context, ReadCompletion done)
{
    // Only the completion that matches the kind is filled; the other two stay empty.
    enqueue({Kind::Read, service, account, {}, context, std::move(done), {}, {}});
}

void SecretServiceKeychain::saveGenericPassword(const QString &service, const QString &account,
                                                const QByteArray &data, QObject *context, SaveCompletion done)
{
    enqueue({Kind::Save, service, account, data, context, {}, std::move(done), {}});
}

void SecretServiceKeychain::deleteGenericPassword(const QString &service, const QString &account,
                                                  QObject *context, Completion done)
{
    enqueue({Kind::Delete, service, account, {}, context, {}, {}, std::move(done)});
}

void SecretServiceKeychain::enqueue(Operation operation)
{
    queue_.push_back(std::move(operation));
    // While a job runs, the new operation waits: finish() posts startNext(), which picks it up.
    if (!running_)
        startNext();
}

void SecretServiceKeychain::startNext()
{
    // Clearing running_ lets the next enqueue() start its operation at once instead of waiting for
    // a post.
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    const Operation &operation = queue_.front();
    switch (operation.kind) {
    case Kind::Read:
        startRead(operation, [this](qint32 status, const QByteArray &data) { finish(status, data); });
        break;
    case Kind::Save:
        // The Secret Service only knows "store": a read tells whether this
        // store updates an item or adds one.
        startRead(operation, [this](qint32 status, const QByteArray &) {
            // queue_.front() still names this save, because only finish() pops the queue.
            if (status == KeychainStatus::success)
                startWrite(queue_.front(), SaveStep::Update);
            else if (status == KeychainStatus::itemNotFound)
                startWrite(queue_.front(), SaveStep::Add);
            else
                finish(status, {}, SaveStep::Update);
        });
        break;
    case Kind::Delete:
        startDelete(operation);
        break;
    }
}

void SecretServiceKeychain::startRead(const Operation &operation,
                                      std::function<void(qint32, const QByteArray &)> next)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(operation.service, operation.account, &anchor_);
    QObject::connect(job, &QKeychain::Job::finished, &anchor_,
                     [next = std::move(next)](QKeychain::Job *finished) {
                         const qint32 status = statusOf(*finished);
                         // Data is taken only on success; any error gives empty bytes.
                         const QByteArray data = status == KeychainStatus::success
                             ? static_cast<QKeychain::ReadPasswordJob *>(finished)->binaryData()
                             : QByteArray();
                         next(status, data);
                     });
    job->start();
}

void SecretServiceKeychain::startWrite(const Operation &operation, SaveStep step)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(operation.service, operation.account, &anchor_);
    job->setBinaryData(operation.data);
    QObject::connect(job, &QKeychain::Job::finished, &anchor_,
                     [this, step](QKeychain::Job *finished) { finish(statusOf(*finished), {}, step); });
    job->start();
}

void SecretServiceKeychain::startDelete(const Operation &operation)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(operation.service, operation.account, &anchor_);
    QObject::connect(job, &QKeychain::Job::finished, &anchor_,
                     [this](QKeychain::Job *finished) { finish(statusOf(*finished)); });
    job->start();
}

void SecretServiceKeychain::finish(qint32 status, const QByteArray &data, SaveStep step)
{
    // Moved out and popped before anything is posted, so the next startNext() sees the following
    // operation.
    Operation operation = std::move(queue_.front());
    queue_.pop_front();
    // A job can finish inside start(); the completion and the next operation
    // always go through the event loop, so no caller sees its completion run
    // inside its own call.
    if (operation.context) {
        // Reached only with a context object; without one the completion is dropped while the
        // queue still advances. A queued call whose context is destroyed before it runs is
        // discarded by Qt.
        if (operation.kind == Kind::Read) {
            QMetaObject::invokeMethod(
                operation.context.data(),
                [done = std::move(operation.readDone), status, data] {
                    if (done)
                        done(status, data);
                },
                Qt::QueuedConnection);
        } else if (operation.kind == Kind::Save) {
            QMetaObject::invokeMethod(
                operation.context.data(),
                [done = std::move(operation.saveDone), step, status] {
                    if (done)
                        done(step, status);
                },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                operation.context.data(),
                [done = std::move(operation.done), status] {
                    if (done)
                        done(status);
                },
                Qt::QueuedConnection);
        }
    }
    // Posted even when the queue is now empty, so that startNext() clears running_.
    QMetaObject::invokeMethod(&anchor_, [this] { startNext(); }, Qt::QueuedConnection);
}

namespace {

SharedInstance<Keychain> &keychainInstance()
{
    static SharedInstance<Keychain> instance;
    return instance;
}

} // namespace

// The factory given to the slot builds a SecretServiceKeychain.
Keychain &Keychain::shared()
{
    return keychainInstance().get([] { return std::make_shared<SecretServiceKeychain>(); });
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    keychainInstance().set(std::move(keychain));
}

} // namespace quillora
