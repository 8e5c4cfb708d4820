#pragma once

#include <QString>

#include <functional>

class QMainWindow;
class QWidget;

namespace quillora {

class DAWManager;
class ElevenLabsService;
class PlaybackController;
class ProjectController;

// What the windows need of the application shell above them, handed down at
// start-up (the shell sits above this area and may not be named here).
namespace WindowHooks {
// Gives a new top-level window the shared menu bar.
void setMenuInstaller(std::function<void(QMainWindow *)> installer);
void installMenus(QMainWindow *window);
// Runs one event-loop turn after the last project window closed (the shell
// brings the welcome window back unless the user turned that off).
void setLastProjectWindowClosedHandler(std::function<void()> handler);
void lastProjectWindowClosed();
} // namespace WindowHooks

// The four objects a project window owns, as its views are given them.
struct ProjectWindowServices {
    ProjectController &controller;
    ElevenLabsService &elevenLabsService;
    DAWManager &dawManager;
    PlaybackController &playbackController;
};

// The project window's two big views are made by factories, so that the
// inspector sidebar and the script editor plug in without this area
// changing. Until one is set, a plain placeholder stands in.
namespace ProjectWindowViews {
using Factory = std::function<QWidget *(const ProjectWindowServices &, QWidget *parent)>;
void setInspectorFactory(Factory factory);
void setEditorFactory(Factory factory);
QWidget *makeInspector(const ProjectWindowServices &services, QWidget *parent);
QWidget *makeEditor(const ProjectWindowServices &services, QWidget *parent);
// Whether the real view is plugged in (menu commands that only the view can
// carry out stay disabled without it).
bool hasInspector();
bool hasEditor();
} // namespace ProjectWindowViews

} // namespace quillora
