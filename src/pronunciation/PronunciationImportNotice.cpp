/*
 * Turns the result of a pronunciation import into a title and a message for the user. A failed
 * result shows its error's own description; otherwise the added and skipped counts choose the
 * wording, with singular and plural forms.
 */
#include "pronunciation/PronunciationImportNotice.h"

#include <QCoreApplication>

namespace quillora {

namespace {

QString importText(const char *text)
{
    return QCoreApplication::translate("PronunciationImport", text);
}

} // namespace

QString pronunciationImportSummary(const QString &sourceName, qint64 added, qint64 skipped)
{
    // The source name is wrapped in curly double quotation marks.
    const QString quoted = u'\u201C' + sourceName + u'\u201D';
    // For example, added 3 and skipped 1 gives "Added 3 entries from “X”. Skipped 1 entry that
    // already exists in this project."
    if (added >= 1) {
        const QString count = added == 1 ? importText("1 entry") : importText("%1 entries").arg(added);
        QString message = importText("Added %1 from %2.").arg(count, quoted);
        if (skipped == 1)
            message += importText(" Skipped 1 entry that already exists in this project.");
        else if (skipped >= 2)
            message += importText(" Skipped %1 entries that already exist in this project.").arg(skipped);
        return message;
    }
    if (skipped == 1)
        return importText("The only entry in %1 already exists in this project.").arg(quoted);
    if (skipped >= 2)
        return importText("All %1 entries in %2 already exist in this project.").arg(QString::number(skipped), quoted);
    // Reached only when nothing was added and nothing was skipped.
    return importText("%1 has no pronunciation entries.").arg(quoted);
}

ImportNotice importNotice(const Result<ProjectController::PronunciationImport, PronunciationImportError> &result)
{
    if (!result)
        return ImportNotice{importText("Couldn't Import"), result.error().description()};
    // The title depends only on whether anything was added, so a run where every entry was skipped
    // reads "Nothing to Import".
    return ImportNotice{result->added > 0 ? importText("Import Complete") : importText("Nothing to Import"),
                        pronunciationImportSummary(result->sourceName, result->added, result->skipped)};
}

} // namespace quillora
