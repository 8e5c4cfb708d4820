// Audio that a process which ended (a crash, a kill) left noted for this
// project, taken on once the user chose to add it.

#include "document/ProjectController.h"

#include "platform/audiofiles/WAVLengthRepair.h"
#include "platform/files/FileSystem.h"

#include <algorithm>

#include <unistd.h>

namespace quillora {

QList<AudioUnderWay::Found> ProjectController::recoverAudioUnderWay(const QList<AudioUnderWay::Found> &found)
{
    QList<AudioUnderWay::Found> gone;
    QList<AudioUnderWay::Found> present;
    for (const AudioUnderWay::Found &item : found) {
        if (FileSystem::itemType(item.note.file) == ItemType::RegularFile) {
            present.append(item);
        } else {
            AudioUnderWay::remove(item.notePath);
            gone.append(item);
        }
    }
    addLinesForRecoveredAudio(present);

    const std::optional<QString> folder = projectFolderURL();
    for (const AudioUnderWay::Found &item : std::as_const(present)) {
        const AudioUnderWayNote &note = item.note;
        const std::optional<ProjectLine> owner = line(note.lineId);
        if (!owner)
            continue; // no tab to take it: its note stays for the next opening
        // This controller's from now on, on disk too: another Quillora that
        // opens the project meanwhile leaves it alone, and a crash before it
        // is stored leaves it to be offered again.
        AudioUnderWayNote owned = note;
        owned.owner = RecoveryManager::lockRecord(::getpid());
        const std::optional<QString> rewritten =
            folder ? AudioUnderWay::write(*folder, owned, item.notePath) : std::nullopt;
        audioNotes_.insert(note.file, rewritten ? AudioNote{*rewritten, owned} : AudioNote{item.notePath, note});
        if (note.kind == AudioUnderWayNote::Kind::Recording) {
            // The length is what the file holds: the recorder brought its
            // header up to date only now and then, and the samples written
            // since are kept whole.
            double seconds = note.durationSeconds;
            if (const std::optional<WAVLength> length = repairWAVLength(note.file)) {
                seconds = length->seconds();
            } else if (seconds <= 0) {
                if (const auto measured = AudioImporter::durationSeconds(note.file))
                    seconds = *measured;
            }
            attachRecording(note.lineId, note.file, seconds, true);
            continue;
        }
        std::optional<GenerationRequestContext> context;
        if (note.voiceId)
            context = GenerationRequestContext{*note.voiceId, note.presetId, owner->effectiveSettings(project_),
                                               note.characterCount, clipName(*owner)};
        storeUnstoredAudio(false);
        storeGeneratedTake(UnstoredAudio{note.lineId, AudioKind::Generated, note.file, context, note.characterCount, 0,
                                         nullptr, QString()},
                           true);
    }
    return gone;
}

void ProjectController::addLinesForRecoveredAudio(const QList<AudioUnderWay::Found> &found)
{
    if (project_.tabs.isEmpty())
        return;
    const auto knownVoice = [this](const QUuid &id) {
        return std::any_of(project_.voices.cbegin(), project_.voices.cend(),
                           [&id](const ProjectVoice &voice) { return voice.id == id; });
    };
    const auto knownPreset = [this](const QUuid &id) {
        return std::any_of(project_.presets.cbegin(), project_.presets.cend(),
                           [&id](const ProjectPreset &preset) { return preset.id == id; });
    };
    // The line keeps the id the note names, so that every note of it
    // (a recording and a take, say) lands on the one new line.
    QList<ProjectLine> added;
    for (const AudioUnderWay::Found &item : found) {
        const AudioUnderWayNote &note = item.note;
        if (line(note.lineId) || std::any_of(added.cbegin(), added.cend(), [&note](const ProjectLine &line) {
                return line.lineId() == note.lineId;
            }))
            continue;
        ProjectLine fresh(0);
        fresh.setLineId(note.lineId);
        if (note.voiceId && knownVoice(*note.voiceId))
            fresh.setVoiceId(note.voiceId);
        if (note.presetId && knownPreset(*note.presetId))
            fresh.setPresetId(note.presetId);
        added.append(fresh);
    }
    if (added.isEmpty())
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    QHash<QUuid, ProjectLine> map = lineMap(project_.lines);
    QList<ProjectTab> tabs = project_.tabs;
    for (const ProjectLine &fresh : std::as_const(added)) {
        map.insert(fresh.lineId(), fresh);
        tabs.first().lineIds.append(fresh.lineId());
    }
    setTabs(tabs);
    rebuildLines(map);
    registerUndo(std::move(before), added.size() == 1 ? tr("Add Line") : tr("Add Lines"));
}

} // namespace quillora
