#pragma once

#include "platform/files/FileOperations.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/Result.h"
#include "platform/logging/SystemLogger.h"
#include "service/ElevenLabsError.h"
#include "service/ElevenLabsModels.h"
#include "service/OutputFormatSettings.h"
#include "service/ServiceCall.h"
#include "service/UsageRefreshTask.h"

#include <QByteArrayList>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

namespace quillora {

class AudioFileReader;
class AudioFileWriter;
class Clock;
class ClockTimer;
class HttpTransport;

// The client of the ElevenLabs speech service: the user's API key and the
// account state, the account's voices, the voice selected for new work, the
// default voice settings, and the request core every call to the service
// goes through (URL, header, timeout, rate-limit retries, error replies).
//
// Lives on the GUI thread and is used there only. Asynchronous operations
// report through callbacks that run later on the GUI thread; requests still
// running when the client is destroyed are aborted and report nothing.
// Every change of an observed value is announced by its signal; assigning an
// equal value announces nothing, except for user and voices, which always do.
class ElevenLabsService : public QObject {
    Q_OBJECT

public:
    using DataResult = Result<QByteArray, ServiceError>;
    using DataCompletion = std::function<void(DataResult)>;
    using ReplyResult = Result<ServiceReply, ServiceError>;
    using ReplyCompletion = std::function<void(ReplyResult)>;
    using UserCompletion = std::function<void(Result<ElevenLabsUser, ServiceError>)>;
    using VoicesCompletion = std::function<void(Result<QList<Voice>, ServiceError>)>;
    // The location of a file the caller owns from then on.
    using FileResult = Result<QString, ServiceError>;
    using FileCompletion = std::function<void(FileResult)>;

    // A voice preview: the audio file (owned by the caller) and its rate.
    struct GeneratedPreviewAudio {
        QString fileURL;
        int sampleRateHz = 0;
    };
    using PreviewCompletion = std::function<void(Result<GeneratedPreviewAudio, ServiceError>)>;
    using LocatorCompletion = std::function<void(Result<PronunciationDictionaryLocator, ServiceError>)>;

    // Reads the base URL from the preferences ("speechServiceBaseURL"). With
    // loadStoredKey, looks for a stored API key and, when there is one,
    // connects with it (without waiting). transport defaults to the
    // process's (HttpTransport::shared()); clock to the system clock.
    explicit ElevenLabsService(bool loadStoredKey = true, HttpTransport *transport = nullptr,
                               Clock *clock = nullptr, QObject *parent = nullptr);
    ~ElevenLabsService() override;

    // --- State
    const QString &apiKey() const { return apiKey_; }
    void setApiKey(const QString &apiKey);
    bool isAuthenticated() const { return isAuthenticated_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<ElevenLabsUser> &user() const { return user_; }
    const QList<Voice> &voices() const { return voices_; }
    // Plain text: the service's own messages are passed on as sent.
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    // The latest schedule of usage re-reads (it stays here after it ended).
    UsageRefreshTask *usageRefreshTask() const { return usageRefreshTask_; }
    const std::optional<QDateTime> &optimisticUsageReconciliationDeadline() const
    {
        return optimisticUsageReconciliationDeadline_;
    }
    qint64 sessionEpoch() const { return sessionEpoch_; }
    // What sends every request.
    HttpTransport &transport() const { return *transport_; }

    const std::optional<QString> &selectedVoiceId() const { return selectedVoiceId_; }
    void setSelectedVoiceId(const std::optional<QString> &voiceId);
    const QString &selectedVoiceName() const { return selectedVoiceName_; }
    void setSelectedVoiceName(const QString &name);
    const QColor &selectedVoiceColor() const { return selectedVoiceColor_; }
    void setSelectedVoiceColor(const QColor &color);

    // Scheme and host of the service's API, without a trailing "/".
    const QString &baseURL() const { return baseURL_; }
    // The account name of the keychain item holding the key.
    static QString keychainKey() { return QStringLiteral("elevenlabs_api_key"); }

    // --- Shared, process-wide members
    static const SystemLogger &rateLimitLogger();   // "elevenlabs.rate_limit"
    static const SystemLogger &usageLogger();       // "elevenlabs.usage"
    static const SystemLogger &credentialsLogger(); // "elevenlabs.credentials"
    // 20 sRGB voice colours; voices take them by index modulo 20.
    static const QList<QColor> &voiceColorPalette();

    // --- Derived values
    // None while not authenticated; else the ids of the voices.
    std::optional<QSet<QString>> availableVoiceIds() const;
    // Whether the account's tier allows PCM output.
    bool hasPCMAccess() const;
    // Whether the account's tier allows MP3 at 192 kbps (not Free or Starter;
    // true while no account is known). Requests of such an account ask for
    // 128 kbps in its place; the user's stored choice stays as it is.
    bool canUseMP3At192kbps() const;

    // --- Request core
    // A GET of `path` (which starts with "/" and may carry a query) with the
    // key in "xi-api-key". Fails with invalidURL when base URL and path do
    // not form a URL, or form one that is not HTTPS (plain HTTP only to this
    // machine's loopback addresses); unauthorized when the key holds a
    // control character, which no header may carry.
    Result<ServiceRequest, ElevenLabsError> makeRequest(const QString &path, const QString &apiKey) const;
    Result<ServiceRequest, ElevenLabsError> makePostRequest(const QString &path, const QString &apiKey,
                                                            const QByteArray &contentType,
                                                            const QByteArray &body) const;

    // Sends a GET and answers the body of the successful reply.
    ServiceCall get(const QString &path, const QString &apiKey, DataCompletion done);
    // Sends a POST of `body` as `contentType` and answers the body of the
    // successful reply. The body goes out once per answer from the service:
    // a connection that closes before any answer fails the request rather
    // than sending it again (only 429 replies are sent again, as above).
    ServiceCall post(const QString &path, const QString &apiKey, const QByteArray &contentType,
                     const QByteArray &body, DataCompletion done);
    // The same, answering the reply's declared type with its body.
    ServiceCall postForReply(const QString &path, const QString &apiKey, const QByteArray &contentType,
                             const QByteArray &body, ReplyCompletion done);
    // Sends the request, again after a wait when the service rate-limits it
    // (at most 4 sends), and answers the successful reply.
    // Transport failures are passed on without a retry. Redirects are
    // followed only within the same origin (a POST's only by 307 and 308),
    // at most 5, so the key never leaves it. A reply counts only when its
    // protocol marked its end (HttpTransfer::isWhole): one cut short is a
    // dropped connection, and a success that ended only where its
    // connection closed is refused as possibly incomplete. A reply larger
    // than the request's largestReply is dropped as soon as its head or its
    // bytes pass it. Time-outs (ServiceRequest) run on the transfer clock.
    ServiceCall sendForReply(const ServiceRequest &request, ReplyCompletion done);
    // sendForReply for a request of makeRequest or makePostRequest; one that
    // could not be made fails as it failed, later, sending nothing.
    ServiceCall sendIfMade(const Result<ServiceRequest, ElevenLabsError> &request, ReplyCompletion done);

    // Success for a 2xx reply; otherwise the service's error for it.
    static Outcome<ElevenLabsError> validate(const ServiceResponse &response, const std::optional<QByteArray> &data,
                                             const QDateTime &now);
    // Seconds from the "Retry-After" header (number or HTTP date); never negative.
    static std::optional<double> parseRetryAfter(const ServiceResponse &response, const QDateTime &now);
    // The service's message in an error body: "detail" when it is text, else
    // its "message"; none when the body has neither.
    static std::optional<QString> serviceMessage(const std::optional<QByteArray> &data);
    // The permission named after "missing the permission " in a service message.
    static std::optional<QString> missingPermissionName(const std::optional<QString> &message);

    // --- API key and connection
    void loadStoredKey();
    // Checks apiKey by reading the account and the voices, publishes them
    // and stores the key. Never fails: outcomes go to the observed values.
    // `finished` (optional) runs when the attempt has ended.
    void connect(bool userInitiated, std::function<void()> finished = {});
    // Signs out and deletes the stored key.
    void clearAPIKey();
    // When an attempt failed because the service could not be reached, the
    // client tries the same key again by itself: after `firstReconnectDelay`,
    // each further wait twice the one before, up to `longestReconnectDelay`,
    // until an attempt gets an answer. A connected account whose request
    // found no service to answer it is checked the same way (a read of the
    // account, which keeps the account and its voices as they are) until a
    // request gets an answer. A new attempt or a sign-out ends the waiting.
    // Whether a try is waiting now:
    bool isReconnectScheduled() const;
    // Whether the latest request made with the current key got no answer at
    // all (no server, no network), until a later one gets an answer; a
    // server error is an answer.
    bool isServiceUnreachable() const { return isServiceUnreachable_; }
    // How the connection stands: Connected while the client holds an account
    // and the service answers; Connecting while a connect, or a try of the
    // client's own, is under way or waiting; else NotConnected.
    enum class Connection { NotConnected, Connecting, Connected };
    Connection connection() const;
    static constexpr std::chrono::milliseconds firstReconnectDelay{5000};
    static constexpr std::chrono::milliseconds longestReconnectDelay{300000};
    // Whether a failure means that the service could not be reached (no
    // answer, or a server failing for a while) rather than a refusal.
    static bool isUnreachable(const ServiceError &error);
    // Whether the service refused the current key, at a connect or on any
    // request made with it since: trying that key again is pointless, a new
    // one has to be entered.
    bool isKeyRefused() const { return isKeyRefused_; }
    // A request made with `key` was refused as unauthorized. When that is the
    // connected account's key the account is signed out of (the key stays, so
    // a connect can be tried again) and the error says to enter a valid key;
    // the key-entry form is where the user sees it. A later request with the
    // same key that the service takes (a generation, say) connects the
    // account again (noteContact): the account follows what the service
    // said last.
    void noteRefusedKey(const QString &key);
    // The words for a failure shown to the user (the account box, the
    // generation alert): a server failing is told as the service's own
    // trouble, with its message and status kept for reference.
    static QString accountErrorText(const ServiceError &error);

    // --- Account, voices and usage
    ServiceCall fetchUser(const QString &apiKey, UserCompletion done);
    ServiceCall fetchVoices(const QString &apiKey, VoicesCompletion done);
    void refreshAccount(std::function<void()> finished = {});
    void recordUsage(const QString &operation, qint64 characters, bool skipLocalEstimate);
    ServiceCall refreshUsage(const QString &label, std::function<void()> finished = {});
    void applyLocalUsageEstimate(qint64 characters, const QString &operation);
    ElevenLabsUser reconcileUsage(const ElevenLabsUser &fetched);
    static qint64 estimatedCharacterCost(const QString &text, const QString &modelId);

    // --- Speech generation (ElevenLabsServiceGeneration.cpp)
    // `prefix` (for example "/v1/text-to-speech/") followed by the voice id
    // percent-encoded as one path segment. invalidURL for an id that cannot
    // be one: empty, "." or "..".
    static Result<QString, ElevenLabsError> voicePath(QStringView prefix, const QString &voiceId);
    using ReplyKeeping = quillora::ReplyKeeping;
    // The reply files' path in `folder` without its extension.
    static QString replyFileStem(const QString &folder, const QString &label, const QUuid &id);
    // POSTs `body` to `path` (from "/v1/", no query) asking for the audio
    // format of `outputFormat` (PCM for WAV, falling back once to MP3 when
    // the service refuses PCM with 400, 402 or 403) and converts the reply
    // to a WAV file in the caches folder named after `label`. A reply that
    // is not the audio asked for fails with invalidResponse; audio that
    // cannot be written (a full disk) fails carrying the reply
    // (ServiceError::unwrittenAudio), since asking again would bill again.
    // Records no usage.
    ServiceCall requestGeneratedAudio(const QString &path, const QByteArray &body, const QByteArray &contentType,
                                      const QString &label, const OutputFormatSettings &outputFormat,
                                      const QString &apiKey, FileCompletion done, ReplyKeeping keeping = {});
    // Speaks the recording at `audioURL` (a file) with the voice; a
    // multipart form of the recording, the model and the settings. The
    // recording is read as it goes out, never held in memory whole.
    ServiceCall speechToSpeech(const QString &audioURL, const QString &voiceId, const QString &modelId,
                               const VoiceSettings &voiceSettings, FileCompletion done, ReplyKeeping keeping = {});
    // Speaks `text` for the voice chooser, trying PCM formats first when the
    // account has PCM access; the file lies in the caches folder.
    ServiceCall generateHQVoicePreview(const QString &voiceId, const QString &text, const QString &modelId,
                                       PreviewCompletion done);
    // Uploads a PLS lexicon as "pronunciation.pls" and answers the stored
    // dictionary's id and version.
    ServiceCall uploadPronunciationDictionary(const QString &name, const QString &lexicon,
                                              const QString &description, LocatorCompletion done);
    // Appends one text field of a multipart form to `body`.
    static void appendFormField(const QString &name, const QString &value, const QString &boundary,
                                QByteArray &body);

    // --- Conversion of service audio to WAV (ElevenLabsServiceConversion.cpp)
    // The 44-byte WAV header followed by the PCM bytes (16-bit little-endian
    // samples as the header declares). A byte count that is not a whole
    // number of frames is padded with zero bytes to the next whole frame.
    // invalidResponse when the sizes do not fit the header's fields.
    static Result<QByteArray, ElevenLabsError> wavData(const QByteArray &pcm, int sampleRate, int channels,
                                                       int bitsPerSample);
    // The same as pieces that together make the file (header, the PCM bytes
    // shared, not copied, and any padding), for writing a long download
    // without a second copy of it in memory.
    static Result<QByteArrayList, ElevenLabsError> wavDataPieces(const QByteArray &pcm, int sampleRate, int channels,
                                                                 int bitsPerSample);
    // Writes the downloaded bytes (the pieces one after another) to a source
    // file in the caches folder, decodes it and writes a WAV file at
    // `sampleRate` and `bitDepth` (16 or 24) with the source's channels, plus
    // 0.2 s of silence; answers the WAV file's location, which the caller
    // owns. The source file never outlives the call. Runs on the calling
    // thread and takes as long as the audio: call it from background work.
    static Result<QString, ServiceError> convertToWAV(const QByteArrayList &data, const QString &sourceExtension,
                                                      const QString &prefix, double sampleRate, int bitDepth,
                                                      FileOperations &operations = FileOperations::system());
    // convertToWAV's steps between two paths the caller chose (neither may
    // exist): the bytes written to `sourcePath`, converted into `outputPath`,
    // the source removed; a failed step removes what it made. Trace entries
    // name `caller`'s function.
    static Outcome<ServiceError> writeAndConvert(const QByteArrayList &data, const QString &sourcePath,
                                                 const QString &outputPath, double sampleRate, int bitDepth,
                                                 FileOperations &operations = FileOperations::system(),
                                                 std::source_location caller = std::source_location::current());
    // Audio that could not be written when it came, converted now from its
    // reply's file (which stays) or written from memory, into the caches
    // folder as convertToWAV would have, else, when that has no room, into
    // `fallbackFolder` when given (a project's working folder). Runs on
    // the calling thread and takes as long as the audio.
    static Result<QString, ServiceError> writeUnwrittenAudio(const UnwrittenAudio &audio,
                                                             FileOperations &operations = FileOperations::system(),
                                                             const QString &fallbackFolder = {});
    // A reply in its file converted into `folder` ("<label>_<UUID>.wav"),
    // else, when that has no room, into `fallbackFolder` (when given and
    // another folder); answers the WAV file.
    static Result<QString, ServiceError> convertReplyFile(const QString &replyFile, const QString &label,
                                                          const QString &folder, const QString &fallbackFolder,
                                                          double sampleRate, int bitDepth);
    // Whether a failed conversion failed at writing a file (the disk, the
    // folder), not at the audio itself.
    static bool failedToWrite(const ServiceError &error);
    // The conversion steps after the source file: `outputPath` (which must
    // not exist) from the audio file `sourcePath`. An output that could not
    // be completed is removed. Trace entries name `caller`'s function.
    static Outcome<ServiceError> convertAudioFile(const QString &sourcePath, const QString &outputPath,
                                                  double sampleRate, int bitDepth,
                                                  std::source_location caller = std::source_location::current());
    // Moves every frame from `from` to `to`, whose formats agree.
    static Outcome<ServiceError> copyFrames(AudioFileReader &from, AudioFileWriter &to);
    // Moves every frame from `from` to `to` through a sample-rate converter.
    static Outcome<ServiceError> resampleFrames(AudioFileReader &from, AudioFileWriter &to);
    // Removes the file at `path`, ignoring any failure.
    static void removeFileItem(const QString &path);

    Clock &clock() const { return *clock_; }
    // Where the working files of this client's requests are written
    // (tests make writes fail); must outlive the requests.
    void setFileOperations(FileOperations &operations);
    // The clock of transfer time-outs (the system's unless set): apart from
    // clock(), so that a test can move a transfer's time without firing the
    // retry waits and usage re-reads, and the other way round.
    Clock &transferClock() const { return *transferClock_; }
    void setTransferClock(Clock *clock);

signals:
    void apiKeyChanged();
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void userChanged();
    void voicesChanged();
    void errorMessageChanged();
    void usageRefreshTaskChanged();
    void optimisticUsageReconciliationDeadlineChanged();
    void selectedVoiceIdChanged();
    void selectedVoiceNameChanged();
    void selectedVoiceColorChanged();
    void connectionChanged();

private:
    template <typename T>
    void assign(T &field, const T &value, void (ElevenLabsService::*changed)());

    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setUser(const std::optional<ElevenLabsUser> &user);
    void setVoices(const QList<Voice> &voices);
    void setErrorMessage(const std::optional<QString> &message);
    void setUsageRefreshTask(UsageRefreshTask *task);
    void setOptimisticUsageReconciliationDeadline(const std::optional<QDateTime> &deadline);

    ServiceCall sendIfMade(const Result<ServiceRequest, ElevenLabsError> &request, DataCompletion done);
    // requestGeneratedAudio's work for a body that may go on with a file
    // (ServiceRequest's bodyFile and bodyAfterFile), whose audio lasts at
    // most `longestSeconds`.
    ServiceCall requestAudio(const QString &path, const ServiceRequest &body, const QString &label,
                             const OutputFormatSettings &outputFormat, const QString &apiKey, double longestSeconds,
                             FileCompletion done, ReplyKeeping keeping);

    void connectFailed(qint64 epoch, const ServiceError &error, const std::function<void()> &finished);
    void scheduleReconnect();
    void stopReconnecting();
    // A request made with `key` ended: with an answer of the service
    // (`failure` null, or the service's own error) or without one.
    void noteContact(const QString &key, const ServiceError *failure);
    // The waiting try of a connected account: one read of the account.
    void checkService();
    void updateConnection();
    void finishConnection(qint64 epoch, const QString &key, bool userInitiated,
                          const std::function<void()> &finished);

    QString apiKey_;
    bool isAuthenticated_ = false;
    bool isKeyRefused_ = false;
    bool isLoading_ = false;
    std::optional<ElevenLabsUser> user_;
    QList<Voice> voices_;
    std::optional<QString> errorMessage_;
    QPointer<UsageRefreshTask> usageRefreshTask_;
    std::optional<QDateTime> optimisticUsageReconciliationDeadline_;
    qint64 sessionEpoch_ = 0;
    HttpTransport *transport_;
    std::optional<QString> selectedVoiceId_;
    QString selectedVoiceName_ = QStringLiteral("Voice 1");
    QColor selectedVoiceColor_;
    QString baseURL_;
    Clock *clock_;
    FileOperations *fileOperations_ = &FileOperations::system();
    // Where this client's own files are written and removed, in order.
    std::shared_ptr<OrderedDiskWork::Lane> diskLane_ = OrderedDiskWork::Lane::make();
    std::unique_ptr<ClockTimer> reconnectTimer_;
    bool isServiceUnreachable_ = false;
    bool isCheckingService_ = false;
    Connection connection_ = Connection::NotConnected;
    std::chrono::milliseconds nextReconnectDelay_ = firstReconnectDelay;
    Clock *transferClock_;
};

} // namespace quillora
