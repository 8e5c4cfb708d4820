// The requests that produce or prepare speech: ElevenLabsService's
// requestGeneratedAudio, speechToSpeech, generateHQVoicePreview and
// uploadPronunciationDictionary.

#include "service/ElevenLabsService.h"

#include "service/AudioReply.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/system/Background.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/UuidText.h"
#include "service/WorkingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

constexpr char crlf[] = "\r\n";

// --- One request made of steps

// What a caller holds of a request made of several steps (requests to the
// service, then work in the background): one ServiceCall whose cancel()
// cancels the request under way, or, while background work runs, reports
// the cancellation at once and drops what the work makes. A child of the
// client: when the client goes, so does the operation, and the caller hears
// nothing.
template <typename T>
class ServiceOperation : public QObject {
public:
    using Completion = std::function<void(Result<T, ServiceError>)>;

    ServiceOperation(ElevenLabsService *service, Completion done)
        : QObject(service), service_(service), done_(std::move(done)), call_(ServiceCall::make())
    {
        call_.state()->onCancel = [guard = QPointer<ServiceOperation>(this)] {
            if (guard)
                guard->cancelled();
        };
    }

    ElevenLabsService *service() const { return service_; }
    const ServiceCall &call() const { return call_; }
    bool isOver() const { return over_; }

    // The request now under way; its upload progress is the operation's.
    void follow(ServiceCall step)
    {
        step_ = std::move(step);
        step_.setUploadProgressHandler([state = std::weak_ptr(call_.state())](qint64 sent, qint64 total) {
            if (const auto held = state.lock(); held && held->onUploadProgress)
                held->onUploadProgress(sent, total);
        });
    }

    void finish(Result<T, ServiceError> result)
    {
        if (over_)
            return;
        over_ = true;
        call_.state()->finished = true;
        call_.state()->onCancel = nullptr;
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done)
            done(std::move(result));
    }

    // Reports a failure found before anything was sent, on a later turn.
    void finishLater(ServiceError error)
    {
        QMetaObject::invokeMethod(
            this, [this, error = std::move(error)] { finish(failure(error)); }, Qt::QueuedConnection);
    }

    // Runs `work` on a pool thread; `then` receives its value on this thread
    // unless the operation ended meanwhile, or the client went, in which case
    // `drop` cleans up after it (on any thread).
    template <typename Value>
    void inBackground(std::function<Value()> work, std::function<void(Value)> then, std::function<void(Value)> drop)
    {
        step_ = {};
        runInBackground(service_, BackgroundPriority::UserInitiated, std::move(work),
                        [guard = QPointer<ServiceOperation>(this), then = std::move(then), drop](Value value) {
                            if (guard && !guard->isOver())
                                then(std::move(value));
                            else
                                drop(std::move(value));
                        },
                        drop);
    }

private:
    void cancelled()
    {
        if (step_.isValid() && !step_.isFinished()) {
            // Its cancellation arrives through the step's own completion.
            step_.cancel();
            return;
        }
        finishLater(ServiceError::cancelled());
    }

    ElevenLabsService *service_;
    Completion done_;
    ServiceCall call_;
    ServiceCall step_;
    bool over_ = false;
};

// Whether a refused PCM download is worth asking again as MP3.
bool refusesPCM(const ServiceError &error)
{
    const ElevenLabsError *service = error.elevenLabsError();
    return service && service->kind() == ElevenLabsError::Kind::HttpError
        && (service->statusCode() == 400 || service->statusCode() == 402 || service->statusCode() == 403);
}

// The MP3 download for a quality; an account whose tier is refused 192 kbps
// gets 128 kbps in its place.
QString mp3OutputFormat(MP3Quality quality, bool allows192)
{
    if (quality == MP3Quality::Kbps192 && !allows192)
        quality = MP3Quality::Kbps128;
    return QStringLiteral("mp3_44100_") + rawValue(quality);
}

// The MP3 asked for when PCM is refused, and by previews without PCM.
QString fallbackOutputFormat(bool allows192)
{
    return mp3OutputFormat(MP3Quality::Kbps192, allows192);
}

QByteArray multipartContentType(const QString &boundary)
{
    return "multipart/form-data; boundary=" + boundary.toUtf8();
}

void appendBoundary(QByteArray &body, const QString &boundary)
{
    body += "--";
    body += boundary.toUtf8();
    body += crlf;
}

void appendClosingBoundary(QByteArray &body, const QString &boundary)
{
    body += "--";
    body += boundary.toUtf8();
    body += "--";
    body += crlf;
}

// Whether the file at `path` can be sent: a file that opens for reading.
Outcome<AudioFileError> checkReadableFile(const QString &path)
{
    const auto fail = [&](const QString &reason) {
        return failure(AudioFileError{AudioFileError::Operation::LoadBytes, path, reason});
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("It is not a file."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    return {};
}

// --- How much audio a request can bring

// The longest speech any request brings back: a direction's speech is as
// long as the direction, and no direction is taken longer than this.
constexpr double longestDirectionSeconds = 3 * 60 * 60;

// The longest speech of a text request: far longer than any voice takes to
// say the request's text (a second for each of its bytes, and a minute).
double longestSpeechSeconds(qsizetype requestBytes)
{
    return std::min(longestDirectionSeconds, 60.0 + double(requestBytes));
}

// Bytes of `seconds` of audio in the output format named ("pcm_44100",
// "mp3_44100_128"), with room for what frames it.
qint64 largestAudioBytes(double seconds, const QString &outputFormat)
{
    static const QRegularExpression pcm(QStringLiteral("^pcm_(\\d+)$"));
    static const QRegularExpression mp3(QStringLiteral("^mp3_\\d+_(\\d+)$"));
    double bytesPerSecond = 48000 * 2;
    if (const auto samples = pcm.match(outputFormat); samples.hasMatch())
        bytesPerSecond = samples.captured(1).toDouble() * 2;
    else if (const auto frames = mp3.match(outputFormat); frames.hasMatch())
        bytesPerSecond = frames.captured(1).toDouble() * 1000 / 8;
    return qint64(seconds * bytesPerSecond) + (1 << 20);
}

// --- Replies kept in files

// Removes a reply's files (its body and its head) in their lane's turn.
void removeReplyFiles(const std::shared_ptr<HttpBodyFile> &file, OrderedDiskWork::Lane &lane)
{
    if (!file)
        return;
    lane.post([path = file->path()] {
        ElevenLabsService::removeFileItem(path);
        ElevenLabsService::removeFileItem(HttpBodyFile::headPath(path));
    });
}

// The bytes of a reply's source file, for a body that has to be written
// from memory: raw samples with their header, MP3 as it came.
Result<QByteArrayList, ServiceError> sourcePieces(const ServiceReply &reply, bool pcm)
{
    const QByteArray bytes = reply.file ? reply.file->bodyBytes() : reply.body;
    if (!pcm)
        return QByteArrayList{bytes};
    auto wrapped = ElevenLabsService::wavDataPieces(bytes, 44100, 1, 16);
    if (!wrapped)
        return failure(ServiceError(wrapped.error()));
    return std::move(*wrapped);
}

// --- Voice previews

struct PreviewFormat {
    QString name;
    bool pcm = false;
    int knownRate = 44100; // the rate when the written file cannot be probed
};

QList<PreviewFormat> previewFormats(bool hasPCMAccess, bool allowsMP3At192)
{
    QList<PreviewFormat> formats;
    if (hasPCMAccess)
        formats = {{QStringLiteral("pcm_48000"), true, 48000}, {QStringLiteral("pcm_44100"), true, 44100}};
    formats.append({fallbackOutputFormat(allowsMP3At192), false, 44100});
    return formats;
}

using PreviewResult = Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError>;

// Checks one preview reply, writes it to the caches folder (raw PCM with a
// WAV header) and reads back its rate. Runs on a pool thread.
PreviewResult writePreview(const ServiceReply &reply, const PreviewFormat &format, const std::source_location &origin)
{
    if (auto checked = checkAudioReply(reply, format.pcm); !checked)
        return failure(checked.error());
    QByteArrayList pieces{reply.body};
    if (format.pcm) {
        auto wrapped = ElevenLabsService::wavDataPieces(reply.body, format.knownRate, 1, 16);
        if (!wrapped)
            return failure(ServiceError(wrapped.error()));
        pieces = std::move(*wrapped);
    }
    const auto folder = workingFilesFolder();
    if (!folder)
        return failure(ServiceError(folder.error()));
    const QString path = *folder + QStringLiteral("/voice_preview_") + uuidText(QUuid::createUuid())
        + (format.pcm ? QStringLiteral(".wav") : QStringLiteral(".mp3"));
    if (auto written = writeNewFile(path, pieces); !written)
        return failure(ServiceError(written.error()));

    AudioDebugLogger::log(format.pcm ? QStringLiteral("AVAudioFile.init(forReading:) from "
                                                      "ElevenLabsService.generatePreviewAudio pcm sample-rate probe")
                                     : QStringLiteral("AVAudioFile.init(forReading:) from "
                                                      "ElevenLabsService.generatePreviewAudio mp3 sample-rate probe"),
                          origin);
    int rate = format.knownRate;
    if (auto reader = AudioFiles::shared()->openForReading(path))
        rate = int(std::lround((*reader)->processingFormat().sampleRate));
    return ElevenLabsService::GeneratedPreviewAudio{path, rate};
}

class PreviewOperation final : public ServiceOperation<ElevenLabsService::GeneratedPreviewAudio> {
public:
    PreviewOperation(ElevenLabsService *service, Completion done, QString path, QByteArray body, QString apiKey,
                     QList<PreviewFormat> formats, qint64 characters, std::source_location origin)
        : ServiceOperation(service, std::move(done)), path_(std::move(path)), body_(std::move(body)),
          apiKey_(std::move(apiKey)), formats_(std::move(formats)), characters_(characters), origin_(origin)
    {
    }

    void attempt(qsizetype index)
    {
        const PreviewFormat format = formats_.at(index);
        auto request = service()->makePostRequest(path_ + QStringLiteral("?output_format=") + format.name, apiKey_,
                                                  "application/json", body_);
        if (request)
            request->largestReply = largestAudioBytes(longestSpeechSeconds(body_.size()), format.name);
        follow(service()->sendIfMade(request,
                               [guard = QPointer<PreviewOperation>(this), index, format](ElevenLabsService::ReplyResult reply) {
                                   if (!guard)
                                       return;
                                   if (!reply)
                                       guard->failed(index, reply.error());
                                   else
                                       guard->received(index, format, *reply);
                               }));
    }

private:
    void received(qsizetype index, const PreviewFormat &format, const ServiceReply &reply)
    {
        inBackground<PreviewResult>(
            [reply, format, origin = origin_] { return writePreview(reply, format, origin); },
            [guard = QPointer<PreviewOperation>(this), index](PreviewResult written) {
                if (!written) {
                    guard->failed(index, written.error());
                    return;
                }
                guard->service()->recordUsage(QStringLiteral("voice-preview"), guard->characters_, false);
                guard->finish(std::move(*written));
            },
            [](PreviewResult written) {
                if (written)
                    ElevenLabsService::removeFileItem(written->fileURL);
            });
    }

    void failed(qsizetype index, const ServiceError &error)
    {
        if (!mayTryAnotherFormat(error) || call().isCancelled() || index + 1 >= formats_.size()) {
            finish(failure(error));
            return;
        }
        attempt(index + 1);
    }

    // Only the service's answer that turns down the format itself (a 403 or
    // 422 whose detail names it) lets the next format be asked for: every
    // other outcome would fail alike, or may come after the service took,
    // and billed, the request (a dropped connection, a time-out, a reply
    // that is no audio or could not be stored); and waiting out a busy
    // service is the caller's decision.
    static bool mayTryAnotherFormat(const ServiceError &error)
    {
        const ElevenLabsError *answer = error.elevenLabsError();
        return answer && answer->kind() == ElevenLabsError::Kind::HttpError
            && (answer->statusCode() == 403 || answer->statusCode() == 422) && answer->namesOutputFormat();
    }

    QString path_;
    QByteArray body_;
    QString apiKey_;
    QList<PreviewFormat> formats_;
    qint64 characters_;
    std::source_location origin_;
};

} // namespace

// --- Paths

Result<QString, ElevenLabsError> ElevenLabsService::voicePath(QStringView prefix, const QString &voiceId)
{
    // QUrl turns "%2E" back into ".", so dot segments cannot be escaped.
    if (voiceId.isEmpty() || voiceId == u"." || voiceId == u"..")
        return failure(ElevenLabsError::invalidURL());
    return prefix.toString() + QString::fromLatin1(QUrl::toPercentEncoding(voiceId));
}

// --- Generation

ServiceCall ElevenLabsService::requestGeneratedAudio(const QString &path, const QByteArray &body,
                                                     const QByteArray &contentType, const QString &label,
                                                     const OutputFormatSettings &outputFormat,
                                                     const QString &apiKey, FileCompletion done, ReplyKeeping keeping)
{
    ServiceRequest content;
    content.contentType = contentType;
    content.body = body;
    return requestAudio(path, content, label, outputFormat, apiKey, longestSpeechSeconds(body.size()),
                        std::move(done), std::move(keeping));
}

QString ElevenLabsService::replyFileStem(const QString &folder, const QString &label, const QUuid &id)
{
    return folder + u'/' + label + QStringLiteral("_reply_") + uuidText(id);
}

ServiceCall ElevenLabsService::requestAudio(const QString &path, const ServiceRequest &content, const QString &label,
                                            const OutputFormatSettings &outputFormat, const QString &apiKey,
                                            double longestSeconds, FileCompletion done, ReplyKeeping keeping)
{
    using Operation = ServiceOperation<QString>;
    auto *operation = new Operation(this, std::move(done));
    const QPointer<Operation> guard(operation);
    const bool wav = outputFormat.format == OutputAudioFormat::Wav;
    const bool allows192 = canUseMP3At192kbps();
    const double targetRate = wav && outputFormat.wavSampleRate == WAVSampleRate::Rate48000 ? 48000 : 44100;
    const int targetDepth = wav && outputFormat.wavBitDepth == WAVBitDepth::Bit24 ? 24 : 16;
    FileOperations *operations = fileOperations_;
    const bool kept = bool(keeping.beforeFile);
    const std::shared_ptr<OrderedDiskWork::Lane> lane = keeping.lane ? keeping.lane : diskLane_;
    const QUuid id = keeping.id.isNull() ? QUuid::createUuid() : keeping.id;
    const auto beforeFile = keeping.beforeFile;
    const QString workingFolder = keeping.workingFolder;

    // A POST of the content asking for the format, which the operation
    // follows. Its reply's body goes into a file of the caches folder from
    // its first byte (else the caller's working folder, else memory), named to whoever
    // keeps it before the request leaves: a process killed at any moment
    // after the service sent its reply leaves at least the name, and so the
    // next run can say what became of the take.
    const auto post = [this, guard, path, content, apiKey, longestSeconds, label, id, beforeFile, lane,
                       operations, workingFolder](const QString &format, bool pcm,
                                   const std::shared_ptr<QList<std::shared_ptr<HttpBodyFile>>> &files,
                                   ReplyCompletion then) {
        auto request = makePostRequest(path + QStringLiteral("?output_format=") + format, apiKey, content.contentType,
                                       content.body);
        if (request) {
            request->bodyFile = content.bodyFile;
            request->bodyFileLength = content.bodyFileLength;
            request->bodyAfterFile = content.bodyAfterFile;
            request->largestReply = largestAudioBytes(longestSeconds, format);
            if (const auto folder = workingFilesFolder()) {
                HttpBodyFile::Options file;
                const QString extension = pcm ? QStringLiteral(".wav") : QStringLiteral(".mp3");
                file.path = replyFileStem(*folder, label, id) + extension;
                // A caches disk without room must not leave a paid body
                // only in memory while the caller has a place of its own.
                if (!workingFolder.isEmpty())
                    file.fallbackPath = replyFileStem(workingFolder, label, id) + extension;
                file.largest = request->largestReply;
                // Raw samples have a header of their own in their file, so
                // that it is an audio file as it stands.
                if (pcm)
                    file.prefix = [](std::optional<qint64> bytes) {
                        return wavFileHeader(quint64(bytes.value_or(0)), 44100, 1, 16).value_or(QByteArray(44, '\0'));
                    };
                file.tag = format.toUtf8();
                // Named wherever the files are made (their first place, or
                // the one the body moves to).
                if (beforeFile)
                    file.beforeFiles = [beforeFile](const QString &named) { beforeFile(named); };
                file.lane = lane;
                file.operations = operations;
                request->replyFile = HttpBodyFile::make(std::move(file));
                files->append(request->replyFile);
            }
        }
        const auto send = [this, guard, request, then = std::move(then)] {
            if (guard && !guard->isOver())
                guard->follow(sendIfMade(request, then));
        };
        // The head says the request may have gone from the lane's turn
        // on, which a kept reply's request waits for; any other leaves at
        // once (its files are nobody's after it).
        if (request && request->replyFile && beforeFile) {
            lane->post(guard.data(), [file = request->replyFile] { file->noteSending(); }, send);
        } else {
            if (request && request->replyFile)
                lane->post([file = request->replyFile] { file->noteSending(); });
            send();
        }
    };

    // Checks the reply and converts it in the background, once its file is
    // cut to what came: beside the reply, else, where that has no room, in
    // the caller's working folder.
    const auto convert = [guard, label, targetRate, targetDepth, operations, kept, lane,
                          workingFolder](const ServiceReply &reply, bool pcm) {
        if (!guard)
            return;
        const std::shared_ptr<HttpBodyFile> file = reply.file;
        const auto work = [reply, pcm, label, targetRate, targetDepth, operations, kept,
                           workingFolder]() -> FileResult {
            if (auto checked = checkAudioReply(reply, pcm); !checked)
                return failure(checked.error());
            const QString extension = pcm ? QStringLiteral("wav") : QStringLiteral("mp3");
            const bool inFile = reply.file && reply.file->isInFile();
            FileResult converted = [&]() -> FileResult {
                if (inFile)
                    return convertReplyFile(reply.file->path(), label, FileSystem::parentFolder(reply.file->path()),
                                            workingFolder, targetRate, targetDepth);
                auto pieces = sourcePieces(reply, pcm);
                if (!pieces)
                    return failure(pieces.error());
                return writeUnwrittenAudio(UnwrittenAudio{std::move(*pieces), QString(), extension, label, targetRate,
                                                          targetDepth, {}},
                                           *operations, workingFolder);
            }();
            // The audio is paid for: what could not be written is handed
            // over, not thrown away. A reply in a file the caller keeps is
            // named, not read into memory: the file holds it until the take
            // is stored.
            if (!converted && failedToWrite(converted.error()) && converted.error().fileError()) {
                if (inFile && kept)
                    return failure(ServiceError(std::make_shared<const UnwrittenAudio>(
                        UnwrittenAudio{{}, reply.file->path(), extension, label, targetRate, targetDepth,
                                       *converted.error().fileError()})));
                if (auto pieces = sourcePieces(reply, pcm))
                    return failure(ServiceError(std::make_shared<const UnwrittenAudio>(UnwrittenAudio{
                        std::move(*pieces), QString(), extension, label, targetRate, targetDepth,
                        *converted.error().fileError()})));
            }
            return converted;
        };
        const auto start = [guard, work, file, kept, lane] {
            if (!guard || guard->isOver()) {
                if (!kept)
                    removeReplyFiles(file, *lane);
                return;
            }
            guard->inBackground<FileResult>(
                work,
                [guard, file, kept, lane](FileResult converted) {
                    guard->finish(std::move(converted));
                    if (!kept)
                        removeReplyFiles(file, *lane);
                },
                [file, kept, lane](FileResult converted) {
                    if (converted)
                        removeFileItem(*converted);
                    if (!kept)
                        removeReplyFiles(file, *lane);
                });
        };
        if (file && file->isInFile())
            file->whenSettled(guard, start, [file, kept, lane] {
                if (!kept)
                    removeReplyFiles(file, *lane);
            });
        else
            start();
    };

    // The files of replies that brought no take, when nobody keeps them;
    // and those of a refused PCM reply, which no byte of a reply reached,
    // once the files of the MP3 asked in its place are named.
    auto files = std::make_shared<QList<std::shared_ptr<HttpBodyFile>>>();
    const auto failed = [guard, files, kept, lane](const ServiceError &error) {
        if (!kept)
            for (const auto &file : std::as_const(*files))
                removeReplyFiles(file, *lane);
        guard->finish(failure(error));
    };
    post(wav ? QStringLiteral("pcm_44100") : mp3OutputFormat(outputFormat.mp3Quality, allows192), wav, files,
         [guard, convert, wav, allows192, post, files, failed, lane](ReplyResult reply) {
        if (!guard)
            return;
        if (reply) {
            convert(*reply, wav);
            return;
        }
        if (!wav || !refusesPCM(reply.error()) || guard->call().isCancelled())
            return failed(reply.error());
        // The account may not have PCM output: the same body once more, as MP3.
        const QList<std::shared_ptr<HttpBodyFile>> refused = std::exchange(*files, {});
        post(fallbackOutputFormat(allows192), false, files, [guard, convert, failed](ReplyResult second) {
            if (!guard)
                return;
            if (!second)
                return failed(second.error());
            convert(*second, false);
        });
        for (const auto &file : refused)
            removeReplyFiles(file, *lane);
    });
    return operation->call();
}

ServiceCall ElevenLabsService::speechToSpeech(const QString &audioURL, const QString &voiceId,
                                              const QString &modelId, const VoiceSettings &voiceSettings,
                                              FileCompletion done, ReplyKeeping keeping)
{
    const OutputFormatSettings outputFormat = OutputFormatSettings::current();
    const auto failEarly = [&](ServiceError error) {
        auto *operation = new ServiceOperation<QString>(this, std::move(done));
        operation->finishLater(std::move(error));
        return operation->call();
    };
    const auto path = voicePath(u"/v1/speech-to-speech/", voiceId);
    if (!path)
        return failEarly(path.error());
    const auto settingsJson = voiceSettings.toJson();
    if (!settingsJson)
        return failEarly(settingsJson.error());
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(*settingsJson);
    const QByteArray settingsText = utf8.hasError() ? QByteArray("{}") : decoded.toUtf8();

    if (auto readable = checkReadableFile(audioURL); !readable)
        return failEarly(readable.error());
    const QString boundary = uuidText(QUuid::createUuid());
    ServiceRequest form;
    form.contentType = multipartContentType(boundary);
    QByteArray &head = form.body;
    appendBoundary(head, boundary);
    head += "Content-Disposition: form-data; name=\"audio\"; filename=\"direction.wav\"\r\n";
    head += "Content-Type: audio/wav\r\n\r\n";
    // The recording's bytes go between the head and the rest; the length
    // stated for them is the recording's now.
    form.bodyFile = audioURL;
    form.bodyFileLength = QFileInfo(audioURL).size();
    QByteArray &tail = form.bodyAfterFile;
    tail += crlf;
    appendBoundary(tail, boundary);
    tail += "Content-Disposition: form-data; name=\"model_id\"\r\n\r\n";
    tail += modelId.toUtf8();
    tail += crlf;
    appendBoundary(tail, boundary);
    tail += "Content-Disposition: form-data; name=\"voice_settings\"\r\n\r\n";
    tail += settingsText;
    tail += crlf;
    appendClosingBoundary(tail, boundary);

    return requestAudio(*path, form, QStringLiteral("sts"), outputFormat, apiKey_, longestDirectionSeconds,
                        [guard = QPointer<ElevenLabsService>(this), done = std::move(done)](FileResult result) {
                            // Audio that came is billed, written or not.
                            if ((result || result.error().unwrittenAudio()) && guard)
                                guard->recordUsage(QStringLiteral("speech-to-speech"), 0, true);
                            if (done)
                                done(std::move(result));
                        },
                        std::move(keeping));
}

ServiceCall ElevenLabsService::generateHQVoicePreview(const QString &voiceId, const QString &text,
                                                      const QString &modelId, PreviewCompletion done)
{
    const std::source_location origin = std::source_location::current();
    TTSRequest request;
    request.text = text;
    request.modelId = modelId;
    if (modelId == u"eleven_v3")
        request.v3VoiceSettings = V3VoiceSettings{0.5, 0.75, 0.0};
    else
        request.voiceSettings = VoiceSettings{0.5, 0.75, 0.0, 1.0};
    const auto body = request.toJson();
    const auto path = voicePath(u"/v1/text-to-speech/", voiceId);

    auto *operation = new PreviewOperation(this, std::move(done), path.value_or(QString()), body.value_or(QByteArray()),
                                           apiKey_, previewFormats(hasPCMAccess(), canUseMP3At192kbps()),
                                           estimatedCharacterCost(text, modelId), origin);
    if (!body)
        operation->finishLater(body.error());
    else if (!path) // every format would fail alike, before anything is sent
        operation->finishLater(path.error());
    else
        operation->attempt(0);
    return operation->call();
}

// --- Pronunciation dictionary

void ElevenLabsService::appendFormField(const QString &name, const QString &value, const QString &boundary,
                                        QByteArray &body)
{
    appendBoundary(body, boundary);
    body += "Content-Disposition: form-data; name=\"";
    body += name.toUtf8();
    body += "\"\r\n\r\n";
    body += value.toUtf8();
    body += crlf;
}

ServiceCall ElevenLabsService::uploadPronunciationDictionary(const QString &name, const QString &lexicon,
                                                             const QString &description, LocatorCompletion done)
{
    const QString boundary = uuidText(QUuid::createUuid());
    QByteArray body;
    appendFormField(QStringLiteral("name"), name, boundary, body);
    appendFormField(QStringLiteral("description"), description, boundary, body);
    appendBoundary(body, boundary);
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"pronunciation.pls\"\r\n";
    body += "Content-Type: application/xml\r\n\r\n";
    body += lexicon.toUtf8();
    body += crlf;
    appendClosingBoundary(body, boundary);

    return post(QStringLiteral("/v1/pronunciation-dictionaries/add-from-file"), apiKey_,
                multipartContentType(boundary), body, [done = std::move(done)](DataResult reply) {
                    if (!done)
                        return;
                    if (!reply) {
                        done(failure(reply.error()));
                        return;
                    }
                    if (const auto locator = PronunciationDictionaryLocator::decodeUploadReply(*reply))
                        done(*locator);
                    else
                        done(failure(ServiceError(ElevenLabsError::invalidResponse())));
                });
}

} // namespace quillora
