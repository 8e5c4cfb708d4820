#pragma once

#include "model/DirectionMode.h"

#include <QDateTime>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

struct Project;

// The generation settings of a line, a take or (as a copy) a preset. The
// numbers and keys are stored as the editors set them, unchecked.
struct ProjectLineSettings {
    double stability = 0.5;
    double similarityBoost = 0.75;
    double style = 0.0;
    double speed = 1.0;
    QString model;   // "v3", "v2" or "Flash"
    QString mode;    // with model "v3": "Creative", "Natural" or "Robust"
    DirectionMode directionMode = DirectionMode::Text;

    // The settings of a newly added line (model "v3").
    static ProjectLineSettings newLineDefaults();
    // What a line without settings and without a known preset is generated
    // with (model "v2").
    static ProjectLineSettings fallback();

    friend bool operator==(const ProjectLineSettings &, const ProjectLineSettings &) = default;
};
size_t qHash(const ProjectLineSettings &settings, size_t seed = 0) noexcept;

// One generated audio file of a line.
struct Take {
    QUuid id;
    QString filename;          // bare name inside the generated-audio folder
    QDateTime generatedAt;
    QUuid voiceId;
    std::optional<QUuid> presetId;
    ProjectLineSettings settingsSnapshot;
    qint64 characterCount = 0; // characters of the line's stored text

    friend bool operator==(const Take &, const Take &) = default;
};
size_t qHash(const Take &take, size_t seed = 0) noexcept;

// One direction-audio file of a line.
struct SourceRecording {
    QUuid id;
    QString filename;          // bare name inside the recordings folder
    QDateTime recordedAt;
    double durationSeconds = 0.0;

    friend bool operator==(const SourceRecording &, const SourceRecording &) = default;
};
size_t qHash(const SourceRecording &recording, size_t seed = 0) noexcept;

class ProjectLineData;

// One script line with its takes and direction audio. Implicitly shared: a
// copy costs one reference count, and changing a copy copies only that one
// line, so whole-document snapshots of large projects stay cheap.
class ProjectLine {
public:
    // An empty value (null id, order 0, no settings). Use ProjectLine(order)
    // for a new line.
    ProjectLine();
    // A new blank line: a new random id, the given order, empty text and
    // notes, the new-line settings, nothing else.
    explicit ProjectLine(qint64 order);
    ProjectLine(const ProjectLine &);
    ProjectLine(ProjectLine &&) noexcept;
    ProjectLine &operator=(const ProjectLine &);
    ProjectLine &operator=(ProjectLine &&) noexcept;
    ~ProjectLine();

    const QUuid &lineId() const;
    const QUuid &id() const { return lineId(); }
    qint64 order() const;
    const QString &text() const;
    const std::optional<QUuid> &voiceId() const;
    const std::optional<QUuid> &presetId() const;
    const std::optional<ProjectLineSettings> &settings() const;
    const QList<Take> &takes() const;
    const QList<SourceRecording> &sourceRecordings() const;
    const std::optional<QUuid> &activeTakeId() const;
    const std::optional<QUuid> &activeSourceId() const;
    const QString &notes() const;

    void setLineId(const QUuid &lineId);
    void setOrder(qint64 order);
    void setText(const QString &text);
    void setVoiceId(const std::optional<QUuid> &voiceId);
    void setPresetId(const std::optional<QUuid> &presetId);
    void setSettings(const std::optional<ProjectLineSettings> &settings);
    void setTakes(const QList<Take> &takes);
    void setSourceRecordings(const QList<SourceRecording> &recordings);
    void setActiveTakeId(const std::optional<QUuid> &takeId);
    void setActiveSourceId(const std::optional<QUuid> &sourceId);
    void setNotes(const QString &notes);

    // The first take whose id is activeTakeId; absent when there is none.
    std::optional<Take> activeTake() const;
    // The first source recording whose id is activeSourceId.
    std::optional<SourceRecording> activeSource() const;

    // The settings the line is generated with: its own settings; else those
    // of the first preset of `project` with the line's presetId; else the
    // fallback.
    ProjectLineSettings effectiveSettings(const Project &project) const;

    // True when both handles share one body (a copy not changed since).
    bool isSharedWith(const ProjectLine &other) const { return d == other.d; }

    friend bool operator==(const ProjectLine &a, const ProjectLine &b);

private:
    QSharedDataPointer<ProjectLineData> d;
};
size_t qHash(const ProjectLine &line, size_t seed = 0) noexcept;

} // namespace quillora
