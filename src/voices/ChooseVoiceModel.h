#pragma once

#include "platform/system/Background.h"
#include "voices/VoiceCatalogEntry.h"
#include "voices/VoicePreviewService.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace quillora {

class Clock;
class ClockTimer;
class ElevenLabsVoiceCatalogService;
class FavoritesStore;
class RecentsStore;
class UserDefaultsFavoritesStore;
class UserDefaultsRecentsStore;
class VoiceCatalogService;

// The state behind one voice chooser: the catalogue as last loaded, the
// user's narrowing of it (scope, four filters, search text, sort column and
// direction), the selected voice, and the one spoken preview that may be
// loading or playing. The views read and write its properties and show
// `visibleVoices()`; nothing here needs a display.
//
// Preview states: idle (no id set), loading v (loadingPreviewID = v, a
// request under way), playing v (playingID = v, currentPreviewInfo set, the
// progress timer running). A request or completion that belongs to a
// preview the user stopped or replaced never changes anything.
//
// GUI thread. Every property has a `<name>Changed()` signal that fires only
// when a write changed it; `changed()` follows every one of them, and also
// fires when the recents were cleared (which changes no property but what
// `visibleVoices()` and `recentCount()` read).
class ChooseVoiceModel : public QObject {
    Q_OBJECT

public:
    using Entry = VoiceCatalogEntry;

    // The sort columns, in the header's order.
    enum class SortKey { Name, Demo, Language, UseCase, Quality };

    // Loads nothing, but follows the catalogue's changes from now on.
    // Progress timers come from `clock`.
    ChooseVoiceModel(std::shared_ptr<VoiceCatalogService> catalog, std::shared_ptr<VoicePreviewService> preview,
                     std::shared_ptr<FavoritesStore> favorites, std::shared_ptr<RecentsStore> recents,
                     Clock &clock, QObject *parent = nullptr);
    ChooseVoiceModel(std::shared_ptr<VoiceCatalogService> catalog, std::shared_ptr<VoicePreviewService> preview,
                     std::shared_ptr<FavoritesStore> favorites, std::shared_ptr<RecentsStore> recents,
                     QObject *parent = nullptr);
    ~ChooseVoiceModel() override;

    // --- Written by the views
    const QString &search() const { return search_; }
    void setSearch(const QString &search);
    Entry::Scope scope() const { return scope_; }
    void setScope(Entry::Scope scope);
    std::optional<Entry::LanguageCode> filterLanguage() const { return filterLanguage_; }
    void setFilterLanguage(std::optional<Entry::LanguageCode> language);
    std::optional<Entry::Gender> filterGender() const { return filterGender_; }
    void setFilterGender(std::optional<Entry::Gender> gender);
    std::optional<Entry::UseCase> filterUseCase() const { return filterUseCase_; }
    void setFilterUseCase(std::optional<Entry::UseCase> useCase);
    std::optional<Entry::Quality> filterQuality() const { return filterQuality_; }
    void setFilterQuality(std::optional<Entry::Quality> quality);
    // Never changed by the model: a voice the list no longer shows stays
    // selected.
    const std::optional<QString> &selectedID() const { return selectedID_; }
    void setSelectedID(const std::optional<QString> &voiceID);
    SortKey sortKey() const { return sortKey_; }
    void setSortKey(SortKey key);
    bool sortAscending() const { return sortAscending_; }
    void setSortAscending(bool ascending);

    // --- Kept by the model
    // The whole catalogue, in the catalogue's order.
    const QList<Entry> &voices() const { return voices_; }
    const std::optional<QString> &playingID() const { return playingID_; }
    const std::optional<QString> &loadingPreviewID() const { return loadingPreviewID_; }
    // Voices whose last preview attempt failed in this chooser.
    const QSet<QString> &previewErrorIDs() const { return previewErrorIDs_; }
    const std::optional<PreviewPlaybackInfo> &currentPreviewInfo() const { return currentPreviewInfo_; }
    // 0 to 1, refreshed every 30 ms while a preview plays.
    double previewProgress() const { return previewProgress_; }

    const std::shared_ptr<VoiceCatalogService> &catalog() const { return catalog_; }
    const std::shared_ptr<VoicePreviewService> &preview() const { return preview_; }
    const std::shared_ptr<FavoritesStore> &favorites() const { return favorites_; }
    const std::shared_ptr<RecentsStore> &recents() const { return recents_; }

    // --- Operations
    // Replaces the catalogue by the catalogue service's entries when they
    // come (later, on the event loop); a failed load changes nothing.
    void load();
    // The listed voices: scope, then the filters, then the search text
    // (trimmed of spaces and tabs, lower-cased, a substring of the name, the
    // description or the language's display name), then a stable sort by
    // the sort column. Computed afresh on every call.
    QList<Entry> visibleVoices() const;

    // Starts the voice's preview, or stops it when it is loading or playing.
    void togglePlay(const QString &voiceID);
    void stopPreviewForUser(const QString &voiceID);
    void handlePreviewCompletedNaturally(const QString &voiceID);
    void handlePreviewError(const QString &voiceID, const VoicePreviewError &error);
    void startProgressTimer();
    // When the chooser goes away: stops every preview, forgets the failures
    // and the preview cache.
    void resetPreviews();

    void toggleFavorite(const QString &voiceID);
    void clearFavorites();
    void clearRecents();

    int recentCount() const;
    int favoriteCount() const;
    bool hasActiveFilters() const;
    void clearFilters();

    // The selected entry as the catalogue holds it (even when the list hides
    // it), recorded among the recents; none without a loaded selection.
    std::optional<Entry> commitSelection();

signals:
    void searchChanged();
    void scopeChanged();
    void filterLanguageChanged();
    void filterGenderChanged();
    void filterUseCaseChanged();
    void filterQualityChanged();
    void voicesChanged();
    void selectedIDChanged();
    void playingIDChanged();
    void loadingPreviewIDChanged();
    void previewErrorIDsChanged();
    void currentPreviewInfoChanged();
    void previewProgressChanged();
    void sortKeyChanged();
    void sortAscendingChanged();
    void changed();

private:
    template <typename T>
    void assign(T &field, const T &value, void (ChooseVoiceModel::*signal)());
    void setVoices(const QList<Entry> &voices);
    void setPlayingID(const std::optional<QString> &voiceID);
    void setLoadingPreviewID(const std::optional<QString> &voiceID);
    void setPreviewErrorIDs(const QSet<QString> &voiceIDs);
    void setCurrentPreviewInfo(const std::optional<PreviewPlaybackInfo> &info);
    void setPreviewProgress(double progress);

    void runPreviewTask(const CancellationToken &task, const QString &voiceID, const QString &voiceName);
    void previewStarted(const QString &voiceID, const PreviewPlaybackInfo &info);
    // Ends the current preview's claim on the model: its request result and
    // its completion are dropped from now on.
    void abandonCurrentPreview();
    void stopProgressTimer();
    void clearPreviewState();

    QString search_;
    Entry::Scope scope_ = Entry::Scope::All;
    std::optional<Entry::LanguageCode> filterLanguage_;
    std::optional<Entry::Gender> filterGender_;
    std::optional<Entry::UseCase> filterUseCase_;
    std::optional<Entry::Quality> filterQuality_;
    QList<Entry> voices_;
    std::optional<QString> selectedID_;
    std::optional<QString> playingID_;
    std::optional<QString> loadingPreviewID_;
    QSet<QString> previewErrorIDs_;
    std::optional<PreviewPlaybackInfo> currentPreviewInfo_;
    double previewProgress_ = 0;
    SortKey sortKey_ = SortKey::Name;
    bool sortAscending_ = true;

    std::shared_ptr<VoiceCatalogService> catalog_;
    std::shared_ptr<VoicePreviewService> preview_;
    std::shared_ptr<FavoritesStore> favorites_;
    std::shared_ptr<RecentsStore> recents_;
    Clock &clock_;

    // The latest preview, loading or playing. Stopping or replacing it
    // cancels it, which drops its late request result and its late
    // completion alike.
    std::optional<CancellationToken> currentPreview_;
    std::unique_ptr<ClockTimer> progressTimer_;

    // What the listing derives from each entry of voices_ and would
    // otherwise make again on every keystroke: the lower-cased name and
    // description (made when a catalogue is set), and per sort column the
    // collation keys of the entries' sort texts (made on the column's first
    // use, again when the user's locale changed). Only the favourite flags
    // change within one catalogue, and they take part in neither.
    struct SearchText {
        QString name;
        QString description;
    };
    QList<SearchText> searchTexts_;
    const std::vector<QCollatorSortKey> &collationKeys(SortKey key) const;
    mutable std::optional<QLocale> collationLocale_;
    mutable std::array<std::vector<QCollatorSortKey>, 5> collationKeys_;
};

// A new model over the chooser's four services, as the line row and the
// inspector make one for each chooser they open: search empty, all voices,
// no filters, sorted by name ascending.
std::unique_ptr<ChooseVoiceModel>
makeChooseVoiceModel(std::shared_ptr<ElevenLabsVoiceCatalogService> catalogService,
                     std::shared_ptr<VoicePreviewService> previewService,
                     std::shared_ptr<UserDefaultsFavoritesStore> favoritesStore,
                     std::shared_ptr<UserDefaultsRecentsStore> recentsStore);

} // namespace quillora
