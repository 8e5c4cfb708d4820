#pragma once

#include "inspector/InspectorControls.h"

#include <QList>
#include <QWidget>

class QLabel;
class QSlider;

namespace quillora {

class SidebarModel;
struct VoiceSettingSlider;

// The "?" badge beside a slider's name.
class HelpBadgeButton : public PaintedButton {
    Q_OBJECT

public:
    explicit HelpBadgeButton(QWidget *parent = nullptr);
    void setUiScale(double uiScale);

    QSize sizeHint() const override { return {14, 14}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double uiScale_ = 1.0;
};

// A slider's explanation, shown from its "?" badge.
class SliderHelpPopover : public InspectorPopover {
    Q_OBJECT

public:
    explicit SliderHelpPopover(const QString &help, QWidget *parent = nullptr, bool asPopup = true);
};

// One slider of the SETTINGS section: its name, help and value over it.
class VoiceSettingSliderBlock : public QWidget {
    Q_OBJECT

public:
    VoiceSettingSliderBlock(SidebarModel &model, const VoiceSettingSlider &slider, QWidget *parent = nullptr);

    void refresh(double uiScale);
    const QString &label() const { return label_; }
    QSlider *slider() const { return slider_; }
    InspectorPopover *help() const { return help_; }

    // The slider's steps: thousandths of the setting.
    static constexpr double stepsPerUnit = 1000.0;

private:
    int toSteps(double value) const;
    double fromSteps(int steps) const;

    SidebarModel &model_;
    QString label_;
    double minimum_;
    TextLine *name_;
    HelpBadgeButton *helpButton_;
    TextLine *value_;
    QSlider *slider_;
    InspectorPopover *help_;
};

// The SETTINGS section: Stability, Similarity, Style and Speed, the first
// and last only for models other than the expressive one.
class VoiceSettingsSectionView : public QWidget {
    Q_OBJECT

public:
    VoiceSettingsSectionView(SidebarModel &model, QWidget *parent = nullptr);

    void refresh(double uiScale);

private:
    SidebarModel &model_;
    QList<VoiceSettingSliderBlock *> blocks_;
};

} // namespace quillora
