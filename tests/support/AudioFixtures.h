#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace quillora::test {

// Small audio files made at test time by tools we did not write: a short
// sentence spoken by espeak-ng, turned by ffmpeg into whatever a test needs.
// Made once per test process, in a temporary folder, when first asked for.
// A tool that is missing or fails makes every accessor answer empty and
// problem() say why.
class AudioFixtures {
public:
    static AudioFixtures &shared();

    // The spoken sentence as espeak-ng wrote it (mono WAV, about 1.5 s).
    QString speechWAV();
    // The sentence in one of the service's output formats: "mp3_44100_128"
    // (an MP3 file at that rate and bit rate) or "pcm_48000" (raw signed
    // 16-bit little-endian mono samples at that rate, no header).
    QString serviceAudioFile(const QString &outputFormat);
    QByteArray serviceAudio(const QString &outputFormat);
    // A file `name` made by ffmpeg from the sentence with the given output
    // arguments (for example {"-ac", "2", "-ar", "22050"} and "stereo.aiff").
    QString make(const QString &name, const QStringList &outputArguments);
    // A file `name` holding `seconds` of a tone made by ffmpeg's own source,
    // encoded with the given output arguments.
    QString makeTone(const QString &name, double seconds, const QStringList &outputArguments);
    // At least `bytes` of MP3 as the service sends a long take: ten seconds
    // of a tone repeated, whole frames whatever the cut between copies, so
    // that the stream decodes to its end. Empty when it cannot be made.
    QByteArray mp3Body(qsizetype bytes);

    QString problem() const { return problem_; }

private:
    AudioFixtures();
    QString run(const QString &name, const QStringList &arguments);

    QTemporaryDir dir_;
    QHash<QString, QString> made_;
    QByteArray tenSecondsOfMP3_;
    QString problem_;
};

// Writes `seconds` of mono 24-bit 48 kHz WAV whose samples are
// `sampleAt(t)` for t in seconds; false when the file cannot be made.
bool writeMonoWAV(const QString &path, double seconds, const std::function<float(double t)> &sampleAt);

} // namespace quillora::test
