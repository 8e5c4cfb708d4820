#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quillora {

class JsonValueReader;
class JsonWriter;

// How an entry's override is read: a respelling spoken in place of the word,
// or a phoneme string.
enum class PronunciationMode { Simple, Advanced };
QString rawValue(PronunciationMode mode);                       // "simple", "advanced"
std::optional<PronunciationMode> parsePronunciationMode(QStringView text);
inline size_t qHash(PronunciationMode mode, size_t seed = 0) noexcept { return ::qHash(int(mode), seed); }

// The alphabet of a phoneme override.
enum class PhonemeAlphabet { Cmu, Ipa };
QString rawValue(PhonemeAlphabet alphabet);                     // "cmu", "ipa"
std::optional<PhonemeAlphabet> parsePhonemeAlphabet(QStringView text);
inline size_t qHash(PhonemeAlphabet alphabet, size_t seed = 0) noexcept { return ::qHash(int(alphabet), seed); }

// One word's pronunciation override, kept in the project document.
struct PronunciationEntry {
    QUuid id;
    QString spelling;          // the word or phrase as written in the script
    QString phoneticOverride;  // respelling (simple) or phonemes (advanced)
    QString notes;
    QDateTime createdAt;
    PronunciationMode mode = PronunciationMode::Simple;
    std::optional<PhonemeAlphabet> alphabet; // absent reads as cmu
    bool isEnabled = true;

    // The override of a simple entry; absent for an advanced entry or an
    // empty override.
    std::optional<QString> aliasText() const;
    // The override of an advanced entry; absent for a simple entry or an
    // empty override.
    std::optional<QString> phonemeText() const;

    // Lenient reading: every key may be missing (or null) and takes its
    // default; where a current key is missing, the key of the older form is
    // read ("word", "alias" or "phonemes" by mode, "isEnabled"). A present
    // value of the wrong type, or an unknown mode or alphabet, fails the
    // decoder. A missing "created_at" becomes `now` (the current time when
    // not given).
    static PronunciationEntry fromJson(JsonValueReader &value);
    static PronunciationEntry fromJson(JsonValueReader &value, const QDateTime &now);
    // Writes the current keys only, "alphabet" only when present.
    void toJson(JsonWriter &writer) const;

    friend bool operator==(const PronunciationEntry &, const PronunciationEntry &) = default;
};

size_t qHash(const PronunciationEntry &entry, size_t seed = 0) noexcept;

} // namespace quillora
