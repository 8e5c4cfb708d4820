#pragma once

#include "model/DirectionMode.h"
#include "model/ProjectLine.h"
#include "model/PronunciationEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// The project's audio format.
struct AudioSettings {
    qint64 sampleRate = 48000;
    qint64 bitDepth = 24;
    QString format = QStringLiteral("wav");
};

// One voice of the project's cast; a line's voiceId names it.
struct ProjectVoice {
    QUuid id;
    QString elevenLabsVoiceId; // the service's voice id; may be empty
    QString displayName;
    QString castName;          // the character the voice speaks for
    QString colorStripeHex;    // "#RRGGBB"

    friend bool operator==(const ProjectVoice &, const ProjectVoice &) = default;
};
size_t qHash(const ProjectVoice &voice, size_t seed = 0) noexcept;

// The voice a preset carries.
struct ProjectPresetVoice {
    QString elevenLabsVoiceId; // never empty once read from a file
    QString displayName;
    QString castName;
    QString colorStripeHex;

    friend bool operator==(const ProjectPresetVoice &, const ProjectPresetVoice &) = default;
};
size_t qHash(const ProjectPresetVoice &voice, size_t seed = 0) noexcept;

// A named set of generation settings with an optional voice.
struct ProjectPreset {
    QUuid id;
    QString name;
    DirectionMode directionMode = DirectionMode::Text;
    QString model;
    QString mode;
    double stability = 0.0;
    double similarityBoost = 0.0;
    double style = 0.0;
    double speed = 0.0;
    std::optional<ProjectPresetVoice> voice;

    // The preset's generation settings as a line holds them, and back.
    ProjectLineSettings settings() const;
    void setSettings(const ProjectLineSettings &settings);

    // "Default": text, "v2", "Natural", 0.5, 0.75, 0.0, 1.0, no voice; built
    // once per run, so its id is the same for the whole run.
    static const ProjectPreset &defaultPreset();

    friend bool operator==(const ProjectPreset &, const ProjectPreset &) = default;
};
size_t qHash(const ProjectPreset &preset, size_t seed = 0) noexcept;

// A script tab: the lines it shows, in display order.
struct ProjectTab {
    QUuid id;
    QString name;
    QList<QUuid> lineIds;

    friend bool operator==(const ProjectTab &, const ProjectTab &) = default;
};
size_t qHash(const ProjectTab &tab, size_t seed = 0) noexcept;

// The saved line selection.
struct SelectionState {
    QList<QUuid> selectedLineIds;
    std::optional<QUuid> activeLineId;
};

// The project document. Every member is implicitly shared (lines share their
// bodies one by one), so copying a whole project costs a few reference counts.
// References between values are by id and are not checked here.
struct Project {
    // An empty value. Use Project(name) for a new project.
    Project() = default;
    // A new project: new ids, both dates the current time, 48 kHz 24-bit
    // "wav", one blank line in one tab "Script 1", which is the active tab.
    explicit Project(const QString &name);
    Project(const QString &name, const QDateTime &now);

    qint64 schemaVersion = 1;
    QUuid projectId;
    QString projectName;
    QDateTime createdAt;
    QDateTime modifiedAt;
    AudioSettings audioSettings;
    QList<ProjectVoice> voices;
    QList<ProjectPreset> presets;
    QList<ProjectLine> lines;
    SelectionState selection;
    QList<PronunciationEntry> pronunciations;
    QList<ProjectTab> tabs;
    std::optional<QUuid> activeTabId;

    // One tab "Script 1" with a new id, listing the given lines by ascending
    // order (a stable sort: equal orders keep their list order).
    static QList<ProjectTab> defaultTabs(const QList<ProjectLine> &lines);
};

} // namespace quillora
