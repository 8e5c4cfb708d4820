/*
 * Moves script lines between a QMimeData and the model as one compact JSON payload, and makes the
 * fresh copies that a paste inserts. write encodes every line and checks the result before it
 * touches the clipboard. read repeats the size check, then decodes through a single JsonDecoder
 * whose failure rejects the whole payload. canPaste is built on read, and makePastedCopy gives new
 * ids through the local renumber helper.
 */
#include "model/ScriptLinePasteboard.h"

#include "model/ProjectJson.h"

#include <QMimeData>

namespace quillora {

QString ScriptLinePasteboard::linesType()
{
    return QStringLiteral("com.bramblecote.quillora.lines");
}

bool ScriptLinePasteboard::write(const QList<ProjectLine> &lines, const QUuid &projectId, QMimeData &pasteboard)
{
    if (lines.isEmpty())
        return false;
    JsonWriter writer(JsonWriter::Style::Compact, lines.size() * 1024);
    writer.beginObject();
    writer.key("version").integer(1);
    writer.key("projectId").uuid(projectId);
    writer.key("lines").beginArray();
    for (const ProjectLine &line : lines)
        writeProjectLine(writer, line, JsonDateForm::SecondsSinceReferenceDate);
    writer.endArray();
    writer.endObject();
    // The checks come before pasteboard.clear(), so a refused write leaves whatever the clipboard
    // held before.
    if (writer.failed())
        return false;
    const QByteArray bytes = writer.take();
    if (bytes.size() > maximumPayloadSize)
        return false;
    pasteboard.clear();
    pasteboard.setData(linesType(), bytes);
    return true;
}

std::optional<ScriptLinePasteboard::Payload> ScriptLinePasteboard::read(const QMimeData &pasteboard)
{
    const QString type = linesType();
    if (!pasteboard.hasFormat(type))
        return std::nullopt;
    const QByteArray bytes = pasteboard.data(type);
    // Oversized data is refused before parsing, so a foreign program cannot make the parse run
    // over a huge buffer.
    if (bytes.isEmpty() || bytes.size() > maximumPayloadSize)
        return std::nullopt;
    const auto parsed = parseJson(bytes);
    if (!parsed)
        return std::nullopt;
    JsonDecoder decoder;
    JsonObjectReader object = decoder.object(*parsed);
    Payload payload;
    payload.version = object.integer(u"version");
    payload.projectId = object.uuid(u"projectId");
    payload.lines = object.array(u"lines", [](JsonValueReader &value) {
        return readProjectLine(value, JsonDateForm::SecondsSinceReferenceDate);
    });
    // Failures are checked once, after every field has been read, so one bad line or field
    // discards the whole payload.
    if (decoder.failed())
        return std::nullopt;
    return payload;
}

bool ScriptLinePasteboard::canPaste(const std::optional<QUuid> &projectId, const QMimeData &pasteboard)
{
    const auto payload = read(pasteboard);
    if (!payload || payload->lines.isEmpty())
        return false;
    // With no project given, lines from any project may be pasted; otherwise the stored projectId
    // must match exactly.
    return !projectId || *projectId == payload->projectId;
}

namespace {
// Gives every item a new id and answers the new id of the first item that
// had `active`.
template <typename T>
std::optional<QUuid> renumber(QList<T> &items, const std::optional<QUuid> &active)
{
    std::optional<QUuid> newActive;
    for (T &item : items) {
        const QUuid fresh = QUuid::createUuid();
        // For takes A and B with B active, newActive becomes B's fresh id. When active is absent
        // or matches no item, the result is nullopt and the copy has no active item.
        if (!newActive && active && item.id == *active)
            newActive = fresh;
        item.id = fresh;
    }
    return newActive;
}
} // namespace

ProjectLine ScriptLinePasteboard::makePastedCopy(const ProjectLine &line)
{
    ProjectLine copy = line;
    copy.setLineId(QUuid::createUuid());
    // Takes and recordings are renumbered on local copies of the lists and then set back, because
    // the line hands them out by value.
    QList<Take> takes = line.takes();
    copy.setActiveTakeId(renumber(takes, line.activeTakeId()));
    copy.setTakes(takes);
    QList<SourceRecording> recordings = line.sourceRecordings();
    copy.setActiveSourceId(renumber(recordings, line.activeSourceId()));
    copy.setSourceRecordings(recordings);
    return copy;
}

} // namespace quillora
