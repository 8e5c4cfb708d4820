// The cast of voices, the presets, and the generation settings of lines.

#include "document/ProjectController.h"

#include "document/VoiceColors.h"
#include "service/ElevenLabsService.h"

namespace quillora {

namespace {

// The voice colours new voices take in turn; the same twenty as the
// speech-service client's.
const QList<QColor> &voicePalette()
{
    // The palette is fetched on the first call and kept for the rest of the run, so every later
    // call returns the same list.
    static const QList<QColor> palette = ElevenLabsService::voiceColorPalette();
    return palette;
}

// Only the speech-service voice id, the two names and the stripe colour carry over; the
// project-local voice id is dropped, so a preset can bring the voice back through addVoice in any
// project.
ProjectPresetVoice presetVoiceOf(const ProjectVoice &voice)
{
    return ProjectPresetVoice{voice.elevenLabsVoiceId, voice.displayName, voice.castName, voice.colorStripeHex};
}

} // namespace

// ---- Lookups

std::optional<ProjectVoice> ProjectController::voice(const ProjectLine &line) const
{
    // A line with no voice id has no voice. An id that matches no voice in the cast also gives
    // none.
    if (!line.voiceId())
        return std::nullopt;
    for (const ProjectVoice &candidate : project_.voices) {
        if (candidate.id == *line.voiceId())
            return candidate;
    }
    return std::nullopt;
}

QColor ProjectController::voiceColor(const ProjectLine &line) const
{
    // Gray is returned both when the line has no voice and when the voice's stored hex string does
    // not parse as a colour.
    if (const std::optional<ProjectVoice> found = voice(line)) {
        if (const std::optional<QColor> color = colorFromHex(found->colorStripeHex))
            return *color;
    }
    return standardGrayColor();
}

QString ProjectController::preset(const ProjectLine &line) const
{
    // A line with no preset id and a line whose preset id matches no preset both show the name
    // "Default".
    if (line.presetId()) {
        for (const ProjectPreset &candidate : project_.presets) {
            if (candidate.id == *line.presetId())
                return candidate.name;
        }
    }
    return QStringLiteral("Default");
}

std::optional<ProjectPresetVoice> ProjectController::presetVoice(const ProjectLine &line) const
{
    // The form of the line's voice that a preset stores; none when the line's voice cannot be
    // found.
    if (const std::optional<ProjectVoice> found = voice(line))
        return presetVoiceOf(*found);
    return std::nullopt;
}

// ---- The cast

QColor ProjectController::nextVoiceColor()
{
    const QList<QColor> &palette = voicePalette();
    const qint64 count = palette.size();
    // The double modulo keeps the index in range even when the counter is negative. With twenty
    // colours, a counter of 23 gives 3, and a counter of -3 gives ((-3 % 20) + 20) % 20 = 17.
    const QColor color = palette.at(((nextColorIndex_ % count) + count) % count);
    // The counter advances after the read, so colours are handed out in palette order and wrap
    // after the last one.
    setNextColorIndex(nextColorIndex_ + 1);
    return color;
}

// After a direct change of the voice or preset lists.
void ProjectController::finishCastChange()
{
    // None of these three steps registers undo; callers that need an undo step take their own
    // snapshot before the change and register it afterwards.
    renumberLines();
    touchModifiedAt();
    markDirty();
}

ProjectVoice ProjectController::addVoice(const QString &elevenLabsVoiceId, const QString &displayName,
                                         const QString &castName, const QString &colorStripeHex)
{
    // Voices are unique by speech-service id. If that id is already in the cast, the existing
    // entry comes back as it is, the given names and colour are ignored, and the project is not
    // touched.
    for (const ProjectVoice &existing : project_.voices) {
        if (existing.elevenLabsVoiceId == elevenLabsVoiceId)
            return existing;
    }
    // A new voice gets a fresh project-local id that is separate from the speech-service id.
    const ProjectVoice added{QUuid::createUuid(), elevenLabsVoiceId, displayName, castName, colorStripeHex};
    changeProject([&](Project &project) { project.voices.append(added); });
    finishCastChange();
    return added;
}

void ProjectController::assignVoice(const QUuid &lineId, const QString &elevenLabsVoiceId,
                                    const QString &displayName, const QString &castName, const QColor &color)
{
    // An unknown line id does nothing.
    if (!line(lineId))
        return;
    // The snapshot is taken before addVoice, so undoing the step also removes a voice that this
    // call added to the cast.
    StoreUndoSnapshot before = captureUndoSnapshot();
    const ProjectVoice assigned = addVoice(elevenLabsVoiceId, displayName, castName, colorHexString(color));
    // The line is looked up again because addVoice may have changed the project.
    const std::optional<ProjectLine> current = line(lineId);
    // If the line already has this voice, no line update is made and no undo step is registered.
    if (!current || current->voiceId() == assigned.id)
        return;
    updateLine(lineId, [&](ProjectLine &changed) { changed.setVoiceId(assigned.id); });
    // One undo step covers both the possible new cast entry and the line's new voice.
    registerUndo(std::move(before), QStringLiteral("Change Voice"));
}

// ---- Settings and presets

void ProjectController::updateSettings(const std::function<void(ProjectLineSettings &)> &change, const QUuid &lineId)
{
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    // The callback edits a copy of the line's effective settings, not the settings stored on the
    // line.
    const ProjectLineSettings effective = found->effectiveSettings(project_);
    ProjectLineSettings changed = effective;
    change(changed);
    // The method stops only when the edit changed nothing and the line already stores exactly
    // those settings. If the stored settings differ from the effective ones, an edit that changes
    // nothing still writes the effective settings onto the line.
    if (changed == effective && found->settings() == changed)
        return;
    updateLine(lineId, [&](ProjectLine &updated) { updated.setSettings(changed); });
    registerUndo(std::move(before), QStringLiteral("Change Settings"));
}

std::optional<QString> ProjectController::changePreset(const ProjectPreset &preset, const QUuid &lineId,
                                                       const std::optional<QSet<QString>> &availableVoiceIds)
{
    // Returns the name of the preset's voice when that voice is not available; otherwise returns
    // none. The preset's settings are applied in both cases.
    if (!line(lineId))
        return std::nullopt;
    StoreUndoSnapshot before = captureUndoSnapshot();
    std::optional<QUuid> voiceToSet;
    std::optional<QString> missingName;
    if (const std::optional<ProjectPresetVoice> &carried = preset.voice) {
        // With no set of available ids, every voice counts as available.
        if (!availableVoiceIds || availableVoiceIds->contains(carried->elevenLabsVoiceId)) {
            // A parsable stored colour is kept; otherwise the next palette colour is taken. That
            // call advances the counter even when addVoice then finds the voice already in the
            // cast and ignores the colour.
            const QString color =
                colorFromHex(carried->colorStripeHex) ? carried->colorStripeHex : colorHexString(nextVoiceColor());
            voiceToSet = addVoice(carried->elevenLabsVoiceId, carried->displayName, carried->castName, color).id;
        } else {
            // The cast name is preferred, and the display name is used when the cast name is
            // empty.
            missingName = carried->castName.isEmpty() ? carried->displayName : carried->castName;
        }
    }
    // When the preset's voice is missing or the preset has no voice, the line keeps its current
    // voice but still takes the preset's id and settings.
    updateLine(lineId, [&](ProjectLine &changed) {
        if (voiceToSet)
            changed.setVoiceId(voiceToSet);
        changed.setPresetId(preset.id);
        changed.setSettings(preset.settings());
    });
    // The undo step is registered even when the line already had this preset and these settings.
    registerUndo(std::move(before), QStringLiteral("Change Preset"));
    return missingName;
}

void ProjectController::savePresetReplacing(const QUuid &lineId)
{
    const std::optional<ProjectLine> found = line(lineId);
    // Only a line that names a preset can save into it. A preset id that no preset has also does
    // nothing.
    if (!found || !found->presetId())
        return;
    const QList<ProjectPreset> &presets = project_.presets;
    qsizetype index = -1;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (presets.at(i).id == *found->presetId()) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    ProjectPreset updated = presets.at(index);
    updated.setSettings(found->effectiveSettings(project_));
    // The saved voice becomes none when the line has no voice it can resolve.
    updated.voice = presetVoice(*found);
    // When nothing differs, the method returns without a snapshot, without marking the project
    // dirty and without registering an undo step.
    if (updated == presets.at(index))
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    changeProject([&](Project &project) { project.presets[index] = updated; });
    finishCastChange();
    registerUndo(std::move(before), QStringLiteral("Save Preset"));
}

// A new preset with a fresh id is always created, even when another preset already has the same
// name.
void ProjectController::savePresetNamed(const QString &name, const QUuid &lineId)
{
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    ProjectPreset created;
    created.id = QUuid::createUuid();
    created.name = name;
    created.setSettings(found->effectiveSettings(project_));
    created.voice = presetVoice(*found);
    changeProject([&](Project &project) { project.presets.append(created); });
    finishCastChange();
    // The line switches to the new preset after the preset list has changed, and both changes
    // share one undo step.
    updateLine(lineId, [&](ProjectLine &changed) { changed.setPresetId(created.id); });
    registerUndo(std::move(before), QStringLiteral("Save Preset"));
}

void ProjectController::deletePreset(const QUuid &presetId)
{
    // The project always keeps at least one preset; with fewer than two, nothing is deleted.
    if (project_.presets.size() < 2)
        return;
    QList<ProjectPreset> remaining;
    for (const ProjectPreset &candidate : std::as_const(project_.presets)) {
        if (candidate.id != presetId)
            remaining.append(candidate);
    }
    // Presets that share one id could all go at once; the last one stays.
    if (remaining.isEmpty())
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    // The fallback is the first remaining preset named exactly "Default", or the first remaining
    // preset when none has that name.
    ProjectPreset fallback = remaining.first();
    for (const ProjectPreset &candidate : std::as_const(remaining)) {
        if (candidate.name == u"Default") {
            fallback = candidate;
            break;
        }
    }
    const ProjectLineSettings fallbackSettings = fallback.settings();
    changeProject([&](Project &project) {
        project.presets = remaining;
        // Every line that used the deleted preset moves to the fallback and takes its settings,
        // replacing the line's own settings.
        for (ProjectLine &changed : project.lines) {
            if (changed.presetId() == presetId) {
                changed.setPresetId(fallback.id);
                changed.setSettings(fallbackSettings);
            }
        }
    });
    finishCastChange();
    registerUndo(std::move(before), QStringLiteral("Delete Preset"));
}

} // namespace quillora
