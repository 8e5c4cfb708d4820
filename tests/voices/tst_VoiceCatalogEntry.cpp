/*
 * Tests the raw text, parsing and display names of the voice catalogue's enums, and how catalogue
 * entries compare and hash. `roundTrip` walks each `all…()` list in its given order, so one
 * comparison checks both each raw value and the order of the cases.
 */
#include "voices/VoiceCatalogEntry.h"

#include <QSet>
#include <QtTest>

using namespace quillora;

using Entry = VoiceCatalogEntry;

namespace {

// Every case written as its raw value and read back; a text in another
// letter case reads as nothing.
template <typename Enum, typename Parse>
QStringList roundTrip(const QList<Enum> &cases, Parse parse)
{
    QStringList raws;
    for (Enum value : cases) {
        const QString raw = rawValue(value);
        // The other letter case is the upper form of a mixed or lower raw value ("Narration"
        // becomes "NARRATION") and the lower form of an all-upper one ("EN-US" becomes "en-us").
        // Any result from that parse counts as broken.
        if (parse(raw) != std::optional(value) || parse(raw.toUpper() == raw ? raw.toLower() : raw.toUpper()))
            return {QStringLiteral("broken: ") + raw};
        raws << raw;
    }
    return raws;
}

} // namespace

class TestVoiceCatalogEntry : public QObject {
    Q_OBJECT

private slots:
    void rawValuesInCaseOrder()
    {
        QCOMPARE(roundTrip(allGenders(), parseGender), (QStringList{"female", "male"}));
        QCOMPARE(roundTrip(allUseCases(), parseUseCase), (QStringList{"Conversational", "Narration", "Character"}));
        QCOMPARE(roundTrip(allLanguageCodes(), parseLanguageCode),
                 (QStringList{"EN-US", "EN-GB", "ES-LA", "PT-BR", "DE-DE", "JA-JP", "AR-MS"}));
        QCOMPARE(roundTrip(allScopes(), parseScope), (QStringList{"all", "recent", "favorites"}));
        // Quality has no list of all its cases here, so the two cases are given directly.
        QCOMPARE(roundTrip(QList<Entry::Quality>{Entry::Quality::Studio, Entry::Quality::Hq}, parseQuality),
                 (QStringList{"studio", "hq"}));
        QCOMPARE(parseScope(u""), std::nullopt);
    }

    void languageDisplayNames()
    {
        QStringList names;
        for (Entry::LanguageCode language : allLanguageCodes())
            names << displayName(language);
        QCOMPARE(names, (QStringList{"English (US)", "English (UK)", "Spanish (LA)", "Portuguese (BR)", "German",
                                     "Japanese", "Arabic (MSA)"}));
    }

    void theFavouriteFlagIsPartOfEquality()
    {
        Entry a{"id", "Name", "", Entry::Gender::Male, "40s", Entry::LanguageCode::DeDE,
                Entry::UseCase::Narration, Entry::Quality::Hq, false};
        Entry b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.isFavorite = true;
        QVERIFY(a != b);
        // The set keeps both entries, because they differ only in the favourite flag.
        QCOMPARE((QSet<Entry>{a, b}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestVoiceCatalogEntry)
#include "tst_VoiceCatalogEntry.moc"
