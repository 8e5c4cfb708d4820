#pragma once

#include <QObject>
#include <QString>

namespace quillora {

// The notification names the menu commands post for the views.
namespace Notification {
// The inspector of the addressed window opens the voice chooser.
inline constexpr auto openVoiceBrowser = "openVoiceBrowser";
} // namespace Notification

// How a menu command reaches the views of a window it does not own: it
// posts a named notification with an object (the active window's
// ProjectController); every view that listens hears it at once, on the GUI
// thread, and decides by the object whether it is meant. One per
// application.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    static NotificationCenter &shared();

    // Delivered synchronously to every listener.
    void post(const QString &name, QObject *object = nullptr);

signals:
    void posted(const QString &name, QObject *object);
};

} // namespace quillora
