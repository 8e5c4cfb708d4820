#include "model/PronunciationEntry.h"

#include "model/ValueHash.h"

namespace quillora {

QString rawValue(PronunciationMode mode)
{
    return mode == PronunciationMode::Advanced ? QStringLiteral("advanced") : QStringLiteral("simple");
}

std::optional<PronunciationMode> parsePronunciationMode(QStringView text)
{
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
