#pragma once

#include "app/SettingsViewModel.h"
#include "ui/WidgetSupport.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace quillora {

class ChoicePicker;
class SegmentedPicker;

// The settings form: "Appearance" (theme), "Audio Devices" (input and output
// pickers and the last routing failure), "Output Format" (format and its
// quality, or bit depth and sample rate) and "Permissions" (microphone and
// the on-device tag classification). Every value is written to the
// preferences as it is chosen; the theme is applied at once.
//
// Coming on screen refreshes the device lists and starts the permission
// checker; leaving it stops the checker.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // `dawManager` (the settings window's own) must outlive the view.
    explicit SettingsView(DAWManager &dawManager, SettingsSources sources = {}, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsViewModel &model() { return *model_; }

    // The form's fixed width, in points.
    static constexpr double formWidth = 380;

    // The height the whole form takes at `width` pixels, so that the
    // window can show it without scrolling.
    int preferredHeight(int width) const;

signals:
    // The form's height changed (a note appeared, the scale changed).
    void preferredHeightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    // build() and refresh(), or once the open list of a picker closes.
    void rebuildUnlessAListIsOpen();
    void refresh();

    SettingsViewModel *model_;
    double scale_ = 1.0;
    CoalescedRefresh scheduledRefresh_;
    CoalescedRefresh scheduledRebuild_;

    QScrollArea *scrollArea_ = nullptr;
    QPointer<QWidget> content_;
    SegmentedPicker *themePicker_ = nullptr;
    ChoicePicker *inputPicker_ = nullptr;
    ChoicePicker *outputPicker_ = nullptr;
    QWidget *routingFailure_ = nullptr;
    QWidget *routingFailureLine_ = nullptr;
    QLabel *routingFailureMessage_ = nullptr;
    SegmentedPicker *formatPicker_ = nullptr;
    QWidget *qualityRow_ = nullptr;
    ChoicePicker *qualityPicker_ = nullptr;
    QWidget *bitDepthRow_ = nullptr;
    ChoicePicker *bitDepthPicker_ = nullptr;
    QWidget *sampleRateRow_ = nullptr;
    ChoicePicker *sampleRatePicker_ = nullptr;
    QWidget *wavCaptionsRow_ = nullptr;
    QLabel *wavPlanCaption_ = nullptr;
    QLabel *dawTipCaption_ = nullptr;
    QPushButton *grantButton_ = nullptr;
    QWidget *grantedBadge_ = nullptr;
    QCheckBox *intelligenceToggle_ = nullptr;
    QLabel *intelligenceNote_ = nullptr;
};

} // namespace quillora
