#pragma once

#include "app/SettingsViewModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quillora {

class DAWManager;
class SettingsView;

// Owns the one settings window of the process: made by the first show(),
// kept (closing only hides it) and brought forward by every later show(),
// centred only the first time. Its DAW manager is its own, so the form sees
// a running DAW whatever the project windows do.
//
// GUI thread only.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    explicit SettingsWindowController(SettingsSources sources = {}, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    // The application's controller, made on first use.
    static SettingsWindowController &shared();

    // Makes the window on first use and brings it forward.
    void show();

    // The settings window; null until the first show(). Other windows
    // recognise it by identity.
    QWidget *window() const { return window_; }
    SettingsView *view() const { return view_; }
    DAWManager &dawManager() { return *dawManager_; }

    // The window's width, in points; its height is the form's own, up to
    // what the screen has room for (the form scrolls only then).
    static constexpr int contentWidth = 440;

private:
    void applySize();

    SettingsSources sources_;
    DAWManager *dawManager_;
    QPointer<QWidget> window_;
    QPointer<SettingsView> view_;
    bool didCenterWindow_ = false;
};

} // namespace quillora
