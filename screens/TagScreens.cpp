// The tag views: the category picker, the custom tag editor (with tags and
// empty) and the delivery tips panel for the Expressive and the other models.

#include "SampleProject.h"
#include "ScreenTour.h"

#include "document/ProjectController.h"
#include "platform/Clock.h"
#include "tagviews/CustomTagEditorView.h"
#include "tagviews/DeliveryTipsView.h"
#include "tagviews/TagCategoryPickerDialog.h"

using namespace quillora;
using namespace quillora::screens;

namespace {

// Controllers of their own: the editor shows the controller's list, and the
// tour must not write the sample's custom tag file.
ProjectController &customTagProject(bool withTags)
{
    static ProjectController *withList = [] {
        auto *controller = new ProjectController(Project(QStringLiteral("Tags")), std::nullopt, Clock::system());
        controller->setCustomTags({
            CustomTag{QUuid::createUuid(), QStringLiteral("sotto voce"), QStringLiteral("Vocal"), true, true},
            CustomTag{QUuid::createUuid(), QStringLiteral("gravelly old sea captain"), QStringLiteral("Character"), true,
                      false},
            CustomTag{QUuid::createUuid(), QStringLiteral("beat"), QStringLiteral("Pacing"), false, false},
            CustomTag{QUuid::createUuid(), QString(), QStringLiteral("Emotion"), true, false},
        });
        return controller;
    }();
    static ProjectController *empty = [] {
        auto *controller = new ProjectController(Project(QStringLiteral("Tags")), std::nullopt, Clock::system());
        controller->setCustomTags({});
        return controller;
    }();
    return withTags ? *withList : *empty;
}

} // namespace

QUILLORA_SCREEN("tag-category-picker", 0)
{
    return new TagCategoryPickerDialog(
        TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("mock-heroic, like a *very* tired bard")},
        [](TagCategory) {}, [] {});
}

QUILLORA_SCREEN("custom-tags", 0)
{
    return new CustomTagEditorView(customTagProject(true));
}

QUILLORA_SCREEN("custom-tags-empty", 0)
{
    return new CustomTagEditorView(customTagProject(false));
}

QUILLORA_SCREEN("delivery-tips-expressive", 0)
{
    return new DeliveryTipsView(QStringLiteral("v3"));
}

QUILLORA_SCREEN("delivery-tips-draft", 0)
{
    return new DeliveryTipsView(QStringLiteral("Flash"));
}
