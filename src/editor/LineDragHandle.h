#pragma once

#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

namespace quillora {

class ScriptEditorModel;

// The grip at the leading edge of a line row: two columns of three dots,
// shown while the pointer is over the row or the row's line is being
// dragged (fading in and out over 0.12 s). The whole column is the handle (also while the grip is hidden):
// an open hand over it, the tooltip "Drag to move line", and a press and a
// short movement start the line's drag (the editor's drag support watches
// it). Qt keeps the cursor per widget, so nothing is pushed or popped.
class LineDragHandle : public QWidget {
    Q_OBJECT

public:
    LineDragHandle(ScriptEditorModel &model, QWidget *parent = nullptr);

    void setLineId(const QUuid &lineId);
    bool isGripVisible() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followVisibility();

    ScriptEditorModel &model_;
    QUuid lineId_;
    double opacity_ = 0;
    bool shown_ = false;
    QVariantAnimation *fade_;
};

} // namespace quillora
