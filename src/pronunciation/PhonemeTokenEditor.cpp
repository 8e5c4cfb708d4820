/*
 * Builds the token editor from top to bottom: a box of phoneme chips, a raw-text line that
 * switches between a read-only label and a QLineEdit, the "Sounds like:" row, the phoneme library
 * and a stress hint. Every widget reads PronunciationEntryEditorState. User actions call the state
 * and then changed(), which runs refresh() and emits edited. refresh() rebuilds all chips on every
 * call, redoes the alphabet-dependent texts and the library only when the alphabet changes, and
 * brings visibility and texts in line with the state. rebuild() forces that alphabet-dependent
 * part to be redone.
 */
#include "pronunciation/PhonemeTokenEditor.h"

#include "pronunciation/PhonemeLibraryPalette.h"
#include "pronunciation/PronunciationEntryEditorState.h"
#include "ui/AppPalette.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainButton.h"
#include "ui/RoundedFrame.h"
#include "ui/ScaledFonts.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"
#include "ui/WrappingHStack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillora {

namespace {

// Primary gets the strong accent wash and Secondary the lighter wash. Neutral, and any value
// outside the enum, get the grey fill below.
RoundedShape chipShape(PhonemeChipTone tone)
{
    switch (tone) {
    case PhonemeChipTone::Primary:
        return RoundedShape{adaptiveColor(AppPalette::accentWashStrong()), adaptiveColor(AppPalette::subtleBorder()),
                            0.5, 5};
    case PhonemeChipTone::Secondary:
        return RoundedShape{adaptiveColor(AppPalette::accentWash()), adaptiveColor(AppPalette::fieldBorder()), 0.5, 5};
    case PhonemeChipTone::Neutral:
        break;
    }
    return RoundedShape{SystemColors::quaternaryFill, SystemColors::separator, 0.5, 5};
}

// Gives the many labels below one shared setup: plain text, a scaled font and a palette colour.
QLabel *makeLabel(const QString &text, ScaledFonts &fonts, double points, QFont::Weight weight, PaletteColor colour,
                  QWidget *parent)
{
    QLabel *label = makePlainTextLabel(text, parent);
    fonts.assign(label, points, weight);
    setForegroundColor(label, std::move(colour));
    return label;
}

} // namespace

PhonemeTokenEditor::PhonemeTokenEditor(PronunciationEntryEditorState &state, ScaledFonts &fonts, QWidget *parent)
    : QWidget(parent), state_(state), fonts_(fonts)
{
    setObjectName(QStringLiteral("phonemeTokenEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // 1. The token box.
    auto *tokenSection = new QVBoxLayout;
    tokenSection->setSpacing(4);
    tokenSection->addWidget(makeLabel(tr("Phonemes"), fonts_, 10, QFont::Medium, SystemColors::secondaryLabel, this));
    tokenBox_ = new RoundedFrame(
        RoundedShape{SystemColors::textBackground, SystemColors::separator, 1, 6}, this);
    tokenBox_->setObjectName(QStringLiteral("phonemeTokenBox"));
    // chipLayout_ holds the chips in token order, with the add chip always last, kept there by
    // rebuildChips.
    chipLayout_ = new WrappingHStack(tokenBox_, 4);
    chipLayout_->setContentsMargins(8, 8, 8, 8);
    tokenBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The add chip does nothing: phonemes come from the library and the raw
    // field.
    addChip_ = new PlainButton(QStringLiteral("+"), tokenBox_);
    nameControl(addChip_, QStringLiteral("addPhonemeChip"), tr("Add phoneme"));
    fonts_.assign(addChip_, 11, QFont::Medium);
    addChip_->setForeground(SystemColors::secondaryLabel);
    addChip_->setContentFrame(QSize(28, 26));
    addChip_->setShape(RoundedShape{SystemColors::controlBackground, SystemColors::separator, 1, 5, true});
    chipLayout_->addWidget(addChip_);
    tokenSection->addWidget(tokenBox_);
    layout->addLayout(tokenSection);

    // 2. The raw text area.
    auto *rawSection = new QVBoxLayout;
    rawSection->setSpacing(4);
    auto *rawHeader = new QHBoxLayout;
    // Its text depends on the alphabet and is set by refresh().
    rawTitle_ = makeLabel(QString(), fonts_, 10, QFont::Medium, SystemColors::secondaryLabel, this);
    rawHeader->addWidget(rawTitle_);
    rawHeader->addStretch(1);
    // Reads "Edit" or "Done" depending on the state, set in refresh().
    editButton_ = new PlainButton(QString(), this);
    nameControl(editButton_, QStringLiteral("rawPhonemesEditButton"), tr("Edit"));
    fonts_.assign(editButton_, 10, QFont::Medium);
    editButton_->setForeground(fixedColor(AppPalette::accent()));
    // Toggles the state, refreshes through changed(), and only then moves focus, because the field
    // becomes visible during that refresh.
    connect(editButton_, &QAbstractButton::clicked, this, [this] {
        state_.toggleRawInput();
        changed();
        if (state_.showRawInput())
            rawField_->setFocus(Qt::OtherFocusReason);
    });
    rawHeader->addWidget(editButton_);
    rawSection->addLayout(rawHeader);

    readOnlyFrame_ = new RoundedFrame(
        RoundedShape{SystemColors::textBackground, SystemColors::separator, 0.5, 4}, this);
    auto *readOnlyLayout = new QHBoxLayout(readOnlyFrame_);
    readOnlyLayout->setContentsMargins(6, 6, 6, 6);
    readOnlyLine_ = new ElidedLabel(QString(), readOnlyFrame_);
    readOnlyLine_->setObjectName(QStringLiteral("rawPhonemesLine"));
    readOnlyLayout->addWidget(readOnlyLine_);
    rawSection->addWidget(readOnlyFrame_);

    // Shown only while the state is in raw-input mode; refresh() swaps it with readOnlyFrame_.
    rawField_ = new QLineEdit(this);
    nameControl(rawField_, QStringLiteral("rawPhonemesField"), tr("Phoneme text"));
    fonts_.assign(rawField_, 11, QFont::Normal, true);
    // Typing changes the text only; "Done" applies it.
    connect(rawField_, &QLineEdit::textEdited, this, [this](const QString &text) { state_.setRawPhonemeText(text); });
    rawSection->addWidget(rawField_);
    // Shown only while editing IPA text.
    rawNote_ =
        makeLabel(tr("Space-separated IPA symbols"), fonts_, 9, QFont::Normal, SystemColors::tertiaryLabel, this);
    rawSection->addWidget(rawNote_);
    layout->addLayout(rawSection);

    // 3. "Sounds like:".
    soundsLikeRow_ = new QWidget(this);
    auto *soundsLayout = new QHBoxLayout(soundsLikeRow_);
    soundsLayout->setContentsMargins(0, 0, 0, 0);
    soundsLayout->setSpacing(4);
    soundsLayout->addWidget(
        makeLabel(tr("Sounds like:"), fonts_, 10, QFont::Normal, SystemColors::tertiaryLabel, soundsLikeRow_));
    // Hidden together with its row whenever the state has no respelling.
    soundsLike_ = makeLabel(QString(), fonts_, 11, QFont::Medium, SystemColors::secondaryLabel, soundsLikeRow_);
    soundsLike_->setObjectName(QStringLiteral("soundsLike"));
    soundsLayout->addWidget(soundsLike_);
    soundsLayout->addStretch(1);
    layout->addWidget(soundsLikeRow_);

    // 4. The library (made for the alphabet on refresh).
    libraryHolder_ = new QVBoxLayout;
    libraryHolder_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(libraryHolder_);

    // 5. The hint.
    hint_ = makeLabel(QString(), fonts_, 10, QFont::Normal, SystemColors::tertiaryLabel, this);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    // This first refresh fills every state-dependent part, including the chips and the raw line.
    refresh();
}

// Brings the widgets up to date before anything listening to edited reads the state.
void PhonemeTokenEditor::changed()
{
    refresh();
    emit edited();
}

// `position` is the token's index when the chip is built. Every change rebuilds all chips, so the
// captured index matches the current list. The state receives both the id and the position.
QWidget *PhonemeTokenEditor::makeChip(const PhonemeToken &token, qsizetype position)
{
    const PhonemeChipLook look = state_.chipLook(token);
    const bool ipa = state_.alphabet() == PhonemeAlphabet::Ipa;
    auto *chip = new RoundedFrame(chipShape(look.tone), tokenBox_);
    chip->setObjectName(QStringLiteral("phonemeChip"));
    chip->setAccessibleName(look.label);
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QLabel *label = makePlainTextLabel(look.label, chip);
    label->setObjectName(QStringLiteral("phonemeChipLabel"));
    // IPA labels use 12 points. ARPAbet labels use 11 points with the flag that the raw line also
    // uses for ARPAbet.
    fonts_.assign(label, ipa ? 12 : 11, QFont::DemiBold, !ipa);
    setForegroundColor(label, SystemColors::label);
    layout->addWidget(label);

    const QUuid id = token.id;
    // A badge appears only when the look has one. Stress 1 gets the accent circle with white text,
    // and other values get the grey fill.
    if (look.badge) {
        const bool primary = *look.badge == 1;
        auto *badge = new PlainButton(QString::number(*look.badge), chip);
        nameControl(badge, QStringLiteral("stressBadge"), tr("Stress %1").arg(*look.badge));
        badge->setToolTip(tr("Click to cycle stress: 0 \u2192 1 \u2192 2"));
        fonts_.assign(badge, 8, QFont::Bold, true);
        badge->setContentFrame(QSize(12, 12));
        badge->setForeground(primary ? fixedColor(Qt::white)
                                     : PaletteColor(SystemColors::secondaryLabel));
        RoundedShape circle{primary ? fixedColor(AppPalette::accent())
                                    : PaletteColor(SystemColors::quaternaryFill),
                            {}, 0, 6};
        circle.circle = true;
        badge->setShape(circle);
        connect(badge, &QAbstractButton::clicked, this, [this, id, position] {
            state_.cycleStress(id, position);
            changed();
        });
        layout->addWidget(badge);
    }

    auto *remove = new PlainButton(QString(), chip);
    nameControl(remove, QStringLiteral("removePhonemeButton"), tr("Remove %1").arg(look.label));
    remove->setSymbol(QStringLiteral("xmark"));
    fonts_.assign(remove, 7, QFont::Bold);
    remove->setForeground(SystemColors::secondaryLabel);
    remove->setPadding(QMargins(2, 0, 0, 0));
    // Removes the token through the state; changed() then rebuilds the chips, so the positions
    // that follow shift down by one.
    connect(remove, &QAbstractButton::clicked, this, [this, id, position] {
        state_.removeToken(id, position);
        changed();
    });
    layout->addWidget(remove);
    return chip;
}

void PhonemeTokenEditor::rebuildChips()
{
    for (QWidget *chip : std::as_const(chips_)) {
        chipLayout_->removeWidget(chip);
        chip->hide();
        // Uses deleteLater rather than delete, because this runs inside a chip button's click and
        // that button must outlive its signal. hide() takes the chip out of view at once.
        chip->deleteLater();
    }
    chips_.clear();
    // Removed here and added back after the new chips so the add chip stays last.
    chipLayout_->removeWidget(addChip_);
    const QList<PhonemeToken> &tokens = state_.phonemeTokens();
    for (qsizetype position = 0; position < tokens.size(); ++position) {
        QWidget *chip = makeChip(tokens.at(position), position);
        chips_.append(chip);
        chipLayout_->addWidget(chip);
        chip->show(); // not on the layout's next turn: the chip is clickable at once
    }
    chipLayout_->addWidget(addChip_);
    // Lets the surrounding layout pick up the box's new height after the chip count changes.
    tokenBox_->updateGeometry();
}

void PhonemeTokenEditor::refresh()
{
    const PhonemeAlphabet alphabet = state_.alphabet();
    const bool ipa = alphabet == PhonemeAlphabet::Ipa;
    // Only an alphabet change, or rebuild(), redoes the title, placeholder, hint, raw-line font
    // and library.
    if (shownAlphabet_ != alphabet) {
        shownAlphabet_ = alphabet;
        rawTitle_->setText(ipa ? tr("IPA string") : tr("Raw phonemes"));
        rawField_->setPlaceholderText(ipa ? QStringLiteral("\u02C8m \u0251 r b \u025B n t i")
                                          : QStringLiteral("M AA1 R B EH0 N T IY0"));
        hint_->setText(ipa ? tr("Place \u02C8 before the primary-stressed syllable and \u02CC before secondary stress.")
                           : tr("Numbers 0, 1, 2 after vowels mark stress: 1 = primary, 2 = secondary, 0 = unstressed."));
        readOnlyLine_->setFont(fonts_.font(11, QFont::Normal, !ipa));
        // The old palette is deleted at once, and the new one starts with the state's tab for the
        // new alphabet.
        delete library_;
        library_ = new PhonemeLibraryPalette(state_, alphabet, fonts_, this);
        connect(library_, &PhonemeLibraryPalette::edited, this, &PhonemeTokenEditor::changed);
        libraryHolder_->addWidget(library_);
    }
    rebuildChips();

    const bool editing = state_.showRawInput();
    editButton_->setText(editing ? tr("Done") : tr("Edit"));
    editButton_->setAccessibleName(editButton_->text());
    readOnlyFrame_->setVisible(!editing);
    rawField_->setVisible(editing);
    // The note names IPA symbols, so it stays hidden for ARPAbet.
    rawNote_->setVisible(editing && ipa);
    readOnlyLine_->setText(state_.readOnlyLine());
    setForegroundColor(readOnlyLine_, state_.readOnlyLineIsPlaceholder()
                                          ? PaletteColor(SystemColors::tertiaryLabel)
                                          : PaletteColor(SystemColors::label));
    // Compared first because setText moves the cursor to the end. While the user types, the state
    // already holds the field's text, so the field is left alone.
    if (rawField_->text() != state_.rawPhonemeText())
        rawField_->setText(state_.rawPhonemeText());

    const std::optional<QString> soundsLike = state_.soundsLike();
    // A nullopt from the state hides the whole row, not just the empty value label.
    soundsLikeRow_->setVisible(soundsLike.has_value());
    soundsLike_->setText(soundsLike.value_or(QString()));
    // Runs last so the palette picks up a tab change made in the state. When the palette was just
    // created, this call only restyles its tabs.
    library_->refresh();
}

void PhonemeTokenEditor::rebuild()
{
    // Clearing the shown alphabet makes refresh() redo the alphabet-dependent parts and build a
    // new library, even when the alphabet is unchanged.
    shownAlphabet_.reset();
    refresh();
}

} // namespace quillora
