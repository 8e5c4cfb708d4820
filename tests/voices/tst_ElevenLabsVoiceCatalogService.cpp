/*
 * Checks how ElevenLabsVoiceCatalogService turns a client's voices into chooser entries.
 * Data-driven rows pin each classification rule (gender, age bucket, language, use case, quality)
 * on its own, then makeEntry is checked as a whole. The last tests run fetchVoices against the
 * ServiceTestFixture loopback server. They expect the callback to run only after fetchVoices has
 * returned, an empty voice list to be refreshed before answering, a client that is unconnected or
 * destroyed to give an empty list, and a catalogue destroyed mid-refresh never to answer.
 * Favourites come from the shared store, and a later fetch reflects changes made to it.
 */
#include "ChooserFakes.h"
#include "service/ServiceTestFixture.h"

#include "voices/ElevenLabsVoiceCatalogService.h"
#include "voices/FavoritesStore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

using Entry = VoiceCatalogEntry;
using LabelMap = QMap<QString, QString>;

namespace {

// A named empty optional lets rows stream the absent case with the column's exact type; streaming
// std::nullopt itself would have type nullopt_t.
const std::optional<QString> none;

// Builds a Voice with only the fields the classification rules read; omitted labels, description
// and category stay empty optionals.
Voice voice(const QString &id, const QString &name, std::optional<LabelMap> labels = std::nullopt,
            std::optional<QString> description = std::nullopt, std::optional<QString> category = std::nullopt)
{
    Voice v;
    v.voiceId = id;
    v.name = name;
    v.labels = std::move(labels);
    v.description = std::move(description);
    v.category = std::move(category);
    return v;
}

// Takes the loopback service's sample voice JSON and replaces its labels object, so server voices
// differ only in id, name and the labels under test.
QJsonObject serviceVoice(const QString &id, const QString &name, const QJsonObject &labels)
{
    QJsonObject v = LoopbackSpeechService::exampleVoice(id, name);
    v.insert("labels", labels);
    return v;
}

} // namespace

// Each slot ending in _data supplies rows for the slot of the same name; QtTest runs that slot
// once per row and QFETCH reads its columns by name.
class TestElevenLabsVoiceCatalogService : public QObject {
    Q_OBJECT

private slots:
    // --- The classification rules

    void gender_data()
    {
        QTest::addColumn<std::optional<LabelMap>>("labels");
        QTest::addColumn<Entry::Gender>("expected");
        QTest::newRow("male") << std::optional(LabelMap{{"gender", "male"}}) << Entry::Gender::Male;
        QTest::newRow("any letter case") << std::optional(LabelMap{{"gender", "Male"}}) << Entry::Gender::Male;
        // Together these rows show the rule: the key must be exactly "gender", and the value is
        // compared ignoring case but not trimmed, so " male", "neutral", a "Gender" key and
        // missing labels all give Female.
        QTest::newRow("untrimmed") << std::optional(LabelMap{{"gender", " male"}}) << Entry::Gender::Female;
        QTest::newRow("neutral") << std::optional(LabelMap{{"gender", "neutral"}}) << Entry::Gender::Female;
        QTest::newRow("key matched exactly") << std::optional(LabelMap{{"Gender", "male"}}) << Entry::Gender::Female;
        QTest::newRow("no labels") << std::optional<LabelMap>() << Entry::Gender::Female;
    }

    void gender()
    {
        QFETCH(std::optional<LabelMap>, labels);
        QFETCH(Entry::Gender, expected);
        // makeEntry is expected to work with a null client and a null favourites store.
        ElevenLabsVoiceCatalogService catalog(nullptr, nullptr);
        QCOMPARE(catalog.makeEntry(voice("id", "name", labels)).gender, expected);
    }

    void ageBucket_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("young") << std::optional<QString>("Young") << "20s";
        // Case is ignored ("Young", "OLD", "Middle-Aged") but spaces are not, so " young", the
        // unknown "elderly" and no label all fall back to "30s"; both "middle aged" and
        // "middle-aged" give "40s".
        QTest::newRow("leading space") << std::optional<QString>(" young") << "30s";
        QTest::newRow("middle aged") << std::optional<QString>("middle aged") << "40s";
        QTest::newRow("middle-aged") << std::optional<QString>("Middle-Aged") << "40s";
        QTest::newRow("old") << std::optional<QString>("OLD") << "60s";
        QTest::newRow("elderly") << std::optional<QString>("elderly") << "30s";
        QTest::newRow("none") << none << "30s";
    }

    void ageBucket()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(QString, expected);
        QCOMPARE(ElevenLabsVoiceCatalogService::ageBucket(label), expected);
    }

    void languageCode_data()
    {
        QTest::addColumn<std::optional<QString>>("accent");
        QTest::addColumn<Entry::LanguageCode>("expected");
        using L = Entry::LanguageCode;
        // Only the listed accent words map to a code, ignoring case; "australian", an empty
        // string, a trailing space and no accent all give EnUS, and both "portuguese" and
        // "brazilian" give PtBR.
        QTest::newRow("american") << std::optional<QString>("american") << L::EnUS;
        QTest::newRow("British") << std::optional<QString>("British") << L::EnGB;
        QTest::newRow("spanish") << std::optional<QString>("spanish") << L::EsLA;
        QTest::newRow("portuguese") << std::optional<QString>("Portuguese") << L::PtBR;
        QTest::newRow("brazilian") << std::optional<QString>("brazilian") << L::PtBR;
        QTest::newRow("german") << std::optional<QString>("German") << L::DeDE;
        QTest::newRow("japanese") << std::optional<QString>("japanese") << L::JaJP;
        QTest::newRow("arabic") << std::optional<QString>("ARABIC") << L::ArMS;
        QTest::newRow("australian") << std::optional<QString>("australian") << L::EnUS;
        QTest::newRow("empty") << std::optional<QString>("") << L::EnUS;
        QTest::newRow("untrimmed") << std::optional<QString>("british ") << L::EnUS;
        QTest::newRow("none") << none << L::EnUS;
    }

    void languageCode()
    {
        QFETCH(std::optional<QString>, accent);
        QFETCH(Entry::LanguageCode, expected);
        QCOMPARE(ElevenLabsVoiceCatalogService::languageCode(accent), expected);
    }

    void useCase_data()
    {
        QTest::addColumn<std::optional<LabelMap>>("labels");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<Entry::UseCase>("expected");
        using U = Entry::UseCase;
        const std::optional<LabelMap> noLabels;
        // A narration word inside a longer word still counts, so the description is matched by
        // substring, not by whole words.
        QTest::newRow("word inside a word") << noLabels << std::optional<QString>("warm history teller")
                                            << U::Narration;
        // When the text holds words of both kinds, Character is chosen over Narration.
        QTest::newRow("character words win") << noLabels << std::optional<QString>("animated narration")
                                             << U::Character;
        QTest::newRow("newscaster") << noLabels << std::optional<QString>("Newscaster") << U::Narration;
        // Values of several listed labels are joined with a space before matching, so two labels
        // together can form a narration phrase that gives Narration here.
        QTest::newRow("labels joined by a space")
            << std::optional(LabelMap{{"use_case", "voice"}, {"use case", "over"}}) << none << U::Narration;
        QTest::newRow("label in any case") << std::optional(LabelMap{{"type", "NPC"}}) << none << U::Character;
        // The labels use-case, voice_type and category are all read; "trailer" in category alone
        // gives Character.
        QTest::newRow("every listed label")
            << std::optional(LabelMap{{"use-case", "x"}, {"voice_type", "y"}, {"category", "trailer"}}) << none
            << U::Character;
        // A key outside the list, such as style, is ignored even when it says narration, and a
        // description with no listed word ("calm") leaves the fallback, Conversational.
        QTest::newRow("other labels are not read")
            << std::optional(LabelMap{{"style", "narration"}}) << std::optional<QString>("calm") << U::Conversational;
        QTest::newRow("nothing") << noLabels << none << U::Conversational;
    }

    void useCase()
    {
        QFETCH(std::optional<LabelMap>, labels);
        QFETCH(std::optional<QString>, description);
        QFETCH(Entry::UseCase, expected);
        QCOMPARE(ElevenLabsVoiceCatalogService::useCase(voice("id", "name", labels, description)), expected);
    }

    void quality_data()
    {
        QTest::addColumn<std::optional<QString>>("category");
        QTest::addColumn<Entry::Quality>("expected");
        // The category must match exactly in lower case: "professional" and "high_quality" give
        // Hq, while "Professional", "premade" and no category give Studio.
        QTest::newRow("professional") << std::optional<QString>("professional") << Entry::Quality::Hq;
        QTest::newRow("high_quality") << std::optional<QString>("high_quality") << Entry::Quality::Hq;
        QTest::newRow("case-sensitive") << std::optional<QString>("Professional") << Entry::Quality::Studio;
        QTest::newRow("premade") << std::optional<QString>("premade") << Entry::Quality::Studio;
        QTest::newRow("none") << none << Entry::Quality::Studio;
    }

    void quality()
    {
        QFETCH(std::optional<QString>, category);
        QFETCH(Entry::Quality, expected);
        QCOMPARE(ElevenLabsVoiceCatalogService::quality(category), expected);
    }

    void entryOfAVoiceWithoutLabels()
    {
        ElevenLabsVoiceCatalogService catalog(nullptr, nullptr);
        // The top-level category decides the quality; the "category" label
        // would only count towards the use case.
        const Entry made = catalog.makeEntry(
            voice("abc", "Quinn", std::nullopt, QStringLiteral("Documentary host"), QStringLiteral("professional")));
        // With no labels and a null store, the defaults are Female, "30s", EnUS and not a
        // favourite; "Documentary host" makes Narration, and "professional" makes Hq.
        QCOMPARE(made, (Entry{"abc", "Quinn", "Documentary host", Entry::Gender::Female, "30s",
                              Entry::LanguageCode::EnUS, Entry::UseCase::Narration, Entry::Quality::Hq, false}));
        // A voice with no description gets an empty description string in its entry.
        QCOMPARE(catalog.makeEntry(voice("abc", "Quinn")).description, QString(""));
    }

    // --- The catalogue of the client's voices

    void entriesFollowTheClientsVoices()
    {
        ServiceTestFixture f;
        // Two voices share the name "Same"; the expected order b, a, c shows that entries keep the
        // client's order and are not sorted by name or id.
        f.server.setVoices({serviceVoice("b", "Same", {{"gender", "male"}, {"accent", "british"}, {"age", "old"}}),
                            serviceVoice("a", "Same", {{"accent", "german"}}),
                            serviceVoice("c", "Other", {})});
        // connectedService is expected to return a client whose voices are already loaded, so the
        // catalogue starts from a non-empty list.
        auto client = f.connectedService();
        QVERIFY(client);
        auto favorites = std::make_shared<UserDefaultsFavoritesStore>();
        // "a" is favourited before the catalogue is built; entries[1].isFavorite then shows that
        // the store is read.
        favorites->toggle(QStringLiteral("a"));
        ElevenLabsVoiceCatalogService catalog(client.get(), favorites);

        std::optional<VoiceCatalogService::FetchResult> result;
        catalog.fetchVoices([&](VoiceCatalogService::FetchResult r) { result = std::move(r); });
        QVERIFY(!result); // never inside the call
        // Runs the event loop until the deferred callback has filled result.
        QUILLORA_WAIT_FOR(result);
        QVERIFY(result->has_value());
        // The first dereference unwraps the optional and the second unwraps the FetchResult to
        // reach the entry list.
        const QList<Entry> entries = **result;
        QCOMPARE(ids(entries), (QStringList{"b", "a", "c"}));
        QCOMPARE(entries[0].gender, Entry::Gender::Male);
        QCOMPARE(entries[0].language, Entry::LanguageCode::EnGB);
        QCOMPARE(entries[0].age, QStringLiteral("60s"));
        QCOMPARE(entries[1].language, Entry::LanguageCode::DeDE);
        QCOMPARE(entries[1].isFavorite, true);
        QCOMPARE(entries[2].isFavorite, false);
        // The list was there: no refresh.
        QVERIFY(f.server.requests().isEmpty());

        // A chooser opened after the favourite was removed sees it so.
        favorites->removeAll();
        // Cleared so that the wait below waits for the new answer, not the old one.
        result.reset();
        catalog.fetchVoices([&](VoiceCatalogService::FetchResult r) { result = std::move(r); });
        QUILLORA_WAIT_FOR(result);
        QCOMPARE((**result)[1].isFavorite, false);
    }

    void anEmptyListIsRefreshedOnce()
    {
        ServiceTestFixture f;
        // With no voices on the server, the connected client's list is empty, which makes the
        // catalogue refresh before it answers.
        f.server.setVoices({});
        auto client = f.connectedService();
        QVERIFY(client);
        QVERIFY(client->voices().isEmpty());
        ElevenLabsVoiceCatalogService catalog(client.get(), std::make_shared<UserDefaultsFavoritesStore>());

        std::optional<VoiceCatalogService::FetchResult> result;
        catalog.fetchVoices([&](VoiceCatalogService::FetchResult r) { result = std::move(r); });
        QUILLORA_WAIT_FOR(result);
        QVERIFY(result->has_value());
        QVERIFY((*result)->isEmpty());
        // The refresh asks /v1/user and /v1/voices once each, even though it still finds nothing.
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), 1);
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/voices")), 1);

        // Voices that arrived meanwhile come with the refresh.
        f.server.setVoices({serviceVoice("n", "New", {})});
        result.reset();
        catalog.fetchVoices([&](VoiceCatalogService::FetchResult r) { result = std::move(r); });
        QUILLORA_WAIT_FOR(result);
        // The list was still empty, so this fetch refreshes again and picks up "n".
        QCOMPARE(ids(**result), QStringList{"n"});
    }

    void aClientThatCannotListGivesAnEmptyCatalogue()
    {
        ServiceTestFixture f;
        auto favorites = std::make_shared<UserDefaultsFavoritesStore>();

        // Not connected: the refresh does nothing, the answer still comes later.
        auto client = f.makeService();
        // makeService gives a client that never connected; the server's empty request log shows
        // the refresh sent nothing.
        ElevenLabsVoiceCatalogService catalog(client.get(), favorites);
        std::optional<VoiceCatalogService::FetchResult> result;
        catalog.fetchVoices([&](VoiceCatalogService::FetchResult r) { result = std::move(r); });
        QVERIFY(!result);
        QUILLORA_WAIT_FOR(result);
        QVERIFY(result->has_value() && (*result)->isEmpty());
        QVERIFY(f.server.requests().isEmpty());

        // A client that is gone lists nothing.
        client.reset();
        // After the client object is destroyed, fetchVoices is still expected to call back, with
        // an empty list.
        result.reset();
        catalog.fetchVoices([&](VoiceCatalogService::FetchResult r) { result = std::move(r); });
        QUILLORA_WAIT_FOR(result);
        QVERIFY(result->has_value() && (*result)->isEmpty());
    }

    void aCatalogueDestroyedWhileRefreshingNeverAnswers()
    {
        ServiceTestFixture f;
        f.server.setVoices({});
        auto client = f.connectedService();
        QVERIFY(client);
        // Holding /v1/voices keeps the refresh request open until releaseHeld, so the catalogue
        // can be destroyed while it waits.
        f.server.setHolding(QStringLiteral("/v1/voices"), true);
        auto catalog = std::make_unique<ElevenLabsVoiceCatalogService>(client.get(), nullptr);
        bool answered = false;
        catalog->fetchVoices([&](VoiceCatalogService::FetchResult) { answered = true; });
        QUILLORA_WAIT_FOR(f.server.heldCount(QStringLiteral("/v1/voices")) == 1);
        catalog.reset();
        // The spy is made before the release so that it counts the voicesChanged the finished
        // refresh emits, which shows the client completed the request the destroyed catalogue
        // started.
        QSignalSpy refreshed(client.get(), &ElevenLabsService::voicesChanged);
        f.server.releaseHeld(QStringLiteral("/v1/voices"));
        QUILLORA_WAIT_FOR(refreshed.count() == 1);
        // Drains queued events, so any deferred callback would have run before answered is
        // checked.
        processPendingEvents();
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestElevenLabsVoiceCatalogService)
#include "tst_ElevenLabsVoiceCatalogService.moc"
