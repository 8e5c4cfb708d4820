/*
 * Holds the voice chooser's state: the catalogue's voices, search, scope, filters, sort, selection
 * and preview playback. Every setter goes through assign, which emits the field's signal and
 * changed only on a real change. visibleVoices derives the shown list on demand from voices_,
 * using cached lowercase search texts and per-column collation keys; both caches are dropped when
 * the voices change in more than their favourite flags. Previews run as cancellable tasks:
 * togglePlay queues one, the service reports a start, an error or a completion, and each report is
 * dropped once its token is cancelled.
 */
#include "voices/ChooseVoiceModel.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Clock.h"
#include "platform/formats/Graphemes.h"
#include "platform/logging/StandardOutput.h"
#include "voices/ElevenLabsVoiceCatalogService.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"
#include "voices/VoiceCatalogService.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <array>
#include <vector>

namespace quillora {

namespace {

using Entry = VoiceCatalogEntry;

// Progress is read from the preview service at this period while a preview plays.
constexpr std::chrono::milliseconds progressInterval{30};

// The user's locale's collation, made again only when the locale changed.
const QCollator &currentCollator()
{
    // One collator per thread, rebuilt whenever the default QLocale no longer equals the locale it
    // was made with.
    thread_local std::optional<QCollator> collator;
    const QLocale locale;
    if (!collator || collator->locale() != locale)
        collator.emplace(locale);
    return *collator;
}

// The text an entry sorts by in a column. The quality column sorts hq
// before studio.
QString sortText(const Entry &entry, ChooseVoiceModel::SortKey key)
{
    switch (key) {
    case ChooseVoiceModel::SortKey::Name:
        return entry.name;
    case ChooseVoiceModel::SortKey::Demo: {
        QString gender = rawValue(entry.gender);
        gender[0] = gender[0].toUpper();
        return gender + entry.age; // "Female30s"
    }
    case ChooseVoiceModel::SortKey::Language:
        return rawValue(entry.language);
    case ChooseVoiceModel::SortKey::UseCase:
        return rawValue(entry.useCase);
    case ChooseVoiceModel::SortKey::Quality:
        // Hq gives "0" and every other quality gives "1", so an ascending comparison puts hq
        // first.
        return entry.quality == Entry::Quality::Hq ? QStringLiteral("0") : QStringLiteral("1");
    }
    return {};
}

// The quality column's texts compare as plain text, every other column's
// by the user's locale.
bool isCollated(ChooseVoiceModel::SortKey key)
{
    return key != ChooseVoiceModel::SortKey::Quality;
}

bool inOrder(int comparison, bool ascending)
{
    // Equal values are in order neither way, so the stable sorts keep equal entries in catalogue
    // order.
    return ascending ? comparison < 0 : comparison > 0;
}

} // namespace

ChooseVoiceModel::ChooseVoiceModel(std::shared_ptr<VoiceCatalogService> catalog,
                                   std::shared_ptr<VoicePreviewService> preview,
                                   std::shared_ptr<FavoritesStore> favorites, std::shared_ptr<RecentsStore> recents,
                                   Clock &clock, QObject *parent)
    : QObject(parent),
      catalog_(std::move(catalog)),
      preview_(std::move(preview)),
      favorites_(std::move(favorites)),
      recents_(std::move(recents)),
      clock_(clock)
{
    // Voices that arrive while the chooser is open (the service came back)
    // show as they come.
    QPointer<ChooseVoiceModel> self(this);
    // The handler holds a QPointer, so voices that arrive after the model is destroyed are
    // dropped.
    catalog_->setChangeHandler([self](const QList<Entry> &voices) {
        if (self)
            self->setVoices(voices);
    });
}

// Runs on the system clock.
ChooseVoiceModel::ChooseVoiceModel(std::shared_ptr<VoiceCatalogService> catalog,
                                   std::shared_ptr<VoicePreviewService> preview,
                                   std::shared_ptr<FavoritesStore> favorites, std::shared_ptr<RecentsStore> recents,
                                   QObject *parent)
    : ChooseVoiceModel(std::move(catalog), std::move(preview), std::move(favorites), std::move(recents),
                       Clock::system(), parent)
{
}

ChooseVoiceModel::~ChooseVoiceModel() = default;

template <typename T>
void ChooseVoiceModel::assign(T &field, const T &value, void (ChooseVoiceModel::*signal)())
{
    // Comparing first keeps a repeated set silent. The field's own signal goes out before changed.
    if (field == value)
        return;
    field = value;
    emit(this->*signal)();
    emit changed();
}

void ChooseVoiceModel::setSearch(const QString &search) { assign(search_, search, &ChooseVoiceModel::searchChanged); }
void ChooseVoiceModel::setScope(Entry::Scope scope) { assign(scope_, scope, &ChooseVoiceModel::scopeChanged); }
void ChooseVoiceModel::setFilterLanguage(std::optional<Entry::LanguageCode> language)
{
    assign(filterLanguage_, language, &ChooseVoiceModel::filterLanguageChanged);
}
void ChooseVoiceModel::setFilterGender(std::optional<Entry::Gender> gender)
{
    assign(filterGender_, gender, &ChooseVoiceModel::filterGenderChanged);
}
void ChooseVoiceModel::setFilterUseCase(std::optional<Entry::UseCase> useCase)
{
    assign(filterUseCase_, useCase, &ChooseVoiceModel::filterUseCaseChanged);
}
void ChooseVoiceModel::setFilterQuality(std::optional<Entry::Quality> quality)
{
    assign(filterQuality_, quality, &ChooseVoiceModel::filterQualityChanged);
}
void ChooseVoiceModel::setSelectedID(const std::optional<QString> &voiceID)
{
    assign(selectedID_, voiceID, &ChooseVoiceModel::selectedIDChanged);
}
void ChooseVoiceModel::setSortKey(SortKey key) { assign(sortKey_, key, &ChooseVoiceModel::sortKeyChanged); }
void ChooseVoiceModel::setSortAscending(bool ascending)
{
    assign(sortAscending_, ascending, &ChooseVoiceModel::sortAscendingChanged);
}
void ChooseVoiceModel::setPlayingID(const std::optional<QString> &voiceID)
{
    assign(playingID_, voiceID, &ChooseVoiceModel::playingIDChanged);
}
void ChooseVoiceModel::setLoadingPreviewID(const std::optional<QString> &voiceID)
{
    assign(loadingPreviewID_, voiceID, &ChooseVoiceModel::loadingPreviewIDChanged);
}
void ChooseVoiceModel::setPreviewErrorIDs(const QSet<QString> &voiceIDs)
{
    assign(previewErrorIDs_, voiceIDs, &ChooseVoiceModel::previewErrorIDsChanged);
}
void ChooseVoiceModel::setCurrentPreviewInfo(const std::optional<PreviewPlaybackInfo> &info)
{
    assign(currentPreviewInfo_, info, &ChooseVoiceModel::currentPreviewInfoChanged);
}
void ChooseVoiceModel::setPreviewProgress(double progress)
{
    assign(previewProgress_, progress, &ChooseVoiceModel::previewProgressChanged);
}

void ChooseVoiceModel::setVoices(const QList<Entry> &voices)
{
    // An identical list emits nothing at all.
    if (voices_ == voices)
        return;
    // Each old entry is compared with its favourite flag taken from the new one. The result is
    // true only when the lists line up entry for entry and differ in isFavorite alone, as
    // toggleFavorite and clearFavorites make them.
    const bool onlyFavoritesChanged = voices_.size() == voices.size()
        && std::equal(voices_.cbegin(), voices_.cend(), voices.cbegin(), [](const Entry &a, const Entry &b) {
               Entry flagged = a;
               flagged.isFavorite = b.isFavorite;
               return flagged == b;
           });
    voices_ = voices;
    // A favourite change leaves names, descriptions, sorted columns and indices as they were, so
    // the cached search texts and collation keys are kept. Any other change rebuilds the search
    // texts and leaves the keys to be remade on the next sort by each column.
    if (!onlyFavoritesChanged) {
        searchTexts_.clear();
        searchTexts_.reserve(voices_.size());
        for (const Entry &entry : std::as_const(voices_))
            searchTexts_.append({lowercased(entry.name), lowercased(entry.description)});
        for (std::vector<QCollatorSortKey> &keys : collationKeys_)
            keys.clear();
    }
    emit voicesChanged();
    emit changed();
}

const std::vector<QCollatorSortKey> &ChooseVoiceModel::collationKeys(SortKey key) const
{
    // Keys made under another locale would not compare as this locale orders, so a locale change
    // first drops every column's keys.
    const QCollator &collator = currentCollator();
    if (collationLocale_ != collator.locale()) {
        for (std::vector<QCollatorSortKey> &keys : collationKeys_)
            keys.clear();
        collationLocale_ = collator.locale();
    }
    // Keys are cached per column and indexed like voices_. An empty cache for a non-empty list
    // means the keys are not yet made.
    std::vector<QCollatorSortKey> &keys = collationKeys_[size_t(key)];
    if (keys.empty() && !voices_.isEmpty()) {
        // Most columns hold a handful of distinct texts.
        QHash<QString, QCollatorSortKey> made;
        keys.reserve(size_t(voices_.size()));
        for (const Entry &entry : voices_) {
            const QString text = sortText(entry, key);
            // Entries with the same text share one key: 200 voices over 3 languages make 3 keys
            // for the language column.
            auto found = made.constFind(text);
            if (found == made.cend())
                found = made.insert(text, collator.sortKey(text));
            keys.push_back(*found);
        }
    }
    return keys;
}

// --- Catalogue

void ChooseVoiceModel::load()
{
    QPointer<ChooseVoiceModel> self(this);
    // Guarded by a QPointer like the change handler: a result that arrives after the model is gone
    // is dropped.
    catalog_->fetchVoices([self](VoiceCatalogService::FetchResult result) {
        // A failed load keeps what the list shows, without a word.
        if (self && result)
            self->setVoices(*result);
    });
}

QList<VoiceCatalogEntry> ChooseVoiceModel::visibleVoices() const
{
    // Recent IDs are read from the store only for the Recent scope.
    QSet<QString> recentIDs;
    if (scope_ == Entry::Scope::Recent) {
        const QStringList ids = recents_->recentIDs();
        recentIDs = QSet<QString>(ids.cbegin(), ids.cend());
    }
    // The query is trimmed and lowercased once. searchTexts_ holds each entry's lowercased name
    // and description at the same index.
    const QString query = lowercased(trimmedSpacesAndTabs(search_));
    // Whether each language's display name holds the query, by case.
    std::array<bool, size_t(Entry::LanguageCode::ArMS) + 1> languageMatches{};
    // Every voice in a language whose display name holds the query matches, so the names are
    // tested once per language rather than once per voice.
    for (Entry::LanguageCode language : allLanguageCodes())
        languageMatches[size_t(language)] = lowercased(displayName(language)).contains(query);

    std::vector<qsizetype> kept;
    kept.reserve(size_t(voices_.size()));
    for (qsizetype i = 0; i < voices_.size(); ++i) {
        const Entry &entry = voices_[i];
        // Scope is checked first, then the four filters; an unset filter lets everything through.
        if ((scope_ == Entry::Scope::Recent && !recentIDs.contains(entry.id))
            || (scope_ == Entry::Scope::Favorites && !entry.isFavorite))
            continue;
        if ((filterLanguage_ && entry.language != *filterLanguage_)
            || (filterGender_ && entry.gender != *filterGender_)
            || (filterUseCase_ && entry.useCase != *filterUseCase_)
            || (filterQuality_ && entry.quality != *filterQuality_))
            continue;
        // An empty query keeps every entry left. Otherwise the name, the description or the
        // language's name must hold the query.
        if (!query.isEmpty() && !searchTexts_[i].name.contains(query)
            && !searchTexts_[i].description.contains(query) && !languageMatches[size_t(entry.language)])
            continue;
        kept.push_back(i);
    }

    if (isCollated(sortKey_)) {
        const std::vector<QCollatorSortKey> &keys = collationKeys(sortKey_);
        // Indices are sorted rather than entries, so keys[index] stays the key of voices_[index].
        std::stable_sort(kept.begin(), kept.end(), [&keys, this](qsizetype a, qsizetype b) {
            return inOrder(keys[size_t(a)].compare(keys[size_t(b)]), sortAscending_);
        });
    } else {
        // Quality texts are only "0" and "1", compared afresh each time without cached keys.
        std::stable_sort(kept.begin(), kept.end(), [this](qsizetype a, qsizetype b) {
            return inOrder(QString::compare(sortText(voices_[a], sortKey_), sortText(voices_[b], sortKey_)),
                           sortAscending_);
        });
    }

    QList<Entry> visible;
    visible.reserve(qsizetype(kept.size()));
    for (qsizetype index : kept)
        visible.append(voices_[index]);
    return visible;
}

// --- Previews

void ChooseVoiceModel::togglePlay(const QString &voiceID)
{
    // A press on the voice that is loading or playing stops it.
    if (loadingPreviewID_ == voiceID || playingID_ == voiceID) {
        stopPreviewForUser(voiceID);
        return;
    }
    // Otherwise the current task is cancelled and the service stopped. The new voice then starts
    // out loading, with no info, progress 0 and no timer.
    abandonCurrentPreview();
    // The log names the voice that was playing, else the one that was loading, when there was one.
    if (const std::optional<QString> &previous = playingID_ ? playingID_ : loadingPreviewID_)
        AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview stopped by user voiceID=") + *previous);
    preview_->stop();
    setPlayingID(std::nullopt);
    setLoadingPreviewID(voiceID);
    setCurrentPreviewInfo(std::nullopt);
    stopProgressTimer();
    setPreviewProgress(0);
    // The voice's earlier failure mark is cleared for this attempt.
    QSet<QString> errors = previewErrorIDs_;
    errors.remove(voiceID);
    setPreviewErrorIDs(errors);
    AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview play start voiceID=") + voiceID);

    // A voice not in the list goes to the service under the name "Voice".
    QString voiceName = QStringLiteral("Voice");
    const auto found = std::find_if(voices_.cbegin(), voices_.cend(),
                                    [&voiceID](const Entry &entry) { return entry.id == voiceID; });
    if (found != voices_.cend())
        voiceName = found->name;

    // The request starts on the next event-loop turn, like any task; one
    // replaced before then never reaches the preview service.
    const CancellationToken task;
    // currentPreview_ holds the task so that a later press, stop or reset can cancel it.
    currentPreview_ = task;
    QMetaObject::invokeMethod(
        this, [this, task, voiceID, voiceName]() { runPreviewTask(task, voiceID, voiceName); },
        Qt::QueuedConnection);
}

void ChooseVoiceModel::runPreviewTask(const CancellationToken &task, const QString &voiceID,
                                      const QString &voiceName)
{
    // Cancelled while queued: the service is never asked.
    if (task.isCancelled())
        return;
    QPointer<ChooseVoiceModel> self(this);
    // The completion is posted back through the event loop. The token is checked both before and
    // after, since a stop or a new preview can land in between.
    auto onCompletion = [self, task, voiceID]() {
        if (!self || task.isCancelled())
            return;
        QMetaObject::invokeMethod(
            self,
            [self, task, voiceID]() {
                // The user may have stopped or replaced the preview since.
                if (!task.isCancelled())
                    self->handlePreviewCompletedNaturally(voiceID);
            },
            Qt::QueuedConnection);
    };
    auto started = [self, task, voiceID](VoicePreviewService::PlayResult result) {
        // A stopped or replaced request is dropped, its failure unlogged.
        if (!self || task.isCancelled())
            return;
        // A success moves the voice from loading to playing; a failure marks it as failed.
        if (result)
            self->previewStarted(voiceID, *result);
        else
            self->handlePreviewError(voiceID, result.error());
    };
    preview_->play(voiceID, voiceName, task, std::move(onCompletion), std::move(started));
}

void ChooseVoiceModel::previewStarted(const QString &voiceID, const PreviewPlaybackInfo &info)
{
    // A start report for a voice that is no longer loading, because it was replaced or stopped,
    // changes nothing.
    if (loadingPreviewID_ != voiceID)
        return;
    setLoadingPreviewID(std::nullopt);
    setPlayingID(voiceID);
    setCurrentPreviewInfo(info);
    setPreviewProgress(0);
    startProgressTimer();
}

void ChooseVoiceModel::stopPreviewForUser(const QString &voiceID)
{
    AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview stopped by user voiceID=") + voiceID);
    abandonCurrentPreview();
    preview_->stop();
    clearPreviewState();
}

void ChooseVoiceModel::handlePreviewCompletedNaturally(const QString &voiceID)
{
    // A completion for a voice that is neither loading nor playing is stale and changes nothing.
    if (playingID_ != voiceID && loadingPreviewID_ != voiceID)
        return;
    AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview completion fired naturally voiceID=") + voiceID);
    // The task is over, so its token is dropped without cancelling.
    currentPreview_.reset();
    clearPreviewState();
}

void ChooseVoiceModel::handlePreviewError(const QString &voiceID, const VoicePreviewError &error)
{
    if (loadingPreviewID_ != voiceID && playingID_ != voiceID)
        return;
    const QString description = error.description();
    AudioDebugLogger::log(QStringLiteral("ChooseVoiceSheet preview errored out voiceID=") + voiceID
                          + QStringLiteral(", error=") + description);
    StandardOutput::printLine(QStringLiteral("HQ preview generation failed for ") + voiceID + QStringLiteral(": ")
                              + description);
    // The failure mark is added after the state is cleared. It stays until the voice is played
    // again or the previews are reset.
    currentPreview_.reset();
    clearPreviewState();
    QSet<QString> errors = previewErrorIDs_;
    errors.insert(voiceID);
    setPreviewErrorIDs(errors);
}

void ChooseVoiceModel::startProgressTimer()
{
    // The new timer replaces any earlier one held in progressTimer_.
    progressTimer_ = clock_.createTimer();
    setPreviewProgress(0);
    progressTimer_->setRepeating(true);
    // The tick comes from the event loop already; the progress is set at
    // once, so a tick can never land after the preview state was cleared.
    progressTimer_->setCallback([this]() { setPreviewProgress(preview_->currentProgress()); });
    progressTimer_->start(progressInterval);
}

void ChooseVoiceModel::resetPreviews()
{
    abandonCurrentPreview();
    preview_->stop();
    // Unlike a user stop, this also empties the service's cache and forgets every failure.
    preview_->clearCache();
    clearPreviewState();
    setPreviewErrorIDs({});
}

void ChooseVoiceModel::abandonCurrentPreview()
{
    // Cancelling makes each callback of the task that has not yet run return at its isCancelled
    // check.
    if (currentPreview_)
        currentPreview_->cancel();
    currentPreview_.reset();
}

void ChooseVoiceModel::stopProgressTimer()
{
    progressTimer_.reset();
}

void ChooseVoiceModel::clearPreviewState()
{
    // Each setter emits only when its value changes, so clearing an idle preview emits nothing.
    setLoadingPreviewID(std::nullopt);
    setPlayingID(std::nullopt);
    setCurrentPreviewInfo(std::nullopt);
    stopProgressTimer();
    setPreviewProgress(0);
}

// --- Favourites, recents, filters, commit

void ChooseVoiceModel::toggleFavorite(const QString &voiceID)
{
    // The store is toggled first, and a voice not in the list changes only the store. For a listed
    // voice, flipping that entry in a copy makes setVoices see a favourite change alone, so the
    // caches are kept.
    favorites_->toggle(voiceID);
    const auto found = std::find_if(voices_.cbegin(), voices_.cend(),
                                    [&voiceID](const Entry &entry) { return entry.id == voiceID; });
    if (found == voices_.cend())
        return;
    QList<Entry> voices = voices_;
    Entry &entry = voices[found - voices_.cbegin()];
    entry.isFavorite = !entry.isFavorite;
    setVoices(voices);
}

void ChooseVoiceModel::clearFavorites()
{
    // Likewise every flag is cleared in a copy, which keeps the caches.
    favorites_->removeAll();
    QList<Entry> voices = voices_;
    for (Entry &entry : voices)
        entry.isFavorite = false;
    setVoices(voices);
}

void ChooseVoiceModel::clearRecents()
{
    // Recents live in the store rather than in a field, so changed is emitted here for its
    // listeners.
    recents_->clear();
    emit changed();
}

int ChooseVoiceModel::recentCount() const
{
    const QStringList ids = recents_->recentIDs();
    const QSet<QString> recentIDs(ids.cbegin(), ids.cend());
    // Only recent IDs still in the catalogue count.
    return int(std::count_if(voices_.cbegin(), voices_.cend(),
                             [&recentIDs](const Entry &entry) { return recentIDs.contains(entry.id); }));
}

int ChooseVoiceModel::favoriteCount() const
{
    return int(std::count_if(voices_.cbegin(), voices_.cend(), [](const Entry &entry) { return entry.isFavorite; }));
}

bool ChooseVoiceModel::hasActiveFilters() const
{
    // Scope and search are not filters here.
    return filterLanguage_ || filterGender_ || filterUseCase_ || filterQuality_;
}

void ChooseVoiceModel::clearFilters()
{
    // Each cleared filter emits its own signal and changed; filters already unset emit nothing.
    setFilterLanguage(std::nullopt);
    setFilterGender(std::nullopt);
    setFilterUseCase(std::nullopt);
    setFilterQuality(std::nullopt);
}

std::optional<VoiceCatalogEntry> ChooseVoiceModel::commitSelection()
{
    // No selection, or a selected ID not in the list, gives nothing and leaves the recents alone.
    if (!selectedID_)
        return std::nullopt;
    const auto found = std::find_if(voices_.cbegin(), voices_.cend(),
                                    [this](const Entry &entry) { return entry.id == *selectedID_; });
    if (found == voices_.cend())
        return std::nullopt;
    const Entry entry = *found;
    // Only a committed voice is pushed to the recents.
    recents_->push(entry.id);
    return entry;
}

std::unique_ptr<ChooseVoiceModel>
makeChooseVoiceModel(std::shared_ptr<ElevenLabsVoiceCatalogService> catalogService,
                     std::shared_ptr<VoicePreviewService> previewService,
                     std::shared_ptr<UserDefaultsFavoritesStore> favoritesStore,
                     std::shared_ptr<UserDefaultsRecentsStore> recentsStore)
{
    // Builds a model on the system clock from these stores and services.
    return std::make_unique<ChooseVoiceModel>(std::move(catalogService), std::move(previewService),
                                              std::move(favoritesStore), std::move(recentsStore));
}

} // namespace quillora
