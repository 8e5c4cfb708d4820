/*
 * Checks the PLS lexicon builder by comparing its whole output, character for character, with
 * strings assembled from the fixed header `head`, per-lexeme snippets from `simpleLexeme` and a
 * closing tag. Every document goes through `built`, which also pipes it to xmllint, so an
 * ill-formed result fails the comparison instead of passing quietly. The tests pin down which
 * entries are skipped, how entry order and duplicates carry through, the extra capitalised lexeme
 * for a lower-case first letter, and escaping. The last test reads a hostile document back with
 * Python's ElementTree and compares the parsed words as JSON.
 */
#include "model/PLSLexicon.h"
#include "support/ExternalTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// The exact header the tests expect before any lexeme for an en-US lexicon; other languages are
// checked only through their xml:lang attribute.
const QString head = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<lexicon version=\"1.0\" xmlns=\"http://www.w3.org/2005/01/pronunciation-lexicon\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.w3.org/2005/01/pronunciation-lexicon "
    "http://www.w3.org/TR/2007/CR-pronunciation-lexicon-20071212/pls.xsd\" alphabet=\"ipa\" xml:lang=\"en-US\">");

// Each call draws a fresh random id, so two entries with the same spelling are still distinct; the
// defaults give an enabled Simple entry with no alphabet.
PronunciationEntry entry(const QString &spelling, const QString &override,
                         PronunciationMode mode = PronunciationMode::Simple,
                         std::optional<PhonemeAlphabet> alphabet = std::nullopt, bool enabled = true)
{
    PronunciationEntry e;
    e.id = QUuid::createUuid();
    e.spelling = spelling;
    e.phoneticOverride = override;
    e.mode = mode;
    e.alphabet = alphabet;
    e.isEnabled = enabled;
    return e;
}

// Builds a lexicon and checks, with xmllint, that it is well-formed XML.
QString built(const QList<PronunciationEntry> &entries, const QString &language = QStringLiteral("en-US"))
{
    // The "-" argument makes xmllint read the document from standard input, and --noout limits it
    // to checking well-formedness.
    const QString document = PLSLexicon::build(entries, language);
    const ToolRun xmllint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")},
                                    document.toUtf8());
    if (!xmllint.succeeded())
        qWarning("xmllint refused the lexicon: %s", qPrintable(xmllint.describe()));
    // Prefixing rather than failing lets QCOMPARE print the whole document beside the expected
    // one; the hostile-text test checks the prefix explicitly.
    return xmllint.succeeded() ? document : QStringLiteral("(ill-formed) ") + document;
}

// QString::arg with two strings substitutes both in one pass, so a '%' inside the grapheme is
// never read as a placeholder; callers pass text already escaped.
QString simpleLexeme(const QString &grapheme, const QString &alias)
{
    return QStringLiteral("\n  <lexeme>\n    <grapheme>%1</grapheme>\n    <alias>%2</alias>\n  </lexeme>").arg(grapheme, alias);
}

} // namespace

class TestPLSLexicon : public QObject {
    Q_OBJECT

private slots:
    // The five entries each fail differently: disabled, empty spelling, empty Simple override,
    // empty Advanced override, and a spelling of control characters only, which is empty once they
    // are dropped. All must vanish, leaving the header, a newline and the closing tag with no
    // trailing newline.
    void aLexiconWithoutQualifyingEntriesIsJustTheFrame()
    {
        const QString empty = head + QStringLiteral("\n</lexicon>");
        QCOMPARE(built({}), empty);
        QCOMPARE(built({entry(QStringLiteral("tomato"), QStringLiteral("tuh-MAY-toh"), PronunciationMode::Simple, std::nullopt, false),
                        entry(QString(), QStringLiteral("x")),
                        entry(QStringLiteral("tomato"), QString()),
                        entry(QStringLiteral("route"), QString(), PronunciationMode::Advanced, PhonemeAlphabet::Ipa),
                        entry(QStringLiteral("\x01\x02"), QStringLiteral("control characters only"))}),
                 empty);
    }

    void theDocumentIsWrittenByteForByte()
    {
        // Lexemes keep entry order and both "tomato" entries stay, each followed at once by its
        // "Tomato" copy; NASA starts upper-case and gets none. Simple entries give an alias,
        // Advanced ones a phoneme: Ipa maps to "ipa", while Cmu and an Advanced entry with no
        // alphabet, like Yves, both map to "x-arpabet".
        const QString document = built({
            entry(QStringLiteral("tomato"), QStringLiteral("tuh-MAY-toh")),
            entry(QStringLiteral("NASA"), QStringLiteral("nassa")),
            entry(QStringLiteral("Nguyen"), QStringLiteral("wɪn"), PronunciationMode::Advanced, PhonemeAlphabet::Ipa),
            entry(QStringLiteral("Xavier"), QStringLiteral("Z EY1 V IY0 ER0"), PronunciationMode::Advanced, PhonemeAlphabet::Cmu),
            entry(QStringLiteral("Yves"), QStringLiteral("IY1 V"), PronunciationMode::Advanced),
            entry(QStringLiteral("tomato"), QStringLiteral("tuh-MAH-toh")),
        });
        const QString expected = head + simpleLexeme(QStringLiteral("tomato"), QStringLiteral("tuh-MAY-toh"))
            + simpleLexeme(QStringLiteral("Tomato"), QStringLiteral("tuh-MAY-toh"))
            + simpleLexeme(QStringLiteral("NASA"), QStringLiteral("nassa"))
            + QStringLiteral("\n  <lexeme>\n    <grapheme>Nguyen</grapheme>\n    <phoneme alphabet=\"ipa\">wɪn</phoneme>\n  </lexeme>")
            + QStringLiteral("\n  <lexeme>\n    <grapheme>Xavier</grapheme>\n    <phoneme alphabet=\"x-arpabet\">Z EY1 V IY0 ER0</phoneme>\n  </lexeme>")
            + QStringLiteral("\n  <lexeme>\n    <grapheme>Yves</grapheme>\n    <phoneme alphabet=\"x-arpabet\">IY1 V</phoneme>\n  </lexeme>")
            + simpleLexeme(QStringLiteral("tomato"), QStringLiteral("tuh-MAH-toh"))
            + simpleLexeme(QStringLiteral("Tomato"), QStringLiteral("tuh-MAH-toh")) + QStringLiteral("\n</lexicon>");
        QCOMPARE(document, expected);
        // The output must use bare LF line ends, spaces for indentation and no newline after the
        // closing tag.
        QVERIFY(!document.contains(u'\r') && !document.contains(u'\t') && !document.endsWith(u'\n'));
    }

    // An empty capitalised column means only the spelling's own lexeme is expected. Only the first
    // character is case-mapped and the rest is kept, and rows with multi-letter mappings expect
    // the full upper-case form. In the last row the capitalised column equals the spelling, so the
    // test expects two identical lexemes.
    void aLowerCaseFirstCharacterAddsACapitalisedLexeme_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<QString>("capitalised"); // empty: no second lexeme
        QTest::newRow("ascii") << "tomato" << "Tomato";
        QTest::newRow("already upper") << "Tomato" << "";
        QTest::newRow("digit") << "1st" << "";
        QTest::newRow("space") << " tomato" << "";
        QTest::newRow("apostrophe") << "'twas" << "";
        QTest::newRow("sharp s maps to two letters") << QString::fromUtf8("\xC3\x9F" "e") << "SSe";
        QTest::newRow("precomposed") << QString::fromUtf8("\xC3\xA9lan") << QString::fromUtf8("\xC3\x89lan");
        QTest::newRow("combining accent") << QString::fromUtf8("e\xCC\x81lan") << QString::fromUtf8("E\xCC\x81lan");
        QTest::newRow("digraph") << QString::fromUtf8("\xC7\x86ungla") << QString::fromUtf8("\xC7\x84ungla");
        QTest::newRow("title-case digraph") << QString::fromUtf8("\xC7\x85ungla") << "";
        QTest::newRow("greek") << QString::fromUtf8("\xCF\x83o") << QString::fromUtf8("\xCE\xA3o");
        QTest::newRow("ligature") << QString::fromUtf8("\xEF\xAC\x80" "ort") << "FFort";
        QTest::newRow("cherokee small letter") << QString::fromUtf8("\xEA\xAD\xB0") << QString::fromUtf8("\xE1\x8E\xA0");
        QTest::newRow("uncased letter") << QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC") << "";
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x8E\xAD" "act") << "";
        // Lower case by its property, yet without an upper-case form.
        QTest::newRow("modifier letter") << QString::fromUtf8("\xCA\xB0" "a") << QString::fromUtf8("\xCA\xB0" "a");
    }

    void aLowerCaseFirstCharacterAddsACapitalisedLexeme()
    {
        QFETCH(QString, spelling);
        QFETCH(QString, capitalised);
        // The spelling is HTML-escaped here because rows such as "'twas" go through the builder's
        // escaping; the capitalised forms contain no characters needing escapes.
        QString expected = head + simpleLexeme(spelling.toHtmlEscaped(), QStringLiteral("alias"));
        if (!capitalised.isEmpty())
            expected += simpleLexeme(capitalised, QStringLiteral("alias"));
        expected += QStringLiteral("\n</lexicon>");
        QCOMPARE(built({entry(spelling, QStringLiteral("alias"))}), expected);
    }

    void textsAreEscapedOnceAndTheLanguageIsNot()
    {
        // The override already looks escaped but is literal text, so its '&' is escaped again to
        // "&amp;amp;"; '>' and '"' are escaped, the apostrophe is not.
        const QString document = built({entry(QStringLiteral("AT&T <b> \"x\" it's"), QStringLiteral("&amp; > <"))});
        QCOMPARE(document, head + simpleLexeme(QStringLiteral("AT&amp;T &lt;b&gt; &quot;x&quot; it's"),
                                               QStringLiteral("&amp;amp; &gt; &lt;"))
                     + QStringLiteral("\n</lexicon>"));
        // Called directly with no entries, only the header is built; the test requires the
        // language tag to appear verbatim in xml:lang.
        const QString french = PLSLexicon::build({}, QStringLiteral("fr-CA"));
        QVERIFY(french.contains(QStringLiteral("xml:lang=\"fr-CA\">")));
    }

    void lexemeUsesTheSpellingWithoutAGrapheme()
    {
        const PronunciationEntry e = entry(QStringLiteral("data"), QStringLiteral("DAY-tuh"));
        // With one argument the grapheme is the entry's spelling; a second argument replaces the
        // grapheme while the override stays.
        QCOMPARE(PLSLexicon::lexeme(e), simpleLexeme(QStringLiteral("data"), QStringLiteral("DAY-tuh")));
        QCOMPARE(PLSLexicon::lexeme(e, QStringLiteral("Data")), simpleLexeme(QStringLiteral("Data"), QStringLiteral("DAY-tuh")));
        // Without an override a lexeme holds its grapheme only.
        QCOMPARE(PLSLexicon::lexeme(entry(QStringLiteral("a"), QString(), PronunciationMode::Advanced)),
                 QStringLiteral("\n  <lexeme>\n    <grapheme>a</grapheme>\n  </lexeme>"));
    }

    // Hostile texts stay well-formed, and a parser we did not write (Python's
    // xml.etree) reads back the same words, less the characters XML cannot
    // carry.
    void hostileTextRoundTripsThroughAnIndependentParser()
    {
        // Collects every C0 control from 0x01 to 0x1F; XML 1.0 allows only tab, LF and CR among
        // them, which is why cleanControls below holds exactly those three in ascending code
        // order.
        QString controls;
        for (char16_t c = 1; c < 0x20; ++c)
            controls += QChar(c);
        // The four entries probe markup and CDATA/comment terminators, characters outside the BMP
        // in an Advanced IPA entry, NUL and control characters, and lone surrogates with U+FFFE
        // and U+FFFF, which XML cannot carry, next to text that already looks escaped.
        const QList<PronunciationEntry> entries{
            entry(QStringLiteral("R&D <script>alert(\"x\")</script> it's"), QStringLiteral("are & dee ]]> <!-- -->")),
            entry(QString::fromUtf8("\xF0\x9F\x8E\xAD masks \xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9"),
                  QString::fromUtf8("\xC9\xAA\xCA\x83 \xF0\x9F\x98\x80"), PronunciationMode::Advanced, PhonemeAlphabet::Ipa),
            entry(QStringLiteral("nul") + QChar(0) + QStringLiteral("byte") + controls + QStringLiteral("end"),
                  QStringLiteral("line\nbreak\rreturn\ttab") + QChar(0x7f) + QChar(0x85)),
            entry(QStringLiteral("lone") + QChar(0xd800) + QStringLiteral("high") + QChar(0xdc00) + QChar(0xfffe) + QChar(0xffff),
                  QStringLiteral("&lt; already escaped")),
        };
        const QString document = built(entries);
        // The document is passed as the failure message so a rejected lexicon can be inspected.
        QVERIFY2(!document.startsWith(u"(ill-formed)"), qPrintable(document));

        // (An ordinary literal: moc misreads "//" inside a raw string.)
        const char *script =
            "import json, sys\n"
            "import xml.etree.ElementTree as ET\n"
            "ns = \"{http://www.w3.org/2005/01/pronunciation-lexicon}\"\n"
            "root = ET.fromstring(sys.stdin.buffer.read())\n"
            "words = []\n"
            "for lexeme in root.findall(ns + \"lexeme\"):\n"
            "    for child in lexeme:\n"
            "        words.append([child.tag[len(ns):], child.text or \"\", child.get(\"alphabet\", \"\")])\n"
            "sys.stdout.write(json.dumps({\"lang\": root.get(\"{http://www.w3.org/XML/1998/namespace}lang\"), \"words\": words}))\n";
        // The script reads raw bytes from stdin and emits, for each lexeme child, its local tag
        // name, text and alphabet attribute, plus the root's xml:lang, as one JSON object.
        const ToolRun python = runTool(systemPython(), {QStringLiteral("-c"), QString::fromLatin1(script)}, document.toUtf8());
        QVERIFY2(python.succeeded(), qPrintable(python.describe()));
        // If the script's output is not valid JSON this yields an empty object, so the comparisons
        // below fail instead of crashing.
        const QJsonObject parsed = QJsonDocument::fromJson(python.output).object();
        QCOMPARE(parsed[u"lang"].toString(), QStringLiteral("en-US"));

        // A parser turns a literal CR into LF, so getting "\r" back shows the builder wrote it as
        // a character reference; the other controls, NUL included, must be dropped.
        QString cleanControls = QStringLiteral("\t\n\r");
        // Entries starting with 'n' and 'l' also yield "Nulbyte" and "Lonehigh" lexemes, while 'R'
        // and the emoji start add none. The surrogates and noncharacters disappear, giving
        // "lonehigh", and "&lt; already escaped" reads back literally, showing it was escaped
        // once.
        const QJsonArray expected{
            QJsonArray{"grapheme", "R&D <script>alert(\"x\")</script> it's", ""},
            QJsonArray{"alias", "are & dee ]]> <!-- -->", ""},
            QJsonArray{"grapheme", QString::fromUtf8("\xF0\x9F\x8E\xAD masks \xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9"), ""},
            QJsonArray{"phoneme", QString::fromUtf8("\xC9\xAA\xCA\x83 \xF0\x9F\x98\x80"), "ipa"},
            QJsonArray{"grapheme", QStringLiteral("nulbyte") + cleanControls + QStringLiteral("end"), ""},
            QJsonArray{"alias", QStringLiteral("line\nbreak\rreturn\ttab") + QChar(0x7f) + QChar(0x85), ""},
            QJsonArray{"grapheme", QStringLiteral("Nulbyte") + cleanControls + QStringLiteral("end"), ""},
            QJsonArray{"alias", QStringLiteral("line\nbreak\rreturn\ttab") + QChar(0x7f) + QChar(0x85), ""},
            QJsonArray{"grapheme", QStringLiteral("lonehigh"), ""},
            QJsonArray{"alias", QStringLiteral("&lt; already escaped"), ""},
            QJsonArray{"grapheme", QStringLiteral("Lonehigh"), ""},
            QJsonArray{"alias", QStringLiteral("&lt; already escaped"), ""},
        };
        QCOMPARE(parsed[u"words"].toArray(), expected);
    }
};

// The test needs no GUI, so a core application object is enough.
QTEST_GUILESS_MAIN(TestPLSLexicon)
#include "tst_PLSLexicon.moc"
