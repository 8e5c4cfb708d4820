/*
 * Answers audio file durations in seconds from a per-path cache, and keeps each entry only while
 * the file's identity (device, inode, size, modification time) is unchanged. duration() is the
 * entry point: it answers from the cache, or else starts a background measureDuration() and
 * returns none. finishMeasurement() then files the result and emits durationAvailable() so that
 * rows ask again. The measuring_ hash makes sure each file state has at most one measurement in
 * flight.
 */
#include "editor/ScriptLineAudioDurationReader.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/Background.h"
#include "ui/WidgetSupport.h"

#include <QFileInfo>

#include <cmath>

namespace quillora {

namespace {

// The entries name the operation as the rows know it.
void trace(const QString &message, int line)
{
    AudioDebugLogger::log(message, AudioDebugLogger::fileForDisplay(__FILE__), line,
                          QStringLiteral("duration(for:context:)"));
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Frames asked of each read while counting decoded audio.
constexpr qint64 blockFrames = 16384;

} // namespace

ScriptLineAudioDurationReader::ScriptLineAudioDurationReader(QObject *parent) : QObject(parent) {}

ScriptLineAudioDurationReader &ScriptLineAudioDurationReader::shared()
{
    return applicationObject<ScriptLineAudioDurationReader>();
}

std::optional<double> ScriptLineAudioDurationReader::duration(const QString &path, const QString &context)
{
    // This standardized path is the key of both hashes and of durationAvailable, so different
    // spellings of one path share an entry.
    const QString key = FileSystem::standardizedPath(path);
    const Result<FileIdentity, FileSystemError> signature = FileSystem::fileIdentity(key);
    // A file whose identity cannot be read is forgotten, so no stale duration is answered for it.
    if (!signature) {
        cache_.remove(key);
        trace(context + QStringLiteral(" AVAudioFile duration ERROR: ") + signature.error().description()
                  + QStringLiteral(" file=") + fileName(key),
              __LINE__);
        return std::nullopt;
    }
    // A cached entry is answered only when its stored identity equals the current one; a new size
    // or modification time falls through to a fresh measurement.
    if (const auto cached = cache_.constFind(key); cached != cache_.cend() && cached->signature == *signature) {
        trace(context + QStringLiteral(" duration cache hit file=") + fileName(key), __LINE__);
        return cached->duration;
    }
    // The same file state is already being measured: no second job starts, and the caller waits
    // for durationAvailable.
    if (const auto running = measuring_.constFind(key); running != measuring_.cend() && *running == *signature)
        return std::nullopt;
    measuring_.insert(key, *signature);
    runInBackground(
        this, BackgroundPriority::Utility, [key] { return measureDuration(key); },
        [this, key, signature = *signature, context](Result<double, QString> measured) {
            finishMeasurement(key, signature, context, measured);
        });
    return std::nullopt;
}

void ScriptLineAudioDurationReader::finishMeasurement(const QString &key, const FileIdentity &signature,
                                                      const QString &context, const Result<double, QString> &measured)
{
    // A newer state of the file may be measured meanwhile; it answers itself.
    if (const auto running = measuring_.constFind(key); running != measuring_.cend() && *running == signature)
        measuring_.remove(key);
    // A failed measurement drops any cached duration, so the next duration() call measures again.
    if (!measured) {
        cache_.remove(key);
        trace(context + QStringLiteral(" AVAudioFile duration ERROR: ") + measured.error() + QStringLiteral(" file=")
                  + fileName(key),
              __LINE__);
        return;
    }
    // If the file changed while it was measured, the next duration() sees a different identity and
    // measures again.
    cache_.insert(key, CachedDuration{signature, *measured});
    trace(context + QStringLiteral(" AVAudioFile duration read file=") + fileName(key), __LINE__);
    emit durationAvailable(key);
}

Result<double, QString> ScriptLineAudioDurationReader::measureDuration(const QString &path)
{
    auto reader = AudioFiles::shared()->openForReading(path);
    if (!reader)
        return failure(reader.error().description());
    const double sampleRate = (*reader)->processingFormat().sampleRate;
    // Written as !(x > 0) so that a NaN rate is rejected as well as zero and negative rates.
    if (!(sampleRate > 0))
        return failure(QStringLiteral("invalid sample rate"));
    if (const std::optional<qint64> length = (*reader)->length())
        return double(*length) / sampleRate;
    // Compressed audio states no exact length: count what decoding yields.
    std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), blockFrames);
    if (!buffer)
        return failure(QStringLiteral("no audio channels"));
    qint64 frames = 0;
    for (;;) {
        const Result<qint64, AudioFileError> read = (*reader)->read(*buffer);
        if (!read)
            return failure(read.error().description());
        // A read of zero frames marks the end of the audio.
        if (*read == 0)
            break;
        frames += *read;
    }
    return double(frames) / sampleRate;
}

} // namespace quillora
