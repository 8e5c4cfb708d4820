#pragma once

#include "model/CustomTag.h"
#include "model/TagCategory.h"
#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillora {

struct CustomTagStoreError {
    enum class Kind {
        Encode,   // the list could not be written as JSON
        SetAside, // the unreadable file in the way could not be moved aside
        Write,    // the new file could not be written
        TooLarge, // the list would make a file larger than the reader reads
        LinkLeftAlone, // the file is a link Quillora does not write through
        Busy,     // other programs kept replacing the file while it was changed
    };
    Kind kind = Kind::Write;
    QString path;
    QString detail;
    QString description() const;
};

// What one read of the custom tag file found.
struct CustomTagFileContents {
    QList<CustomTag> tags;      // the records that could be read, in file order
    bool unreadable = false;    // a file is there but is not a readable JSON array
    qsizetype skippedRecords = 0; // records that could not be read and were left out
    // Records past the ones that fill a file of maximumFileSize as the store
    // writes them: left out, so that whatever is read can be saved again.
    qsizetype recordsBeyondCapacity = 0;
    // The file is a link to something other than a regular file of the
    // user's own: it is neither read nor ever replaced or moved.
    bool linkLeftAlone = false;
    // Whether the file holds anything that `tags` leaves out.
    bool isPartial() const { return unreadable || skippedRecords > 0 || recordsBeyondCapacity > 0; }
};

struct CustomTagSaveReport {
    // Where a file that could not be read in full was moved before the new
    // one took its place.
    std::optional<QString> setAsidePath;
    // The list the file holds after the change.
    QList<CustomTag> tags;
};

// One change of the list as the file holds it; false when it changes nothing
// (nothing is written then).
using CustomTagEdit = std::function<bool(QList<CustomTag> &)>;

// The user's custom tags: one file shared by every project,
// "customtags.json" in the application's data folder. Nothing is kept in
// memory: each operation reads the file afresh and each change is written at
// once. Main thread only.
//
// Windows and other Quillora processes change the file side by side: every
// change reads the file, applies itself alone (one tag added, changed or
// removed, by id) and replaces the file only while it is still the one read,
// in one step against other writers; when another got in between, the change
// is made again on what that one wrote. Each change written is announced by
// CustomTagFileWatcher::shared(), which also tells of changes made by other
// processes.
//
// The file is never lost to a fault: records are read one by one, so one
// record that cannot be read does not hide the others, and a save over a file
// that could not be read in full first moves that file aside (beside it, as
// "customtags.json.unreadable-<time>") and reports it.
class CustomTagStore {
public:
    CustomTagStore() = delete;

    // The file's path; creates its folder when missing (a failure shows later
    // as a missing file or a failed write).
    static QString fileURL();

    // Larger files are neither read nor written: no list of tags comes near
    // it (about 8,000 tags), and the file is read whole on the GUI thread
    // whenever a project opens. The reader takes no more records than fill
    // this much as the store writes them, so what reads can always be saved
    // and a change that shrinks the list is never refused.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    // The tags in the file; an empty list when it is missing or unreadable.
    // Only a regular file is read (not a FIFO or a device), up to
    // maximumFileSize; anything else in its place counts as unreadable. A
    // link (a dotfile setup) is followed to a regular file the user owns,
    // which saving then rewrites, the link staying as it is; a link to
    // anything else is left alone. A record without a label is refused.
    static QList<CustomTag> load();
    // As load(), telling also what could not be read.
    static CustomTagFileContents read();
    // What the file's bytes hold.
    static CustomTagFileContents decode(const QByteArray &bytes);

    // The file's bytes for a list: compact JSON, each record's keys in its
    // own order.
    static QByteArray encode(const QList<CustomTag> &tags);

    // Reads the file, applies the edit and replaces the file atomically and
    // durably, only while it is still the file read (else all again, on what
    // is there now). Never writes a file the reader would refuse (TooLarge),
    // never over or in place of a link left alone (LinkLeftAlone). A file
    // that could not be read in full is moved aside first.
    static Result<CustomTagSaveReport, CustomTagStoreError> change(
        const CustomTagEdit &edit, FileOperations &operations = FileOperations::system());

    // The list as the whole file (a change that replaces everything).
    static Result<CustomTagSaveReport, CustomTagStoreError> save(
        const QList<CustomTag> &tags, FileOperations &operations = FileOperations::system());

    // Appends the tag unless the file holds its id already.
    static Result<CustomTagSaveReport, CustomTagStoreError> add(
        const CustomTag &tag, FileOperations &operations = FileOperations::system());
    // Replaces the entry with the tag's id; a tag the file no longer holds
    // (removed meanwhile, here or elsewhere) is not brought back.
    static Result<CustomTagSaveReport, CustomTagStoreError> update(
        const CustomTag &tag, FileOperations &operations = FileOperations::system());
    // Removes the entry with the id and every entry with the key of its
    // label (as the file has it, else `label`); an empty key removes by id
    // alone.
    static Result<CustomTagSaveReport, CustomTagStoreError> remove(
        const QUuid &id, const QString &label, FileOperations &operations = FileOperations::system());
    // Removes every entry with the tag's key.
    static Result<CustomTagSaveReport, CustomTagStoreError> removeTag(
        QStringView tagText, FileOperations &operations = FileOperations::system());

    // The category of the first enabled entry (other than `excludingID`)
    // with the tag's key; none when that entry's category is not a raw value.
    static std::optional<TagCategory> category(QStringView tag, const std::optional<QUuid> &excludingID);

    // Files the tag under the category: updates the category and flag of the
    // first entry with its key (label, id and enabled state kept), else adds
    // an enabled entry with the tag's label form. A tag with an empty key
    // leaves the file untouched.
    static Result<CustomTagSaveReport, CustomTagStoreError> upsert(
        QStringView tagText, TagCategory category, bool wasClassifiedByLLM,
        FileOperations &operations = FileOperations::system());

    // The label form of a tag text: trimmed, one outer bracket pair removed,
    // case and inner spacing kept.
    static QString normalizedTagText(QStringView text);
};

} // namespace quillora
