/*
 * Derives everything a line row displays from one snapshot of its inputs, plus the small text
 * helpers that the row and its take history use. ScriptLineRowState::from reads only the
 * ScriptLineRowInputs and fills the state field by field. Several fields are decided by precedence
 * chains: ghost over selection for the border, error over recording for the record label, and
 * generating over generated audio for the status area. Because nothing else is read, equal inputs
 * always give states that compare equal.
 */
#include "editor/ScriptLineRowState.h"

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// Clamps negative, NaN and infinite seconds to 0, and caps them at 1e15 so the cast to qint64
// cannot overflow. It then applies the chosen rounding: 125.6 rounds to 126 and reads "2:06", or
// truncates to 125 and reads "2:05". Minutes never wrap into hours, so 3725 reads "62:05".
QString minutesAndSeconds(double seconds, double (*toWhole)(double))
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const qint64 whole = qint64(toWhole(std::min(seconds, 1e15)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString formatLineAudioDuration(double seconds)
{
    return minutesAndSeconds(seconds, [](double value) { return std::round(value); });
}

QString formatRecordingElapsed(double seconds)
{
    return minutesAndSeconds(seconds, [](double value) { return std::trunc(value); });
}

QList<Take> takeHistoryOrder(const QList<Take> &takes)
{
    QList<Take> ordered = takes;
    // stable_sort, not sort, is what keeps equal dates in stored order. The caller's list is
    // copied, not reordered.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Take &a, const Take &b) { return a.generatedAt > b.generatedAt; });
    return ordered;
}

QString takeHistoryHeader(qsizetype takeCount)
{
    // Only a count of exactly 1 takes the singular, so 0 reads "TAKES · 0 generations".
    return QStringLiteral("TAKES · %1 %2")
        .arg(takeCount)
        .arg(takeCount == 1 ? QStringLiteral("generation") : QStringLiteral("generations"));
}

int takeNumber(const QList<Take> &takes, const QUuid &takeId)
{
    for (qsizetype index = 0; index < takes.size(); ++index)
        if (takes.at(index).id == takeId)
            return int(index + 1);
    // A missing id returns the same 1 as the first take, so the result alone cannot tell the two
    // apart.
    return 1;
}

ScriptLineRowState ScriptLineRowState::from(const ScriptLineRowInputs &in)
{
    ScriptLineRowState state;
    state.voiceName = in.voiceName.value_or(QStringLiteral("Voice"));
    state.isVoiceMode = in.directionMode == DirectionMode::Voice;
    state.directionModeSymbol = state.isVoiceMode ? QStringLiteral("mic.fill") : QStringLiteral("mic");

    // A selected line being edited loses the selected background and gets the Editing border
    // instead. An unselected line gets Plain.
    const bool selectedLook = in.isSelected && !in.isEditing;
    state.usesSelectedBackground = selectedLook;
    // A drag ghost outranks the other borders; it is SelectedGhost only when it also has the
    // selected look.
    if (in.isDragGhost)
        state.border = selectedLook ? Border::SelectedGhost : Border::Ghost;
    else if (selectedLook)
        state.border = Border::Selected;
    else if (in.isSelected)
        state.border = Border::Editing;
    else
        state.border = Border::Plain;
    state.opacity = in.isDragGhost ? 0.35 : 1.0;
    state.takesClicks = !in.isDragGhost;

    // Targeted outranks merely active. With neither, dropHighlight keeps its None default.
    if (in.isDirectionAudioDropTargeted)
        state.dropHighlight = DropHighlight::Strong;
    else if (in.isDirectionAudioDropActive)
        state.dropHighlight = DropHighlight::Faint;
    state.showsDropBadge = in.isDirectionAudioDropTargeted;
    state.dropTitle = in.directionURL ? QStringLiteral("Drop to replace direction")
                                      : QStringLiteral("Drop to add direction");

    // Direction section.
    state.showsDirectionSection = state.isVoiceMode;
    // The section follows voice mode alone, while the strip also needs a direction file.
    state.showsDirectionStrip = state.isVoiceMode && in.directionURL.has_value();
    state.directionPlaySymbol = in.sourceIsPlaying ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    state.directionProgress = in.sourceIsCurrent ? in.playbackProgress : 0;
    state.directionShowsProgress = in.sourceIsCurrent && in.playbackProgress > 0;
    state.directionRestingOpacity = state.directionShowsProgress ? 0.4 : 0.5;
    // With no known direction duration, this falls back to the recorder's running duration, or to
    // 0 without a recorder, which reads "0:00".
    state.directionDurationText = formatLineAudioDuration(
        in.directionDuration.value_or(in.hasRecorder ? in.recordingDuration : 0));

    state.recordDotIsRecording = in.hasRecorder && in.isRecording;
    // The last two branches leave recordTextKind at its Idle default. "Re-record" needs a
    // direction file, or a recorded file from an existing recorder.
    if (in.hasRecorder && in.recorderError) {
        state.recordTextKind = RecordText::Error;
        state.recordText = *in.recorderError;
    } else if (in.hasRecorder && in.isRecording) {
        state.recordTextKind = RecordText::Recording;
        state.recordTimerText = formatRecordingElapsed(in.recordingDuration);
        state.recordText = QStringLiteral("Recording. Click to stop");
    } else if (!(in.hasRecorder && in.recordedURL) && !in.directionURL) {
        state.recordText = QStringLiteral("Record direction");
    } else {
        state.recordText = QStringLiteral("Re-record");
    }

    // Generate row.
    const bool offersGenerate = in.hasVoice && !in.text.trimmed().isEmpty();
    // offersGenerate needs a voice and text that is not only whitespace. While generating, the row
    // hides, but generationRoom below still keeps its room.
    state.showsGenerateRow = offersGenerate && !in.isGenerating;
    const bool hasGenerated = in.generatedURL.has_value();
    state.generateTitle = hasGenerated ? QStringLiteral("Regenerate") : QStringLiteral("Generate");
    state.generateSymbol = hasGenerated ? QStringLiteral("arrow.clockwise") : QStringLiteral("waveform");
    state.generateIsFilled = !hasGenerated;
    // Regenerate is disabled while a sequence plays; a first Generate never is.
    state.generateEnabled = !(hasGenerated && in.isPlayingSequence);
    state.showsTakeChip = state.showsGenerateRow && in.activeTakeNumber.has_value() && in.takeCount > 0;
    if (state.showsTakeChip)
        state.takeChipText = QStringLiteral("Take %1").arg(*in.activeTakeNumber);
    state.showsFailureMark = state.showsGenerateRow && in.generationFailure.has_value();
    if (state.showsFailureMark) {
        state.failureMarkText = QStringLiteral("Generation failed");
        state.failureReason = in.generationFailure->title + QStringLiteral(": ") + in.generationFailure->message;
    }

    // Status area.
    if (in.isGenerating) {
        // uploadProgress is a fraction, so 0.25 reads "Sending direction audio... 25%".
        state.statusArea = StatusArea::Generating;
        state.generatingText = in.uploadProgress
            ? QStringLiteral("Sending direction audio... %1%").arg(qRound(*in.uploadProgress * 100))
            : QStringLiteral("Generating...");
    }
    else if (hasGenerated)
        state.statusArea = StatusArea::GeneratedStrip;
    else if (!in.hasVoice)
        state.statusArea = StatusArea::VoiceHint;
    // Lines that do not offer Generate keep the AsShown default.
    if (offersGenerate)
        state.generationRoom = hasGenerated ? GenerationRoom::GenerateRowAndStrip : GenerationRoom::GenerateRow;
    // The stop symbol needs generated audio to be current and playing, whereas the playhead shows
    // whenever it is current, even with isPlaying false.
    const bool generatedPlaying = in.generatedIsCurrent && in.isPlaying;
    state.generatedPlaySymbol = generatedPlaying ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    state.generatedProgress = in.generatedIsCurrent ? in.playbackProgress : 0;
    state.generatedShowsPlayhead = in.generatedIsCurrent;
    // Without a known duration, the text stays empty rather than "0:00".
    if (in.generatedDuration)
        state.generatedDurationText = formatLineAudioDuration(*in.generatedDuration);
    return state;
}

} // namespace quillora
