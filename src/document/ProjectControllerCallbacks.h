#pragma once

// The functions a caller hands ProjectController: the choosers it asks,
// the completions it is told through, and the readers it runs. The
// controller names each as its own (ProjectController::ExportFileChooser
// and so on).

#include "document/ProjectControllerError.h"
#include "document/TextRange.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillora {
class ServiceError;
}

namespace quillora::project_controller {

// Reads the bars of one audio file; runs on a pool thread.
using WaveformExtractor = std::function<QList<float>(const QString &path, int barCount)>;

// The window's panels for an export: a file for one joined clip, a folder
// for `clipCount` clips. None when the user cancelled. The file's is a save
// panel titled "Export Audio" (WAV only, the suggested name filled in); the
// folder's an open panel for one folder titled "Export Audio" with the
// prompt "Export" and the message "Choose a folder for the <count> exported
// clips.".
using ExportFileChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
using ExportFolderChooser = std::function<std::optional<QString>(qsizetype clipCount)>;

// The outcome of a direction-audio import, on the controller's thread.
using DirectionImportCompletion = std::function<void(Outcome<ProjectControllerError>)>;

// Hears where a stored file will go before anything is put there.
using BeforeStoring = std::function<void(const QString &destination)>;

// The outcome of a pronunciation-dictionary upload, on the controller's thread.
using DictionaryCompletion = std::function<void(Outcome<ServiceError>)>;

// The focused editor's selection in source text, when one has the focus.
using FocusedTextSelectionSource = std::function<std::optional<TextRange>()>;

} // namespace quillora::project_controller
