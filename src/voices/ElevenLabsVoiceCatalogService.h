#pragma once

#include "service/ElevenLabsService.h"
#include "voices/VoiceCatalogService.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillora {

class FavoritesStore;

// The catalogue of the speech-service client's voices: one entry per voice
// of the client's list, in its order, with the voice's free-form labels
// turned into the chooser's classifications. Made anew for every chooser.
// GUI thread.
class ElevenLabsVoiceCatalogService final : public QObject, public VoiceCatalogService {
    Q_OBJECT

public:
    // The client is not owned (a chooser lives shorter than its window's
    // client; a client that is gone lists no voices). The chooser's model
    // holds the same favourites store.
    ElevenLabsVoiceCatalogService(ElevenLabsService *service, std::shared_ptr<FavoritesStore> favorites,
                                  QObject *parent = nullptr);

    ElevenLabsService *service() const { return service_; }
    const std::shared_ptr<FavoritesStore> &favorites() const { return favorites_; }

    // The client's voices; when it has none yet, after one refresh of its
    // account (which does nothing while it is not connected). Never fails:
    // a client that cannot refresh gives an empty catalogue.
    void fetchVoices(FetchCompletion done) override;
    // Follows the client's voices: every change of its list.
    void setChangeHandler(ChangeHandler changed) override;

    // One entry, its favourite flag read from the favourites store.
    VoiceCatalogEntry makeEntry(const Voice &voice) const;

    // The classification rules. Label values are lower-cased, never trimmed,
    // and compared whole; each rule has its default.
    static QString ageBucket(const std::optional<QString> &label);                          // "30s"
    static VoiceCatalogEntry::LanguageCode languageCode(const std::optional<QString> &accent); // EN-US
    // From the labels "use_case", "use case", "use-case", "category",
    // "voice_type", "type" and the description, joined: a character word
    // anywhere wins, then a narration word; else conversational.
    static VoiceCatalogEntry::UseCase useCase(const Voice &voice);
    // "professional" and "high_quality" (as written) are hq.
    static VoiceCatalogEntry::Quality quality(const std::optional<QString> &category);

    static const QStringList &characterKeywords();
    static const QStringList &narrationKeywords();

private:
    VoiceCatalogEntry makeEntry(const Voice &voice, const QSet<QString> &favoriteIDs) const;
    FetchResult entries() const;

    QPointer<ElevenLabsService> service_;
    std::shared_ptr<FavoritesStore> favorites_;
    ChangeHandler changed_;
};

} // namespace quillora
