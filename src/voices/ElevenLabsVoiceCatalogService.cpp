/*
 * Turns the speech service's voice list into VoiceCatalogEntry values for the chooser. fetchVoices
 * answers through a queued call, asking the service to refresh its account first if it has no
 * voices yet. setChangeHandler connects to voicesChanged and delivers rebuilt lists the same
 * queued way. makeEntry reads each voice's free-form labels, lower-cases them and maps them onto
 * fixed age buckets, language codes, use cases and quality levels. It also marks favourites from
 * the FavoritesStore.
 */
#include "voices/ElevenLabsVoiceCatalogService.h"

#include "platform/formats/Graphemes.h"
#include "service/ElevenLabsService.h"
#include "voices/FavoritesStore.h"

namespace quillora {

namespace {

std::optional<QString> label(const Voice &voice, const QString &key)
{
    // No label map and a missing key both give nullopt; an empty value is still returned as text.
    if (!voice.labels)
        return std::nullopt;
    const auto found = voice.labels->constFind(key);
    if (found == voice.labels->cend())
        return std::nullopt;
    return *found;
}

bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        // Substring match; the first word found ends the search.
        if (text.contains(word))
            return true;
    }
    return false;
}

} // namespace

ElevenLabsVoiceCatalogService::ElevenLabsVoiceCatalogService(ElevenLabsService *service,
                                                             std::shared_ptr<FavoritesStore> favorites,
                                                             QObject *parent)
    : QObject(parent), service_(service), favorites_(std::move(favorites))
{
}

void ElevenLabsVoiceCatalogService::fetchVoices(FetchCompletion done)
{
    // Only an empty voice list triggers a refresh; a null service goes straight to the queued
    // answer, with an empty list from entries().
    if (service_ && service_->voices().isEmpty()) {
        // The guard lets the refresh callback skip its answer if this object is destroyed before
        // the refresh completes.
        QPointer<ElevenLabsVoiceCatalogService> self(this);
        service_->refreshAccount([self, done = std::move(done)]() {
            // The client answers inside the call when it is not connected;
            // our answer waits for the event loop either way.
            if (self)
                QMetaObject::invokeMethod(
                    self, [self, done]() { done(self->entries()); }, Qt::QueuedConnection);
        });
        return;
    }
    // The result is computed now but delivered on a later event-loop turn, so done never runs
    // inside fetchVoices.
    QMetaObject::invokeMethod(
        this, [result = entries(), done = std::move(done)]() { done(result); }, Qt::QueuedConnection);
}

void ElevenLabsVoiceCatalogService::setChangeHandler(ChangeHandler changed)
{
    // When a handler was already set, only changed_ is replaced and no second connection is made;
    // the connected lambda reads changed_ when it fires.
    const bool following = bool(changed_);
    changed_ = std::move(changed);
    if (following || !service_)
        return;
    connect(service_, &ElevenLabsService::voicesChanged, this, [this] {
        // An emptied handler silences updates without disconnecting.
        if (!changed_)
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Entries are rebuilt when the queued call runs, and changed_ is checked again
                // because it may have been cleared in between.
                if (const FetchResult result = entries(); changed_ && result)
                    changed_(*result);
            },
            Qt::QueuedConnection);
    });
}

VoiceCatalogService::FetchResult ElevenLabsVoiceCatalogService::entries() const
{
    QList<VoiceCatalogEntry> out;
    if (!service_)
        return out;
    const QList<Voice> &voices = service_->voices();
    // Favourites are read once per list rather than once per voice.
    const QSet<QString> favoriteIDs = favorites_ ? favorites_->favoriteIDs() : QSet<QString>();
    out.reserve(voices.size());
    for (const Voice &voice : voices)
        out.append(makeEntry(voice, favoriteIDs));
    return out;
}

VoiceCatalogEntry ElevenLabsVoiceCatalogService::makeEntry(const Voice &voice) const
{
    // The single-voice overload reads the favourites itself, with an empty set when no store
    // exists.
    return makeEntry(voice, favorites_ ? favorites_->favoriteIDs() : QSet<QString>());
}

VoiceCatalogEntry ElevenLabsVoiceCatalogService::makeEntry(const Voice &voice,
                                                           const QSet<QString> &favoriteIDs) const
{
    VoiceCatalogEntry entry;
    entry.id = voice.voiceId;
    entry.name = voice.name;
    entry.description = voice.description.value_or(QString());
    const std::optional<QString> gender = label(voice, QStringLiteral("gender"));
    // Only a label equal to "male" after lower-casing gives Male; a missing label or any other
    // value gives Female.
    entry.gender = gender && lowercased(*gender) == u"male" ? VoiceCatalogEntry::Gender::Male
                                                             : VoiceCatalogEntry::Gender::Female;
    entry.age = ageBucket(label(voice, QStringLiteral("age")));
    entry.language = languageCode(label(voice, QStringLiteral("accent")));
    entry.useCase = useCase(voice);
    entry.quality = quality(voice.category);
    entry.isFavorite = favoriteIDs.contains(voice.voiceId);
    return entry;
}

QString ElevenLabsVoiceCatalogService::ageBucket(const std::optional<QString> &label)
{
    const QString age = label ? lowercased(*label) : QString();
    if (age == u"young")
        return QStringLiteral("20s");
    if (age == u"middle aged" || age == u"middle-aged")
        return QStringLiteral("40s");
    if (age == u"old")
        return QStringLiteral("60s");
    // Missing or unknown ages fall back to 30s: "Middle Aged" gives 40s, "teen" gives 30s.
    return QStringLiteral("30s");
}

VoiceCatalogEntry::LanguageCode ElevenLabsVoiceCatalogService::languageCode(const std::optional<QString> &accent)
{
    using Code = VoiceCatalogEntry::LanguageCode;
    const QString text = accent ? lowercased(*accent) : QString();
    if (text == u"british")
        return Code::EnGB;
    if (text == u"spanish")
        return Code::EsLA;
    if (text == u"portuguese" || text == u"brazilian")
        return Code::PtBR;
    if (text == u"german")
        return Code::DeDE;
    if (text == u"japanese")
        return Code::JaJP;
    if (text == u"arabic")
        return Code::ArMS;
    return Code::EnUS; // "american" and everything unknown
}

VoiceCatalogEntry::UseCase ElevenLabsVoiceCatalogService::useCase(const Voice &voice)
{
    // Every key present adds its value, so the text may mix several labels with the description.
    static const QStringList keys{QStringLiteral("use_case"), QStringLiteral("use case"), QStringLiteral("use-case"),
                                  QStringLiteral("category"), QStringLiteral("voice_type"), QStringLiteral("type")};
    QStringList parts;
    for (const QString &key : keys) {
        if (const std::optional<QString> value = label(voice, key))
            parts.append(lowercased(*value));
    }
    if (voice.description)
        parts.append(lowercased(*voice.description));
    // Plain substring tests: "history" holds "story".
    const QString text = parts.join(u' ');
    // Character words are tested before narration words, so "dramatic audiobook" counts as
    // Character.
    if (containsAny(text, characterKeywords()))
        return VoiceCatalogEntry::UseCase::Character;
    if (containsAny(text, narrationKeywords()))
        return VoiceCatalogEntry::UseCase::Narration;
    return VoiceCatalogEntry::UseCase::Conversational;
}

VoiceCatalogEntry::Quality ElevenLabsVoiceCatalogService::quality(const std::optional<QString> &category)
{
    // Case-sensitive, unlike the labels: only these two exact categories give Hq; none or any
    // other gives Studio.
    if (category && (*category == u"professional" || *category == u"high_quality"))
        return VoiceCatalogEntry::Quality::Hq;
    return VoiceCatalogEntry::Quality::Studio;
}

const QStringList &ElevenLabsVoiceCatalogService::characterKeywords()
{
    static const QStringList words{
        QStringLiteral("character"), QStringLiteral("characters"), QStringLiteral("animation"),
        QStringLiteral("animated"),  QStringLiteral("cartoon"),    QStringLiteral("game"),
        QStringLiteral("gaming"),    QStringLiteral("npc"),        QStringLiteral("theatrical"),
        QStringLiteral("trailer"),   QStringLiteral("dramatic")};
    return words;
}

const QStringList &ElevenLabsVoiceCatalogService::narrationKeywords()
{
    static const QStringList words{
        QStringLiteral("narration"), QStringLiteral("narrator"),  QStringLiteral("audiobook"),
        QStringLiteral("documentary"), QStringLiteral("story"),   QStringLiteral("storytelling"),
        QStringLiteral("news"),      QStringLiteral("broadcast"), QStringLiteral("voice over"),
        QStringLiteral("voiceover"), QStringLiteral("announcer"), QStringLiteral("podcast")};
    return words;
}

} // namespace quillora
