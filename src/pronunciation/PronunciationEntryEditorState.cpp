/*
 * Holds what the pronunciation sheet edits and turns it into the entry Save writes.
 * loadInitialState fills the fields from the edited entry, or for a new entry reads the mode from
 * preferences; setMode writes that preference only once loaded_ is set, so the order of steps
 * there matters. In Advanced mode the tokens are what gets saved: every token change rewrites
 * rawPhonemeText_ through syncRawPhonemeText, and the raw text is parsed back into tokens only
 * when the raw field is closed. Chip actions name a token by both its id and its position, and act
 * only when the two agree.
 */
#include "pronunciation/PronunciationEntryEditorState.h"

#include <QCoreApplication>

namespace quillora {

namespace {

// In IPA, a chip whose code is exactly this one mark gets the Primary tone; any other code listed
// by IPAPhoneme::stressMarks gets Secondary.
const QString primaryStressCode = QStringLiteral("\u02C8");

// Looks translations up under the context "PronunciationEntryEditorView", since this class has no
// tr of its own.
QString tr(const char *text)
{
    return QCoreApplication::translate("PronunciationEntryEditorView", text);
}

// Blank: nothing but white space and line breaks.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

PronunciationEntryEditorState::PronunciationEntryEditorState(std::optional<PronunciationEntry> existingEntry,
                                                             Preferences &preferences)
    : existingEntry_(std::move(existingEntry)), preferences_(preferences)
{
}

void PronunciationEntryEditorState::loadInitialState()
{
    // A new entry loads no word, respelling or tokens. mode_ is assigned directly rather than
    // through setMode, so reading the preference never writes it back.
    if (!existingEntry_) {
        const bool advanced = preferences_.string(PreferenceKey::pronunciationMode) == QLatin1String("advanced");
        mode_ = advanced ? PronunciationMode::Advanced : PronunciationMode::Simple;
        loaded_ = true;
        return;
    }
    const PronunciationEntry &entry = *existingEntry_;
    word_ = entry.spelling;
    const PronunciationMode loadedMode = entry.mode;
    alias_ = entry.aliasText().value_or(QString());
    // An entry with no alphabet stored opens in CMU.
    alphabet_ = entry.alphabet.value_or(PhonemeAlphabet::Cmu);
    if (const std::optional<QString> phonemes = entry.phonemeText()) {
        // parse reads alphabet_, so the alphabet must be set before the phonemes are parsed.
        tokens_ = parse(*phonemes);
        rawPhonemeText_ = *phonemes;
    }
    // The sheet is shown by now: loading an Advanced entry is a change of
    // the mode like any other and is remembered.
    loaded_ = true;
    // mode_ still holds its Simple default here, so only an Advanced entry changes it and writes
    // the preference.
    setMode(loadedMode);
}

QString PronunciationEntryEditorState::title() const
{
    return existingEntry_ ? tr("Edit Pronunciation") : tr("Add Pronunciation");
}

void PronunciationEntryEditorState::setMode(PronunciationMode mode)
{
    // Choosing the mode already shown writes nothing.
    if (mode == mode_)
        return;
    mode_ = mode;
    if (loaded_)
        preferences_.setString(PreferenceKey::pronunciationMode, rawValue(mode));
}

void PronunciationEntryEditorState::selectAlphabet(PhonemeAlphabet alphabet)
{
    if (alphabet == alphabet_)
        return;
    alphabet_ = alphabet;
    // The old tokens belong to the other alphabet, so they are dropped rather than reinterpreted.
    tokens_.clear();
    rawPhonemeText_.clear();
}

bool PronunciationEntryEditorState::canSave() const
{
    if (isBlank(word_))
        return false;
    // For example, word "Marbenti" in Simple mode with a respelling of "  " cannot be saved; the
    // same word in Advanced mode with one token can.
    return mode_ == PronunciationMode::Simple ? !isBlank(alias_) : !tokens_.isEmpty();
}

std::optional<PronunciationEntry> PronunciationEntryEditorState::entryToSave(const QDateTime &now) const
{
    if (!canSave())
        return std::nullopt;
    PronunciationEntry entry;
    // Copying the edited entry keeps every field this method does not overwrite below.
    if (existingEntry_) {
        entry = *existingEntry_;
    } else {
        entry.id = QUuid::createUuid();
        entry.createdAt = now;
        entry.isEnabled = true;
    }
    entry.spelling = word_;
    entry.mode = mode_;
    if (mode_ == PronunciationMode::Simple) {
        entry.phoneticOverride = alias_;
        // A Simple entry carries no alphabet, even if one was chosen while Advanced mode was
        // shown.
        entry.alphabet = std::nullopt;
    } else {
        entry.phoneticOverride = alphabet_ == PhonemeAlphabet::Ipa ? PhonemeToken::ipaString(tokens_, u" ")
                                                                   : PhonemeToken::arpabetString(tokens_);
        entry.alphabet = alphabet_;
    }
    return entry;
}

QList<PhonemeToken> PronunciationEntryEditorState::parse(QStringView text) const
{
    return alphabet_ == PhonemeAlphabet::Ipa ? PhonemeToken::parseIPA(text) : PhonemeToken::parseARPAbet(text);
}

void PronunciationEntryEditorState::syncRawPhonemeText()
{
    rawPhonemeText_ = alphabet_ == PhonemeAlphabet::Ipa ? PhonemeToken::ipaString(tokens_, u" ")
                                                        : PhonemeToken::arpabetString(tokens_);
}

bool PronunciationEntryEditorState::validPosition(const QUuid &tokenId, qsizetype position) const
{
    return position >= 0 && position < tokens_.size() && tokens_.at(position).id == tokenId;
}

void PronunciationEntryEditorState::cycleStress(const QUuid &tokenId, qsizetype position)
{
    if (!validPosition(tokenId, position))
        return;
    PhonemeToken &token = tokens_[position];
    // The stress cycles none→1, 1→2, 2→0, 0→1, because a missing stress counts as 0.
    token.stress = (token.stress.value_or(0) + 1) % 3;
    syncRawPhonemeText();
}

void PronunciationEntryEditorState::removeToken(const QUuid &tokenId, qsizetype position)
{
    if (!validPosition(tokenId, position))
        return;
    tokens_.removeAt(position);
    syncRawPhonemeText();
}

void PronunciationEntryEditorState::toggleRawInput()
{
    // Only "Done" parses the text. "Edit" leaves the tokens alone, and the text stays exactly as
    // typed.
    if (showRawInput_)
        tokens_ = parse(rawPhonemeText_);
    showRawInput_ = !showRawInput_;
}

PhonemeChipLook PronunciationEntryEditorState::chipLook(const PhonemeToken &token) const
{
    PhonemeChipLook look;
    if (alphabet_ == PhonemeAlphabet::Ipa) {
        look.label = token.code;
        if (token.code == primaryStressCode)
            look.tone = PhonemeChipTone::Primary;
        else if (IPAPhoneme::stressMarks().contains(token.code))
            look.tone = PhonemeChipTone::Secondary;
        return look;
    }
    // A CMU token "AH" with stress 1 is labelled "AH1" and gets a badge of 1. Only stress 1 is
    // highlighted as Primary.
    look.label = token.stress ? token.code + QString::number(*token.stress) : token.code;
    look.badge = token.stress;
    if (token.stress == 1)
        look.tone = PhonemeChipTone::Primary;
    return look;
}

QString PronunciationEntryEditorState::runTogetherLine() const
{
    // IPA symbols are joined with no separator here, whereas the saved text and the raw text join
    // them with spaces.
    return alphabet_ == PhonemeAlphabet::Ipa ? PhonemeToken::ipaString(tokens_, u"")
                                             : PhonemeToken::arpabetString(tokens_);
}

QString PronunciationEntryEditorState::readOnlyLine() const
{
    const QString line = runTogetherLine();
    return line.isEmpty() ? QStringLiteral("\u2014") : line;
}

bool PronunciationEntryEditorState::readOnlyLineIsPlaceholder() const
{
    return runTogetherLine().isEmpty();
}

std::optional<QString> PronunciationEntryEditorState::soundsLike() const
{
    if (tokens_.isEmpty())
        return std::nullopt;
    return alphabet_ == PhonemeAlphabet::Ipa ? PhonemeToken::ipaSoundsLike(tokens_)
                                             : PhonemeToken::arpabetSoundsLike(tokens_);
}

void PronunciationEntryEditorState::appendIPAToken(const QString &symbol)
{
    tokens_.append(PhonemeToken(symbol));
    syncRawPhonemeText();
}

void PronunciationEntryEditorState::appendCMUToken(const QString &code, bool isVowel)
{
    // A vowel starts at stress 1; a consonant has no stress.
    tokens_.append(PhonemeToken(code, isVowel ? std::optional<int>(1) : std::nullopt));
    syncRawPhonemeText();
}

} // namespace quillora
