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

void ProjectController::storeCustomTags(const QList<CustomTag> &tags, const std::optional<CustomTag> &removing)
{
    const QList<CustomTag> merged = CustomTagStore::merge(tags, removing);
    // A file that could not be read in full is moved aside by the store
    // before the new one takes its place, so no tag of it is lost.
    const auto saved = CustomTagStore::save(merged, *fileOperations_);
    if (!saved)
        return reportCustomTagSaveFailure(saved.error());
    reportCustomTagFileSetAside(*saved);
    setCustomTags(merged);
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

void ProjectController::reportCustomTagSaveFailure(const CustomTagStoreError &error)
{
    // The change is not kept: the file is what every other window, the
    // classifier and the next launch read, so the list shows the file (an
    // edit kept only here would be undone by the next merge anyway). Told
    // even when the list is as it was: a view may show the edit (a label
    // being typed).
    customTags_ = CustomTagStore::load();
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

void ProjectController::addCustomTag()
{
    QList<CustomTag> tags = customTags_;
    tags.append(CustomTag{QUuid::createUuid(), QString(), rawValue(TagCategory::Emotion), true, false});
    storeCustomTags(tags, std::nullopt);
}

void ProjectController::updateCustomTag(const CustomTag &tag)
{
    QList<CustomTag> tags = customTags_;
    const auto found =
        std::find_if(tags.begin(), tags.end(), [&](const CustomTag &entry) { return entry.id == tag.id; });
    if (found == tags.end())
        return;
    tagClassifier().removeCachedCategory(found->label);
    tagClassifier().removeCachedCategory(tag.label);
    *found = tag;
    storeCustomTags(tags, std::nullopt);
}

void ProjectController::deleteCustomTag(const QUuid &id)
{
    QList<CustomTag> tags = customTags_;
    std::optional<CustomTag> removed;
    const auto found = std::find_if(tags.cbegin(), tags.cend(), [&](const CustomTag &entry) { return entry.id == id; });
    if (found != tags.cend()) {
        removed = *found;
        tagClassifier().removeCachedCategory(removed->label);
    }
    tags.removeIf([&](const CustomTag &entry) { return entry.id == id; });
    storeCustomTags(tags, removed);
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
    if (key.isEmpty() || pendingTagClassificationKeys_.contains(key) || declinedTagCategoryKeys_.contains(key))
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
                setPendingTagCategoryDialog(
                    TagCategoryDialogRequest{QUuid::createUuid(), CustomTagStore::normalizedTagText(tag)});
            }
            setPendingTagClassificationKey(key, false);
            if (done)
                done();
        });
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
            if (!renderedTagCategories_.contains(key) && !pendingTagClassificationKeys_.contains(key))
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
    const QString label = CustomTagStore::normalizedTagText(toTag);
    const auto filed = CustomTagStore::upsert(label, category, false, *fileOperations_);
    if (!filed) {
        // Nothing was filed, so the tag keeps what it showed. Asking again
        // at the next keystroke would only fail again: it counts as
        // declined in this window.
        declinedTagCategoryKeys_.insert(key);
        return reportCustomTagSaveFailure(filed.error());
    }
    reportCustomTagFileSetAside(*filed);
    tagClassifier().removeCachedCategory(label);
    declinedTagCategoryKeys_.remove(key);
    setCustomTags(CustomTagStore::load());
    renderedTagCategories_.insert(key, category);
    setTagClassificationVersion(tagClassificationVersion_ + 1);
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
    QList<CustomTag> tags = CustomTagStore::load();
    tags.removeIf([&](const CustomTag &entry) { return TagItem::canonicalKey(entry.label) == key; });
    // The file still files the tag when it cannot be written: it keeps its
    // category.
    const auto saved = CustomTagStore::save(tags, *fileOperations_);
    if (!saved)
        return reportCustomTagSaveFailure(saved.error());
    reportCustomTagFileSetAside(*saved);
    tagClassifier().removeCachedCategory(tag);
    setCustomTags(CustomTagStore::load());
    renderedTagCategories_.remove(key);
    setTagClassificationVersion(tagClassificationVersion_ + 1);
    // Back to the built-in table, the classifier's other sources or the
    // model, without asking the user.
    classifyTagIfNeeded(tag, false);
}

} // namespace quillora
