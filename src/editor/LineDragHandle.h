#pragma once

#include <QUuid>
#include <QWidget>

namespace quillora {

class ScriptEditorModel;

// The grip at the leading edge of a line row: two columns of three dots,
// drawn while the pointer is over the row or the row's line is being
// dragged. The whole column is the handle (also while the grip is hidden):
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
    ScriptEditorModel &model_;
    QUuid lineId_;
};

} // namespace quillora
