/*
 * Tests the voice chooser's model: which voices it lists for a scope, four filters, a search text
 * and a sort, how it loads the catalogue, keeps favourites and recents, commits a selection and
 * runs previews. Before each test, init builds a fresh model over a scripted catalogue and preview
 * service whose answers the test delivers by hand, stores backed by preferences in a new temporary
 * folder, and a fake clock whose timers fire only on advance. Work the model queues on the event
 * loop, such as preview requests and end reports, runs only when a test calls
 * processPendingEvents.
 */
#include "ChooserFakes.h"

#include "platform/system/Preferences.h"
#include "platform/testing/CapturingOutput.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "voices/ChooseVoiceModel.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

using Entry = VoiceCatalogEntry;
using Scope = Entry::Scope;
using Language = Entry::LanguageCode;
using Gender = Entry::Gender;
using UseCase = Entry::UseCase;
using Quality = Entry::Quality;
using SortKey = ChooseVoiceModel::SortKey;

namespace {

// Builds an entry field by field in the aggregate's order; the last flag is the favourite mark the
// catalogue reports, which is kept apart from the favourites store.
Entry entry(const QString &id, const QString &name, const QString &description, Gender gender, const QString &age,
            Language language, UseCase useCase, Quality quality, bool favorite)
{
    return Entry{id, name, description, gender, age, language, useCase, quality, favorite};
}

// Seven voices, in the catalogue's order, that tell the sort columns, the
// filters and the search fields apart. Two share the name "Nova".
QList<Entry> catalogue()
{
    // By English collation the names read Aria (v4), bram (v2), Cleo (v7), Émile (v3), Nova (v1),
    // Nova (v5), Zed (v6): the lower-case "bram" sits between Aria and Cleo, and Émile sorts as an
    // E. The catalogue marks v1, v3 and v7 as favourites.
    return {
        entry("v1", "Nova", "Bright conversational read", Gender::Female, "30s", Language::EnUS,
              UseCase::Conversational, Quality::Studio, true),
        entry("v2", "bram", "Gravelly game villain", Gender::Male, "40s", Language::EnGB, UseCase::Character,
              Quality::Hq, false),
        entry("v3", QString::fromUtf8("\u00C9mile"), "Calm NARRATOR for documentaries", Gender::Male, "20s",
              Language::DeDE, UseCase::Narration, Quality::Hq, true),
        entry("v4", "Aria", "Trained on en-US speech", Gender::Female, "20s", Language::EnUS,
              UseCase::Conversational, Quality::Studio, false),
        entry("v5", "Nova", "Second voice of that name", Gender::Female, "60s", Language::JaJP,
              UseCase::Character, Quality::Studio, false),
        entry("v6", "Zed", "Late-night narrator", Gender::Male, "30s", Language::EnGB, UseCase::Narration,
              Quality::Studio, false),
        entry("v7", "Cleo", "Clear and crisp", Gender::Female, "40s", Language::ArMS, UseCase::Conversational,
              Quality::Hq, true),
    };
}

} // namespace

// Every member is rebuilt in init, so no store, answer or timer carries over from one test to the
// next.
class TestChooseVoiceModel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The favourites and recents stores both read and write this one preferences file, so a test
    // that sets a key directly, as visibleVoices does for the recents, is seen by the store.
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<ScriptedCatalog> catalog;
    std::shared_ptr<ScriptedPreviewService> preview;
    std::shared_ptr<UserDefaultsFavoritesStore> favorites;
    std::shared_ptr<UserDefaultsRecentsStore> recents;
    // Handed to the model as *clock. Its timers fire only when advance is called, and
    // activeTimerCount shows whether the model's progress timer is running.
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ChooseVoiceModel> model;

    // A model whose catalogue has been loaded.
    void loadCatalogue(const QList<Entry> &entries = catalogue())
    {
        // load only leaves a request pending on the scripted catalogue; answer must come after it,
        // because it replies to that pending request.
        model->load();
        catalog->answer(entries);
    }

    // Starts a preview of the voice and lets its request reach the player.
    void startPreview(const QString &voiceID)
    {
        // togglePlay marks the voice as loading at once, but its request reaches the preview
        // service only after the event loop runs.
        model->togglePlay(voiceID);
        processPendingEvents();
    }

private slots:
    // The default locale is process-wide, which is why the locale test restores English before it
    // compares.
    void initTestCase()
    {
        // Names sort by the user's locale; the tables below are English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        // A new temporary folder each time gives empty preferences, so favourites and recents
        // start with nothing stored.
        dir = std::make_unique<QTemporaryDir>();
        preferences = std::make_shared<Preferences>(dir->filePath(QStringLiteral("preferences.ini")));
        catalog = std::make_shared<ScriptedCatalog>();
        preview = std::make_shared<ScriptedPreviewService>();
        favorites = std::make_shared<UserDefaultsFavoritesStore>(preferences.get());
        recents = std::make_shared<UserDefaultsRecentsStore>(10, preferences.get());
        clock = std::make_unique<FakeClock>();
        model = std::make_unique<ChooseVoiceModel>(catalog, preview, favorites, recents, *clock);
    }

    void cleanup()
    {
        // The model goes first, then queued events are drained, so callbacks queued for it run
        // only after it is gone.
        model.reset();
        processPendingEvents();
    }

    // --- The listed voices

    void visibleVoices_data()
    {
        QTest::addColumn<Scope>("scope");
        QTest::addColumn<std::optional<Language>>("language");
        QTest::addColumn<std::optional<Gender>>("gender");
        QTest::addColumn<std::optional<UseCase>>("useCase");
        QTest::addColumn<std::optional<Quality>>("quality");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("storedRecents");
        QTest::addColumn<QStringList>("expected");

        // An empty optional means "any", so the filter is off.
        const std::optional<Language> anyLanguage;
        const std::optional<Gender> anyGender;
        const std::optional<UseCase> anyUseCase;
        const std::optional<Quality> anyQuality;
        const QStringList noRecents;
        // The full catalogue in English name order; rows that filter nothing expect exactly this.
        const QStringList byName{"v4", "v2", "v7", "v3", "v1", "v5", "v6"};

        QTest::newRow("everything, by name") << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality
                                             << "" << noRecents << byName;
        // A search of spaces and tabs only is trimmed to nothing and filters nothing.
        QTest::newRow("spaces and tabs only search nothing")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << " \t  \t" << noRecents << byName;
        // Only spaces and tabs are trimmed: the line break is kept, "aria\n" matches no field, and
        // the list is empty.
        QTest::newRow("a trailing line break stays in the query")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "aria\n" << noRecents
            << QStringList{};
        // Trimmed to "narrator" and matched without regard to case: v3's "Calm NARRATOR…" and v6's
        // "Late-night narrator", listed by name, Émile before Zed.
        QTest::newRow("description in any letter case, trimmed query")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << " Narrator " << noRecents
            << QStringList{"v3", "v6"};
        // EnGB's display name "English (UK)" contains "uk", so both British voices, v2 and v6,
        // match.
        QTest::newRow("language display name: uk finds English (UK)")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "uk" << noRecents
            << QStringList{"v2", "v6"};
        // "english" is in the display names of EnUS and EnGB, so v4, v2, v1 and v6 match in name
        // order; v5 (JaJP) does not.
        QTest::newRow("display names, not codes: english")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "ENGLISH" << noRecents
            << QStringList{"v4", "v2", "v1", "v6"};
        // v1 is EnUS as well, but the code is not searched; only v4 matches, through "en-US" in
        // its description.
        QTest::newRow("a language code only through name or description")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "en-us" << noRecents
            << QStringList{"v4"};
        // v1, v4, v5 and v6 are Studio quality, yet none match, because neither quality nor use
        // case is a search field.
        QTest::newRow("use case and quality are not searched")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "studio" << noRecents
            << QStringList{};
        // Accents are not folded: "emile" does not find "Émile".
        QTest::newRow("marks are not ignored")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "emile" << noRecents
            << QStringList{};
        // Case folding covers accented letters too, so "ÉMILE" finds "Émile".
        QTest::newRow("upper-case accented query")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality
            << QString::fromUtf8("\u00C9MILE") << noRecents << QStringList{"v3"};
        // The whole text, space included, must occur as one substring, as in v2's "Gravelly game
        // villain".
        QTest::newRow("inner spaces are part of the query")
            << Scope::All << anyLanguage << anyGender << anyUseCase << anyQuality << "game villain" << noRecents
            << QStringList{"v2"};
        // The store is empty, so the catalogue's own marks decide: v1, v3 and v7, listed by name
        // as Cleo, Émile, Nova.
        QTest::newRow("favourites") << Scope::Favorites << anyLanguage << anyGender << anyUseCase << anyQuality
                                    << "" << noRecents << QStringList{"v7", "v3", "v1"};
        // The stored recents are v3, gone, v1. "gone" is not in the catalogue and is dropped; the
        // rest are sorted by name like any other scope.
        QTest::newRow("recent: sorted, not in order of use; unknown ids ignored")
            << Scope::Recent << anyLanguage << anyGender << anyUseCase << anyQuality << "" << QStringList{"v3", "gone", "v1"}
            << QStringList{"v3", "v1"};
        QTest::newRow("recent with no recents") << Scope::Recent << anyLanguage << anyGender << anyUseCase
                                                << anyQuality << "" << noRecents << QStringList{};
        QTest::newRow("language") << Scope::All << std::optional(Language::EnGB) << anyGender << anyUseCase
                                  << anyQuality << "" << noRecents << QStringList{"v2", "v6"};
        // Male and Hq leaves v2 and v3; v6 is male but Studio.
        QTest::newRow("gender and quality") << Scope::All << anyLanguage << std::optional(Gender::Male)
                                            << anyUseCase << std::optional(Quality::Hq) << "" << noRecents
                                            << QStringList{"v2", "v3"};
        // The favourites are v1, v3 and v7; v3 is Narration, so v7 and v1 remain, by name Cleo,
        // Nova.
        QTest::newRow("use case within favourites")
            << Scope::Favorites << anyLanguage << anyGender << std::optional(UseCase::Conversational) << anyQuality
            << "" << noRecents << QStringList{"v7", "v1"};
        // Only v1 and v4 are EnUS, female, conversational and studio; v5 is Studio but JaJP.
        QTest::newRow("all four filters") << Scope::All << std::optional(Language::EnUS)
                                          << std::optional(Gender::Female) << std::optional(UseCase::Conversational)
                                          << std::optional(Quality::Studio) << "" << noRecents
                                          << QStringList{"v4", "v1"};
        // Both v1 and v5 are named Nova, but only v5 is JaJP.
        QTest::newRow("filter and search") << Scope::All << std::optional(Language::JaJP) << anyGender
                                           << anyUseCase << anyQuality << "nova" << noRecents << QStringList{"v5"};
        // No voice in the catalogue is EsLA, so the list is empty.
        QTest::newRow("filters that exclude everything")
            << Scope::All << std::optional(Language::EsLA) << anyGender << anyUseCase << anyQuality << ""
            << noRecents << QStringList{};
    }

    // The recents are written before the catalogue loads; scope, filters and search are set after
    // it.
    void visibleVoices()
    {
        QFETCH(Scope, scope);
        QFETCH(std::optional<Language>, language);
        QFETCH(std::optional<Gender>, gender);
        QFETCH(std::optional<UseCase>, useCase);
        QFETCH(std::optional<Quality>, quality);
        QFETCH(QString, search);
        QFETCH(QStringList, storedRecents);
        QFETCH(QStringList, expected);

        // Written under the key the recents store reads, so the store sees this list without a
        // push.
        preferences->setStringList(PreferenceKey::voiceRecents, storedRecents);
        loadCatalogue();
        model->setScope(scope);
        model->setFilterLanguage(language);
        model->setFilterGender(gender);
        model->setFilterUseCase(useCase);
        model->setFilterQuality(quality);
        model->setSearch(search);
        QCOMPARE(ids(model->visibleVoices()), expected);
    }

    void sorting_data()
    {
        QTest::addColumn<SortKey>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");

        // Equal sort texts keep the catalogue's order in both directions.
        QTest::newRow("name, by the locale's collation")
            << SortKey::Name << true << QStringList{"v4", "v2", "v7", "v3", "v1", "v5", "v6"};
        // Descending is not a plain reverse: the two Nova voices keep the catalogue's order, v1
        // before v5.
        QTest::newRow("name descending") << SortKey::Name << false
                                         << QStringList{"v6", "v1", "v5", "v3", "v7", "v2", "v4"};
        // Females (v4 20s, v1 30s, v7 40s, v5 60s) come before males (v3 20s, v6 30s, v2 40s),
        // each group by age bucket.
        QTest::newRow("gender, then age bucket")
            << SortKey::Demo << true << QStringList{"v4", "v1", "v7", "v5", "v3", "v6", "v2"};
        // Genders and ages swap, so the males come first, from 40s down to 20s, then the females
        // from 60s down to 20s.
        QTest::newRow("demo descending") << SortKey::Demo << false
                                         << QStringList{"v2", "v6", "v3", "v5", "v7", "v1", "v4"};
        // By code: ArMS, DeDE, EnGB (v2, v6), EnUS (v1, v4), JaJP; ties keep the catalogue's
        // order.
        QTest::newRow("language code") << SortKey::Language << true
                                       << QStringList{"v7", "v3", "v2", "v6", "v1", "v4", "v5"};
        // The ties v1, v4 and v2, v6 stay in catalogue order even when the codes run descending.
        QTest::newRow("language code descending")
            << SortKey::Language << false << QStringList{"v5", "v1", "v4", "v2", "v6", "v3", "v7"};
        // Character (v2, v5), then Conversational (v1, v4, v7), then Narration (v3, v6), ties in
        // catalogue order.
        QTest::newRow("use case") << SortKey::UseCase << true << QStringList{"v2", "v5", "v1", "v4", "v7", "v3", "v6"};
        // The Hq voices v2, v3 and v7 come before the Studio voices v1, v4, v5 and v6.
        QTest::newRow("quality: hq first") << SortKey::Quality << true
                                           << QStringList{"v2", "v3", "v7", "v1", "v4", "v5", "v6"};
        QTest::newRow("quality descending: groups swap, order within kept")
            << SortKey::Quality << false << QStringList{"v1", "v4", "v5", "v6", "v2", "v3", "v7"};
    }

    // Key and direction are set after the catalogue loads, and the list is read once.
    void sorting()
    {
        QFETCH(SortKey, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);

        loadCatalogue();
        model->setSortKey(key);
        model->setSortAscending(ascending);
        const QList<Entry> visible = model->visibleVoices();
        QCOMPARE(ids(visible), expected);
    }

    void sortFollowsANewCatalogueAndTheLocale()
    {
        // Entries differ only in id and name, so the name alone sets the order.
        const auto named = [](const QString &id, const QString &name) {
            return entry(id, name, "", Gender::Female, "30s", Language::EnUS, UseCase::Conversational,
                         Quality::Studio, false);
        };
        // In English, Ö sorts like O, so Olle (c) comes before Östen (b), and both come before Zed
        // (a).
        loadCatalogue({named("a", "Zed"), named("b", QString::fromUtf8("\u00D6sten")), named("c", "Olle")});
        QCOMPARE(ids(model->visibleVoices()), (QStringList{"c", "b", "a"}));

        // Swedish sorts Ö after Z.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // The order is read again after the locale changes, with no reload, so the sort reads the
        // locale each time the list is asked for.
        const QStringList swedish = ids(model->visibleVoices());
        // Restored before the compare, so a failing compare does not leave Swedish for the tests
        // after it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(swedish, (QStringList{"c", "a", "b"}));

        // Another catalogue of the same size is sorted by its own names.
        loadCatalogue({named("x", "Mia"), named("y", "Lea"), named("z", "Kai")});
        // Kai, Lea, Mia, which is the reverse of the catalogue's order.
        QCOMPARE(ids(model->visibleVoices()), (QStringList{"z", "y", "x"}));
        // Changing a favourite changes an entry's flag but not its name, so the name order stays.
        model->toggleFavorite(QStringLiteral("y"));
        QCOMPARE(ids(model->visibleVoices()), (QStringList{"z", "y", "x"}));
    }

    // The recent scope and recentCount read the store each time; the model keeps no copy.
    void listingReadsTheRecentsEveryTime()
    {
        loadCatalogue();
        model->setScope(Scope::Recent);
        QCOMPARE(ids(model->visibleVoices()), QStringList{});
        // Another store (another window's chooser) records a voice.
        UserDefaultsRecentsStore(10, preferences.get()).push(QStringLiteral("v5"));
        QCOMPARE(ids(model->visibleVoices()), QStringList{"v5"});
        QCOMPARE(model->recentCount(), 1);
    }

    // --- Loading

    void loadReplacesTheCatalogueAndKeepsTheRest()
    {
        // The selection is set to an id the catalogue does not contain, to show that a load leaves
        // it alone.
        model->setSelectedID(QStringLiteral("elsewhere"));
        QSignalSpy voicesChanged(model.get(), &ChooseVoiceModel::voicesChanged);
        // Until the catalogue answers, exactly one request is pending and the list is empty.
        model->load();
        QCOMPARE(catalog->pending.size(), size_t(1));
        QVERIFY(model->voices().isEmpty());
        QList<Entry> withDuplicate = catalogue();
        // The first entry is repeated, and the model keeps the answered list exactly as it came,
        // duplicate included.
        withDuplicate.append(withDuplicate.first());
        catalog->answer(withDuplicate);
        QCOMPARE(model->voices(), withDuplicate);
        // One answer sends exactly one voicesChanged.
        QCOMPARE(voicesChanged.count(), 1);
        QCOMPARE(model->selectedID(), std::optional<QString>("elsewhere"));

        // A failed load keeps the list and says nothing.
        ScopedTraceCapture trace;
        // A failed second load leaves the previous list in place and writes no trace message.
        model->load();
        catalog->answer(failure(VoiceCatalogError(QStringLiteral("offline"))));
        QCOMPARE(model->voices(), withDuplicate);
        QVERIFY(trace->messages().isEmpty());
    }

    void loadAnsweredAfterTheModelWentAwayDoesNothing()
    {
        // The answer arrives after the model is destroyed; the test passes if nothing crashes.
        model->load();
        model.reset();
        catalog->answer(catalogue());
    }

    // --- Favourites, recents, filters, commit

    void toggleFavoriteChangesStoreAndEntry()
    {
        loadCatalogue();
        // v2 is the second entry in catalogue order, so index 1.
        model->toggleFavorite(QStringLiteral("v2"));
        QVERIFY(model->voices()[1].isFavorite);
        QVERIFY(favorites->favoriteIDs().contains(QStringLiteral("v2")));
        // The count comes from the loaded entries, not the store: catalogue favourites v1, v3 and
        // v7 plus v2 make 4, while the store holds only v2.
        QCOMPARE(model->favoriteCount(), 4);
        // v1 flips from favourite to not favourite in the list, but in the store it is added,
        // since the store never had it.
        model->toggleFavorite(QStringLiteral("v1"));
        QVERIFY(!model->voices()[0].isFavorite);

        // A voice that is not loaded changes only the store. The entry is
        // inverted, not read back: v1 was a favourite in the catalogue but
        // not in this store.
        QSignalSpy voicesChanged(model.get(), &ChooseVoiceModel::voicesChanged);
        model->toggleFavorite(QStringLiteral("unloaded"));
        QVERIFY(favorites->favoriteIDs().contains(QStringLiteral("unloaded")));
        QCOMPARE(voicesChanged.count(), 0);
        // The store now holds v2, v1 and the unloaded id.
        QCOMPARE(favorites->favoriteIDs(), (QSet<QString>{"v2", "v1", "unloaded"}));
    }

    void clearFavoritesAndRecents()
    {
        loadCatalogue();
        // Both stores are changed directly, bypassing the model; recentCount still reads 2 from
        // the store.
        favorites->toggle(QStringLiteral("v1"));
        recents->push(QStringLiteral("v1"));
        recents->push(QStringLiteral("v2"));
        QCOMPARE(model->recentCount(), 2);

        // Clearing empties the store and also clears the catalogue's own marks on v3 and v7, so
        // the count is 0 and the Favorites scope lists nothing.
        model->clearFavorites();
        QCOMPARE(model->favoriteCount(), 0);
        QVERIFY(favorites->favoriteIDs().isEmpty());
        model->setScope(Scope::Favorites);
        QVERIFY(model->visibleVoices().isEmpty());

        QSignalSpy changed(model.get(), &ChooseVoiceModel::changed);
        // Clearing the recents sends one changed signal.
        model->clearRecents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->recentCount(), 0);
        QVERIFY(recents->recentIDs().isEmpty());
    }

    void clearFiltersKeepsSearchScopeAndSort()
    {
        // No catalogue is needed; only the model's settings are checked.
        model->setFilterLanguage(Language::DeDE);
        model->setFilterQuality(Quality::Hq);
        model->setSearch(QStringLiteral("calm"));
        model->setScope(Scope::Favorites);
        model->setSortKey(SortKey::UseCase);
        model->setSortAscending(false);
        QVERIFY(model->hasActiveFilters());
        // Clears the language and quality filters but leaves search, scope, sort key and direction
        // as they were.
        model->clearFilters();
        QVERIFY(!model->hasActiveFilters());
        QCOMPARE(model->filterLanguage(), std::nullopt);
        QCOMPARE(model->filterQuality(), std::nullopt);
        QCOMPARE(model->search(), QStringLiteral("calm"));
        QCOMPARE(model->scope(), Scope::Favorites);
        QCOMPARE(model->sortKey(), SortKey::UseCase);
        QCOMPARE(model->sortAscending(), false);
        // The search text and the scope are no filters.
        QVERIFY(!model->hasActiveFilters());
    }

    void commitSelection()
    {
        loadCatalogue();
        recents->push(QStringLiteral("v4"));

        // With nothing selected, or with an id that is not loaded, the commit gives nothing and
        // leaves the recents unchanged.
        QCOMPARE(model->commitSelection(), std::nullopt);
        model->setSelectedID(QStringLiteral("not loaded"));
        QCOMPARE(model->commitSelection(), std::nullopt);
        QCOMPARE(recents->recentIDs(), QStringList{"v4"});

        // A selection the filters hide is still the one committed.
        model->setSelectedID(QStringLiteral("v3"));
        // The EnUS filter hides v3 (DeDE), but the selection stays v3.
        model->setFilterLanguage(Language::EnUS);
        QVERIFY(!ids(model->visibleVoices()).contains(QStringLiteral("v3")));
        const std::optional<Entry> chosen = model->commitSelection();
        // The committed entry is the full catalogue entry for v3, and it goes to the front of the
        // recents, ahead of v4.
        QCOMPARE(chosen, std::optional(catalogue()[2]));
        QCOMPARE(recents->recentIDs(), (QStringList{"v3", "v4"}));
    }

    void propertiesAnnounceOnlyChanges()
    {
        QSignalSpy searchChanged(model.get(), &ChooseVoiceModel::searchChanged);
        QSignalSpy changed(model.get(), &ChooseVoiceModel::changed);
        // The second call with the same text sends nothing. setScope(All) also sends nothing, so
        // the one changed signal comes with the first search.
        model->setSearch(QStringLiteral("a"));
        model->setSearch(QStringLiteral("a"));
        model->setScope(Scope::All);
        QCOMPARE(searchChanged.count(), 1);
        QCOMPARE(changed.count(), 1);
    }

    // --- Previews

    void previewLoadsPlaysAndEndsNaturally()
    {
        ScopedTraceCapture trace;
        loadCatalogue();
        QSignalSpy progressChanged(model.get(), &ChooseVoiceModel::previewProgressChanged);

        // The voice is marked as loading at once, but nothing is playing yet.
        model->togglePlay(QStringLiteral("v4"));
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v4"));
        QCOMPARE(model->playingID(), std::nullopt);
        // The request starts on the event loop, with the voice's name.
        QCOMPARE(preview->requests.size(), 0);
        // On the event loop the service is first told to stop and then to play v4, with the
        // catalogue's name for it, "Aria".
        processPendingEvents();
        QCOMPARE(preview->log, (QStringList{"stop", "play v4"}));
        QCOMPARE(preview->requests[0].voiceName, QStringLiteral("Aria"));

        // Sound for v4 turns loading into playing; the preview info carries the number given to
        // sound and the voice's name.
        preview->sound(QStringLiteral("v4"), 44100);
        QCOMPARE(model->loadingPreviewID(), std::nullopt);
        QCOMPARE(model->playingID(), std::optional<QString>("v4"));
        QCOMPARE(model->currentPreviewInfo(), std::optional(PreviewPlaybackInfo{44100, "Aria"}));

        // Each 30 ms step of the clock fires the progress timer, which copies the service's
        // progress into the model.
        preview->progress = 0.25;
        clock->advance(std::chrono::milliseconds(30));
        QCOMPARE(model->previewProgress(), 0.25);
        preview->progress = 0.5;
        clock->advance(std::chrono::milliseconds(30));
        QCOMPARE(model->previewProgress(), 0.5);

        // The end is reported through the event loop, so playing, info and progress reset to empty
        // and 0 only after events are processed.
        preview->finishNaturally(QStringLiteral("v4"));
        processPendingEvents();
        QCOMPARE(model->playingID(), std::nullopt);
        QCOMPARE(model->currentPreviewInfo(), std::nullopt);
        QCOMPARE(model->previewProgress(), 0.0);
        // The timer stopped with the preview.
        preview->progress = 0.75;
        // After the end, no timer fires: progress stays 0 even though the service's progress
        // moved, and no timer is active.
        clock->advance(std::chrono::milliseconds(300));
        QCOMPARE(model->previewProgress(), 0.0);
        QCOMPARE(clock->activeTimerCount(), 0);

        QCOMPARE(trace->messagesStartingWith(QStringLiteral("ChooseVoiceSheet")),
                 (QStringList{"ChooseVoiceSheet preview play start voiceID=v4",
                              "ChooseVoiceSheet preview completion fired naturally voiceID=v4"}));
        // The first trace entry is written from inside togglePlay.
        const TraceEntry first = trace->entries().first();
        QVERIFY2(first.function.contains(QStringLiteral("ChooseVoiceModel::togglePlay")), qPrintable(first.function));
    }

    void unknownVoicePreviewsUnderAPlaceholderName()
    {
        // With no catalogue loaded, the request carries the placeholder name "Voice".
        startPreview(QStringLiteral("not loaded"));
        QCOMPARE(preview->requests[0].voiceName, QStringLiteral("Voice"));
    }

    void pressingPlayOnTheLoadingVoiceStopsIt()
    {
        ScopedTraceCapture trace;
        loadCatalogue();
        startPreview(QStringLiteral("v1"));
        // A second press on the voice that is still loading stops it: loading is cleared, no error
        // is marked, the service is told to stop and the request's cancellation is set.
        model->togglePlay(QStringLiteral("v1"));
        QCOMPARE(model->loadingPreviewID(), std::nullopt);
        QCOMPARE(model->playingID(), std::nullopt);
        QVERIFY(model->previewErrorIDs().isEmpty());
        QCOMPARE(preview->log.last(), QStringLiteral("stop"));
        QVERIFY(preview->requests[0].cancellation.isCancelled());
        QCOMPARE(trace->messages().last(), QStringLiteral("ChooseVoiceSheet preview stopped by user voiceID=v1"));

        // Its late answer, success or failure, changes nothing.
        ScopedStandardOutputCapture output;
        // Late sound and late failure for the stopped request change nothing and print nothing.
        preview->sound(QStringLiteral("v1"));
        preview->fail(QStringLiteral("v1"), QStringLiteral("late"));
        QCOMPARE(model->playingID(), std::nullopt);
        QVERIFY(model->previewErrorIDs().isEmpty());
        QVERIFY(output.lines().isEmpty());
    }

    void anotherVoiceReplacesThePlayingOne()
    {
        ScopedTraceCapture trace;
        loadCatalogue();
        startPreview(QStringLiteral("v1"));
        preview->sound(QStringLiteral("v1"));
        // The trace is cleared so only the messages from the switch are compared.
        trace->clear();

        // Starting v2 stops v1 first: the playing id, the info and the progress timer all clear
        // before v2 begins loading.
        startPreview(QStringLiteral("v2"));
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v2"));
        QCOMPARE(model->playingID(), std::nullopt);
        QCOMPARE(model->currentPreviewInfo(), std::nullopt);
        QCOMPARE(clock->activeTimerCount(), 0);
        QCOMPARE(trace->messages(), (QStringList{"ChooseVoiceSheet preview stopped by user voiceID=v1",
                                                 "ChooseVoiceSheet preview play start voiceID=v2"}));

        // The first voice's late end changes nothing.
        preview->finishNaturally(QStringLiteral("v1"));
        processPendingEvents();
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v2"));
        preview->sound(QStringLiteral("v2"));
        QCOMPARE(model->playingID(), std::optional<QString>("v2"));
    }

    void voicesReplacedBeforeTheirTurnNeverReachThePlayer()
    {
        loadCatalogue();
        model->togglePlay(QStringLiteral("v1"));
        // Both presses happen before the event loop runs. Each sends a stop, but only v2's request
        // reaches the player, because v1's was replaced before its turn.
        model->togglePlay(QStringLiteral("v2"));
        processPendingEvents();
        QCOMPARE(preview->log, (QStringList{"stop", "stop", "play v2"}));
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v2"));
    }

    void failureOfAReplacedRequestIsDropped()
    {
        loadCatalogue();
        startPreview(QStringLiteral("v2"));
        startPreview(QStringLiteral("v3"));
        ScopedStandardOutputCapture output;
        // v2 was replaced by v3, so its failure marks nothing, prints nothing and leaves v3
        // loading.
        preview->fail(QStringLiteral("v2"), QStringLiteral("quota exceeded"));
        QVERIFY(model->previewErrorIDs().isEmpty());
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v3"));
        QVERIFY(output.lines().isEmpty());
    }

    void failedPreviewIsMarkedUntilTriedAgain()
    {
        ScopedTraceCapture trace;
        ScopedStandardOutputCapture output;
        loadCatalogue();
        startPreview(QStringLiteral("v5"));
        // A failure clears loading, marks the voice, writes a trace message with the error text,
        // and prints one line on standard output.
        preview->fail(QStringLiteral("v5"), QStringLiteral("Quota exceeded."));
        QCOMPARE(model->loadingPreviewID(), std::nullopt);
        QCOMPARE(model->previewErrorIDs(), QSet<QString>{"v5"});
        QCOMPARE(trace->messages().last(),
                 QStringLiteral("ChooseVoiceSheet preview errored out voiceID=v5, error=Quota exceeded."));
        QCOMPARE(output.lines(), QStringList{"HQ preview generation failed for v5: Quota exceeded."});

        // Several voices can be marked at once.
        startPreview(QStringLiteral("v6"));
        // Failure marks add up: v5 stays marked when v6 fails.
        preview->fail(QStringLiteral("v6"), QStringLiteral("No audio."));
        QCOMPARE(model->previewErrorIDs(), (QSet<QString>{"v5", "v6"}));

        // Trying again clears the mark before the outcome is known.
        model->togglePlay(QStringLiteral("v5"));
        QCOMPARE(model->previewErrorIDs(), QSet<QString>{"v6"});
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v5"));
        processPendingEvents();
        preview->sound(QStringLiteral("v5"));
        QCOMPARE(model->playingID(), std::optional<QString>("v5"));
    }

    void endReportedJustBeforeTheSameVoiceIsPlayedAgainIsDropped()
    {
        loadCatalogue();
        startPreview(QStringLiteral("v1"));
        preview->sound(QStringLiteral("v1"));
        // The end is reported, and the user presses play on the voice again
        // before the report is handled.
        preview->finishNaturally(QStringLiteral("v1"));
        model->togglePlay(QStringLiteral("v1"));
        QCOMPARE(model->playingID(), std::nullopt);
        model->togglePlay(QStringLiteral("v1"));
        // When the old end report is handled now, it is dropped: v1 stays loading, then plays with
        // exactly one progress timer.
        processPendingEvents();
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v1"));
        preview->sound(QStringLiteral("v1"));
        QCOMPARE(model->playingID(), std::optional<QString>("v1"));
        QCOMPARE(clock->activeTimerCount(), 1);
    }

    void completionsForOtherVoicesAreIgnoredSilently()
    {
        ScopedTraceCapture trace;
        loadCatalogue();
        startPreview(QStringLiteral("v1"));
        trace->clear();
        // The handlers are called directly for v2 while v1 is loading; both ignore it, with no
        // error mark and no trace.
        model->handlePreviewCompletedNaturally(QStringLiteral("v2"));
        model->handlePreviewError(QStringLiteral("v2"), VoicePreviewError::failed(QStringLiteral("x")));
        QCOMPARE(model->loadingPreviewID(), std::optional<QString>("v1"));
        QVERIFY(model->previewErrorIDs().isEmpty());
        QVERIFY(trace->messages().isEmpty());
    }

    void resetPreviewsForgetsEverything()
    {
        ScopedTraceCapture trace;
        loadCatalogue();
        startPreview(QStringLiteral("v1"));
        preview->fail(QStringLiteral("v1"), QStringLiteral("x"));
        startPreview(QStringLiteral("v2"));
        // By now v1 carries an error mark and v2 is playing, so the reset has state of every kind
        // to clear.
        preview->sound(QStringLiteral("v2"));
        preview->log.clear();
        trace->clear();

        // Reset tells the service to stop and then to clear its cache, and forgets the playing
        // voice, the info, the error marks and the timer, without any trace.
        model->resetPreviews();
        QCOMPARE(preview->log, (QStringList{"stop", "clearCache"}));
        QCOMPARE(model->playingID(), std::nullopt);
        QCOMPARE(model->currentPreviewInfo(), std::nullopt);
        QVERIFY(model->previewErrorIDs().isEmpty());
        QCOMPARE(clock->activeTimerCount(), 0);
        QVERIFY(trace->messages().isEmpty());
        // An end report for the reset voice, handled afterwards, adds no trace either.
        preview->finishNaturally(QStringLiteral("v2"));
        processPendingEvents();
        QVERIFY(trace->messages().isEmpty());
    }

    void previewAnsweredAfterTheModelWentAwayDoesNothing()
    {
        loadCatalogue();
        startPreview(QStringLiteral("v1"));
        startPreview(QStringLiteral("v2"));
        // The answers arrive after the model is gone and run when events are processed; the test
        // passes if nothing crashes.
        model.reset();
        preview->sound(QStringLiteral("v2"));
        preview->finishNaturally(QStringLiteral("v2"));
        preview->fail(QStringLiteral("v1"), QStringLiteral("x"));
        processPendingEvents();
    }
};

// Runs the tests without a GUI application; processPendingEvents still has an event loop to drain.
QTEST_GUILESS_MAIN(TestChooseVoiceModel)
#include "tst_ChooseVoiceModel.moc"
