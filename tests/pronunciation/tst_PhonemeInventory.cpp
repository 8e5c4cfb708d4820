/*
 * Checks the ARPAbet and IPA phoneme tables: their row order, how many rows each category has,
 * chosen rows, the exact code points of some IPA symbols, the vowel and stress sets built from the
 * tables, the respelling lists that follow them, and the text names of the categories. Rows are
 * checked by position, so adding or moving a row changes many of the indices used here.
 */
#include "pronunciation/PhonemeInventory.h"
#include "pronunciation/PhonemeToken.h"

#include <QSet>
#include <QtTest>

using namespace quillora;

namespace {

// Only the codes, in table order, so comparing two of these lists also checks the order of the
// rows.
QStringList codes(const QList<CMUPhoneme> &rows)
{
    QStringList out;
    for (const CMUPhoneme &row : rows)
        out << row.code;
    return out;
}

QStringList symbols(const QList<IPAPhoneme> &rows)
{
    QStringList out;
    for (const IPAPhoneme &row : rows)
        out << row.symbol;
    return out;
}

// The first of each pair, which is the phoneme that the respelling belongs to.
QStringList keys(const QList<PhonemeRespelling> &pairs)
{
    QStringList out;
    for (const auto &pair : pairs)
        out << pair.first;
    return out;
}

// Each code point of a text as "U+XXXX".
QString codePoints(const QString &text)
{
    QStringList out;
    // toUcs4 yields whole code points, so a surrogate pair counts once. Each one is printed in
    // upper-case hex padded to four digits, so g gives U+0067, and several are joined by single
    // spaces.
    for (char32_t c : text.toUcs4())
        out << QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
    return out.join(u' ');
}

} // namespace

class TestPhonemeInventory : public QObject {
    Q_OBJECT

private slots:
    void arpabetTable()
    {
        // Vowels take indices 0 to 10, diphthongs 11 to 14 and consonants 15 to 38, which makes 39
        // rows.
        QCOMPARE(codes(CMUPhoneme::all()),
                 (QStringList{"AA", "AE", "AH", "AO", "EH", "ER", "IH", "IY", "OW", "UH", "UW", "AW", "AY", "EY",
                              "OY", "B",  "CH", "D",  "DH", "F",  "G",  "HH", "JH", "K",  "L",  "M",  "N",  "NG",
                              "P",  "R",  "S",  "SH", "T",  "TH", "V",  "W",  "Y",  "Z",  "ZH"}));
        QCOMPARE(codes(CMUPhoneme::phonemes(CMUPhonemeCategory::Diphthongs)), (QStringList{"AW", "AY", "EY", "OY"}));
        QCOMPARE(CMUPhoneme::phonemes(CMUPhonemeCategory::Vowels).size(), 11);
        QCOMPARE(CMUPhoneme::phonemes(CMUPhonemeCategory::Consonants).size(), 24);
        QCOMPARE(CMUPhoneme::all().last(), (CMUPhoneme{"ZH", "pleasure", CMUPhonemeCategory::Consonants}));
        // Index 12 is AY, the second of the diphthongs.
        QCOMPARE(CMUPhoneme::all()[12].example, QStringLiteral("bite"));

        // This set holds the 11 vowels and the 4 diphthongs. Codes match only as whole strings, so
        // a code with a stress digit is not in it, and neither is a consonant.
        const QSet<QString> &vowels = CMUPhoneme::vowelCodes();
        QCOMPARE(vowels.size(), 15);
        QVERIFY(vowels.contains(QStringLiteral("AA")));
        QVERIFY(vowels.contains(QStringLiteral("OY")));
        QVERIFY(!vowels.contains(QStringLiteral("AA1")));
        QVERIFY(!vowels.contains(QStringLiteral("B")));
        // isVowel must agree with the set for every row.
        for (const CMUPhoneme &row : CMUPhoneme::all())
            QCOMPARE(row.isVowel(), vowels.contains(row.code));
    }

    void ipaTable()
    {
        const QList<IPAPhoneme> &all = IPAPhoneme::all();
        // 15 vowels, 5 diphthongs, 24 consonants and 2 stress marks make the 46 rows, in that
        // order. So 15 is the first diphthong, 20 to 43 are the consonants, and 44 and 45 are the
        // marks.
        QCOMPARE(all.size(), 46);
        QCOMPARE(IPAPhoneme::phonemes(IPAPhonemeCategory::Vowels).size(), 15);
        QCOMPARE(IPAPhoneme::phonemes(IPAPhonemeCategory::Diphthongs).size(), 5);
        QCOMPARE(IPAPhoneme::phonemes(IPAPhonemeCategory::Consonants).size(), 24);
        QCOMPARE(symbols(IPAPhoneme::phonemes(IPAPhonemeCategory::Stress)),
                 (QStringList{QString::fromUtf8("ˈ"), QString::fromUtf8("ˌ")}));
        QCOMPARE(all[44].example, QStringLiteral("primary"));
        QCOMPARE(all[45].example, QStringLiteral("secondary"));

        // The exact code points: plain ASCII letters where the table has them.
        QCOMPARE(codePoints(all[1].symbol), QStringLiteral("U+026A"));
        QCOMPARE(codePoints(all[15].symbol), QStringLiteral("U+0061 U+026A"));
        QCOMPARE(codePoints(all[25].symbol), QStringLiteral("U+0067"));
        QCOMPARE(codePoints(all[36].symbol), QStringLiteral("U+0064 U+0292"));
        QCOMPARE(codePoints(all[41].symbol), QStringLiteral("U+0072"));
        QCOMPARE(all[13], (IPAPhoneme{QString::fromUtf8("\u025A"), "butter", IPAPhonemeCategory::Vowels}));

        // 15 vowels plus 5 diphthongs. The stress marks are kept in a set of their own.
        QCOMPARE(IPAPhoneme::vowelSymbols().size(), 20);
        QVERIFY(IPAPhoneme::vowelSymbols().contains(QString::fromUtf8("oʊ")));
        QVERIFY(!IPAPhoneme::vowelSymbols().contains(QString::fromUtf8("ˈ")));
        QCOMPARE(IPAPhoneme::stressMarks(), (QSet<QString>{QString::fromUtf8("\u02C8"), QString::fromUtf8("\u02CC")}));
        QSet<QString> unique;
        for (const IPAPhoneme &row : all) {
            unique.insert(row.symbol);
            QCOMPARE(row.isVowel(), IPAPhoneme::vowelSymbols().contains(row.symbol));
        }
        // No two rows share a symbol.
        QCOMPARE(unique.size(), 46);
    }

    void respellingsFollowTheTables()
    {
        // The keys follow the ARPAbet table in its order. Respellings need not be unique: UH and
        // UW both read oo.
        const auto &arpabet = CMUPhoneme::respellings();
        QCOMPARE(keys(arpabet), codes(CMUPhoneme::all()));
        QCOMPARE(arpabet[9], PhonemeRespelling("UH", "oo"));
        QCOMPARE(arpabet[10], PhonemeRespelling("UW", "oo"));
        QCOMPARE(arpabet[12], PhonemeRespelling("AY", "eye"));

        // Every IPA row but the two stress marks, in table order.
        const auto &ipa = IPAPhoneme::respellings();
        QCOMPARE(keys(ipa), symbols(IPAPhoneme::all()).mid(0, 44));
        QCOMPARE(ipa[29], PhonemeRespelling(QString::fromUtf8("ð"), "th"));
        QCOMPARE(ipa[43], PhonemeRespelling("j", "y"));
        const QStringList ipaKeys = keys(ipa);
        // The 44 keys are distinct, so each symbol has exactly one respelling.
        QCOMPARE(QSet<QString>(ipaKeys.cbegin(), ipaKeys.cend()).size(), 44);
    }

    void categoryRawValues()
    {
        QStringList cmu;
        // The raw value of each category must parse back to that same category.
        for (CMUPhonemeCategory category : allCMUPhonemeCategories()) {
            cmu << rawValue(category);
            QCOMPARE(parseCMUPhonemeCategory(rawValue(category)), std::optional(category));
        }
        QCOMPARE(cmu, (QStringList{"Vowels", "Diphthongs", "Consonants"}));
        QStringList ipa;
        for (IPAPhonemeCategory category : allIPAPhonemeCategories()) {
            ipa << rawValue(category);
            QCOMPARE(parseIPAPhonemeCategory(rawValue(category)), std::optional(category));
        }
        QCOMPARE(ipa, (QStringList{"Vowels", "Diphthongs", "Consonants", "Stress"}));
        // Parsing is case-sensitive, and Stress exists only among the IPA categories.
        QCOMPARE(parseCMUPhonemeCategory(u"vowels"), std::nullopt);
        QCOMPARE(parseCMUPhonemeCategory(u"Stress"), std::nullopt);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPhonemeInventory)
#include "tst_PhonemeInventory.moc"
