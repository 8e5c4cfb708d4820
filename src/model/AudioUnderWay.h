#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// Audio a process is making or holding for a line of a project and has not
// stored in the project yet: a recording being written, or a generation (or
// recording) waiting for room. Its file lies in our caches folder; the note
// says whose it is, so that a process killed meanwhile does not lose it.
struct AudioUnderWayNote {
    enum class Kind { Recording, Generated };
    Kind kind = Kind::Recording;
    QUuid lineId;
    QString file;                    // directly in the caches folder
    double durationSeconds = 0;      // a recording's, once known
    std::optional<QUuid> voiceId;    // a generation's
    std::optional<QUuid> presetId;   // a generation's
    qint64 characterCount = 0;       // a generation's
    QByteArray owner;                // the noting process (RecoveryManager::lockRecord)

    friend bool operator==(const AudioUnderWayNote &, const AudioUnderWayNote &) = default;
};

// The notes: one small JSON file per item ("audio-under-way-<UUID>.json")
// in the project's hidden folder beside its recovery files, each written
// durably by the one process that owns the item, so no two writers ever
// share a file. Each note is also registered in the caches folder ("Audio
// Under Way"), so that the launch's clean-up of old working files spares
// the files a project's note still names.
//
// A note is read as outside input: bounded in size, never through a link,
// every field checked; its file is only ever a regular file directly in the
// caches folder.
namespace AudioUnderWay {

inline constexpr qint64 maximumNoteSize = 16 * 1024;

QByteArray encode(const AudioUnderWayNote &note);
// The note, with its file resolved in `cachesFolder`; none for anything
// that is not a well-formed note.
std::optional<AudioUnderWayNote> decode(const QByteArray &bytes, const QString &cachesFolder);

// Writes the note durably into the project folder's hidden folder (over
// `existing`, a note of this process, when given) and answers its path;
// none when it could not be written.
std::optional<QString> write(const QString &projectFolder, const AudioUnderWayNote &note,
                             const std::optional<QString> &existing = std::nullopt);
// Removes a note and its registration; failures are ignored.
void remove(const QString &notePath);

struct Found {
    QString notePath;
    AudioUnderWayNote note;
};
// The notes of the project left by processes that have ended, whose files
// are there. Notes that cannot be read as notes, or whose file is gone, are
// removed on the way.
QList<Found> abandoned(const QString &projectFolder);
// The files that registered notes still name (for the launch's clean-up);
// registrations whose note is gone are removed on the way.
QSet<QString> notedFiles(const QString &cachesFolder);

} // namespace AudioUnderWay

} // namespace quillora
