/*
 * Draws a simple line row: a rounded card with a voice-colour stripe on the left and a
 * ScriptTextView filling the rest, set in by the layout margins. setLine stores the line id and
 * flags, and refresh rebuilds the text view's parameters from the store. The callbacks reach the
 * controller through a QPointer, so they do nothing once it is gone. heightFor works out the same
 * height from the text alone, using the padding, stripe and inset constants that the layout uses,
 * so rows can be sized without a widget; heightForWidth asks the live text view instead. The
 * service and playback arguments are not used.
 */
#include "editor/StandInLineRow.h"

#include "document/ProjectController.h"
#include "editor/ScriptLineTextBinding.h"
#include "editor/ScriptTextView.h"
#include "ui/AppPalette.h"
#include "ui/UiScale.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace quillora {

namespace {

// The layout margins, the stripe painting and heightFor all use these constants; heightFor only
// matches the widget while they stay in step.
constexpr int padding = 10;
constexpr int stripeWidth = 4;
constexpr int spacing = 10;
constexpr int textInset = 4; // the text view's own margin on each side

int textHeight(const QString &text, const QFont &font, double width)
{
    // Empty text is measured as one space, so an empty line still gets one line's height; newlines
    // become line separators so the layout breaks at them inside one paragraph.
    QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is clamped to at least 1, so a row narrower than its margins still lays out.
        line.setLineWidth(std::max(1.0, width));
        height += line.height();
    }
    layout.endLayout();
    // Never shorter than the text container's minimum content height.
    return std::max(ScriptTextContainer::minimumContentHeight, int(std::ceil(height)));
}

} // namespace

StandInLineRow::StandInLineRow(ProjectController &store, ElevenLabsService &, PlaybackController *,
                               ScriptLineActions &actions, QWidget *parent)
    : QWidget(parent), store_(&store), actions_(actions), text_(new ScriptTextView(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding + stripeWidth + spacing, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(text_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int StandInLineRow::heightFor(ProjectController &store, const QUuid &lineId, int width, double uiScale)
{
    const std::optional<ProjectLine> line = store.line(lineId);
    // At width 400 the text gets 400 − 20 − 4 − 10 − 8 = 358 pixels.
    const double textWidth = width - 2 * padding - stripeWidth - spacing - 2 * textInset;
    return 2 * padding + textHeight(line ? line->text() : QString(), ScriptTextView::defaultEditorFont(uiScale),
                                    textWidth);
}

// The width argument is ignored because the text view already follows the row's width.
int StandInLineRow::heightForWidth(int) const
{
    // The text view follows the row's width; its laid-out height decides.
    return 2 * padding + text_->contentHeight();
}

QSize StandInLineRow::sizeHint() const
{
    return QSize(400, heightForWidth(width()));
}

void StandInLineRow::setLine(const QUuid &lineId, const Flags &flags)
{
    lineId_ = lineId;
    flags_ = flags;
    refresh();
}

void StandInLineRow::refresh()
{
    // store_ is a QPointer; once the controller is destroyed, refresh leaves the row as it was.
    if (!store_)
        return;
    ProjectController &store = *store_;
    const std::optional<ProjectLine> line = store.line(lineId_);
    const double scale = UiScale::shared().value();
    // The row counts as editing only when the line exists and is the store's editing line.
    editing_ = line && store.editingLineId() == lineId_;
    // A line missing from the store gets a gray stripe.
    stripe_ = line ? store.voiceColor(*line) : QColor(Qt::gray);

    ScriptTextViewParameters parameters;
    bindLineText(parameters, store, lineId_);
    parameters.scriptLineID = lineId_;
    parameters.placeholder = tr("Type your script text here...");
    parameters.font = ScriptTextView::defaultEditorFont(scale);
    parameters.uiScale = scale;
    parameters.isSelected = flags_.isSelected;
    parameters.isEditing = editing_;
    parameters.tagClassificationVersion = store.tagClassificationVersion();
    // The callbacks capture a guarded pointer and a copy of the id rather than the row, so a stale
    // callback finds a null controller instead of freed memory.
    const QPointer<ProjectController> controller(store_);
    const QUuid id = lineId_;
    parameters.categoryForTag = [controller](const QString &tag) -> std::optional<TagCategory> {
        return controller ? controller->tagCategory(tag) : std::nullopt;
    };
    parameters.onTextFieldClicked = [controller] {
        if (controller)
            controller->setTextFieldLastClickedAt(QDateTime::currentDateTimeUtc());
    };
    parameters.onDoubleClick = [controller, id] {
        if (controller)
            controller->setEditingLineId(id);
    };
    parameters.onEscapePressed = [controller] {
        if (!controller)
            return;
        controller->flushTypingUndo();
        controller->setEditingLineId(std::nullopt);
    };
    // onFocused holds a raw pointer to the actions, so the ScriptLineActions must outlive this
    // text view.
    ScriptLineActions *actions = &actions_;
    parameters.onFocused = [actions, id] { actions->select(id); };
    text_->setParameters(parameters);
    update();
}

void StandInLineRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    // While editing, the row drops the selected look even when it is selected.
    const bool selectedLook = flags_.isSelected && !editing_;
    // The half-pixel inset keeps the thin outline inside the widget and on pixel centres.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(selectedLook ? AppPalette::lineRowSelectedBackground().resolved(colours)
                                  : AppPalette::lineRowBackground().resolved(colours));
    QColor outline = selectedLook ? AppPalette::accent() : AppPalette::subtleBorder().resolved(colours);
    painter.setPen(QPen(outline, selectedLook ? 1.1 : 0.5));
    painter.drawRoundedRect(card, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stripe_);
    // The stripe sits at x = padding and spans the height less the top and bottom padding,
    // matching the left margin of padding + stripe + spacing.
    painter.drawRoundedRect(QRectF(padding, padding, stripeWidth, height() - 2 * padding), 2, 2);
}

void StandInLineRow::mousePressEvent(QMouseEvent *event)
{
    // A left click selects the line after the base handler runs; clicks on the text view itself go
    // to that view, which selects through onFocused.
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        actions_.select(lineId_);
}

} // namespace quillora
