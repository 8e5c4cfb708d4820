// The script line row in its states.

#include "SampleProject.h"
#include "ScreenBottomStage.h"
#include "ScreenTour.h"

#include "editor/ScriptLineActions.h"
#include "editor/ScriptLineAudioDurationReader.h"
#include "editor/ScriptLinePlayback.h"
#include "editor/ScriptLineView.h"
#include "editor/TakeHistoryPopover.h"
#include "service/ElevenLabsService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QVBoxLayout>

using namespace quillora;
using namespace quillora::screens;

namespace {

// A playback that is parked on one line's generated audio at a fraction.
class ParkedPlayback final : public ScriptLinePlayback {
public:
    // Reports playing at a fixed progress, and reports current generated audio only for the line
    // it was given. Every control call is a no-op, so a click in the picture changes nothing.
    ParkedPlayback(const QUuid &lineId, double progress, QObject *parent)
        : ScriptLinePlayback(parent), lineId_(lineId), progress_(progress)
    {
    }
    bool isPlaying() const override { return true; }
    bool isPlayingSequence() const override { return false; }
    double playbackProgress() const override { return progress_; }
    bool isCurrentGenerated(const QUuid &lineId) const override { return lineId == lineId_; }
    bool isCurrentSourceRecording(const QUuid &) const override { return false; }
    bool isPlayingSourceRecording(const QUuid &) const override { return false; }
    void playLine(const QUuid &, const QString &) override {}
    void playSource(const QUuid &, const QString &) override {}
    void stop(bool) override {}
    void seek(const QUuid &, const QString &, double) override {}

private:
    QUuid lineId_;
    double progress_;
};

// A recorder that shows a recording under way, or a failure.
class ShownRecorder final : public LineDirectionRecorder {
public:
    // isRecording stays false until startRecording is called. The duration is a constant 7.4. The
    // error given here is reported whether or not recording started.
    explicit ShownRecorder(std::optional<QString> error) : error_(std::move(error)) {}
    bool isRecording() const override { return recording_; }
    std::optional<QString> recordedURL() const override { return std::nullopt; }
    void clearRecordedURL() override {}
    double recordingDuration() const override { return 7.4; }
    std::optional<QString> errorMessage() const override { return error_; }
    void setOnSpontaneousFinish(std::function<void(const QString &, double)>) override {}
    void setOnInterruptedFinish(std::function<void(const QString &, double, const QString &)>) override {}
    // Starting only flips the flag. There is no recording, so stopRecording yields nullopt.
    void startRecording() override { recording_ = true; }
    std::optional<FinishedDirectionRecording> stopRecording() override { return std::nullopt; }
    void stopPlayback() override {}

private:
    std::optional<QString> error_;
    bool recording_ = false;
};

// The tour's window-wide objects a row is made with.
struct RowServices {
    ElevenLabsService service{false};
    ScriptLineActions actions;
};

// Built once and never freed. Every row on every screen shares this one service and this one
// action set.
RowServices &services()
{
    static RowServices *made = new RowServices;
    return *made;
}

// The durations are measured on the pool; the pictures show them known.
void measureDurations(ProjectController &controller, const QList<QUuid> &lineIds)
{
    // Gathers, for each line that exists, its generated audio, its direction audio and each take's
    // file. Line ids not found in the controller are skipped.
    QStringList files;
    for (const QUuid &lineId : lineIds) {
        const std::optional<ProjectLine> line = controller.line(lineId);
        if (!line)
            continue;
        for (const std::optional<QString> &url : {controller.generatedAudioURL(*line), controller.directionAudioURL(*line)})
            if (url)
                files.append(*url);
        for (const Take &take : line->takes())
            if (const std::optional<QString> url = controller.takeFileURL(take))
                files.append(*url);
    }
    // One deadline covers every file. For example, if the first file takes 4.9 seconds to measure,
    // the rest share the remaining 0.1 seconds, and any still unknown then stay unknown.
    const QDeadlineTimer deadline(5000);
    ScriptLineAudioDurationReader &reader = ScriptLineAudioDurationReader::shared();
    // duration() is polled while events are processed in 20 ms slices. This lets the reader's
    // background work finish before the rows are built.
    for (const QString &file : files)
        while (!reader.duration(file, QStringLiteral("screens")) && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
}

ScriptLineView *row(ScreenContext &context, const QUuid &lineId, ScriptLineView::Flags flags = {},
                    ScriptLinePlayback *playback = nullptr, ProjectController *controller = nullptr)
{
    // With no controller given, the row reads from the shared sample project.
    ProjectController &store = controller ? *controller : context.sample.controller();
    auto *made = new ScriptLineView(store, services().service, playback, services().actions);
    made->setLine(lineId, flags);
    return made;
}

// Lines the sample project has not: one without a voice, one generating,
// one sending its direction audio, one whose generation failed.
struct ExtraLines {
    ProjectController *controller = nullptr;
    QUuid noVoice;
    QUuid generating;
    QUuid uploading;
    QUuid failed;
};

// Builds a separate four-line project whose controller is parented to owner. Its state lasts only
// as long as the screen that asked for it.
ExtraLines extraLines(QObject *owner)
{
    Project project(QStringLiteral("Rows"));
    project.lines.clear();
    // The constructor's tabs are dropped, and one "Scene" tab holding all four lines replaces them
    // and is made active.
    project.tabs.clear();
    ProjectVoice voice{QUuid::createUuid(), QStringLiteral("voice-keeper"), QStringLiteral("Harriet"),
                       QStringLiteral("Keeper"), QStringLiteral("#1C9E75")};
    project.voices = {voice};
    ProjectLine noVoice(0);
    noVoice.setText(QStringLiteral("A line nobody has been cast for yet."));
    ProjectLine generating(1);
    generating.setText(QStringLiteral("[calm] The tide turns at midnight."));
    generating.setVoiceId(voice.id);
    ProjectLine uploading(2);
    uploading.setText(QStringLiteral("Keep your voice down, they can hear us."));
    uploading.setVoiceId(voice.id);
    ProjectLine failed(3);
    failed.setText(QStringLiteral("Nobody has climbed those stairs in forty years."));
    failed.setVoiceId(voice.id);
    project.lines = {noVoice, generating, uploading, failed};
    project.tabs = {ProjectTab{QUuid::createUuid(), QStringLiteral("Scene"),
                               {noVoice.lineId(), generating.lineId(), uploading.lineId(), failed.lineId()}}};
    project.activeTabId = project.tabs.first().id;
    ExtraLines extra;
    extra.controller = new ProjectController(project);
    extra.controller->setParent(owner);
    extra.noVoice = noVoice.lineId();
    extra.generating = generating.lineId();
    extra.uploading = uploading.lineId();
    extra.failed = failed.lineId();
    // The generating line and the uploading line are both marked generating. Only the uploading
    // one also gets an upload progress, 0.42, which is what sets the two rows apart.
    extra.controller->setGenerating(true, extra.generating);
    // Only the failed line carries a failure. Its title and message are given here.
    extra.controller->setGenerationFailure(
        LineGenerationFailure{QStringLiteral("Generation Failed"), QStringLiteral("The text is too long for this model.")},
        extra.failed);
    extra.controller->setGenerating(true, extra.uploading);
    extra.controller->setGenerationUploadProgress(0.42, extra.uploading);
    return extra;
}

} // namespace

QUILLORA_SCREEN("script-line-row", 560)
{
    // Selected with Generate; a take playing, with its chip and waveform;
    // directed by a recording.
    SampleProject &sample = context.sample;
    // Durations are measured before any row is built, so the take and direction rows show known
    // lengths.
    measureDurations(sample.controller(), {sample.takeLine, sample.directedLine});
    auto *box = new QWidget;
    // The take line's playback is parked at 0.45 of its generated audio. The playback is parented
    // to the box, so it dies with the screen.
    auto *playing = new ParkedPlayback(sample.takeLine, 0.45, box);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only the tagged line is selected. The take line gets the parked playback, and the directed
    // line gets neither.
    layout->addWidget(stackedColumn({row(context, sample.taggedLine, {.isSelected = true}),
                              row(context, sample.takeLine, {}, playing), row(context, sample.directedLine)}));
    return box;
}

QUILLORA_SCREEN("script-line-row-states", 560)
{
    // Without a voice, generating, sending its direction audio, and empty.
    auto *box = new QWidget;
    // The extra controller is parented to this box, so its generating and failure states vanish
    // with the screen.
    const ExtraLines extra = extraLines(box);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stackedColumn({row(context, extra.noVoice, {}, nullptr, extra.controller),
                              row(context, extra.generating, {}, nullptr, extra.controller),
                              row(context, extra.uploading, {}, nullptr, extra.controller),
                              row(context, context.sample.emptyLine)}));
    return box;
}

QUILLORA_SCREEN("script-line-row-failed", 560)
{
    // The last generation failed: of a line never generated, and of one
    // with takes (the mark after its chip).
    SampleProject &sample = context.sample;
    measureDurations(sample.controller(), {sample.takeLine});
    auto *box = new QWidget;
    const ExtraLines extra = extraLines(box);
    ProjectController &controller = sample.controller();
    // This failure is set on the shared sample. The connection to the box's destroyed signal
    // clears it again so later screens do not show it. Because the controller is passed as the
    // receiver, that clearing call is dropped if the controller is destroyed first.
    controller.setGenerationFailure(
        LineGenerationFailure{QStringLiteral("ElevenLabs is busy right now"),
                              QStringLiteral("Generation was rate-limited by ElevenLabs.")},
        sample.takeLine);
    // The sample is every picture's: the mark goes with this one.
    QObject::connect(box, &QObject::destroyed, &controller,
                     [&controller, line = sample.takeLine] { controller.setGenerationFailure(std::nullopt, line); });
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stackedColumn({row(context, extra.failed, {}, nullptr, extra.controller),
                                     row(context, sample.takeLine)}));
    return box;
}

QUILLORA_SCREEN("script-line-row-regenerating", 560)
{
    // A line with a take generating again: the placeholder where its
    // Regenerate row was, its strip's room kept.
    SampleProject &sample = context.sample;
    auto *box = new QWidget;
    ProjectController &controller = sample.controller();
    // The take line is set generating on the shared sample. The same destroyed-signal connection
    // sets it back to false when the box goes.
    controller.setGenerating(true, sample.takeLine);
    // The sample is every picture's: the generation goes with this one.
    QObject::connect(box, &QObject::destroyed, &controller,
                     [&controller, line = sample.takeLine] { controller.setGenerating(false, line); });
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stackedColumn({row(context, sample.takeLine)}));
    return box;
}

QUILLORA_SCREEN("script-line-row-drag", 560)
{
    // A direction-audio file dragged over the editor: the targeted row, a
    // row under the same drag, and the ghost of a line being dragged.
    SampleProject &sample = context.sample;
    // Both the targeted row and the row under the same drag carry isDirectionAudioDropActive. Only
    // the first also has isDirectionAudioDropTargeted. The third row is both selected and the drag
    // ghost.
    return stackedColumn({row(context, sample.directedLine,
                       {.isDirectionAudioDropActive = true, .isDirectionAudioDropTargeted = true}),
                   row(context, sample.taggedLine, {.isDirectionAudioDropActive = true}),
                   row(context, sample.pillLine, {.isSelected = true, .isDragGhost = true})});
}

QUILLORA_SCREEN("script-line-row-recording", 560)
{
    // Recording direction audio, and a recording that could not start.
    SampleProject &sample = context.sample;
    // Each row gets a factory that makes a ShownRecorder with the given error. The row's own
    // record button is then clicked, so the row's click handling creates and starts that recorder.
    // refreshNow redraws the row right away, so the picture catches the new state.
    const auto recording = [&](std::optional<QString> error) {
        ScriptLineView *made = row(context, sample.directedLine);
        made->setRecorderFactory([error] { return std::make_unique<ShownRecorder>(error); });
        QMetaObject::invokeMethod(made->findChild<QAbstractButton *>(QStringLiteral("recordButton")), "click");
        made->refreshNow();
        return made;
    };
    // The first row records with no error. The second carries the microphone-access message.
    return stackedColumn({recording(std::nullopt),
                   recording(QStringLiteral("Microphone access is required to record direction audio."))});
}

QUILLORA_SCREEN("take-history", 0)
{
    SampleProject &sample = context.sample;
    // The take durations are measured first, so the history lists known lengths.
    measureDurations(sample.controller(), {sample.takeLine});
    auto *history = new TakeHistoryPopover(sample.controller(), nullptr, sample.takeLine, context.uiScale, nullptr);
    // Replacing the window flags with Qt::Widget makes the popover an ordinary widget instead of a
    // separate top-level window, so it can be shown as the screen itself.
    history->setWindowFlags(Qt::Widget);
    return history;
}

// A line at the bottom edge of the screen: its take history opens over the
// take chip, inside the screen.
QUILLORA_SCREEN("take-history-at-screen-bottom", 560)
{
    SampleProject &sample = context.sample;
    measureDurations(sample.controller(), {sample.takeLine});
    ScriptLineView *line = row(context, sample.takeLine);
    auto *history = new TakeHistoryPopover(sample.controller(), nullptr, sample.takeLine, context.uiScale, nullptr);
    // QPointer makes the anchor lookup return null once the row has been deleted, instead of
    // touching a freed widget.
    QPointer<ScriptLineView> anchorRow(line);
    // The stage is 320 × uiScale high, and the popover anchors below the row's child named
    // "takeChip", centred on it.
    return new ScreenBottomStage(
        int(320 * context.uiScale), line,
        [anchorRow]() -> QWidget * {
            return anchorRow ? anchorRow->findChild<QWidget *>(QStringLiteral("takeChip")) : nullptr;
        },
        history, PopoverAnchoring::BelowCentred, 4);
}
