#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillora {

class Preferences;

// Where new projects go: the default folder, a prompt on every creation, or
// a folder used before. Stored as "default", "prompt" or "custom:<path>"
// under "newProjectLocationSelection".
struct NewProjectLocationSelection {
    enum class Kind { DefaultProjects, Prompt, Custom };
    Kind kind = Kind::DefaultProjects;
    QString path; // Custom

    static NewProjectLocationSelection defaultProjects() { return {}; }
    static NewProjectLocationSelection prompt() { return {Kind::Prompt, {}}; }
    static NewProjectLocationSelection custom(QString path) { return {Kind::Custom, std::move(path)}; }

    static NewProjectLocationSelection load(Preferences &preferences);
    void save(Preferences &preferences) const;
    QString storedValue() const;
    QString title() const;

    friend bool operator==(const NewProjectLocationSelection &, const NewProjectLocationSelection &) = default;
};

namespace NewProjectLocations {
inline constexpr int maximumRecentCount = 5;
// ~/Documents/Quillora Projects (not created here).
QString defaultFolder();
// The folders chosen at the prompt before, newest first.
QStringList loadRecent(Preferences &preferences);
// Puts the folder (standardised) first, drops an equal entry, keeps five.
QStringList recordRecent(Preferences &preferences, const QString &folder);
// The title of a folder in the menu: its last component, or the path.
QString folderTitle(const QString &path);
} // namespace NewProjectLocations

// The name check of the new-project form: nothing when the name is valid.
std::optional<QString> newProjectNameValidationMessage(const QString &name);

} // namespace quillora
