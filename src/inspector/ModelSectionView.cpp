/*
 * Builds the inspector's MODEL section from SpeechModels' option lists and keeps it in step with a
 * SidebarModel. Clicks on the cards and on the title button only call into the model; nothing on
 * screen changes until refresh is called with the line's settings. Refresh reselects the cards,
 * rewrites the description and title, shows the mode row only for the expressive model, and opens
 * or hides the explanation popover to match the model's flag. The popover's dismissed signal
 * writes that flag back, so closing it with a click elsewhere keeps the model and the screen in
 * agreement.
 */
#include "inspector/ModelSectionView.h"

#include "inspector/SidebarModel.h"
#include "inspector/SpeechModelOptions.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillora {

// ---- ChoiceCard

ChoiceCard::ChoiceCard(const QString &label, bool showsSymbol, QWidget *parent)
    : PaintedButton(parent), label_(new TextLine)
{
    row()->setContentsMargins(4, 4, 4, 4);
    row()->setSpacing(3);
    // The stretches on both sides keep the symbol and label centred in the card. The label takes
    // the width between them with stretch factor 1, so it can shrink to 62 % before it is cut.
    row()->addStretch();
    if (showsSymbol) {
        symbol_ = new InspectorSymbol(QStringLiteral("sparkles"));
        symbol_->setColor(colorOf(AppPalette::accent()));
        row()->addWidget(symbol_);
    }
    label_->setText(label);
    label_->setMinimumScaleFactor(0.62);
    label_->setAlignment(Qt::AlignCenter);
    label_->setMinimumHeight(16);
    row()->addWidget(label_, 1);
    row()->addStretch();
    // Cards share their row equally.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// Every call rebuilds the look, font and colours from `selected`, so this is also how a new UI
// scale reaches the card. The symbol, when present, is 8 points scaled, for example 12 at a scale
// of 1.5.
void ChoiceCard::setSelected(bool selected, double uiScale)
{
    selected_ = selected;
    setLook({4, selected ? colorOf(AppPalette::accentWash()) : colorOf(AppPalette::inspectorFieldBackground()),
             selected ? colorOf(AppPalette::subtleBorder()) : colorOf(AppPalette::inspectorFieldBorder()), 0.75});
    label_->setTextFont(designFont(10, uiScale, selected ? QFont::DemiBold : QFont::Normal));
    label_->setColor(selected ? colorOf(AppPalette::accent()) : colorOf(&SystemColors::label));
    if (symbol_)
        symbol_->setPoints(8 * uiScale);
    setChecked(selected);
}

// ---- The explanation popover

ModelTooltipPopover::ModelTooltipPopover(QWidget *parent, bool asPopup) : InspectorPopover(parent, asPopup)
{
    setObjectName(QStringLiteral("modelTooltip"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Rebuilding is skipped when content exists and the tooltip text is unchanged, so refresh can call
// this on every pass. Otherwise the old content widget is deleted, which also takes it out of the
// layout, and a new one is built.
void ModelTooltipPopover::setModel(const QString &model)
{
    const SpeechModelTooltip tip = SpeechModels::tooltip(model);
    if (content_ && shownText_ == tip.text)
        return;
    shownText_ = tip.text;
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // The explanation reads at a fixed size, whatever the UI scale.
    const QFont font = designFont(14, 1.0);
    const auto paragraph = [&](const QString &text) {
        QLabel *label = makePlainTextLabel(text);
        label->setFont(font);
        label->setWordWrap(true);
        return label;
    };
    column->addWidget(paragraph(tip.text));
    // The heading, the bulleted mode list and the closing paragraph appear only when the tooltip
    // lists modes; a model without modes shows just its text.
    if (!tip.modes.isEmpty()) {
        auto *modes = new QVBoxLayout;
        modes->setSpacing(2);
        modes->addWidget(paragraph(tip.modesHeading));
        auto *list = new QVBoxLayout;
        list->setContentsMargins(4, 4, 0, 0);
        list->setSpacing(6);
        for (const StabilityModeOption &mode : tip.modes) {
            auto *entry = new QHBoxLayout;
            entry->setSpacing(6);
            QLabel *bullet = makePlainTextLabel(QStringLiteral("\u2022"));
            bullet->setFont(font);
            bullet->setAlignment(Qt::AlignTop);
            entry->addWidget(bullet);
            // Our own texts, escaped: the name in bold, its meaning after.
            auto *text = new QLabel;
            text->setTextFormat(Qt::RichText);
            text->setText(QStringLiteral("<b>%1</b>%2").arg(mode.label.toHtmlEscaped(), mode.detail.toHtmlEscaped()));
            text->setFont(font);
            text->setWordWrap(true);
            entry->addWidget(text, 1);
            list->addLayout(entry);
        }
        modes->addLayout(list);
        column->addLayout(modes);
        column->addWidget(paragraph(tip.closing));
    }
    setFixedWidth(tip.width);
    // The width is fixed from the tooltip. The height comes from the layout's height-for-width,
    // which the word-wrapped labels supply, and falls back to the size hint when that answer is 0
    // or less.
    setFixedHeight(heightForWidth(tip.width) > 0 ? heightForWidth(tip.width) : sizeHint().height());
}

// ---- The section

ModelSectionView::ModelSectionView(SidebarModel &model, QWidget *parent)
    : QWidget(parent), model_(model), description_(makePlainTextLabel(QString())), titleButton_(new PaintedButton),
      title_(new TextLine), infoSymbol_(new InspectorSymbol(QStringLiteral("info.circle"))), modeRow_(new QWidget),
      tooltip_(new ModelTooltipPopover(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(6);
    bool first = true;
    // Only the first option's card gets the sparkles symbol. Each card's click captures its option
    // value and asks the model to change the selected line; the card's selection is repainted
    // later by refresh.
    for (const SpeechModelOption &option : SpeechModels::options()) {
        auto *card = new ChoiceCard(option.label, first);
        first = false;
        card->setObjectName(QStringLiteral("modelCard:%1").arg(option.value));
        QObject::connect(card, &QAbstractButton::clicked, &model_,
                         [this, value = option.value] { model_.chooseModel(value); });
        cards->addWidget(card, 1);
        modelCards_.append(card);
    }
    layout->addLayout(cards);

    auto *about = new QVBoxLayout;
    about->setSpacing(6);
    description_->setObjectName(QStringLiteral("modelDescription"));
    description_->setWordWrap(true);
    about->addWidget(description_);
    titleButton_->row()->setSpacing(3);
    title_->setColor(colorOf(AppPalette::accent()));
    title_->setObjectName(QStringLiteral("modelTitle"));
    infoSymbol_->setColor(colorOf(AppPalette::accent()));
    titleButton_->row()->addWidget(title_);
    titleButton_->row()->addWidget(infoSymbol_);
    titleButton_->setObjectName(QStringLiteral("modelTitleButton"));
    titleButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(titleButton_, &QAbstractButton::clicked, &model_, &SidebarModel::toggleModelTooltip);
    about->addWidget(titleButton_, 0, Qt::AlignLeft);
    layout->addLayout(about);

    auto *modes = new QHBoxLayout(modeRow_);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(4);
    // Mode cards are keyed by their label: the label is what chooseMode stores and what refresh
    // compares settings.mode against.
    for (const StabilityModeOption &mode : SpeechModels::stabilityModes()) {
        auto *card = new ChoiceCard(mode.label, false);
        card->setObjectName(QStringLiteral("modeCard:%1").arg(mode.label));
        QObject::connect(card, &QAbstractButton::clicked, &model_,
                         [this, value = mode.label] { model_.chooseMode(value); });
        modes->addWidget(card, 1);
        modeCards_.append(card);
    }
    layout->addWidget(modeRow_);

    QObject::connect(tooltip_, &InspectorPopover::dismissed, &model_, [this] { model_.setShowModelTooltip(false); });
}

void ModelSectionView::refresh(const ProjectLineSettings &settings, double uiScale)
{
    // Card i stands for SpeechModels::options().at(i), which is the order the constructor created
    // the cards in, so the two lists must keep the same order.
    for (qsizetype i = 0; i < modelCards_.size(); ++i)
        modelCards_.at(i)->setSelected(settings.model == SpeechModels::options().at(i).value, uiScale);
    description_->setText(SpeechModels::description(settings.model));
    description_->setFont(designFont(9, uiScale));
    setTextColor(description_, SystemColors::secondaryLabel(palette()));
    title_->setText(SpeechModels::title(settings.model));
    title_->setTextFont(designFont(11, uiScale, QFont::Medium));
    infoSymbol_->setPoints(10 * uiScale);
    titleButton_->setAccessibleName(title_->text());

    // For a model that is not expressive, the mode row is hidden and no mode card stays selected,
    // whatever settings.mode holds.
    const bool expressive = SpeechModels::isExpressive(settings.model);
    modeRow_->setVisible(expressive);
    for (ChoiceCard *card : std::as_const(modeCards_))
        card->setSelected(expressive && settings.mode == card->label()->text(), uiScale);

    // popUp runs only while the popover is not yet visible, so later refreshes update its content
    // without moving it. Passing false asks for the placement that is not past the title button's
    // trailing edge.
    if (model_.showModelTooltip()) {
        tooltip_->setModel(settings.model);
        if (!tooltip_->isVisible())
            tooltip_->popUp(titleButton_, false);
    } else if (tooltip_->isVisible()) {
        tooltip_->hide();
    }
}

} // namespace quillora
