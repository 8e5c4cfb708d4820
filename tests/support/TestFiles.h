#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillora::test {

// Small file helpers for fixtures built in a temporary folder.

// The file's bytes, or "<unreadable>".
QByteArray readFileBytes(const QString &path);
// Writes the file, creating its folder first; false on any failure.
bool writeFileBytes(const QString &path, const QByteArray &bytes);
// Every name in the folder (hidden and special files included), sorted.
QStringList folderEntries(const QString &folder);
// symlink(2): a link at `link` to `target`.
bool makeSymlink(const QString &target, const QString &link);

} // namespace quillora::test
