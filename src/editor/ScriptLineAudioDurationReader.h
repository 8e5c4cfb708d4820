#pragma once

#include "platform/files/FileSystem.h"
#include "platform/Result.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace quillora {

// The length of audio files, for the rows that show it on every redraw (the
// direction recording, the active take, each take of the take menu). A
// duration is kept per file path and answered from memory while the file is
// the same file in the same state (device, inode, size, modification time:
// one metadata query). A new or changed file is measured off the GUI thread
// through the audio-file layer, and durationAvailable() tells the rows to
// ask again. GUI thread only; one per process.
class ScriptLineAudioDurationReader : public QObject {
    Q_OBJECT

public:
    explicit ScriptLineAudioDurationReader(QObject *parent = nullptr);

    static ScriptLineAudioDurationReader &shared();

    // The duration in seconds when it is known for the file as it is now;
    // otherwise none, and a measurement starts (one per file state at a
    // time). `context` names the caller in the trace entry that every answer
    // writes: "<context> duration cache hit file=<name>", and, when a
    // measurement ends, "... AVAudioFile duration read file=..." or "...
    // AVAudioFile duration ERROR: <reason> file=...". A failure forgets the
    // file, so the next call tries again.
    std::optional<double> duration(const QString &path, const QString &context);

    // Measures one file (any thread): frames / sample rate. Uncompressed
    // files state their frame count; for others the frames decoding yields
    // are counted. The error is the reason as the trace gives it.
    static Result<double, QString> measureDuration(const QString &path);

signals:
    // A duration became known for the file (standardized path).
    void durationAvailable(const QString &path);

private:
    struct CachedDuration {
        FileIdentity signature;
        double duration = 0;
    };

    void finishMeasurement(const QString &key, const FileIdentity &signature, const QString &context,
                           const Result<double, QString> &measured);

    QHash<QString, CachedDuration> cache_;
    // The file states being measured now.
    QHash<QString, FileIdentity> measuring_;
};

} // namespace quillora
