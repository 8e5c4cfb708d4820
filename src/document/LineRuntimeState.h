#pragma once

#include "platform/SameElements.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// Why a line's last generation failed: the title and message its alert gave.
struct LineGenerationFailure {
    QString title;
    QString message;

    friend bool operator==(const LineGenerationFailure &, const LineGenerationFailure &) = default;
};

// What a line has at run time and never saves: whether a generation request
// for it is in flight (and how far its upload is), whether its last one
// failed, the files its active take and its direction audio were
// last resolved to, and the waveform bars of both (each 0...1; empty when not
// extracted). The bar lists are implicitly shared, so copies (undo snapshots)
// cost a reference count each.
struct LineRuntimeState {
    bool isGenerating = false;
    // While a generation sends the line's direction audio: the part of it
    // sent so far (0...1); none once it is sent, and for text.
    std::optional<double> uploadProgress;
    // The line's last generation failed (its row shows it) until one
    // succeeds; a run under way keeps it until it ends.
    std::optional<LineGenerationFailure> generationFailure;
    std::optional<QString> directionAudioURL;
    std::optional<QString> generatedAudioURL;
    QList<float> waveformSamples;
    QList<float> directionWaveformSamples;

    // Written out: the defaulted one would compare the bar lists with
    // QList's == (see sameElements).
    friend bool operator==(const LineRuntimeState &a, const LineRuntimeState &b)
    {
        return a.isGenerating == b.isGenerating && a.uploadProgress == b.uploadProgress &&
               a.generationFailure == b.generationFailure && a.directionAudioURL == b.directionAudioURL && a.generatedAudioURL == b.generatedAudioURL &&
               sameElements(a.waveformSamples, b.waveformSamples) &&
               sameElements(a.directionWaveformSamples, b.directionWaveformSamples);
    }
};

using LineRuntimeMap = QHash<QUuid, LineRuntimeState>;

// Which audio of a line a waveform shows.
enum class WaveformKind { Generated, SourceRecording };

// One extraction: a line and the kind of its audio.
struct WaveformExtractionKey {
    QUuid lineId;
    WaveformKind kind = WaveformKind::Generated;

    friend bool operator==(const WaveformExtractionKey &, const WaveformExtractionKey &) = default;
};

inline size_t qHash(const WaveformExtractionKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.lineId, int(key.kind));
}

// The change counter of one line's runtime state. A view of a line connects
// to versionChanged() of its line's signal and redraws only when that line
// changes. GUI thread only; the controller owns it.
//
// When the line's state is removed, the controller drops the signal: it first
// raises the version (observers redraw), then emits retired() and deletes
// the object later. The next read of the line's state makes a new signal, so
// an observer that keeps following the line takes the new one on retired();
// LineRuntimeObserver does that.
class LineRuntimeSignal : public QObject {
    Q_OBJECT

public:
    explicit LineRuntimeSignal(QObject *parent = nullptr) : QObject(parent) {}

    qint64 version() const { return version_; }
    // Notifies only when the value changes.
    void setVersion(qint64 version)
    {
        if (version == version_)
            return;
        version_ = version;
        emit versionChanged();
    }

signals:
    void versionChanged();
    void retired();

private:
    qint64 version_ = 0;
};

} // namespace quillora
