#pragma once

#include "model/Project.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"
#include "platform/Result.h"

#include <QJsonValue>
#include <QByteArray>
#include <QByteArrayView>

namespace quillora {

// How dates inside lines are written: internet date-time text (whole
// seconds) in the project file, a number of seconds since 1 January 2001 UTC
// in the line pasteboard payload.
enum class JsonDateForm { InternetDateTime, SecondsSinceReferenceDate };

// The project file: pretty-printed, keys sorted at every level, dates as
// internet date-time text. Fails only on a number JSON cannot hold (NaN,
// infinity) or an invalid date, naming its key path.
Result<QByteArray, JsonEncodeError> encodeProject(const Project &project);

// Reads a project file strictly: any missing required key, wrong type,
// fractional integer, malformed id, date or direction mode fails the whole
// read with the key path of the failure. Repairs on the way: repeated line
// ids and tab ids are renumbered (a renumbered line is added to the end of
// the first tab that listed the repeated id, so it stays visible), a missing
// or empty tab list becomes one default tab, and a missing active tab id
// becomes the first tab's. A preset's voice that cannot be read is dropped.
// The schema version is read but not checked.
Result<Project, JsonDecodeError> decodeProject(QByteArrayView json);
// The same over JSON already parsed (the store looks at the schema first).
Result<Project, JsonDecodeError> decodeProject(const QJsonValue &parsed);
Project readProject(JsonValueReader &value);
void writeProject(JsonWriter &writer, const Project &project);

// One line in its keyed form, with the given date form; used by the project
// file and the line pasteboard.
ProjectLine readProjectLine(JsonValueReader &value, JsonDateForm dates);
void writeProjectLine(JsonWriter &writer, const ProjectLine &line, JsonDateForm dates);

} // namespace quillora
