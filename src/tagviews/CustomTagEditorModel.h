#pragma once

#include "model/CustomTag.h"
#include "model/TagCategory.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <memory>

namespace quillora {

class Clock;
class ProjectController;
class TagClassifier;

// What the custom tag editor does with the user's changes, apart from
// drawing them: every change goes to the controller (which makes it in the
// custom tag file at once); a changed label is classified again
// once it has stayed unchanged for 0.35 s, when the user opted in to the
// model and it is available, and the answer files the tag unless the user
// picked its category by hand in this presentation, the tag went, or its
// label changed meanwhile. One per presentation of the sheet.
class CustomTagEditorModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds classificationDelay{350};

    CustomTagEditorModel(ProjectController &controller, TagClassifier &classifier, Clock &clock,
                         QObject *parent = nullptr);
    ~CustomTagEditorModel() override;

    void addTag();
    void setEnabled(const QUuid &tagId, bool enabled);
    // A category picked by hand: kept for the rest of the presentation.
    void setCategory(const QUuid &tagId, TagCategory category);
    void setLabel(const QUuid &tagId, const QString &label);
    void deleteTag(const QUuid &tagId);

    // Closing the sheet: every pending classification is dropped.
    void cancelAll();

    const QSet<QUuid> &manuallyOverriddenTagIds() const { return manuallyOverridden_; }
    // Tags with a classification waiting or under way.
    int pendingClassificationCount() const;

    void scheduleClassification(const CustomTag &tag);
    void applyClassification(TagCategory category, const QUuid &tagId, const QString &classifiedText);

private:
    struct Task;
    std::optional<CustomTag> currentTag(const QUuid &tagId) const;

    QPointer<ProjectController> controller_;
    TagClassifier &classifier_;
    Clock &clock_;
    QHash<QUuid, std::shared_ptr<Task>> tasks_;
    QSet<QUuid> manuallyOverridden_;
};

} // namespace quillora
