/*
 * Implements the project model's hashing, the conversion between a preset and line settings, the
 * shared default preset, new-project construction and the settings lookup for a line. Each qHash
 * overload feeds every member of its struct into ValueHash, so two values equal under the
 * defaulted operator== hash alike.
 */
#include "model/Project.h"

#include "model/ValueHash.h"
#include "platform/system/Clock.h"

#include <algorithm>

namespace quillora {

size_t qHash(const ProjectVoice &v, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(v.id)
        .add(v.elevenLabsVoiceId)
        .add(v.displayName)
        .add(v.castName)
        .add(v.colorStripeHex)
        .result();
}

size_t qHash(const ProjectPresetVoice &v, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(v.elevenLabsVoiceId)
        .add(v.displayName)
        .add(v.castName)
        .add(v.colorStripeHex)
        .result();
}

// settings and setSettings copy the same seven fields, so setSettings(settings()) leaves a preset
// unchanged; id, name and voice are part of neither.
ProjectLineSettings ProjectPreset::settings() const
{
    ProjectLineSettings s;
    s.stability = stability;
    s.similarityBoost = similarityBoost;
    s.style = style;
    s.speed = speed;
    s.model = model;
    s.mode = mode;
    s.directionMode = directionMode;
    return s;
}

void ProjectPreset::setSettings(const ProjectLineSettings &s)
{
    stability = s.stability;
    similarityBoost = s.similarityBoost;
    style = s.style;
    speed = s.speed;
    model = s.model;
    mode = s.mode;
    directionMode = s.directionMode;
}

size_t qHash(const ProjectPreset &p, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(p.id)
        .add(p.name)
        .add(p.directionMode)
        .add(p.model)
        .add(p.mode)
        .add(p.stability)
        .add(p.similarityBoost)
        .add(p.style)
        .add(p.speed)
        .add(p.voice)
        .result();
}

size_t qHash(const ProjectTab &t, size_t seed) noexcept
{
    return ValueHash(seed).add(t.id).add(t.name).add(t.lineIds).result();
}

const ProjectPreset &ProjectPreset::defaultPreset()
{
    // A function-local static is built once, even under concurrent first use.
    static const ProjectPreset preset = [] {
        ProjectPreset p;
        // The id is random per process, so an id saved from one run's default preset will not
        // match the next run's default preset.
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("Default");
        p.directionMode = DirectionMode::Text;
        p.model = QStringLiteral("v2");
        p.mode = QStringLiteral("Natural");
        p.stability = 0.5;
        p.similarityBoost = 0.75;
        p.style = 0.0;
        p.speed = 1.0;
        return p;
    }();
    return preset;
}

Project::Project(const QString &name) : Project(name, Clock::system().now()) {}

Project::Project(const QString &name, const QDateTime &now)
    : projectId(QUuid::createUuid()), projectName(name), createdAt(now), modifiedAt(now)
{
    // defaultTabs returns exactly one tab, so tabs.first() below has an element and the active tab
    // id is set from the start.
    const ProjectLine line(0);
    lines.append(line);
    tabs = defaultTabs(lines);
    activeTabId = tabs.first().id;
}

QList<ProjectTab> Project::defaultTabs(const QList<ProjectLine> &lines)
{
    // Pointers into the const list are sorted instead of copies, and they stay valid for the call.
    // Orders 2, 0, 2 for lines A, B, C give the tab B, A, C.
    QList<const ProjectLine *> sorted;
    sorted.reserve(lines.size());
    for (const ProjectLine &line : lines)
        sorted.append(&line);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProjectLine *a, const ProjectLine *b) { return a->order() < b->order(); });
    ProjectTab tab;
    tab.id = QUuid::createUuid();
    tab.name = QStringLiteral("Script 1");
    tab.lineIds.reserve(sorted.size());
    for (const ProjectLine *line : sorted)
        tab.lineIds.append(line->lineId());
    return {tab};
}

// A line's settings fall back on the presets, which only the project holds.
ProjectLineSettings ProjectLine::effectiveSettings(const Project &project) const
{
    // A line's own settings come first, then the first project preset whose id matches presetId,
    // then the fallback. A presetId that names no preset in the project also ends at the fallback,
    // not at the default preset.
    if (settings())
        return *settings();
    if (presetId()) {
        for (const ProjectPreset &preset : project.presets) {
            if (preset.id != *presetId())
                continue;
            return preset.settings();
        }
    }
    return ProjectLineSettings::fallback();
}

} // namespace quillora
