/*
 * Holds the ARPAbet and IPA phoneme tables as constexpr rows and serves them as Qt lists and sets
 * that are built on first use. Each cached accessor fills a function-local static from the rows on
 * its first call and then returns it by reference, while phonemes() builds a fresh filtered copy
 * on every call. The category enums map to their display names through rawValue and back through a
 * linear scan of the all...Categories() lists. The order of those lists is the palette's tab
 * order.
 */
#include "pronunciation/PhonemeInventory.h"

#include <iterator>

namespace quillora {

namespace {

// Each phoneme's row holds its respelling too, so that the tables of the
// token functions can never fall out of step with the inventories.
struct CMURow {
    const char *symbol; // the code
    const char *example;
    CMUPhonemeCategory category;
    // Becomes the second half of a respelling pair; CMUPhoneme has no field for it, so phonemesOf
    // drops it.
    const char *soundsLike;
};

// Laid out like CMURow so the templates below accept either table. Here soundsLike may be null,
// and respellingsOf skips such rows.
struct IPARow {
    const char *symbol; // UTF-8
    const char *example;
    IPAPhonemeCategory category;
    const char *soundsLike; // none for the stress marks
};

using CC = CMUPhonemeCategory;
// Table order is the order of all(), of each category's cells and of respellings(): 11 vowels, 4
// diphthongs, then 24 consonants.
constexpr CMURow cmuRows[] = {
    {"AA", "odd", CC::Vowels, "ah"},        {"AE", "at", CC::Vowels, "a"},
    {"AH", "hut", CC::Vowels, "uh"},        {"AO", "bought", CC::Vowels, "aw"},
    {"EH", "bet", CC::Vowels, "eh"},        {"ER", "bird", CC::Vowels, "er"},
    {"IH", "bit", CC::Vowels, "ih"},        {"IY", "eat", CC::Vowels, "ee"},
    {"OW", "oat", CC::Vowels, "oh"},        {"UH", "book", CC::Vowels, "oo"},
    {"UW", "boot", CC::Vowels, "oo"},       {"AW", "cow", CC::Diphthongs, "ow"},
    {"AY", "bite", CC::Diphthongs, "eye"},  {"EY", "say", CC::Diphthongs, "ay"},
    {"OY", "boy", CC::Diphthongs, "oy"},    {"B", "buy", CC::Consonants, "b"},
    {"CH", "chair", CC::Consonants, "ch"},  {"D", "dye", CC::Consonants, "d"},
    {"DH", "the", CC::Consonants, "th"},    {"F", "fee", CC::Consonants, "f"},
    {"G", "go", CC::Consonants, "g"},       {"HH", "he", CC::Consonants, "h"},
    {"JH", "joy", CC::Consonants, "j"},     {"K", "key", CC::Consonants, "k"},
    {"L", "lie", CC::Consonants, "l"},      {"M", "me", CC::Consonants, "m"},
    {"N", "no", CC::Consonants, "n"},       {"NG", "ring", CC::Consonants, "ng"},
    {"P", "pie", CC::Consonants, "p"},      {"R", "rye", CC::Consonants, "r"},
    {"S", "sea", CC::Consonants, "s"},      {"SH", "she", CC::Consonants, "sh"},
    {"T", "tea", CC::Consonants, "t"},      {"TH", "thin", CC::Consonants, "th"},
    {"V", "vie", CC::Consonants, "v"},      {"W", "we", CC::Consonants, "w"},
    {"Y", "yes", CC::Consonants, "y"},      {"Z", "zoo", CC::Consonants, "z"},
    {"ZH", "pleasure", CC::Consonants, "zh"},
};
// Pins the count to the 39 stated in the header, so adding or removing a row fails the build until
// this number is changed too.
static_assert(std::size(cmuRows) == 39);

using IC = IPAPhonemeCategory;
// Holds 15 vowels, 5 diphthongs and 24 consonants, then the two stress rows, whose null soundsLike
// keeps them out of respellings().
constexpr IPARow ipaRows[] = {
    {"i", "see", IC::Vowels, "ee"},
    {"\u026A", "sit", IC::Vowels, "ih"},
    {"e", "may", IC::Vowels, "ay"},
    {"\u025B", "bed", IC::Vowels, "eh"},
    {"\u00E6", "cat", IC::Vowels, "a"},
    {"\u0251", "father", IC::Vowels, "ah"},
    {"\u0254", "thought", IC::Vowels, "aw"},
    {"o", "go", IC::Vowels, "oh"},
    {"\u028A", "book", IC::Vowels, "oo"},
    {"u", "too", IC::Vowels, "oo"},
    {"\u028C", "cup", IC::Vowels, "uh"},
    {"\u0259", "about", IC::Vowels, "uh"},
    {"\u025C", "bird", IC::Vowels, "er"},
    {"\u025A", "butter", IC::Vowels, "er"},
    {"\u025D", "nurse", IC::Vowels, "er"},
    {"a\u026A", "my", IC::Diphthongs, "eye"},
    {"a\u028A", "now", IC::Diphthongs, "ow"},
    {"\u0254\u026A", "boy", IC::Diphthongs, "oy"},
    {"e\u026A", "say", IC::Diphthongs, "ay"},
    {"o\u028A", "note", IC::Diphthongs, "oh"},
    {"p", "pat", IC::Consonants, "p"},
    {"b", "bat", IC::Consonants, "b"},
    {"t", "tap", IC::Consonants, "t"},
    {"d", "day", IC::Consonants, "d"},
    {"k", "key", IC::Consonants, "k"},
    {"g", "get", IC::Consonants, "g"},
    {"f", "fee", IC::Consonants, "f"},
    {"v", "vie", IC::Consonants, "v"},
    {"\u03B8", "thin", IC::Consonants, "th"},
    {"\u00F0", "this", IC::Consonants, "th"},
    {"s", "sea", IC::Consonants, "s"},
    {"z", "zoo", IC::Consonants, "z"},
    {"\u0283", "shoe", IC::Consonants, "sh"},
    {"\u0292", "measure", IC::Consonants, "zh"},
    {"h", "he", IC::Consonants, "h"},
    {"t\u0283", "church", IC::Consonants, "ch"},
    {"d\u0292", "judge", IC::Consonants, "j"},
    {"m", "me", IC::Consonants, "m"},
    {"n", "no", IC::Consonants, "n"},
    {"\u014B", "sing", IC::Consonants, "ng"},
    {"l", "lie", IC::Consonants, "l"},
    {"r", "rye", IC::Consonants, "r"},
    {"w", "we", IC::Consonants, "w"},
    {"j", "yes", IC::Consonants, "y"},
    {"\u02C8", "primary", IC::Stress, nullptr},
    {"\u02CC", "secondary", IC::Stress, nullptr},
};
// This is 44 phonemes plus the 2 marks, the count the header states.
static_assert(std::size(ipaRows) == 46);

// The phoneme values of a table's rows.
template <typename Phoneme, typename Row, size_t N>
QList<Phoneme> phonemesOf(const Row (&rows)[N])
{
    // Each element is built by aggregate order (symbol, example, category), so the phoneme
    // struct's first three members must keep that order.
    QList<Phoneme> out;
    for (const Row &row : rows)
        out.append({QString::fromUtf8(row.symbol), QString::fromUtf8(row.example), row.category});
    return out;
}

// A linear filter that keeps table order. Every category of both tables has rows, so no tab comes
// out empty.
template <typename Phoneme, typename Category>
QList<Phoneme> inCategory(const QList<Phoneme> &all, Category category)
{
    QList<Phoneme> out;
    for (const Phoneme &phoneme : all) {
        if (phoneme.category == category)
            out.append(phoneme);
    }
    return out;
}

// The symbols (`symbol` names the member) of the vowel and diphthong rows.
template <typename Phoneme>
QSet<QString> vowelsOf(const QList<Phoneme> &all, QString Phoneme::*symbol)
{
    // `symbol` is a pointer to member, so one template reads CMUPhoneme::code and
    // IPAPhoneme::symbol. Membership follows each struct's isVowel(), which counts diphthongs and,
    // for IPA, leaves out the stress rows.
    QSet<QString> out;
    for (const Phoneme &phoneme : all) {
        if (phoneme.isVowel())
            out.insert(phoneme.*symbol);
    }
    return out;
}

// Only rows with a non-null soundsLike give a pair, which here leaves out exactly the two IPA
// stress rows. Values repeat ("UH" and "UW" both give "oo"), but codes do not.
template <typename Row, size_t N>
QList<PhonemeRespelling> respellingsOf(const Row (&rows)[N])
{
    QList<PhonemeRespelling> out;
    for (const Row &row : rows) {
        if (row.soundsLike)
            out.append({QString::fromUtf8(row.symbol), QString::fromUtf8(row.soundsLike)});
    }
    return out;
}

// The comparison is exact and case-sensitive: "Vowels" parses, while "vowels" and "" give nullopt.
template <typename Category>
std::optional<Category> parseCategory(QStringView text, const QList<Category> &all)
{
    for (Category category : all) {
        if (text == rawValue(category))
            return category;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(CMUPhonemeCategory category)
{
    switch (category) {
    case CMUPhonemeCategory::Vowels:
        return QStringLiteral("Vowels");
    case CMUPhonemeCategory::Diphthongs:
        return QStringLiteral("Diphthongs");
    case CMUPhonemeCategory::Consonants:
        return QStringLiteral("Consonants");
    }
    // Reached only for a value outside the enumerators. It gives an empty string, which parses
    // back to nullopt.
    return {};
}

std::optional<CMUPhonemeCategory> parseCMUPhonemeCategory(QStringView text)
{
    return parseCategory(text, allCMUPhonemeCategories());
}

const QList<CMUPhonemeCategory> &allCMUPhonemeCategories()
{
    // A category's index in this list is the palette's tab index, so reordering it changes which
    // tab each index opens.
    static const QList<CMUPhonemeCategory> all{CC::Vowels, CC::Diphthongs, CC::Consonants};
    return all;
}

QString rawValue(IPAPhonemeCategory category)
{
    switch (category) {
    case IPAPhonemeCategory::Vowels:
        return QStringLiteral("Vowels");
    case IPAPhonemeCategory::Diphthongs:
        return QStringLiteral("Diphthongs");
    case IPAPhonemeCategory::Consonants:
        return QStringLiteral("Consonants");
    case IPAPhonemeCategory::Stress:
        return QStringLiteral("Stress");
    }
    return {};
}

std::optional<IPAPhonemeCategory> parseIPAPhonemeCategory(QStringView text)
{
    return parseCategory(text, allIPAPhonemeCategories());
}

const QList<IPAPhonemeCategory> &allIPAPhonemeCategories()
{
    static const QList<IPAPhonemeCategory> all{IC::Vowels, IC::Diphthongs, IC::Consonants, IC::Stress};
    return all;
}

const QList<CMUPhoneme> &CMUPhoneme::all()
{
    // Built from cmuRows on the first call, with initialization made thread-safe by the language's
    // rules for local statics, and then shared by reference.
    static const QList<CMUPhoneme> rows = phonemesOf<CMUPhoneme>(cmuRows);
    return rows;
}

QList<CMUPhoneme> CMUPhoneme::phonemes(CMUPhonemeCategory category)
{
    // Returns a new list on every call rather than a reference into the cache; for example,
    // Diphthongs gives 4 rows.
    return inCategory(all(), category);
}

const QSet<QString> &CMUPhoneme::vowelCodes()
{
    // Holds the 15 vowel and diphthong codes, which PhonemeToken uses to decide which ARPAbet
    // pieces take a stress digit.
    static const QSet<QString> codes = vowelsOf(all(), &CMUPhoneme::code);
    return codes;
}

const QList<IPAPhoneme> &IPAPhoneme::all()
{
    static const QList<IPAPhoneme> rows = phonemesOf<IPAPhoneme>(ipaRows);
    return rows;
}

QList<IPAPhoneme> IPAPhoneme::phonemes(IPAPhonemeCategory category)
{
    return inCategory(all(), category);
}

const QSet<QString> &IPAPhoneme::vowelSymbols()
{
    // Holds 20 symbols, one per vowel and diphthong row; isVowel keeps the stress marks out.
    static const QSet<QString> symbols = vowelsOf(all(), &IPAPhoneme::symbol);
    return symbols;
}

const QSet<QString> &IPAPhoneme::stressMarks()
{
    // Listed on its own rather than taken from the Stress rows; its two values are the same
    // escapes as the last two rows of ipaRows.
    static const QSet<QString> marks{QStringLiteral("\u02C8"), QStringLiteral("\u02CC")};
    return marks;
}

// The respelling tables are made from the rows above (see CMURow).
const QList<PhonemeRespelling> &CMUPhoneme::respellings()
{
    // Made from the rows rather than from all(), since the phoneme structs carry no respelling.
    static const QList<PhonemeRespelling> pairs = respellingsOf(cmuRows);
    return pairs;
}

const QList<PhonemeRespelling> &IPAPhoneme::respellings()
{
    static const QList<PhonemeRespelling> pairs = respellingsOf(ipaRows);
    return pairs;
}

} // namespace quillora
