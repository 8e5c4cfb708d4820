/*
 * Tests PronunciationEntryEditorState, the editor model behind adding or editing a pronunciation
 * entry, through its public calls alone. Each test opens a state over a fresh Preferences file,
 * drives it the way the dialog would (typing, switching modes, the raw field's Edit and Done, chip
 * clicks), then checks the visible values, the remembered mode and the entry that Save would
 * produce. Every state is built through opened(), so loadInitialState always runs before any other
 * call. init() runs before each test function and clears the stored mode, so mode writes can be
 * checked against a known empty start.
 */
#include "pronunciation/PronunciationEntryEditorState.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;

namespace {

// Builds an entry whose fields all differ from what a new entry gets (notes set, isEnabled false,
// an old createdAt). Tests can then tell whether a saved value came from the entry or from the
// editor's defaults.
PronunciationEntry storedEntry(PronunciationMode mode, const QString &override,
                               std::optional<PhonemeAlphabet> alphabet = std::nullopt)
{
    PronunciationEntry entry;
    entry.id = QUuid::createUuid();
    entry.spelling = QStringLiteral("Marbenti");
    entry.phoneticOverride = override;
    entry.notes = QStringLiteral("the villa");
    entry.createdAt = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    entry.mode = mode;
    entry.alphabet = alphabet;
    entry.isEnabled = false;
    return entry;
}

// Writes each token as its code plus any stress digit, e.g. code "ER" with stress 1 gives "ER1"
// and "K" with no stress stays "K", so token lists compare as plain strings.
QStringList phonemeCodes(const QList<PhonemeToken> &tokens)
{
    QStringList out;
    for (const PhonemeToken &token : tokens)
        out << token.code + (token.stress ? QString::number(*token.stress) : QString());
    return out;
}

// Differs from storedEntry's createdAt, so a saved createdAt shows whether it came from the save
// time or from the edited entry.
const QDateTime saveTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);

} // namespace

class TestPronunciationEntryEditorState : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // Recreated in init() for each test function over the same file path.
    std::unique_ptr<Preferences> preferences;

    // Returns nullopt when no mode has been stored, which lets tests tell "never written" apart
    // from a written value.
    std::optional<QString> storedMode() const { return preferences->string(PreferenceKey::pronunciationMode); }

    // Mirrors how the dialog opens: construct over an optional entry, where an empty one means a
    // new entry, then loadInitialState before anything else is read.
    PronunciationEntryEditorState opened(const std::optional<PronunciationEntry> &entry = {})
    {
        PronunciationEntryEditorState state(entry, *preferences);
        state.loadInitialState();
        return state;
    }

private slots:
    // The old Preferences object is destroyed before its file is removed, and the new one starts
    // over a missing file, so no mode carries over between tests.
    void init()
    {
        preferences.reset();
        QFile::remove(folder.filePath(QStringLiteral("prefs.ini")));
        preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("prefs.ini")));
    }

    // Only the exact lowercase "advanced" reopens in Advanced; a differently cased word, an empty
    // string or no value at all falls back to Simple.
    void aNewEntryOpensInTheModeUsedLast_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("advanced");
        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("simple") << std::optional<QString>(QStringLiteral("simple")) << false;
        QTest::newRow("advanced") << std::optional<QString>(QStringLiteral("advanced")) << true;
        QTest::newRow("other case") << std::optional<QString>(QStringLiteral("Advanced")) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    }
    void aNewEntryOpensInTheModeUsedLast()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, advanced);
        if (stored)
            preferences->setString(PreferenceKey::pronunciationMode, *stored);
        const PronunciationEntryEditorState state = opened();
        QCOMPARE(state.title(), QStringLiteral("Add Pronunciation"));
        QCOMPARE(state.mode(), advanced ? PronunciationMode::Advanced : PronunciationMode::Simple);
        QCOMPARE(state.alphabet(), PhonemeAlphabet::Cmu);
        QVERIFY(state.phonemeTokens().isEmpty());
        QVERIFY(state.word().isEmpty());
        // Opening writes nothing.
        QCOMPARE(storedMode(), stored);
    }

    void anExistingEntryLoadsItsOwnModeData()
    {
        // A simple entry brings its respelling, no phonemes; its alphabet (or
        // CMU) shows when switched to Advanced.
        PronunciationEntryEditorState simple = opened(storedEntry(PronunciationMode::Simple, QStringLiteral("mar BEN tee"),
                                                                  PhonemeAlphabet::Ipa));
        QCOMPARE(simple.title(), QStringLiteral("Edit Pronunciation"));
        QCOMPARE(simple.word(), QStringLiteral("Marbenti"));
        QCOMPARE(simple.alias(), QStringLiteral("mar BEN tee"));
        QVERIFY(simple.phonemeTokens().isEmpty());
        QVERIFY(!storedMode()); // the mode did not change
        // Switching the mode is what writes the preference, as the empty storedMode just above
        // shows for loading a Simple entry.
        simple.setMode(PronunciationMode::Advanced);
        QCOMPARE(simple.alphabet(), PhonemeAlphabet::Ipa);
        QCOMPARE(storedMode(), QStringLiteral("advanced"));

        // An advanced IPA entry: tokens from its text, the text unchanged in
        // the raw field; loading it remembers Advanced.
        init();
        // The double space between "r" and "b" checks that parsing ignores the extra space while
        // rawPhonemeText keeps it.
        const QString stored = QStringLiteral("\u02C8m \u0251 r  b \u025B n t i");
        const PronunciationEntryEditorState ipa =
            opened(storedEntry(PronunciationMode::Advanced, stored, PhonemeAlphabet::Ipa));
        QCOMPARE(phonemeCodes(ipa.phonemeTokens()), QString::fromUtf8("ˈm ɑ r b ɛ n t i").split(u' '));
        QCOMPARE(ipa.rawPhonemeText(), stored);
        QVERIFY(ipa.alias().isEmpty());
        QCOMPARE(storedMode(), QStringLiteral("advanced"));
        // Save writes the tokens joined by single spaces rather than the stored text, so the
        // double space is gone.
        QCOMPARE(ipa.entryToSave(saveTime)->phoneticOverride, QString::fromUtf8("ˈm ɑ r b ɛ n t i"));

        // An advanced entry without phonemes, or without an alphabet.
        const PronunciationEntryEditorState empty = opened(storedEntry(PronunciationMode::Advanced, QString()));
        QVERIFY(empty.phonemeTokens().isEmpty());
        QVERIFY(empty.rawPhonemeText().isEmpty());
        QCOMPARE(empty.alphabet(), PhonemeAlphabet::Cmu);
    }

    void switchingModesKeepsBothAndSavesTheOneShown()
    {
        PronunciationEntryEditorState state = opened();
        state.setWord(QStringLiteral("colonel"));
        state.setAlias(QStringLiteral("kernel"));
        state.setMode(PronunciationMode::Advanced);
        QCOMPARE(storedMode(), QStringLiteral("advanced"));
        state.appendCMUToken(QStringLiteral("K"), false);
        state.appendCMUToken(QStringLiteral("ER"), true);
        state.setMode(PronunciationMode::Simple); // "Switch to Simple mode" too
        QCOMPARE(storedMode(), QStringLiteral("simple"));
        QCOMPARE(state.alias(), QStringLiteral("kernel"));

        // A Simple save carries no alphabet, takes createdAt from the save time and is enabled
        // with empty notes, and a new entry gets a non-null id.
        const PronunciationEntry simple = *state.entryToSave(saveTime);
        QCOMPARE(simple.mode, PronunciationMode::Simple);
        QCOMPARE(simple.phoneticOverride, QStringLiteral("kernel"));
        QCOMPARE(simple.alphabet, std::nullopt);
        QCOMPARE(simple.createdAt, saveTime);
        QVERIFY(simple.isEnabled);
        QVERIFY(simple.notes.isEmpty());
        QVERIFY(!simple.id.isNull());

        state.setMode(PronunciationMode::Advanced);
        QCOMPARE(phonemeCodes(state.phonemeTokens()), (QStringList{"K", "ER1"}));
        const PronunciationEntry advanced = *state.entryToSave(saveTime);
        // The tokens added through the library give "K ER1": ER was appended stressed, so it
        // carries digit 1.
        QCOMPARE(advanced.phoneticOverride, QStringLiteral("K ER1"));
        QCOMPARE(advanced.alphabet, PhonemeAlphabet::Cmu);
        // Each call to entryToSave for a new entry creates a new id, so two saves are two
        // different entries.
        QVERIFY(advanced.id != simple.id);
    }

    void savingAnEditKeepsItsIdentity()
    {
        // Editing a stored entry must keep its id, createdAt, notes and isEnabled; only the fields
        // edited in the dialog change.
        const PronunciationEntry entry = storedEntry(PronunciationMode::Simple, QStringLiteral("mar BEN tee"));
        PronunciationEntryEditorState state = opened(entry);
        state.setWord(QStringLiteral(" Marbenti "));
        const PronunciationEntry saved = *state.entryToSave(saveTime);
        QCOMPARE(saved.id, entry.id);
        QCOMPARE(saved.createdAt, entry.createdAt);
        QCOMPARE(saved.notes, entry.notes);
        QCOMPARE(saved.isEnabled, false);
        // The blank check that canSave makes does not trim the spelling that is saved.
        QCOMPARE(saved.spelling, QStringLiteral(" Marbenti ")); // as typed
    }

    // An entry that names no word, or gives no pronunciation, would reach
    // the service as a lexeme that says nothing: Save waits for both.
    void saveNeedsAWordAndAPronunciation_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("advanced");
        // Advanced rows go through the raw field, so the phonemes are only applied when that field
        // is closed.
        QTest::addColumn<QString>("pronunciation"); // the respelling, or ARPAbet phonemeCodes applied as tokens
        QTest::addColumn<bool>("saves");
        QTest::newRow("simple") << "colonel" << false << "kernel" << true;
        QTest::newRow("empty word") << "" << false << "kernel" << false;
        // Whitespace-only counts as empty for both the word and the pronunciation.
        QTest::newRow("blank word") << " \t" << false << "kernel" << false;
        QTest::newRow("empty respelling") << "colonel" << false << "" << false;
        QTest::newRow("blank respelling") << "colonel" << false << "   " << false;
        QTest::newRow("advanced") << "colonel" << true << "K ER1 N AH0 L" << true;
        QTest::newRow("no phonemes") << "colonel" << true << "" << false;
        QTest::newRow("blank phonemes") << "colonel" << true << "   " << false;
        QTest::newRow("advanced, blank word") << "  " << true << "K" << false;
    }
    void saveNeedsAWordAndAPronunciation()
    {
        QFETCH(QString, word);
        QFETCH(bool, advanced);
        QFETCH(QString, pronunciation);
        QFETCH(bool, saves);
        PronunciationEntryEditorState state = opened();
        state.setWord(word);
        if (advanced) {
            state.setMode(PronunciationMode::Advanced);
            // Opening the raw field, typing and closing it again is the only way here to turn text
            // into tokens, since the text is parsed only on the second toggle.
            state.toggleRawInput();
            state.setRawPhonemeText(pronunciation);
            state.toggleRawInput();
        } else {
            state.setAlias(pronunciation);
        }
        QCOMPARE(state.canSave(), saves);
        QCOMPARE(state.entryToSave(saveTime).has_value(), saves);
    }

    void theRawFieldAppliesOnlyOnDone()
    {
        PronunciationEntryEditorState state = opened();
        state.setWord(QStringLiteral("cat"));
        state.setMode(PronunciationMode::Advanced);
        state.toggleRawInput(); // "Edit": nothing parsed
        QVERIFY(state.showRawInput());
        state.setRawPhonemeText(QStringLiteral("K  AE1 T"));
        // While the field is open, typed text stays unparsed, so the tokens and canSave still
        // reflect the state before the edit.
        QVERIFY(state.phonemeTokens().isEmpty());
        QVERIFY(!state.canSave()); // typed, not applied
        state.toggleRawInput();    // "Done"
        QVERIFY(!state.showRawInput());
        // "K  AE1 T" with two spaces splits into three tokens; the empty piece is dropped.
        QCOMPARE(phonemeCodes(state.phonemeTokens()), (QStringList{"K", "AE1", "T"}));
        QCOMPARE(state.rawPhonemeText(), QStringLiteral("K  AE1 T")); // kept as typed
        QCOMPARE(state.soundsLike(), QStringLiteral("kAt"));

        // Typed and not applied: Save writes the tokens; a chip's change
        // replaces the typed text by the tokens' write-back.
        state.toggleRawInput();
        state.setRawPhonemeText(QStringLiteral("B AA1 T"));
        // The typed "B AA1 T" was never applied, so Save still writes the tokens' "K AE1 T".
        QCOMPARE(state.entryToSave(saveTime)->phoneticOverride, QStringLiteral("K AE1 T"));
        // removeToken takes both the id and the current index. Removing K rewrites the raw text
        // from the remaining tokens, replacing the unapplied typing.
        state.removeToken(state.phonemeTokens().at(0).id, 0);
        QCOMPARE(state.rawPhonemeText(), QStringLiteral("AE1 T"));

        // "Done" on an empty field removes every token.
        state.setRawPhonemeText(QString());
        state.toggleRawInput();
        QVERIFY(state.phonemeTokens().isEmpty());
        // With no tokens the read-only line shows a placeholder, flagged by
        // readOnlyLineIsPlaceholder, and soundsLike has no value.
        QCOMPARE(state.readOnlyLine(), QStringLiteral("\u2014"));
        QVERIFY(state.readOnlyLineIsPlaceholder());
        QCOMPARE(state.soundsLike(), std::nullopt);
    }

    void theStressBadgeCyclesAndTheRawTextFollows()
    {
        PronunciationEntryEditorState state = opened();
        // A stressed CMU token starts at stress 1, which is why the raw text reads "AA1 B".
        state.appendCMUToken(QStringLiteral("AA"), true);
        state.appendCMUToken(QStringLiteral("B"), false);
        QCOMPARE(state.rawPhonemeText(), QStringLiteral("AA1 B"));
        const QUuid vowel = state.phonemeTokens().at(0).id;
        QStringList labels;
        QStringList raws;
        for (int click = 0; click < 3; ++click) {
            state.cycleStress(vowel, 0);
            labels << state.chipLook(state.phonemeTokens().at(0)).label;
            raws << state.rawPhonemeText();
        }
        // Each click cycles the stress 1 → 2 → 0 → 1, and the raw text is rewritten after every
        // click.
        QCOMPARE(labels, (QStringList{"AA2", "AA0", "AA1"}));
        QCOMPARE(raws, (QStringList{"AA2 B", "AA0 B", "AA1 B"}));
        // A stale click (another token now at that place, or no token) does nothing.
        state.cycleStress(vowel, 1);
        state.cycleStress(vowel, 5);
        state.removeToken(vowel, 7);
        QCOMPARE(state.rawPhonemeText(), QStringLiteral("AA1 B"));
    }

    void chipLooks_data()
    {
        QTest::addColumn<bool>("ipa");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        // CMU vowels show their stress digit as a badge, and only stress 1 gets the Primary tone.
        // A digit on a consonant such as "K1" stays in the label with no badge.
        QTest::addColumn<int>("badge"); // -1: none
        QTest::addColumn<PhonemeChipTone>("tone");
        QTest::newRow("cmu primary") << false << "AA1" << "AA1" << 1 << PhonemeChipTone::Primary;
        QTest::newRow("cmu unstressed vowel") << false << "AA0" << "AA0" << 0 << PhonemeChipTone::Neutral;
        QTest::newRow("cmu secondary vowel") << false << "AA2" << "AA2" << 2 << PhonemeChipTone::Neutral;
        QTest::newRow("cmu consonant") << false << "K" << "K" << -1 << PhonemeChipTone::Neutral;
        QTest::newRow("cmu consonant with a digit") << false << "K1" << "K1" << -1 << PhonemeChipTone::Neutral;
        // IPA chips never get a badge; the stress marks themselves carry the Primary or Secondary
        // tone.
        QTest::newRow("ipa primary mark") << true << "\u02C8" << "\u02C8" << -1 << PhonemeChipTone::Primary;
        QTest::newRow("ipa secondary mark") << true << "\u02CC" << "\u02CC" << -1 << PhonemeChipTone::Secondary;
        QTest::newRow("ipa vowel") << true << "\u0251" << "\u0251" << -1 << PhonemeChipTone::Neutral;
        // A symbol outside the tables still becomes one Neutral chip rather than being rejected.
        QTest::newRow("ipa symbol outside the tables") << true << "q\u0303" << "q\u0303" << -1
                                                      << PhonemeChipTone::Neutral;
    }
    void chipLooks()
    {
        QFETCH(bool, ipa);
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(int, badge);
        QFETCH(PhonemeChipTone, tone);
        PronunciationEntryEditorState state = opened();
        // The alphabet is chosen before typing, because switching alphabets clears tokens and raw
        // text.
        if (ipa)
            state.selectAlphabet(PhonemeAlphabet::Ipa);
        state.toggleRawInput();
        state.setRawPhonemeText(text);
        state.toggleRawInput();
        QCOMPARE(state.phonemeTokens().size(), 1);
        const PhonemeChipLook look = state.chipLook(state.phonemeTokens().first());
        QCOMPARE(look.label, label);
        QCOMPARE(look.badge, badge < 0 ? std::nullopt : std::optional<int>(badge));
        QCOMPARE(look.tone, tone);
    }

    void libraryCellsAppendAndAlphabetsKeepTheirTabs()
    {
        PronunciationEntryEditorState state = opened();
        state.setSelectedLibraryTab(CMUPhonemeCategory::Consonants);
        state.appendCMUToken(QStringLiteral("B"), false);
        state.appendCMUToken(QStringLiteral("B"), false);
        // Appending the same cell twice gives two tokens with distinct ids, so each chip can be
        // removed or cycled on its own.
        QVERIFY(state.phonemeTokens().at(0).id != state.phonemeTokens().at(1).id);
        QCOMPARE(state.rawPhonemeText(), QStringLiteral("B B"));

        // Choosing the alphabet already chosen keeps everything; the other
        // one clears tokens and raw text, never converting them.
        state.toggleRawInput();
        state.selectAlphabet(PhonemeAlphabet::Cmu);
        QCOMPARE(state.phonemeTokens().size(), 2);
        state.selectAlphabet(PhonemeAlphabet::Ipa);
        QVERIFY(state.phonemeTokens().isEmpty());
        QVERIFY(state.rawPhonemeText().isEmpty());
        QVERIFY(state.showRawInput()); // left as it was
        // The IPA library opens on Vowels, while the CMU tab keeps Consonants, which is checked
        // after switching back.
        QCOMPARE(state.selectedIPALibraryTab(), IPAPhonemeCategory::Vowels);

        state.appendIPAToken(QStringLiteral("\u02C8"));
        state.appendIPAToken(QStringLiteral("m"));
        state.appendIPAToken(QStringLiteral("\u0251"));
        // The read-only line joins IPA tokens with no spaces, while the raw text separates them
        // with spaces.
        QCOMPARE(state.readOnlyLine(), QStringLiteral("\u02C8m\u0251"));
        QCOMPARE(state.rawPhonemeText(), QStringLiteral("\u02C8 m \u0251"));
        // An IPA stress mark is a token of its own; it sets no stress value on any token.
        QVERIFY(!state.phonemeTokens().at(0).stress);
        state.selectAlphabet(PhonemeAlphabet::Cmu);
        QCOMPARE(state.selectedLibraryTab(), CMUPhonemeCategory::Consonants);

        // Removing from the middle keeps the order of the others.
        state.appendCMUToken(QStringLiteral("K"), false);
        state.appendCMUToken(QStringLiteral("AE"), true);
        state.appendCMUToken(QStringLiteral("T"), false);
        // Removing index 1 (AE) from K, AE, T leaves K and T in their order. The earlier IPA
        // tokens were cleared by the switch back to CMU.
        state.removeToken(state.phonemeTokens().at(1).id, 1);
        QCOMPARE(phonemeCodes(state.phonemeTokens()), (QStringList{"K", "T"}));
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPronunciationEntryEditorState)
#include "tst_PronunciationEntryEditorState.moc"
