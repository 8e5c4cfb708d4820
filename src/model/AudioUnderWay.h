#pragma once

#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

struct Project;

// Audio a process is making or holding for a line of a project that no
// durable record of the project (its saved file, a recovery snapshot) holds
// yet: a recording being written, a generation (or recording) waiting for
// room in our caches folder, or one just stored in the project's audio
// folder. The note says whose it is, so that a process killed meanwhile does
// not lose it.
struct AudioUnderWayNote {
    enum class Kind { Recording, Generated };
    Kind kind = Kind::Recording;
    QUuid lineId;
    // The project's own identifier (its file's "project_id"), which a copy
    // of the project shares and a new project never has: it, and never the
    // folder's place on disk, tells whose a registration is. None in notes
    // from before it was kept.
    std::optional<QUuid> projectId;
    // A working file directly in the caches folder, or (`fileInProject`)
    // directly in the project's working folder (ProjectStore::
    // workingAudioFolder) when the caches folder had no room; empty when
    // the audio never was one. In what abandoned() answers: where the
    // audio is now, the stored file when it is there.
    QString file;
    bool fileInProject = false;
    // Its bare name in the project's audio folder for its kind, once it is
    // being stored there.
    QString storedName;
    double durationSeconds = 0;      // a recording's, once known
    std::optional<QUuid> voiceId;    // a generation's
    std::optional<QUuid> presetId;   // a generation's
    qint64 characterCount = 0;       // a generation's
    QByteArray owner;                // the noting process (RecoveryManager::lockRecord)

    friend bool operator==(const AudioUnderWayNote &, const AudioUnderWayNote &) = default;
};

// The notes: one small JSON file per item ("audio-under-way-<UUID>.json")
// in the project's hidden folder beside its recovery files, so that a note
// travels with its project, each written durably by the one process that
// owns the item, so no two writers ever share a file. Each note is also
// registered in the caches folder ("Audio Under Way/<UUID>": the note whole,
// with its project folder), so that the launch's clean-up of old working
// files spares the files a note names whether or not its project folder is
// where it was, so that a note still stands when the project's disk has
// no room for it, and so that a copy of the folder, which carries the note
// under the same UUID, is told from the folder it was noted in.
//
// A note is read as outside input: bounded in size, never through a link,
// every field checked; its working file is only ever a regular file directly
// in the caches folder, its stored file one directly in the project's real
// audio folder for its kind.
namespace AudioUnderWay {

inline constexpr qint64 maximumNoteSize = 16 * 1024;

QByteArray encode(const AudioUnderWayNote &note);
// The note, with its working file resolved in `cachesFolder`, or in the
// working folder of `projectFolder` (left empty without one) for a file
// noted in the project; none for anything that is not a well-formed note.
std::optional<AudioUnderWayNote> decode(const QByteArray &bytes, const QString &cachesFolder,
                                        const QString &projectFolder = {});
// Whether the note is a generation's naming its reply as it came
// ("<label>_reply_<UUID>.<ext>", the speech client's), whose head lies
// beside it.
bool namesReply(const AudioUnderWayNote &note);

// Writes the note durably (over `existing`, a note of this process, when
// given) into the project folder's hidden folder and into its registration,
// and answers the note's path: the hidden folder's, else the registration's
// when only that could be written (it then stands alone, and says so).
// Fails with the errno of the hidden folder's write when neither could.
Result<QString, int> write(const QString &projectFolder, const AudioUnderWayNote &note,
                           const std::optional<QString> &existing = std::nullopt,
                           FileOperations &operations = FileOperations::system());
// Removes a note (by either of its paths) and its registration; failures are
// ignored.
void remove(const QString &notePath);

// Where the noted audio is now: its stored file when it is there (only
// directly in the project's real audio folder for its kind), else its
// working file; none when neither is there.
std::optional<QString> whereAudioIs(const AudioUnderWayNote &note, const QString &projectFolder);

struct Found {
    QString notePath;
    AudioUnderWayNote note;
    // A generation's reply the note names is not there (nor any file it
    // was stored as): the take may have been lost, and the user is told.
    bool audioMissing = false;
};
// The notes of the project left by processes that have ended, whose audio
// is there: those in its hidden folder, and those only its registration
// holds. A registration is the project's when it names the project's
// identifier (as the folder's project file holds it), from wherever the
// project is opened, except in a copy while the folder it was noted in
// still holds the project; an older one without the identifier, only at
// the folder it was noted in. A note in the hidden folder follows the same
// rule, as a copy of the folder carries it too (naming the same working
// file): while its registration names another folder that still holds the
// project, the note is that folder's, and is neither offered nor removed
// here; once that folder no longer holds it (moved, deleted), a copy
// opened is offered it. Notes that cannot be read as notes, or whose audio
// is gone, are removed on the way; but a generation's note whose reply is
// gone is answered (`audioMissing`), so that the opening says so.
QList<Found> abandoned(const QString &projectFolder);
// The takes and recordings `record` (a recovery snapshot, a document) holds
// that `saved` (the project file as read, none when it could not be) does
// not, whose files lie in the project's audio folders: the audio that goes
// if `record` is given up. Each as a note of no process for `record`'s
// project, `file` naming the stored file.
QList<AudioUnderWayNote> audioOnlyIn(const Project &record, const std::optional<Project> &saved,
                                     const QString &projectFolder);
// Notes the audio for the next opening as audio a process that ended left
// (whoever opens the project is offered it, this process included), unless
// a note of an ended process names it already. Answers how many it could
// not note.
qsizetype keepForNextOpening(const QString &projectFolder, const QList<AudioUnderWayNote> &audio,
                             FileOperations &operations = FileOperations::system());

// The working files that registered notes name (for the launch's clean-up),
// wherever their notes' projects are now: a registration whose note is
// where it was written, or that stands alone (the project's disk had no
// room for the note). One whose note is gone (a project deleted, moved or
// on a disk not mounted) protects its file only while it was written
// after `noteGoneCutoff` (an invalid date: whatever its age), and goes
// once it no longer does, or once neither its note nor its file is left.
QSet<QString> notedFiles(const QString &cachesFolder, const QDateTime &noteGoneCutoff = {});
// The bare names of the files in `projectFolder`'s working folder that
// notes name (its hidden folder's, whoever wrote them, and every
// registration's): the opening's clean-up of that folder spares them.
QSet<QString> notedProjectFiles(const QString &projectFolder);
// Where the registrations are: the launch also clears what killed writes
// left there.
QString registryFolder(const QString &cachesFolder);
// The path of the project's note of that UUID, written yet or not: passed as
// `existing` to write, it makes the note's first write take that UUID, for a
// caller that names its note before it is written.
QString notePath(const QString &projectFolder, const QString &id);
// The UUID a note's path (or its registration's) carries; none for any other
// path.
std::optional<QString> noteIdOf(const QString &path);

} // namespace AudioUnderWay

} // namespace quillora
