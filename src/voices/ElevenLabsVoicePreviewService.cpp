/*
 * Plays a short spoken sample of a voice. play() either replays a file already cached for that
 * voice or asks the generate collaborator for one; both paths then load, route and start it on a
 * single player made on first use. Each play() and stop() raises a generation number, and a
 * request's failure clears the stored completion only while that request is still the latest.
 * Requests awaiting audio wait in pending_ with their caller's token and call; play() and stop()
 * cancel those whose token was cancelled, and the destructor cancels all of them. Every result
 * reaches the caller in a later event-loop turn through deliver().
 */
#include "voices/ElevenLabsVoicePreviewService.h"

#include "audio/OutputDeviceSelection.h"
#include "audio/OutputRoutingDiagnostics.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace quillora {

namespace {

// playPreviewFile records a routing failure under this context, and a stored device that resolves
// and binds clears it under the same one.
const QString routingContext = QStringLiteral("ChooseVoiceSheet preview output routing");

} // namespace

// The client is held through a guarded pointer. Once the client is gone, each request answers
// cancelled at once and returns an empty call. The other collaborators are left empty so that the
// second constructor fills in their defaults.
ElevenLabsVoicePreviewService::ElevenLabsVoicePreviewService(ElevenLabsService &service, MakePlayer makePlayer,
                                                             QObject *parent)
    : ElevenLabsVoicePreviewService(
          Collaborators{[client = QPointer<ElevenLabsService>(&service)](
                            const QString &voiceID, const QString &text, const QString &model,
                            ElevenLabsService::PreviewCompletion done) -> ServiceCall {
                            if (!client) {
                                done(failure(ServiceError::cancelled()));
                                return {};
                            }
                            return client->generateHQVoicePreview(voiceID, text, model, std::move(done));
                        },
                        std::move(makePlayer), {}, nullptr, nullptr},
          parent)
{
}

ElevenLabsVoicePreviewService::ElevenLabsVoicePreviewService(Collaborators collaborators, QObject *parent)
    : QObject(parent), collaborators_(std::move(collaborators))
{
    // Any collaborator that was not supplied falls back to the device monitor's lookup or the
    // process-wide preferences and diagnostics, so none of them is null after this.
    if (!collaborators_.resolveDevice)
        collaborators_.resolveDevice = [](const QString &uid) { return resolveOutputDeviceID(uid); };
    if (!collaborators_.preferences)
        collaborators_.preferences = &Preferences::shared();
    if (!collaborators_.diagnostics)
        collaborators_.diagnostics = &OutputRoutingDiagnostics::shared();
}

ElevenLabsVoicePreviewService::~ElevenLabsVoicePreviewService()
{
    // Downloads nobody will play any more; their answers find no one.
    const QHash<quint64, PendingGeneration> pending = std::exchange(pending_, {});
    for (const PendingGeneration &request : pending)
        request.call.cancel();
}

void ElevenLabsVoicePreviewService::play(const QString &voiceID, const QString &voiceName,
                                         const CancellationToken &cancellation, std::function<void()> onCompletion,
                                         std::function<void(PlayResult)> started)
{
    // This request keeps the device that was stored when it began.
    const std::optional<QString> outputUID = collaborators_.preferences->persistedOutputDeviceUID();
    AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview requested voiceID=") + voiceID
                          + QStringLiteral(", outputUID=") + outputUID.value_or(QStringLiteral("system default")));
    // Numbers this request. The counter only grows, so an older request's failure can tell that it
    // no longer owns playbackCompletion_.
    const quint64 generation = ++playbackGeneration_;
    if (player_)
        player_->stop();
    // The previous request's completion is replaced here and is never called.
    playbackCompletion_ = std::move(onCompletion);
    // This runs before the cache lookup, so cancelled downloads stop even when this voice is
    // cached.
    cancelAbandonedGenerations();

    // A cached voice plays with no service call. started still arrives in a later turn, as on the
    // download path.
    if (const auto cached = cache_.constFind(voiceID); cached != cache_.cend()) {
        const CachedPreview preview = *cached;
        const Outcome<QString> played = playPreviewFile(preview.fileURL, voiceID, outputUID);
        // On a load failure, playPreviewFile has already dropped the cache entry, so the next
        // play() of this voice downloads again.
        if (!played) {
            dropCompletionOf(generation);
            deliver(std::move(started), failure(VoicePreviewError::failed(played.error())));
            return;
        }
        deliver(std::move(started), PreviewPlaybackInfo{preview.sampleRateHz, preview.voiceName});
        return;
    }

    // The completion may come inside the call (a client that is gone), so
    // the request is registered first and its call filled in after.
    pending_.insert(generation, PendingGeneration{cancellation, {}});
    // The answer goes through a guarded pointer, so nothing runs after the service is destroyed.
    // started is captured by value and passed on.
    ServiceCall call = collaborators_.generate(
        voiceID, previewText, modelID,
        [self = QPointer(this), generation, voiceID, voiceName, outputUID,
         started = std::move(started)](Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> generated) {
            if (self)
                self->finishGeneration(generation, voiceID, voiceName, outputUID, std::move(generated), started);
        });
    // The entry is looked up again here instead of being kept from the insert. An answer given
    // inside generate() has already taken the entry out, and in that case the call is not stored.
    if (const auto waiting = pending_.find(generation); waiting != pending_.end())
        waiting->call = std::move(call);
}

void ElevenLabsVoicePreviewService::finishGeneration(quint64 generation, const QString &voiceID,
                                                     const QString &voiceName, const std::optional<QString> &outputUID,
                                                     Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> generated,
                                                     std::function<void(PlayResult)> started)
{
    // take() removes the entry whatever the outcome, so a finished request is never cancelled
    // later.
    const PendingGeneration request = pending_.take(generation);
    // Either the caller's token or a cancelled service error counts as a cancellation. Both give
    // VoicePreviewError::cancelled rather than a failure with text.
    if (request.cancellation.isCancelled() || (!generated && generated.error().isCancelled())) {
        dropCompletionOf(generation);
        deliver(std::move(started), failure(VoicePreviewError::cancelled()));
        return;
    }
    if (!generated) {
        dropCompletionOf(generation);
        deliver(std::move(started), failure(VoicePreviewError::failed(generated.error().description())));
        return;
    }
    // The preview is cached before it plays. A file that then fails to load is removed again by
    // playPreviewFile; one that fails only to route or play stays cached.
    cache_.insert(voiceID, CachedPreview{generated->fileURL, generated->sampleRateHz, voiceName});
    const Outcome<QString> played = playPreviewFile(generated->fileURL, voiceID, outputUID);
    if (!played) {
        dropCompletionOf(generation);
        deliver(std::move(started), failure(VoicePreviewError::failed(played.error())));
        return;
    }
    deliver(std::move(started), PreviewPlaybackInfo{generated->sampleRateHz, voiceName});
}

Outcome<QString> ElevenLabsVoicePreviewService::playPreviewFile(const QString &fileURL, const QString &voiceID,
                                                                const std::optional<QString> &outputUID)
{
    // The steps run load, then route, then play. Each failure returns at once with the player's
    // error text, and an empty Outcome means success.
    PreviewPlayer &player = makePlayerIfNeeded();
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.load from ChooseVoiceSheet preview voiceID=") + voiceID
                          + QStringLiteral(", url=") + QFileInfo(fileURL).fileName());
    if (Outcome<QString> loaded = player.load(fileURL); !loaded) {
        AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview ERROR: RoutedAudioPlayer.load failed ")
                              + loaded.error());
        // A file that does not load will not load next time either: the
        // retry generates it again.
        cache_.remove(voiceID);
        return loaded;
    }
    if (Outcome<QString> routed = applyPersistedOutputDevice(player, outputUID); !routed) {
        AudioDebugLogger::log(
            QStringLiteral("ChooseVoiceSheet preview ERROR: RoutedAudioPlayer.setOutputDeviceID failed ")
            + routed.error());
        collaborators_.diagnostics->recordRoutingFailure(routed.error(), routingContext);
        return routed;
    }
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.play from ChooseVoiceSheet preview voiceID=") + voiceID);
    if (Outcome<QString> playing = player.play(); !playing) {
        AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview ERROR: RoutedAudioPlayer.play failed ")
                              + playing.error());
        // Play failures are recorded under their own context, which none of the clears in
        // applyPersistedOutputDevice uses.
        collaborators_.diagnostics->recordRoutingFailure(playing.error(),
                                                         QStringLiteral("ChooseVoiceSheet preview play"));
        return playing;
    }
    return {};
}

Outcome<QString> ElevenLabsVoicePreviewService::applyPersistedOutputDevice(PreviewPlayer &player,
                                                                           const std::optional<QString> &outputUID)
{
    // There are three cases. With no stored UID, or with a UID that does not resolve, device stays
    // empty and the system default is used; only a resolved UID binds a device. Each case clears
    // the routing failure under its own context.
    std::optional<AudioDeviceID> device;
    QString clearedContext;
    if (!outputUID) {
        AudioDebugLogger::log(QStringLiteral(
            "ChooseVoiceSheet preview output device: no persisted output UID; using system default"));
        clearedContext = QStringLiteral("ChooseVoiceSheet preview system default output routing");
    } else if ((device = collaborators_.resolveDevice(*outputUID))) {
        AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview output device resolved uid=") + *outputUID
                              + QStringLiteral(", deviceID=") + QString::number(*device));
        clearedContext = routingContext;
    } else {
        AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview falling back to system default; persisted UID ")
                              + *outputUID + QStringLiteral(" unavailable"));
        clearedContext = QStringLiteral("ChooseVoiceSheet preview unavailable output fallback");
    }
    if (Outcome<QString> bound = player.setOutputDeviceID(device); !bound)
        return bound;
    // This is reached only when the bind succeeded, so a failed bind leaves any recorded failure
    // in place.
    collaborators_.diagnostics->clearRoutingFailure(clearedContext);
    return {};
}

void ElevenLabsVoicePreviewService::stop()
{
    // The completion is dropped without being called. After the raised generation, no request
    // already in flight can match it.
    playbackCompletion_ = nullptr;
    ++playbackGeneration_;
    if (player_)
        player_->stop();
    cancelAbandonedGenerations();
}

void ElevenLabsVoicePreviewService::handlePlaybackFinished()
{
    AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview completion fired naturally from RoutedAudioPlayer"));
    // The completion is taken out before the player stops and before it is called. It therefore
    // runs at most once, and a completion that calls play() keeps the completion that play()
    // stored.
    std::function<void()> completion = std::exchange(playbackCompletion_, nullptr);
    if (player_)
        player_->stop();
    if (completion)
        completion();
}

PreviewPlayer &ElevenLabsVoicePreviewService::makePlayerIfNeeded()
{
    if (!player_) {
        player_ = collaborators_.makePlayer();
        player_->setCompletionHandler([self = QPointer(this)] {
            if (self)
                self->handlePlaybackFinished();
        });
    }
    return *player_;
}

double ElevenLabsVoicePreviewService::currentProgress() const
{
    if (!player_)
        return 0;
    const double duration = player_->duration();
    // Written this way so that a zero, negative or NaN length gives 0 instead of dividing.
    // Example: 1.5 s played of 3 s gives 0.5; a time past the end clamps to 1.
    if (!(duration > 0))
        return 0;
    return std::clamp(player_->currentTime() / duration, 0.0, 1.0);
}

void ElevenLabsVoicePreviewService::clearCache()
{
    // Only the entries are forgotten; the next play() of each voice generates its audio again.
    cache_.clear();
}

void ElevenLabsVoicePreviewService::dropCompletionOf(quint64 generation)
{
    // Example: request 3 fails after play() started request 4. playbackGeneration_ is then 4, so
    // request 4's completion is kept.
    if (playbackGeneration_ == generation)
        playbackCompletion_ = nullptr;
}

void ElevenLabsVoicePreviewService::cancelAbandonedGenerations()
{
    // A cancelled call may answer at once, which takes it out of the table.
    QList<ServiceCall> abandoned;
    for (const PendingGeneration &pending : std::as_const(pending_)) {
        if (pending.cancellation.isCancelled())
            abandoned.append(pending.call);
    }
    for (const ServiceCall &call : std::as_const(abandoned))
        call.cancel();
}

void ElevenLabsVoicePreviewService::deliver(std::function<void(PlayResult)> started, PlayResult result)
{
    // The queued call is tied to this object, so it is dropped if the service is destroyed before
    // the next turn.
    QMetaObject::invokeMethod(
        this, [started = std::move(started), result = std::move(result)] { started(result); }, Qt::QueuedConnection);
}

} // namespace quillora
