// Pronunciation entries: their edits, imports from other projects, and the
// two ways they reach the speech service (an uploaded dictionary, or the
// words replaced in the text itself).

#include "document/ProjectController.h"

#include "model/PLSLexicon.h"
#include "model/ProjectStore.h"
#include "model/PronunciationMerge.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/Graphemes.h"
#include "service/ElevenLabsService.h"
#include "tags/ParsedTag.h"

#include <QRegularExpression>

#include <algorithm>

namespace quillora {

// ---- Entry edits

void ProjectController::changePronunciations(const QList<PronunciationEntry> &entries, const QString &actionName)
{
    // The snapshot is taken before anything changes, so the undo step restores the entry list as
    // it was. Every entry edit below goes through here and makes one undo step named by
    // actionName.
    StoreUndoSnapshot before = captureUndoSnapshot();
    changeProject([&](Project &project) { project.pronunciations = entries; });
    renumberLines();
    touchModifiedAt();
    markDirty();
    // The dirty flag marks the uploaded dictionary as stale. The revision bump lets
    // ensurePronunciationDictionary see, once its upload finishes, whether the entries changed
    // while it ran.
    setPronunciationDirty(true);
    ++pronunciationRevision_;
    registerUndo(std::move(before), actionName);
}

void ProjectController::addPronunciation(const PronunciationEntry &entry)
{
    // The edit is made on a copy. The project itself changes only inside changePronunciations,
    // after its undo snapshot has been taken.
    QList<PronunciationEntry> entries = project_.pronunciations;
    entries.append(entry);
    changePronunciations(entries, QStringLiteral("Add Pronunciation"));
}

void ProjectController::updatePronunciation(const PronunciationEntry &entry)
{
    QList<PronunciationEntry> entries = project_.pronunciations;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const PronunciationEntry &candidate) { return candidate.id == entry.id; });
    // An unknown id changes nothing and registers no undo step.
    if (found == entries.end())
        return;
    *found = entry;
    changePronunciations(entries, QStringLiteral("Edit Pronunciation"));
}

void ProjectController::deletePronunciation(const QUuid &entryId)
{
    QList<PronunciationEntry> entries = project_.pronunciations;
    // removeIf returns how many entries it removed. Zero means no entry had the id, so no undo
    // step is made. If several entries share the id, all of them go.
    if (entries.removeIf([&](const PronunciationEntry &entry) { return entry.id == entryId; }) == 0)
        return;
    changePronunciations(entries, QStringLiteral("Delete Pronunciation"));
}

void ProjectController::togglePronunciation(const QUuid &entryId)
{
    QList<PronunciationEntry> entries = project_.pronunciations;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const PronunciationEntry &entry) { return entry.id == entryId; });
    if (found == entries.end())
        return;
    // The action name follows the state before the toggle, so an enabled entry gives "Disable
    // Pronunciation".
    const bool wasEnabled = found->isEnabled;
    found->isEnabled = !wasEnabled;
    changePronunciations(entries, wasEnabled ? QStringLiteral("Disable Pronunciation")
                                             : QStringLiteral("Enable Pronunciation"));
}

ProjectController::PronunciationImport ProjectController::mergePronunciations(const Project &source)
{
    // The merge is given the clock's current time, and its result counts the entries added and
    // skipped.
    const PronunciationMergeResult merged =
        mergePronunciationEntries(project_.pronunciations, source.pronunciations, clock_.now());
    // When nothing is added, the project is left untouched and no undo step is made. The skipped
    // count is still reported.
    if (merged.added > 0)
        changePronunciations(merged.merged, QStringLiteral("Import Pronunciations"));
    return PronunciationImport{source.projectName, merged.added, merged.skipped};
}

Result<ProjectController::PronunciationImport, PronunciationImportError>
ProjectController::importPronunciations(const QString &location)
{
    // Only a project with a location can be compared, so an unsaved project skips the self-import
    // check.
    if (projectURL_) {
        const std::optional<QString> ownFolder = ProjectStore::projectFolderURL(*projectURL_);
        const std::optional<QString> otherFolder = ProjectStore::projectFolderURL(location);
        // Both folders are compared after symlinks are resolved, so a link that leads to this
        // project's own folder still counts as importing from itself.
        if (ownFolder && otherFolder
            && FileSystem::resolvingSymlinksInPath(*ownFolder) == FileSystem::resolvingSymlinksInPath(*otherFolder))
            return failure(PronunciationImportError{ProjectControllerError::pronunciationSelfImport()});
    }
    Result<StoredProject, ProjectStoreError> loaded = ProjectStore::loadProject(location);
    if (!loaded)
        return failure(PronunciationImportError{loaded.error()});
    return mergePronunciations(loaded->project);
}

// ---- Local replacement and tag stripping

QString ProjectController::applyPronunciations(const QString &text) const
{
    // The matcher is cached and rebuilt only when the current entries differ from the copy it was
    // built from. Because this method is const, both cache members are written through mutable.
    if (!pronunciationMatcher_ || pronunciationMatcherEntries_ != project_.pronunciations) {
        pronunciationMatcherEntries_ = project_.pronunciations;
        pronunciationMatcher_ = std::make_shared<const PronunciationMatcher>(pronunciationMatcherEntries_);
    }
    return pronunciationMatcher_->apply(text);
}

QString ProjectController::collapseWhitespace(const QString &text)
{
    const QList<ParsedTag> tags = parseTags(text);
    // Text with no tags comes back unchanged, extra spaces included.
    if (tags.isEmpty())
        return text;
    QString result = text;
    // Tags are cut from last to first, so the locations of earlier tags stay valid while later
    // ones are removed.
    for (auto tag = tags.crbegin(); tag != tags.crend(); ++tag)
        result.remove(tag->fullRange.location, tag->fullRange.length);
    static const QRegularExpression spaces(QStringLiteral("[ \\t]{2,}"));
    static const QRegularExpression spaceBeforePunctuation(QStringLiteral(" ([,.!?;:])"));
    // This cleans up what cutting the tags leaves behind. For example, "Hi  , there" first becomes
    // "Hi , there", because runs of spaces and tabs collapse to one. It then becomes "Hi, there",
    // because a space before , . ! ? ; or : is dropped.
    result.replace(spaces, QStringLiteral(" "));
    result.replace(spaceBeforePunctuation, QStringLiteral("\\1"));
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // Only spaces and tabs are trimmed from the two ends; newlines are kept.
    qsizetype start = 0;
    qsizetype end = result.size();
    while (start < end && isBlank(result.at(start)))
        ++start;
    while (end > start && isBlank(result.at(end - 1)))
        --end;
    return result.sliced(start, end - start);
}

// ---- Dictionary upload

ServiceCall ProjectController::ensurePronunciationDictionary(ElevenLabsService &service, DictionaryCompletion done)
{
    // The revision is read before the upload starts. The reply compares it with the revision at
    // that later time.
    const qint64 revision = pronunciationRevision_;
    QList<PronunciationEntry> enabled;
    for (const PronunciationEntry &entry : project_.pronunciations) {
        if (entry.isEnabled)
            enabled.append(entry);
    }
    const QPointer<ProjectController> self(this);
    // With no enabled entries, nothing is uploaded. The dictionary ids are cleared, the dirty flag
    // is reset, and an empty ServiceCall is returned.
    if (enabled.isEmpty()) {
        setPronunciationDictionaryId(std::nullopt);
        setPronunciationDictionaryVersionId(std::nullopt);
        setPronunciationDirty(false);
        // done is called through the event queue, so the caller never receives its completion
        // before this call returns, just as with an upload.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                if (done)
                    done({});
            },
            Qt::QueuedConnection);
        return {};
    }
    // Only enabled entries go into the lexicon, and it is built for en-US.
    const QString lexicon = PLSLexicon::build(enabled, QStringLiteral("en-US"));
    return service.uploadPronunciationDictionary(
        QStringLiteral("Quillora Pronunciation"), lexicon, QStringLiteral("Auto-generated by Quillora"),
        [self, revision, done = std::move(done)](Result<PronunciationDictionaryLocator, ServiceError> uploaded) {
            // If the controller was destroyed before the reply arrived, nothing is set and done is
            // not called.
            if (!self)
                return;
            // On failure, the previous ids and the dirty flag are left as they were.
            if (!uploaded) {
                if (done)
                    done(failure(uploaded.error()));
                return;
            }
            self->setPronunciationDictionaryId(uploaded->pronunciationDictionaryId);
            self->setPronunciationDictionaryVersionId(uploaded->versionId);
            // Entries changed during the upload are not in this dictionary.
            if (self->pronunciationRevision_ == revision)
                self->setPronunciationDirty(false);
            if (done)
                done({});
        });
}

} // namespace quillora
