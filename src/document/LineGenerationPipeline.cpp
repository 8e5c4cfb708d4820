#include "document/LineGenerationPipeline.h"

#include "audio/AudioImporter.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/Graphemes.h"
#include "platform/logging/StandardOutput.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"

#include <QCoreApplication>

#include <tuple>

namespace quillora {

namespace {

const QString speechToSpeechModelId = QStringLiteral("eleven_english_sts_v2");

// The service model of a line's "model" setting, and whether it is v3.
std::pair<QString, bool> serviceModel(const QString &model)
{
    if (model == u"Flash")
        return {QStringLiteral("eleven_flash_v2_5"), false};
    if (model == u"v2")
        return {QStringLiteral("eleven_multilingual_v2"), false};
    return {QStringLiteral("eleven_v3"), true};
}

// v3 takes its delivery from the mode; the other models take the slider.
double stabilitySent(const ProjectLineSettings &settings)
{
    if (settings.model != u"v3")
        return settings.stability;
    if (settings.mode == u"Creative")
        return 0.3;
    if (settings.mode == u"Robust")
        return 0.8;
    return 0.5;
}

void removeDeliveredFile(const Result<QString, ServiceError> &result)
{
    if (result)
        ElevenLabsService::removeFileItem(*result);
}

QString text(const char *source)
{
    return QCoreApplication::translate("LineGenerationPipeline", source);
}

} // namespace

LineGenerationPipeline::LineGenerationPipeline(ProjectController *store, ElevenLabsService *service,
                                               QObject *parent)
    : QObject(parent), store_(store), service_(service), queue_(new LineGenerationQueue(this))
{
    // Either going away ends the window's generation for good.
    if (store) {
        QObject::connect(store, &QObject::destroyed, this, &LineGenerationPipeline::stop);
        // A close or a quit asks before it drops a line under way.
        store->addGenerationQueue(*queue_);
    }
    if (service)
        QObject::connect(service, &QObject::destroyed, this, &LineGenerationPipeline::stop);
    if (!store || !service)
        stop();
}

LineGenerationPipeline::~LineGenerationPipeline()
{
    stop();
}

void LineGenerationPipeline::setGenerateErrorTitle(const QString &title)
{
    if (generateErrorTitle_ == title)
        return;
    generateErrorTitle_ = title;
    emit generateErrorTitleChanged();
}

void LineGenerationPipeline::setGenerateError(const std::optional<QString> &message)
{
    // The alert closed: what it told is told.
    if (!message)
        failures_.clear();
    if (generateError_ == message)
        return;
    generateError_ = message;
    emit generateErrorChanged();
}

void LineGenerationPipeline::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    queue_->stop();
    std::map<quint64, Run> runs;
    runs.swap(runs_);
    for (auto &[id, dropped] : runs) {
        // Whatever the request still delivers finds no run and is dropped,
        // and so is its note, with the reply's files.
        dropped.call.cancel();
        if (store_ && !dropped.replyKey.isEmpty())
            store_->generationReplyConverted(dropped.replyKey, std::nullopt);
        clearMark(dropped.lineId);
    }
}

// ---- One line

LineGenerationPipeline::Run *LineGenerationPipeline::run(quint64 runId)
{
    const auto found = runs_.find(runId);
    return found == runs_.end() ? nullptr : &found->second;
}

void LineGenerationPipeline::generateLine(const QUuid &lineId, std::function<void()> finished)
{
    const auto skip = [&] {
        if (finished)
            finished();
    };
    if (stopped_ || !store_ || !service_)
        return skip();
    const std::optional<ProjectLine> line = store_->line(lineId);
    if (!line)
        return skip();
    if (const std::optional<LineRuntimeState> state = store_->runtimeState(lineId); state && state->isGenerating)
        return skip();
    const std::optional<ProjectVoice> voice = store_->voice(*line);
    if (!voice)
        return skip();
    // The line's last generation is paid for and waits for room in the
    // project: this attempt stores it rather than asking the service again.
    if (store_->hasUnstoredAudio(lineId, AudioKind::Generated)) {
        store_->storeUnstoredAudio(true);
        return skip();
    }

    store_->setGenerating(true, lineId);

    const quint64 runId = ++nextRunId_;
    Run &started = runs_[runId];
    started.lineId = lineId;
    started.line = *line;
    started.voice = *voice;
    started.settings = line->effectiveSettings(store_->project());
    started.context = ProjectController::GenerationRequestContext{*line->voiceId(), line->presetId(), started.settings,
                                                              graphemeCount(line->text()), store_->clipName(*line)};
    std::tie(started.modelId, started.v3) = serviceModel(started.settings.model);
    started.stability = stabilitySent(started.settings);
    started.voiceDirected = started.settings.directionMode == DirectionMode::Voice;
    started.finished = std::move(finished);

    if (started.voiceDirected) {
        if (const std::optional<QString> direction = store_->directionAudioURL(*line)) {
            // The service bills whatever it is sent: audio that does not
            // decode here is not sent at all. Read in the background, as a
            // recording can be long.
            runInBackground(
                this, BackgroundPriority::UserInitiated, [path = *direction] { return directionAudioDecodes(path); },
                [this, runId, path = *direction](const Outcome<AudioFileError> &decodes) {
                    Run *current = run(runId);
                    if (!current || !store_ || !service_)
                        return;
                    // Deleted while its audio was read: nothing is sent.
                    if (!store_->line(current->lineId))
                        return finish(runId);
                    if (!decodes) {
                        StandardOutput::printLine(QStringLiteral("[STS] Direction audio not sent for line %1: %2")
                                                      .arg(uuidText(current->lineId), decodes.error().description()));
                        return failWith(runId, {text("Generation Failed"),
                                                text("This line's direction audio can't be read as audio, so "
                                                     "nothing was sent to ElevenLabs. Record or import the "
                                                     "direction again.")});
                    }
                    const VoiceSettings settings{current->stability, current->settings.similarityBoost,
                                                 current->settings.style, current->settings.speed};
                    const ProjectController::GenerationReplyNote reply =
                        store_->noteGenerationReply(current->lineId, QStringLiteral("sts"), current->context);
                    current->replyKey = reply.key;
                    current->call = service_->speechToSpeech(path, current->voice.elevenLabsVoiceId,
                                                             speechToSpeechModelId, settings,
                                                             receiver(runId, std::nullopt), reply.keeping);
                    // A long recording takes a while to go out on a slow
                    // link: the row shows how far it is, in whole percent.
                    current->call.setUploadProgressHandler(
                        [self = QPointer<LineGenerationPipeline>(this), lineId = current->lineId](qint64 sent,
                                                                                              qint64 total) {
                            if (!self || !self->store_)
                                return;
                            std::optional<double> progress;
                            if (total > 0 && sent < total)
                                progress = double(sent * 100 / total) / 100;
                            self->store_->setGenerationUploadProgress(progress, lineId);
                        });
                });
            return;
        }
    }

    if (started.v3 && store_->pronunciationDirty()) {
        const QPointer<LineGenerationPipeline> self(this);
        started.call = store_->ensurePronunciationDictionary(*service_, [self, runId](Outcome<ServiceError> uploaded) {
            if (!self || !self->run(runId) || !self->store_)
                return;
            if (!uploaded) {
                StandardOutput::printLine(QStringLiteral("[Pronunciation] Dictionary upload failed, using local "
                                                         "replacement: ")
                                          + uploaded.error().description());
                self->continueWithText(runId, std::nullopt, std::nullopt);
                return;
            }
            self->continueWithText(runId, self->store_->pronunciationDictionaryId(),
                                   self->store_->pronunciationDictionaryVersionId());
        });
        return;
    }
    if (started.v3)
        continueWithText(runId, store_->pronunciationDictionaryId(), store_->pronunciationDictionaryVersionId());
    else
        continueWithText(runId, std::nullopt, std::nullopt);
}

QString LineGenerationPipeline::preparedText(const QString &text, bool withDictionary) const
{
    return withDictionary ? text : store_->applyPronunciations(text);
}

void LineGenerationPipeline::continueWithText(quint64 runId, const std::optional<QString> &dictionaryId,
                                              const std::optional<QString> &versionId)
{
    Run *current = run(runId);
    if (!current || !store_ || !service_)
        return;
    // The service applies a dictionary it knows; without one, the words are
    // replaced here.
    const bool withDictionary = dictionaryId && !dictionaryId->isEmpty();
    QString sentText = preparedText(current->line.text(), withDictionary);
    if (!store_->line(current->lineId))
        return finish(runId);

    TTSRequest request;
    request.modelId = current->modelId;
    if (!current->v3) {
        std::optional<QString> previous = previousLineText(current->lineId);
        if (previous)
            previous = ProjectController::collapseWhitespace(preparedText(*previous, withDictionary));
        sentText = ProjectController::collapseWhitespace(sentText);
        request.previousText = previous;
        request.voiceSettings =
            VoiceSettings{current->stability, current->settings.similarityBoost, current->settings.style,
                          current->settings.speed};
    } else {
        request.v3VoiceSettings =
            V3VoiceSettings{current->stability, current->settings.similarityBoost, current->settings.style};
    }
    request.text = sentText;
    request.pronunciationDictionaryLocators = makePronunciationDictionaryLocators(dictionaryId, versionId);

    const Result<QByteArray, JsonEncodeError> body = request.toJson();
    if (!body)
        return fail(runId, ServiceError(body.error()));
    const Result<QString, ElevenLabsError> path =
        ElevenLabsService::voicePath(u"/v1/text-to-speech/", current->voice.elevenLabsVoiceId);
    if (!path)
        return fail(runId, ServiceError(path.error()));
    // The reply is named for its line before the first byte of it arrives.
    const ProjectController::GenerationReplyNote reply =
        store_->noteGenerationReply(current->lineId, QStringLiteral("tts"), current->context);
    current->replyKey = reply.key;
    current->call = service_->requestGeneratedAudio(*path, *body, "application/json", QStringLiteral("tts"),
                                                    OutputFormatSettings::current(), service_->apiKey(),
                                                    receiver(runId, sentText), reply.keeping);
}

std::function<void(LineGenerationPipeline::FileResult)>
LineGenerationPipeline::receiver(quint64 runId, const std::optional<QString> &sentText)
{
    return [self = QPointer<LineGenerationPipeline>(this), runId, sentText](FileResult result) {
        if (!self)
            return removeDeliveredFile(result);
        self->received(runId, std::move(result), sentText);
    };
}

void LineGenerationPipeline::received(quint64 runId, FileResult result, const std::optional<QString> &sentText)
{
    Run *current = run(runId);
    if (!current)
        return removeDeliveredFile(result);
    // Audio that came (and was billed) but could not be written travels in
    // memory: the store writes it once there is room.
    const std::shared_ptr<const UnwrittenAudio> unwritten = result ? nullptr : result.error().unwrittenAudio();
    // The reply's note goes on with the converted file, or goes with it;
    // audio not converted yet keeps it, naming the reply, until it is stored.
    if (store_ && !current->replyKey.isEmpty() && !unwritten)
        store_->generationReplyConverted(current->replyKey, result ? std::optional<QString>(*result) : std::nullopt);
    if (!result && !unwritten)
        return fail(runId, result.error());
    succeeded(current->lineId);
    if (sentText && service_)
        service_->recordUsage(QStringLiteral("text-to-speech"),
                              ElevenLabsService::estimatedCharacterCost(*sentText, current->modelId), false);
    if (unwritten) {
        if (store_ && store_->line(current->lineId))
            store_->addGeneratedAudio(current->lineId, unwritten, current->context, current->replyKey);
        else if (store_ && !current->replyKey.isEmpty())
            store_->generationReplyConverted(current->replyKey, std::nullopt); // no line to take it
        return finish(runId);
    }
    // The line may have gone while the service worked: then the audio has no
    // home, and neither does its file. Audio that found no room in the
    // project is kept by the store until it does.
    // Moved into the project on the disk thread: the queue goes on to the
    // next line meanwhile.
    bool stored = false;
    if (store_ && store_->line(current->lineId))
        stored = store_->addGeneratedTakeInBackground(current->lineId, *result, current->context);
    if (!stored && !(store_ && store_->holdsUnstoredAudio(*result))) {
        ElevenLabsService::removeFileItem(*result);
        if (store_)
            store_->generationReplyConverted(*result, std::nullopt);
    }
    finish(runId);
}

void LineGenerationPipeline::succeeded(const QUuid &lineId)
{
    if (!store_)
        return;
    store_->setGenerationFailure(std::nullopt, lineId);
    // The alert no longer names a line that has generated since.
    if (!failures_.remove(lineId))
        return;
    const GenerationFailures::Alert told = failures_.alert();
    if (failures_.isEmpty()) {
        setGenerateError(std::nullopt);
        return;
    }
    setGenerateErrorTitle(told.title);
    setGenerateError(told.message);
}

void LineGenerationPipeline::fail(quint64 runId, const ServiceError &error)
{
    Run *current = run(runId);
    if (!current)
        return;
    StandardOutput::printLine(QStringLiteral("[%1] Generation failed for line %2: %3")
                                  .arg(current->voiceDirected ? QStringLiteral("STS") : QStringLiteral("TTS"),
                                       uuidText(current->lineId), error.description()));
    failWith(runId, generationErrorAlert(error));
}

void LineGenerationPipeline::failWith(quint64 runId, const Alert &alert)
{
    const Run *failed = run(runId);
    if (!failed)
        return;
    // The line shows that it failed, and the alert names every line that
    // failed since it was last closed.
    GenerationFailures::Alert told{alert.title, alert.message};
    if (store_) {
        store_->noteGenerationFailed();
        store_->setGenerationFailure(LineGenerationFailure{alert.title, alert.message}, failed->lineId);
        failures_.add(GenerationFailures::describe(*store_, failed->lineId, alert.title, alert.message));
        told = failures_.alert();
    }
    setGenerateErrorTitle(told.title);
    setGenerateError(told.message);
    finish(runId);
}

Outcome<AudioFileError> LineGenerationPipeline::directionAudioDecodes(const QString &path)
{
    double rate = 0;
    {
        const auto reader = AudioFiles::shared()->openForReading(path);
        if (!reader)
            return failure(reader.error());
        rate = (*reader)->processingFormat().sampleRate;
    }
    const auto frames = audioFileDecodedFrameLength(*AudioFiles::shared(), path);
    if (!frames)
        return failure(frames.error());
    if (*frames == 0)
        return failure(AudioFileError{AudioFileError::Operation::Read, path, QStringLiteral("No audio in it.")});
    // However it came into the project (a project saved before the
    // minimum held, a pasted line, a file changed on disk), direction too
    // short to import is not sent either: a click gives the voice nothing
    // to follow, and is billed all the same.
    if (!(rate > 0) || double(*frames) / rate < AudioImporter::minimumDurationSeconds)
        return failure(AudioFileError{AudioFileError::Operation::Read, path,
                                      QStringLiteral("Less than %1 s of audio in it.")
                                          .arg(AudioImporter::minimumDurationSeconds)});
    return {};
}

void LineGenerationPipeline::finish(quint64 runId)
{
    const auto found = runs_.find(runId);
    if (found == runs_.end())
        return;
    Run ended = std::move(found->second);
    runs_.erase(found);
    clearMark(ended.lineId);
    // The queue may start the next line from here.
    if (ended.finished)
        ended.finished();
}

void LineGenerationPipeline::clearMark(const QUuid &lineId)
{
    // Also for a line deleted meanwhile: its state is made afresh, not
    // generating, so an undo that brings the line back does not bring back
    // the mark it had when it was taken away.
    if (store_)
        store_->setGenerating(false, lineId);
}

std::optional<QString> LineGenerationPipeline::previousLineText(const QUuid &lineId) const
{
    if (!store_)
        return std::nullopt;
    for (const ProjectTab &tab : store_->project().tabs) {
        const qsizetype index = tab.lineIds.indexOf(lineId);
        if (index < 0)
            continue;
        if (index == 0)
            return std::nullopt;
        if (const std::optional<ProjectLine> previous = store_->line(tab.lineIds.at(index - 1)))
            return previous->text();
        return std::nullopt;
    }
    return std::nullopt;
}

LineGenerationPipeline::Alert LineGenerationPipeline::generationErrorAlert(const ServiceError &error)
{
    if (error.isRateLimited())
        return {text("ElevenLabs is busy right now"),
                text("Generation was rate-limited by ElevenLabs. Please wait a moment and try again. If this keeps "
                     "happening, your account may be hitting concurrency limits. Check your plan at %1.")
                    .arg(ElevenLabsError::serviceWebsiteHost())};
    if (error.isKeyRefused())
        return {text("Generation Failed"),
                text("ElevenLabs didn't accept the API key. Paste a valid key under \"ElevenLabs API Key\" at the "
                     "top of the inspector (View ▸ Show Inspector) and connect again.")};
    // A server failing is told in the words the account box uses, with the
    // service's own message and the status kept for reference.
    return {text("Generation Failed"), ElevenLabsService::accountErrorText(error)};
}

} // namespace quillora
