/*
 * Converts pronunciation modes and phoneme alphabets to and from their stored strings, gives an
 * entry's override according to its mode, and reads and writes entries as JSON. Reading is
 * lenient: absent keys take defaults and older key names are consulted as fallbacks. Writing emits
 * only the current key names. The hash covers the same eight fields that the defaulted equality
 * compares, so equal entries hash alike.
 */
#include "model/PronunciationEntry.h"

#include "model/ValueHash.h"
#include "platform/system/Clock.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"

namespace quillora {

QString rawValue(PronunciationMode mode)
{
    // Only two modes exist, so anything not Advanced writes "simple".
    return mode == PronunciationMode::Advanced ? QStringLiteral("advanced") : QStringLiteral("simple");
}

std::optional<PronunciationMode> parsePronunciationMode(QStringView text)
{
    // Matching is exact and case-sensitive: "Simple" or "ADVANCED" gives nothing, and fromJson
    // then reports the value as corrupted.
    if (text == u"simple")
        return PronunciationMode::Simple;
    if (text == u"advanced")
        return PronunciationMode::Advanced;
    return std::nullopt;
}

QString rawValue(PhonemeAlphabet alphabet)
{
    return alphabet == PhonemeAlphabet::Ipa ? QStringLiteral("ipa") : QStringLiteral("cmu");
}

std::optional<PhonemeAlphabet> parsePhonemeAlphabet(QStringView text)
{
    if (text == u"cmu")
        return PhonemeAlphabet::Cmu;
    if (text == u"ipa")
        return PhonemeAlphabet::Ipa;
    return std::nullopt;
}

std::optional<QString> PronunciationEntry::aliasText() const
{
    // aliasText and phonemeText never both give a value: a simple entry with override
    // "tuh-MAY-toh" gives it here, and phonemeText gives nothing.
    if (mode == PronunciationMode::Simple && !phoneticOverride.isEmpty())
        return phoneticOverride;
    return std::nullopt;
}

std::optional<QString> PronunciationEntry::phonemeText() const
{
    if (mode == PronunciationMode::Advanced && !phoneticOverride.isEmpty())
        return phoneticOverride;
    return std::nullopt;
}

PronunciationEntry PronunciationEntry::fromJson(JsonValueReader &value)
{
    // Uses the system clock's current time as the default for a missing "created_at".
    return fromJson(value, Clock::system().now());
}

PronunciationEntry PronunciationEntry::fromJson(JsonValueReader &value, const QDateTime &now)
{
    JsonObjectReader object = value.toObject();
    PronunciationEntry entry;
    // An entry without an id gets a fresh random one, so two reads of the same id-less JSON give
    // entries that compare unequal.
    entry.id = object.has(u"id") ? object.uuid(u"id") : QUuid::createUuid();
    entry.spelling = object.optionalString(u"spelling")
                         .or_else([&] { return object.optionalString(u"word"); })
                         .value_or(QString());
    // Mode must be settled before the override is read, because it picks which legacy key is the
    // fallback.
    if (const auto mode = object.optionalString(u"mode")) {
        if (const auto parsed = parsePronunciationMode(*mode))
            entry.mode = *parsed;
        else
            object.fail(u"mode", JsonDecodeError::Kind::DataCorrupted,
                        QStringLiteral("Cannot initialize PronunciationMode from invalid String value %1").arg(*mode));
    }
    // Only the older key that belongs to the mode is consulted.
    const QStringView legacyOverride = entry.mode == PronunciationMode::Advanced ? u"phonemes" : u"alias";
    // "phonetic_override" wins when present; otherwise, for example,
    // {"mode":"advanced","alias":"x"} leaves the override empty, since only "phonemes" is tried
    // for an advanced entry.
    entry.phoneticOverride = object.optionalString(u"phonetic_override")
                                 .or_else([&] { return object.optionalString(legacyOverride); })
                                 .value_or(QString());
    entry.notes = object.optionalString(u"notes").value_or(QString());
    entry.createdAt = object.optionalDate(u"created_at").value_or(now);
    if (const auto alphabet = object.optionalString(u"alphabet")) {
        // An unknown alphabet leaves the field absent as well as recording the failure; a missing
        // key also leaves it absent, which reads as cmu.
        entry.alphabet = parsePhonemeAlphabet(*alphabet);
        if (!entry.alphabet)
            object.fail(u"alphabet", JsonDecodeError::Kind::DataCorrupted,
                        QStringLiteral("Cannot initialize PhonemeAlphabet from invalid String value %1").arg(*alphabet));
    }
    // Entries from files holding neither key come out enabled.
    entry.isEnabled = object.optionalBoolean(u"is_enabled")
                          .or_else([&] { return object.optionalBoolean(u"isEnabled"); })
                          .value_or(true);
    return entry;
}

void PronunciationEntry::toJson(JsonWriter &w) const
{
    // Keys are written in alphabetical order. Because "alphabet" is omitted when absent, reading
    // the output back gives an absent alphabet again.
    w.beginObject();
    if (alphabet)
        w.key("alphabet").string(rawValue(*alphabet));
    w.key("created_at").date(createdAt);
    w.key("id").uuid(id);
    w.key("is_enabled").boolean(isEnabled);
    w.key("mode").string(rawValue(mode));
    w.key("notes").string(notes);
    w.key("phonetic_override").string(phoneticOverride);
    w.key("spelling").string(spelling);
    w.endObject();
}

size_t qHash(const PronunciationEntry &entry, size_t seed) noexcept
{
    return ValueHash(seed)
        .add(entry.id)
        .add(entry.spelling)
        .add(entry.phoneticOverride)
        .add(entry.notes)
        .add(entry.createdAt)
        .add(entry.mode)
        .add(entry.alphabet)
        .add(entry.isEnabled)
        .result();
}

} // namespace quillora
