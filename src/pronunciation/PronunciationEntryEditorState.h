#pragma once

#include "model/PronunciationEntry.h"
#include "platform/system/Preferences.h"
#include "pronunciation/PhonemeInventory.h"
#include "pronunciation/PhonemeToken.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillora {

// How a token chip is coloured: neutral, or highlighted as a primary or a
// secondary stress.
enum class PhonemeChipTone { Neutral, Primary, Secondary };

// What one chip of the token box shows.
struct PhonemeChipLook {
    QString label;            // IPA: the symbol; CMU: the code and its stress digit
    std::optional<int> badge; // CMU tokens with a stress: the stress badge's number
    PhonemeChipTone tone = PhonemeChipTone::Neutral;

    friend bool operator==(const PhonemeChipLook &, const PhonemeChipLook &) = default;
};

// Everything the pronunciation entry editor sheet holds while it is open,
// with its token editor and phoneme libraries: what the widgets show and
// what each control does to it. The widgets only map this to Qt.
//
// The mode shown last is remembered in the preference "pronunciationMode",
// written on every change of the mode once the sheet has loaded (loading an
// Advanced entry included), so the next new entry opens in it.
class PronunciationEntryEditorState {
public:
    explicit PronunciationEntryEditorState(std::optional<PronunciationEntry> existingEntry = std::nullopt,
                                           Preferences &preferences = Preferences::shared());

    const std::optional<PronunciationEntry> &existingEntry() const { return existingEntry_; }

    // Fills the state from the entry being edited, or for a new entry opens
    // the mode stored last ("advanced" opens Advanced, anything else Simple).
    void loadInitialState();

    // ---- Sheet
    QString title() const; // "Add Pronunciation" / "Edit Pronunciation"
    const QString &word() const { return word_; }
    void setWord(const QString &word) { word_ = word; }
    PronunciationMode mode() const { return mode_; }
    // The mode picker and "Switch to Simple mode": the other mode's data stay.
    void setMode(PronunciationMode mode);
    const QString &alias() const { return alias_; }
    void setAlias(const QString &alias) { alias_ = alias; }
    PhonemeAlphabet alphabet() const { return alphabet_; }
    // Choosing the other alphabet empties the tokens and the raw text;
    // tokens are never converted between alphabets.
    void selectAlphabet(PhonemeAlphabet alphabet);

    // Save needs a word that is not blank and a pronunciation in the mode
    // shown (a respelling that is not blank, or at least one phoneme): an
    // entry without either would be uploaded as a lexeme that says nothing.
    bool canSave() const;
    // The entry Save writes: the edited entry keeps its id, creation date,
    // notes and enabled state; a new one gets a new id, `now`, empty notes
    // and is enabled. The word and respelling are kept exactly as typed; in
    // Advanced mode the tokens (never the unapplied raw text) are written.
    // None while Save is not possible.
    std::optional<PronunciationEntry> entryToSave(const QDateTime &now) const;

    // ---- Token editor
    const QList<PhonemeToken> &phonemeTokens() const { return tokens_; }
    bool showRawInput() const { return showRawInput_; }
    const QString &rawPhonemeText() const { return rawPhonemeText_; }
    // Typing into the raw field: only the text changes.
    void setRawPhonemeText(const QString &text) { rawPhonemeText_ = text; }

    // The raw text becomes the write-back of the tokens.
    void syncRawPhonemeText();
    // The stress badge: (stress or 0) + 1, modulo 3. A position that holds no
    // token, or another token than the chip's, changes nothing.
    void cycleStress(const QUuid &tokenId, qsizetype position);
    void removeToken(const QUuid &tokenId, qsizetype position);
    // "Edit" shows the raw field; "Done" replaces the tokens by the parse of
    // its text (kept as typed) and shows the read-only line again.
    void toggleRawInput();

    PhonemeChipLook chipLook(const PhonemeToken &token) const;
    // The read-only line: IPA symbols run together, ARPAbet codes spaced;
    // "—" when there are none.
    QString readOnlyLine() const;
    bool readOnlyLineIsPlaceholder() const;
    // The "Sounds like:" respelling; none while there are no tokens.
    std::optional<QString> soundsLike() const;

    // ---- Phoneme libraries (each alphabet keeps its own open tab)
    CMUPhonemeCategory selectedLibraryTab() const { return cmuTab_; }
    void setSelectedLibraryTab(CMUPhonemeCategory category) { cmuTab_ = category; }
    IPAPhonemeCategory selectedIPALibraryTab() const { return ipaTab_; }
    void setSelectedIPALibraryTab(IPAPhonemeCategory category) { ipaTab_ = category; }
    // A cell appends one token at the end; a CMU vowel arrives with stress 1.
    void appendIPAToken(const QString &symbol);
    void appendCMUToken(const QString &code, bool isVowel);

private:
    QList<PhonemeToken> parse(QStringView text) const;
    QString runTogetherLine() const;
    bool validPosition(const QUuid &tokenId, qsizetype position) const;

    std::optional<PronunciationEntry> existingEntry_;
    Preferences &preferences_;
    bool loaded_ = false;
    QString word_;
    PronunciationMode mode_ = PronunciationMode::Simple;
    QString alias_;
    PhonemeAlphabet alphabet_ = PhonemeAlphabet::Cmu;
    QList<PhonemeToken> tokens_;
    bool showRawInput_ = false;
    QString rawPhonemeText_;
    CMUPhonemeCategory cmuTab_ = CMUPhonemeCategory::Vowels;
    IPAPhonemeCategory ipaTab_ = IPAPhonemeCategory::Vowels;
};

} // namespace quillora
