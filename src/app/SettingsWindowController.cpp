#include "app/SettingsWindowController.h"

#include "app/SettingsView.h"
#include "app/WindowPlacement.h"
#include "daw/DAWManager.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QCoreApplication>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

SettingsWindowController::SettingsWindowController(SettingsSources sources, QObject *parent)
    : QObject(parent), sources_(sources), dawManager_(new DAWManager(this))
{
}

SettingsWindowController::~SettingsWindowController()
{
    delete window_;
}

SettingsWindowController &SettingsWindowController::shared()
{
    return applicationObject<SettingsWindowController>();
}

void SettingsWindowController::show()
{
    if (!window_) {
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
        applySize();
        connect(&UiScale::shared(), &UiScale::changed, window, [this] { applySize(); });
    }
    if (!didCenterWindow_) {
        centerOnScreen(*window_);
        didCenterWindow_ = true;
    }
    bringWindowForward(*window_);
}

void SettingsWindowController::applySize()
{
    const double scale = UiScale::shared().value();
    window_->setFixedSize(int(std::lround(contentWidth * scale)), int(std::lround(contentHeight * scale)));
}

} // namespace quillora
