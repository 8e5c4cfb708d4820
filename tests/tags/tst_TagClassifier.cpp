/*
 * Exercises TagClassifier, which turns a voice direction tag into a TagCategory from the custom
 * tag file before the canonical map, from a cache kept in the preferences, or else from a language
 * model. Each test gets a fresh temporary directory, preferences file, scripted model, fake clock
 * and caller object from init, and the classifier is built over the preferences, model and clock.
 * Classifications report through a callback into a shared slot, so a model request stays pending
 * until the test replies through the scripted model. The last tests use a loopback model server
 * and a child process to check waiting on the first look at the server and quitting in the middle
 * of a request.
 */
#include "platform/languagemodel/LocalServerLanguageModel.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "tags/CustomTagStore.h"
#include "tags/TagClassifier.h"
#include "support/LoopbackModelServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

using Classified = std::optional<Result<TagCategory, TagClassifierError>>;

// Builds the map a stored cache is compared with; a repeated key keeps its last value, since
// QMap::insert replaces.
QVariantMap storedMap(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

} // namespace

class TestTagClassifier : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The classifier is built over these preferences, the model and the clock, and cleanup
    // destroys it before the next init replaces them.
    std::unique_ptr<Preferences> defaults;
    std::unique_ptr<ScriptedLanguageModel> model;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<TagClassifier> classifier;
    // Context object handed to each classification; once it is gone, a finished classification no
    // longer runs its callback, as anAnswerOutlivesItsCallerButNotTheClassifier shows.
    std::unique_ptr<QObject> caller;

    QString preferencesFile() const { return dir->filePath(QStringLiteral("prefs.ini")); }

    // Tests that seed the stored cache call this again so the new classifier starts from the
    // seeded value.
    void makeClassifier()
    {
        classifier = std::make_unique<TagClassifier>(*defaults, *model, *clock);
    }

    // The cache as another reader of the preferences file finds it.
    std::optional<QVariantMap> storedCache() const
    {
        // A nullopt means the cache key is absent from the file, which the failure tests expect.
        return Preferences(preferencesFile()).dictionary(PreferenceKey::tagClassificationCache);
    }

    // Starts a classification; the result lands in the returned slot.
    std::shared_ptr<Classified> classify(const QString &tag, std::optional<QUuid> excluding = std::nullopt,
                                      bool remember = true)
    {
        // Shared so the callback keeps the slot alive; it stays empty until the callback runs, and
        // stays empty for good if the callback is dropped.
        auto slot = std::make_shared<Classified>();
        classifier->classify(tag, excluding, remember, caller.get(),
                             [slot](Result<TagCategory, TagClassifierError> result) { *slot = std::move(result); });
        return slot;
    }

    // The answer or the error of a finished classification.
    static std::optional<TagCategory> answer(const Classified &outcome)
    {
        // The outer check is whether the callback ran, the inner one whether it brought a
        // category; either miss gives nullopt.
        return outcome && *outcome ? std::optional(**outcome) : std::nullopt;
    }
    static std::optional<TagClassifierError::Kind> errorKind(const Classified &outcome)
    {
        return outcome && !*outcome ? std::optional(outcome->error().kind) : std::nullopt;
    }

    // Called after the classifier is built, and results follow it, so the classifier reads this
    // preference at each classification.
    void optIn(bool on) { defaults->setBoolean(PreferenceKey::useAppleIntelligenceForTags, on); }

private slots:
    void init()
    {
        // A fresh directory for each test, with XDG_DATA_HOME inside it; the checks that the
        // custom tag file does not exist rely on this.
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path()));
        defaults = std::make_unique<Preferences>(preferencesFile());
        model = std::make_unique<ScriptedLanguageModel>();
        clock = std::make_unique<FakeClock>();
        caller = std::make_unique<QObject>();
        makeClassifier();
    }

    void cleanup()
    {
        // The classifier goes before its caller; the other objects are replaced by the next init.
        classifier.reset();
        caller.reset();
    }

    void tagsKnownToTheFileOrTheMapNeedNoModel_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<TagCategory>("category");
        QTest::addColumn<QString>("key");
        // Outer spaces and brackets go and case folds, giving key "sotto voce"; the file's
        // "STRESS" still reads as Stress.
        QTest::newRow("custom tag file") << " [Sotto Voce] " << TagCategory::Stress << "sotto voce";
        // The file says Emotion, while without the file "whispers" resolves to Vocal, as
        // anExcludedCustomTagLetsTheOthersDecide shows, so the file wins.
        QTest::newRow("file before map") << "Whispers" << TagCategory::Emotion << "whispers";
        QTest::newRow("canonical map") << "[LAUGHS]" << TagCategory::Vocal << "laughs";
    }

    void tagsKnownToTheFileOrTheMapNeedNoModel()
    {
        QFETCH(QString, tag);
        QFETCH(TagCategory, category);
        QFETCH(QString, key);
        QVERIFY(CustomTagStore::save({CustomTag{QUuid::createUuid(), "sotto voce", "STRESS", true, false},
                                      CustomTag{QUuid::createUuid(), "whispers", "Emotion", true, false}}));
        // Snapshot of the saved file, so the test can check that answering from it or from the map
        // leaves its bytes unchanged.
        const QByteArray file = [] {
            QFile f(CustomTagStore::fileURL());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Opted out and on an older system, the model cannot answer, so any category must come
        // from the file or the map.
        optIn(false);
        model->setRequiresNewerOperatingSystem(true);

        const auto result = classify(tag);
        QCOMPARE(answer(*result), category);
        // Even a tag the file or the map knows is cached, under its key with the category's raw
        // value.
        QCOMPARE(storedCache(), storedMap({{key, rawValue(category)}}));
        QVERIFY(model->requests().isEmpty());
        QVERIFY(model->sessions().isEmpty());
        QFile f(CustomTagStore::fileURL());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file);
    }

    void cachedAnswersDecideForTagsNothingElseKnows()
    {
        // Both keys are unknown elsewhere; only "Vocal" is a raw value, so "mutters" has no usable
        // entry.
        defaults->setDictionary(PreferenceKey::tagClassificationCache,
                                storedMap({{"grumbles", "Vocal"}, {"mutters", "vocal"}}));
        makeClassifier();
        optIn(false);
        const auto cached = classify("[Grumbles]");
        QCOMPARE(answer(*cached), TagCategory::Vocal);
        // A stored value that is not a raw value is passed over.
        QCOMPARE(errorKind(*classify("mutters")), TagClassifierError::Kind::UserOptedOut);
        // A miss does not rewrite the stored cache; the passed-over entry is still there.
        QCOMPARE(storedCache(), storedMap({{"grumbles", "Vocal"}, {"mutters", "vocal"}}));
    }

    void aStoredCacheThatIsNotAllTextIsIgnored()
    {
        // One non-text value makes the whole stored dictionary unusable, so even "grumbles" starts
        // uncached, yet the stored copy is left as it was until the next write.
        const QVariantMap stored = storedMap({{"grumbles", "Vocal"}, {"count", 5}});
        defaults->setDictionary(PreferenceKey::tagClassificationCache, stored);
        makeClassifier();
        QVERIFY(classifier->cache().isEmpty());
        QCOMPARE(errorKind(*classify("grumbles")), TagClassifierError::Kind::UserOptedOut);
        QCOMPARE(storedCache(), stored);
        // The next answer replaces it.
        QCOMPARE(answer(*classify("sighs")), TagCategory::Vocal);
        // "sighs" is answered while opted out, and the write stores only the in-memory cache,
        // dropping "grumbles" and "count".
        QCOMPARE(storedCache(), storedMap({{"sighs", "Vocal"}}));
    }

    void unknownTagsWithoutAUsableModel_data()
    {
        QTest::addColumn<bool>("optedIn");
        QTest::addColumn<bool>("olderSystem");
        QTest::addColumn<LanguageModelAvailability>("availability");
        QTest::addColumn<TagClassifierError::Kind>("error");
        using A = LanguageModelAvailability;
        using E = TagClassifierError::Kind;
        // Opting out decides first, even with a model available; of the other rows only
        // ModelNotReady keeps its own error kind, and every other reason becomes
        // IntelligenceUnavailable.
        QTest::newRow("opted out, model available") << false << false << A::Available << E::UserOptedOut;
        QTest::newRow("older system") << true << true << A::Available << E::IntelligenceUnavailable;
        QTest::newRow("not ready") << true << false << A::ModelNotReady << E::ModelNotReady;
        QTest::newRow("switched off") << true << false << A::AppleIntelligenceNotEnabled << E::IntelligenceUnavailable;
        QTest::newRow("not eligible") << true << false << A::DeviceNotEligible << E::IntelligenceUnavailable;
        QTest::newRow("other reason") << true << false << A::OtherReason << E::IntelligenceUnavailable;
    }

    void unknownTagsWithoutAUsableModel()
    {
        QFETCH(bool, optedIn);
        QFETCH(bool, olderSystem);
        QFETCH(LanguageModelAvailability, availability);
        QFETCH(TagClassifierError::Kind, error);
        optIn(optedIn);
        model->setRequiresNewerOperatingSystem(olderSystem);
        model->setAvailability(availability);
        // "grumbles" is in neither the file nor the map, so only the model could decide it.
        const auto result = classify("[grumbles]");
        QCOMPARE(errorKind(*result), error);
        QVERIFY(model->requests().isEmpty());
        // A failure stores nothing: no cache key and no custom tag file.
        QCOMPARE(storedCache(), std::nullopt);
        QVERIFY(!QFile::exists(CustomTagStore::fileURL()));
    }

    void anEmptyTagFails_data()
    {
        QTest::addColumn<QString>("tag");
        // Both reduce to nothing once spaces and the surrounding brackets are removed.
        QTest::newRow("spaces") << "   ";
        QTest::newRow("brackets around spaces") << "[   ]";
    }

    void anEmptyTagFails()
    {
        QFETCH(QString, tag);
        optIn(true);
        const auto result = classify(tag);
        // The empty check comes before any model request even when opted in, and its reason is
        // EmptyTag inside ClassificationFailed.
        QCOMPARE(errorKind(*result), TagClassifierError::Kind::ClassificationFailed);
        QVERIFY(std::get<TagClassifierInternalError>((*result)->error().underlying) == TagClassifierInternalError::EmptyTag);
        QVERIFY(model->requests().isEmpty());
    }

    void theModelIsAskedWithTheFixedPromptAndItsAnswerKept()
    {
        optIn(true);
        const auto result = classify("  [Grumbles Loudly] ");
        // The model's answer is asynchronous: the request stays pending and the slot empty until
        // the test replies.
        QVERIFY(!result->has_value());
        QCOMPARE(model->pendingCount(), 1);

        const ScriptedLanguageModel::Request request = model->requests().first();
        const QString prompt = QStringLiteral(
            "You are classifying voice direction tags used in audio post-production scripts.\n"
            "The four categories are:\n"
            "- emotion: tags that describe emotional state (e.g., excited, sad, warm, fearful)\n"
            "- vocal: tags that describe vocal style or sound (e.g., whispers, sighs, laughs, shouting)\n"
            "- pacing: tags that describe timing or rhythm (e.g., pause, beat, slowly, quickly)\n"
            "- character: tags that describe character or delivery style (e.g., sarcastically, deadpan, accent)\n"
            "\n"
            "Classify this tag: ");
        // The length pins the exact prefix, 480 UTF-16 units, before the tag is appended.
        QCOMPARE(prompt.size(), 480);
        // The tag goes in with brackets and outer spaces removed but its case kept, so the model
        // sees "Grumbles Loudly" while the key is lowercase.
        QCOMPARE(request.prompt, prompt + QStringLiteral("Grumbles Loudly"));
        // The model's reply is limited to the four lowercase names, under the schema name that
        // decoding errors later quote.
        QCOMPARE(request.choice, (LanguageModelChoice{"ClassifiedTagCategory", {"emotion", "vocal", "pacing", "character"}}));
        QVERIFY(request.includeSchemaInPrompt);
        QCOMPARE(request.options.sampling, LanguageModelOptions::Sampling::Greedy);
        QCOMPARE(request.options.temperature, std::optional(0.0));
        QCOMPARE(request.options.maximumResponseTokens, std::optional(16));
        QCOMPARE(model->sessions().size(), 1);
        // One session for ContentTagging, with fixed instructions, serves the classifier's
        // requests.
        QCOMPARE(model->sessions().first().useCase, LanguageModelUseCase::ContentTagging);
        QCOMPARE(model->sessions().first().instructions,
                 QStringLiteral("Classify short voice direction tags into exactly one app category."));

        // Replying "vocal" gives Vocal; the answer is cached under "grumbles loudly" and
        // remembered in the file with the label as typed, enabled and marked as model-classified.
        QVERIFY(model->replyToOldest(QStringLiteral("vocal")));
        QCOMPARE(answer(*result), TagCategory::Vocal);
        QCOMPARE(storedCache(), storedMap({{"grumbles loudly", "Vocal"}}));
        const QList<CustomTag> file = CustomTagStore::load();
        QCOMPARE(file.size(), 1);
        QCOMPARE(file[0].label, QStringLiteral("Grumbles Loudly"));
        QCOMPARE(file[0].category, QStringLiteral("Vocal"));
        QVERIFY(file[0].isEnabled);
        QVERIFY(file[0].wasClassifiedByLLM);

        // Now the file answers, through the same session-free path.
        QCOMPARE(answer(*classify("grumbles loudly")), TagCategory::Vocal);
        // Still one request in total: the second answer came from the file.
        QCOMPARE(model->requests().size(), 1);
    }

    void aModelAnswerNotRememberedLeavesTheFileAlone()
    {
        optIn(true);
        // With remember false the cache still gets the answer, but the custom tag file is never
        // created.
        const auto result = classify("grumbles", std::nullopt, false);
        QVERIFY(model->replyToOldest(QStringLiteral("pacing")));
        QCOMPARE(answer(*result), TagCategory::Pacing);
        QVERIFY(!QFile::exists(CustomTagStore::fileURL()));
        QCOMPARE(storedCache(), storedMap({{"grumbles", "Pacing"}}));
    }

    void rememberingUpdatesTheEntryWithTheSameKey()
    {
        const QUuid id = QUuid::createUuid();
        // An existing entry with the same key but disabled: it does not answer the tag, so the
        // model is asked.
        QVERIFY(CustomTagStore::save({CustomTag{id, "Grumbles", "Emotion", false, false}}));
        optIn(true);
        const auto result = classify("[grumbles]");
        QVERIFY(model->replyToOldest(QStringLiteral("character")));
        QCOMPARE(answer(*result), TagCategory::Character);
        // The same entry is updated in place, keeping id, label and disabled state, with the new
        // category and the model flag set; no second entry is added.
        QCOMPARE(CustomTagStore::load(), (QList<CustomTag>{CustomTag{id, "Grumbles", "Character", false, true}}));
    }

    void failedModelRequests_data()
    {
        QTest::addColumn<QString>("answer"); // empty: the request fails
        QTest::addColumn<LanguageModelError::Kind>("kind");
        // Only the four lowercase names decode: "Vocal" fails on case, and "stress" is a
        // TagCategory but not a model choice.
        QTest::newRow("capitalised answer") << "Vocal" << LanguageModelError::Kind::DecodingFailure;
        QTest::newRow("stress") << "stress" << LanguageModelError::Kind::DecodingFailure;
        // The model's own error must reach the caller unchanged, detail included.
        QTest::newRow("model error") << "" << LanguageModelError::Kind::GenerationFailed;
    }

    void failedModelRequests()
    {
        QFETCH(QString, answer);
        QFETCH(LanguageModelError::Kind, kind);
        optIn(true);
        const auto result = classify("grumbles");
        const LanguageModelError modelError{LanguageModelError::Kind::GenerationFailed, "guardrail"};
        QVERIFY(model->replyToOldest(answer.isEmpty() ? Result<QString, LanguageModelError>(failure(modelError))
                                                      : Result<QString, LanguageModelError>(answer)));
        QCOMPARE(errorKind(*result), TagClassifierError::Kind::ClassificationFailed);
        // The underlying cause sits in a variant; here it must hold a LanguageModelError.
        const auto *underlying = std::get_if<LanguageModelError>(&result->value().error().underlying);
        QVERIFY(underlying);
        QCOMPARE(underlying->kind, kind);
        if (answer.isEmpty())
            QCOMPARE(*underlying, modelError);
        else
            QVERIFY(underlying->detail.contains(answer) && underlying->detail.contains("ClassifiedTagCategory"));
        QCOMPARE(storedCache(), std::nullopt);
        QVERIFY(!QFile::exists(CustomTagStore::fileURL()));
    }

    void overlappingClassificationsShareOneSession()
    {
        optIn(true);
        const auto first = classify("grumbles");
        const auto second = classify("mutters");
        // Same key as first, asked while first is still pending; it is not merged with it but sent
        // as a third request.
        const auto again = classify("[Grumbles]");
        QCOMPARE(model->pendingCount(), 3);
        QCOMPARE(model->sessions().size(), 1);

        // Answers come back in any order; the last answer for a key wins.
        QVERIFY(model->replyTo(1, QStringLiteral("vocal")));
        // Answered requests leave the pending list, so index 1 is first "mutters", then
        // "[Grumbles]", and index 0 is the original "grumbles".
        QVERIFY(model->replyTo(1, QStringLiteral("emotion")));
        QVERIFY(model->replyTo(0, QStringLiteral("pacing")));
        QCOMPARE(answer(*first), TagCategory::Pacing);
        QCOMPARE(answer(*second), TagCategory::Vocal);
        QCOMPARE(answer(*again), TagCategory::Emotion);
        // "grumbles" was cached as Emotion, then overwritten by Pacing, the later reply.
        QCOMPARE(storedCache(), storedMap({{"grumbles", "Pacing"}, {"mutters", "Vocal"}}));
    }

    void aModelThatRefusesOverlappingRequestsFailsTheLaterOne()
    {
        optIn(true);
        model->setRejectsOverlappingRequests(true);
        const auto first = classify("grumbles");
        const auto second = classify("mutters");
        // The refusal is not delivered inside classify but on a later pass of the event loop.
        QVERIFY(!second->has_value());
        QCoreApplication::processEvents();
        QCOMPARE(errorKind(*second), TagClassifierError::Kind::ClassificationFailed);
        // It surfaces as ConcurrentRequests inside ClassificationFailed, while the first request
        // still completes.
        QCOMPARE(std::get<LanguageModelError>(second->value().error().underlying).kind,
                 LanguageModelError::Kind::ConcurrentRequests);
        QVERIFY(model->replyToOldest(QStringLiteral("vocal")));
        QCOMPARE(answer(*first), TagCategory::Vocal);
    }

    void anAnswerOutlivesItsCallerButNotTheClassifier()
    {
        optIn(true);
        const auto result = classify("grumbles");
        // With the caller gone the callback is not run, yet the answer is still cached and
        // remembered in the file.
        caller.reset();
        QVERIFY(model->replyToOldest(QStringLiteral("vocal")));
        QVERIFY(!result->has_value());
        QCOMPARE(storedCache(), storedMap({{"grumbles", "Vocal"}}));
        QCOMPARE(CustomTagStore::load().size(), 1);

        caller = std::make_unique<QObject>();
        const auto orphan = classify("mutters");
        // With the classifier gone before the reply, nothing is delivered or stored.
        classifier.reset();
        QVERIFY(model->replyToOldest(QStringLiteral("vocal")));
        QVERIFY(!orphan->has_value());
        QCOMPARE(storedCache(), storedMap({{"grumbles", "Vocal"}}));
    }

    void anExcludedCustomTagLetsTheOthersDecide()
    {
        const QUuid id = QUuid::createUuid();
        // Two entries share id, so excluding it hides both, leaving only the disabled "grumbles"
        // entry, which cannot answer.
        QVERIFY(CustomTagStore::save({CustomTag{id, "whispers", "Emotion", true, false},
                                      CustomTag{QUuid::createUuid(), "grumbles", "Emotion", false, false},
                                      CustomTag{id, "grumbles", "Pacing", true, false}}));
        // Each call passes remember as false, so the file stays as saved; with its custom entry
        // excluded, "whispers" falls back to the map's Vocal.
        QCOMPARE(answer(*classify("whispers", id, false)), TagCategory::Vocal);
        // "grumbles" has no other enabled entry and no map entry, so, opted out, it fails.
        QCOMPARE(errorKind(*classify("grumbles", id, false)), TagClassifierError::Kind::UserOptedOut);
        QCOMPARE(answer(*classify("grumbles", std::nullopt, false)), TagCategory::Pacing);
    }

    void currentAvailability_data()
    {
        QTest::addColumn<bool>("olderSystem");
        QTest::addColumn<LanguageModelAvailability>("modelAnswer");
        QTest::addColumn<IntelligenceAvailability>("expected");
        using A = LanguageModelAvailability;
        using I = IntelligenceAvailability;
        // An older system reports RequiresMacOSTahoe without asking the model; OtherReason reads
        // as DeviceNotEligible.
        QTest::newRow("older system") << true << A::Available << I::RequiresMacOSTahoe;
        QTest::newRow("available") << false << A::Available << I::Available;
        QTest::newRow("not eligible") << false << A::DeviceNotEligible << I::DeviceNotEligible;
        QTest::newRow("switched off") << false << A::AppleIntelligenceNotEnabled << I::AppleIntelligenceDisabled;
        QTest::newRow("not ready") << false << A::ModelNotReady << I::ModelNotReady;
        QTest::newRow("other reason") << false << A::OtherReason << I::DeviceNotEligible;
    }

    void currentAvailability()
    {
        QFETCH(bool, olderSystem);
        QFETCH(LanguageModelAvailability, modelAnswer);
        QFETCH(IntelligenceAvailability, expected);
        model->setRequiresNewerOperatingSystem(olderSystem);
        model->setAvailability(modelAnswer);
        QCOMPARE(currentIntelligenceAvailability(*model), expected);
        // The model's availability is read once, or never on an older system.
        QCOMPARE(model->availabilityReads(LanguageModelUseCase::General), olderSystem ? 0 : 1);
    }

    void availabilityIsReusedForFiveSeconds()
    {
        // The first read asks the model and starts the five-second window.
        QCOMPARE(classifier->availability(), IntelligenceAvailability::Available);
        model->setAvailability(LanguageModelAvailability::ModelNotReady);
        // At 4999 ms the kept answer is reused despite the model's change.
        clock->advance(4999ms);
        QCOMPARE(classifier->availability(), IntelligenceAvailability::Available);
        // A wall clock set back does not extend the answer's life.
        clock->setNow(clock->now().addDays(-1));
        // That makes 5000 ms elapsed by the fake clock's advances, so the window has closed and
        // the model is read a second time.
        clock->advance(1ms);
        QCOMPARE(classifier->availability(), IntelligenceAvailability::ModelNotReady);
        QCOMPARE(model->availabilityReads(LanguageModelUseCase::General), 2);
    }

    void prewarming_data()
    {
        QTest::addColumn<bool>("optedIn");
        QTest::addColumn<LanguageModelAvailability>("availability");
        QTest::addColumn<bool>("olderSystem");
        QTest::addColumn<bool>("prewarmed");
        using A = LanguageModelAvailability;
        // Only opted in, available and not on an older system does prewarming open a session.
        QTest::newRow("opted in, available") << true << A::Available << false << true;
        QTest::newRow("opted out") << false << A::Available << false << false;
        QTest::newRow("not ready") << true << A::ModelNotReady << false << false;
        QTest::newRow("older system") << true << A::Available << true << false;
    }

    void prewarming()
    {
        QFETCH(bool, optedIn);
        QFETCH(LanguageModelAvailability, availability);
        QFETCH(bool, olderSystem);
        QFETCH(bool, prewarmed);
        optIn(optedIn);
        model->setAvailability(availability);
        model->setRequiresNewerOperatingSystem(olderSystem);
        classifier->prewarmIfEnabled();
        QCOMPARE(model->sessions().size(), prewarmed ? 1 : 0);
        if (!prewarmed)
            return;
        QCOMPARE(model->sessions().first().prewarmCount, 1);
        // The prewarmed session serves the requests.
        classify("grumbles");
        // No second session: the classification reused the prewarmed one.
        QCOMPARE(model->sessions().size(), 1);
        QCOMPARE(model->requests().size(), 1);
    }

    void removingCachedAnswers()
    {
        classifier->cacheCategory(TagCategory::Vocal, "grumbles");
        classifier->cacheCategory(TagCategory::Pacing, "mutters");
        // The key is normalized before removal, so "  [GRUMBLES] " removes "grumbles".
        classifier->removeCachedCategory("  [GRUMBLES] ");
        QCOMPARE(storedCache(), storedMap({{"mutters", "Pacing"}}));

        // The stored entry is deleted behind the classifier's back while its memory still holds
        // "mutters".
        defaults->remove(PreferenceKey::tagClassificationCache);
        // A tag that normalizes to empty is ignored and writes nothing.
        classifier->removeCachedCategory("[  ]");
        QVERIFY(!defaults->contains(PreferenceKey::tagClassificationCache));
        // A key that is not cached still rewrites the stored cache.
        classifier->removeCachedCategory("unknown");
        // The rewrite comes from memory, restoring "mutters".
        QCOMPARE(storedCache(), storedMap({{"mutters", "Pacing"}}));
    }

    void withoutAModelServerThisSystemHasNoModel()
    {
        // The test environment's settings send the model to a port where
        // nothing answers. The first read answers at once ("not ready"); the
        // look at the server goes on in the background and is told.
        TagClassifier onThisSystem(*defaults);
        optIn(true);
        // The spy catches the background look finishing; QTRY polls until the availability settles
        // on DeviceNotEligible.
        QSignalSpy changed(&onThisSystem, &TagClassifier::availabilityChanged);
        onThisSystem.availability();
        QTRY_COMPARE(onThisSystem.availability(), IntelligenceAvailability::DeviceNotEligible);
        QVERIFY(!changed.isEmpty());
        Classified outcome;
        // With no model the classification fails before classify returns, so outcome is checked
        // without waiting.
        onThisSystem.classify("grumbles", std::nullopt, true, caller.get(),
                       [&](Result<TagCategory, TagClassifierError> result) { outcome = std::move(result); });
        QCOMPARE(errorKind(outcome), TagClassifierError::Kind::IntelligenceUnavailable);
        // Prewarming with no usable model is only checked to return.
        onThisSystem.prewarmIfEnabled();
    }

    // A tag typed in the first seconds after launch, before the server was
    // looked at: the look is awaited and the server files the tag, rather
    // than the tag being handed to the user as if no model were ready.
    void aTagTypedBeforeTheFirstLookWaitsForIt()
    {
        LoopbackModelServer server;
        QVERIFY(server.listen());
        // The chooser answers every chat request with "pacing"; holding the models path keeps the
        // first look at the server from finishing.
        server.setChooser([](const QString &, const QStringList &) { return QStringLiteral("pacing"); });
        server.setHolding(LoopbackModelServer::modelsPath, true);
        defaults->setString(PreferenceKey::languageModelServerURL, server.baseURL());
        optIn(true);
        LocalServerLanguageModel launched(*defaults);
        TagClassifier onThisSystem(*defaults, launched);
        Classified outcome;
        onThisSystem.classify("lingers", std::nullopt, false, caller.get(),
                              [&](Result<TagCategory, TagClassifierError> result) { outcome = std::move(result); });
        QTRY_COMPARE(server.heldCount(LoopbackModelServer::modelsPath), 1);
        // After the look is held and the event loop has run, the classification is still waiting
        // rather than failed as not ready.
        QCoreApplication::processEvents();
        QVERIFY(!outcome);
        server.stopHolding(LoopbackModelServer::modelsPath);
        // Releasing the look lets the classification go on to the chat request and finish.
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(answer(outcome), TagCategory::Pacing);
        const QList<RecordedRequest> asked = server.requests(LoopbackModelServer::chatPath);
        // The chat request body carries the prompt ending in the bare tag.
        QVERIFY(std::ranges::any_of(asked, [](const RecordedRequest &request) {
            return request.body.contains("Classify this tag: lingers");
        }));
    }

    // The application's classifier and the shared model it asks live until
    // the application object goes; a run that quits while the model server
    // has not answered yet must end cleanly, not tear down network objects
    // after the application object is gone.
    void quittingWhileTheModelIsAskedEndsCleanly_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("heldPath");
        // "probe" holds the models path so quitting happens during the first look; "classify"
        // holds the chat path so it happens mid-request.
        QTest::newRow("looking at the server") << "probe" << LoopbackModelServer::modelsPath;
        QTest::newRow("classifying a tag") << "classify" << LoopbackModelServer::chatPath;
    }
    void quittingWhileTheModelIsAskedEndsCleanly()
    {
        QFETCH(QString, mode);
        QFETCH(QString, heldPath);
        LoopbackModelServer server;
        QVERIFY(server.listen());
        server.setHolding(heldPath, true);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        {
            // Settings go where the child finds them through XDG_CONFIG_HOME, written in a block
            // that ends before the child starts.
            Preferences settings(home.filePath(QStringLiteral("config/Quillora/Quillora.conf")));
            settings.setString(PreferenceKey::languageModelServerURL, server.baseURL());
            settings.setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
        }
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(environment);
        // The helper program comes from the QUILLORA_QUIT_WHILE_CLASSIFYING build macro and gets
        // the mode as its argument.
        process.start(QStringLiteral(QUILLORA_QUIT_WHILE_CLASSIFYING), {mode});
        QVERIFY(process.waitForStarted());
        // Stops waiting early if the child exits, so the next line fails at once instead of after
        // the timeout.
        QTRY_VERIFY2_WITH_TIMEOUT(server.heldCount(heldPath) > 0 || process.state() != QProcess::Running,
                                  "the request never reached the server", 20000);
        QCOMPARE(process.state(), QProcess::Running);
        // The quit command goes to the child's standard input while its request is still held by
        // the server.
        process.write("quit\n");
        QVERIFY(process.waitForFinished(30000));
        const QByteArray errors = process.readAllStandardError();
        // A nonzero exit or a crash fails with the child's standard error as the message.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
        // Qt's complaints about objects outliving their thread or the
        // application object come on standard error, with a normal exit.
        QVERIFY2(errors.isEmpty(), errors.constData());
    }
};

// Runs on a core application without a GUI; the tests need only its event loop.
QTEST_GUILESS_MAIN(TestTagClassifier)
#include "tst_TagClassifier.moc"
