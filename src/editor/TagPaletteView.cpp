/*
 * Builds the tag palette widget and keeps it in step with the controller. Controller signals,
 * scale changes and palette changes all go through scheduleRefresh, which queues at most one
 * refreshNow per event-loop turn. rebuild hides the view when there is no palette; otherwise it
 * compares formKey with the key of the form already built, and only when they differ replaces the
 * whole content widget with a compact or an expanded form. Both forms end with the chips from
 * buildActionChips, whose pointers fitToWidth reads after each rebuild and resize to set the
 * minimum width and choose the layout and the STRESS key hint.
 */
#include "editor/TagPaletteView.h"

#include "document/ProjectController.h"
#include "editor/DividerLine.h"
#include "editor/PaletteChip.h"
#include "editor/ScriptEditorModel.h"
#include "editor/TagPaletteState.h"
#include "ui/WrappingHStack.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// Scales the colour's existing alpha rather than replacing it, so an opaque ink at 0.3 gets alpha
// 0.3, and an ink already at 0.5 gets 0.15.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The lowercased raw value is appended to object names; the expanded rows' "tagCategoryRow-"
// prefix built from it is what fitToWidth searches for.
QString categoryObjectName(TagCategory category)
{
    return rawValue(category).toLower();
}

} // namespace

TagPaletteView::TagPaletteView(ScriptEditorModel &model, QWidget *parent)
    : QWidget(parent), model_(model), stack_(new QVBoxLayout(this))
{
    nameControl(this, QStringLiteral("tagPalette"), tr("Tag palette"));
    // Paddings are fixed points.
    stack_->setContentsMargins(16, 8, 16, 8);
    stack_->setSpacing(0);

    ProjectController &store = model_.store();
    // Each of these can change whether the palette shows, or its form; each only schedules a
    // refresh, so a burst of signals from one edit costs one rebuild.
    for (auto signal : {&ProjectController::selectedLineIdsChanged, &ProjectController::projectChanged,
                        &ProjectController::tagToolbarExpandedChanged, &ProjectController::customTagsChanged})
        connect(&store, signal, this, &TagPaletteView::scheduleRefresh);
    connect(&UiScale::shared(), &UiScale::changed, this, &TagPaletteView::scheduleRefresh);
    // Built synchronously once, so the view has its visibility and content before the first
    // event-loop turn.
    refreshNow();
}

void TagPaletteView::scheduleRefresh()
{
    // One edit may announce itself several times: one rebuild per turn.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // The queued lambda has this view as its context, so it is dropped if the view is destroyed
    // first; refreshPending_ stays true until it runs.
    QMetaObject::invokeMethod(this, [this] { refreshNow(); }, Qt::QueuedConnection);
}

void TagPaletteView::refreshNow()
{
    // Cleared before rebuilding, so a signal raised during the rebuild can schedule one more pass.
    refreshPending_ = false;
    rebuild();
}

QString TagPaletteView::formKey() const
{
    const ProjectController &store = model_.store();
    // The key holds the form, the UI scale and the appearance, then one entry per custom tag with
    // its label, category and enabled flag joined by a control character. Selection and line text
    // are not part of it, so typing never rebuilds the chips.
    QStringList parts{store.tagToolbarExpanded() ? QStringLiteral("expanded") : QStringLiteral("compact"),
                      QString::number(UiScale::shared().value()),
                      isDarkAppearance(palette()) ? QStringLiteral("dark") : QStringLiteral("light")};
    for (const CustomTag &tag : store.customTags())
        parts << tag.label + u'\x1f' + tag.category + (tag.isEnabled ? u'1' : u'0');
    // The parts are joined by a second control character, distinct from the one inside each tag
    // entry.
    return parts.join(u'\x1e');
}

void TagPaletteView::rebuild()
{
    const ProjectController &store = model_.store();
    const bool shows = TagPaletteState::showsTagToolbar(store);
    // When hidden, the content and its key are kept, so showing again with an unchanged key reuses
    // the built form.
    setVisible(shows);
    if (!shows)
        return;
    // Typing in the line announces changes all the time: the chips are
    // built again only when what they show changed.
    const QString key = formKey();
    // content_ is a QPointer and reads as null once the form is deleted, which forces a build.
    if (content_ && key == builtKey_)
        return;
    // Deleting the form also deletes its chips, so the custom_, stress_, toggle_, actions_ and
    // categories_ QPointers become null. compactRow_ is a raw pointer and must be cleared by hand,
    // or fitToWidth would use a dead layout in the expanded form.
    delete content_.data();
    compactRow_ = nullptr;
    builtKey_ = key;
    // Taken from the store rather than parsed from the key; isExpandedForm and fitToWidth read it.
    builtExpanded_ = store.tagToolbarExpanded();
    content_ = builtExpanded_ ? buildExpanded() : buildCompact();
    stack_->addWidget(content_);
    // The new chips need a width decision at once, because no resize may follow the rebuild.
    fitToWidth();
}

void TagPaletteView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The base handler runs first, then the layout choice is made for the new width.
    fitToWidth();
}

int TagPaletteView::actionChipsWidth(bool withKeyHint) const
{
    // The width is the three chips plus the two gaps between them; with withKeyHint the STRESS
    // chip is measured with its shortcut text.
    const int spacing = std::max(actions_->layout()->spacing(), 0);
    return custom_->sizeHint().width() + stress_->sizeHintWithTrailing(withKeyHint).width()
           + toggle_->sizeHint().width() + 2 * spacing;
}

void TagPaletteView::fitToWidth()
{
    // resizeEvent can arrive before any form exists, and after an expanded build categories_ is
    // null; nothing is measured until the action chips exist.
    if (!stress_ || !content_ || !actions_)
        return;
    const QMargins margins = stack_->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    // The least width the palette can be drawn in with every label whole;
    // the editor must not be held wider than that by the palette's widest
    // form.
    int narrowest = actionChipsWidth(false);
    // In the compact form the category menus must fit as well; in the expanded form each category
    // row found by its object name counts too.
    if (categories_)
        narrowest = std::max(narrowest, categories_->minimumSizeHint().width());
    if (builtExpanded_)
        for (const QWidget *row : content_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (row->objectName().startsWith(QLatin1String("tagCategoryRow-")))
                narrowest = std::max(narrowest, row->minimumSizeHint().width());
    // Set before the width check, so the minimum holds even before the view has been laid out.
    setMinimumWidth(narrowest + margins.left() + margins.right());
    // A view that has not been laid out has no room to choose from yet.
    if (width() <= 0)
        return;
    if (builtExpanded_) {
        // The expanded action row stands alone, so only the hint is in question: it shows when the
        // chips with it fit in the room.
        stress_->setTrailingShown(actionChipsWidth(true) <= room);
    } else if (categories_ && compactRow_) {
        const int categories = categories_->sizeHint().width();
        const int spacing = std::max(compactRow_->spacing(), 0);
        // Example: room 600, menus 380, spacing 8, chips 200 with the hint and 150 without. 588
        // fits, so one row with the hint. With room 560, 588 fails but 538 fits, so one row
        // without the hint. With room 400 both fail, the chips move below the menus, and the hint
        // returns because 200 ≤ 400.
        bool oneRow = categories + spacing + actionChipsWidth(true) <= room;
        bool keyHint = oneRow;
        if (!oneRow) {
            oneRow = categories + spacing + actionChipsWidth(false) <= room;
            // Once the chips have a row of their own, the hint shows only if that row can hold it.
            keyHint = !oneRow && actionChipsWidth(true) <= room;
        }
        stress_->setTrailingShown(keyHint);
        // TopToBottom puts the action chips under the category menus in the same layout.
        compactRow_->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

void TagPaletteView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The chips carry colours of the appearance they were built in.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

void TagPaletteView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the toolbar background, draws a one-pixel divider across the top edge, then has
    // PaletteChip paint chip shadows onto this widget.
    painter.fillRect(rect(), AppPalette::toolbarBackground().resolved(palette()));
    painter.fillRect(QRect(0, 0, width(), 1), DividerLine::colour(palette()));
    PaletteChip::paintShadows(painter, *this);
}

QWidget *TagPaletteView::buildActionChips(QWidget *parent)
{
    const double scale = UiScale::shared().value();
    const bool expanded = model_.store().tagToolbarExpanded();

    // One look is shared by all three chips; the toggle derives its square look from it.
    PaletteChip::Look look;
    look.paddingX = 9;
    look.fixedHeight = 28;
    look.castsShadow = true;

    auto *actions = new QWidget(parent);
    actions->setObjectName(QStringLiteral("tagToolbarActions"));
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The leading stretch pushes the chips to the trailing end of their row.
    row->addStretch(1);
    // Stored for fitToWidth; set again on each build, since the previous one was deleted with the
    // previous form.
    actions_ = actions;

    auto *custom = new PaletteChip(QStringLiteral("customTagsButton"), tr("Custom"));
    custom_ = custom;
    custom->setLook(look);
    custom->setSymbol(QStringLiteral("tag"), 10 * scale);
    custom->setText(tr("Custom"));
    custom->setFonts(designFont(11, scale, QFont::Medium));
    custom->setToolTip(tr("Manage custom tags"));
    // Asks the editor for the custom tag sheet.
    connect(custom, &QAbstractButton::clicked, this, [this] { model_.setShowCustomTagEditor(true); });

    auto *stress = new PaletteChip(QStringLiteral("stressButton"), tr("Stress"));
    stress_ = stress;
    stress->setLook(look);
    QFont stressFont = designFont(13, scale, QFont::DemiBold);
    stressFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    stress->setText(QStringLiteral("STRESS"));
    stress->setFonts(stressFont);
    // The trailing text is the key hint that fitToWidth shows or hides; the tooltip repeats the
    // shortcut, so it stays reachable when the hint is hidden.
    stress->setTrailingText(TagPaletteState::stressShortcutText(), designFont(11, scale),
                            AppPalette::labelColor(AppPalette::LabelLevel::Tertiary, palette()));
    stress->setToolTip(tr("Capitalize selected text for emphasis (%1)").arg(TagPaletteState::stressShortcutText()));
    connect(stress, &QAbstractButton::clicked, this,
            [this] { model_.store().insertTag(TagPaletteState::stressItem()); });

    // The toggle is square: the shared look with a fixed width equal to its fixed height of 28.
    PaletteChip::Look square = look;
    square.fixedWidth = 28;
    auto *toggle = new PaletteChip(QStringLiteral("tagToolbarToggleButton"), TagPaletteState::toggleHelp(expanded));
    toggle_ = toggle;
    toggle->setLook(square);
    PaletteChip::Look toggleLook = square;
    toggleLook.symbolColor = AppPalette::labelColor(AppPalette::LabelLevel::Secondary, palette());
    // The chevron is drawn in the secondary label colour.
    toggle->setLook(toggleLook);
    toggle->setSymbol(TagPaletteState::toggleSymbol(expanded), 10 * scale);
    toggle->setToolTip(TagPaletteState::toggleHelp(expanded));
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // Only the stored flag changes here; the key includes it, so the next refresh builds the
        // other form.
        ProjectController &store = model_.store();
        store.setTagToolbarExpanded(!store.tagToolbarExpanded());
    });

    row->addWidget(custom);
    row->addWidget(stress);
    row->addWidget(toggle);
    return actions;
}

namespace {

// A category's chip: its colours, a hairline of its ink, and its padding.
PaletteChip::Look categoryChipLook(const QColor &fill, const QColor &ink, double borderOpacity, double paddingX,
                                   double paddingY)
{
    PaletteChip::Look look;
    look.fill = fill;
    // A half-point hairline in the category's own ink at the given opacity.
    look.border = withOpacity(ink, borderOpacity);
    look.borderWidth = 0.5;
    look.textColor = ink;
    look.paddingX = paddingX;
    look.paddingY = paddingY;
    return look;
}

} // namespace

QWidget *TagPaletteView::buildCompact()
{
    const double scale = UiScale::shared().value();
    ProjectController &store = model_.store();
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("compactTagToolbar"));
    // A plain QBoxLayout, so that fitToWidth can switch its direction between a row and a column.
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight, form);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    compactRow_ = row;
    auto *categories = new QWidget(form);
    categories->setObjectName(QStringLiteral("tagCategoryMenus"));
    // As wide as one row of the menus at most; narrower, they wrap.
    QSizePolicy categoriesPolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    categoriesPolicy.setHeightForWidth(true);
    // Height-for-width lets the menu area grow taller when its chips wrap.
    categories->setSizePolicy(categoriesPolicy);
    // The menus wrap with 8 points between them inside the categories widget.
    auto *menus = new WrappingHStack(categories, 8);
    categories_ = categories;
    for (TagCategory category : TagPaletteState::categories) {
        // Fill and ink are resolved against the palette at build time; a palette change rebuilds
        // them through changeEvent.
        const QColor fill = TagPaletteState::resolvedChipColor(backgroundColor(category), palette());
        const QColor ink = TagPaletteState::resolvedChipColor(foregroundColor(category), palette());
        auto *menuButton = new PaletteChip(QStringLiteral("categoryMenu-") + categoryObjectName(category),
                                           rawValue(category), categories);
        menuButton->setLook(categoryChipLook(fill, ink, 0.3, 12, 6));
        menuButton->setText(rawValue(category));
        menuButton->setFonts(designFont(12, scale, QFont::Medium));
        auto *menu = new QMenu(menuButton);
        menu->setObjectName(QStringLiteral("categoryMenuItems"));
        for (const TagItem &item : TagItem::items(category, store.customTags())) {
            // A menu reads "&" as the mark of a shortcut letter; a label
            // shows every character as typed.
            QAction *action = menu->addAction(QString(item.label()).replace(u'&', QStringLiteral("&&")));
            // The item is captured by value, so each action inserts its own tag even after the
            // loop ends.
            connect(action, &QAction::triggered, this, [this, item] { model_.store().insertTag(item); });
        }
        connect(menuButton, &QAbstractButton::clicked, menuButton, [menuButton, menu] {
            // The menu opens under the chip's bottom-left corner, in global coordinates.
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        menus->addWidget(menuButton);
    }
    row->addWidget(categories);
    // The action chips take the rest of the row and keep to its trailing end.
    QWidget *actions = buildActionChips(form);
    actions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(actions, 1);
    return form;
}

QWidget *TagPaletteView::buildExpanded()
{
    const double scale = UiScale::shared().value();
    ProjectController &store = model_.store();
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("expandedTagToolbar"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // Header: a tag symbol and "PERFORMANCE TAGS" in the accent colour.
    auto *header = new QWidget(form);
    header->setObjectName(QStringLiteral("tagToolbarHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(2, 0, 2, 1);
    headerRow->setSpacing(5);
    auto *headerIcon = new QLabel(header);
    // The icon is 9 points times the scale, enlarged by 1.3; at scale 1 that is 11.7, so the
    // label's fixed side is rounded up to 12 and the pixmap is scaled into it.
    const double iconSide = 9 * scale * 1.3;
    headerIcon->setPixmap(
        SymbolIcons::tinted(QStringLiteral("tag"), iconSide, AppPalette::accent(), devicePixelRatioF()));
    headerIcon->setFixedSize(int(std::ceil(iconSide)), int(std::ceil(iconSide)));
    headerIcon->setScaledContents(true);
    auto *headerText = makePlainTextLabel(tr("PERFORMANCE TAGS"), header);
    headerText->setFont(designFont(10, scale, QFont::Bold));
    QPalette accentText = headerText->palette();
    accentText.setColor(QPalette::WindowText, AppPalette::accent());
    headerText->setPalette(accentText);
    headerRow->addWidget(headerIcon);
    headerRow->addWidget(headerText);
    headerRow->addStretch(1);
    column->addWidget(header);

    // The names' column is 88 points, and wider where a name at a larger
    // scale needs it (after its dot and the gap).
    const QFont nameFont = designFont(11, scale, QFont::DemiBold);
    int labelWidth = 88;
    for (TagCategory category : TagPaletteState::categories)
        labelWidth = std::max(labelWidth, 7 + 5 + QFontMetrics(nameFont).horizontalAdvance(rawValue(category)) + 1);
    for (TagCategory category : TagPaletteState::categories) {
        const QColor fill = TagPaletteState::resolvedChipColor(backgroundColor(category), palette());
        const QColor ink = TagPaletteState::resolvedChipColor(foregroundColor(category), palette());
        auto *row = new QWidget(form);
        row->setObjectName(QStringLiteral("tagCategoryRow-") + categoryObjectName(category));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);

        auto *label = new QWidget(row);
        // One fixed width for every row, so all the chips start at the same x.
        label->setFixedWidth(labelWidth);
        auto *labelLayout = new QHBoxLayout(label);
        // The label is top-aligned with a 5-point inset, so it stays beside the first line of
        // chips when they wrap.
        labelLayout->setContentsMargins(0, 5, 0, 0);
        labelLayout->setSpacing(5);
        auto *dot = new QLabel(label);
        // The 7-point dot is drawn at the device pixel ratio to stay sharp; the painter is scoped
        // so that it ends before the pixmap is handed to the label.
        QPixmap dotImage(QSize(7, 7) * devicePixelRatioF());
        dotImage.setDevicePixelRatio(devicePixelRatioF());
        dotImage.fill(Qt::transparent);
        {
            QPainter painter(&dotImage);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(QRectF(0, 0, 7, 7));
        }
        dot->setPixmap(dotImage);
        dot->setFixedSize(7, 7);
        auto *name = makePlainTextLabel(rawValue(category), label);
        name->setFont(nameFont);
        QPalette inkText = name->palette();
        inkText.setColor(QPalette::WindowText, ink);
        name->setPalette(inkText);
        labelLayout->addWidget(dot, 0, Qt::AlignVCenter);
        labelLayout->addWidget(name, 0, Qt::AlignVCenter);
        labelLayout->addStretch(1);
        rowLayout->addWidget(label, 0, Qt::AlignTop);

        auto *chips = new QWidget(row);
        chips->setObjectName(QStringLiteral("tagChips"));
        auto *flow = new WrappingHStack(chips, 6);
        QSizePolicy chipsPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Height-for-width lets each row grow taller as its chips wrap onto more lines.
        chipsPolicy.setHeightForWidth(true);
        chips->setSizePolicy(chipsPolicy);
        for (const TagItem &item : TagItem::items(category, store.customTags())) {
            auto *chip = new PaletteChip(QStringLiteral("tagChip"), item.label(), chips);
            chip->setLook(categoryChipLook(fill, ink, 0.25, 10, 5));
            chip->setText(item.label());
            chip->setFonts(designFont(12, scale, QFont::Medium));
            connect(chip, &QAbstractButton::clicked, this, [this, item] { model_.store().insertTag(item); });
            flow->addWidget(chip);
        }
        rowLayout->addWidget(chips, 1);
        column->addWidget(row);
    }

    // The action chips come last, under every category row.
    column->addWidget(buildActionChips(form));
    return form;
}

} // namespace quillora
