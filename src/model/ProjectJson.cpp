/*
 * Converts a Project and its parts to and from JSON through the reader and writer classes. Each
 * read function pulls its keys from a JsonObjectReader. The reader remembers a failed read and
 * reports it through failed(), so the functions read a batch of keys and then check once. Each
 * write function emits its keys in alphabetical order. Dates inside lines and takes use the form
 * the caller picks through JsonDateForm, while project-level dates are always text. After its
 * strict reads, readProject repairs repeated ids and missing tabs so the decoded project stays
 * consistent.
 */
#include "model/ProjectJson.h"

#include "model/SafeFileName.h"
#include "platform/formats/InternetDateTime.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace quillora {

namespace {

using Kind = JsonDecodeError::Kind;

// 00:00:00 UTC on 1 January 2001, in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = Q_INT64_C(978307200000);
// About ±3 million years: anything beyond is not a date we could have written,
// and stays far inside what a 64-bit millisecond count holds.
constexpr double referenceSecondsLimit = 1e14;

// In the number form the value is seconds since the 2001 reference date, rounded to the nearest
// millisecond: 86400.25 gives 978307200000 + 86400250 ms, 00:00:00.250 UTC on 2 January 2001.
QDateTime readDate(JsonObjectReader &object, QStringView key, JsonDateForm dates)
{
    if (dates == JsonDateForm::InternetDateTime)
        return object.date(key);
    const double seconds = object.number(key);
    // A missing or non-numeric key has already failed the reader, so no range error is added on
    // top of it.
    if (object.failed())
        return {};
    // Written as a negated less-than so that NaN, for which every comparison is false, fails too,
    // as do both infinities. Within the limit, seconds × 1000 stays under 1e17, far below the
    // qint64 maximum, so the sum cannot overflow.
    if (!(std::fabs(seconds) < referenceSecondsLimit)) {
        object.fail(key, Kind::DataCorrupted, QStringLiteral("Date %1 is out of range").arg(seconds));
        return {};
    }
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + std::llround(seconds * 1000.0), Qt::UTC);
    // A date the project file could not hold would make the next save fail.
    if (!isWritableInternetDateTime(date)) {
        object.fail(key, Kind::DataCorrupted, QStringLiteral("Date %1 is out of range").arg(seconds));
        return {};
    }
    return date;
}

void writeDate(JsonWriter &w, const QDateTime &date, JsonDateForm dates)
{
    // An invalid date goes to w.date in either form, so the number form never writes a count
    // computed from an invalid date. Otherwise 2001-01-02T00:00:00.250Z becomes (978393600250 −
    // 978307200000) / 1000 = 86400.25.
    if (dates == JsonDateForm::InternetDateTime || !date.isValid())
        w.date(date);
    else
        w.number(double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0);
}

DirectionMode readDirectionMode(JsonObjectReader &object, QStringView key)
{
    const QString text = object.string(key);
    // Text is only a placeholder returned alongside a recorded failure.
    if (object.failed())
        return DirectionMode::Text;
    if (const auto mode = parseDirectionMode(text))
        return *mode;
    object.fail(key, Kind::DataCorrupted,
                QStringLiteral("Cannot initialize DirectionMode from invalid String value %1").arg(text));
    return DirectionMode::Text;
}

QUuid readUuid(JsonValueReader &value)
{
    // Adapter with the element-reader signature that array() takes, for lists of ids.
    return value.toUuid();
}

// --- values

ProjectLineSettings readSettings(JsonObjectReader object)
{
    // All seven keys are required; the same keys serve line settings, take snapshots and presets.
    ProjectLineSettings s;
    s.stability = object.number(u"stability");
    s.similarityBoost = object.number(u"similarity_boost");
    s.style = object.number(u"style");
    s.speed = object.number(u"speed");
    s.model = object.string(u"model");
    s.mode = object.string(u"mode");
    s.directionMode = readDirectionMode(object, u"direction_mode");
    return s;
}

void writeSettings(JsonWriter &w, const ProjectLineSettings &s)
{
    w.beginObject();
    w.key("direction_mode").string(rawValue(s.directionMode));
    w.key("mode").string(s.mode);
    w.key("model").string(s.model);
    w.key("similarity_boost").number(s.similarityBoost);
    w.key("speed").number(s.speed);
    w.key("stability").number(s.stability);
    w.key("style").number(s.style);
    w.endObject();
}

Take readTake(JsonValueReader &value, JsonDateForm dates)
{
    JsonObjectReader object = value.toObject();
    Take t;
    t.id = object.uuid(u"id");
    t.filename = safeFileName(object.string(u"filename"));
    t.generatedAt = readDate(object, u"generated_at", dates);
    t.voiceId = object.uuid(u"voice_id");
    // preset_id is optional and writeTake omits it when absent, so a take without a preset
    // round-trips.
    t.presetId = object.optionalUuid(u"preset_id");
    t.settingsSnapshot = readSettings(object.object(u"settings_snapshot"));
    t.characterCount = object.integer(u"character_count");
    return t;
}

void writeTake(JsonWriter &w, const Take &t, JsonDateForm dates)
{
    w.beginObject();
    w.key("character_count").integer(t.characterCount);
    w.key("filename").string(t.filename);
    writeDate(w.key("generated_at"), t.generatedAt, dates);
    w.key("id").uuid(t.id);
    if (t.presetId)
        w.key("preset_id").uuid(*t.presetId);
    writeSettings(w.key("settings_snapshot"), t.settingsSnapshot);
    w.key("voice_id").uuid(t.voiceId);
    w.endObject();
}

SourceRecording readRecording(JsonValueReader &value, JsonDateForm dates)
{
    JsonObjectReader object = value.toObject();
    SourceRecording r;
    r.id = object.uuid(u"id");
    r.filename = safeFileName(object.string(u"filename"));
    r.recordedAt = readDate(object, u"recorded_at", dates);
    r.durationSeconds = object.number(u"duration_seconds");
    return r;
}

void writeRecording(JsonWriter &w, const SourceRecording &r, JsonDateForm dates)
{
    w.beginObject();
    w.key("duration_seconds").number(r.durationSeconds);
    w.key("filename").string(r.filename);
    w.key("id").uuid(r.id);
    writeDate(w.key("recorded_at"), r.recordedAt, dates);
    w.endObject();
}

ProjectVoice readVoice(JsonValueReader &value)
{
    JsonObjectReader object = value.toObject();
    ProjectVoice v;
    v.id = object.uuid(u"id");
    // Every key but id has a default: a missing display_name gives "Voice", and a missing
    // cast_name takes the display name after that default, so a voice with neither gets "Voice"
    // for both.
    v.elevenLabsVoiceId = object.optionalString(u"elevenlabs_voice_id").value_or(QString());
    v.displayName = object.optionalString(u"display_name").value_or(QStringLiteral("Voice"));
    v.castName = object.optionalString(u"cast_name").value_or(v.displayName);
    // color_stripe_hex is tried before color_stripe; writeVoice writes only color_stripe_hex, so a
    // colour read from color_stripe is saved under that key.
    v.colorStripeHex = object.optionalString(u"color_stripe_hex")
                           .or_else([&] { return object.optionalString(u"color_stripe"); })
                           .value_or(QStringLiteral("#7F78DE"));
    return v;
}

void writeVoice(JsonWriter &w, const ProjectVoice &v)
{
    w.beginObject();
    w.key("cast_name").string(v.castName);
    w.key("color_stripe_hex").string(v.colorStripeHex);
    w.key("display_name").string(v.displayName);
    w.key("elevenlabs_voice_id").string(v.elevenLabsVoiceId);
    w.key("id").uuid(v.id);
    w.endObject();
}

// A preset's voice is read on its own: whatever is wrong with it costs the
// preset its voice, not the whole project.
std::optional<ProjectPresetVoice> readPresetVoice(const QJsonValue &raw, const QString &path)
{
    // A decoder of its own keeps this voice's failure out of the project's decoder; its error is
    // dropped, and the caller sees only nullopt.
    JsonDecoder decoder;
    JsonObjectReader object = decoder.object(raw, path);
    ProjectPresetVoice v;
    v.elevenLabsVoiceId = object.string(u"elevenlabs_voice_id");
    // Checked only when the string itself was read, so a missing key counts as one failure, not
    // two.
    if (!object.failed() && v.elevenLabsVoiceId.isEmpty())
        object.fail(u"elevenlabs_voice_id", Kind::DataCorrupted,
                    QStringLiteral("Preset voice has an empty ElevenLabs voice ID"));
    v.displayName = object.optionalString(u"display_name").value_or(QStringLiteral("Voice"));
    v.castName = object.optionalString(u"cast_name").value_or(v.displayName);
    v.colorStripeHex = object.optionalString(u"color_stripe_hex").value_or(QStringLiteral("#7F78DE"));
    if (decoder.failed())
        return std::nullopt;
    return v;
}

void writePresetVoice(JsonWriter &w, const ProjectPresetVoice &v)
{
    w.beginObject();
    w.key("cast_name").string(v.castName);
    w.key("color_stripe_hex").string(v.colorStripeHex);
    w.key("display_name").string(v.displayName);
    w.key("elevenlabs_voice_id").string(v.elevenLabsVoiceId);
    w.endObject();
}

ProjectPreset readPreset(JsonValueReader &value)
{
    JsonObjectReader object = value.toObject();
    ProjectPreset p;
    p.id = object.uuid(u"id");
    p.name = object.string(u"name");
    // A preset holds the seven settings under the same keys as a line.
    p.setSettings(readSettings(object));
    // The voice is read only while the preset has no failure, and it is read from its raw JSON, so
    // a bad voice never fails the preset's own reader.
    if (object.has(u"voice") && !object.failed())
        p.voice = readPresetVoice(object.raw().value(u"voice"), object.pathOf(u"voice"));
    return p;
}

void writePreset(JsonWriter &w, const ProjectPreset &p)
{
    w.beginObject();
    w.key("direction_mode").string(rawValue(p.directionMode));
    w.key("id").uuid(p.id);
    w.key("mode").string(p.mode);
    w.key("model").string(p.model);
    w.key("name").string(p.name);
    w.key("similarity_boost").number(p.similarityBoost);
    w.key("speed").number(p.speed);
    w.key("stability").number(p.stability);
    w.key("style").number(p.style);
    if (p.voice)
        writePresetVoice(w.key("voice"), *p.voice);
    w.endObject();
}

ProjectTab readTab(JsonValueReader &value)
{
    JsonObjectReader object = value.toObject();
    ProjectTab t;
    t.id = object.uuid(u"id");
    t.name = object.string(u"name");
    // Each id goes through readUuid, so one malformed id fails the whole read.
    t.lineIds = object.array(u"line_ids", readUuid);
    return t;
}

void writeUuids(JsonWriter &w, const QList<QUuid> &ids)
{
    w.beginArray();
    for (const QUuid &id : ids)
        w.uuid(id);
    w.endArray();
}

void writeTab(JsonWriter &w, const ProjectTab &t)
{
    w.beginObject();
    w.key("id").uuid(t.id);
    writeUuids(w.key("line_ids"), t.lineIds);
    w.key("name").string(t.name);
    w.endObject();
}

SelectionState readSelection(JsonObjectReader object)
{
    SelectionState s;
    // Inside a present selection object, selected_line_ids is required and active_line_id is
    // optional.
    s.selectedLineIds = object.array(u"selected_line_ids", readUuid);
    s.activeLineId = object.optionalUuid(u"active_line_id");
    return s;
}

void writeSelection(JsonWriter &w, const SelectionState &s)
{
    w.beginObject();
    if (s.activeLineId)
        w.key("active_line_id").uuid(*s.activeLineId);
    writeUuids(w.key("selected_line_ids"), s.selectedLineIds);
    w.endObject();
}

AudioSettings readAudioSettings(JsonObjectReader object)
{
    AudioSettings a;
    // All three keys are required, and readProject reads audio_settings itself as a required
    // object.
    a.sampleRate = object.integer(u"sample_rate");
    a.bitDepth = object.integer(u"bit_depth");
    a.format = object.string(u"format");
    return a;
}

template <typename T, typename Write>
void writeList(JsonWriter &w, const QList<T> &items, Write write)
{
    w.beginArray();
    for (const T &item : items)
        write(w, item);
    w.endArray();
}

} // namespace

ProjectLine readProjectLine(JsonValueReader &value, JsonDateForm dates)
{
    // Required keys are line_id, order, text, takes, source_recordings and notes; voice, preset,
    // settings and both active ids are optional. The active ids are not checked against the line's
    // takes or recordings.
    JsonObjectReader object = value.toObject();
    ProjectLine line;
    line.setLineId(object.uuid(u"line_id"));
    line.setOrder(object.integer(u"order"));
    line.setText(object.string(u"text"));
    line.setVoiceId(object.optionalUuid(u"voice_id"));
    line.setPresetId(object.optionalUuid(u"preset_id"));
    if (auto settings = object.optionalObject(u"settings"))
        line.setSettings(readSettings(*settings));
    line.setTakes(object.array(u"takes", [dates](JsonValueReader &v) { return readTake(v, dates); }));
    line.setSourceRecordings(
        object.array(u"source_recordings", [dates](JsonValueReader &v) { return readRecording(v, dates); }));
    line.setActiveTakeId(object.optionalUuid(u"active_take_id"));
    line.setActiveSourceId(object.optionalUuid(u"active_source_id"));
    line.setNotes(object.string(u"notes"));
    return line;
}

void writeProjectLine(JsonWriter &w, const ProjectLine &line, JsonDateForm dates)
{
    w.beginObject();
    // Optional values are left out when absent, matching the optional reads, so a line
    // round-trips.
    if (line.activeSourceId())
        w.key("active_source_id").uuid(*line.activeSourceId());
    if (line.activeTakeId())
        w.key("active_take_id").uuid(*line.activeTakeId());
    w.key("line_id").uuid(line.lineId());
    w.key("notes").string(line.notes());
    w.key("order").integer(line.order());
    if (line.presetId())
        w.key("preset_id").uuid(*line.presetId());
    if (line.settings())
        writeSettings(w.key("settings"), *line.settings());
    writeList(w.key("source_recordings"), line.sourceRecordings(),
              [dates](JsonWriter &w2, const SourceRecording &r) { writeRecording(w2, r, dates); });
    writeList(w.key("takes"), line.takes(),
              [dates](JsonWriter &w2, const Take &t) { writeTake(w2, t, dates); });
    w.key("text").string(line.text());
    if (line.voiceId())
        w.key("voice_id").uuid(*line.voiceId());
    w.endObject();
}

Project readProject(JsonValueReader &value)
{
    JsonObjectReader object = value.toObject();
    Project p;
    p.schemaVersion = object.integer(u"schema_version");
    p.projectId = object.uuid(u"project_id");
    p.projectName = object.string(u"project_name");
    p.createdAt = object.date(u"created_at");
    p.modifiedAt = object.date(u"modified_at");
    p.audioSettings = readAudioSettings(object.object(u"audio_settings"));
    // Missing voices, presets and lines arrays become empty lists.
    p.voices = object.optionalArray(u"voices", readVoice).value_or(QList<ProjectVoice>());
    p.presets = object.optionalArray(u"presets", readPreset).value_or(QList<ProjectPreset>());
    p.lines = object.optionalArray(u"lines", [](JsonValueReader &v) {
                        return readProjectLine(v, JsonDateForm::InternetDateTime);
                    }).value_or(QList<ProjectLine>());
    // Stops before the repairs, so they only ever run over a fully read line list.
    if (object.failed())
        return {};

    // A repeated line id goes to the first line that has it; each later line
    // with it gets a new id.
    struct Renumbered {
        QUuid from;
        QUuid to;
    };
    QList<Renumbered> renumbered;
    {
        QSet<QUuid> seen;
        seen.reserve(p.lines.size());
        // Example: line ids A, B, A leave the first A alone, give the third line a fresh id X and
        // record A as renumbered to X. The fresh id is what goes into seen.
        for (ProjectLine &line : p.lines) {
            if (seen.contains(line.lineId())) {
                const QUuid fresh = QUuid::createUuid();
                renumbered.append({line.lineId(), fresh});
                line.setLineId(fresh);
            }
            seen.insert(line.lineId());
        }
    }

    if (auto selection = object.optionalObject(u"selection"))
        p.selection = readSelection(*selection);
    p.pronunciations = object.optionalArray(u"pronunciations", [](JsonValueReader &v) {
                                 return PronunciationEntry::fromJson(v);
                             }).value_or(QList<PronunciationEntry>());
    p.tabs = object.optionalArray(u"tabs", readTab).value_or(QList<ProjectTab>());
    if (object.failed())
        return {};

    {
        QSet<QUuid> seen;
        // The first tab with a repeated id keeps it, so an active_tab_id naming that id selects
        // the first such tab; later tabs get fresh ids that nothing refers to.
        for (ProjectTab &tab : p.tabs) {
            if (seen.contains(tab.id))
                tab.id = QUuid::createUuid();
            seen.insert(tab.id);
        }
    }

    if (p.tabs.isEmpty()) {
        // A missing tabs array and an empty one both end here, with one tab listing every line by
        // order.
        p.tabs = Project::defaultTabs(p.lines);
    } else {
        // Tabs name lines by id, so a renumbered line would be in no tab and
        // never shown: it joins the first tab that listed the repeated id.
        if (!renumbered.isEmpty()) {
            // firstTab maps each repeated id to the index of the first tab listing it, or -1 while
            // no tab has. Example: A renumbered to X with tabs [B], [A, C], [A] sets A to 1, and
            // the second tab becomes [A, C, X].
            QHash<QUuid, qsizetype> firstTab;
            for (const Renumbered &r : std::as_const(renumbered))
                firstTab.insert(r.from, -1);
            for (qsizetype t = 0; t < p.tabs.size(); ++t) {
                for (const QUuid &id : std::as_const(p.tabs.at(t).lineIds)) {
                    const auto found = firstTab.find(id);
                    // Only a still-negative slot is set, so the earliest tab wins. An id repeated
                    // three times has two records with the same from, and both new ids join that
                    // tab.
                    if (found != firstTab.end() && *found < 0)
                        *found = t;
                }
            }
            for (const Renumbered &r : std::as_const(renumbered)) {
                // A repeated id that no tab lists leaves its renumbered line in no tab.
                if (const qsizetype tab = firstTab.value(r.from, -1); tab >= 0)
                    p.tabs[tab].lineIds.append(r.to);
            }
        }
    }

    p.activeTabId = object.optionalUuid(u"active_tab_id");
    if (!p.activeTabId)
        p.activeTabId = p.tabs.first().id;
    // optionalUuid can still fail on a malformed active_tab_id, so the result is checked once
    // more.
    if (object.failed())
        return {};
    return p;
}

void writeProject(JsonWriter &w, const Project &p)
{
    w.beginObject();
    // Keys are in alphabetical order, nested ones too; project dates are always text, and lines
    // use the text form.
    if (p.activeTabId)
        w.key("active_tab_id").uuid(*p.activeTabId);
    w.key("audio_settings").beginObject();
    w.key("bit_depth").integer(p.audioSettings.bitDepth);
    w.key("format").string(p.audioSettings.format);
    w.key("sample_rate").integer(p.audioSettings.sampleRate);
    w.endObject();
    w.key("created_at").date(p.createdAt);
    writeList(w.key("lines"), p.lines, [](JsonWriter &w2, const ProjectLine &line) {
        writeProjectLine(w2, line, JsonDateForm::InternetDateTime);
    });
    w.key("modified_at").date(p.modifiedAt);
    writeList(w.key("presets"), p.presets, writePreset);
    w.key("project_id").uuid(p.projectId);
    w.key("project_name").string(p.projectName);
    writeList(w.key("pronunciations"), p.pronunciations,
              [](JsonWriter &w2, const PronunciationEntry &e) { e.toJson(w2); });
    w.key("schema_version").integer(p.schemaVersion);
    // selection is always written, though readProject accepts a file without it.
    writeSelection(w.key("selection"), p.selection);
    writeList(w.key("tabs"), p.tabs, writeTab);
    writeList(w.key("voices"), p.voices, writeVoice);
    w.endObject();
}

Result<QByteArray, JsonEncodeError> encodeProject(const Project &project)
{
    // About 1.7 kB a line with two takes; a close guess saves regrowing.
    JsonWriter writer(JsonWriter::Style::Pretty, 4096 + project.lines.size() * 2048);
    writeProject(writer, project);
    // On a writer error, such as a NaN number or an invalid date, the partial output is discarded
    // and the error is returned.
    if (writer.failed())
        return failure(*writer.error());
    return writer.take();
}

Result<Project, JsonDecodeError> decodeProject(QByteArrayView json)
{
    auto parsed = parseJson(json);
    // A text that is not JSON fails with the parser's error, before any key is read.
    if (!parsed)
        return failure(parsed.error());
    return decodeProject(*parsed);
}

Result<Project, JsonDecodeError> decodeProject(const QJsonValue &parsed)
{
    // One decoder backs every reader in the read. readProject returns an empty project when it
    // sees a failure, but the caller gets the decoder's error with its key path.
    JsonDecoder decoder;
    JsonValueReader root = decoder.value(parsed);
    Project project = readProject(root);
    if (decoder.failed())
        return failure(*decoder.error());
    return project;
}

} // namespace quillora
