#pragma once

#include "document/GenerationFailures.h"
#include "document/LineGenerationQueue.h"
#include "document/ProjectController.h"
#include "platform/audiofiles/AudioFile.h"
#include "service/ServiceCall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace quillora {

class ElevenLabsService;
class ServiceError;

// Turns script lines into takes for one project window: it owns the
// window's LineGenerationQueue, on which the editor queues lines for
// generateLine, and generates with the window's ProjectController (the store) and speech-service client.
// For a line it decides the service model, the voice settings sent, speech
// to speech (a voice-directed line with direction audio) or text to speech,
// and how pronunciation entries apply (the uploaded dictionary, else the
// words replaced in the text); the take is stored by the store. Direction
// audio is sent only once it decodes (the service bills whatever it gets);
// audio the client could not write goes to the store in memory. A failure
// ends in the alert fields the script editor shows.
//
// GUI thread only. It holds the store and the client weakly and stops for
// good when either goes, or when it is destroyed itself: the waiting lines
// are dropped, the request under way is cancelled, its line loses its
// generating mark, and whatever that request still delivers is thrown away
// (its file removed). A line deleted while its request ran gets no take and
// keeps no file.
class LineGenerationPipeline : public QObject {
    Q_OBJECT

public:
    LineGenerationPipeline(ProjectController *store, ElevenLabsService *service, QObject *parent = nullptr);
    ~LineGenerationPipeline() override;

    LineGenerationQueue &queue() { return *queue_; }

    // --- The pipeline
    // Generates one line; `finished` runs once the run is over (at once when
    // it stops before marking the line: no line, already generating, or no
    // voice). Never fails to its caller.
    void generateLine(const QUuid &lineId, std::function<void()> finished = {});
    // The stored text of the line before this one in the first tab that
    // holds it; none for a first line or a line in no tab.
    std::optional<QString> previousLineText(const QUuid &lineId) const;

    struct Alert {
        QString title;
        QString message;
    };
    // The alert for a failed generation; a rate-limited one has its own. A
    // server failure reads as ElevenLabsService::accountErrorText says it.
    static Alert generationErrorAlert(const ServiceError &error);
    // Whether the direction audio at `path` decodes, to its end and with at
    // least AudioImporter::minimumDurationSeconds of audio in it; checked
    // before it is sent (and billed).
    static Outcome<AudioFileError> directionAudioDecodes(const QString &path);

    // The editor shows its alert while generateError holds a message and
    // clears it when the alert is dismissed. The title is set first. Lines
    // that fail while it shows are added to what it says (GenerationFailures);
    // clearing the message starts the next alert afresh.
    const QString &generateErrorTitle() const { return generateErrorTitle_; }
    void setGenerateErrorTitle(const QString &title);
    const std::optional<QString> &generateError() const { return generateError_; }
    void setGenerateError(const std::optional<QString> &message);

    void stop();
    bool isStopped() const { return stopped_; }

signals:
    void generateErrorTitleChanged();
    void generateErrorChanged();

private:
    struct Run {
        QUuid lineId;
        ProjectLine line;
        ProjectVoice voice;
        ProjectLineSettings settings;
        ProjectController::GenerationRequestContext context;
        QString modelId;
        bool v3 = false;
        double stability = 0;
        bool voiceDirected = false;
        ServiceCall call;
        QString replyKey; // the reply's note at the store, from before its first byte
        std::function<void()> finished;
    };
    using FileResult = Result<QString, ServiceError>;

    Run *run(quint64 runId);
    void continueWithText(quint64 runId, const std::optional<QString> &dictionaryId,
                          const std::optional<QString> &versionId);
    // Answers for a run: the run may be over by then, and the pipeline gone.
    std::function<void(FileResult)> receiver(quint64 runId, const std::optional<QString> &sentText);
    void received(quint64 runId, FileResult result, const std::optional<QString> &sentText);
    // The line's reply came whole: its failure mark goes, and so does its
    // place in the alert (which is given the texts left, or closed when
    // none is).
    void succeeded(const QUuid &lineId);
    void fail(quint64 runId, const ServiceError &error);
    void failWith(quint64 runId, const Alert &alert);
    void finish(quint64 runId);
    void clearMark(const QUuid &lineId);
    QString preparedText(const QString &text, bool withDictionary) const;

    QPointer<ProjectController> store_;
    QPointer<ElevenLabsService> service_;
    LineGenerationQueue *queue_;
    std::map<quint64, Run> runs_;
    quint64 nextRunId_ = 0;
    bool stopped_ = false;
    QString generateErrorTitle_;
    std::optional<QString> generateError_;
    GenerationFailures failures_;
};

} // namespace quillora
