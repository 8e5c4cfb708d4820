#pragma once

#include "platform/audiofiles/AudioFile.h"
#include "platform/Result.h"

#include <QSet>
#include <QString>

namespace quillora {

// What importing an audio file as direction audio fails with. Only the
// four texts reach the user; `detail` says which step failed (for the
// trace).
struct AudioImporterError {
    enum class Kind { UnsupportedFormat, ImportFailed, TooLong, TooShort };
    Kind kind = Kind::ImportFailed;
    QString detail;

    static AudioImporterError unsupportedFormat() { return {Kind::UnsupportedFormat, {}}; }
    static AudioImporterError importFailed(QString detail = {}) { return {Kind::ImportFailed, std::move(detail)}; }
    static AudioImporterError tooLong() { return {Kind::TooLong, {}}; }
    static AudioImporterError tooShort() { return {Kind::TooShort, {}}; }

    QString description() const;
    bool operator==(const AudioImporterError &other) const { return kind == other.kind; }
};

// The result of an import.
struct ImportedDirectionAudio {
    QString url;            // where the imported file now lies (the target given)
    double durationSeconds; // frames of the written file over its rate
};

// Turns any supported audio file into the standard direction WAV the rest of
// the application expects: 48,000 Hz, one channel, 24-bit little-endian
// integer samples. A file already in that form is copied byte for byte;
// anything else is decoded and converted through the audio-file layer,
// streamed in blocks (memory does not grow with the length of the file).
//
// Stateless and synchronous: every operation runs on the caller's thread,
// and imports to different targets never share a file.
namespace AudioImporter {

// {"wav", "wave", "mp3", "m4a", "aiff", "aif"}: a file is accepted when the
// lower-cased extension of its name is one of them.
const QSet<QString> &supportedExtensions();
bool isSupported(const QString &path);

// The standard direction WAV.
WAVFileSettings standardDirectionWAVSettings();

// The longest direction audio taken: the service turns longer recordings
// down, and a file that claims more (a header over a hole in a sparse file)
// would fill the disk with silence.
inline constexpr double maximumDurationSeconds = 3 * 60 * 60;
// The shortest direction audio taken: less is a click, not a performance the
// service could follow, and is refused as a file without audio is.
inline constexpr double minimumDurationSeconds = 0.1;
// The sentence that tells a user of that minimum, whichever way the audio
// came (a file, a recording).
QString minimumDurationText();

// Imports `source` as `target`. Refuses an unsupported extension before
// touching anything, a source that says it lasts longer than
// maximumDurationSeconds before writing anything (TooLong, also when the
// written file turns out longer), a source without any audio frames
// (ImportFailed) and one shorter than minimumDurationSeconds (TooShort). The source must be a regular file (following a link
// the user chose is fine); a FIFO or device is refused without waiting on
// it. The result is written beside the target under a temporary name
// ("<target's base>.importing-<8 hex digits>.<target's extension or wav>"),
// flushed to disk, and renamed over the target in one step, so the target
// is never seen half written. Any failure removes the temporary file and
// leaves the target as it was; the source is never removed.
Result<ImportedDirectionAudio, AudioImporterError> importDirectionAudio(const QString &source,
                                                                        const QString &target);

// True for a WAV file that already is the standard direction WAV (linear
// PCM, 24 bits, one channel, within 0.5 Hz of 48,000 Hz) and states its
// frames exactly, at least one: a header that claims more than the file
// holds, or nothing, is rewritten by the conversion (which refuses a file
// without frames).
Result<bool, AudioFileError> canCopyWithoutConversion(const QString &path);

// Decodes `source` and writes it to the new file `target` as the standard
// direction WAV. A source without any audio frames fails.
Outcome<AudioImporterError> convertToStandardDirectionWAV(const QString &source, const QString &target);

// The file's length in frames over its sample rate (0 when the rate is not
// positive).
Result<double, AudioFileError> durationSeconds(const QString &path);

} // namespace AudioImporter

} // namespace quillora
