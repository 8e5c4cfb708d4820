/*
 * Stores the new-project location choice and the recent-folder list in preferences, and checks
 * project names. A selection goes into one string through storedValue and comes back through load,
 * and save writes that same string. recordRecent keeps the list newest first, without a repeat of
 * the folder just recorded, and no longer than the cap.
 */
#include "windows/NewProjectLocation.h"

#include "platform/files/FileSystem.h"
#include "platform/system/Preferences.h"

#include <QDir>
#include <QFileInfo>

namespace quillora {

namespace {
constexpr auto selectionKey = "newProjectLocationSelection";
constexpr auto recentKey = "newProjectRecentLocationPaths";
const QString customPrefix = QStringLiteral("custom:");
} // namespace

NewProjectLocationSelection NewProjectLocationSelection::load(Preferences &preferences)
{
    const QString stored = preferences.string(selectionKey, QString());
    if (stored == QStringLiteral("prompt"))
        return prompt();
    // A bare "custom:" with no path falls through to the default; "custom:/a" becomes
    // custom("/a").
    if (stored.startsWith(customPrefix) && stored.size() > customPrefix.size())
        return custom(stored.mid(customPrefix.size()));
    return defaultProjects();
}

QString NewProjectLocationSelection::storedValue() const
{
    switch (kind) {
    case Kind::DefaultProjects: return QStringLiteral("default");
    case Kind::Prompt: return QStringLiteral("prompt");
    case Kind::Custom: return customPrefix + path;
    }
    // Reached only for a kind value outside the enum; "default" is also what load falls back to.
    return QStringLiteral("default");
}

void NewProjectLocationSelection::save(Preferences &preferences) const
{
    preferences.setString(selectionKey, storedValue());
}

QString NewProjectLocationSelection::title() const
{
    switch (kind) {
    case Kind::DefaultProjects: return QStringLiteral("Quillora Projects");
    case Kind::Prompt: return QStringLiteral("Prompt for location");
    case Kind::Custom: return NewProjectLocations::folderTitle(path);
    }
    return {};
}

QString NewProjectLocations::defaultFolder()
{
    // Static, so the home path is read on the first call only.
    static const QString folder = QDir(QDir::homePath()).filePath(QStringLiteral("Documents/Quillora Projects"));
    return folder;
}

QString NewProjectLocations::folderTitle(const QString &path)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // cleanPath drops a trailing slash, so "/a/b/" gives "b"; a root such as "/" has no file name,
    // so the path itself is shown.
    return name.isEmpty() ? path : name;
}

QStringList NewProjectLocations::loadRecent(Preferences &preferences) { return preferences.stringList(recentKey); }

QStringList NewProjectLocations::recordRecent(Preferences &preferences, const QString &folder)
{
    const QString standardized = FileSystem::standardizedPath(folder);
    QStringList list{standardized};
    for (const QString &entry : preferences.stringList(recentKey))
        if (entry != standardized)
            list.append(entry);
    // With [A,B,C,D,E] stored, recording C gives [C,A,B,D,E]; recording F gives six entries, so E
    // is dropped.
    if (list.size() > maximumRecentCount)
        list = list.mid(0, maximumRecentCount);
    preferences.setStringList(recentKey, list);
    return list;
}

std::optional<QString> newProjectNameValidationMessage(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Project name cannot be empty.");
    // The trimmed name is checked; a NUL character is rejected under the same message.
    for (const QChar c : trimmed)
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0))
            return QStringLiteral("Project name cannot contain /, \\, or : characters.");
    return std::nullopt;
}

} // namespace quillora
