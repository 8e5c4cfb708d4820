/*
 * Maps each output-format enum to the string kept in the preferences and back, and builds
 * OutputFormatSettings from those stored strings. Every fromRawValue specialization goes through
 * matchRawValue, which tries each case's rawValue in turn, so only the strings rawValue produces
 * are ever read back as a case. current() reads the four preferences afresh on each call and keeps
 * a field's default when its stored string matches no case.
 */
#include "service/OutputFormatSettings.h"

#include "platform/system/Preferences.h"

namespace quillora {

QString rawValue(WAVSampleRate value)
{
    // A two-way test: every value other than Rate44100 gives "48000", and likewise for the bit
    // depth below.
    return value == WAVSampleRate::Rate44100 ? QStringLiteral("44100") : QStringLiteral("48000");
}

QString rawValue(WAVBitDepth value)
{
    return value == WAVBitDepth::Bit16 ? QStringLiteral("16") : QStringLiteral("24");
}

QString rawValue(MP3Quality value)
{
    switch (value) {
    case MP3Quality::Kbps64: return QStringLiteral("64");
    case MP3Quality::Kbps128: return QStringLiteral("128");
    case MP3Quality::Kbps192: return QStringLiteral("192");
    }
    // Reached only by a value outside the enumerators; it gives "192", the same quality the
    // settings default to.
    return QStringLiteral("192");
}

QString rawValue(OutputAudioFormat value)
{
    return value == OutputAudioFormat::Wav ? QStringLiteral("wav") : QStringLiteral("mp3");
}

namespace {

// Picks the rawValue overload for Enum; the first case whose string matches wins, and a string
// that matches none, the empty one included, gives none.
template <typename Enum>
std::optional<Enum> matchRawValue(const QString &raw, const QList<Enum> &cases)
{
    for (Enum value : cases)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace

QList<WAVSampleRate> allWAVSampleRates() { return {WAVSampleRate::Rate44100, WAVSampleRate::Rate48000}; }
QList<WAVBitDepth> allWAVBitDepths() { return {WAVBitDepth::Bit16, WAVBitDepth::Bit24}; }
QList<MP3Quality> allMP3Qualities() { return {MP3Quality::Kbps64, MP3Quality::Kbps128, MP3Quality::Kbps192}; }

template <>
std::optional<WAVSampleRate> fromRawValue<WAVSampleRate>(const QString &raw)
{
    return matchRawValue(raw, allWAVSampleRates());
}

template <>
std::optional<WAVBitDepth> fromRawValue<WAVBitDepth>(const QString &raw)
{
    return matchRawValue(raw, allWAVBitDepths());
}

template <>
std::optional<MP3Quality> fromRawValue<MP3Quality>(const QString &raw)
{
    return matchRawValue(raw, allMP3Qualities());
}

template <>
std::optional<OutputAudioFormat> fromRawValue<OutputAudioFormat>(const QString &raw)
{
    return matchRawValue(raw, QList<OutputAudioFormat>{OutputAudioFormat::Mp3, OutputAudioFormat::Wav});
}

OutputFormatSettings OutputFormatSettings::current()
{
    const Preferences &preferences = Preferences::shared();
    OutputFormatSettings settings;
    // Each value_or falls back on the default the member already holds: a stored "wav" gives Wav,
    // a stored "flac" leaves Mp3.
    settings.format = fromRawValue<OutputAudioFormat>(preferences.audioFormat()).value_or(settings.format);
    // An unlisted bitrate such as "320" leaves Kbps192 in place.
    settings.mp3Quality = fromRawValue<MP3Quality>(preferences.mp3Quality()).value_or(settings.mp3Quality);
    settings.wavBitDepth = fromRawValue<WAVBitDepth>(preferences.wavBitDepth()).value_or(settings.wavBitDepth);
    settings.wavSampleRate =
        fromRawValue<WAVSampleRate>(preferences.wavSampleRate()).value_or(settings.wavSampleRate);
    return settings;
}

} // namespace quillora
