#pragma once

#include "document/ProjectController.h"
#include "document/PronunciationImportError.h"
#include "platform/Result.h"

#include <QString>

namespace quillora {

// What the list sheet tells the user after an import from another project.
struct ImportNotice {
    QString title;
    QString message;

    friend bool operator==(const ImportNotice &, const ImportNotice &) = default;
};

// The message of an import's result: what was added and skipped, or why
// nothing was (all known already, or no usable entries). The source's name
// stands between typographic quotation marks.
QString pronunciationImportSummary(const QString &sourceName, qint64 added, qint64 skipped);

// "Import Complete" or "Nothing to Import" with the summary, or "Couldn't
// Import" with the error's own description.
ImportNotice importNotice(const Result<ProjectController::PronunciationImport, PronunciationImportError> &result);

} // namespace quillora
