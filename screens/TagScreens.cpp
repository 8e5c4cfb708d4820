// The tag views: the category picker, the custom tag editor (with tags and
// empty) and the delivery tips panel for the Expressive and the other models.

#include "SampleProject.h"
#include "ScreenBottomStage.h"
#include "ScreenTour.h"

#include "document/ProjectController.h"
#include "editor/PaletteChip.h"
#include "platform/system/Clock.h"
#include "tagviews/CustomTagEditorView.h"
#include "tagviews/DeliveryTipsView.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/AppPalette.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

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

// The Delivery Tips button at the bottom edge of the screen: the panel
// opens over it, whole and inside the screen.
QUILLORA_SCREEN("delivery-tips-at-screen-bottom", 560)
{
    const double scale = context.uiScale;
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(int(12 * scale), int(8 * scale), int(12 * scale), int(8 * scale));
    auto *tips = new PaletteChip(QStringLiteral("deliveryTipsButton"), QStringLiteral("Delivery Tips"), bar);
    PaletteChip::Look look;
    look.shape = PaletteChip::Shape::Capsule;
    look.symbolColor = AppPalette::accent();
    tips->setLook(look);
    tips->setSymbol(QStringLiteral("lightbulb"), 11 * scale);
    tips->setFonts(designFont(12, scale, QFont::Medium));
    tips->setText(QStringLiteral("Delivery Tips \u00B7 Expressive"));
    row->addStretch();
    row->addWidget(tips);
    row->addStretch();
    auto *panel = new QWidget;
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(new DeliveryTipsView(QStringLiteral("v3"), panel));
    return new ScreenBottomStage(int(560 * scale), bar, [tips] { return static_cast<QWidget *>(tips); }, panel,
                                 PopoverAnchoring::BelowCentred, 0);
}
