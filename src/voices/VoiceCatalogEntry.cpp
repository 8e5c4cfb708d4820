/*
 * Converts the catalogue entry's enumerations to and from their raw texts and lists their cases,
 * each from one table of case-and-text pairs. It also names language codes for display through the
 * translator. The tables are short and are searched linearly. Hashing an entry mixes its fields,
 * so entries can be used in Qt's hashed containers.
 */
#include "voices/VoiceCatalogEntry.h"

#include <QCoreApplication>
#include <QHash>

#include <iterator>
#include <utility>

namespace quillora {

namespace {

using Entry = VoiceCatalogEntry;

template <typename Enum>
using RawValues = std::pair<Enum, const char *>;

// The texts differ in letter case from table to table (lower, capitalised, upper), and parsing
// compares them exactly. For example, parseUseCase("Narration") gives Narration, while "narration"
// gives nothing.
constexpr RawValues<Entry::Gender> genderValues[] = {{Entry::Gender::Female, "female"},
                                                     {Entry::Gender::Male, "male"}};
constexpr RawValues<Entry::UseCase> useCaseValues[] = {{Entry::UseCase::Conversational, "Conversational"},
                                                       {Entry::UseCase::Narration, "Narration"},
                                                       {Entry::UseCase::Character, "Character"}};
constexpr RawValues<Entry::Quality> qualityValues[] = {{Entry::Quality::Studio, "studio"},
                                                       {Entry::Quality::Hq, "hq"}};
constexpr RawValues<Entry::LanguageCode> languageValues[] = {
    {Entry::LanguageCode::EnUS, "EN-US"}, {Entry::LanguageCode::EnGB, "EN-GB"},
    {Entry::LanguageCode::EsLA, "ES-LA"}, {Entry::LanguageCode::PtBR, "PT-BR"},
    {Entry::LanguageCode::DeDE, "DE-DE"}, {Entry::LanguageCode::JaJP, "JA-JP"},
    {Entry::LanguageCode::ArMS, "AR-MS"}};
constexpr RawValues<Entry::Scope> scopeValues[] = {
    {Entry::Scope::All, "all"}, {Entry::Scope::Recent, "recent"}, {Entry::Scope::Favorites, "favorites"}};

// A value that is missing from the table gives an empty string.
template <typename Enum, size_t N>
QString raw(const RawValues<Enum> (&values)[N], Enum value)
{
    for (const auto &[candidate, text] : values) {
        if (candidate == value)
            return QString::fromLatin1(text);
    }
    return {};
}

// The first exact, case-sensitive match wins; any other text gives nullopt.
template <typename Enum, size_t N>
std::optional<Enum> parse(const RawValues<Enum> (&values)[N], QStringView text)
{
    for (const auto &[candidate, raw] : values) {
        if (text == QLatin1String(raw))
            return candidate;
    }
    return std::nullopt;
}

// Every case of an enumeration in table order, made once.
template <typename Enum, size_t N>
const QList<Enum> &cases(const RawValues<Enum> (&values)[N])
{
    // There is one static list per enumeration and table size, built on the first call. It follows
    // the table's order, so reordering a table reorders what allGenders and the others return.
    static const QList<Enum> all = [&values] {
        QList<Enum> out;
        for (const auto &value : values)
            out.append(value.first);
        return out;
    }();
    return all;
}

} // namespace

// Mixes the seed with every listed field, the favourite flag included, so that flag takes part in
// the hash.
size_t qHash(const VoiceCatalogEntry &entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.id, entry.name, entry.description, entry.gender, entry.age, entry.language,
                      entry.useCase, entry.quality, entry.isFavorite);
}

// Each overload looks its value up in that enumeration's table.
QString rawValue(VoiceCatalogEntry::Gender gender) { return raw(genderValues, gender); }
QString rawValue(VoiceCatalogEntry::UseCase useCase) { return raw(useCaseValues, useCase); }
QString rawValue(VoiceCatalogEntry::Quality quality) { return raw(qualityValues, quality); }
QString rawValue(VoiceCatalogEntry::LanguageCode language) { return raw(languageValues, language); }
QString rawValue(VoiceCatalogEntry::Scope scope) { return raw(scopeValues, scope); }

std::optional<VoiceCatalogEntry::Gender> parseGender(QStringView text) { return parse(genderValues, text); }
std::optional<VoiceCatalogEntry::UseCase> parseUseCase(QStringView text) { return parse(useCaseValues, text); }
std::optional<VoiceCatalogEntry::Quality> parseQuality(QStringView text) { return parse(qualityValues, text); }
std::optional<VoiceCatalogEntry::LanguageCode> parseLanguageCode(QStringView text)
{
    return parse(languageValues, text);
}
std::optional<VoiceCatalogEntry::Scope> parseScope(QStringView text) { return parse(scopeValues, text); }

// These return references to lists that are made once and kept for the program's life.
const QList<VoiceCatalogEntry::Gender> &allGenders() { return cases(genderValues); }
const QList<VoiceCatalogEntry::UseCase> &allUseCases() { return cases(useCaseValues); }
const QList<VoiceCatalogEntry::LanguageCode> &allLanguageCodes() { return cases(languageValues); }
const QList<VoiceCatalogEntry::Scope> &allScopes() { return cases(scopeValues); }

QString displayName(VoiceCatalogEntry::LanguageCode language)
{
    // A value missing from the switch, such as one cast from an out-of-range number, falls out and
    // gives an empty name.
    switch (language) {
    case Entry::LanguageCode::EnUS:
        // Translated under the context "VoiceCatalogEntry", so translation files must use that
        // context.
        return QCoreApplication::translate("VoiceCatalogEntry", "English (US)");
    case Entry::LanguageCode::EnGB:
        return QCoreApplication::translate("VoiceCatalogEntry", "English (UK)");
    case Entry::LanguageCode::EsLA:
        return QCoreApplication::translate("VoiceCatalogEntry", "Spanish (LA)");
    case Entry::LanguageCode::PtBR:
        return QCoreApplication::translate("VoiceCatalogEntry", "Portuguese (BR)");
    case Entry::LanguageCode::DeDE:
        return QCoreApplication::translate("VoiceCatalogEntry", "German");
    case Entry::LanguageCode::JaJP:
        return QCoreApplication::translate("VoiceCatalogEntry", "Japanese");
    case Entry::LanguageCode::ArMS:
        return QCoreApplication::translate("VoiceCatalogEntry", "Arabic (MSA)");
    }
    return {};
}

} // namespace quillora
