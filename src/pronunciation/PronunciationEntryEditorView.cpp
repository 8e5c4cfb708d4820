/*
 * Builds the modal sheet around a PronunciationEntryEditorState. Each control writes what the user
 * does into the state, then either calls refresh() to re-sync every widget from the state or just
 * re-checks canSave() for the Save button. The constructor wires up all widgets first, then calls
 * state_.loadInitialState(), copies the word and respelling into their fields and refreshes, so
 * the first picture already shows the loaded entry. save() asks the state for the entry, dated by
 * clock_, and hands it to the controller as an add or an update. Every font is registered with
 * fonts_, so a change of the UI scale can resize them all.
 */
#include "pronunciation/PronunciationEntryEditorView.h"

#include "document/ProjectController.h"
#include "platform/system/Clock.h"
#include "pronunciation/PhonemeTokenEditor.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/Divider.h"
#include "ui/PlainButton.h"
#include "ui/RoundedFrame.h"
#include "ui/SegmentedControl.h"
#include "ui/SymbolView.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

namespace {

// The warning box uses this yellow at 0.1 opacity for its fill and 0.3 for its border.
PaletteColor yellowAt(double opacity)
{
    return withOpacity(SystemColors::yellow, opacity);
}

} // namespace

// Without a clock the system clock dates new entries. state_ is built with its default
// preferences.
PronunciationEntryEditorView::PronunciationEntryEditorView(ProjectController &controller,
                                                           std::optional<PronunciationEntry> existingEntry,
                                                           QWidget *parent, Clock *clock)
    : QDialog(parent),
      controller_(&controller),
      clock_(clock ? clock : &Clock::system()),
      state_(std::move(existingEntry)),
      fonts_(UiScale::shared().value())
{
    setObjectName(QStringLiteral("pronunciationEntryEditor"));
    setFixedSize(520, 580);
    // The window title depends only on whether an entry was passed in, so it can be set before the
    // state has loaded. The title label is set later, from state_.title().
    setWindowTitle(state_.existingEntry() ? tr("Edit Pronunciation") : tr("Add Pronunciation"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // 1. Header.
    auto *header = new QHBoxLayout;
    title_ = makePlainTextLabel(QString(), this);
    title_->setObjectName(QStringLiteral("pronunciationEntryEditorTitle"));
    fonts_.assign(title_, 13, QFont::DemiBold);
    header->addWidget(title_);
    header->addStretch(1);
    layout->addWidget(padded(header, 16, 12, this));
    layout->addWidget(new Divider(this));

    // 3. Mode picker, above the scrolling area.
    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    modeRow->addWidget(makePlainTextLabel(tr("Mode"), this));
    modePicker_ = new SegmentedControl({tr("Simple"), tr("Advanced")}, this);
    nameControl(modePicker_, QStringLiteral("pronunciationModePicker"), tr("Mode"));
    modePicker_->segment(0)->setObjectName(QStringLiteral("simpleModeSegment"));
    modePicker_->segment(1)->setObjectName(QStringLiteral("advancedModeSegment"));
    // Segment 1 means Advanced and anything else means Simple. refresh() then swaps which group is
    // visible and updates Save, since the two modes need different data.
    connect(modePicker_, &SegmentedControl::activated, this, [this](int index) {
        state_.setMode(index == 1 ? PronunciationMode::Advanced : PronunciationMode::Simple);
        refresh();
    });
    modeRow->addWidget(modePicker_);
    modeRow->addStretch(1);
    layout->addWidget(padded(modeRow, 16, 8, this));

    // 4. The scrolling body.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pronunciationEntryEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->setSpacing(12);

    auto *wordGroup = new QVBoxLayout;
    wordGroup->setSpacing(4);
    QLabel *wordLabel = makePlainTextLabel(tr("Word"), body);
    fonts_.assign(wordLabel, 10, QFont::Medium);
    setForegroundColor(wordLabel, SystemColors::secondaryLabel);
    wordGroup->addWidget(wordLabel);
    wordField_ = new QLineEdit(body);
    nameControl(wordField_, QStringLiteral("pronunciationWordField"), tr("Word"));
    wordField_->setPlaceholderText(tr("The word as it appears in the script"));
    fonts_.assign(wordField_, 12);
    // textEdited fires only for the user's typing, not for the setText calls at the end of the
    // constructor. saveButton_ is created further down, but this lambda reads it only after the
    // constructor has finished.
    connect(wordField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        state_.setWord(text);
        saveButton_->setEnabled(state_.canSave());
    });
    wordGroup->addWidget(wordField_);
    bodyLayout->addLayout(wordGroup);

    // Simple mode.
    simpleGroup_ = new QWidget(body);
    auto *simpleLayout = new QVBoxLayout(simpleGroup_);
    simpleLayout->setContentsMargins(0, 0, 0, 0);
    simpleLayout->setSpacing(4);
    QLabel *aliasLabel = makePlainTextLabel(tr("Pronounce as"), simpleGroup_);
    fonts_.assign(aliasLabel, 10, QFont::Medium);
    setForegroundColor(aliasLabel, SystemColors::secondaryLabel);
    simpleLayout->addWidget(aliasLabel);
    aliasField_ = new QLineEdit(simpleGroup_);
    nameControl(aliasField_, QStringLiteral("pronunciationAliasField"), tr("Pronounce as"));
    aliasField_->setPlaceholderText(tr("e.g., mar BEN tee"));
    fonts_.assign(aliasField_, 12);
    connect(aliasField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        state_.setAlias(text);
        saveButton_->setEnabled(state_.canSave());
    });
    simpleLayout->addWidget(aliasField_);
    QLabel *aliasHint = makePlainTextLabel(
        tr("Use capital letters for stressed syllables, dashes or spaces between syllables.") + u'\n'
            + tr("Example: 'Marbenti' \u2192 'mar BEN tee'"),
        simpleGroup_);
    aliasHint->setWordWrap(true);
    fonts_.assign(aliasHint, 10);
    setForegroundColor(aliasHint, SystemColors::tertiaryLabel);
    simpleLayout->addWidget(aliasHint);
    bodyLayout->addWidget(simpleGroup_);

    // Advanced mode.
    advancedGroup_ = new QWidget(body);
    auto *advancedLayout = new QVBoxLayout(advancedGroup_);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    advancedLayout->setSpacing(12);
    auto *alphabetRow = new QHBoxLayout;
    QLabel *alphabetLabel = makePlainTextLabel(tr("Alphabet"), advancedGroup_);
    fonts_.assign(alphabetLabel, 10, QFont::Medium);
    setForegroundColor(alphabetLabel, SystemColors::secondaryLabel);
    alphabetRow->addWidget(alphabetLabel);
    alphabetPicker_ = new SegmentedControl({tr("CMU"), tr("IPA")}, advancedGroup_);
    nameControl(alphabetPicker_, QStringLiteral("phonemeAlphabetPicker"), tr("Alphabet"));
    alphabetPicker_->segment(0)->setObjectName(QStringLiteral("cmuAlphabetSegment"));
    alphabetPicker_->segment(1)->setObjectName(QStringLiteral("ipaAlphabetSegment"));
    alphabetPicker_->setFixedWidth(140);
    // Changing the alphabet empties the tokens, so refresh() must redraw the token editor and
    // disable Save.
    connect(alphabetPicker_, &SegmentedControl::activated, this, [this](int index) {
        state_.selectAlphabet(index == 1 ? PhonemeAlphabet::Ipa : PhonemeAlphabet::Cmu);
        refresh();
    });
    alphabetRow->addWidget(alphabetPicker_);
    alphabetRow->addStretch(1);
    advancedLayout->addLayout(alphabetRow);
    // The token editor is given state_ and fonts_. Its edits go into the state, and its edited
    // signal is used here only to re-check Save.
    tokenEditor_ = new PhonemeTokenEditor(state_, fonts_, advancedGroup_);
    connect(tokenEditor_, &PhonemeTokenEditor::edited, this,
            [this] { saveButton_->setEnabled(state_.canSave()); });
    advancedLayout->addWidget(tokenEditor_);

    // The Expressive-only warning, whichever the alphabet.
    auto *warning = new RoundedFrame(RoundedShape{yellowAt(0.1), yellowAt(0.3), 1, 6}, advancedGroup_);
    warning->setObjectName(QStringLiteral("expressiveOnlyWarning"));
    auto *warningLayout = new QHBoxLayout(warning);
    warningLayout->setContentsMargins(10, 10, 10, 10);
    warningLayout->setSpacing(8);
    auto *triangle = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                    SystemColors::yellow, warning);
    fonts_.assign(triangle, 12);
    warningLayout->addWidget(triangle, 0, Qt::AlignTop);
    auto *warningTexts = new QVBoxLayout;
    warningTexts->setSpacing(4);
    QLabel *warningText = makePlainTextLabel(
        tr("Phoneme rules only apply when a line generates with the Expressive model. Lines using Standard or Draft "
           "keep the word's default pronunciation."),
        warning);
    warningText->setWordWrap(true);
    fonts_.assign(warningText, 10);
    warningTexts->addWidget(warningText);
    auto *switchToSimple = new PlainButton(tr("Switch to Simple mode"), warning);
    nameControl(switchToSimple, QStringLiteral("switchToSimpleModeButton"), tr("Switch to Simple mode"));
    fonts_.assign(switchToSimple, 10, QFont::Medium);
    switchToSimple->setForeground(fixedColor(AppPalette::accent()));
    switchToSimple->setLinkCursor(true);
    // Does the same as choosing the Simple segment; the tokens and alphabet stay in the state.
    connect(switchToSimple, &QAbstractButton::clicked, this, [this] {
        state_.setMode(PronunciationMode::Simple);
        refresh();
    });
    warningTexts->addWidget(switchToSimple, 0, Qt::AlignLeft);
    warningLayout->addLayout(warningTexts, 1);
    advancedLayout->addWidget(warning);
    bodyLayout->addWidget(advancedGroup_);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    layout->addWidget(new Divider(this));

    // 6. Footer.
    auto *footer = new QHBoxLayout;
    auto *cancel = new PlainButton(tr("Cancel"), this);
    nameControl(cancel, QStringLiteral("pronunciationEntryCancelButton"), tr("Cancel"));
    fonts_.assign(cancel, 12, QFont::Medium);
    cancel->setForeground(paletteRole(QPalette::WindowText));
    // Cancel rejects the dialog without touching the controller.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    footer->addStretch(1);
    saveButton_ = new PlainButton(tr("Save"), this);
    nameControl(saveButton_, QStringLiteral("pronunciationEntrySaveButton"), tr("Save"));
    fonts_.assign(saveButton_, 12, QFont::Medium);
    saveButton_->setForeground(fixedColor(Qt::white));
    saveButton_->setPadding(QMargins(20, 6, 20, 6));
    saveButton_->setShape(RoundedShape{fixedColor(AppPalette::accent()), {}, 0, 6});
    // Save stays visible but is drawn at half fill while the state cannot save.
    saveButton_->setDisabledFillOpacity(0.5);
    connect(saveButton_, &QAbstractButton::clicked, this, &PronunciationEntryEditorView::save);
    footer->addWidget(saveButton_);
    layout->addWidget(padded(footer, 16, 10, this));

    connect(&UiScale::shared(), &UiScale::changed, this, &PronunciationEntryEditorView::setUiScale);

    // The state is loaded only once every widget exists, because refresh() reads them all.
    state_.loadInitialState();
    wordField_->setText(state_.word());
    aliasField_->setText(state_.alias());
    title_->setText(state_.title());
    refresh();
}

PronunciationEntryEditorView *PronunciationEntryEditorView::present(ProjectController &controller,
                                                                    std::optional<PronunciationEntry> existingEntry,
                                                                    QWidget *parent, std::function<void()> closed)
{
    auto *sheet = new PronunciationEntryEditorView(controller, std::move(existingEntry), parent);
    // The result code is ignored, so `closed` runs for both Save and Cancel; an empty callback is
    // skipped.
    DialogPresenter::shared().presentDialog(sheet, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
    return sheet;
}

void PronunciationEntryEditorView::refresh()
{
    const bool advanced = state_.mode() == PronunciationMode::Advanced;
    modePicker_->setCurrentIndex(advanced ? 1 : 0);
    simpleGroup_->setVisible(!advanced);
    advancedGroup_->setVisible(advanced);
    alphabetPicker_->setCurrentIndex(state_.alphabet() == PhonemeAlphabet::Ipa ? 1 : 0);
    // The token editor is refreshed only while it is shown. Switching to Advanced calls refresh()
    // again, so the editor catches up then.
    if (advanced)
        tokenEditor_->refresh();
    saveButton_->setEnabled(state_.canSave());
}

void PronunciationEntryEditorView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is moved after the base class has shown the dialog.
    wordField_->setFocus(Qt::OtherFocusReason);
}

void PronunciationEntryEditorView::save()
{
    const std::optional<PronunciationEntry> entry = state_.entryToSave(clock_->now());
    // save() is public, so it can run while the button is disabled; in that case it does nothing
    // and the sheet stays open.
    if (!entry)
        return;
    // controller_ is a QPointer: if the controller is gone, nothing is written, yet the sheet
    // still closes as accepted.
    if (controller_) {
        if (state_.existingEntry())
            controller_->updatePronunciation(*entry);
        else
            controller_->addPronunciation(*entry);
    }
    accept();
}

void PronunciationEntryEditorView::setUiScale(double scale)
{
    fonts_.setScale(scale);
    // The chips are rebuilt because their size follows the fonts that were just rescaled.
    tokenEditor_->rebuild();
}

} // namespace quillora
