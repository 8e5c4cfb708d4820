/*
 * Turns the editor's actions into controller updates and runs at most one delayed classification
 * per tag. Each edit reads the tag afresh from the controller, changes a copy and hands it back
 * through updateCustomTag. A label edit cancels that tag's running Task. Then, if the trimmed
 * label is non-empty, the preference is on and the classifier is available, it starts a timer
 * whose callback asks the classifier. A successful answer goes through applyClassification, which
 * drops it for hand-picked, deleted or relabelled tags. Tasks live in tasks_ by tag id, and
 * callbacks reach them only through weak pointers.
 */
#include "tagviews/CustomTagEditorModel.h"

#include "document/ProjectController.h"
#include "platform/system/Clock.h"
#include "tags/TagClassifier.h"

namespace quillora {

// One classification: the wait, then the classifier's answer. Cancelling
// stops the wait and makes a late answer go unused.
struct CustomTagEditorModel::Task {
    std::unique_ptr<ClockTimer> wait;
    // Set by cancel. Both callbacks check it, so a timer that still fires or an answer that still
    // arrives does nothing.
    bool cancelled = false;
    // Set when an answer, good or failed, comes back uncancelled. Such a task stays in tasks_ but
    // no longer counts as pending.
    bool finished = false;

    void cancel()
    {
        cancelled = true;
        if (wait)
            wait->stop();
    }
};

CustomTagEditorModel::CustomTagEditorModel(ProjectController &controller, TagClassifier &classifier, Clock &clock,
                                           QObject *parent)
    : QObject(parent), controller_(&controller), classifier_(classifier), clock_(clock)
{
}

CustomTagEditorModel::~CustomTagEditorModel()
{
    cancelAll();
}

std::optional<CustomTag> CustomTagEditorModel::currentTag(const QUuid &tagId) const
{
    // The controller is held through a QPointer, so once it is destroyed every edit finds no tag
    // and does nothing.
    if (!controller_)
        return std::nullopt;
    for (const CustomTag &tag : controller_->customTags())
        if (tag.id == tagId)
            return tag;
    return std::nullopt;
}

void CustomTagEditorModel::addTag()
{
    if (controller_)
        controller_->addCustomTag();
}

void CustomTagEditorModel::setEnabled(const QUuid &tagId, bool enabled)
{
    std::optional<CustomTag> tag = currentTag(tagId);
    if (!tag)
        return;
    tag->isEnabled = enabled;
    controller_->updateCustomTag(*tag);
}

void CustomTagEditorModel::setCategory(const QUuid &tagId, TagCategory category)
{
    std::optional<CustomTag> tag = currentTag(tagId);
    if (!tag)
        return;
    // The category is stored as its raw value. Marking the id means every later answer for this
    // tag is ignored in this presentation.
    tag->category = rawValue(category);
    tag->wasClassifiedByLLM = false;
    manuallyOverridden_.insert(tagId);
    controller_->updateCustomTag(*tag);
}

void CustomTagEditorModel::setLabel(const QUuid &tagId, const QString &label)
{
    std::optional<CustomTag> tag = currentTag(tagId);
    if (!tag)
        return;
    tag->label = label;
    // The earlier classification no longer describes the new label.
    tag->wasClassifiedByLLM = false;
    controller_->updateCustomTag(*tag);
    scheduleClassification(*tag);
}

void CustomTagEditorModel::deleteTag(const QUuid &tagId)
{
    if (controller_)
        controller_->deleteCustomTag(tagId);
}

void CustomTagEditorModel::cancelAll()
{
    for (const std::shared_ptr<Task> &task : std::as_const(tasks_))
        task->cancel();
    tasks_.clear();
}

int CustomTagEditorModel::pendingClassificationCount() const
{
    int count = 0;
    for (const std::shared_ptr<Task> &task : tasks_)
        if (!task->cancelled && !task->finished)
            ++count;
    return count;
}

void CustomTagEditorModel::scheduleClassification(const CustomTag &tag)
{
    // The old task is cancelled but stays in tasks_ until the insert below replaces it. If a check
    // below returns early, it remains there cancelled and is not counted as pending.
    if (const auto running = tasks_.constFind(tag.id); running != tasks_.cend())
        running.value()->cancel();
    const QString label = tag.label.trimmed();
    if (label.isEmpty())
        return;
    if (!classifier_.defaults().boolean(PreferenceKey::useAppleIntelligenceForTags, false))
        return;
    if (classifier_.availability() != IntelligenceAvailability::Available)
        return;

    auto task = std::make_shared<Task>();
    task->wait = clock_.createTimer();
    const QUuid tagId = tag.id;
    // The callbacks hold only weak and QPointer references, so a task dropped from tasks_ or a
    // destroyed model makes them return early.
    const std::weak_ptr<Task> weakTask = task;
    const QPointer<CustomTagEditorModel> self(this);
    task->wait->setCallback([self, weakTask, tagId, label] {
        const std::shared_ptr<Task> waiting = weakTask.lock();
        if (!self || !waiting || waiting->cancelled)
            return;
        self->classifier_.classify(
            label, tagId, false, self,
            [self, weakTask, tagId, label](Result<TagCategory, TagClassifierError> answer) {
                const std::shared_ptr<Task> classified = weakTask.lock();
                if (!self || !classified || classified->cancelled)
                    return;
                // A failed answer also finishes the task; the tag's category is left as it is.
                classified->finished = true;
                if (answer)
                    self->applyClassification(*answer, tagId, label);
            });
    });
    task->wait->start(classificationDelay);
    tasks_.insert(tagId, task);
}

void CustomTagEditorModel::applyClassification(TagCategory category, const QUuid &tagId,
                                               const QString &classifiedText)
{
    if (manuallyOverridden_.contains(tagId))
        return;
    std::optional<CustomTag> tag = currentTag(tagId);
    // The current label is compared trimmed against the trimmed text that was sent. For example, a
    // tag sent as "Angry" that now reads "Angry " still matches, but one that reads "Angr" does
    // not.
    if (!tag || tag->label.trimmed() != classifiedText)
        return;
    tag->category = rawValue(category);
    tag->wasClassifiedByLLM = true;
    controller_->updateCustomTag(*tag);
}

} // namespace quillora
