/*
 * Builds the SETTINGS section as one VoiceSettingSliderBlock per slider definition: a header of
 * name, "?" badge and value over a horizontal slider. The widgets keep no setting of their own.
 * User input goes to SidebarModel calls keyed by the slider's label, and refresh reads back the
 * shown value, the visible sliders and the open help popover, so the model decides everything on
 * screen. Slider positions are whole thousandths above the setting's minimum, converted by toSteps
 * and fromSteps.
 */
#include "inspector/VoiceSettingsSectionView.h"

#include "inspector/SidebarModel.h"
#include "inspector/VoiceSettingSliders.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace quillora {

namespace {

// A slider changes only by deliberate use: a wheel turned while the
// inspector scrolls past it goes on scrolling the inspector.
class SettingSlider : public QSlider {
public:
    // Strong focus lets a click or Tab give the slider focus, which is what then allows the wheel
    // to move it.
    SettingSlider() : QSlider(Qt::Horizontal) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // An ignored wheel event goes on to the parent, so the scroll area keeps scrolling past an
        // unfocused slider.
        if (hasFocus())
            QSlider::wheelEvent(event);
        else
            event->ignore();
    }
};

} // namespace

// ---- HelpBadgeButton

HelpBadgeButton::HelpBadgeButton(QWidget *parent) : PaintedButton(parent)
{
    // The badge stays 14 by 14 at any UI scale; only its glyph's font scales.
    setFixedSize(14, 14);
}

void HelpBadgeButton::setUiScale(double uiScale)
{
    uiScale_ = uiScale;
    update();
}

void HelpBadgeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    // Inset by a quarter point, so the ring's 0.5-point pen stays inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::quaternaryFill(colours));
    painter.drawEllipse(circle);
    QColor ring = SystemColors::tertiaryLabel(colours);
    ring.setAlphaF(ring.alphaF() * 0.5f);
    // With focus the ring is accent-coloured and 1.5 wide; otherwise it is the tertiary label
    // colour at half its alpha and 0.5 wide.
    painter.setPen(QPen(hasFocus() ? AppPalette::accent() : ring, hasFocus() ? 1.5 : 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    painter.setPen(SystemColors::tertiaryLabel(colours));
    painter.setFont(designFont(9, uiScale_, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
}

// ---- SliderHelpPopover

SliderHelpPopover::SliderHelpPopover(const QString &help, QWidget *parent, bool asPopup)
    : InspectorPopover(parent, asPopup)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    // Read at a fixed size, whatever the UI scale.
    QLabel *text = makePlainTextLabel(help);
    text->setWordWrap(true);
    // A scale of 1.0 keeps the help text at 14 points whatever the inspector's scale.
    text->setFont(designFont(14, 1.0));
    text->setFixedWidth(240);
    layout->addWidget(text);
}

// ---- One slider

VoiceSettingSliderBlock::VoiceSettingSliderBlock(SidebarModel &model, const VoiceSettingSlider &setting,
                                                 QWidget *parent)
    : QWidget(parent), model_(model), label_(setting.label), minimum_(setting.minimum), name_(new TextLine),
      helpButton_(new HelpBadgeButton), value_(new TextLine), slider_(new SettingSlider),
      help_(new SliderHelpPopover(setting.help, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    name_->setText(setting.label);
    name_->setColor(colorOf(&SystemColors::secondaryLabel));
    name_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    header->addWidget(name_);
    nameControl(helpButton_, QStringLiteral("sliderHelpButton:%1").arg(label_), tr("%1 help").arg(label_));
    header->addWidget(helpButton_);
    header->addStretch(1);
    value_->setColor(colorOf(&SystemColors::tertiaryLabel));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setObjectName(QStringLiteral("sliderValue:%1").arg(label_));
    value_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    header->addWidget(value_);
    layout->addLayout(header);

    // The range runs from 0 to the maximum's step: Speed gets (1.2 - 0.7) x 1000 = 500 steps, and
    // the 0-to-1 sliders get 1000.
    slider_->setRange(0, toSteps(setting.maximum));
    // An arrow key moves 10 steps (0.01) and Page Up/Down 100 steps (0.1).
    slider_->setSingleStep(10);
    slider_->setPageStep(100);
    nameControl(slider_, QStringLiteral("slider:%1").arg(label_), label_);
    layout->addWidget(slider_);

    // A drag changes the live value only; its end is one write. Any other
    // change (keys, a click on the track) is written at once.
    QObject::connect(slider_, &QSlider::sliderPressed, &model_, [this] { model_.beginSliderDrag(label_); });
    QObject::connect(slider_, &QSlider::sliderMoved, &model_,
                     [this](int steps) { model_.dragSlider(label_, fromSteps(steps)); });
    QObject::connect(slider_, &QSlider::sliderReleased, &model_, [this] { model_.endSliderDrag(label_); });
    // valueChanged also fires during a drag; skipping it while the slider is down leaves the
    // drag's write to endSliderDrag, so a drag is one write.
    QObject::connect(slider_, &QSlider::valueChanged, &model_, [this](int steps) {
        if (!slider_->isSliderDown())
            model_.setSliderValue(label_, fromSteps(steps));
    });

    help_->setObjectName(QStringLiteral("sliderHelp:%1").arg(label_));
    // The badge only toggles the model's state; refresh decides whether the popover shows.
    QObject::connect(helpButton_, &QAbstractButton::clicked, &model_, [this] { model_.toggleSliderHelp(label_); });
    QObject::connect(help_, &InspectorPopover::dismissed, &model_, [this] { model_.sliderHelpDismissed(label_); });
}

int VoiceSettingSliderBlock::toSteps(double value) const
{
    // Speed 1.0 gives round(0.3 x 1000) = 300. A value below the minimum clamps to 0, and the
    // upper clamp keeps the int conversion in range.
    const double steps = std::round((value - minimum_) * stepsPerUnit);
    return int(std::clamp(steps, 0.0, 1e6));
}

double VoiceSettingSliderBlock::fromSteps(int steps) const
{
    // Whole hundredths and thousandths stay exact (0.8, not 0.80000001).
    return std::round((minimum_ * stepsPerUnit) + steps) / stepsPerUnit;
}

void VoiceSettingSliderBlock::refresh(double uiScale)
{
    // During a drag this is the model's live value, so the header follows the hand.
    const double shown = model_.sliderShownValue(label_);
    name_->setTextFont(designFont(10, uiScale));
    helpButton_->setUiScale(uiScale);
    QFont mono = designFont(QString(), 9, uiScale, true);
    value_->setTextFont(mono);
    value_->setText(VoiceSettingSliders::formatted(shown));
    // The position is left alone while the user holds the slider, so a refresh cannot pull the
    // handle away mid-drag.
    if (!slider_->isSliderDown()) {
        // Blocking signals keeps this programmatic move from reaching valueChanged and being
        // written back to the model as a user change.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(toSteps(shown));
    }
    // One help popover is open at most, the one whose label the model names; it pops up anchored
    // on the badge and hides as soon as the model names another slider or none.
    if (model_.activeSliderHelp() == label_) {
        if (!help_->isVisible())
            help_->popUp(helpButton_, false);
    } else if (help_->isVisible()) {
        help_->hide();
    }
}

// ---- The section

VoiceSettingsSectionView::VoiceSettingsSectionView(SidebarModel &model, QWidget *parent)
    : QWidget(parent), model_(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Blocks are added in the order of the definitions, so the section lists Stability,
    // Similarity, Style, Speed.
    for (const VoiceSettingSlider &slider : VoiceSettingSliders::all()) {
        auto *block = new VoiceSettingSliderBlock(model_, slider);
        layout->addWidget(block);
        blocks_.append(block);
    }
}

void VoiceSettingsSectionView::refresh(double uiScale)
{
    const QStringList shown = model_.shownSliders();
    for (VoiceSettingSliderBlock *block : std::as_const(blocks_)) {
        // Hidden blocks are refreshed too, so they are current when the model shows them again.
        block->setVisible(shown.contains(block->label()));
        block->refresh(uiScale);
    }
}

} // namespace quillora
