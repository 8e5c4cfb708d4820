#pragma once

#include <QString>

namespace quillora {

// What the format scan of a join learns of one input.
struct ConcatenationInputInfo {
    double sampleRate = 0;  // of the decoded samples
    quint32 channelCount = 0;
    int bitDepth = 0;       // bits per sample as stored (24 for compressed audio)
};

// Why joining audio failed: one of the joining code's own failures (error
// domain "Quillora", codes 1 to 5), or, with code 0, the audio-file layer's
// or the file system's failure passed on with its own text.
struct ConcatenationError {
    static constexpr auto domain = "Quillora";
    enum Code {
        PassedOn = 0,
        NoInput = 1,            // "No audio files to concatenate"
        BufferUnavailable = 2,  // "Could not allocate (converted) audio buffer"
        ConverterUnavailable = 3, // "Could not create sample-rate converter"
        TooLarge = 4,           // "Audio file is too large to concatenate"
        ConversionFailed = 5,   // "Audio conversion failed"
    };
    int code = PassedOn;
    QString text;

    QString description() const { return text; }
};

} // namespace quillora
