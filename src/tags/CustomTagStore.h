#pragma once

#include "model/CustomTag.h"
#include "model/TagCategory.h"
#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quillora {

struct CustomTagStoreError {
    enum class Kind {
        Encode,   // the list could not be written as JSON
        SetAside, // the unreadable file in the way could not be moved aside
        Write,    // the new file could not be written
        TooLarge, // the list would make a file larger than the reader reads
        LinkLeftAlone, // the file is a link Quillora does not write through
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
    // The file is a link to something other than a regular file of the
    // user's own: it is neither read nor ever replaced or moved.
    bool linkLeftAlone = false;
    // Whether the file holds anything that `tags` leaves out.
    bool isPartial() const { return unreadable || skippedRecords > 0; }
};

struct CustomTagSaveReport {
    // Where a file that could not be read in full was moved before the new
    // one took its place.
    std::optional<QString> setAsidePath;
};

// The user's custom tags: one file shared by every project,
// "customtags.json" in the application's data folder. Nothing is kept in
// memory: each operation reads the file afresh and each change is written at
// once. Main thread only.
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
    // whenever a project opens.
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

    // Writes the list as the whole file, atomically and durably; never a
    // file the reader would refuse (TooLarge), never over or in place of a
    // link left alone (LinkLeftAlone).
    static Result<CustomTagSaveReport, CustomTagStoreError> save(
        const QList<CustomTag> &tags, FileOperations &operations = FileOperations::system());

    // The file's tags with the caller's list merged in (not written): the
    // removed tag, and every entry with its key, are dropped; each of the
    // caller's tags then replaces the entry with its id, else the first entry
    // with its key whose id is not in the caller's list, else is appended.
    // No two entries of the result share an id.
    static QList<CustomTag> merge(const QList<CustomTag> &tags, const std::optional<CustomTag> &removing);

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
