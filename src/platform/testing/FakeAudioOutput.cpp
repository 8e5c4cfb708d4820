/*
 * Stands in for the playback engine: each FakeAudioOutput keeps its device, format, scheduled
 * segment and node state in plain fields and logs every call into the Script shared by all
 * engines, while the test drives played frames, segment ends and configuration changes. Callbacks
 * and signals are queued on the engine's event loop. FakeAudioOutputs installs a factory that
 * makes these engines and tracks them through QPointers.
 */
#include "platform/testing/FakeAudioOutput.h"

namespace quillora {

FakeAudioOutput::FakeAudioOutput(std::shared_ptr<Script> script)
    : script_(std::move(script)), number_(++script_->made)
{
}

void FakeAudioOutput::log(const QString &call)
{
    script_->calls << QString::number(number_) + u':' + call;
}

Outcome<AudioHardwareError> FakeAudioOutput::setDevice(AudioDeviceID device)
{
    log(QStringLiteral("setDevice ") + QString::number(device));
    if (script_->setDeviceStatus)
        return failure(AudioHardwareError{script_->setDeviceStatus});
    device_ = device;
    return {};
}

Outcome<AudioHardwareError> FakeAudioOutput::start()
{
    log(QStringLiteral("start"));
    if (script_->startStatus)
        return failure(AudioHardwareError{script_->startStatus});
    running_ = true;
    return {};
}

void FakeAudioOutput::stop()
{
    log(QStringLiteral("stop"));
    running_ = false;
    nodePlaying_ = false;
    // Stopping the engine also drops the scheduled segment and its callback, so a later
    // finishSegment delivers nothing.
    segment_.reset();
    playedBack_ = nullptr;
}

void FakeAudioOutput::setFormat(const AudioFormat &format)
{
    log(QStringLiteral("format %1/%2").arg(format.sampleRate).arg(format.channelCount));
    format_ = format;
}

void FakeAudioOutput::scheduleSegment(const Segment &segment, PlayedBack playedBack)
{
    log(QStringLiteral("schedule %1+%2").arg(segment.startFrame).arg(segment.frameCount));
    segment_ = segment;
    playedBack_ = std::move(playedBack);
}

void FakeAudioOutput::play()
{
    log(QStringLiteral("play"));
    nodePlaying_ = true;
}

void FakeAudioOutput::stopNode()
{
    log(QStringLiteral("stopNode"));
    nodePlaying_ = false;
    segment_.reset();
    playedBack_ = nullptr;
    // Unlike stop(), this also forgets the frames the test set.
    playerFrames_.reset();
}

std::optional<qint64> FakeAudioOutput::playerFrames() const
{
    return nodePlaying_ ? playerFrames_ : std::nullopt;
}

void FakeAudioOutput::finishSegment(const SegmentEnd &end)
{
    // The callback is taken out first, so each scheduled segment is reported at most once; when
    // the node is not playing the callback is dropped unreported.
    PlayedBack playedBack = std::move(playedBack_);
    playedBack_ = nullptr;
    if (!playedBack || !nodePlaying_)
        return;
    QMetaObject::invokeMethod(this, [playedBack, end] { playedBack(end); }, Qt::QueuedConnection);
}

void FakeAudioOutput::changeConfiguration(bool failed)
{
    // A failure sticks once set: a later call with false leaves hasFailed() true.
    failed_ = failed_ || failed;
    QMetaObject::invokeMethod(this, [this] { emit configurationChanged(); }, Qt::QueuedConnection);
}

FakeAudioOutputs::FakeAudioOutputs()
{
    // The lambda holds its own references to the shared script and list, so engines it makes log
    // into the same Script; the QPointers turn into null when an engine is destroyed.
    AudioOutput::setFactory([script = script_, outputs = outputs_] {
        auto output = std::make_unique<FakeAudioOutput>(script);
        outputs->push_back(output.get());
        return std::unique_ptr<AudioOutput>(std::move(output));
    });
}

FakeAudioOutputs::~FakeAudioOutputs()
{
    AudioOutput::setFactory(nullptr);
}

FakeAudioOutput *FakeAudioOutputs::latest() const
{
    return outputs_->empty() ? nullptr : outputs_->back().data();
}

} // namespace quillora
