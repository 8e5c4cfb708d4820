// The row's life: construction, pointing it at a line, reading the document
// and the playback on each refresh, clicks that select the line, the
// direction recording and mode, and the voice chooser. The row's layout and
// painting, its audio strips, its text editor and its take controls are in
// the other ScriptLineView*.cpp files.

#include "editor/ScriptLineView.h"

#include "document/LineRuntimeObserver.h"
#include "document/ProjectController.h"
#include "editor/ScriptLineAudioDurationReader.h"
#include "editor/ScriptLineViewParts.h"
#include "editor/ScriptTextEdit.h"
#include "editor/TakeHistoryPopover.h"
#include "editor/WaveformBarsView.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QTimer>

namespace quillora {

using namespace ScriptLineViewParts;

namespace {

// Fixed bar heights for the DIRECTION strip's fallbackHeights, 30 entries, built once on first
// call and shared by every row.
const QList<double> &directionFallbackHeights()
{
    static const QList<double> heights{6,  10, 14, 8,  16, 12, 18, 10, 14, 8,  12, 18, 6,  14, 10,
                                       16, 8,  12, 18, 10, 6,  14, 16, 8,  12, 10, 18, 14, 8,  16};
    return heights;
}

// Fixed bar heights for the GENERATED strip's fallbackHeights, 40 entries, built once on first
// call and shared by every row.
const QList<double> &generatedFallbackHeights()
{
    static const QList<double> heights{8,  14, 20, 12, 22, 16, 24, 10, 18, 14, 20, 8,  16, 24,
                                       12, 22, 10, 18, 14, 20, 8,  16, 22, 12, 24, 18, 10, 14,
                                       20, 16, 22, 8,  14, 18, 24, 12, 20, 10, 16, 22};
    return heights;
}

} // namespace

namespace ScriptLineViewParts {

// Built once and returned by reference, so a row whose id finds no line still has a line to read
// without copying or null checks.
const ProjectLine &placeholderLine()
{
    static const ProjectLine line(0);
    return line;
}

// Gathers what the document alone says about a line; readInputs layers the row's own flags,
// playback and recorder on top. With exists false, only the direction mode, text and take figures
// come from the line. With follow false, runtime and audio URLs come from the raw runtime map and
// audioURLWithoutFollowing, and uploadProgress stays unset.
ScriptLineRowInputs documentInputs(ProjectController &store, const ProjectLine &line, bool exists, bool follow)
{
    ScriptLineRowInputs in;
    const Project &project = store.project();
    in.directionMode = line.effectiveSettings(project).directionMode;
    // The voice is looked up only for a line that exists, so a placeholder never reports a voice
    // name or hasVoice.
    if (const std::optional<ProjectVoice> voice = exists ? store.voice(line) : std::nullopt) {
        in.voiceName = voice->castName;
        // A cast member without the service's voice cannot be generated yet.
        in.hasVoice = !voice->elevenLabsVoiceId.trimmed().isEmpty();
    }
    in.text = line.text();
    if (exists && follow) {
        const std::optional<LineRuntimeState> runtime = store.runtimeState(line.lineId());
        in.isGenerating = runtime && runtime->isGenerating;
        in.uploadProgress = runtime ? runtime->uploadProgress : std::nullopt;
        in.generationFailure = runtime ? runtime->generationFailure : std::nullopt;
        in.generatedURL = store.generatedAudioURL(line);
        in.directionURL = store.directionAudioURL(line);
    } else if (exists) {
        const LineRuntimeMap &runtime = store.lineRuntime();
        const auto state = runtime.constFind(line.lineId());
        in.isGenerating = state != runtime.cend() && state->isGenerating;
        if (state != runtime.cend())
            in.generationFailure = state->generationFailure;
        in.generatedURL = store.audioURLWithoutFollowing(line, WaveformKind::Generated);
        in.directionURL = store.audioURLWithoutFollowing(line, WaveformKind::SourceRecording);
    }
    // The active take's number is its 1-based position: takes [a, b, c] with b active give 2. No
    // match leaves the default; the loop does not stop, so a repeated id reports its last
    // position.
    if (const std::optional<QUuid> &active = line.activeTakeId()) {
        const QList<Take> &takes = line.takes();
        for (qsizetype index = 0; index < takes.size(); ++index)
            if (takes.at(index).id == *active)
                in.activeTakeNumber = int(index + 1);
    }
    // Counts every take, whether or not one is active.
    in.takeCount = line.takes().size();
    return in;
}

} // namespace ScriptLineViewParts

// ---- The row

ScriptLineView::ScriptLineView(ProjectController &store, ElevenLabsService &service, PlaybackController *playback,
                               ScriptLineActions &actions, QWidget *parent)
    : ScriptLineView(store, service, static_cast<ScriptLinePlayback *>(nullptr), actions, parent)
{
    // The delegated constructor ran followPlayback while playback_ was still null, which connects
    // nothing; it runs again now that the adapter exists. ownPlayback_ keeps the adapter alive for
    // as long as playback_ points at it.
    ownPlayback_ = makePlaybackControllerLinePlayback(playback);
    playback_ = ownPlayback_.get();
    followPlayback();
}

// The row starts on a null line id; setLine points it at a line and triggers the first refresh
// that reads the document.
ScriptLineView::ScriptLineView(ProjectController &store, ElevenLabsService &service, ScriptLinePlayback *playback,
                               ScriptLineActions &actions, QWidget *parent)
    : QWidget(parent), store_(&store), service_(service), playback_(playback), actions_(actions)
{
    // Signal handlers call scheduleRefresh, which goes through this coalescer; refreshNow calls
    // refresh directly.
    refresh_ = std::make_unique<CoalescedRefresh>(this, [this] { refresh(); });
    // The observer starts on a null id and is re-pointed in setLine, so the row hears only its
    // current line's runtime changes.
    runtime_ = new LineRuntimeObserver(&store, QUuid(), this);
    connect(runtime_, &LineRuntimeObserver::changed, this, &ScriptLineView::scheduleRefresh);
    // Each of these document signals can change something the row draws, so each one schedules a
    // refresh.
    for (auto changed : {&ProjectController::projectChanged, &ProjectController::editingLineIdChanged,
                         &ProjectController::typingFlushVersionChanged,
                         &ProjectController::tagClassificationVersionChanged,
                         &ProjectController::textSelectionRangeChanged})
        connect(&store, changed, this, &ScriptLineView::scheduleRefresh);
    // Durations reach the shared reader separately from the row's own refreshes; every row
    // refreshes when one arrives, so readInputs can pick it up.
    connect(&ScriptLineAudioDurationReader::shared(), &ScriptLineAudioDurationReader::durationAvailable, this,
            &ScriptLineView::scheduleRefresh);
    connect(&UiScale::shared(), &UiScale::changed, this, &ScriptLineView::scheduleRefresh);
    // The opt-in decides which text editor the row shows.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString &key) {
        if (key == QLatin1String(PreferenceKey::useAppleIntelligenceForTags))
            scheduleRefresh();
    });
    // A null playback leaves followPlayback connecting nothing; the row then never refreshes for
    // playback ticks.
    followPlayback();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    build();
}

// Handing over keeps the recorder's finish handlers, so a recording that is still running when the
// row goes away is attached to its line.
ScriptLineView::~ScriptLineView()
{
    releaseRecorder(true);
}

void ScriptLineView::setLine(const QUuid &lineId, const Flags &flags)
{
    // Only a change of line drops the recorder, closes the take history and re-points the
    // observer; the same id with new flags keeps them.
    if (lineId != lineId_) {
        // A recording belongs to the line it was started for.
        releaseRecorder(true);
        if (takeHistory_)
            takeHistory_->close();
        lineId_ = lineId;
        runtime_->setLineId(lineId);
    }
    flags_ = flags;
    // Refreshes synchronously, so state() and geometry() describe the new line and flags as soon
    // as setLine returns.
    refreshNow();
}

void ScriptLineView::scheduleRefresh()
{
    if (refresh_)
        refresh_->schedule();
}

void ScriptLineView::refreshNow()
{
    refresh();
}

// Reading has side effects: it sets voiceColor_ and asks the controller to extract waveforms that
// have a URL but no samples yet.
ScriptLineRowInputs ScriptLineView::readInputs()
{
    // A missing store or an unknown id falls back to the placeholder, with exists false, so
    // nothing runtime-related is read for it.
    const std::optional<ProjectLine> found = store_ ? store_->line(lineId_) : std::nullopt;
    const ProjectLine &line = found ? *found : placeholderLine();
    ScriptLineRowInputs in = store_ ? documentInputs(*store_, line, found.has_value(), true) : ScriptLineRowInputs{};
    in.isSelected = flags_.isSelected;
    in.isDragGhost = flags_.isDragGhost;
    in.isDirectionAudioDropActive = flags_.isDirectionAudioDropActive;
    in.isDirectionAudioDropTargeted = flags_.isDirectionAudioDropTargeted;
    in.isEditing = found && store_->editingLineId() == line.lineId();
    // Gray when there is no store or no line, so the stripe and strips still have a colour.
    voiceColor_ = store_ && found ? store_->voiceColor(line) : QColor(Qt::gray);

    if (found) {
        ScriptLineAudioDurationReader &durations = ScriptLineAudioDurationReader::shared();
        const std::optional<LineRuntimeState> runtime = store_->runtimeState(lineId_);
        if (in.generatedURL) {
            in.generatedDuration = durations.duration(*in.generatedURL, QStringLiteral("ScriptLineView.audioDuration"));
            // Extraction is requested on every read while the samples are empty, until samples
            // show up in the runtime state.
            if (!runtime || runtime->waveformSamples.isEmpty())
                store_->startWaveformExtraction(lineId_, WaveformKind::Generated);
        }
        // In Text mode the direction audio is neither measured nor extracted, even when a URL
        // exists.
        if (in.directionURL && in.directionMode == DirectionMode::Voice) {
            in.directionDuration =
                durations.duration(*in.directionURL, QStringLiteral("ScriptLineView.audioDuration"));
            if (!runtime || runtime->directionWaveformSamples.isEmpty())
                store_->startWaveformExtraction(lineId_, WaveformKind::SourceRecording);
        }
    }
    // Without a playback these fields keep their defaults. A missing line asks about the
    // placeholder's id.
    if (playback_) {
        in.isPlaying = playback_->isPlaying();
        in.isPlayingSequence = playback_->isPlayingSequence();
        in.playbackProgress = playback_->playbackProgress();
        in.generatedIsCurrent = playback_->isCurrentGenerated(line.lineId());
        in.sourceIsCurrent = playback_->isCurrentSourceRecording(line.lineId());
        in.sourceIsPlaying = playback_->isPlayingSourceRecording(line.lineId());
    }
    // Recorder fields are filled only while a recorder exists; hasRecorder tells an idle recorder
    // from none.
    if (recorder_) {
        in.hasRecorder = true;
        in.isRecording = recorder_->isRecording();
        in.recordedURL = recorder_->recordedURL();
        in.recordingDuration = recorder_->recordingDuration();
        in.recorderError = recorder_->errorMessage();
    }
    return in;
}

// Rebuilds the row state from fresh inputs, pushes it into the children, lays them out, and
// repaints everything only when something other than playback progress changed.
void ScriptLineView::refresh()
{
    // A destroyed controller leaves the row showing what it showed last.
    if (!store_)
        return;
    // These snapshots are compared at the end to decide whether a full repaint is needed.
    const ScriptLineRowState stateBefore = state_;
    const QColor voiceColorBefore = voiceColor_;
    const double scaleBefore = uiScale_;
    const bool editingBefore = isEditing_;
    uiScale_ = UiScale::shared().value();
    const ScriptLineRowInputs inputs = readInputs();
    state_ = ScriptLineRowState::from(inputs);
    isEditing_ = inputs.isEditing;
    // followPlayback reads these two flags, so a row whose audio has just stopped being current,
    // or a Play All that just ended, still gets one more refresh.
    playbackWasCurrent_ = inputs.generatedIsCurrent || inputs.sourceIsCurrent;
    sequenceWasPlaying_ = inputs.isPlayingSequence;
    chooseEditor(isTagAwareEditorActive());
    updateEditor();

    // Samples are read again here because readInputs carries only durations and URLs, not the
    // waveform samples.
    const std::optional<LineRuntimeState> runtime = store_->runtimeState(lineId_);
    WaveformBarsStyle direction;
    direction.samples = runtime ? runtime->directionWaveformSamples : QList<float>();
    direction.fallbackHeights = directionFallbackHeights();
    direction.color = voiceColor_;
    // The DIRECTION bars show progress only when the state says so; otherwise the strip stays at
    // its resting opacity.
    direction.progress = state_.directionProgress;
    direction.showsProgress = state_.directionShowsProgress;
    direction.maxBarHeight = 20;
    direction.restingOpacity = state_.directionRestingOpacity;
    direction.activeOpacity = 0.85;
    directionWaveform_->setBarsStyle(direction);
    // directionWaveform_ is declared as WaveformBarsView, and setTrack needs a RowWaveform, so
    // both strips must be created as RowWaveform. The playhead is drawn only while progress shows.
    static_cast<RowWaveform *>(directionWaveform_)
        ->setTrack(voiceColor_, state_.directionShowsProgress ? std::optional(state_.directionProgress) : std::nullopt);

    WaveformBarsStyle generated;
    generated.samples = runtime ? runtime->waveformSamples : QList<float>();
    generated.fallbackHeights = generatedFallbackHeights();
    generated.color = voiceColor_;
    generated.progress = state_.generatedProgress;
    // The GENERATED bars always show progress, but the playhead line appears only when
    // generatedShowsPlayhead is set.
    generated.showsProgress = true;
    generated.maxBarHeight = 24;
    generated.restingOpacity = 0.4;
    generated.activeOpacity = 0.85;
    generatedWaveform_->setBarsStyle(generated);
    static_cast<RowWaveform *>(generatedWaveform_)
        ->setTrack(voiceColor_, state_.generatedShowsPlayhead ? std::optional(state_.generatedProgress) : std::nullopt);
    // The handle reads its colour and scale when it paints; the repaint happens at the end of this
    // refresh, when either of them changed.
    auto *handle = static_cast<DragHandle *>(dragHandle_);
    handle->colour = voiceColor_;
    handle->scale = uiScale_;

    // The spinner turns only while the line is generating.
    const bool generating = state_.statusArea == ScriptLineRowState::StatusArea::Generating;
    // A QTimer that is already running would restart on start(), so the spinner is started or
    // stopped only when the generating state flips.
    if (generating != spinner_->isActive()) {
        if (generating)
            spinner_->start();
        else
            spinner_->stop();
    }
    generateButton_->setEnabled(state_.generateEnabled);
    generateButton_->setAccessibleName(state_.generateTitle);
    failureMark_->setToolTip(state_.failureReason);
    failureMark_->setAccessibleDescription(state_.failureReason);
    // A row that takes no clicks lets mouse events fall through to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !state_.takesClicks);
    // The effect is created only when needed and removed at full opacity; Qt deletes the old
    // effect when setGraphicsEffect replaces it.
    if (state_.opacity < 1) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(state_.opacity);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }

    const ScriptLineRowGeometry geometryBefore = geometry_;
    // Only a change of height calls updateGeometry, so the parent asks heightForWidth again only
    // when the row has actually grown or shrunk.
    geometry_ = ScriptLineRowGeometry::compute(state_, width(), textHeightAt(width()), uiScale_);
    if (geometry_.height != geometryBefore.height)
        updateGeometry();
    layoutChildren();
    // qobject_cast gives null when the popover has been destroyed, so a closed popover is neither
    // closed again nor refreshed.
    if (auto *history = qobject_cast<TakeHistoryPopover *>(takeHistory_.data())) {
        if (!state_.showsTakeChip)
            history->close();
        else
            history->refresh();
    }
    // A playback tick moves only the progress, which the waveforms repaint
    // in the strip that changed; the row and its buttons repaint when
    // anything else they draw changed.
    const auto withoutProgress = [](ScriptLineRowState state) {
        state.directionProgress = 0;
        state.generatedProgress = 0;
        return state;
    };
    // Example: a tick that moves generatedProgress from 0.30 to 0.32 zeroes both copies to equal
    // states, so nothing is repainted here; setTrack has already repainted the playhead area.
    if (withoutProgress(state_) != withoutProgress(stateBefore) || geometry_ != geometryBefore ||
        voiceColor_ != voiceColorBefore || uiScale_ != scaleBefore || isEditing_ != editingBefore) {
        // Direct children are repainted along with the row, since they also draw from the row's
        // state, colour and scale.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->update();
        update();
    }
}

void ScriptLineView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from going to the parent, so the release comes back to this
    // row.
    event->accept();
}

void ScriptLineView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release counts as a click only when it lands inside the row; a press dragged outside
    // selects nothing.
    if (event->button() == Qt::LeftButton && state_.takesClicks && rect().contains(event->position().toPoint()))
        actions_.select(lineId_);
}

// Always returns false, so the watched children still handle every event; the row only watches
// them.
bool ScriptLineView::eventFilter(QObject *watched, QEvent *event)
{
    // The row's tap is recognised together with the gestures of the views
    // inside it.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton && state_.takesClicks) {
            // The selection tells a click into the text from one beside it by
            // how recently the text was clicked; the next turn may come late
            // on a busy machine, so a click into the text says so again then.
            const QTextEdit *text = editor_ ? editor_->textView() : nullptr;
            // A click into the text can land on the text view, its viewport or the editor
            // container, and all three count.
            const bool intoText = text && (watched == text || watched == text->viewport() || watched == editor_);
            // Deferred to the next event-loop turn so the child handles its release first. The id
            // is captured now, so the click selects the line it was made on even if the row is
            // re-pointed in the meantime.
            QTimer::singleShot(0, this, [this, lineId = lineId_, intoText] {
                if (intoText && store_)
                    store_->setTextFieldLastClickedAt(store_->clock().now());
                actions_.select(lineId);
            });
        }
    }
    return false;
}

// ---- Actions

void ScriptLineView::toggleDirectionMode()
{
    if (!store_)
        return;
    store_->updateSettings(
        [](ProjectLineSettings &settings) {
            // Only Text becomes Voice; any other mode becomes Text.
            settings.directionMode =
                settings.directionMode == DirectionMode::Text ? DirectionMode::Voice : DirectionMode::Text;
        },
        lineId_);
}

// Safe to call repeatedly: the key is cleared even when the controller is gone and nothing is
// told.
void ScriptLineView::endRecordingRegistration()
{
    if (recordingKey_ && store_)
        store_->recordingEnded(*recordingKey_);
    recordingKey_.reset();
}

// With handOver false the finish handlers are cleared first, so a recording still running when the
// recorder is destroyed is dropped instead of attached.
void ScriptLineView::releaseRecorder(bool handOver)
{
    endRecordingRegistration();
    if (!recorder_)
        return;
    // Disconnecting first keeps the recorder's last changed signals from scheduling refreshes on
    // this row while it is torn down.
    disconnect(recorder_.get(), nullptr, this, nullptr);
    if (!handOver) {
        recorder_->setOnSpontaneousFinish({});
        recorder_->setOnInterruptedFinish({});
    }
    // A recorder released while it records ends the recording and hands it
    // to its spontaneous-finish handler: the line keeps what was recorded.
    recorder_.reset();
}

namespace {

// The record button's trace entries all name the button and end with the
// line id.
void traceRecording(const QString &message)
{
    // Each entry carries this file's display name and line number under the recordButton category.
    AudioDebugLogger::log(message, AudioDebugLogger::fileForDisplay(__FILE__), __LINE__,
                          QStringLiteral("recordButton"));
}

} // namespace

// Stops a running recording and attaches it, or else makes the recorder if needed, sets its
// handlers, registers with the document and starts recording.
void ScriptLineView::toggleDirectionRecording()
{
    // A row whose line no longer exists neither starts nor stops a recording.
    if (!store_ || !store_->line(lineId_))
        return;
    // Copied so the trace and the handlers keep the line the action began for, even if the row is
    // re-pointed later.
    const QUuid lineId = lineId_;
    traceRecording(QStringLiteral("Record direction action invoked for line ID ") + uuidText(lineId));
    if (recorder_ && recorder_->isRecording()) {
        traceRecording(QStringLiteral("Record direction stop requested for line ID ") + uuidText(lineId));
        // The registration ends before the stop, so the document no longer tries to end this
        // recording itself.
        endRecordingRegistration();
        const std::optional<FinishedDirectionRecording> finished = recorder_->stopRecording();
        if (!finished) {
            // The recorder says why; the line keeps its direction audio.
            scheduleRefresh();
            return;
        }
        // The take is attached here and the recorder is then released without handing over, so the
        // spontaneous-finish handler cannot attach the same recording a second time.
        store_->attachDirectionRecording(finished->path, lineId, finished->durationSeconds);
        releaseRecorder(false);
        scheduleRefresh();
        return;
    }
    if (!recorder_) {
        // The first factory that is set is used once; the recorder it makes is reused for later
        // recordings on this row until it is released.
        const LineDirectionRecorderFactory factory = recorderFactory_ ? recorderFactory_
                                                     : actions_.makeRecorder ? actions_.makeRecorder
                                                                             : audioRecorderFactory();
        if (!factory)
            return;
        traceRecording(QStringLiteral("AudioRecorder lazy creation - first instantiation this session for line ID ") + uuidText(lineId));
        recorder_ = factory();
        // A factory that yields no recorder ends the action quietly.
        if (!recorder_)
            return;
        connect(recorder_.get(), &LineDirectionRecorder::changed, this, &ScriptLineView::scheduleRefresh);
    }
    QPointer<ProjectController> document = store_;
    // The handlers capture the guarded document and the line id, not the row, so they still work
    // after the row is re-pointed or destroyed.
    recorder_->setOnSpontaneousFinish([document, lineId](const QString &path, double seconds) {
        traceRecording(QStringLiteral("Record direction ended spontaneously for line ID ") + uuidText(lineId) +
                       QStringLiteral("; attaching partial take"));
        if (document)
            document->attachDirectionRecording(path, lineId, seconds);
    });
    recorder_->setOnInterruptedFinish([document, lineId](const QString &path, double seconds, const QString &reason) {
        traceRecording(QStringLiteral("Record direction cut short for line ID ") + uuidText(lineId)
                       + QStringLiteral("; offering the recorded part"));
        if (document)
            document->offerInterruptedRecording(lineId, path, seconds, reason);
    });
    traceRecording(QStringLiteral("Record direction start requested for line ID ") + uuidText(lineId));
    // A window closing, a quit or the line's deletion ends the recording
    // through the document, which attaches what it hands over.
    endRecordingRegistration();
    // The document calls this to end the recording on the row's behalf; it clears the key first
    // and returns nothing when no recording is running or the stop fails.
    recordingKey_ = store_->recordingStarted(lineId, [this]() -> std::optional<ProjectController::EndedRecording> {
        recordingKey_.reset();
        if (!recorder_ || !recorder_->isRecording())
            return std::nullopt;
        traceRecording(QStringLiteral("Record direction stopped for its document, line ID ") + uuidText(lineId_));
        const std::optional<FinishedDirectionRecording> finished = recorder_->stopRecording();
        scheduleRefresh();
        if (!finished)
            return std::nullopt;
        return ProjectController::EndedRecording{finished->path, finished->durationSeconds};
    });
    // The key is copied in, so the report of the file that began matches this registration even
    // after recordingKey_ has been reset.
    recorder_->setOnRecordingBegan([document, key = *recordingKey_](const QString &path) {
        if (document)
            document->recordingFileBegan(key, path);
    });
    // The handlers and the registration are in place before the start, so no callback from the
    // recorder can arrive without them.
    recorder_->startRecording();
    scheduleRefresh();
}

void ScriptLineView::removeDirectionAudio()
{
    if (!store_)
        return;
    // Only this line's source playback is stopped; other audio keeps playing.
    if (playback_ && playback_->isPlayingSourceRecording(lineId_))
        playback_->stop(true);
    // The recorder's own preview is stopped and its recorded file forgotten before the recorder is
    // released.
    if (recorder_) {
        recorder_->stopPlayback();
        recorder_->clearRecordedURL();
    }
    // The user removes the direction audio: a recording under way is
    // discarded, not attached.
    releaseRecorder(false);
    // The document removes the audio last, after nothing here is still playing or recording it.
    store_->deleteDirectionAudio(lineId_);
}

void ScriptLineView::openVoiceChooser()
{
    if (!actions_.presentVoiceChooser || !store_)
        return;
    // The chosen voice goes to the line the chooser was opened for, even
    // when the row shows another line by then.
    QPointer<ProjectController> document = store_;
    QPointer<ElevenLabsService> service(&service_);
    // The line id is copied now, so the chosen voice goes to this line even if the row is
    // re-pointed.
    const QUuid lineId = lineId_;
    actions_.presentVoiceChooser(
        this,
        [document, service, lineId](const ChosenVoice &voice) {
            if (document && service)
                applyChosenVoice(*document, *service, lineId, voice);
        },
        [] {});
}

// The colour comes from the voice's position in the service's voice list: with 8 palette colours,
// the voice at position 10 gets colour 2.
void ScriptLineView::applyChosenVoice(ProjectController &store, ElevenLabsService &service, const QUuid &lineId,
                                      const ChosenVoice &voice)
{
    const QList<Voice> &voices = service.voices();
    // A voice missing from the list keeps index 0 and gets the first palette colour.
    qsizetype index = 0;
    for (qsizetype at = 0; at < voices.size(); ++at)
        if (voices.at(at).voiceId == voice.id) {
            index = at;
            break;
        }
    const QList<QColor> &palette = ElevenLabsService::voiceColorPalette();
    // An empty palette falls back to gray instead of taking a modulo by zero.
    const QColor colour = palette.isEmpty() ? QColor(Qt::gray) : palette.at(index % palette.size());
    // The chosen name fills both name arguments of assignVoice.
    store.assignVoice(lineId, voice.id, voice.name, voice.name, colour);
}

} // namespace quillora
