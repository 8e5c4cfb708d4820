/*
 * Fixes the stored text of the model's enumerations. Tag categories must keep their declared order
 * and exact raw strings and parse back to themselves. Each parse function must reject text that
 * differs only in case or whitespace, or that is empty. PronunciationEntry is checked for how its
 * single override string is exposed as alias text or as phoneme text, depending on its mode.
 */
#include "model/DirectionMode.h"
#include "model/PronunciationEntry.h"
#include "model/TagCategory.h"

#include <QtTest>

using namespace quillora;

// The raw values are the stored form of every enumeration in the model.
class TestTagCategory : public QObject {
    Q_OBJECT

private slots:
    void tagCategoriesKeepTheirRawValuesAndOrder()
    {
        // Raw values are collected in the iteration order of allTagCategories, so the list
        // comparison catches a renamed value as well as a reordering.
        QStringList raw;
        for (TagCategory category : allTagCategories) {
            raw << rawValue(category);
            QCOMPARE(parseTagCategory(rawValue(category)), category);
        }
        // The raw values mix casing: "STRESS" is all capitals while the others are only
        // capitalised, which is why one rejected row is "Stress".
        QCOMPARE(raw, (QStringList{"STRESS", "Emotion", "Vocal", "Pacing", "Character"}));
    }

    void rawValuesMatchExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("lower case") << "emotion";
        QTest::newRow("stress capitalised") << "Stress";
        QTest::newRow("leading space") << " Emotion";
        QTest::newRow("trailing space") << "Vocal ";
        QTest::newRow("empty") << "";
    }

    void rawValuesMatchExactly()
    {
        QFETCH(QString, text);
        QVERIFY(!parseTagCategory(text));
        // Direction mode receives the upper-cased row, such as "EMOTION" or " EMOTION", which must
        // still fail; the empty row stays empty.
        QVERIFY(!parseDirectionMode(text.toUpper()));
        QVERIFY(!parsePronunciationMode(text));
        QVERIFY(!parsePhonemeAlphabet(text));
    }

    void otherEnumerationsRoundTripThroughTheirRawValues()
    {
        QCOMPARE(rawValue(DirectionMode::Text), QStringLiteral("text"));
        QCOMPARE(rawValue(DirectionMode::Voice), QStringLiteral("voice"));
        QCOMPARE(rawValue(PronunciationMode::Simple), QStringLiteral("simple"));
        QCOMPARE(rawValue(PronunciationMode::Advanced), QStringLiteral("advanced"));
        QCOMPARE(rawValue(PhonemeAlphabet::Cmu), QStringLiteral("cmu"));
        QCOMPARE(rawValue(PhonemeAlphabet::Ipa), QStringLiteral("ipa"));
        for (DirectionMode m : {DirectionMode::Text, DirectionMode::Voice})
            QCOMPARE(parseDirectionMode(rawValue(m)), m);
        for (PronunciationMode m : {PronunciationMode::Simple, PronunciationMode::Advanced})
            QCOMPARE(parsePronunciationMode(rawValue(m)), m);
        for (PhonemeAlphabet a : {PhonemeAlphabet::Cmu, PhonemeAlphabet::Ipa})
            QCOMPARE(parsePhonemeAlphabet(rawValue(a)), a);
        // Same word as a valid raw value but capitalised: direction parsing is case-sensitive.
        QVERIFY(!parseDirectionMode(u"Text"));
    }

    void pronunciationOverridesDependOnMode_data()
    {
        QTest::addColumn<PronunciationMode>("mode");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("alias");    // "-" when absent
        QTest::addColumn<QString>("phonemes"); // "-" when absent
        QTest::newRow("simple") << PronunciationMode::Simple << "tuh-MAY-toh" << "tuh-MAY-toh" << "-";
        QTest::newRow("advanced") << PronunciationMode::Advanced << "T AH0 M EY1 T OW2" << "-" << "T AH0 M EY1 T OW2";
        // An empty override yields neither alias nor phonemes, in either mode.
        QTest::newRow("simple empty") << PronunciationMode::Simple << "" << "-" << "-";
        QTest::newRow("advanced empty") << PronunciationMode::Advanced << "" << "-" << "-";
        // Whitespace-only text counts as present, so there is no trimming before the emptiness
        // check.
        QTest::newRow("spaces are not empty") << PronunciationMode::Simple << "  " << "  " << "-";
    }

    void pronunciationOverridesDependOnMode()
    {
        QFETCH(PronunciationMode, mode);
        QFETCH(QString, override);
        QFETCH(QString, alias);
        QFETCH(QString, phonemes);
        PronunciationEntry entry;
        entry.mode = mode;
        entry.phoneticOverride = override;
        // value_or maps an absent optional to "-", so a single string column can express both
        // presence and absence.
        QCOMPARE(entry.aliasText().value_or(QStringLiteral("-")), alias);
        QCOMPARE(entry.phonemeText().value_or(QStringLiteral("-")), phonemes);
    }
};

QTEST_GUILESS_MAIN(TestTagCategory)
#include "tst_TagCategory.moc"
