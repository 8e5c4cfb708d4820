#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace quillora {

// The fixed phoneme tables of the pronunciation editor's Advanced mode: the
// 39 ARPAbet phonemes of the CMU pronouncing dictionary and 46 IPA symbols
// (44 phonemes and the two stress marks), each with an example word and a
// category. Built once on first use and read from any thread.

// The sections of the ARPAbet table, in the palette's order.
enum class CMUPhonemeCategory { Vowels, Diphthongs, Consonants };
QString rawValue(CMUPhonemeCategory category); // "Vowels", "Diphthongs", "Consonants"
std::optional<CMUPhonemeCategory> parseCMUPhonemeCategory(QStringView text);
const QList<CMUPhonemeCategory> &allCMUPhonemeCategories();
inline size_t qHash(CMUPhonemeCategory category, size_t seed = 0) noexcept { return ::qHash(int(category), seed); }

// The sections of the IPA table, in the palette's order.
enum class IPAPhonemeCategory { Vowels, Diphthongs, Consonants, Stress };
QString rawValue(IPAPhonemeCategory category); // "Vowels", "Diphthongs", "Consonants", "Stress"
std::optional<IPAPhonemeCategory> parseIPAPhonemeCategory(QStringView text);
const QList<IPAPhonemeCategory> &allIPAPhonemeCategories();
inline size_t qHash(IPAPhonemeCategory category, size_t seed = 0) noexcept { return ::qHash(int(category), seed); }

// A phoneme and its sound in plain letters.
using PhonemeRespelling = std::pair<QString, QString>;

// One ARPAbet phoneme, identified by its code.
struct CMUPhoneme {
    QString code;    // upper case, without a stress digit ("AA")
    QString example; // an English word holding the sound ("odd")
    CMUPhonemeCategory category = CMUPhonemeCategory::Vowels;

    // Vowels and diphthongs carry a stress digit when written.
    bool isVowel() const { return category != CMUPhonemeCategory::Consonants; }

    // Every row, in table order.
    static const QList<CMUPhoneme> &all();
    // The rows of one category, in table order.
    static QList<CMUPhoneme> phonemes(CMUPhonemeCategory category);
    // The codes of the vowel and diphthong rows (without stress digits).
    static const QSet<QString> &vowelCodes();
    // The sound of each code in plain letters ("AY", "eye"), in table order.
    static const QList<PhonemeRespelling> &respellings();

    friend bool operator==(const CMUPhoneme &, const CMUPhoneme &) = default;
};

// One IPA symbol, identified by the symbol itself.
struct IPAPhoneme {
    QString symbol;  // one or two code points ("ɑ", "aɪ", "ˈ")
    QString example; // an English word holding the sound; "primary" and "secondary" for the marks
    IPAPhonemeCategory category = IPAPhonemeCategory::Vowels;

    bool isVowel() const
    {
        return category == IPAPhonemeCategory::Vowels || category == IPAPhonemeCategory::Diphthongs;
    }

    static const QList<IPAPhoneme> &all();
    static QList<IPAPhoneme> phonemes(IPAPhonemeCategory category);
    // The symbols of the vowel and diphthong rows.
    static const QSet<QString> &vowelSymbols();
    // "ˈ" (U+02C8, primary stress) and "ˌ" (U+02CC, secondary stress).
    static const QSet<QString> &stressMarks();
    // The sound of each symbol but the two stress marks in plain letters,
    // in table order.
    static const QList<PhonemeRespelling> &respellings();

    friend bool operator==(const IPAPhoneme &, const IPAPhoneme &) = default;
};

} // namespace quillora
