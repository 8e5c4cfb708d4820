/*
 * Presents the PulseAudio server's sinks and sources as audio devices, with an ID that packs each
 * one's kind and server index. A libpulse threaded mainloop runs one context at a time. Its
 * callbacks, on the libpulse thread, record the link state under linkMutex and post calls to the
 * owner's thread through the Qt event loop. Queries from other threads wait for the link, start
 * one server operation, and wait on a shared Request until a deadline. A timeout or failure takes
 * the link down, and a clock timer then replaces the context, which the owner's thread reports to
 * device-list listeners.
 */
#include "platform/audio/PulseAudioHardware.h"

#include "platform/audio/DeviceListListeners.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QThread>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillora {

namespace {

// The high bit marks a source, and the low 31 bits hold index + 1 so that 0 names no device. For
// example, sink index 3 is 4 and source index 3 is 0x80000004.
constexpr AudioDeviceID sourceFlag = 0x80000000u;
// The largest index that still fits beside the flag once 1 is added.
constexpr quint32 largestIndex = 0x7FFFFFFEu;

enum class DeviceKind { Sink, Source };

struct DeviceRef {
    DeviceKind kind;
    quint32 index;
};

// Strips the flag, so 0 and 0x80000000 both decode to nothing. Otherwise the index is number - 1:
// 0x80000004 gives Source with index 3.
std::optional<DeviceRef> decode(AudioDeviceID id)
{
    const quint32 number = id & ~sourceFlag;
    if (number == 0)
        return std::nullopt;
    return DeviceRef{(id & sourceFlag) ? DeviceKind::Source : DeviceKind::Sink, number - 1};
}

// What one answer of the server says about one sink or source.
struct DeviceFacts {
    DeviceKind kind = DeviceKind::Sink;
    quint32 index = 0;
    QString name;
    std::optional<QString> description;
    // True for a source that monitors a sink, which streamCount treats as having no input stream.
    bool monitor = false;
};

// Keeps a null string apart from an empty one, so deviceName can fail with PA_ERR_NODATA instead
// of returning "".
std::optional<QString> textOf(const char *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// A null name becomes an empty string, which deviceUID reports as PA_ERR_NODATA. A sink is never a
// monitor.
DeviceFacts factsOf(const pa_sink_info &info)
{
    return {DeviceKind::Sink, info.index, QString::fromUtf8(info.name ? info.name : ""), textOf(info.description),
            false};
}

DeviceFacts factsOf(const pa_source_info &info)
{
    // A source counts as a monitor when monitor_of_sink holds a valid index.
    return {DeviceKind::Source, info.index, QString::fromUtf8(info.name ? info.name : ""), textOf(info.description),
            info.monitor_of_sink != PA_INVALID_INDEX};
}

// An index above largestIndex has no ID. deviceIDs leaves such a device out, and
// defaultInputDevice reports it as 0.
std::optional<AudioDeviceID> idOf(const DeviceFacts &facts)
{
    if (facts.index > largestIndex)
        return std::nullopt;
    return facts.kind == DeviceKind::Sink ? PulseAudioHardware::sinkDeviceID(facts.index)
                                    : PulseAudioHardware::sourceDeviceID(facts.index);
}

// One request to the server and its answer. The libpulse thread fills it in
// and marks it finished; the asking thread waits for that, up to a deadline.
struct Request {
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    int error = 0;
    std::vector<DeviceFacts> devices;
    QString text;

    // Only the first call counts, so a later cancellation cannot overwrite a status already given.
    // devices and text are filled in before this call, and the asker reads them only after it has
    // seen finished under the mutex.
    void finish(int status)
    {
        std::lock_guard lock(mutex);
        if (finished)
            return;
        finished = true;
        error = status;
        finishedCondition.notify_all();
    }
};

// Maps an errno of 0 to PA_ERR_UNKNOWN, so a failure is never mistaken for success, which callers
// test as 0.
int contextError(pa_context *context)
{
    const int status = pa_context_errno(context);
    return status ? status : PA_ERR_UNKNOWN;
}

// Follows libpulse's list-callback rule: eol < 0 is failure, eol > 0 is the end of the list, and 0
// brings one entry. A list that ends with no entries leaves devices empty, and callers turn that
// into PA_ERR_NOENTITY.
template <typename Info>
void collectDevice(pa_context *context, const Info *info, int eol, void *userdata)
{
    auto *request = static_cast<Request *>(userdata);
    if (eol < 0)
        request->finish(contextError(context));
    else if (eol > 0)
        request->finish(0);
    else if (info)
        request->devices.push_back(factsOf(*info));
}

// A null info means the query failed. An absent default source is stored as empty text, which
// defaultInputDevice reports as device 0.
void collectServerInfo(pa_context *context, const pa_server_info *info, void *userdata)
{
    auto *request = static_cast<Request *>(userdata);
    if (!info) {
        request->finish(contextError(context));
        return;
    }
    request->text = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
    request->finish(0);
}

void collectSuccess(pa_context *context, int success, void *userdata)
{
    static_cast<Request *>(userdata)->finish(success ? 0 : contextError(context));
}

// The state callback holds its own reference to the request (the
// userdata), so the request outlives every callback of its operation,
// whenever the asker gave up on it; the reference goes when the operation
// ends. One whose operation ends without an answer (the connection went
// down, or the asker cancelled it) finishes with that.
void operationStateChanged(pa_operation *operation, void *userdata)
{
    // The heap-held shared_ptr that ask handed over. It is deleted only in the terminal states
    // DONE and CANCELLED, each of which comes once per operation.
    auto *keeper = static_cast<std::shared_ptr<Request> *>(userdata);
    const pa_operation_state_t state = pa_operation_get_state(operation);
    if (state == PA_OPERATION_CANCELLED)
        (*keeper)->finish(PA_ERR_CONNECTIONTERMINATED);
    if (state == PA_OPERATION_DONE || state == PA_OPERATION_CANCELLED)
        delete keeper;
}

AudioHardwareError errorOf(int status)
{
    return AudioHardwareError{qint32(status)};
}

} // namespace

// State shared by the owner's thread, the threads that ask, and the libpulse thread. Each field is
// guarded as its comments and locks show.
struct PulseAudioHardware::Impl {
    // The link stays Connecting until the context is ready and the subscription has answered, or
    // until the context fails.
    enum class Link { Connecting, Ready, Down };

    PulseAudioHardware *owner = nullptr;
    Options options;
    Clock *clock = nullptr;

    pa_threaded_mainloop *mainloop = nullptr;
    // Guarded by the mainloop lock.
    pa_context *context = nullptr;
    // Counts the connections started. Posted calls and timeout disconnects compare against it, so
    // that word about a replaced context is dropped. It is atomic because it is also read without
    // the mainloop lock.
    std::atomic<quint64> generation{0};

    std::mutex linkMutex;
    std::condition_variable linkChanged;
    Link link = Link::Connecting;
    // linkError and subscriptionError are guarded by linkMutex, together with link. linkChanged
    // wakes waitForLink.
    int linkError = 0;
    // Nonzero when the link is Ready but device events could not be subscribed.
    // addDeviceListListener reports it.
    int subscriptionError = 0;

    DeviceListListeners listeners;

    // The owner's thread only.
    bool up = false;
    // Set by a loss and cleared by readiness, so connectionReady notifies listeners only on a
    // reconnect, not on the first connection.
    bool wentDown = false;
    // Created on the first loss and reused after that.
    std::unique_ptr<ClockTimer> reconnectTimer;

    void setLink(Link newLink, int error, int subscription = 0)
    {
        std::lock_guard lock(linkMutex);
        link = newLink;
        linkError = error;
        subscriptionError = subscription;
        linkChanged.notify_all();
    }

    // Queues a call to the owner's thread. A connection of 0 always runs, as for device-list
    // events. Any other value runs only while it is still the current generation.
    void post(void (PulseAudioHardware::*member)(), quint64 connection = 0)
    {
        PulseAudioHardware *target = owner;
        QMetaObject::invokeMethod(
            target,
            [target, member, connection] {
                // Word of an earlier connection is stale once a newer one started.
                if (connection == 0 || connection == target->d->generation)
                    (target->*member)();
            },
            Qt::QueuedConnection);
    }

    // --- Run on the libpulse thread, with the mainloop lock held.

    static void contextStateChanged(pa_context *changed, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        // Ignores a context that has since been replaced.
        if (changed != self->context)
            return;
        switch (pa_context_get_state(changed)) {
        // READY alone does not make the link Ready: that waits for the subscription's answer in
        // subscribed. If the subscribe request cannot even start, the link becomes Ready at once,
        // carrying the subscription error.
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(changed, subscriptionEvent, self);
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
            if (pa_operation *operation = pa_context_subscribe(changed, mask, subscribed, self)) {
                pa_operation_unref(operation);
            } else {
                self->setLink(Link::Ready, 0, contextError(changed));
                self->post(&PulseAudioHardware::connectionReady, self->generation);
            }
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // Falls back to PA_ERR_CONNECTIONTERMINATED so that Down never carries 0.
            const int status = pa_context_errno(changed);
            self->setLink(Link::Down, status ? status : PA_ERR_CONNECTIONTERMINATED);
            self->post(&PulseAudioHardware::connectionLost, self->generation);
            break;
        }
        default:
            break;
        }
    }

    // Calls become possible only once device events flow, so that no change
    // made after a successful call goes unheard.
    static void subscribed(pa_context *changed, int success, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (changed != self->context)
            return;
        self->setLink(Link::Ready, 0, success ? 0 : contextError(changed));
        self->post(&PulseAudioHardware::connectionReady, self->generation);
    }

    static void subscriptionEvent(pa_context *changed, pa_subscription_event_type_t event, uint32_t,
                                  void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (changed != self->context)
            return;
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        // The event's index is ignored: listeners are only told that the list changed and must
        // query it again.
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A sink or source changing state or volume is no change of the list.
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE)
            && (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE))
            self->post(&PulseAudioHardware::notifyListeners);
    }

    // --- With the mainloop lock held, from any thread but libpulse's.

    void dropContext()
    {
        if (!context)
            return;
        // The callbacks are cleared first, so that the disconnect's TERMINATED state neither posts
        // connectionLost nor starts another reconnect.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void startConnection()
    {
        dropContext();
        // Bumped before the new context exists, so that anything still queued from the old
        // connection is stale from this point on.
        ++generation;
        // Resets the link, so waiters wait for this connection's outcome and not the previous
        // one's.
        setLink(Link::Connecting, 0);
        context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Quillora");
        if (!context) {
            setLink(Link::Down, PA_ERR_INTERNAL);
            post(&PulseAudioHardware::connectionLost, generation);
            return;
        }
        pa_context_set_state_callback(context, contextStateChanged, this);
        const QByteArray server = options.server.toUtf8();
        // An empty server option passes nullptr, which makes libpulse use the environment's
        // server.
        if (pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOFLAGS,
                               nullptr)
            < 0) {
            // A failure the state callback did not hear of (a bad address).
            const pa_context_state_t state = pa_context_get_state(context);
            // Posts only when the state callback has not already reported the failure, so
            // connectionLost is not queued twice.
            if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) {
                setLink(Link::Down, contextError(context));
                post(&PulseAudioHardware::connectionLost, generation);
            }
        }
    }

    // --- From any thread but libpulse's, without the mainloop lock.

    // 0 once the connection is ready, else why not. A connection that is not
    // made by the deadline is given up, so the next calls fail at once.
    int waitForLink(std::chrono::steady_clock::time_point deadline)
    {
        // Taken before waiting, so a timeout does not disconnect a newer connection started in the
        // meantime.
        const quint64 waitedOn = generation;
        {
            std::unique_lock lock(linkMutex);
            if (linkChanged.wait_until(lock, deadline, [this] { return link != Link::Connecting; }))
                return link == Link::Ready ? 0 : (linkError ? linkError : PA_ERR_CONNECTIONTERMINATED);
        }
        // The mainloop lock is needed to touch the context, and it freezes the libpulse callbacks
        // while the link is checked again.
        pa_threaded_mainloop_lock(mainloop);
        int status = PA_ERR_TIMEOUT;
        {
            // The connection may have settled while the lock was taken.
            std::lock_guard lock(linkMutex);
            if (link != Link::Connecting)
                status = link == Link::Ready ? 0 : (linkError ? linkError : PA_ERR_CONNECTIONTERMINATED);
        }
        // Disconnecting makes the context TERMINATED, so the link goes Down, connectionLost starts
        // the reconnect timer, and later calls fail at once instead of waiting.
        if (status == PA_ERR_TIMEOUT && context && generation == waitedOn)
            pa_context_disconnect(context);
        pa_threaded_mainloop_unlock(mainloop);
        return status;
    }

    // Starts a request with `start` and waits for its answer; 0 or the
    // failure's status.
    template <typename Start>
    int ask(const std::shared_ptr<Request> &asked, Start &&start)
    {
        Request &request = *asked;
        // No mainloop means the constructor could not start one.
        if (!mainloop)
            return PA_ERR_INTERNAL;
        // On the libpulse thread this would wait for callbacks that only that same thread can run.
        if (pa_threaded_mainloop_in_thread(mainloop))
            return PA_ERR_BADSTATE;
        const auto deadline = std::chrono::steady_clock::now() + options.requestTimeout;
        if (const int status = waitForLink(deadline))
            return status;

        pa_threaded_mainloop_lock(mainloop);
        // The context may have gone down between the link wait and taking the lock.
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(mainloop);
            return PA_ERR_CONNECTIONTERMINATED;
        }
        const quint64 askedOn = generation;
        // start gets a raw pointer to the request. The shared_ptr copy given to the state callback
        // keeps the request alive, even after this call returns on a timeout.
        pa_operation *operation = start(context, &request);
        if (!operation) {
            const int status = contextError(context);
            pa_threaded_mainloop_unlock(mainloop);
            return status;
        }
        // Installed while the lock is still held, so the operation cannot reach a terminal state
        // before its callback is in place.
        pa_operation_set_state_callback(operation, operationStateChanged, new std::shared_ptr<Request>(asked));
        pa_threaded_mainloop_unlock(mainloop);

        {
            std::unique_lock lock(request.mutex);
            request.finishedCondition.wait_until(lock, deadline, [&] { return request.finished; });
        }

        // With the mainloop lock held, no callback can run, so the finished flag read next stays
        // true to what happens to the operation.
        pa_threaded_mainloop_lock(mainloop);
        bool finished = false;
        {
            std::lock_guard lock(request.mutex);
            finished = request.finished;
        }
        if (!finished) {
            // Cancelling fires the state callback, which finishes the request and frees its
            // keeper. The status returned is still PA_ERR_TIMEOUT.
            pa_operation_cancel(operation);
            // A server that does not answer in time is treated as gone.
            if (context && generation == askedOn)
                pa_context_disconnect(context);
        }
        // Drops only this function's reference. The keeper's lifetime follows the operation's
        // state.
        pa_operation_unref(operation);
        pa_threaded_mainloop_unlock(mainloop);
        return finished ? request.error : PA_ERR_TIMEOUT;
    }

    // Asks the server afresh on each call, so every name, UID or stream query costs one round
    // trip.
    AudioHardwareResult<DeviceFacts> facts(AudioDeviceID id)
    {
        const auto ref = decode(id);
        if (!ref)
            return failure(errorOf(PA_ERR_NOENTITY));
        const auto request = std::make_shared<Request>();
        const quint32 index = ref->index;
        const int status = ref->kind == DeviceKind::Sink
            ? ask(request, [index](pa_context *c, Request *r) {
                  return pa_context_get_sink_info_by_index(c, index, collectDevice<pa_sink_info>, r);
              })
            : ask(request, [index](pa_context *c, Request *r) {
                  return pa_context_get_source_info_by_index(c, index, collectDevice<pa_source_info>, r);
              });
        if (status)
            return failure(errorOf(status));
        // A lookup that ended without an entry names no device.
        if (request->devices.empty())
            return failure(errorOf(PA_ERR_NOENTITY));
        return request->devices.front();
    }
};

PulseAudioHardware::PulseAudioHardware() : PulseAudioHardware(Options{}) {}

// If the mainloop cannot be made or started, the link is set Down with PA_ERR_INTERNAL, every ask
// returns that status, and no reconnect is scheduled.
PulseAudioHardware::PulseAudioHardware(Options options) : d(std::make_unique<Impl>())
{
    d->owner = this;
    d->options = std::move(options);
    // Options can inject a clock, used for the reconnect timer. Otherwise the system clock is
    // used.
    d->clock = d->options.clock ? d->options.clock : &Clock::system();
    d->mainloop = pa_threaded_mainloop_new();
    // Named before it starts: the loop's thread names itself. Naming a
    // running loop renames the calling thread instead (libpulse).
    if (d->mainloop)
        pa_threaded_mainloop_set_name(d->mainloop, "quillora-pulse");
    if (!d->mainloop || pa_threaded_mainloop_start(d->mainloop) < 0) {
        if (d->mainloop)
            pa_threaded_mainloop_free(d->mainloop);
        d->mainloop = nullptr;
        d->setLink(Impl::Link::Down, PA_ERR_INTERNAL);
        return;
    }
    // startConnection needs the mainloop lock.
    pa_threaded_mainloop_lock(d->mainloop);
    d->startConnection();
    pa_threaded_mainloop_unlock(d->mainloop);
}

// Drops the context under the lock so that no callback can reach this object, then stops the loop
// thread before freeing the loop.
PulseAudioHardware::~PulseAudioHardware()
{
    if (!d->mainloop)
        return;
    pa_threaded_mainloop_lock(d->mainloop);
    d->dropContext();
    pa_threaded_mainloop_unlock(d->mainloop);
    pa_threaded_mainloop_stop(d->mainloop);
    pa_threaded_mainloop_free(d->mainloop);
}

AudioDeviceID PulseAudioHardware::sinkDeviceID(quint32 index)
{
    // For example, index 0 gives 1, because 0 stands for no device.
    return index + 1;
}

AudioDeviceID PulseAudioHardware::sourceDeviceID(quint32 index)
{
    // For example, index 0 gives 0x80000001.
    return sourceFlag | (index + 1);
}

// Source IDs and 0 both give nullopt.
std::optional<quint32> PulseAudioHardware::sinkIndex(AudioDeviceID device)
{
    const auto ref = decode(device);
    if (!ref || ref->kind != DeviceKind::Sink)
        return std::nullopt;
    return ref->index;
}

// Makes two separate requests, sinks first and then sources, each with its own deadline. A device
// added between them may show up in only one. The result lists sinks before sources.
AudioHardwareResult<QList<AudioDeviceID>> PulseAudioHardware::deviceIDs()
{
    const auto sinks = std::make_shared<Request>();
    if (const int status = d->ask(sinks, [](pa_context *c, Request *r) {
            return pa_context_get_sink_info_list(c, collectDevice<pa_sink_info>, r);
        }))
        return failure(errorOf(status));
    const auto sources = std::make_shared<Request>();
    if (const int status = d->ask(sources, [](pa_context *c, Request *r) {
            return pa_context_get_source_info_list(c, collectDevice<pa_source_info>, r);
        }))
        return failure(errorOf(status));
    QList<AudioDeviceID> ids;
    for (const auto *list : {&sinks->devices, &sources->devices}) {
        for (const DeviceFacts &facts : *list) {
            if (const auto id = idOf(facts))
                ids.append(*id);
        }
    }
    return ids;
}

// A sink has one output stream, and a non-monitor source has one input stream. A monitor source
// therefore reports 0 inputs, so it does not count as an input device.
AudioHardwareResult<int> PulseAudioHardware::streamCount(AudioDeviceID device, AudioScope scope)
{
    const auto facts = d->facts(device);
    if (!facts)
        return failure(facts.error());
    if (facts->kind == DeviceKind::Sink)
        return scope == AudioScope::Output ? 1 : 0;
    return scope == AudioScope::Input && !facts->monitor ? 1 : 0;
}

// Gives the description, or PA_ERR_NODATA when the server sent none.
AudioHardwareResult<QString> PulseAudioHardware::deviceName(AudioDeviceID device)
{
    const auto facts = d->facts(device);
    if (!facts)
        return failure(facts.error());
    if (!facts->description)
        return failure(errorOf(PA_ERR_NODATA));
    return *facts->description;
}

// The UID is the server's name for the device, which setDefaultInputDevice also uses.
AudioHardwareResult<QString> PulseAudioHardware::deviceUID(AudioDeviceID device)
{
    const auto facts = d->facts(device);
    if (!facts)
        return failure(facts.error());
    if (facts->name.isEmpty())
        return failure(errorOf(PA_ERR_NODATA));
    return facts->name;
}

// A missing device shows up as a failure (usually PA_ERR_NOENTITY) rather than as false.
AudioHardwareResult<bool> PulseAudioHardware::isDeviceAlive(AudioDeviceID device)
{
    const auto facts = d->facts(device);
    if (!facts)
        return failure(facts.error());
    return true;
}

// Takes two round trips: one for the server info that names the default source, then one to look
// that source up by name.
AudioHardwareResult<AudioDeviceID> PulseAudioHardware::defaultInputDevice()
{
    const auto server = std::make_shared<Request>();
    if (const int status = d->ask(server, [](pa_context *c, Request *r) {
            return pa_context_get_server_info(c, collectServerInfo, r);
        }))
        return failure(errorOf(status));
    if (server->text.isEmpty())
        return AudioDeviceID(0);
    const QByteArray name = server->text.toUtf8();
    const auto source = std::make_shared<Request>();
    const int status = d->ask(source, [&name](pa_context *c, Request *r) {
        return pa_context_get_source_info_by_name(c, name.constData(), collectDevice<pa_source_info>, r);
    });
    // A default that names no source (it just went away) is no default.
    if (status == PA_ERR_NOENTITY || (status == 0 && source->devices.empty()))
        return AudioDeviceID(0);
    if (status)
        return failure(errorOf(status));
    // An index too large for an ID is also reported as no default.
    return idOf(source->devices.front()).value_or(0);
}

// Rejects 0 and sink IDs before asking anything. It then looks up the name, since the server sets
// the default source by name.
Outcome<AudioHardwareError> PulseAudioHardware::setDefaultInputDevice(AudioDeviceID device)
{
    const auto ref = decode(device);
    if (!ref)
        return failure(errorOf(PA_ERR_NOENTITY));
    if (ref->kind != DeviceKind::Source)
        return failure(errorOf(PA_ERR_INVALID));
    const auto facts = d->facts(device);
    if (!facts)
        return failure(facts.error());
    const QByteArray name = facts->name.toUtf8();
    const auto request = std::make_shared<Request>();
    if (const int status = d->ask(request, [&name](pa_context *c, Request *r) {
            return pa_context_set_default_source(c, name.constData(), collectSuccess, r);
        }))
        return failure(errorOf(status));
    return {};
}

// The listener is added even when the registration comes back with an error, so its id can still
// be removed. Waiting for the link lets the error say whether device events actually flow.
AudioHardwareListenerRegistration PulseAudioHardware::addDeviceListListener(QObject *context,
                                                                            std::function<void()> callback)
{
    AudioHardwareListenerRegistration registration;
    registration.id = d->listeners.add(context, std::move(callback));
    if (!d->mainloop) {
        registration.error = errorOf(PA_ERR_INTERNAL);
        return registration;
    }
    if (const int status = d->waitForLink(std::chrono::steady_clock::now() + d->options.requestTimeout)) {
        registration.error = errorOf(status);
        return registration;
    }
    std::lock_guard lock(d->linkMutex);
    if (d->subscriptionError)
        registration.error = errorOf(d->subscriptionError);
    return registration;
}

Outcome<AudioHardwareError> PulseAudioHardware::removeDeviceListListener(quint64 id)
{
    if (!d->listeners.remove(id))
        return failure(errorOf(PA_ERR_NOENTITY));
    return {};
}

// Runs on the owner's thread, posted by subscribed or contextStateChanged.
void PulseAudioHardware::connectionReady()
{
    const bool cameBack = d->wentDown;
    d->up = true;
    d->wentDown = false;
    // The devices may have changed while the server was away.
    if (cameBack)
        notifyListeners();
}

// Starts the timer only when it is not already running, so repeated losses do not push the delay
// back. A failed reconnect comes back here and schedules the next one.
void PulseAudioHardware::connectionLost()
{
    const bool wasUp = d->up;
    d->up = false;
    d->wentDown = true;
    if (!d->reconnectTimer) {
        d->reconnectTimer = d->clock->createTimer();
        d->reconnectTimer->setCallback([this] { reconnect(); });
    }
    if (!d->reconnectTimer->isActive())
        d->reconnectTimer->start(d->options.reconnectDelay);
    // Its devices are gone with the server.
    if (wasUp)
        notifyListeners();
}

// Replaces the context under the lock. Its outcome arrives later through the state callbacks.
void PulseAudioHardware::reconnect()
{
    if (!d->mainloop)
        return;
    pa_threaded_mainloop_lock(d->mainloop);
    d->startConnection();
    pa_threaded_mainloop_unlock(d->mainloop);
}

void PulseAudioHardware::notifyListeners()
{
    d->listeners.notify();
}

namespace {

SharedInstance<AudioHardware> &audioHardwareInstance()
{
    static SharedInstance<AudioHardware> instance;
    return instance;
}

} // namespace

// Uses libpulse's text for the status, falling back to the number when there is none.
QString AudioHardwareError::description() const
{
    if (const char *text = pa_strerror(status))
        return QString::fromUtf8(text);
    return QStringLiteral("Audio system error %1").arg(status);
}

// The instance is made on first use, on whichever thread asks first.
AudioHardware &AudioHardware::shared()
{
    return audioHardwareInstance().get([] {
        auto hardware = std::make_shared<PulseAudioHardware>();
        // Its reconnection timer and change events belong to the GUI thread,
        // whichever thread asked first.
        if (QCoreApplication *application = QCoreApplication::instance();
            application && hardware->thread() != application->thread())
            hardware->moveToThread(application->thread());
        return std::shared_ptr<AudioHardware>(std::move(hardware));
    });
}

void AudioHardware::setShared(std::shared_ptr<AudioHardware> hardware)
{
    audioHardwareInstance().set(std::move(hardware));
}

} // namespace quillora
