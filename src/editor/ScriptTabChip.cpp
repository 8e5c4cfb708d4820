/*
 * A widget for one project tab in the tab strip. refresh() reads the ScriptEditorModel and the
 * document (active tab, spring-loaded tab, dragged tab, tab being renamed) into flags that decide
 * the colours, whether the name or the rename field shows, and the close button; paintEvent draws
 * the rounded chip from those flags. Renaming runs through the model: the field's edits, Return,
 * Escape and focus changes are reported to it, and its editing-name and focus signals flow back
 * into the field. Single clicks wait one double-click interval and are cancelled by a serial
 * counter, so a double click renames without also selecting.
 */
#include "editor/ScriptTabChip.h"

#include "document/ProjectController.h"
#include "editor/ScriptEditorModel.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <cmath>
#include <utility>

namespace quillora {

namespace {

// Returns a copy with only the alpha replaced, e.g. an opaque label colour at 0.12 gives a 12%
// tint.
QColor chipColorAt(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Linear search that returns a copy of the tab, or nullopt once the id is no longer among the
// project's tabs.
std::optional<ProjectTab> tabWithId(const ProjectController &store, const QUuid &tabId)
{
    for (const ProjectTab &tab : store.project().tabs)
        if (tab.id == tabId)
            return tab;
    return std::nullopt;
}

} // namespace

ScriptTabChip::ScriptTabChip(ScriptEditorModel &model, const QUuid &tabId, QWidget *parent)
    : QWidget(parent), model_(model), tabId_(tabId), name_(makePlainTextLabel(QString(), this)),
      renameField_(new QLineEdit(this)), close_(new QToolButton(this))
{
    setObjectName(QStringLiteral("tabChip"));
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(4);
    layout->addWidget(name_);
    layout->addWidget(renameField_);
    layout->addWidget(close_);

    nameControl(renameField_, QStringLiteral("tabRenameField"), tr("Tab name"));
    renameField_->setFrame(false);
    // The field stays between 50 and 80 wide, whatever the name's length.
    renameField_->setMinimumWidth(50);
    renameField_->setMaximumWidth(80);
    renameField_->hide();
    renameField_->installEventFilter(this);
    // Each keystroke is sent to the model as the editing name; the field does not store the name
    // itself.
    connect(renameField_, &QLineEdit::textEdited, this, [this](const QString &text) { model_.setEditingTabName(text); });
    // Return ends the rename with true; Escape, handled in eventFilter, ends it with false.
    connect(renameField_, &QLineEdit::returnPressed, this, [this] { model_.endTabRename(tabId_, true); });
    // The field shows what a Return would store, also when a rename starts
    // again on this chip and puts the tab's name back.
    connect(&model_, &ScriptEditorModel::editingTabNameChanged, this, [this] {
        // The text check skips the echo of the field's own edit, since setText would also move the
        // caret to the end.
        if (editing_ && renameField_->text() != model_.editingTabName())
            renameField_->setText(model_.editingTabName());
    });

    nameControl(close_, QStringLiteral("closeTabButton"), tr("Close Tab"));
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setCursor(Qt::ArrowCursor);
    connect(close_, &QToolButton::clicked, this, [this] { model_.closeTab(tabId_); });

    connect(&model_, &ScriptEditorModel::isTabRenameFieldFocusedChanged, this, [this] {
        // When the model says the rename field should have focus and it does not, it takes focus
        // and selects all, so typing replaces the old name.
        if (editing_ && model_.isTabRenameFieldFocused() && !renameField_->hasFocus()) {
            renameField_->setFocus(Qt::OtherFocusReason);
            renameField_->selectAll();
        }
    });
    // applyScale runs before refresh, so refresh finds appliedScale_ current and does not apply it
    // again.
    applyScale();
    refresh();
}

void ScriptTabChip::applyScale()
{
    const double scale = UiScale::shared().value();
    // Remembered so refresh reapplies fonts and sizes only when the shared scale has changed
    // since.
    appliedScale_ = scale;
    name_->setFont(designFont(11, scale, QFont::Medium));
    renameField_->setFont(designFont(11, scale));
    const QPalette &colours = palette();
    // The stylesheet bakes in the palette's current Base colour and the accent, so changeEvent
    // rebuilds it when the palette changes.
    renameField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1.5px solid %2; border-radius: 4px; "
                       "padding: 2px 4px; }")
            .arg(colours.color(QPalette::Base).name(), AppPalette::accent().name()));
    // Rounded up to whole pixels, e.g. scale 1.1 gives ceil(13.2) = 14 for the button and 12 for
    // its icon.
    const int side = int(std::ceil(12 * scale));
    close_->setFixedSize(side, side);
    close_->setIconSize(QSize(side - 2, side - 2));
}

void ScriptTabChip::refresh()
{
    ProjectController &store = model_.store();
    const std::optional<ProjectTab> tab = tabWithId(store, tabId_);
    // A chip whose tab is gone keeps its last look until the strip removes it.
    if (!tab)
        return;
    if (UiScale::shared().value() != appliedScale_)
        applyScale();
    const QPalette &colours = palette();
    selected_ = store.project().activeTabId == tabId_;
    springLoaded_ = model_.lineSpringLoadedTabId() == tabId_;
    const bool dragged = model_.draggingTabId() == tabId_;
    const bool editing = model_.editingTabId() == tabId_;

    name_->setText(tab->name);
    QPalette nameColours = name_->palette();
    nameColours.setColor(QPalette::WindowText,
                         AppPalette::labelColor(selected_ ? AppPalette::LabelLevel::Primary : AppPalette::LabelLevel::Secondary, colours));
    name_->setPalette(nameColours);
    name_->setAccessibleName(tab->name);
    setAccessibleName(tab->name);

    // The rename field is loaded from the model only when editing starts, so later refreshes never
    // overwrite what is being typed.
    if (editing != editing_) {
        editing_ = editing;
        if (editing_)
            renameField_->setText(model_.editingTabName());
        renameField_->setVisible(editing_);
        name_->setVisible(!editing_);
    }

    // Every chip keeps the close button's room once there are two tabs, so
    // a chip keeps its width when it becomes active; only the active one
    // shows it and takes its clicks.
    const bool closable = store.project().tabs.size() >= 2;
    close_->setVisible(closable);
    // Enabled only on the selected chip; the others get an empty icon, so their button is an
    // invisible, unclickable spacer.
    close_->setEnabled(selected_);
    const double scale = UiScale::shared().value();
    close_->setIcon(selected_ ? QIcon(SymbolIcons::tinted(u"xmark", 8 * scale,
                                                          AppPalette::labelColor(AppPalette::LabelLevel::Tertiary, colours),
                                                          devicePixelRatioF()))
                              : QIcon());

    // Acting only on a change keeps repeated refreshes from stacking effects;
    // setGraphicsEffect(nullptr) removes the previous one.
    if (dragged != dragged_) {
        dragged_ = dragged;
        // During its own drag the chip keeps its place, all but invisible.
        if (dragged_) {
            auto *effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(0.01);
            setGraphicsEffect(effect);
        } else {
            setGraphicsEffect(nullptr);
        }
    }
    update();
}

void ScriptTabChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::Active, QPalette::WindowText);
    // The default is a 4% fill and 14% border of the text colour. Selected raises them to 12% and
    // 25%. Spring-loaded uses the accent at 12% and 45%, but only when the chip is not selected,
    // so selection wins.
    QColor fill = chipColorAt(primary, 0.04);
    QColor border = chipColorAt(primary, 0.14);
    if (selected_) {
        fill = chipColorAt(primary, 0.12);
        border = chipColorAt(primary, 0.25);
    } else if (springLoaded_) {
        fill = chipColorAt(AppPalette::accent(), 0.12);
        border = chipColorAt(AppPalette::accent(), 0.45);
    }
    // The border is stroked on the inside of the shape.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(shape, 6, 6);
}

void ScriptTabChip::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // std::exchange clears swallowRelease_ in every case. The release ending a double click is
    // consumed, and a release outside the chip (pressed, then dragged off) selects nothing.
    if (std::exchange(swallowRelease_, false) || !rect().contains(event->position().toPoint()))
        return;
    // A single click acts once no second click can follow.
    const quint64 serial = ++clickSerial_;
    // E.g. a first release sets serial 1 and starts a timer; a double click within the interval
    // bumps it to 2, so the timer finds 1 != 2 and does nothing.
    model_.clock().singleShot(ScriptEditorModel::doubleClickInterval(), this, [this, serial] {
        if (serial == clickSerial_)
            model_.selectTab(tabId_);
    });
}

void ScriptTabChip::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double clicks with other buttons go to the base class untouched.
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The double click wins over the single click it began with, and the
    // release that ends it is no click of its own.
    ++clickSerial_;
    swallowRelease_ = true;
    model_.beginTabRename(tabId_);
    event->accept();
}

QMenu *ScriptTabChip::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("tabContextMenu"));
    const QPointer<ScriptTabChip> self(this);
    menu->addAction(tr("Rename"), this, [self] {
        if (self)
            self->model_.beginTabRename(self->tabId_);
    });
    menu->addAction(tr("Duplicate"), this, [self] {
        if (self)
            self->model_.duplicateTabAndRename(self->tabId_);
    });
    // Close appears only with two or more tabs, the same rule as the close button.
    if (model_.store().project().tabs.size() >= 2) {
        menu->addSeparator();
        menu->addAction(tr("Close"), this, [self] {
            if (self)
                self->model_.closeTab(self->tabId_);
        });
    }
    return menu;
}

void ScriptTabChip::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    // A fresh menu is made for each right-click and deleted when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

bool ScriptTabChip::eventFilter(QObject *watched, QEvent *event)
{
    // Escape cancels the rename and is consumed so it goes no further. Focus changes are only
    // reported to the model and still reach the field.
    if (watched == renameField_) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                model_.endTabRename(tabId_, false);
                return true;
            }
            break;
        case QEvent::FocusIn:
            model_.setTabRenameFieldFocused(true);
            break;
        case QEvent::FocusOut:
            model_.setTabRenameFieldFocused(false);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptTabChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change rebuilds the stylesheet and the label colours from the new palette.
    if (event->type() == QEvent::PaletteChange) {
        applyScale();
        refresh();
    }
}

} // namespace quillora
