#include "ui/WindowFocusMonitor.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace quillora {

WindowFocusMonitor::WindowFocusMonitor(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

WindowFocusMonitor::~WindowFocusMonitor()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool WindowFocusMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application: decide on the type
    // first, which is one comparison for all the others.
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowActivate && type != QEvent::WindowDeactivate && type != QEvent::Close)
        return false;
    if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow())
        return false;
    switch (type) {
    case QEvent::WindowActivate:
        // Taking the keyboard and becoming the window the commands act
        // on, at once.
        bump();
        bump();
        break;
    default:
        bump();
        break;
    }
    return false;
}

void WindowFocusMonitor::bump()
{
    ++revision_;
    emit revisionChanged(revision_);
}

} // namespace quillora
