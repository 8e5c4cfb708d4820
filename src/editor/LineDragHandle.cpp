#include "editor/LineDragHandle.h"

#include "editor/ScriptEditorModel.h"
#include "ui/AppPalette.h"
#include "ui/UiScale.h"

#include <QPainter>

namespace quillora {

LineDragHandle::LineDragHandle(ScriptEditorModel &model, QWidget *parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("lineHandleColumn"));
    setToolTip(tr("Drag to move line"));
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(&model_, &ScriptEditorModel::hoveredLineIdChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &ScriptEditorModel::draggingLineIdChanged, this, qOverload<>(&QWidget::update));
}

void LineDragHandle::setLineId(const QUuid &lineId)
{
    if (lineId_ == lineId)
        return;
    lineId_ = lineId;
    update();
}

bool LineDragHandle::isGripVisible() const
{
    return !lineId_.isNull() && (model_.hoveredLineId() == lineId_ || model_.draggingLineId() == lineId_);
}

void LineDragHandle::paintEvent(QPaintEvent *)
{
    if (!isGripVisible())
        return;
    const double scale = UiScale::shared().value();
    const double dot = 3 * scale;
    const double gap = 3 * scale;
    const double gripWidth = 2 * dot + gap;
    const double gripHeight = 3 * dot + 2 * gap;
    // Padded 3 on the leading side, centred in the column's height.
    const double left = std::max(3 * scale, (width() - gripWidth) / 2);
    const double top = (height() - gripHeight) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::labelColor(AppPalette::LabelLevel::Tertiary, palette()));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            painter.drawEllipse(QRectF(left + column * (dot + gap), top + row * (dot + gap), dot, dot));
}

} // namespace quillora
