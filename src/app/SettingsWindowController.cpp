/*
 * Makes the settings window on the first show() and keeps it afterwards: a parentless top-level
 * widget whose only content is a SettingsView, sharing the controller's own DAW manager and
 * sources. Every show() brings it forward, but only the first centres it. Its size is fixed at
 * contentWidth times the UI scale, and its height is the view's preferred height for that width,
 * capped at the screen's room. It is sized again when the UI scale changes and, one event-loop
 * turn later, when the view reports a new preferred height.
 */
#include "app/SettingsWindowController.h"

#include "app/SettingsView.h"
#include "app/WindowPlacement.h"
#include "daw/DAWManager.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillora {

// The DAW manager is a child of the controller, so it lives exactly as long as the controller.
SettingsWindowController::SettingsWindowController(SettingsSources sources, QObject *parent)
    : QObject(parent), sources_(sources), dawManager_(new DAWManager(this))
{
}

SettingsWindowController::~SettingsWindowController()
{
    // The window has no parent, so the controller deletes it; once it is gone the QPointer reads
    // null and the delete does nothing.
    delete window_;
}

SettingsWindowController &SettingsWindowController::shared()
{
    return applicationObject<SettingsWindowController>();
}

void SettingsWindowController::show()
{
    if (!window_) {
        // A top-level window with a title and a close button only, with no minimise or maximise
        // buttons.
        auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                | Qt::WindowCloseButtonHint);
        window->setObjectName(QStringLiteral("SettingsWindow"));
        window->setWindowTitle(QCoreApplication::translate("SettingsView", "Settings"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new SettingsView(*dawManager_, sources_, window);
        layout->addWidget(view_);
        // Escape closes it, as it does a dialog.
        auto *escape = new QShortcut(QKeySequence::Cancel, window);
        connect(escape, &QShortcut::activated, window, &QWidget::close);
        window_ = window;
        // Called only after window_ is set, because applySize returns at once while either window_
        // or view_ is null.
        applySize();
        // The window is the connection's context, so the connection ends when the window is
        // destroyed.
        connect(&UiScale::shared(), &UiScale::changed, window, [this] { applySize(); });
        // A note that appears or goes changes the form's height: the window
        // follows once the form's layout has settled.
        connect(view_, &SettingsView::preferredHeightChanged, window, [this] {
            QMetaObject::invokeMethod(window_, [this] { applySize(); }, Qt::QueuedConnection);
        });
    }
    // Later shows keep wherever the window was left.
    if (!didCenterWindow_) {
        centerOnScreen(*window_);
        didCenterWindow_ = true;
    }
    bringWindowForward(*window_);
}

void SettingsWindowController::applySize()
{
    if (!window_ || !view_)
        return;
    const double scale = UiScale::shared().value();
    // Rounded to the nearest pixel: at scale 1.25 the width is 440 × 1.25 = 550.
    const int width = int(std::lround(contentWidth * scale));
    int height = view_->preferredHeight(width);
    // Taller than the screen's room: as tall as it can be, and the form
    // scrolls.
    if (const QScreen *screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // The frame is the title bar and borders, taken as the outer height minus the inner height
        // and never counted as negative.
        const int frame = window_->frameGeometry().height() - window_->geometry().height();
        // For example, a preferred height of 1000 with 900 of room and a 28 frame gives 872.
        height = std::min(height, room.height() - std::max(frame, 0));
    }
    // Fixed, so the user cannot resize it; only this method changes the size.
    window_->setFixedSize(width, height);
}

} // namespace quillora
