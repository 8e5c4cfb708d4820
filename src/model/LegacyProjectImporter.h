#pragma once

#include "model/DirectionMode.h"
#include "model/Project.h"
#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// A colour of the legacy form: sRGB components from 0 to 1.
struct CodableColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// One line of a legacy single-file project.
struct ScriptLine {
    QUuid id;
    QString text;
    QString castName;
    std::optional<QString> voiceId; // the speech service's voice id
    QString presetName;
    DirectionMode directionMode = DirectionMode::Text;
    QString model;
    QString mode;
    double stability = 0;
    double similarityBoost = 0;
    double style = 0;
    double speed = 0;
    CodableColor codableColor;
    std::optional<QString> directionAudioFilename;
    std::optional<QString> generatedAudioFilename;

    // The line's generation settings in the project's form.
    ProjectLineSettings settings() const;
};

// One tab of a legacy single-file project.
struct ScriptTab {
    QUuid id;
    QString name;
    QList<ScriptLine> lines;
};

struct LegacyQuilloraImportError {
    enum class Kind {
        InvalidFile,
        // The file system refused a read, a folder or a copy: `detail` is
        // its description.
        FileSystem,
    };
    Kind kind = Kind::InvalidFile;
    QString detail;
    QString description() const;
};

// Reads a legacy single-file project (extension "quillora", its audio in the
// folder "<file name without extension> Audio" beside it) and converts it
// into a project. The legacy file and its folder are only read.
//
// Names inside the legacy file are outside input: an audio file is looked up
// by its bare name directly in the audio folder, and is copied only when it
// is a regular file there (no link, and the audio folder itself no link).
class LegacyProjectImporter {
public:
    LegacyProjectImporter() = delete;

    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    // The tabs of the file: an array of tabs, or an array of lines (one tab
    // "Script 1").
    static Result<QList<ScriptTab>, LegacyQuilloraImportError> readLegacyDocument(const QString &legacyFile);
    // The same from the file's bytes: invalidFile when they are neither form.
    static Result<QList<ScriptTab>, LegacyQuilloraImportError> decodeLegacyDocument(const QByteArray &bytes);

    // A new project from the tabs, every date set to `now`.
    static Project convertTabs(const QList<ScriptTab> &tabs, const QString &projectName,
                               const QDateTime &now = QDateTime::currentDateTimeUtc());

    // Copies the audio files the project's takes and recordings name from the
    // legacy audio folder into "Audio Files/Generated" and
    // "Audio Files/Recordings", and returns the project with the copies'
    // names. A file that is missing, unsafe or not a regular file is not
    // copied and its take or recording then names no file (an empty name),
    // so that it can never point at another line's copy.
    static Result<Project, LegacyQuilloraImportError>
    copyAudio(const Project &project, const QString &legacyFile, const QString &projectFolder,
              FileOperations &operations = FileOperations::system());

    // "#RRGGBB" in upper case; components are clamped to 0...1.
    static QString colorHexString(const CodableColor &color);
    // The name, or "<base>-1.<ext>", "<base>-2.<ext>", ..., whichever is
    // the first that nothing in the folder has.
    static QString uniqueFileName(const QString &name, const QString &folder);
    // "<file name without extension> Audio" beside the legacy file.
    static QString audioFolder(const QString &legacyFile);
};

} // namespace quillora
