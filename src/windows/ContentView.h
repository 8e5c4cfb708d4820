#pragma once

#include <QWidget>

class QSplitter;

namespace quillora {

struct ProjectWindowServices;

// The project window's root view: the inspector sidebar on the leading side,
// a draggable divider, and the script editor. Whether the inspector shows is
// the controller's `inspectorVisible`, so the View menu and this view agree.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialSidebarWidth = 240;

    ContentView(const ProjectWindowServices &services, QWidget *parent = nullptr);

    QWidget *inspector() const { return inspector_; }
    QWidget *editor() const { return editor_; }
    QSplitter *splitter() const { return splitter_; }

private:
    void applyInspectorVisibility(bool visible);
    void applyScale();

    QSplitter *splitter_ = nullptr;
    QWidget *inspector_ = nullptr;
    QWidget *editor_ = nullptr;
};

} // namespace quillora
