// Custom tags, and finding the category of each tag the script shows.

#include "document/ProjectController.h"

#include "tags/CustomTagStore.h"
#include "tags/TagClassifier.h"
#include "tags/ParsedTag.h"
#include "tags/TagItem.h"

#include <QDir>
#include <QPointer>

namespace quillora {

namespace {

// The tags of one classification pass over the project, classified one
// after another.
struct UnknownTagBatch {
    QList<std::pair<QString, QString>> tags; // key, tag text
    qsizetype next = 0;
};

void classifyNextUnknownTag(const QPointer<ProjectController> &controller, const std::shared_ptr<UnknownTagBatch> &batch)
{
    if (!controller || batch->next >= batch->tags.size())
        return;
    const auto [key, text] = batch->tags.at(batch->next++);
    controller->classifyTag(text, key, false, [controller, batch] {
        // On a later turn, so that answers the classifier gives at once do
        // not nest one call per tag.
        if (controller)
            QMetaObject::invokeMethod(
                controller, [controller, batch] { classifyNextUnknownTag(controller, batch); },
                Qt::QueuedConnection);
    });
}

} // namespace

TagClassifier &ProjectController::tagClassifier()
{
    return tagClassifier_ ? *tagClassifier_ : TagClassifier::shared();
}

// ---- Custom tags

namespace {

bool isBlankLabel(const QString &label)
{
    return TagItem::canonicalKey(label).isEmpty();
}

} // namespace

void ProjectController::reloadCustomTags()
{
    showCustomTags(CustomTagStore::load());
}

// The file's list with this window's blank tags.
void ProjectController::showCustomTags(const QList<CustomTag> &fileTags)
{
    QList<CustomTag> tags = fileTags;
    QSet<QUuid> inFile;
    for (const CustomTag &tag : fileTags)
        inFile.insert(tag.id);
    // A stored tag gone from the file was removed elsewhere: its blank
    // label goes with it. A new tag the file holds is stored.
    blankCustomTags_.removeIf(
        [&](const BlankCustomTag &blank) { return blank.stored != inFile.contains(blank.tag.id); });
    for (const BlankCustomTag &blank : std::as_const(blankCustomTags_)) {
        if (blank.stored) {
            for (CustomTag &tag : tags)
                if (tag.id == blank.tag.id)
                    tag = blank.tag;
        } else {
            tags.append(blank.tag);
        }
    }
    setCustomTags(tags);
}

// Shows the outcome of one change of the custom tag file: the list it
// holds now, or why the change failed. True when it was written.
bool ProjectController::showCustomTagChange(const Result<CustomTagSaveReport, CustomTagStoreError> &changed)
{
    if (!changed) {
        reportCustomTagSaveFailure(changed.error());
        return false;
    }
    reportCustomTagFileSetAside(*changed);
    showCustomTags(changed->tags);
    return true;
}

QString ProjectController::customTagSaveFailureTitle()
{
    return tr("Quillora couldn't save your custom tags.");
}

QString ProjectController::customTagFileSetAsideTitle()
{
    return tr("Quillora couldn't read all of your custom tags.");
}

QString ProjectController::customTagAlertTitle() const
{
    return customTagAlertTellsSetAside_ ? customTagFileSetAsideTitle() : customTagSaveFailureTitle();
}

void ProjectController::setCustomTagSaveFailure(const std::optional<QString> &message)
{
    if (!message)
        customTagAlertTellsSetAside_ = false;
    assign(customTagSaveFailure_, message, &ProjectController::customTagSaveFailureChanged);
}

// Tells the user where a file that could not be read in full went.
void ProjectController::reportCustomTagFileSetAside(const CustomTagSaveReport &report)
{
    // The file is kept whole, but what the list lacks of it is out of sight
    // until the user knows where to look.
    if (!report.setAsidePath || customTagSaveFailure_)
        return;
    customTagAlertTellsSetAside_ = true;
    setCustomTagSaveFailure(tr("The custom tag file could not be read in full, so Quillora kept it as \"%1\" and "
                               "saved your custom tags in a new file. Tags it could not read are only in the kept "
                               "file.")
                                .arg(QDir::toNativeSeparators(*report.setAsidePath)));
}

// The list goes back to what the file holds, and the user hears why.
void ProjectController::reportCustomTagSaveFailure(const CustomTagStoreError &error)
{
    // The change is not kept: the file is what every other window, the
    // classifier and the next launch read, so the list shows the file.
    // Told even when the list is as it was: a view may show the edit (a
    // label being typed).
    QSignalBlocker quiet(this);
    reloadCustomTags();
    quiet.unblock();
    emit customTagsChanged();
    // One alert for a run of failures (each keystroke in a label writes).
    if (customTagSaveFailure_)
        return;
    QString message = tr("Your change was not kept.");
    if (error.kind == CustomTagStoreError::Kind::Write)
        message += u' '
                   + tr("Make sure the disk has free space and that this file can be written: %1")
                         .arg(QDir::toNativeSeparators(error.path));
    setCustomTagSaveFailure(message + QStringLiteral("\n\n") + error.description());
}

// A category the classifier found could not be filed as a custom tag.
void ProjectController::reportCustomTagFilingFailure(const QString &tag, const CustomTagStoreError &error)
{
    if (customTagSaveFailure_)
        return;
    setCustomTagSaveFailure(tr("The category found for \"%1\" was not filed as a custom tag, so other windows and "
                               "the next launch of Quillora do not know it.")
                                .arg(CustomTagStore::normalizedTagText(tag))
                            + QStringLiteral("\n\n") + error.description());
}

void ProjectController::addCustomTag()
{
    blankCustomTags_.append(
        BlankCustomTag{CustomTag{QUuid::createUuid(), QString(), rawValue(TagCategory::Emotion), true, false}, false});
    reloadCustomTags();
}

void ProjectController::updateCustomTag(const CustomTag &tag)
{
    const auto found = std::find_if(customTags_.cbegin(), customTags_.cend(),
                                    [&](const CustomTag &entry) { return entry.id == tag.id; });
    if (found == customTags_.cend())
        return;
    tagClassifier().removeCachedCategory(found->label);
    tagClassifier().removeCachedCategory(tag.label);
    const auto blank = std::find_if(blankCustomTags_.begin(), blankCustomTags_.end(),
                                    [&](const BlankCustomTag &entry) { return entry.tag.id == tag.id; });
    if (isBlankLabel(tag.label)) {
        // Not written: the file keeps the tag as it was (or never has it)
        // until a label is typed.
        if (blank != blankCustomTags_.end())
            blank->tag = tag;
        else
            blankCustomTags_.append(BlankCustomTag{tag, true});
        return reloadCustomTags();
    }
    if (blank == blankCustomTags_.end()) {
        showCustomTagChange(CustomTagStore::update(tag, *fileOperations_));
        return;
    }
    // No longer blank, also for the windows told of the change while it is
    // made (this one among them): the label being typed is what they show.
    const BlankCustomTag pending = *blank;
    const qsizetype at = blank - blankCustomTags_.begin();
    blankCustomTags_.removeAt(at);
    const auto changed = pending.stored ? CustomTagStore::update(tag, *fileOperations_)
                                        : CustomTagStore::add(tag, *fileOperations_);
    if (!changed)
        blankCustomTags_.insert(at, pending);
    showCustomTagChange(changed);
}

void ProjectController::deleteCustomTag(const QUuid &id)
{
    const auto found =
        std::find_if(customTags_.cbegin(), customTags_.cend(), [&](const CustomTag &entry) { return entry.id == id; });
    if (found == customTags_.cend())
        return;
    const CustomTag removed = *found;
    const auto blank = std::find_if(blankCustomTags_.cbegin(), blankCustomTags_.cend(),
                                    [&](const BlankCustomTag &entry) { return entry.tag.id == id; });
    const bool stored = blank == blankCustomTags_.cend() || blank->stored;
    blankCustomTags_.removeIf([&](const BlankCustomTag &entry) { return entry.tag.id == id; });
    if (!stored)
        return reloadCustomTags();
    tagClassifier().removeCachedCategory(removed.label);
    showCustomTagChange(CustomTagStore::remove(id, removed.label, *fileOperations_));
}

void ProjectController::discardBlankCustomTags()
{
    if (blankCustomTags_.isEmpty())
        return;
    blankCustomTags_.clear();
    reloadCustomTags();
}

// ---- Categories

std::optional<TagCategory> ProjectController::tagCategory(const QString &forTag)
{
    const QString key = TagItem::canonicalKey(forTag);
    if (key.isEmpty())
        return std::nullopt;
    if (const auto known = renderedTagCategories_.constFind(key); known != renderedTagCategories_.cend())
        return known.value();
    std::optional<TagCategory> category = CustomTagStore::category(forTag, std::nullopt);
    if (!category)
        category = TagItem::canonicalCategory(forTag);
    if (category)
        renderedTagCategories_.insert(key, *category);
    return category;
}

bool ProjectController::hasCustomCategory(const QString &forTag) const
{
    const QString key = TagItem::canonicalKey(forTag);
    if (key.isEmpty())
        return false;
    const QList<CustomTag> tags = CustomTagStore::load();
    return std::any_of(tags.cbegin(), tags.cend(),
                       [&](const CustomTag &entry) { return TagItem::canonicalKey(entry.label) == key; });
}

void ProjectController::noteRenderedTagCategory(const TagInstance &instance)
{
    const QString key = instance.normalizedKey.isEmpty() ? TagItem::canonicalKey(instance.tagText)
                                                         : instance.normalizedKey;
    if (key.isEmpty())
        return;
    renderedTagCategories_.insert(key, instance.category);
}

void ProjectController::setPendingTagClassificationKey(const QString &key, bool pending)
{
    QSet<QString> keys = pendingTagClassificationKeys_;
    if (pending)
        keys.insert(key);
    else
        keys.remove(key);
    setPendingTagClassificationKeys(keys);
}

// ---- Classification

void ProjectController::classifyTagIfNeeded(const QString &tag, bool askUserOnFailure)
{
    const QString key = TagItem::canonicalKey(tag);
    if (key.isEmpty() || pendingTagClassificationKeys_.contains(key) || declinedTagCategoryKeys_.contains(key)
        || askedTagCategoryKeys_.contains(key))
        return;
    if (renderedTagCategories_.contains(key)) {
        // The views redraw with the category already known.
        setTagClassificationVersion(tagClassificationVersion_ + 1);
        return;
    }
    setPendingTagClassificationKey(key, true);
    // Tags are reported while a view draws; the work starts after that.
    QMetaObject::invokeMethod(
        this, [this, tag, key, askUserOnFailure] { classifyTag(tag, key, askUserOnFailure); }, Qt::QueuedConnection);
}

void ProjectController::classifyTag(const QString &tag, const QString &key, bool askUserOnFailure,
                                    std::function<void()> done)
{
    tagClassifier().classify(
        tag, std::nullopt, true, this,
        [this, tag, key, askUserOnFailure, done = std::move(done)](Result<TagCategory, TagClassifierError> result) {
            if (result) {
                renderedTagCategories_.insert(key, *result);
                setTagClassificationVersion(tagClassificationVersion_ + 1);
            } else if (askUserOnFailure) {
                // Why it failed (opted out, no model, the model failed) is
                // no news to the user: they are asked instead.
                askTagCategory(CustomTagStore::normalizedTagText(tag), key);
            }
            setPendingTagClassificationKey(key, false);
            if (done)
                done();
        },
        [this, tag](const Result<CustomTagSaveReport, CustomTagStoreError> &filed) {
            // The tag keeps the category in this window (the classifier's
            // cache has it); the user hears that the file does not.
            if (!filed)
                return reportCustomTagFilingFailure(tag, filed.error());
            reportCustomTagFileSetAside(*filed);
            showCustomTags(filed->tags);
        });
}

// Asks the user about a tag the classifier could not place: at once, or,
// while another tag's question is open, once that one is answered; the
// open question is never replaced under the user's pointer.
void ProjectController::askTagCategory(const QString &tagText, const QString &key)
{
    // Asked once: the tag is not classified again while its question is
    // open or waits, since every keystroke in its line reports it again.
    askedTagCategoryKeys_.insert(key);
    const std::optional<TagCategoryDialogRequest> &open = pendingTagCategoryDialog_;
    if (!open) {
        setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), tagText});
        return;
    }
    // The open question stays as the user sees it, maybe under the pointer;
    // this one comes when it is answered.
    if (TagItem::canonicalKey(open->tagText) == key)
        return;
    const bool waiting = std::any_of(waitingTagCategoryQuestions_.cbegin(), waitingTagCategoryQuestions_.cend(),
                                     [&](const QString &text) { return TagItem::canonicalKey(text) == key; });
    if (!waiting)
        waitingTagCategoryQuestions_.append(tagText);
}

// The open question went: the next waiting one that is still unknown.
void ProjectController::askNextTagCategoryQuestion()
{
    while (!pendingTagCategoryDialog_ && !waitingTagCategoryQuestions_.isEmpty()) {
        const QString text = waitingTagCategoryQuestions_.takeFirst();
        const QString key = TagItem::canonicalKey(text);
        // Answered meanwhile (the tag's menu, the custom tags) or declined.
        if (declinedTagCategoryKeys_.contains(key) || tagCategory(text))
            continue;
        setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), text});
    }
}

void ProjectController::classifyUnknownTags()
{
    auto batch = std::make_shared<UnknownTagBatch>();
    QSet<QString> seen;
    for (const ProjectLine &line : std::as_const(project_.lines)) {
        for (const ParsedTag &tag : parseTags(line.text())) {
            const QString &key = tag.normalizedKey;
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            // A tag the user declined to file stays unfiled: the model
            // coming back must not file it behind their back.
            if (!renderedTagCategories_.contains(key) && !pendingTagClassificationKeys_.contains(key)
                && !declinedTagCategoryKeys_.contains(key))
                batch->tags.append({key, tag.tagText});
        }
    }
    if (batch->tags.isEmpty())
        return;
    for (const auto &[key, text] : std::as_const(batch->tags))
        setPendingTagClassificationKey(key, true);
    const QPointer<ProjectController> self(this);
    QMetaObject::invokeMethod(
        this, [self, batch] { classifyNextUnknownTag(self, batch); }, Qt::QueuedConnection);
}

void ProjectController::assignTagCategory(TagCategory category, const QString &toTag)
{
    const QString key = TagItem::canonicalKey(toTag);
    if (key.isEmpty())
        return;
    // The tag's open question is settled by this choice, wherever it was
    // made (the pill's menu too): a later click on it must not undo it.
    const auto closeQuestion = [this, &key] {
        const std::optional<TagCategoryDialogRequest> &open = pendingTagCategoryDialog_;
        if (open && TagItem::canonicalKey(open->tagText) == key)
            setPendingTagCategoryDialog(std::nullopt);
    };
    const QString label = CustomTagStore::normalizedTagText(toTag);
    if (!showCustomTagChange(CustomTagStore::upsert(label, category, false, *fileOperations_))) {
        // Nothing was filed, so the tag keeps what it showed. Asking again
        // at the next keystroke would only fail again: it counts as
        // declined in this window.
        declinedTagCategoryKeys_.insert(key);
        closeQuestion();
        return;
    }
    tagClassifier().removeCachedCategory(label);
    declinedTagCategoryKeys_.remove(key);
    askedTagCategoryKeys_.remove(key);
    renderedTagCategories_.insert(key, category);
    setTagClassificationVersion(tagClassificationVersion_ + 1);
    closeQuestion();
}

void ProjectController::declineTagCategory(const QString &forTag)
{
    const QString key = TagItem::canonicalKey(forTag);
    if (!key.isEmpty())
        declinedTagCategoryKeys_.insert(key);
    setPendingTagCategoryDialog(std::nullopt);
}

void ProjectController::removeFromCustomDatabase(const QString &tag)
{
    const QString key = TagItem::canonicalKey(tag);
    if (key.isEmpty())
        return;
    // The file still files the tag when it cannot be written: it keeps its
    // category.
    if (!showCustomTagChange(CustomTagStore::removeTag(tag, *fileOperations_)))
        return;
    tagClassifier().removeCachedCategory(tag);
    renderedTagCategories_.remove(key);
    askedTagCategoryKeys_.remove(key);
    setTagClassificationVersion(tagClassificationVersion_ + 1);
    // Back to the built-in table, the classifier's other sources or the
    // model, without asking the user.
    classifyTagIfNeeded(tag, false);
}

} // namespace quillora
