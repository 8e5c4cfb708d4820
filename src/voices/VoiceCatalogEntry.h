#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillora {

// One voice as the voice chooser shows, filters and sorts it: the service's
// free-form labels turned into fixed classifications, and whether the voice
// is a favourite. Identified by `id`; equality takes every field, the
// favourite flag included.
struct VoiceCatalogEntry {
    enum class Gender { Female, Male };
    enum class UseCase { Conversational, Narration, Character };
    enum class Quality { Studio, Hq };
    enum class LanguageCode { EnUS, EnGB, EsLA, PtBR, DeDE, JaJP, ArMS };
    // Which part of the catalogue the chooser lists.
    enum class Scope { All, Recent, Favorites };

    QString id;          // the service's voice id
    QString name;        // display name; plain text from the service
    QString description; // "" when the service gives none
    Gender gender = Gender::Female;
    QString age;         // "20s", "30s", "40s" or "60s"
    LanguageCode language = LanguageCode::EnUS;
    UseCase useCase = UseCase::Conversational;
    Quality quality = Quality::Studio;
    bool isFavorite = false; // the one field that changes after the entry is made

    friend bool operator==(const VoiceCatalogEntry &, const VoiceCatalogEntry &) = default;
};

size_t qHash(const VoiceCatalogEntry &entry, size_t seed = 0) noexcept;

// Raw values, and the values read back from them (exactly these texts).
QString rawValue(VoiceCatalogEntry::Gender gender);         // "female", "male"
QString rawValue(VoiceCatalogEntry::UseCase useCase);       // "Conversational", "Narration", "Character"
QString rawValue(VoiceCatalogEntry::Quality quality);       // "studio", "hq"
QString rawValue(VoiceCatalogEntry::LanguageCode language); // "EN-US", "EN-GB", "ES-LA", "PT-BR", "DE-DE", "JA-JP", "AR-MS"
QString rawValue(VoiceCatalogEntry::Scope scope);           // "all", "recent", "favorites"
std::optional<VoiceCatalogEntry::Gender> parseGender(QStringView text);
std::optional<VoiceCatalogEntry::UseCase> parseUseCase(QStringView text);
std::optional<VoiceCatalogEntry::Quality> parseQuality(QStringView text);
std::optional<VoiceCatalogEntry::LanguageCode> parseLanguageCode(QStringView text);
std::optional<VoiceCatalogEntry::Scope> parseScope(QStringView text);

// Every case in declaration order (the menus' order). Quality has no list:
// its menu names its two cases itself.
const QList<VoiceCatalogEntry::Gender> &allGenders();
const QList<VoiceCatalogEntry::UseCase> &allUseCases();
const QList<VoiceCatalogEntry::LanguageCode> &allLanguageCodes();
const QList<VoiceCatalogEntry::Scope> &allScopes();

// The language's name as the language menu shows it and the search matches
// it ("English (UK)"); rows and the language sort use the raw code.
QString displayName(VoiceCatalogEntry::LanguageCode language);

inline size_t qHash(VoiceCatalogEntry::Gender value, size_t seed = 0) noexcept { return ::qHash(int(value), seed); }
inline size_t qHash(VoiceCatalogEntry::UseCase value, size_t seed = 0) noexcept { return ::qHash(int(value), seed); }
inline size_t qHash(VoiceCatalogEntry::Quality value, size_t seed = 0) noexcept { return ::qHash(int(value), seed); }
inline size_t qHash(VoiceCatalogEntry::LanguageCode value, size_t seed = 0) noexcept
{
    return ::qHash(int(value), seed);
}
inline size_t qHash(VoiceCatalogEntry::Scope value, size_t seed = 0) noexcept { return ::qHash(int(value), seed); }

} // namespace quillora
