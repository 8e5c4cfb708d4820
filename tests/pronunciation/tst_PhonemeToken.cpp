/*
 * Checks how PhonemeToken reads ARPAbet and IPA text into tokens and writes them back, both as
 * phoneme text and as a readable sounds-like respelling. In ARPAbet a known vowel code takes the
 * digit after it as its stress, or 0 when there is none. In IPA the stress marks are tokens of
 * their own, and no token has a stress. Each data row pairs an input with its expected tokens and
 * written forms, and the ARPAbet rows also parse the written text again. Each token carries an id,
 * so equality tells apart two parses of the same text.
 */
#include "pronunciation/PhonemeToken.h"

#include <QSet>
#include <QtTest>

using namespace quillora;

namespace {

// Tokens as "CODE" or "CODE:stress".
QStringList describe(const QList<PhonemeToken> &tokens)
{
    QStringList out;
    for (const PhonemeToken &token : tokens)
        out << (token.stress ? token.code + u':' + QString::number(*token.stress) : token.code);
    return out;
}

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TestPhonemeToken : public QObject {
    Q_OBJECT

private slots:
    void arpabet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("soundsLike");

        // Syllables are joined by a hyphen, and the vowel with primary stress is written in
        // capitals, so OW1 gives OH.
        QTest::newRow("hello") << "HH AH0 L OW1" << QStringList{"HH", "AH:0", "L", "OW:1"} << "HH AH0 L OW1"
                               << "huh-lOH";
        QTest::newRow("trailing consonant joins the only syllable")
            << "K AE1 T" << QStringList{"K", "AE:1", "T"} << "K AE1 T" << "kAt";
        QTest::newRow("no vowel") << "S T" << QStringList{"S", "T"} << "S T" << "st";
        // When written back, a bare vowel shows its 0, so AH is written AH0.
        QTest::newRow("bare vowel has stress 0") << "AH" << QStringList{"AH:0"} << "AH0" << "uh";
        QTest::newRow("primary stress capitalises only the vowel's sound")
            << "B AY1 K" << QStringList{"B", "AY:1", "K"} << "B AY1 K" << "bEYEk";
        QTest::newRow("secondary stress stays lower case")
            << "AH0 B AW2 T" << QStringList{"AH:0", "B", "AW:2", "T"} << "AH0 B AW2 T" << "uh-bowt";
        QTest::newRow("any digit is a stress") << "AH5" << QStringList{"AH:5"} << "AH5" << "uh";
        // Runs of blanks collapse, and the written form puts exactly one space between tokens.
        QTest::newRow("blanks around and between")
            << "  HH   AH0 " << QStringList{"HH", "AH:0"} << "HH AH0" << "huh";
        QTest::newRow("tabs and other spaces trimmed")
            << utf8("\t\u00A0HH AH0\u2003\t") << QStringList{"HH", "AH:0"} << "HH AH0" << "huh";
        QTest::newRow("empty") << "" << QStringList{} << "" << "";
        QTest::newRow("blanks only") << "   " << QStringList{} << "" << "";
        // Lower-case aa is not a vowel code, so the whole piece, digit included, stays one code
        // with no stress.
        QTest::newRow("case is kept: aa1 is no vowel") << "aa1" << QStringList{"aa1"} << "aa1" << "aa1";
        QTest::newRow("a consonant keeps its digit") << "K1" << QStringList{"K1"} << "K1" << "k1";
        QTest::newRow("unknown code, lower-cased in the respelling")
            << "XX1 B" << QStringList{"XX1", "B"} << "XX1 B" << "xx1b";
        QTest::newRow("a numeral that is no ASCII digit is stress 0")
            << utf8("AA\u0663") << QStringList{"AA:0"} << "AA0" << "ah";
        QTest::newRow("a digit alone") << "1" << QStringList{"1"} << "1" << "1";
        // Pieces split only on spaces. A tab or line break inside or after a piece stays part of
        // it, although tabs at the two ends are trimmed.
        QTest::newRow("a tab inside the text stays in its piece")
            << "AH\tK" << QStringList{"AH\tK"} << "AH\tK" << "ah\tk";
        QTest::newRow("a line break at the end is no blank")
            << "OW1\n" << QStringList{"OW1\n"} << "OW1\n" << "ow1\n";
        QTest::newRow("the Kelvin sign is K") << utf8("\u212A AE1 T") << QStringList{utf8("\u212A"), "AE:1", "T"}
                                              << utf8("\u212A AE1 T") << "kAt";
        // The consonants before a vowel start that vowel's syllable and trailing ones join the
        // last syllable, giving w+AW, t+er, m+eh, l+uh+n. Only AO1 is in capitals, and EH2 stays
        // lower case.
        QTest::newRow("two stressed vowels")
            << "W AO1 T ER0 M EH2 L AH0 N" << QStringList{"W", "AO:1", "T", "ER:0", "M", "EH:2", "L", "AH:0", "N"}
            << "W AO1 T ER0 M EH2 L AH0 N" << "wAW-ter-meh-luhn";
    }

    void arpabet()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QFETCH(QString, written);
        QFETCH(QString, soundsLike);
        const QList<PhonemeToken> parsed = PhonemeToken::parseARPAbet(text);
        QCOMPARE(describe(parsed), tokens);
        QCOMPARE(PhonemeToken::arpabetString(parsed), written);
        QCOMPARE(PhonemeToken::arpabetSoundsLike(parsed), soundsLike);
        // What is written reads back as the same tokens.
        QCOMPARE(describe(PhonemeToken::parseARPAbet(written)), tokens);
    }

    void ipa_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("spaced");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("soundsLike");

        // The primary mark waits for the next vowel, so oʊ is written OH and the mark itself adds
        // no letters.
        QTest::newRow("hello") << utf8("h ə ˈ l oʊ") << QStringList{"h", utf8("ə"), utf8("ˈ"), "l", utf8("oʊ")}
                               << utf8("h ə ˈ l oʊ") << utf8("həˈloʊ") << "huh-lOH";
        QTest::newRow("secondary mark dropped, trailing consonant joins")
            << utf8("ˌ b ɛ d") << QStringList{utf8("ˌ"), "b", utf8("ɛ"), "d"} << utf8("ˌ b ɛ d") << utf8("ˌbɛd")
            << "behd";
        QTest::newRow("primary mark reaches over consonants")
            << utf8("ˈ k æ t") << QStringList{utf8("ˈ"), "k", utf8("æ"), "t"} << utf8("ˈ k æ t") << utf8("ˈkæt")
            << "kAt";
        // A secondary mark after a primary one leaves the primary waiting, so æ is still written
        // in capitals.
        QTest::newRow("secondary mark keeps a pending primary")
            << utf8("ˈ ˌ k æ") << QStringList{utf8("ˈ"), utf8("ˌ"), "k", utf8("æ")} << utf8("ˈ ˌ k æ")
            << utf8("ˈˌkæ") << "kA";
        // Plain a is not an IPA symbol of the table. It passes through as it is and starts no new
        // syllable, so no hyphen appears.
        QTest::newRow("unknown symbol passes unchanged and closes nothing")
            << "b a t" << QStringList{"b", "a", "t"} << "b a t" << "bat" << "bat";
        QTest::newRow("unknown symbols keep their case") << utf8("X æ") << QStringList{"X", utf8("æ")}
                                                         << utf8("X æ") << utf8("Xæ") << "Xa";
        // ˈa is read as one unknown symbol, so it is copied as it stands and nothing is
        // capitalised.
        QTest::newRow("a mark against a symbol is part of it")
            << utf8("ˈa b") << QStringList{utf8("ˈa"), "b"} << utf8("ˈa b") << utf8("ˈab") << utf8("ˈab");
        QTest::newRow("two-letter symbols") << utf8("tʃ ɜ tʃ") << QStringList{utf8("tʃ"), utf8("ɜ"), utf8("tʃ")}
                                            << utf8("tʃ ɜ tʃ") << utf8("tʃɜtʃ") << "cherch";
        QTest::newRow("blanks around and between")
            << utf8("  k  æ  t ") << QStringList{"k", utf8("æ"), "t"} << utf8("k æ t") << utf8("kæt") << "kat";
        QTest::newRow("empty") << "" << QStringList{} << "" << "" << "";
        QTest::newRow("blanks only") << "  \t " << QStringList{} << "" << "" << "";
    }

    void ipa()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QFETCH(QString, spaced);
        QFETCH(QString, run);
        QFETCH(QString, soundsLike);
        const QList<PhonemeToken> parsed = PhonemeToken::parseIPA(text);
        QCOMPARE(describe(parsed), tokens);
        // IPA tokens never carry a stress. The stress marks stay in the list as tokens of their
        // own.
        for (const PhonemeToken &token : parsed)
            QCOMPARE(token.stress, std::nullopt);
        // The separator goes between symbols. With an empty separator the symbols run together.
        QCOMPARE(PhonemeToken::ipaString(parsed, u" "), spaced);
        QCOMPARE(PhonemeToken::ipaString(parsed, u""), run);
        QCOMPARE(PhonemeToken::ipaSoundsLike(parsed), soundsLike);
    }

    void ipaStringIgnoresStress()
    {
        // Only the codes are written, so the stress of token a has no effect.
        PhonemeToken token(QStringLiteral("a"), 1);
        QCOMPARE(PhonemeToken::ipaString({token, PhonemeToken(QStringLiteral("b"))}, u"."), QStringLiteral("a.b"));
    }

    void everyTokenIsItsOwn()
    {
        const QList<PhonemeToken> first = PhonemeToken::parseARPAbet(u"HH AH0");
        const QList<PhonemeToken> second = PhonemeToken::parseARPAbet(u"HH AH0");
        QCOMPARE(describe(first), describe(second));
        // Equality compares ids, so the same text parsed twice gives tokens that are not equal.
        QVERIFY(first[0] != second[0]);
        QVERIFY(!first[0].id.isNull());
        QSet<QUuid> ids;
        for (const PhonemeToken &token : first + second)
            ids.insert(token.id);
        // Two tokens from each parse give four distinct ids.
        QCOMPARE(ids.size(), 4);
        // A copy keeps the id and equals its source until its stress changes, so equality compares
        // the stress as well.
        PhonemeToken copy = first[1];
        QCOMPARE(copy, first[1]);
        copy.stress = 1;
        QVERIFY(copy != first[1]);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPhonemeToken)
#include "tst_PhonemeToken.moc"
