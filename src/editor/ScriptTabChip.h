#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace quillora {

class ScriptEditorModel;

// One tab of the project in the tab strip: its name (or the rename field),
// and on the active chip the close button. A click selects the tab once it
// is clear that no second click follows; a double click renames it in
// place; the context menu renames, duplicates and closes.
class ScriptTabChip : public QWidget {
    Q_OBJECT

public:
    ScriptTabChip(ScriptEditorModel &model, const QUuid &tabId, QWidget *parent = nullptr);

    const QUuid &tabId() const { return tabId_; }
    // Redraws from the document and the editor's state.
    void refresh();

    QLabel *nameLabel() const { return name_; }
    QLineEdit *renameField() const { return renameField_; }
    QToolButton *closeButton() const { return close_; }
    // The chip's context menu (the caller shows and owns it).
    QMenu *makeContextMenu(QWidget *parent = nullptr);

    bool isSelected() const { return selected_; }
    bool isEditing() const { return editing_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyScale();

    ScriptEditorModel &model_;
    QUuid tabId_;
    QLabel *name_;
    QLineEdit *renameField_;
    QToolButton *close_;
    bool selected_ = false;
    bool springLoaded_ = false;
    bool dragged_ = false;
    bool editing_ = false;
    // Each click waits to see whether it is the first of a double click;
    // a newer click or a double click makes an older one do nothing.
    quint64 clickSerial_ = 0;
    bool swallowRelease_ = false;
    double appliedScale_ = 0;
};

} // namespace quillora
