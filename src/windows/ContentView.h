#pragma once

#include <QWidget>

class QSplitter;
class QToolBar;
class QToolButton;
class QVariantAnimation;

namespace quillora {

class ProjectController;
struct ProjectWindowServices;

// The project window's root view: the inspector sidebar on the leading side,
// a draggable divider, and the script editor. Whether the inspector shows is
// the controller's `inspectorVisible`, so the View menu, the toolbar button
// and this view agree.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialSidebarWidth = 240;
    static constexpr int minimumSidebarWidth = 200;
    static constexpr int maximumSidebarWidth = 420;
    // Showing and hiding the inspector moves its edge over this long.
    static constexpr int visibilityAnimationMilliseconds = 200;

    ContentView(const ProjectWindowServices &services, QWidget *parent = nullptr);

    QWidget *inspector() const { return inspector_; }
    QWidget *editor() const { return editor_; }
    QSplitter *splitter() const { return splitter_; }
    // The divider between the inspector and the editor: a fine line and
    // the grip that drags it (shown only with the inspector).
    QWidget *divider() const { return divider_; }
    // Moves the inspector's edge while it is shown or hidden; null before
    // the first change on screen.
    QVariantAnimation *visibilityAnimation() const { return visibilityAnimation_; }
    // The window's toolbar: the button that shows and hides the inspector.
    QToolBar *toolBar() const { return toolBar_; }
    QToolButton *inspectorToggle() const { return inspectorToggle_; }
    // The inspector's width in unscaled points, as the divider last left it.
    double sidebarWidth() const { return sidebarWidth_; }

    // The stored width a drag of the divider to `x` leaves, for a view
    // `viewWidth` wide at `scale`: at least 200, at most 420 and never more
    // than half the view (the upper bound wins where the two cross).
    static double draggedSidebarWidth(double x, double viewWidth, double scale);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyInspectorVisibility(bool visible);
    void updateInspectorToggleIcon();
    void applySidebarWidth();
    void showSidebarAtWidth(int width);
    void finishVisibilityChange();
    void dividerDragged(int x);
    void placeDivider();

    ProjectController &controller_;
    QSplitter *splitter_ = nullptr;
    QWidget *divider_ = nullptr;
    QVariantAnimation *visibilityAnimation_ = nullptr;
    QWidget *inspector_ = nullptr;
    QWidget *editor_ = nullptr;
    QToolBar *toolBar_ = nullptr;
    QToolButton *inspectorToggle_ = nullptr;
    double sidebarWidth_ = initialSidebarWidth;
};

} // namespace quillora
