/*
 * Tests the tag palette and tag classification: the fixed built-in chips, the per-category
 * sections that append custom tags, chip colours per category and appearance, the canonical key
 * that folds tag text, and the key-to-category map loaded from a bundled JSON resource over a
 * built-in fallback. The canonical key is checked against fixed cases and also against a Python
 * script run as an external tool. Map fixtures are written into a temporary directory, which lives
 * as long as the test object.
 */
#include "support/ExternalTool.h"
#include "tags/TagCategoryColors.h"
#include "tags/TagItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

CustomTag custom(const QString &label, const QString &category, bool enabled = true)
{
    // Each custom tag gets a fresh random uuid; the last field is false for every tag built here.
    return CustomTag{QUuid::createUuid(), label, category, enabled, false};
}

// A palette section as "label=insert" texts.
QStringList describe(const QList<TagItem> &items)
{
    QStringList out;
    for (const TagItem &item : items)
        out << item.label() + u'=' + item.insertText();
    return out;
}

} // namespace

class TestTagItem : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString writeFile(const QByteArray &bytes)
    {
        // The counter is shared by all calls, so every fixture gets its own file. Any failure to
        // open or fully write the file aborts the whole test run.
        static int counter = 0;
        const QString path = dir.filePath(QStringLiteral("map-%1.json").arg(++counter));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture");
        return path;
    }

private slots:
    void builtInPaletteIsFixedAndKeepsItsIds()
    {
        // The order and insert texts are fixed; the two pause chips insert punctuation rather than
        // a bracketed tag.
        const QStringList expected{
            "excited=[excited]", "sad=[sad]", "angry=[angry]", "warm=[warm]", "fearful=[fearful]",
            "confident=[confident]", "whispers=[whispers]", "sighs=[sighs]", "laughs=[laughs]",
            "crying=[crying]", "shouting=[shouting]", "pause ...=...",
            QString::fromUtf8("long pause \u2014=\u2014"), "breathes=[breathes]",
            "slows down=[slows down]", "rushed=[rushed]", "sarcastically=[sarcastically]",
            "deadpan=[deadpan]", "accent=[accent]"};
        QCOMPARE(describe(TagItem::builtIn()), expected);

        QList<TagCategory> categories;
        for (const TagItem &item : TagItem::builtIn())
            categories << item.category();
        using C = TagCategory;
        // Six Emotion chips, then five each of Vocal and Pacing, then three Character chips: 19
        // chips in all.
        QCOMPARE(categories, (QList<TagCategory>{C::Emotion, C::Emotion, C::Emotion, C::Emotion, C::Emotion,
                                                 C::Emotion, C::Vocal, C::Vocal, C::Vocal, C::Vocal, C::Vocal,
                                                 C::Pacing, C::Pacing, C::Pacing, C::Pacing, C::Pacing,
                                                 C::Character, C::Character, C::Character}));

        QSet<QUuid> ids;
        for (const TagItem &item : TagItem::builtIn())
            ids.insert(item.id());
        // All 19 ids are distinct, and a second call to builtIn() returns the same ids.
        QCOMPARE(ids.size(), 19);
        QCOMPARE(TagItem::builtIn().first().id(), TagItem::builtIn().first().id());
    }

    void paletteSections_data()
    {
        QTest::addColumn<TagCategory>("category");
        QTest::addColumn<bool>("withCustomTags");
        QTest::addColumn<QStringList>("expected");
        // Stress has no built-in chips, so without custom tags its section is empty.
        QTest::newRow("stress alone is empty") << TagCategory::Stress << false << QStringList();
        // Only a category written exactly "STRESS" matches; "Loud" with "Stress" is left out.
        QTest::newRow("stress takes exactly STRESS")
            << TagCategory::Stress << true << QStringList{"Sotto=[Sotto]", "Firm=[Firm]"};
        // Of the custom tags, "lower" ("emotion"), "Gentle" (disabled), the empty label and
        // "Spaced" (" Emotion") are dropped. The others follow the built-ins in their given order,
        // inserting the label wrapped in brackets as stored, even " " and "[bracketed]".
        QTest::newRow("emotion: built-in first, labels as stored")
            << TagCategory::Emotion << true
            << QStringList{"excited=[excited]", "sad=[sad]",       "angry=[angry]",
                           "warm=[warm]",       "fearful=[fearful]", "confident=[confident]",
                           " =[ ]",             "[bracketed]=[[bracketed]]", "tender=[tender]"};
        // No custom tag is in Vocal, so only the built-in chips appear.
        QTest::newRow("vocal has no custom tags")
            << TagCategory::Vocal << true
            << QStringList{"whispers=[whispers]", "sighs=[sighs]", "laughs=[laughs]", "crying=[crying]",
                           "shouting=[shouting]"};
    }

    void paletteSections()
    {
        QFETCH(TagCategory, category);
        QFETCH(bool, withCustomTags);
        QFETCH(QStringList, expected);
        QList<CustomTag> tags;
        if (withCustomTags)
            tags = {custom("Sotto", "STRESS"),       custom("lower", "emotion"),
                    custom("Gentle", "Emotion", false), custom("", "Emotion"),
                    custom(" ", "Emotion"),          custom("[bracketed]", "Emotion"),
                    custom("Loud", "Stress"),        custom("Spaced", " Emotion"),
                    custom("tender", "Emotion"),     custom("Firm", "STRESS")};
        const QList<TagItem> first = TagItem::items(category, tags);
        QCOMPARE(describe(first), expected);
        for (const TagItem &item : first)
            QCOMPARE(item.category(), category);

        // Built-in chips are the same chips each time; custom chips are new.
        const QList<TagItem> second = TagItem::items(category, tags);
        // Built-in chips come first in a section, so the first builtInCount ids match between the
        // two calls and every later id differs.
        const qsizetype builtInCount = std::count_if(TagItem::builtIn().begin(), TagItem::builtIn().end(),
                                                     [&](const TagItem &i) { return i.category() == category; });
        for (qsizetype i = 0; i < first.size(); ++i)
            QCOMPARE(first[i].id() == second[i].id(), i < builtInCount);
    }

    void chipColoursFollowTheAppearance_data()
    {
        QTest::addColumn<std::optional<AppearanceName>>("appearance");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark aqua") << std::optional<AppearanceName>(AppearanceName::DarkAqua) << true;
        QTest::newRow("aqua") << std::optional<AppearanceName>(AppearanceName::Aqua) << false;
        // With no appearance given, colours resolve as for the light one.
        QTest::newRow("neither") << std::optional<AppearanceName>() << false;
    }

    void chipColoursFollowTheAppearance()
    {
        QFETCH(std::optional<AppearanceName>, appearance);
        QFETCH(bool, dark);
        struct Expected {
            TagCategory category;
            SRGBColor backgroundDark, backgroundLight, foregroundDark, foregroundLight;
        };
        const Expected table[] = {
            {TagCategory::Emotion, {0.34, 0.17, 0.24}, {0.98, 0.92, 0.94}, {1.0, 0.8, 0.87}, {0.6, 0.21, 0.34}},
            {TagCategory::Vocal, {0.28, 0.22, 0.10}, {0.96, 0.92, 0.80}, {1.0, 0.88, 0.6}, {0.58, 0.42, 0.0}},
            {TagCategory::Pacing, {0.14, 0.30, 0.24}, {0.88, 0.96, 0.93}, {0.74, 0.95, 0.86}, {0.06, 0.43, 0.34}},
            {TagCategory::Character, {0.14, 0.23, 0.34}, {0.90, 0.95, 0.98}, {0.76, 0.89, 1.0}, {0.09, 0.37, 0.65}},
        };
        // These four categories use fixed colour pairs rather than a system colour; Stress instead
        // takes the system control background and primary label colours.
        for (const Expected &e : table) {
            QVERIFY(!backgroundColor(e.category).system);
            QCOMPARE(backgroundColor(e.category).resolved(appearance), dark ? e.backgroundDark : e.backgroundLight);
            QCOMPARE(foregroundColor(e.category).resolved(appearance), dark ? e.foregroundDark : e.foregroundLight);
        }
        QCOMPARE(backgroundColor(TagCategory::Stress).system, TagChipColor::System::ControlBackground);
        QCOMPARE(foregroundColor(TagCategory::Stress).system, TagChipColor::System::PrimaryLabel);
    }

    void canonicalKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // Outer white space is trimmed, inner runs collapse to one space, one outer bracket pair
        // is removed, and the text is lower-cased.
        QTest::newRow("spaces, brackets, capitals, runs") << "  [ Slows   Down ]  " << "slows down";
        QTest::newRow("two bracket pairs keep the inner") << "[[Whispers]]" << "[whispers]";
        // Empty brackets keep their brackets, but brackets around white space reduce to nothing.
        QTest::newRow("[] keeps its brackets") << "[]" << "[]";
        QTest::newRow("brackets around spaces") << "[   ]" << "";
        QTest::newRow("one space in brackets") << "[ ]" << "";
        QTest::newRow("empty") << "" << "";
        // The ideographic space at U+3000 counts as white space too.
        QTest::newRow("white space only") << " \t\n\u3000 " << "";
        QTest::newRow("tab between words") << "slows\tdown" << "slows down";
        QTest::newRow("line break between words") << "slows\r\ndown" << "slows down";
        QTest::newRow("separators trimmed") << "\u2028[Laughs]\u2029" << "laughs";
        QTest::newRow("no-break space joins as a space") << "slows\u00A0down" << "slows down";
        QTest::newRow("one character in brackets") << "[a]" << "a";
        // A bracket with no closing bracket is kept.
        QTest::newRow("only an opening bracket") << "[ab" << "[ab";
        QTest::newRow("precomposed accent") << "[Caf\u00E9]" << "cafe";
        QTest::newRow("combining accent") << "cafe\u0301" << "cafe";
        // The accented "e" counts as a single character between the brackets, so the pair is
        // removed and the accent dropped.
        QTest::newRow("accented letter in brackets counts as one") << "[e\u0301]" << "e";
        // A "[" carrying a combining mark is not taken as an opening bracket, so both brackets
        // stay; only the mark itself is removed.
        QTest::newRow("a bracket with a mark is no bracket") << "[\u0301x]" << "[x]";
        // Full case folding turns the sharp s into two letters.
        QTest::newRow("sharp s folds") << "[Stra\u00DFe]" << "strasse";
        QTest::newRow("emoji kept") << "[\U0001F600 Laughs]" << "\U0001F600 laughs";
    }

    void canonicalKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(TagItem::canonicalKey(text), key);
    }

    // Python's casefold() and unicodedata are an independent account of the
    // folding: full case folding, decomposition, non-spacing marks dropped.
    void canonicalKeyFoldsAsPythonDoes()
    {
        // The inputs include letters whose folding expands or decomposes, letters carrying several
        // marks, multi-unit emoji sequences and unusual white space. None has brackets, since the
        // script does not strip them.
        const QStringList texts{
            "Stra\u00DFe", "STRASSE", "\u00C9COLE", "\u00C5ngstr\u00F6m", "e\u0301", "a\u0308\u0304",
            "Z\u0327\u030C", "\u0130stanbul", "\u038C\u03A3\u039F\u03A3", "\uFB01ne", "\u01C5emal",
            "\u216B", "\u01F0", "\u0149", "\U0001F600", "\U0001F469\u200D\U0001F469\u200D\U0001F467",
            "\U0001F1EB\U0001F1F7", "\U0001F44D\U0001F3FD", "\u2764\uFE0F", "1\uFE0F\u20E3",
            "Ti\u1EBFng Vi\u1EC7t", "\uD55C\uAD6D\uC5B4", "\u13A0", "\uAB70", "  Slows \t Down\n",
            "\u3000wide\u3000space", "\u00D8resund", "\u0141\u00F3d\u017A", "Cura\u00E7ao", "\u1E9E"};
        QJsonArray input;
        for (const QString &text : texts)
            input.append(text);
        // Reads a JSON array of texts on stdin and writes their keys as a JSON array in the same
        // order.
        const char *script = R"(
import json, sys, unicodedata
def key(text):
    text = " ".join(text.split())
    text = unicodedata.normalize("NFD", text.casefold())
    text = "".join(c for c in text if unicodedata.category(c) != "Mn")
    return text.lower()
json.dump([key(t) for t in json.load(sys.stdin)], sys.stdout)
)";
        // Runs the system Python with the script and feeds the inputs on stdin; a failed run
        // reports the tool's own description.
        const ToolRun python = runTool(systemPython(), {QStringLiteral("-c"), QString::fromLatin1(script)},
                                       QJsonDocument(input).toJson());
        QVERIFY2(python.succeeded(), qPrintable(python.describe()));
        const QJsonArray expected = QJsonDocument::fromJson(python.output).array();
        // The keys come back in input order, one for each text.
        QCOMPARE(expected.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i)
            QCOMPARE(TagItem::canonicalKey(texts[i]), expected[i].toString());
    }

    void canonicalCategory_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<TagCategory>>("category");
        QTest::newRow("bracketed capital") << "[Whispers]" << std::optional(TagCategory::Vocal);
        QTest::newRow("pause") << "pause" << std::optional(TagCategory::Pacing);
        QTest::newRow("two words") << "[ SLOWS  down ]" << std::optional(TagCategory::Pacing);
        // "pause" maps to Pacing, but the chip's label keeps its dots in the key and so matches no
        // entry.
        QTest::newRow("the pause chip's label") << "pause ..." << std::optional<TagCategory>();
        QTest::newRow("unknown") << "[grumbles]" << std::optional<TagCategory>();
        QTest::newRow("empty") << "" << std::optional<TagCategory>();
        // Only in the bundled map.
        QTest::newRow("bundled") << "[Clears Throat]" << std::optional(TagCategory::Vocal);
    }

    void canonicalCategory()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<TagCategory>, category);
        QCOMPARE(TagItem::canonicalCategory(text), category);
    }

    void bundledMapExtendsTheFallbackInKeyForm()
    {
        const std::optional<QString> resource = TagItem::canonicalTagResourceURL();
        // The resource must be present, and the map in use must equal the one loaded from it.
        QVERIFY(resource);
        const TagItem::CanonicalMap bundled = TagItem::loadCanonicalMap(resource);
        QCOMPARE(TagItem::canonicalMap(), bundled);
        QVERIFY(bundled.size() > TagItem::fallbackCanonicalMap().size());
        QCOMPARE(TagItem::fallbackCanonicalMap().size(), 18);
        // Stress serves as the default here, so a fallback key missing from the bundled map fails,
        // because no bundled entry maps to Stress (checked in the next loop).
        for (auto it = TagItem::fallbackCanonicalMap().begin(); it != TagItem::fallbackCanonicalMap().end(); ++it)
            QCOMPARE(bundled.value(it.key(), TagCategory::Stress), it.value());
        for (auto it = bundled.begin(); it != bundled.end(); ++it) {
            // Each bundled key is already in canonical form, so lookups of canonical keys can
            // match it.
            QCOMPARE(TagItem::canonicalKey(it.key()), it.key());
            QVERIFY(it.value() != TagCategory::Stress);
        }
    }

    void unusableMapFilesLeaveTheFallbackInForce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Any file that breaks the format yields the whole fallback: the version must be the
        // number 1, entries must be an object, and a lower-case category name like "vocal" is
        // rejected.
        QTest::newRow("version 2") << QByteArray(R"({"version": 2, "entries": {"grumbles": "Vocal"}})");
        QTest::newRow("lower-case value") << QByteArray(R"({"version": 1, "entries": {"grumbles": "vocal"}})");
        QTest::newRow("no entries") << QByteArray(R"({"version": 1})");
        QTest::newRow("no version") << QByteArray(R"({"entries": {"grumbles": "Vocal"}})");
        QTest::newRow("version as text") << QByteArray(R"({"version": "1", "entries": {}})");
        QTest::newRow("entries not an object") << QByteArray(R"({"version": 1, "entries": ["grumbles"]})");
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, ");
        QTest::newRow("empty") << QByteArray();
    }

    void unusableMapFilesLeaveTheFallbackInForce()
    {
        QFETCH(QByteArray, bytes);
        // Each row writes its own file and loads it by path.
        QCOMPARE(TagItem::loadCanonicalMap(writeFile(bytes)), TagItem::fallbackCanonicalMap());
    }

    void mapFilesLoadAsWritten()
    {
        // No path and a missing file both give the fallback.
        QCOMPARE(TagItem::loadCanonicalMap(std::nullopt), TagItem::fallbackCanonicalMap());
        QCOMPARE(TagItem::loadCanonicalMap(dir.filePath(QStringLiteral("missing.json"))),
                 TagItem::fallbackCanonicalMap());

        // Keys are taken as written: one with capitals loads but can never
        // match a key.
        const TagItem::CanonicalMap map = TagItem::loadCanonicalMap(
            writeFile(R"({"version": 1, "entries": {"Grumbles": "Vocal", "mutters": "STRESS"}})"));
        // A readable file replaces the fallback instead of adding to it, and "STRESS" here loads
        // as Stress.
        QCOMPARE(map, (TagItem::CanonicalMap{{"Grumbles", TagCategory::Vocal}, {"mutters", TagCategory::Stress}}));
        // "Grumbles" folds to "grumbles", which is not a key in this map.
        QVERIFY(!map.contains(TagItem::canonicalKey(u"Grumbles")));
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestTagItem)
#include "tst_TagItem.moc"
