#pragma once

#include "app/PermissionChecker.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillora {

class Preferences;
class SetupView;

// Owns the first-run setup window: a small window of fixed size, made with
// the controller and reused, whose page (SetupView) is built on each show()
// after an ending and dropped when the window closes. Setup ends by
// "Continue" or by closing the window; either way onComplete runs once.
//
// GUI thread only.
class SetupWindowController : public QObject {
    Q_OBJECT

public:
    // `preferences` (the shared ones when null) must outlive the controller.
    explicit SetupWindowController(PermissionSources sources = {}, Preferences *preferences = nullptr,
                                   QObject *parent = nullptr);
    ~SetupWindowController() override;

    // The application's controller, made on first use.
    static SetupWindowController &shared();

    // Whether setup is due: never once "hasCompletedFirstRunSetup" is stored
    // as true; otherwise while the microphone is not authorised. With the
    // microphone already authorised the flag is stored and setup is not due.
    bool shouldShowFirstRunSetup();

    // Called once each time setup ends; set by the caller before show().
    std::function<void()> onComplete;
    // Raised by a caller around a close that must not end setup.
    bool isCompleting = false;

    // Installs a page when there is none and brings the window, centred, to
    // the front.
    void show();
    // Ends setup: closes the window and calls onComplete, once.
    void finishSetup();
    // Closes a shown window without ending setup: onComplete does not run
    // and nothing is stored, so setup is due again.
    void closeWithoutCompleting();

    QWidget *window() const { return window_; }
    // The page on screen; null while hidden.
    SetupView *page() const { return page_; }

signals:
    // The window is about to close.
    void setupWindowWillClose();

private:
    class Window;
    void installContentIfNeeded();
    void windowWillClose();
    void applySize();

    PermissionSources sources_;
    Preferences *preferences_;
    QPointer<QWidget> window_;
    QPointer<SetupView> page_;
};

} // namespace quillora
