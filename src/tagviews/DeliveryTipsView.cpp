/*
 * Builds the delivery tips panel: a header with the title, a chip naming the model and a close
 * button, then a scroll area holding an intro, two cards of tip paragraphs and two help links.
 * Each tip label is stored in tipLabels_ with a pointer to its tip and starts empty. fillTipTexts
 * writes the rich text once the layout is built, again when the UI scale changes and again on
 * palette changes, so font sizes and colours track those while the widget size stays put.
 * showDeliveryTipsPopover wraps a panel in a popup window that deletes itself on close.
 */
#include "tagviews/DeliveryTipsView.h"

#include "ui/AppPalette.h"
#include "ui/HelpLinks.h"
#include "ui/PlainButton.h"
#include "ui/PopoverPlacement.h"
#include "ui/RoundedFrame.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

namespace {

// The colour as it shows over `background`, made opaque (rich text takes
// plain colours).
QString opaqueOver(const QColor &color, const QColor &background)
{
    // The colour's alpha weights it against the background per channel: alpha 0.5 with red 1.0
    // over a background red of 0.2 gives 0.5 + 0.1 = 0.6.
    const double alpha = color.alphaF();
    const auto mix = [alpha](double front, double back) { return front * alpha + back * (1 - alpha); };
    // name() writes #rrggbb and drops alpha, so the blend has to happen before it.
    return QColor::fromRgbF(float(mix(color.redF(), background.redF())), float(mix(color.greenF(), background.greenF())),
                            float(mix(color.blueF(), background.blueF())))
        .name();
}

// The heading of a card: 9-point demibold with 0.5 of absolute spacing between letters, in the
// secondary label colour.
QLabel *cardHeader(const QString &text, ScaledFonts &fonts, QWidget *parent)
{
    QLabel *label = makePlainTextLabel(text, parent);
    QFont font = fonts.font(9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    setForegroundColor(label, SystemColors::secondaryLabel);
    return label;
}

} // namespace

// The tip labels are created empty inside addCard; their text comes from fillTipTexts at the end,
// after every card is built.
DeliveryTipsView::DeliveryTipsView(const QString &model, QWidget *parent)
    : QWidget(parent), model_(model), fonts_(UiScale::shared().value()), modelTips_(DeliveryTip::modelTips(model))
{
    setObjectName(QStringLiteral("deliveryTips"));
    setFixedSize(320, 480);
    // Filling with the Window role gives the panel its own opaque background inside the popup.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header row.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 4);
    QLabel *title = makePlainTextLabel(tr("Delivery tips"), this);
    fonts_.assign(title, 13, QFont::DemiBold);
    header->addWidget(title);
    header->addStretch(1);
    // A rounded chip on the accent wash that names the model beside the title.
    auto *chip = new RoundedFrame(RoundedShape{adaptiveColor(AppPalette::accentWash()), {}, 0, 4}, this);
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(8, 3, 8, 3);
    QLabel *chipText = makePlainTextLabel(DeliveryTip::modelName(model_), chip);
    chipText->setObjectName(QStringLiteral("deliveryTipsModelChip"));
    fonts_.assign(chipText, 9, QFont::Medium);
    setForegroundColor(chipText, fixedColor(AppPalette::accent()));
    chipLayout->addWidget(chipText);
    header->addWidget(chip);
    auto *close = new PlainButton(QString(), this);
    nameControl(close, QStringLiteral("deliveryTipsCloseButton"), tr("Close"));
    close->setSymbol(QStringLiteral("xmark.circle.fill"));
    fonts_.assign(close, 14);
    close->setForeground(SystemColors::secondaryLabel);
    // The panel does not close itself; it only emits closeRequested for whoever holds it.
    connect(close, &QAbstractButton::clicked, this, &DeliveryTipsView::closeRequested);
    header->addWidget(close);
    layout->addLayout(header);

    // Body.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("deliveryTipsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable content with no horizontal bar: the content takes the viewport's width, so long
    // tips wrap and the body scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(16, 10, 16, 10);
    body->setSpacing(0);
    QLabel *intro = makePlainTextLabel(tr("How you write your script shapes how it sounds."), content);
    intro->setWordWrap(true);
    fonts_.assign(intro, 11);
    setForegroundColor(intro, SystemColors::secondaryLabel);
    body->addWidget(intro);
    body->addSpacing(10);

    // Captures by reference the content widget, body layout, fonts_ and tipLabels_; each call adds
    // one card and one spacing to the body.
    const auto addCard = [&](const QString &heading, PaletteColor fill, const QList<DeliveryTip> &tips,
                             const QString &name) {
        // The fill arrives as a PaletteColor, so it can be a fixed role or, as with the model
        // card, a function of the palette.
        auto *card = new RoundedFrame(RoundedShape{std::move(fill), {}, 0, 8}, content);
        card->setObjectName(name);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(12, 12, 12, 12);
        cardLayout->setSpacing(10);
        cardLayout->addWidget(cardHeader(heading, fonts_, card));
        for (const DeliveryTip &tip : tips) {
            auto *paragraph = new QLabel(card);
            paragraph->setObjectName(QStringLiteral("deliveryTip"));
            // Rich text because tipHtml mixes fonts and colours within one paragraph.
            paragraph->setTextFormat(Qt::RichText);
            paragraph->setWordWrap(true);
            // The screen reader gets the plain title and body, since the visible text is HTML.
            paragraph->setAccessibleName(tip.title + u' ' + tip.body);
            // The pointer refers into `tips`; for the model card that is modelTips_, a member that
            // lives as long as the view.
            tipLabels_.append({paragraph, &tip});
            cardLayout->addWidget(paragraph);
        }
        body->addWidget(card);
        body->addSpacing(10);
    };
    // The model card's fill depends on the palette: a dark blue at 0.75 alpha in dark appearance,
    // a pale blue at 0.6 otherwise.
    addCard(DeliveryTip::modelOnlyLabel(model_),
            [](const QPalette &p) {
                return isDarkAppearance(p) ? QColor::fromRgbF(0.16f, 0.22f, 0.3f, 0.75f)
                                           : QColor::fromRgbF(0.9f, 0.95f, 0.98f, 0.6f);
            },
            modelTips_, QStringLiteral("deliveryTipsModelCard"));
    addCard(tr("WORKS ON ALL MODELS"), SystemColors::quaternaryFill,
            DeliveryTip::generalTips(), QStringLiteral("deliveryTipsGeneralCard"));

    auto *links = new QVBoxLayout;
    links->setSpacing(6);
    // The link takes a function rather than a URL, so the address is built only when the link is
    // clicked.
    const auto addLink = [&](const QString &text, const QString &name, QUrl (*address)()) {
        auto *link = new PlainButton(text, content);
        nameControl(link, name, text);
        fonts_.assign(link, 10, QFont::Medium);
        link->setForeground(fixedColor(AppPalette::accent()));
        link->setLinkCursor(true);
        connect(link, &QAbstractButton::clicked, this, [address] { HelpLinks::open(address()); });
        links->addWidget(link, 0, Qt::AlignLeft);
    };
    addLink(tr("\u2192 Writing for delivery in the user guide"), QStringLiteral("deliveryTipsGuideLink"),
            &HelpLinks::directing);
    addLink(tr("\u2192 ElevenLabs' full prompting guide"), QStringLiteral("deliveryTipsPromptingGuideLink"),
            &HelpLinks::speechPromptingGuide);
    body->addLayout(links);
    // The stretch keeps the cards at the top when the content is shorter than the viewport.
    body->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    fillTipTexts();
    // With `this` as the receiver, the connection ends when the view is destroyed.
    connect(&UiScale::shared(), &UiScale::changed, this, &DeliveryTipsView::setUiScale);
}

// Colours and sizes are read at call time, so a call after a palette or scale change picks up the
// new values.
QString DeliveryTipsView::tipHtml(const DeliveryTip &tip) const
{
    const QPalette &colours = palette();
    const QColor background = SystemColors::windowBackground(colours);
    const QString label = opaqueOver(SystemColors::label(colours), background);
    const QString secondary = opaqueOver(SystemColors::secondaryLabel(colours), background);
    const double scale = fonts_.scale();
    // Escaped because the family name is placed inside a quoted CSS value.
    const QString monospace = QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toHtmlEscaped();
    // With the line-distance type, the 2px is added between lines rather than used as the line
    // height.
    QString html = QStringLiteral("<p style=\"margin:0; line-height:2px; -qt-line-height-type:line-distance;\">");
    // Points, which rich text takes as fractions too (pixels only whole).
    const auto size = [scale](double designPoints) { return pointSizeForDesignPoints(designPoints * scale); };
    // The first arg fills %1 with the size; the two-string arg then fills %2 and %3 in a single
    // pass, so a % in the title is not substituted again.
    html += QStringLiteral("<span style=\"font-size:%1pt; font-weight:600; color:%2;\">%3</span> ")
                .arg(size(10.5))
                .arg(label, tip.title.toHtmlEscaped());
    // The body is split into runs: code runs take the monospaced family at 10 points in the label
    // colour, other runs 10.5 points in the secondary colour.
    for (const DeliveryTipTextPart &part : deliveryTipTextParts(tip.body)) {
        if (part.isCode)
            html += QStringLiteral("<span style=\"font-family:'%1'; font-size:%2pt; color:%3;\">%4</span>")
                        .arg(monospace)
                        .arg(size(10))
                        .arg(label, part.text.toHtmlEscaped());
        else
            html += QStringLiteral("<span style=\"font-size:%1pt; color:%2;\">%3</span>")
                        .arg(size(10.5))
                        .arg(secondary, part.text.toHtmlEscaped());
    }
    html += QStringLiteral("</p>");
    return html;
}

void DeliveryTipsView::fillTipTexts()
{
    // std::as_const keeps the range loop from detaching the implicitly shared list.
    for (const auto &[label, tip] : std::as_const(tipLabels_))
        label->setText(tipHtml(*tip));
}

void DeliveryTipsView::setUiScale(double scale)
{
    // The scale is stored before the refill because tipHtml reads it from fonts_.
    fonts_.setScale(scale);
    fillTipTexts();
}

void DeliveryTipsView::changeEvent(QEvent *event)
{
    // Palette changes can arrive before any tip label exists, as while the constructor is still
    // building; then there is nothing to refill.
    if (event->type() == QEvent::PaletteChange && !tipLabels_.isEmpty())
        fillTipTexts();
    QWidget::changeEvent(event);
}

QWidget *showDeliveryTipsPopover(QWidget *anchor, const QString &model)
{
    // A Qt::Popup parented to the anchor closes when the user clicks outside it.
    auto *popover = new QWidget(anchor, Qt::Popup);
    // Closing deletes the popover and, as its child, the view.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("deliveryTipsPopover"));
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new DeliveryTipsView(model, popover);
    layout->addWidget(view);
    // The view's close button closes the popover, which then deletes itself.
    QObject::connect(view, &DeliveryTipsView::closeRequested, popover, &QWidget::close);
    popUpBeside(popover, anchor, PopoverAnchoring::BelowCentred, 0);
    return popover;
}

} // namespace quillora
