#pragma once

#include "document/LineRuntimeState.h"
#include "model/DirectionMode.h"
#include "model/ProjectLine.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// Everything a line row shows, read afresh from the controller, the
// playback and the row's recorder on every refresh. The row's line is the
// found line or, when it is gone, an empty placeholder (no voice, no text,
// no audio).
struct ScriptLineRowInputs {
    // The row's flags from the line list.
    bool isSelected = false;
    bool isDragGhost = false;
    bool isDirectionAudioDropActive = false;
    bool isDirectionAudioDropTargeted = false;

    bool isEditing = false;
    DirectionMode directionMode = DirectionMode::Text;
    // The cast name of the line's voice; none without a voice.
    std::optional<QString> voiceName;
    bool hasVoice = false;
    QString text;
    bool isGenerating = false;
    // The part of the line's direction audio sent so far, while it goes out.
    std::optional<double> uploadProgress;
    // Why the line's last generation failed, until one succeeds.
    std::optional<LineGenerationFailure> generationFailure;
    std::optional<QString> generatedURL;
    std::optional<QString> directionURL;
    std::optional<int> activeTakeNumber;
    qsizetype takeCount = 0;
    std::optional<double> generatedDuration;
    std::optional<double> directionDuration;

    // The window's playback, for this line.
    bool isPlaying = false;
    bool isPlayingSequence = false;
    double playbackProgress = 0;
    bool generatedIsCurrent = false;
    bool sourceIsCurrent = false;
    bool sourceIsPlaying = false;

    // The row's recorder; none until the first recording.
    bool hasRecorder = false;
    bool isRecording = false;
    std::optional<QString> recordedURL;
    double recordingDuration = 0;
    std::optional<QString> recorderError;
};

// The row's table of states: labels, what is shown, enabled states. Pure;
// the row only maps it to widgets.
struct ScriptLineRowState {
    enum class Border { Plain, Selected, Editing, Ghost, SelectedGhost };
    enum class DropHighlight { None, Faint, Strong };
    enum class StatusArea { Nothing, Generating, GeneratedStrip, VoiceHint };
    // The room kept under the text and the direction section for the
    // Generate row and the status area, whatever shows in it now.
    enum class GenerationRoom { AsShown, GenerateRow, GenerateRowAndStrip };
    enum class RecordText { Idle, Recording, Error };

    QString voiceName;
    bool isVoiceMode = false;
    QString directionModeSymbol;
    bool usesSelectedBackground = false;
    Border border = Border::Plain;
    double opacity = 1.0;
    bool takesClicks = true;
    DropHighlight dropHighlight = DropHighlight::None;
    bool showsDropBadge = false;
    QString dropTitle;

    // Direction section (voice mode only): the strip when there is direction
    // audio, and the record button.
    bool showsDirectionSection = false;
    bool showsDirectionStrip = false;
    QString directionPlaySymbol;
    double directionProgress = 0;
    bool directionShowsProgress = false;
    double directionRestingOpacity = 0.5;
    QString directionDurationText;
    RecordText recordTextKind = RecordText::Idle;
    // The button's text: the error, the "Recording. Click to stop" hint
    // after the timer, or the resting label.
    QString recordText;
    QString recordTimerText;
    bool recordDotIsRecording = false;

    // Generate row.
    bool showsGenerateRow = false;
    QString generateTitle;
    QString generateSymbol;
    bool generateIsFilled = true;
    bool generateEnabled = true;
    bool showsTakeChip = false;
    QString takeChipText;
    // After the button: the line's last generation failed, with why (for
    // the mark's tooltip and screen readers).
    bool showsFailureMark = false;
    QString failureMarkText;
    QString failureReason;

    // Status area.
    StatusArea statusArea = StatusArea::Nothing;
    // A line that offers Generate (a voice and text) keeps the Generate
    // row's room, which the generating placeholder takes, and once it has
    // generated audio the GENERATED strip's room too, blank while the line
    // generates again. A generation starting, sending, failing or being
    // cancelled never changes the row's height, so the rows below stay
    // under the pointer; only a first take grows it, by its strip. Other
    // lines keep room for what shows.
    GenerationRoom generationRoom = GenerationRoom::AsShown;
    // What the Generating area says: how far the direction audio is sent,
    // then "Generating...".
    QString generatingText;
    QString generatedPlaySymbol;
    double generatedProgress = 0;
    bool generatedShowsPlayhead = false;
    std::optional<QString> generatedDurationText;

    static ScriptLineRowState from(const ScriptLineRowInputs &inputs);

    friend bool operator==(const ScriptLineRowState &, const ScriptLineRowState &) = default;
};

// Seconds rounded to the nearest whole one as "m:ss", minutes not folded
// into hours. Rounded, not cut: a recording the keep question called "2.9
// seconds" must not read 0:02 on its row, and a 2.9-second take is nearer
// three seconds than two wherever its length shows.
QString formatLineAudioDuration(double seconds);
// The running timer of a recording, as a stopwatch counts: whole seconds cut
// towards zero ("0:01" once a full second is in).
QString formatRecordingElapsed(double seconds);

// The take history's rows: newest first, equal dates in stored order.
QList<Take> takeHistoryOrder(const QList<Take> &takes);
// "TAKES · 1 generation", "TAKES · 3 generations".
QString takeHistoryHeader(qsizetype takeCount);
// The 1-based place of the take in the line's takes; 1 when it is not there.
int takeNumber(const QList<Take> &takes, const QUuid &takeId);

} // namespace quillora
