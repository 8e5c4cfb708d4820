#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillora {

enum class WAVSampleRate { Rate44100, Rate48000 };
enum class WAVBitDepth { Bit16, Bit24 };
enum class MP3Quality { Kbps64, Kbps128, Kbps192 };
enum class OutputAudioFormat { Mp3, Wav };

// Raw values ("44100", "16", "64", "mp3", ...) and their cases. A raw value
// that matches no case exactly (case-sensitive) gives none.
QString rawValue(WAVSampleRate value);
QString rawValue(WAVBitDepth value);
QString rawValue(MP3Quality value);
QString rawValue(OutputAudioFormat value);
template <typename Enum>
std::optional<Enum> fromRawValue(const QString &raw);
template <>
std::optional<WAVSampleRate> fromRawValue<WAVSampleRate>(const QString &raw);
template <>
std::optional<WAVBitDepth> fromRawValue<WAVBitDepth>(const QString &raw);
template <>
std::optional<MP3Quality> fromRawValue<MP3Quality>(const QString &raw);
template <>
std::optional<OutputAudioFormat> fromRawValue<OutputAudioFormat>(const QString &raw);

// Every case in declaration order.
QList<WAVSampleRate> allWAVSampleRates();
QList<WAVBitDepth> allWAVBitDepths();
QList<MP3Quality> allMP3Qualities();

// The format of generated audio as the user picked it in the settings. Both
// the MP3 and the WAV choices are always set; the request code uses those of
// the chosen format.
struct OutputFormatSettings {
    OutputAudioFormat format = OutputAudioFormat::Mp3;
    MP3Quality mp3Quality = MP3Quality::Kbps192;
    WAVBitDepth wavBitDepth = WAVBitDepth::Bit24;
    WAVSampleRate wavSampleRate = WAVSampleRate::Rate48000;

    // Read afresh from the preferences on every call: a stored value that is
    // absent or matches no case reads as the default (and stays stored).
    static OutputFormatSettings current();

    bool operator==(const OutputFormatSettings &) const = default;
};

} // namespace quillora
