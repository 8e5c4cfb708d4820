#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/Result.h"
#include "service/ElevenLabsService.h"
#include "service/ServiceCall.h"
#include "voices/VoicePreviewService.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class OutputRoutingDiagnostics;
class Preferences;

// What a preview needs of the routed player: one file at a time on a chosen
// output device or the system default. Errors come as their descriptions.
// GUI thread.
class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;

    // Called in a later turn when a started file plays to its end, and only
    // if no stop(), load() or play() happened since.
    virtual void setCompletionHandler(std::function<void()> handler) = 0;
    virtual Outcome<QString> load(const QString &path) = 0;
    // None: the system default output.
    virtual Outcome<QString> setOutputDeviceID(std::optional<AudioDeviceID> device) = 0;
    virtual Outcome<QString> play() = 0;
    virtual void stop() = 0;
    // Seconds played of the loaded file, and its length; 0 without a file.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
};

// Speaks "The quick brown fox jumps over the lazy dog." in a voice through
// the speech service and plays it on the stored output device (or the
// system default). Each voice's preview is generated once and kept for the
// chooser's life; a file that cannot be loaded is dropped so that a retry
// generates it again. Routing failures and recoveries go to the output
// routing diagnostics. The player is made on the first playback. GUI thread.
class ElevenLabsVoicePreviewService final : public QObject, public VoicePreviewService {
    Q_OBJECT

public:
    using Generate = std::function<ServiceCall(const QString &voiceID, const QString &text, const QString &modelID,
                                               ElevenLabsService::PreviewCompletion done)>;
    using MakePlayer = std::function<std::unique_ptr<PreviewPlayer>()>;
    using ResolveDevice = std::function<std::optional<AudioDeviceID>(const QString &uid)>;

    struct Collaborators {
        Generate generate;
        MakePlayer makePlayer;
        // A live device for a stored UID; the shared device monitor's by default.
        ResolveDevice resolveDevice;
        // The process-wide ones unless given.
        Preferences *preferences = nullptr;
        OutputRoutingDiagnostics *diagnostics = nullptr;
    };

    static inline const QString previewText = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    static inline const QString modelID = QStringLiteral("eleven_multilingual_v2");

    // Over the window's client (not owned; it outlives the chooser).
    ElevenLabsVoicePreviewService(ElevenLabsService &service, MakePlayer makePlayer, QObject *parent = nullptr);
    explicit ElevenLabsVoicePreviewService(Collaborators collaborators, QObject *parent = nullptr);
    ~ElevenLabsVoicePreviewService() override;

    void play(const QString &voiceID, const QString &voiceName, const CancellationToken &cancellation,
              std::function<void()> onCompletion, std::function<void(PlayResult)> started) override;
    void stop() override;
    double currentProgress() const override;
    void clearCache() override;

    bool hasCachedPreview(const QString &voiceID) const { return cache_.contains(voiceID); }

private:
    struct CachedPreview {
        QString fileURL;
        int sampleRateHz = 0;
        QString voiceName;
    };
    struct PendingGeneration {
        CancellationToken cancellation;
        ServiceCall call;
    };

    Outcome<QString> playPreviewFile(const QString &fileURL, const QString &voiceID,
                                     const std::optional<QString> &outputUID);
    Outcome<QString> applyPersistedOutputDevice(PreviewPlayer &player, const std::optional<QString> &outputUID);
    void handlePlaybackFinished();
    PreviewPlayer &makePlayerIfNeeded();
    void finishGeneration(quint64 generation, const QString &voiceID, const QString &voiceName,
                          const std::optional<QString> &outputUID,
                          Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> generated,
                          std::function<void(PlayResult)> started);
    // A failed request gives up the completion unless a newer one owns it.
    void dropCompletionOf(quint64 generation);
    // Stops the downloads of requests whose callers cancelled them.
    void cancelAbandonedGenerations();
    // Hands the result over in a later turn, never inside the caller's call.
    void deliver(std::function<void(PlayResult)> started, PlayResult result);

    Collaborators collaborators_;
    std::unique_ptr<PreviewPlayer> player_;
    QHash<QString, CachedPreview> cache_;
    std::function<void()> playbackCompletion_;
    quint64 playbackGeneration_ = 0;
    // Requests awaiting their audio, by the generation they started.
    QHash<quint64, PendingGeneration> pending_;
};

} // namespace quillora
