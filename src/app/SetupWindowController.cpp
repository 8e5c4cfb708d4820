/*
 * Owns the first-run setup window, which is made empty in the constructor and sized to the page's
 * fixed size times the UI scale. show() puts in a new SetupView if none is present, then shows and
 * centres the window each time. Closing the window by any route goes through windowWillClose: the
 * page's polling stops, the page is removed and deleted later, and finishSetup runs onComplete.
 * The isCompleting flag stops the nested close inside finishSetup from completing twice.
 * closeWithoutCompleting sets that flag around its close, so the window closes with no onComplete
 * call. shouldShowFirstRunSetup marks setup as done when it finds the microphone already granted.
 */
#include "app/SetupWindowController.h"

#include "app/SetupView.h"
#include "app/WindowPlacement.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace quillora {

// The window tells its controller that it is about to close.
class SetupWindowController::Window final : public QWidget {
public:
    // A parentless top-level window with a title and a close button.
    explicit Window(SetupWindowController &controller)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          controller_(&controller)
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // controller_ is a QPointer, so a controller that has already been destroyed is not
        // called.
        if (controller_)
            controller_->windowWillClose();
        // Accepting lets the close go ahead.
        event->accept();
    }

private:
    QPointer<SetupWindowController> controller_;
};

// The window exists from construction, but its page is added only by show().
SetupWindowController::SetupWindowController(PermissionSources sources, Preferences *preferences, QObject *parent)
    : QObject(parent), sources_(sources), preferences_(preferences)
{
    auto *window = new Window(*this);
    window->setObjectName(QStringLiteral("SetupWindow"));
    // The page is the whole window; it has no visible title.
    window->setWindowTitle(QString());
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    window_ = window;
    applySize();
    connect(&UiScale::shared(), &UiScale::changed, window, [this] { applySize(); });
}

SetupWindowController::~SetupWindowController()
{
    delete window_;
}

SetupWindowController &SetupWindowController::shared()
{
    return applicationObject<SetupWindowController>();
}

bool SetupWindowController::shouldShowFirstRunSetup()
{
    // A null preferences_ means the process-wide Preferences.
    Preferences &preferences = preferences_ ? *preferences_ : Preferences::shared();
    if (preferences.hasCompletedFirstRunSetup())
        return false;
    // Setup is needed only while the microphone is not granted.
    if (!PermissionChecker::currentMicrophoneGranted(sources_.microphoneAuthorization()))
        return true;
    // Nothing to ask for: setup counts as done.
    preferences.setBoolean(PreferenceKey::hasCompletedFirstRunSetup, true);
    return false;
}

void SetupWindowController::applySize()
{
    const double scale = UiScale::shared().value();
    // Rounded to the nearest pixel: at scale 1.25 the size is 480 × 470 → 600 × 588, since 587.5
    // rounds up.
    window_->setFixedSize(int(std::lround(SetupView::pageWidth * scale)),
                          int(std::lround(SetupView::pageHeight * scale)));
}

void SetupWindowController::installContentIfNeeded()
{
    if (page_)
        return;
    // The Continue callback holds a QPointer, so it does nothing once the controller is gone.
    QPointer<SetupWindowController> self(this);
    page_ = new SetupView(
        [self] {
            if (self)
                self->finishSetup();
        },
        sources_, window_);
    // The page is the connection's context, so the connection ends with the page; the lambda
    // captures its own QPointer.
    connect(this, &SetupWindowController::setupWindowWillClose, page_, [page = page_] {
        if (page)
            page->checker().stopPolling();
    });
    window_->layout()->addWidget(page_);
}

void SetupWindowController::show()
{
    installContentIfNeeded();
    AudioDebugLogger::log(QStringLiteral("SetupView appearing from SetupWindowController.show"));
    // The window is centred on every show, not only the first.
    window_->show();
    centerOnScreen(*window_);
    bringWindowForward(*window_);
}

void SetupWindowController::finishSetup()
{
    // A nested call, such as the one from windowWillClose during the close below, returns at once,
    // so onComplete runs only once.
    if (isCompleting)
        return;
    isCompleting = true;
    window_->close();
    // The callback runs from a copy, so it may reset or replace onComplete while it runs.
    if (const std::function<void()> complete = onComplete)
        complete();
    isCompleting = false;
}

void SetupWindowController::closeWithoutCompleting()
{
    // Nothing happens when no window is open.
    if (!window_ || !window_->isVisible())
        return;
    // std::exchange keeps the earlier value, so a call made while a completion is already running
    // leaves the flag as it found it.
    const bool wasCompleting = std::exchange(isCompleting, true);
    window_->close();
    isCompleting = wasCompleting;
}

void SetupWindowController::windowWillClose()
{
    // Emitted first, so the page's checker stops polling before the page goes.
    emit setupWindowWillClose();
    // The page goes; the next show() builds a new one with a new checker.
    if (SetupView *page = page_) {
        page_ = nullptr;
        page->hide();
        // Once taken out of the layout, the page no longer sizes the window.
        window_->layout()->removeWidget(page);
        // Later: this may run inside the page's own Continue button.
        page->deleteLater();
    }
    // Returns at once when the close came from finishSetup or closeWithoutCompleting; a close by
    // the user does complete the setup.
    finishSetup();
}

} // namespace quillora
