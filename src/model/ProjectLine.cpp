/*
 * Implements the line model: hash functions for the settings, take and source-recording values,
 * and ProjectLine as a handle onto a ProjectLineData body held in a QSharedDataPointer. Const
 * getters read through the pointer's const access and never detach. Each setter goes through its
 * non-const access, which first copies the body when another handle still shares it. Equality and
 * qHash cover the same eleven fields, so lines that compare equal also hash alike.
 */
#include "model/ProjectLine.h"

#include "model/ValueHash.h"

namespace quillora {

// Only model and mode are set here; stability, similarity, style, speed and direction mode keep
// the member defaults from the header.
ProjectLineSettings ProjectLineSettings::newLineDefaults()
{
    ProjectLineSettings settings;
    settings.model = QStringLiteral("v3");
    settings.mode = QStringLiteral("Natural");
    return settings;
}

// Differs from newLineDefaults only in the model, "v2" instead of "v3".
ProjectLineSettings ProjectLineSettings::fallback()
{
    ProjectLineSettings settings;
    settings.model = QStringLiteral("v2");
    settings.mode = QStringLiteral("Natural");
    return settings;
}

// Feeds all seven members that the defaulted operator== compares, in declaration order, so equal
// settings give equal hashes; Take and SourceRecording below follow the same rule.
size_t qHash(const ProjectLineSettings &s, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(s.stability)
        .add(s.similarityBoost)
        .add(s.style)
        .add(s.speed)
        .add(s.model)
        .add(s.mode)
        .add(s.directionMode)
        .result();
}

size_t qHash(const Take &t, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(t.id)
        .add(t.filename)
        .add(t.generatedAt)
        .add(t.voiceId)
        .add(t.presetId)
        .add(t.settingsSnapshot)
        .add(t.characterCount)
        .result();
}

size_t qHash(const SourceRecording &r, size_t seed) noexcept
{
    return ValueHash(seed).add(r.id).add(r.filename).add(r.recordedAt).add(r.durationSeconds).result();
}

// The body behind each ProjectLine handle; copying it duplicates every field, including both
// lists.
class ProjectLineData : public QSharedData {
public:
    QUuid lineId;
    qint64 order = 0;
    QString text;
    std::optional<QUuid> voiceId;
    std::optional<QUuid> presetId;
    std::optional<ProjectLineSettings> settings;
    QList<Take> takes;
    QList<SourceRecording> sourceRecordings;
    std::optional<QUuid> activeTakeId;
    std::optional<QUuid> activeSourceId;
    QString notes;

    // A member-wise comparison that operator== falls back to when two handles hold different
    // bodies.
    bool sameFields(const ProjectLineData &o) const
    {
        return lineId == o.lineId && order == o.order && text == o.text && voiceId == o.voiceId
            && presetId == o.presetId && settings == o.settings && takes == o.takes
            && sourceRecordings == o.sourceRecordings && activeTakeId == o.activeTakeId
            && activeSourceId == o.activeSourceId && notes == o.notes;
    }
};

namespace {
// Every default-constructed line shares one empty body until it is changed.
const QSharedDataPointer<ProjectLineData> &emptyLineData()
{
    // Built on first use and never changed: any setter on a default-constructed line detaches it
    // from this body before writing.
    static const QSharedDataPointer<ProjectLineData> empty(new ProjectLineData);
    return empty;
}
} // namespace

ProjectLine::ProjectLine() : d(emptyLineData()) {}

// Gets a body of its own, so no later setter has to copy the shared empty one.
ProjectLine::ProjectLine(qint64 order) : d(new ProjectLineData)
{
    d->lineId = QUuid::createUuid();
    d->order = order;
    d->settings = ProjectLineSettings::newLineDefaults();
}

ProjectLine::ProjectLine(const ProjectLine &) = default;
ProjectLine::ProjectLine(ProjectLine &&) noexcept = default;
ProjectLine &ProjectLine::operator=(const ProjectLine &) = default;
ProjectLine &ProjectLine::operator=(ProjectLine &&) noexcept = default;
ProjectLine::~ProjectLine() = default;

// Getters hand out references into the body, which stay valid only until a setter on this handle
// detaches or rewrites it.
const QUuid &ProjectLine::lineId() const { return d->lineId; }
qint64 ProjectLine::order() const { return d->order; }
const QString &ProjectLine::text() const { return d->text; }
const std::optional<QUuid> &ProjectLine::voiceId() const { return d->voiceId; }
const std::optional<QUuid> &ProjectLine::presetId() const { return d->presetId; }
const std::optional<ProjectLineSettings> &ProjectLine::settings() const { return d->settings; }
const QList<Take> &ProjectLine::takes() const { return d->takes; }
const QList<SourceRecording> &ProjectLine::sourceRecordings() const { return d->sourceRecordings; }
const std::optional<QUuid> &ProjectLine::activeTakeId() const { return d->activeTakeId; }
const std::optional<QUuid> &ProjectLine::activeSourceId() const { return d->activeSourceId; }
const QString &ProjectLine::notes() const { return d->notes; }

// Each setter writes through non-const d, which detaches first, so other copies of the line keep
// their old values.
void ProjectLine::setLineId(const QUuid &lineId) { d->lineId = lineId; }
void ProjectLine::setOrder(qint64 order) { d->order = order; }
void ProjectLine::setText(const QString &text) { d->text = text; }
void ProjectLine::setVoiceId(const std::optional<QUuid> &voiceId) { d->voiceId = voiceId; }
void ProjectLine::setPresetId(const std::optional<QUuid> &presetId) { d->presetId = presetId; }
void ProjectLine::setSettings(const std::optional<ProjectLineSettings> &settings) { d->settings = settings; }
void ProjectLine::setTakes(const QList<Take> &takes) { d->takes = takes; }
void ProjectLine::setSourceRecordings(const QList<SourceRecording> &recordings) { d->sourceRecordings = recordings; }
void ProjectLine::setActiveTakeId(const std::optional<QUuid> &takeId) { d->activeTakeId = takeId; }
void ProjectLine::setActiveSourceId(const std::optional<QUuid> &sourceId) { d->activeSourceId = sourceId; }
void ProjectLine::setNotes(const QString &notes) { d->notes = notes; }

namespace {
// Returns a copy of the first item whose id matches. An absent id or no match gives nullopt, and
// with duplicate ids the earliest item wins.
template <typename T>
std::optional<T> firstWithId(const QList<T> &items, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    for (const T &item : items)
        if (item.id == *id)
            return item;
    return std::nullopt;
}
} // namespace

// A stale activeTakeId that no take carries yields nullopt rather than an error.
std::optional<Take> ProjectLine::activeTake() const
{
    return firstWithId(d->takes, d->activeTakeId);
}

std::optional<SourceRecording> ProjectLine::activeSource() const
{
    return firstWithId(d->sourceRecordings, d->activeSourceId);
}

// A shared body short-cuts to true; otherwise every field is compared, so two separately built
// lines with identical values are equal.
bool operator==(const ProjectLine &a, const ProjectLine &b)
{
    return a.d == b.d || a.d->sameFields(*b.d);
}

// Hashes the same fields that sameFields compares, reading them through the getters, so hashing
// never detaches the body.
size_t qHash(const ProjectLine &line, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(line.lineId())
        .add(line.order())
        .add(line.text())
        .add(line.voiceId())
        .add(line.presetId())
        .add(line.settings())
        .add(line.takes())
        .add(line.sourceRecordings())
        .add(line.activeTakeId())
        .add(line.activeSourceId())
        .add(line.notes())
        .result();
}

} // namespace quillora
