#pragma once

#include "app/PermissionChecker.h"
#include "ui/WidgetSupport.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace quillora {

class AccentButton;

// The first-run setup page: a greeting, a row for the microphone and, where
// the on-device model could be used, one for it, and "Continue". Its own
// permission checker polls while the page is on screen.
class SetupView : public QWidget {
    Q_OBJECT

public:
    SetupView(std::function<void()> onContinue, PermissionSources sources = {}, QWidget *parent = nullptr);
    ~SetupView() override;

    PermissionChecker &checker() { return *checker_; }

    // Opens the model's page of the system settings, or the settings' top
    // level when that page cannot be opened.
    void openAppleIntelligenceSettings();

    // The page's size, in points.
    static constexpr int pageWidth = 480;
    static constexpr int pageHeight = 470;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();

    std::function<void()> onContinue_;
    PermissionSources sources_;
    PermissionChecker *checker_;
    CoalescedRefresh scheduledRebuild_;
    QPointer<QWidget> content_;
};

} // namespace quillora
