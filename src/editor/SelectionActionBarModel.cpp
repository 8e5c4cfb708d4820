/*
 * Turns the editor model's selection, playback, generation queue, detected DAW and stored spot
 * mode into a SelectionActionBarState value, and passes the bar's commands on to the editor. The
 * drag-out is keyed on the spot mode plus the selected lines' generated audio paths.
 * selectionMayHaveChanged compares that key with the last one seen and, in the joined mode, starts
 * a 250 ms timer; its callback, prepareSelectionDrag, checks the key again before asking the store
 * to prepare a stitched file. selectionDragFileURLs builds the drag itself: one joined file or one
 * file per line, all copied into the drag folder.
 */
#include "editor/SelectionActionBarModel.h"

#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorModel.h"
#include "model/SpotOutputMode.h"
#include "platform/system/Preferences.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quillora {

namespace {

// The stored value that means one file per line; setSpotModeIndividual writes "continuous" for the
// other mode, and any stored value other than this one counts as joined.
const QString individualMode = QStringLiteral("individual");

bool spotModeIsIndividual()
{
    return ScriptEditorModel::multiLineSpotOutputModeRaw() == individualMode;
}

// Every DAW type other than ProTools is named Logic Pro here.
QString dawName(DAWType type)
{
    return type == DAWType::ProTools ? QStringLiteral("Pro Tools") : QStringLiteral("Logic Pro");
}

} // namespace

// The timer comes from the editor's clock, so the 250 ms wait runs on that clock; the callback
// only checks and prepares and never restarts the timer.
SelectionActionBarModel::SelectionActionBarModel(ScriptEditorModel &editor, QObject *parent)
    : QObject(parent), editor_(editor), preparation_(editor.clock().createTimer())
{
    preparation_->setCallback([this] { prepareSelectionDrag(); });
}

SelectionActionBarModel::~SelectionActionBarModel() = default;

SelectionActionBarState SelectionActionBarModel::state() const
{
    SelectionActionBarState state;
    const QList<ProjectLine> lines = editor_.selectedLines();
    const bool playingSequence = editor_.playback().isPlayingSequence();
    const qsizetype generated = editor_.generatedSelectedCount();
    const bool allHaveAudio = editor_.allSelectedLinesHaveAudio();

    // Play All also shows while a sequence plays with nothing selected, so Stop stays reachable
    // after the selection is cleared; canPlayAll can still hide it.
    if ((!lines.isEmpty() || playingSequence) && editor_.canPlayAll()) {
        state.showsPlayAll = true;
        state.playAllSymbol = playingSequence ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
        state.playAllText = playingSequence ? tr("Stop") : tr("Play All");
        state.playAllAccessibleName = playingSequence ? tr("Stop Play All") : tr("Play All");
        state.playAllHelp = playingSequence ? tr("Stop playing selected lines") : tr("Play selected lines");
    }
    // Counts appear only while some selected line lacks audio: 3 selected with 1 generated gives
    // "3 selected · 1 generated", while 3 of 3 gives no text.
    if (!lines.isEmpty() && generated < lines.size())
        state.countsText = tr("%1 selected · %2 generated").arg(lines.size()).arg(generated);
    // Shown when lines are pending or when every selected line already has audio, in which case
    // the button reads Regenerate; while the queue runs or a selected line is generating, the
    // indicator replaces it.
    if (!lines.isEmpty() && (editor_.pendingGenerationCount() > 0 || allHaveAudio)) {
        if (editor_.generationQueue().isActive() || editor_.isAnySelectedLineGenerating()) {
            state.generate = SelectionActionBarState::Generate::Indicator;
            state.generateText = tr("Generating...");
        } else {
            state.generate = SelectionActionBarState::Generate::Button;
            state.generateSymbol = allHaveAudio ? QStringLiteral("arrow.clockwise") : QStringLiteral("waveform");
            state.generateText = allHaveAudio ? tr("Regenerate") : tr("Generate");
        }
    }
    // Counts the store's selected ids, not the resolved lines, so zero or one selected id shows
    // the tips button.
    state.showsDeliveryTips = editor_.store().selectedLineIds().size() <= 1;
    // Drag-out and the mode picker need two or more lines that all have audio; with a single line
    // neither shows.
    const bool several = lines.size() >= 2 && allHaveAudio;
    state.spotModeIsIndividual = spotModeIsIndividual();
    state.showsDragOut = several;
    state.dragOutHelp = state.spotModeIsIndividual ? tr("Drag selected lines as individual audio files")
                                                   : tr("Drag selected lines as one audio file");
    state.showsSpotModePicker = several;

    const std::optional<DAWType> daw = editor_.dawManager().connectedDAW();
    state.spotDimmed = !daw;
    state.spotHelp = daw ? tr("Spot audio to %1 (S)").arg(dawName(*daw)) : tr("No DAW detected");
    // Spot needs a detected DAW and a non-empty selection in which every line has audio; without a
    // DAW it is both dimmed and disabled.
    state.spotEnabled = daw && !lines.isEmpty() && allHaveAudio;
    return state;
}

void SelectionActionBarModel::generateSelection()
{
    editor_.generateSelectedLines();
}

void SelectionActionBarModel::togglePlayAll()
{
    ScriptEditorPlayback &playback = editor_.playback();
    if (playback.isPlayingSequence()) {
        playback.stop(false);
        return;
    }
    playback.playAll(editor_.selectedPlaybackLines());
}

void SelectionActionBarModel::spotSelection()
{
    editor_.spotSelectedLines();
}

void SelectionActionBarModel::setSpotModeIndividual(bool individual)
{
    Preferences::shared().setString(PreferenceKey::multiLineSpotOutputMode,
                                    individual ? individualMode : QStringLiteral("continuous"));
}

QStringList SelectionActionBarModel::selectedAudioURLs() const
{
    QStringList urls;
    ProjectController &store = editor_.store();
    for (const ProjectLine &line : editor_.selectedLines())
        if (const std::optional<QString> url = store.generatedAudioURL(line))
            urls.append(*url);
    return urls;
}

QString SelectionActionBarModel::preparationKey() const
{
    // With a stored mode of continuous and files a and b, the key is "continuous|a|b"; reordering
    // the selection or replacing a take changes it.
    return (QStringList{ScriptEditorModel::multiLineSpotOutputModeRaw()} + selectedAudioURLs()).join(u'|');
}

void SelectionActionBarModel::selectionMayHaveChanged()
{
    const SelectionActionBarState now = state();
    if (!now.showsDragOut) {
        // The control went away: its pending run with it.
        preparation_->stop();
        preparedForKey_.clear();
        return;
    }
    const QString key = preparationKey();
    // An unchanged key leaves a running wait alone, so repeated calls do not push the join back.
    if (key == preparedForKey_)
        return;
    preparedForKey_ = key;
    preparation_->stop();
    // In individual mode the key is recorded but no wait starts, since no joined file is needed.
    if (now.spotModeIsIndividual)
        return;
    // Only a key that stays the same for 250 ms gets its join.
    preparation_->start(std::chrono::milliseconds(250));
}

void SelectionActionBarModel::prepareSelectionDrag()
{
    // Runs when the wait ends: if the mode or the files changed in the meantime, the key differs
    // and nothing is prepared; a single file needs no join.
    if (spotModeIsIndividual() || preparationKey() != preparedForKey_)
        return;
    const QStringList urls = selectedAudioURLs();
    if (urls.size() > 1)
        editor_.store().prepareStitchedDrag(urls);
}

QStringList SelectionActionBarModel::selectionDragFileURLs() const
{
    ProjectController &store = editor_.store();
    const QList<ProjectLine> lines = editor_.selectedLines();
    QList<ProjectController::DragOutItem> items;
    auto extensionOf = [](const QString &path) {
        const QString suffix = QFileInfo(path).suffix();
        return suffix.isEmpty() ? QStringLiteral("wav") : suffix;
    };
    // The joined mode needs at least two lines and a file for every one of them; an empty list
    // means no drag.
    if (!spotModeIsIndividual()) {
        if (lines.size() < 2)
            return {};
        const QStringList urls = selectedAudioURLs();
        if (urls.size() != lines.size())
            return {};
        // A file the store already holds for these paths is used as it is; only when there is none
        // is the audio joined here and now.
        std::optional<QString> joined = store.dragURLs(urls);
        // A join made for this drag alone moves into the drag folder.
        bool madeForThisDrag = false;
        if (!joined) {
            Result<QString, ConcatenationError> made = ProjectController::concatenateAudio(urls, true);
            if (!made)
                return {};
            joined = made.value();
            madeForThisDrag = true;
        }
        // The joined file is named after the selected lines, with its own extension, or wav when
        // it has none.
        items.append({*joined, store.clipNameForLines(lines) + u'.' + extensionOf(*joined), madeForThisDrag});
    } else {
        // Individual mode offers one file per line that has audio and silently skips the rest.
        for (const ProjectLine &line : lines)
            if (const std::optional<QString> url = store.generatedAudioURL(line))
                items.append({*url, store.clipName(line) + u'.' + extensionOf(*url)});
    }
    return ProjectController::copyIntoDragFolder(items);
}

} // namespace quillora
