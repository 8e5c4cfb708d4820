#pragma once

#include "model/ProjectLine.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QMimeData;

namespace quillora {

// Script lines on the clipboard, under a private type, and the fresh copies
// of lines that a paste inserts. The payload is JSON: {"version": 1,
// "projectId": ..., "lines": [...]}, each line in its project file form but
// with dates as seconds since 1 January 2001 UTC.
//
// Anything on the clipboard may come from another program, so a payload is
// read as untrusted: it is refused unheard above maximumPayloadSize, read
// strictly, and the file names in it are reduced to bare names.
class ScriptLinePasteboard {
public:
    ScriptLinePasteboard() = delete;

    // The clipboard format: "com.bramblecote.quillora.lines".
    static QString linesType();
    static constexpr qsizetype maximumPayloadSize = 32 * 1024 * 1024;

    struct Payload {
        qint64 version = 1;  // written as 1, not checked on reading
        QUuid projectId;     // the project the lines were copied from
        QList<ProjectLine> lines;
    };

    // Replaces the contents of `pasteboard` with the payload of `lines`.
    // False, leaving `pasteboard` untouched, when there are no lines or they
    // cannot be written (a number JSON cannot hold, or a payload too large
    // to be read back). For the system clipboard, fill a new QMimeData and
    // hand it to QClipboard::setMimeData when this answers true.
    static bool write(const QList<ProjectLine> &lines, const QUuid &projectId, QMimeData &pasteboard);

    // The payload on `pasteboard`; absent when there is none or it cannot be
    // read.
    static std::optional<Payload> read(const QMimeData &pasteboard);

    // True when the pasteboard holds at least one line and, when a project
    // is given, the lines were copied from that project.
    static bool canPaste(const std::optional<QUuid> &projectId, const QMimeData &pasteboard);

    // A copy with new ids for the line, its takes and its recordings; the
    // active take and source point at the copies of the source line's
    // active ones. The audio files are shared, not copied.
    static ProjectLine makePastedCopy(const ProjectLine &line);
};

} // namespace quillora
