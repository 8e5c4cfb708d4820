/*
 * Keeps the hooks that the application shell hands down at start-up, and the factories for a
 * project window's inspector and script editor. Each one lives in its own function-local static
 * and is handed out by reference. A setter moves a new callable into its slot and replaces any
 * earlier one. Callers test the slot and run it only when it is set, so installing menus or
 * reporting that the last window closed does nothing until a setter has run. The make functions
 * fall back to a centred placeholder label when no factory is set, and hasInspector and hasEditor
 * report exactly that.
 */
#include "windows/WindowHooks.h"

#include "ui/WidgetSupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace quillora {

namespace {
// A function-local static is built on its first call, so setters and callers share one slot
// whatever order other files' globals are initialised in.
std::function<void(QMainWindow *)> &menuInstaller()
{
    static std::function<void(QMainWindow *)> installer;
    return installer;
}
std::function<void()> &lastClosedHandler()
{
    static std::function<void()> handler;
    return handler;
}
ProjectWindowViews::Factory &inspectorFactory()
{
    static ProjectWindowViews::Factory factory;
    return factory;
}
ProjectWindowViews::Factory &editorFactory()
{
    static ProjectWindowViews::Factory factory;
    return factory;
}

// The label is drawn in the palette's placeholder colour. The view takes the caller's parent, so
// Qt deletes it with that parent. Its object name is what tells it apart from a real view.
QWidget *placeholder(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(objectName);
    auto *layout = new QVBoxLayout(view);
    auto *label = makePlainTextLabel(text, view);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return view;
}
} // namespace

void WindowHooks::setMenuInstaller(std::function<void(QMainWindow *)> installer)
{
    menuInstaller() = std::move(installer);
}

void WindowHooks::installMenus(QMainWindow *window)
{
    if (menuInstaller())
        menuInstaller()(window);
}

void WindowHooks::setLastProjectWindowClosedHandler(std::function<void()> handler)
{
    lastClosedHandler() = std::move(handler);
}

void WindowHooks::lastProjectWindowClosed()
{
    if (lastClosedHandler())
        lastClosedHandler()();
}

void ProjectWindowViews::setInspectorFactory(Factory factory) { inspectorFactory() = std::move(factory); }
void ProjectWindowViews::setEditorFactory(Factory factory) { editorFactory() = std::move(factory); }
bool ProjectWindowViews::hasInspector() { return static_cast<bool>(inspectorFactory()); }
bool ProjectWindowViews::hasEditor() { return static_cast<bool>(editorFactory()); }

QWidget *ProjectWindowViews::makeInspector(const ProjectWindowServices &services, QWidget *parent)
{
    if (inspectorFactory())
        return inspectorFactory()(services, parent);
    return placeholder(QStringLiteral("inspectorPlaceholder"), QStringLiteral("Inspector"), parent);
}

QWidget *ProjectWindowViews::makeEditor(const ProjectWindowServices &services, QWidget *parent)
{
    if (editorFactory())
        return editorFactory()(services, parent);
    return placeholder(QStringLiteral("editorPlaceholder"), QStringLiteral("Script editor"), parent);
}

} // namespace quillora
