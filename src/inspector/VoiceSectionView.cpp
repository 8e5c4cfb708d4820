/*
 * Draws the VOICE section's single row and sends its click to the model. refresh asks the model's
 * store for the line's voice, turns it into a VoiceRowLabel and passes that, with the UI scale, to
 * VoiceRowButton::display. display sets texts, fonts, colours, margins and the accessible name,
 * either for a chosen voice or for the browse invitation. A click opens nothing here: it calls
 * SidebarModel::openVoiceChooser, and the chooser is presented from the model's state.
 */
#include "inspector/VoiceSectionView.h"

#include "inspector/InspectorControls.h"
#include "inspector/SidebarModel.h"
#include "inspector/VoiceRowLabel.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillora {

// The row itself: the voice's name over its description, or the browse
// invitation, with a chevron; the voice's stripe along the leading edge.
class VoiceRowButton : public PaintedButton {
public:
    explicit VoiceRowButton(QWidget *parent)
        : PaintedButton(parent), browseSymbol_(new InspectorSymbol(QStringLiteral("magnifyingglass"))),
          primary_(new TextLine), secondary_(new TextLine), chevron_(new InspectorSymbol(QStringLiteral("chevron.down")))
    {
        setLook({6, colorOf(AppPalette::inspectorFieldBackground()), colorOf(AppPalette::inspectorFieldBorder()),
                 0.5});
        row()->setSpacing(8);
        browseSymbol_->setColor(colorOf(AppPalette::accent()));
        row()->addWidget(browseSymbol_);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(primary_);
        texts->addWidget(secondary_);
        row()->addLayout(texts, 1);
        row()->addSpacing(8);
        chevron_->setColor(colorOf(&SystemColors::tertiaryLabel));
        row()->addWidget(chevron_);
        secondary_->setColor(colorOf(&SystemColors::tertiaryLabel));
        primary_->setObjectName(QStringLiteral("voiceRowName"));
        secondary_->setObjectName(QStringLiteral("voiceRowDescription"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void display(const std::optional<VoiceRowLabel> &voice, double uiScale)
    {
        // The stripe is kept for paintDecoration; no voice, or a voice whose stripe text is no
        // colour, clears it and so removes the bar.
        stripe_ = voice ? voice->stripe : std::nullopt;
        browseSymbol_->setVisible(!voice);
        // Symbol sizes are set on every call, even while the browse symbol is hidden, so a
        // UI-scale change reaches them before they next show.
        browseSymbol_->setPoints(13 * uiScale);
        chevron_->setPoints(11 * uiScale);
        if (voice) {
            primary_->setText(voice->primary);
            primary_->setTextFont(designFont(13, uiScale, QFont::DemiBold));
            primary_->setColor(stripe_ ? colorOf(*stripe_) : colorOf(&SystemColors::label));
            secondary_->setVisible(voice->secondary.has_value());
            // The text is cleared when there is no description, so a previous voice's description
            // cannot linger.
            secondary_->setText(voice->secondary.value_or(QString()));
            secondary_->setTextFont(designFont(11, uiScale));
            // The leading margin grows from 12 to 20 with a stripe, so the text starts clear of
            // the 3-point bar painted 6 points in.
            row()->setContentsMargins(stripe_ ? 20 : 12, 12, 12, 12);
            setAccessibleName(tr("Voice ") + voice->primary);
        } else {
            primary_->setText(tr("Browse voices"));
            primary_->setTextFont(designFont(13, uiScale, QFont::Medium));
            primary_->setColor(colorOf(AppPalette::accent()));
            secondary_->setVisible(false);
            row()->setContentsMargins(12, 10, 12, 10);
            setAccessibleName(tr("Browse voices"));
        }
        update();
    }

    const std::optional<QColor> &stripe() const { return stripe_; }

protected:
    void paintDecoration(QPainter &painter, const QRectF &bounds) override
    {
        if (!stripe_)
            return;
        QPainterPath path;
        // The bar is 3 wide, 6 in from the left and inset 8 top and bottom, with a 1.5 radius that
        // fully rounds its ends; a 44-point row gets a 28-point bar.
        path.addRoundedRect(QRectF(bounds.left() + 6, bounds.top() + 8, 3, bounds.height() - 16), 1.5, 1.5);
        painter.fillPath(path, *stripe_);
    }

private:
    InspectorSymbol *browseSymbol_;
    TextLine *primary_;
    TextLine *secondary_;
    InspectorSymbol *chevron_;
    std::optional<QColor> stripe_;
};

VoiceSectionView::VoiceSectionView(SidebarModel &model, QWidget *parent)
    : QWidget(parent), model_(model), row_(new VoiceRowButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row_);
    row_->setObjectName(QStringLiteral("voiceRow"));
    // The row only reports the click; showing and closing the chooser follow the model's flag.
    QObject::connect(row_, &QAbstractButton::clicked, &model_, &SidebarModel::openVoiceChooser);
}

void VoiceSectionView::refresh(const ProjectLine &line, double uiScale)
{
    std::optional<VoiceRowLabel> label;
    // A line whose voice the store does not return shows the browse invitation.
    if (const std::optional<ProjectVoice> voice = model_.store()->voice(line))
        label = VoiceRowLabel::of(*voice);
    row_->display(label, uiScale);
}

} // namespace quillora
