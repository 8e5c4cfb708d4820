/*
 * Builds the settings form widget by widget and keeps it in step with SettingsViewModel. build()
 * lays out four titled cards with FormSection and keeps a pointer to every control that later
 * changes; refresh() then reads the model and writes selections, device rows, visibility and notes
 * into those controls. Model changes schedule a refresh, while scale and palette changes schedule
 * a full rebuild, because sizes and colours are fixed into the widgets when they are made. A
 * rebuild waits while any picker's list is open, and each rebuild is followed by a refresh, since
 * build() sets no selections and no device rows.
 */
#include "app/SettingsView.h"

#include "app/ChoicePicker.h"
#include "app/RoundedPanel.h"
#include "app/SegmentedPicker.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

namespace {

// Converts design points to whole pixels at the current scale, rounding halves away from zero: 6
// points at scale 1.25 is 7.5, which becomes 8 pixels.
int px(double points, double scale)
{
    return int(std::lround(points * scale));
}

QColor secondaryText(const QPalette &palette)
{
    // Secondary text is the active window-text colour at 62% opacity, taken from the palette
    // passed in at build time rather than from any later one.
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.62f);
    return color;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Both text roles are set on a copy of the widget's palette, so the colour holds whichever of
    // them the widget paints with and the other roles are left as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *textLabel(const QString &text, double points, double scale, QFont::Weight weight = QFont::Normal)
{
    QLabel *label = makePlainTextLabel(text);
    label->setFont(designFont(points, scale, weight));
    return label;
}

QLabel *captionLabel(const QString &text, double points, double scale, const QPalette &palette)
{
    // Captions wrap and use the secondary colour of the passed palette; a later palette change
    // reaches them only through a rebuild.
    QLabel *label = textLabel(text, points, scale);
    label->setWordWrap(true);
    setTextColor(label, secondaryText(palette));
    return label;
}

QLabel *symbolLabel(const QString &symbol, double points, const QColor &color, double frameWidth, double scale,
                    qreal pixelRatio)
{
    // The pixmap is requested at points × scale with the widget's pixel ratio, and the label's
    // fixed, centred frame keeps icons of different widths in one column: a 14-point frame is 14
    // pixels wide at scale 1 and 21 at scale 1.5.
    auto *label = new QLabel;
    label->setPixmap(SymbolIcons::tinted(symbol, points * scale, color, pixelRatio));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(px(frameWidth, scale));
    return label;
}

// A thin line between the rows of a card.
QWidget *separator(const QPalette &palette)
{
    auto *line = new QWidget;
    // The line stays one pixel high at any scale; it fills its own background, whose window colour
    // is the field border colour resolved against the given palette.
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = palette;
    colours.setColor(QPalette::Window, AppPalette::fieldBorder().resolved(palette));
    line->setPalette(colours);
    return line;
}

// The grouped form: one titled card per section, its rows one under another.
class FormSection {
public:
    // Only pointers and a palette copy are held: the heading, the card and the gaps go straight
    // into the form layout, so the section object can be a temporary of one block while its
    // widgets stay in the form. The heading is inset 4 points, with 6 points above the card and 18
    // after it.
    FormSection(QVBoxLayout *form, const QString &title, double scale, const QPalette &palette)
        : scale_(scale), palette_(palette)
    {
        QLabel *heading = textLabel(title, 13, scale, QFont::DemiBold);
        heading->setContentsMargins(px(4, scale), 0, 0, 0);
        form->addWidget(heading);
        form->addSpacing(px(6, scale));
        // The corner radius is scaled but not rounded; fill and border are given as functions of a
        // palette, so they are resolved from whichever palette the panel passes them.
        card_ = new RoundedPanel(
            8 * scale, [](const QPalette &p) { return AppPalette::cardBackground().resolved(p); },
            [](const QPalette &p) { return AppPalette::fieldBorder().resolved(p); });
        rows_ = new QVBoxLayout(card_);
        // Rows sit flush one under another: the 12-point sides and 4-point ends are the card's
        // only padding, besides each row's own 7 points above and below.
        rows_->setContentsMargins(px(12, scale), px(4, scale), px(12, scale), px(4, scale));
        rows_->setSpacing(0);
        form->addWidget(card_);
        form->addSpacing(px(18, scale));
    }

    // A row of its own (with the line above it, when it is not the first),
    // so that hiding the row hides its line too.
    QWidget *addRow(QWidget *content)
    {
        auto *row = new QWidget;
        auto *layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // rows_->count() counts the rows already added, so only the first row of a card comes
        // without a line above it.
        if (rows_->count() > 0)
            layout->addWidget(separator(palette_));
        auto *padded = new QWidget;
        auto *inner = new QVBoxLayout(padded);
        inner->setContentsMargins(0, px(7, scale_), 0, px(7, scale_));
        inner->addWidget(content);
        layout->addWidget(padded);
        rows_->addWidget(row);
        return row;
    }

    // A labelled control: the label in the leading column, the control in
    // the rest.
    QWidget *addLabelledRow(const QString &label, QWidget *control, bool expand)
    {
        auto *content = new QWidget;
        auto *layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(px(8, scale_));
        QLabel *title = textLabel(label, 13, scale_);
        // Every label takes the same fixed column, 88 points (88 pixels at scale 1, 132 at 1.5),
        // so the controls line up across all cards.
        title->setFixedWidth(labelColumn());
        layout->addWidget(title);
        // A control that does not expand is pushed to the trailing edge at its own size by this
        // stretch; one that expands gets stretch factor 1 and fills the rest of the row.
        if (!expand)
            layout->addStretch(1);
        layout->addWidget(control, expand ? 1 : 0);
        // The row wrapper is returned so callers can hide the row and its separator together, as
        // refresh() does for the format rows.
        return addRow(content);
    }

    int labelColumn() const { return px(88, scale_); }

private:
    double scale_;
    QPalette palette_;
    RoundedPanel *card_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
};

} // namespace

SettingsView::SettingsView(DAWManager &dawManager, SettingsSources sources, QWidget *parent)
    : QWidget(parent),
      model_(new SettingsViewModel(dawManager, sources, this)),
      scheduledRefresh_(this, [this] { refresh(); }),
      scheduledRebuild_(this, [this] { rebuildUnlessAListIsOpen(); })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollArea_ = new QScrollArea;
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scrollArea_);
    // build() must come before refresh(), which writes into the controls build() creates; the
    // connections come last, so no deferred call can be scheduled before a form exists.
    build();
    refresh();
    // A model signal only schedules a refresh, which then runs later rather than inside the
    // model's signal.
    connect(model_, &SettingsViewModel::changed, this, [this] { scheduledRefresh_.schedule(); });
    // A scale change needs new widgets, since every size was fixed at build time, so it schedules
    // a rebuild instead of a refresh.
    connect(&UiScale::shared(), &UiScale::changed, this, [this] { scheduledRebuild_.schedule(); });
}

SettingsView::~SettingsView() = default;

void SettingsView::build()
{
    // The scale is kept for refresh(), which sizes the device rows with it, so both use the same
    // value until the next build.
    scale_ = UiScale::shared().value();
    const double s = scale_;
    const QPalette colours = palette();
    // The old form goes on the next turn: this may run inside one of its
    // controls' signals.
    if (QWidget *old = scrollArea_->takeWidget())
        old->deleteLater();

    // content_ is a QPointer, so it turns null if the form it names is deleted.
    auto *content = new QWidget;
    content_ = content;
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, px(20, s), 0, px(12, s));
    auto *formWidget = new QWidget;
    // The form keeps a fixed width, 380 points (570 pixels at scale 1.5); the stretches on either
    // side centre it in a wider window, and top alignment keeps it from spreading vertically.
    formWidget->setFixedWidth(px(formWidth, s));
    auto *form = new QVBoxLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    outer->addStretch(1);
    outer->addWidget(formWidget, 0, Qt::AlignTop);
    outer->addStretch(1);

    // Appearance
    {
        FormSection section(form, tr("Appearance"), s, colours);
        themePicker_ = new SegmentedPicker;
        nameControl(themePicker_, QStringLiteral("themePicker"), tr("Theme"));
        themePicker_->setSegments(SettingsViewModel::appearanceRows(), s);
        // The theme segments are fixed rows, so they are set once here; only their selection comes
        // from refresh().
        connect(themePicker_, &SegmentedPicker::chosen, model_, &SettingsViewModel::setAppearance);
        section.addLabelledRow(tr("Theme"), themePicker_, false);
    }

    // Audio Devices
    {
        FormSection section(form, tr("Audio Devices"), s, colours);
        // Device pickers get no rows here: the device lists can change while the form is open, so
        // refresh() sets their rows on every call.
        inputPicker_ = new ChoicePicker;
        nameControl(inputPicker_, QStringLiteral("inputPicker"), tr("Input"));
        connect(inputPicker_, &ChoicePicker::chosen, this,
                [this](const QString &tag) { model_->chooseDevice(DeviceDirection::Input, tag); });
        section.addLabelledRow(tr("Input"), inputPicker_, true);

        outputPicker_ = new ChoicePicker;
        nameControl(outputPicker_, QStringLiteral("outputPicker"), tr("Output"));
        connect(outputPicker_, &ChoicePicker::chosen, this,
                [this](const QString &tag) { model_->chooseDevice(DeviceDirection::Output, tag); });
        // Opening the list reads the devices afresh, and shows them.
        connect(outputPicker_, &ChoicePicker::popupAboutToShow, this, [this] {
            model_->outputPickerTapped();
            refresh();
        });
        section.addLabelledRow(tr("Output"), outputPicker_, true);

        auto *failure = new QWidget;
        nameControl(failure, QStringLiteral("routingFailure"), tr("Last playback failed to route"));
        auto *failureLayout = new QVBoxLayout(failure);
        // The failure block is inset by the label column plus the 8-point spacing, so its text
        // starts under the pickers: 88 + 8 = 96 pixels at scale 1.
        failureLayout->setContentsMargins(section.labelColumn() + px(8, s), 0, 0, px(4, s));
        failureLayout->setSpacing(px(4, s));
        auto *headline = new QHBoxLayout;
        headline->setSpacing(px(6, s));
        const QColor orange = SystemColor::orange().resolved(colours);
        headline->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11, orange, 14, s,
                                        devicePixelRatioF()));
        QLabel *headlineText = textLabel(tr("Last playback failed to route"), 11, s, QFont::Medium);
        setTextColor(headlineText, orange);
        headline->addWidget(headlineText, 1);
        failureLayout->addLayout(headline);
        routingFailureMessage_ = captionLabel(QString(), 10, s, colours);
        routingFailureMessage_->setObjectName(QStringLiteral("routingFailureMessage"));
        // At most three lines; the line grows to them rather than cutting
        // the first one short.
        routingFailureMessage_->setMaximumHeight(3 * routingFailureMessage_->fontMetrics().lineSpacing() + 2);
        failureLayout->addWidget(routingFailureMessage_);
        // Two widgets are kept: the content, which carries the accessible name with the message,
        // and the row wrapper, which refresh() shows or hides together with its separator.
        routingFailureLine_ = failure;
        routingFailure_ = section.addRow(failure);
    }

    // Output Format
    {
        FormSection section(form, tr("Output Format"), s, colours);
        formatPicker_ = new SegmentedPicker;
        nameControl(formatPicker_, QStringLiteral("formatPicker"), tr("Format"));
        formatPicker_->setSegments(SettingsViewModel::formatRows(), s);
        connect(formatPicker_, &SegmentedPicker::chosen, model_, &SettingsViewModel::setAudioFormat);
        section.addLabelledRow(tr("Format"), formatPicker_, false);

        // The member pointers are taken by reference, so each call fills a picker member and its
        // row member directly; each picker's fixed rows are set once here, and its row wrapper is
        // kept so refresh() can hide it by format.
        const auto addPicker = [&](ChoicePicker *&picker, QWidget *&row, const QString &name, const QString &label,
                                   const QList<ChoiceRow> &rows, void (SettingsViewModel::*set)(const QString &)) {
            picker = new ChoicePicker;
            nameControl(picker, name, label);
            picker->setRows(rows, s);
            connect(picker, &ChoicePicker::chosen, model_, set);
            row = section.addLabelledRow(label, picker, true);
        };
        addPicker(qualityPicker_, qualityRow_, QStringLiteral("qualityPicker"), tr("Quality"),
                  SettingsViewModel::mp3QualityRows(), &SettingsViewModel::setMp3Quality);
        addPicker(bitDepthPicker_, bitDepthRow_, QStringLiteral("bitDepthPicker"), tr("Bit Depth"),
                  SettingsViewModel::wavBitDepthRows(), &SettingsViewModel::setWavBitDepth);
        addPicker(sampleRatePicker_, sampleRateRow_, QStringLiteral("sampleRatePicker"), tr("Sample Rate"),
                  SettingsViewModel::wavSampleRateRows(), &SettingsViewModel::setWavSampleRate);

        // Both captions share one row, so a single setVisible hides them and the line above them
        // when MP3 is chosen.
        wavPlanCaption_ = captionLabel(SettingsViewModel::wavPlanCaption(), 10, s, colours);
        wavPlanCaption_->setObjectName(QStringLiteral("wavPlanCaption"));
        dawTipCaption_ = captionLabel(SettingsViewModel::dawTipCaption(), 10, s, colours);
        dawTipCaption_->setObjectName(QStringLiteral("dawTipCaption"));
        auto *captions = new QWidget;
        auto *captionLayout = new QVBoxLayout(captions);
        captionLayout->setContentsMargins(0, 0, 0, 0);
        captionLayout->setSpacing(px(6, s));
        captionLayout->addWidget(wavPlanCaption_);
        captionLayout->addWidget(dawTipCaption_);
        wavCaptionsRow_ = section.addRow(captions);
    }

    // Permissions
    {
        FormSection section(form, tr("Permissions"), s, colours);
        auto *microphone = new QWidget;
        auto *row = new QHBoxLayout(microphone);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(px(6, s));
        row->addWidget(symbolLabel(QStringLiteral("mic.fill"), 14, AppPalette::accent(), 24, s, devicePixelRatioF()));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(px(1, s));
        texts->addWidget(textLabel(tr("Microphone"), 12, s, QFont::Medium));
        texts->addWidget(captionLabel(tr("For voice recording and speech-to-speech generation"), 10, s, colours));
        row->addLayout(texts, 1);

        // The grant button and the granted badge are both placed in the row; refresh() shows
        // exactly one of them.
        grantButton_ = new QPushButton(tr("Grant Access"));
        nameControl(grantButton_, QStringLiteral("grantMicrophoneButton"), tr("Grant Access"));
        grantButton_->setFont(designFont(11, s));
        connect(grantButton_, &QPushButton::clicked, model_, &SettingsViewModel::requestMicrophone);
        row->addWidget(grantButton_, 0, Qt::AlignVCenter);

        grantedBadge_ = new QWidget;
        nameControl(grantedBadge_, QStringLiteral("microphoneGrantedBadge"), tr("Granted"));
        auto *badge = new QHBoxLayout(grantedBadge_);
        badge->setContentsMargins(0, 0, 0, 0);
        badge->setSpacing(px(3, s));
        const QColor green = SystemColor::green().resolved(colours);
        badge->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), 11, green, 11, s, devicePixelRatioF()));
        QLabel *grantedText = textLabel(tr("Granted"), 10, s, QFont::Medium);
        setTextColor(grantedText, green);
        badge->addWidget(grantedText);
        row->addWidget(grantedBadge_, 0, Qt::AlignVCenter);
        section.addRow(microphone);

        auto *classification = new QWidget;
        auto *block = new QVBoxLayout(classification);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(px(4, s));
        intelligenceToggle_ = new QCheckBox(tr("Use a local language model to categorize tags"));
        nameControl(intelligenceToggle_, QStringLiteral("intelligenceToggle"),
                    tr("Use a local language model to categorize tags"));
        intelligenceToggle_->setFont(designFont(13, s));
        // clicked is emitted for the user's clicks and not for setChecked(), so refresh() can set
        // the box from the model without writing the value back to it.
        connect(intelligenceToggle_, &QCheckBox::clicked, model_, &SettingsViewModel::setUseAppleIntelligenceForTags);
        block->addWidget(intelligenceToggle_);
        block->addWidget(captionLabel(SettingsViewModel::intelligenceDescription(), 10, s, colours));
        intelligenceNote_ = captionLabel(QString(), 10, s, colours);
        intelligenceNote_->setObjectName(QStringLiteral("intelligenceNote"));
        block->addWidget(intelligenceNote_);
        section.addRow(classification);
    }
    // The closing stretch takes any spare height, so the cards stay packed at the top.
    form->addStretch(1);

    scrollArea_->setWidget(content);
    // Neither the viewport nor the form fills its background, so the window's own background shows
    // behind the cards.
    scrollArea_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The filter sees the form's layout requests, which is how a note that appears or goes turns
    // into preferredHeightChanged.
    content->installEventFilter(this);
    // A new form can have a different height, for instance after a scale change, so the window is
    // told as soon as it is in place.
    emit preferredHeightChanged();
}

int SettingsView::preferredHeight(int width) const
{
    // Zero until a form exists, or once the form has been deleted and the QPointer has turned
    // null.
    if (!content_)
        return 0;
    // Word-wrapped captions make the height depend on the width, so heightForWidth is used when
    // the layout offers it; otherwise the size hint's height is the answer.
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // Only layout requests of the current form count; the event is handed on to the base filter
    // rather than consumed here, so the form still lays itself out.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        emit preferredHeightChanged();
    return QWidget::eventFilter(watched, event);
}

void SettingsView::rebuildUnlessAListIsOpen()
{
    // A new form would take an open list away from under the user, and the
    // row they are on with it: the form waits until the list closes.
    const QList<ChoicePicker *> pickers = content_ ? content_->findChildren<ChoicePicker *>() : QList<ChoicePicker *>();
    for (ChoicePicker *picker : pickers)
        if (picker->view()->isVisible()) {
            // SingleShotConnection drops the connection after the first popupHidden, so a deferral
            // leaves no connection behind once used; the rebuild it schedules checks the open
            // lists again.
            connect(picker, &ChoicePicker::popupHidden, this, [this] { scheduledRebuild_.schedule(); },
                    Qt::SingleShotConnection);
            return;
        }
    // The new form shows no model values until refresh() fills it, and refresh() needs the
    // controls build() has just made.
    build();
    refresh();
}

void SettingsView::refresh()
{
    const double s = scale_;
    // Every control is set from the model on each call, whatever changed, so one refresh leaves
    // the whole form matching the model.
    themePicker_->setSelection(model_->appearance());

    // Rows are replaced before the selection is set, so the selection is looked up among the
    // current devices; an empty tag selects the System Default row.
    inputPicker_->setRows(model_->deviceRows(DeviceDirection::Input), s);
    inputPicker_->setSelection(model_->deviceSelection(DeviceDirection::Input));
    outputPicker_->setRows(model_->deviceRows(DeviceDirection::Output), s);
    outputPicker_->setSelection(model_->deviceSelection(DeviceDirection::Output));
    const std::optional<QString> failure = model_->routingFailureMessage();
    // With no stored failure the whole row, separator included, is hidden.
    routingFailure_->setVisible(failure.has_value());
    routingFailureMessage_->setText(failure.value_or(QString()));
    routingFailureLine_->setAccessibleName(tr("Last playback failed to route") + QStringLiteral(": ") + failure.value_or(QString()));

    formatPicker_->setSelection(model_->audioFormat());
    const bool mp3 = model_->showsMP3Controls();
    // MP3 shows the quality row, any other format the WAV rows and captions; hidden pickers still
    // get their selection, so switching formats shows the stored value at once.
    qualityRow_->setVisible(mp3);
    qualityPicker_->setSelection(model_->mp3Quality());
    bitDepthRow_->setVisible(!mp3);
    bitDepthPicker_->setSelection(model_->wavBitDepth());
    sampleRateRow_->setVisible(!mp3);
    sampleRatePicker_->setSelection(model_->wavSampleRate());
    wavCaptionsRow_->setVisible(!mp3);
    // The DAW tip sits inside the WAV captions row, so under MP3 it is hidden with that row as
    // well as by showsDAWTip().
    dawTipCaption_->setVisible(model_->showsDAWTip());

    const bool granted = model_->microphoneGranted();
    grantButton_->setVisible(!granted);
    grantedBadge_->setVisible(granted);
    intelligenceToggle_->setChecked(model_->useAppleIntelligenceForTags());
    // The box keeps the stored value even when disabled; it can be changed only while the model
    // reports the language model available.
    intelligenceToggle_->setEnabled(model_->intelligenceToggleEnabled());
    const std::optional<QString> note = model_->intelligenceNote();
    intelligenceNote_->setVisible(note.has_value());
    intelligenceNote_->setText(note.value_or(QString()));
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, such as a window being
    // restored; only the view's own showing and hiding reach the model.
    if (!event->spontaneous())
        model_->appeared();
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        model_->disappeared();
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours picked from the palette are set on the children: build them
    // again in the new appearance (on the next turn: the change may come from
    // a click on one of them).
    if (event->type() == QEvent::PaletteChange)
        scheduledRebuild_.schedule();
}

} // namespace quillora
