#include "tags/TagClassifier.h"

#include "tags/CustomTagStore.h"
#include "tags/TagItem.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>

namespace quillora {

IntelligenceAvailability currentIntelligenceAvailability(const LanguageModelSystem &models)
{
    if (models.requiresNewerOperatingSystem())
        return IntelligenceAvailability::RequiresMacOSTahoe;
    switch (models.availability(LanguageModelUseCase::General)) {
    case LanguageModelAvailability::Available:
        return IntelligenceAvailability::Available;
    case LanguageModelAvailability::AppleIntelligenceNotEnabled:
        return IntelligenceAvailability::AppleIntelligenceDisabled;
    case LanguageModelAvailability::ModelNotReady:
        return IntelligenceAvailability::ModelNotReady;
    case LanguageModelAvailability::DeviceNotEligible:
    case LanguageModelAvailability::OtherReason:
        break;
    }
    return IntelligenceAvailability::DeviceNotEligible;
}

namespace {
constexpr std::array<ClassifiedTagCategory, 4> allClassifiedTagCategories{
    ClassifiedTagCategory::Emotion, ClassifiedTagCategory::Vocal, ClassifiedTagCategory::Pacing,
    ClassifiedTagCategory::Character};
} // namespace

QString rawValue(ClassifiedTagCategory category)
{
    switch (category) {
    case ClassifiedTagCategory::Emotion: return QStringLiteral("emotion");
    case ClassifiedTagCategory::Vocal: return QStringLiteral("vocal");
    case ClassifiedTagCategory::Pacing: return QStringLiteral("pacing");
    case ClassifiedTagCategory::Character: return QStringLiteral("character");
    }
    return {};
}

TagCategory tagCategory(ClassifiedTagCategory category)
{
    switch (category) {
    case ClassifiedTagCategory::Emotion: return TagCategory::Emotion;
    case ClassifiedTagCategory::Vocal: return TagCategory::Vocal;
    case ClassifiedTagCategory::Pacing: return TagCategory::Pacing;
    case ClassifiedTagCategory::Character: return TagCategory::Character;
    }
    return TagCategory::Emotion;
}

LanguageModelChoice classifiedTagCategorySchema()
{
    LanguageModelChoice choice{QStringLiteral("ClassifiedTagCategory"), {}};
    for (ClassifiedTagCategory category : allClassifiedTagCategories)
        choice.allowedValues.append(rawValue(category));
    return choice;
}

Result<ClassifiedTagCategory, LanguageModelError> classifiedTagCategory(const QString &generatedContent)
{
    for (ClassifiedTagCategory category : allClassifiedTagCategories)
        if (generatedContent == rawValue(category))
            return category;
    return failure(LanguageModelError{
        LanguageModelError::Kind::DecodingFailure,
        QStringLiteral("Unexpected value \"%1\" for ClassifiedTagCategory").arg(generatedContent)});
}

QString TagClassifierError::description() const
{
    switch (kind) {
    case Kind::ClassificationFailed:
        if (std::holds_alternative<TagClassifierInternalError>(underlying))
            return QStringLiteral("The tag is empty.");
        if (const auto *model = std::get_if<LanguageModelError>(&underlying))
            return QStringLiteral("The tag could not be classified: %1").arg(model->description());
        return QStringLiteral("The tag could not be classified.");
    case Kind::IntelligenceUnavailable:
        return QStringLiteral("The on-device language model is not available.");
    case Kind::UserOptedOut:
        return QStringLiteral("Classifying tags with the on-device language model is switched off.");
    case Kind::ModelNotReady:
        return QStringLiteral("The on-device language model is not ready yet.");
    }
    return {};
}

const QString TagClassifier::sessionInstructions =
    QStringLiteral("Classify short voice direction tags into exactly one app category.");

const QString TagClassifier::promptPrefix = QStringLiteral(
    "You are classifying voice direction tags used in audio post-production scripts.\n"
    "The four categories are:\n"
    "- emotion: tags that describe emotional state (e.g., excited, sad, warm, fearful)\n"
    "- vocal: tags that describe vocal style or sound (e.g., whispers, sighs, laughs, shouting)\n"
    "- pacing: tags that describe timing or rhythm (e.g., pause, beat, slowly, quickly)\n"
    "- character: tags that describe character or delivery style (e.g., sarcastically, deadpan, accent)\n"
    "\n"
    "Classify this tag: ");

TagClassifier::TagClassifier(Preferences &defaults, LanguageModelSystem &models, Clock &clock, QObject *parent)
    : QObject(parent), defaults_(defaults), models_(models), clock_(clock)
{
    // A stored cache that is not a dictionary of texts is ignored (and stays
    // as it is until the next answer replaces it).
    if (const auto stored = defaults_.dictionary(PreferenceKey::tagClassificationCache)) {
        QHash<QString, QString> cache;
        bool valid = true;
        for (auto it = stored->constBegin(); it != stored->constEnd() && valid; ++it) {
            valid = it.value().typeId() == QMetaType::QString;
            cache.insert(it.key(), it.value().toString());
        }
        if (valid)
            cache_ = std::move(cache);
    }
    // The 5-second reuse spares a model that is asked at once; one that
    // learns its state in the background tells when it changed, and then the
    // answer kept would be out of date.
    // The launch's prewarm may have come before the model was known.
    models_.onAvailabilityChange(this, [this] {
        availabilityCache_.reset();
        emit availabilityChanged();
        prewarmIfEnabled();
    });
}

TagClassifier::~TagClassifier() = default;

TagClassifier &TagClassifier::shared()
{
    // Lives as long as the application object: its model session holds
    // network objects, which must go before the application object does.
    // Its post routine is added after the shared model's (made first, just
    // below), so it runs before the model goes.
    static TagClassifier *instance = nullptr;
    if (!instance) {
        instance = new TagClassifier(Preferences::shared(), LanguageModelSystem::shared());
        qAddPostRoutine([] { delete std::exchange(instance, nullptr); });
    }
    return *instance;
}

IntelligenceAvailability TagClassifier::availability()
{
    // Monotonic time, so that a wall clock set back cannot keep an old answer.
    const std::chrono::milliseconds now = clock_.elapsed();
    if (availabilityCache_ && now - availabilityCache_->checkedAt < availabilityLifetime)
        return availabilityCache_->value;
    const IntelligenceAvailability value = currentIntelligenceAvailability(models_);
    availabilityCache_ = CheckedAvailability{value, now};
    return value;
}

void TagClassifier::prewarmIfEnabled()
{
    if (!defaults_.useAppleIntelligenceForTags())
        return;
    if (availability() != IntelligenceAvailability::Available)
        return;
    if (models_.requiresNewerOperatingSystem())
        return;
    makeSession()->prewarm();
}

void TagClassifier::classify(const QString &tag, const std::optional<QUuid> &excludingCustomTagID,
                             bool rememberAsCustomTag, QObject *context, Completion done, Filed filed)
{
    const QPointer<QObject> caller(context);
    auto finish = [caller, done](Result<TagCategory, TagClassifierError> result) {
        if (caller)
            done(std::move(result));
    };

    const QString label = CustomTagStore::normalizedTagText(tag);
    const QString key = TagItem::canonicalKey(label);
    if (key.isEmpty())
        return finish(failure(TagClassifierError{TagClassifierError::Kind::ClassificationFailed,
                                                 TagClassifierInternalError::EmptyTag}));

    std::optional<TagCategory> known = CustomTagStore::category(label, excludingCustomTagID);
    if (!known)
        known = TagItem::canonicalCategory(label);
    if (known) {
        cacheCategory(*known, key);
        return finish(*known);
    }

    if (const auto cached = cache_.constFind(key); cached != cache_.constEnd())
        if (const std::optional<TagCategory> category = parseTagCategory(cached.value()))
            return finish(*category);

    if (!defaults_.useAppleIntelligenceForTags())
        return finish(failure(TagClassifierError{TagClassifierError::Kind::UserOptedOut, {}}));
    if (models_.requiresNewerOperatingSystem())
        return finish(failure(TagClassifierError{TagClassifierError::Kind::IntelligenceUnavailable, {}}));

    classifyWithModel(label, [this, key, label, rememberAsCustomTag, caller, filed = std::move(filed),
                              finish](Result<TagCategory, TagClassifierError> answer) {
        if (answer) {
            cacheCategory(*answer, key);
            // The answer counts either way (the cache keeps it); how the
            // filing went is the caller's to tell, a failure included. With
            // no caller left, a file that could not be read in full is not
            // moved aside: nobody could be told where it went.
            if (rememberAsCustomTag && (caller || !CustomTagStore::read().isPartial())) {
                const auto filing = CustomTagStore::upsert(label, *answer, true);
                if (caller && filed)
                    filed(filing);
            }
        }
        finish(std::move(answer));
    });
}

void TagClassifier::classifyWithModel(const QString &label, Completion done)
{
    const LanguageModelAvailability availability = models_.availability(LanguageModelUseCase::ContentTagging);
    // Just after launch the model may not have been looked at yet: what is
    // assumed until then ("not ready") would send the tag to the user,
    // while the model may well answer. The first look is always told.
    if (!models_.isAvailabilityKnown()) {
        connect(
            this, &TagClassifier::availabilityChanged, this,
            [this, label, done = std::move(done)]() mutable { classifyWithModel(label, std::move(done)); },
            Qt::SingleShotConnection);
        return;
    }
    switch (availability) {
    case LanguageModelAvailability::Available:
        break;
    case LanguageModelAvailability::ModelNotReady:
        return done(failure(TagClassifierError{TagClassifierError::Kind::ModelNotReady, {}}));
    case LanguageModelAvailability::DeviceNotEligible:
    case LanguageModelAvailability::AppleIntelligenceNotEnabled:
    case LanguageModelAvailability::OtherReason:
        return done(failure(TagClassifierError{TagClassifierError::Kind::IntelligenceUnavailable, {}}));
    }

    LanguageModelOptions options;
    options.sampling = LanguageModelOptions::Sampling::Greedy;
    options.temperature = 0.0;
    options.maximumResponseTokens = 16;
    // The reply is bound to this classifier: it writes the cache.
    makeSession()->respond(promptPrefix + label, classifiedTagCategorySchema(), true, options, this,
                           [done = std::move(done)](Result<QString, LanguageModelError> reply) {
                               auto category = reply ? classifiedTagCategory(*reply)
                                                     : Result<ClassifiedTagCategory, LanguageModelError>(
                                                           failure(reply.error()));
                               if (!category)
                                   return done(failure(TagClassifierError{
                                       TagClassifierError::Kind::ClassificationFailed, category.error()}));
                               done(tagCategory(*category));
                           });
}

std::shared_ptr<LanguageModelSession> TagClassifier::makeSession()
{
    if (!cachedSession_)
        cachedSession_ = models_.makeSession(LanguageModelUseCase::ContentTagging, sessionInstructions);
    return cachedSession_;
}

void TagClassifier::removeCachedCategory(const QString &tag)
{
    const QString key = TagItem::canonicalKey(tag);
    if (key.isEmpty())
        return;
    cache_.remove(key);
    storeCache();
}

void TagClassifier::cacheCategory(TagCategory category, const QString &key)
{
    cache_.insert(key, rawValue(category));
    storeCache();
}

void TagClassifier::storeCache()
{
    QVariantMap stored;
    for (auto it = cache_.constBegin(); it != cache_.constEnd(); ++it)
        stored.insert(it.key(), it.value());
    defaults_.setDictionary(PreferenceKey::tagClassificationCache, stored);
}

} // namespace quillora
