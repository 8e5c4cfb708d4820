#pragma once

#include "model/TagCategory.h"
#include "platform/system/Clock.h"
#include "platform/languagemodel/LanguageModel.h"
#include "platform/system/Preferences.h"
#include "platform/Result.h"
#include "tags/CustomTagStore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quillora {

// Whether tags can be classified by the on-device language model, and if not,
// why.
enum class IntelligenceAvailability {
    Available,
    RequiresMacOSTahoe,        // the operating system is too old for the model
    AppleIntelligenceDisabled, // the model is switched off by the user
    DeviceNotEligible,         // the device cannot run it, or another reason
    ModelNotReady,             // the model is not ready yet
};

// The system's answer right now (asks the model every time).
IntelligenceAvailability currentIntelligenceAvailability(const LanguageModelSystem &models = LanguageModelSystem::shared());

// The categories the model may answer with. It never answers stress: only the
// user files a tag under stress.
enum class ClassifiedTagCategory { Emotion, Vocal, Pacing, Character };

// "emotion", "vocal", "pacing", "character".
QString rawValue(ClassifiedTagCategory category);
TagCategory tagCategory(ClassifiedTagCategory category);
// The guided-answer schema: a choice among exactly the four raw values.
LanguageModelChoice classifiedTagCategorySchema();
// The category whose raw value equals the model's answer exactly; any other
// answer is a decoding failure naming the value and the type.
Result<ClassifiedTagCategory, LanguageModelError> classifiedTagCategory(const QString &generatedContent);

enum class TagClassifierInternalError { EmptyTag };

// Why a tag could not be classified. Callers decide what, if anything, to
// show; description() is for traces.
struct TagClassifierError {
    enum class Kind {
        ClassificationFailed,    // empty tag, or the model's request failed (see `underlying`)
        IntelligenceUnavailable, // the model cannot be used here
        UserOptedOut,            // nothing knows the tag and the user did not opt in to the model
        ModelNotReady,           // the model is not ready yet
    };
    Kind kind = Kind::ClassificationFailed;
    std::variant<std::monostate, TagClassifierInternalError, LanguageModelError> underlying;

    QString description() const;
};

// Finds the category of a tag: in the custom tag file, then in the canonical
// map, then in its cache of earlier answers, and only then, when the user
// opted in ("useAppleIntelligenceForTags"), by asking the on-device language
// model. Answers are cached by tag key under "tagClassificationCache".
//
// Main thread only. Classifications may overlap: each runs the whole sequence
// and the last answer for a key wins.
class TagClassifier : public QObject {
    Q_OBJECT

public:
    // `defaults`, `models` and `clock` must outlive the classifier.
    explicit TagClassifier(Preferences &defaults, LanguageModelSystem &models = LanguageModelSystem::shared(),
                           Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~TagClassifier() override;

    // The application's classifier, over the shared preferences and model.
    static TagClassifier &shared();

    // The store the opt-in preference ("useAppleIntelligenceForTags") and
    // the cache are read from.
    Preferences &defaults() const { return defaults_; }

    // currentIntelligenceAvailability(), reused for 5 seconds.
    IntelligenceAvailability availability();

    // Loads the model ahead of use when the user opted in and it is available.
    void prewarmIfEnabled();

    using Completion = std::function<void(Result<TagCategory, TagClassifierError>)>;
    // How filing a model answer in the custom tag file went.
    using Filed = std::function<void(const Result<CustomTagSaveReport, CustomTagStoreError> &)>;

    // Classifies a tag text (with or without brackets). `done` runs on this
    // thread: at once when the answer needs no model, later when it does,
    // and never when `context` is destroyed first. With `rememberAsCustomTag`
    // a model answer is filed in the custom tag file as well, and `filed`
    // (before `done`, while `context` exists) tells how that went.
    void classify(const QString &tag, const std::optional<QUuid> &excludingCustomTagID, bool rememberAsCustomTag,
                  QObject *context, Completion done, Filed filed = {});

    // Drops the cached answer for the text's key and rewrites the stored cache.
    void removeCachedCategory(const QString &tag);
    // Records an answer under a key and rewrites the stored cache.
    void cacheCategory(TagCategory category, const QString &key);

    // The one model session, made on first need.
    std::shared_ptr<LanguageModelSession> makeSession();

    // Asks the model for the label's category; a model not looked at yet
    // is waited for.
    void classifyWithModel(const QString &label, Completion done);

    // Tag key to category raw value.
    const QHash<QString, QString> &cache() const { return cache_; }

    static constexpr std::chrono::milliseconds availabilityLifetime{5000};
    static const QString sessionInstructions;
    static const QString promptPrefix;

signals:
    // The model's availability changed (a model that learns it in the
    // background says so); availability() answers afresh.
    void availabilityChanged();

private:
    void storeCache();

    Preferences &defaults_;
    LanguageModelSystem &models_;
    Clock &clock_;
    std::shared_ptr<LanguageModelSession> cachedSession_;
    QHash<QString, QString> cache_;
    struct CheckedAvailability {
        IntelligenceAvailability value;
        std::chrono::milliseconds checkedAt;
    };
    std::optional<CheckedAvailability> availabilityCache_;
};

} // namespace quillora
