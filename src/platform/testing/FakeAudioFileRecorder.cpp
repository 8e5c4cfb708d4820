/*
 * Fake audio recorders driven by one shared Script. FakeAudioFileRecorders installs a factory on
 * AudioFileRecorder for its lifetime. The factory fails with the script's createError or builds a
 * FakeAudioFileRecorder, keeping a pointer to each so latest() can return the newest one. A
 * recorder opens a real WAV writer only when the script writes audio. Completing the file fills it
 * with silence for the elapsed time.
 */
#include "platform/testing/FakeAudioFileRecorder.h"

namespace quillora {

FakeAudioFileRecorder::FakeAudioFileRecorder(std::shared_ptr<Script> script, QString path,
                                             const WAVFileSettings &settings)
    : script_(std::move(script)), path_(std::move(path)), settings_(settings)
{
    ++script_->made;
}

bool FakeAudioFileRecorder::prepareToRecord()
{
    // Each call re-reads prepareSucceeds and clears the last error, but the writer is created only
    // once.
    prepared_ = script_->prepareSucceeds;
    preparationError_.reset();
    if (prepared_ && script_->writesAudio && !writer_) {
        auto created = AudioFiles::shared()->createWAV(path_, settings_);
        prepared_ = bool(created);
        if (created)
            writer_ = std::move(*created);
        else
            preparationError_ = created.error();
    }
    return prepared_;
}

Outcome<AudioFileError> FakeAudioFileRecorder::completeFile()
{
    if (!writer_)
        return {};
    // Moving the writer out first makes any later completion return an empty success.
    const std::unique_ptr<AudioFileWriter> writer = std::move(writer_);
    const AudioFormat format = writer->processingFormat();
    // 1.5 s at 44100 Hz gives 66150 frames; a fraction of a frame is truncated, and zero time
    // writes nothing before finish.
    const auto frames = qint64(currentTime_ * format.sampleRate);
    if (frames > 0) {
        std::optional<AudioBuffer> silence = AudioBuffer::make(format, frames);
        if (!silence)
            return failure(AudioFileError{AudioFileError::Operation::Write, path_, QStringLiteral("No buffer.")});
        silence->setFrameLength(frames);
        silence->fillWithSilence();
        if (auto written = writer->write(*silence); !written)
            return written;
    }
    return writer->finish();
}

bool FakeAudioFileRecorder::record()
{
    // Prepares on demand; a failed preparation or a false recordSucceeds leaves it not recording.
    recording_ = (prepared_ || prepareToRecord()) && script_->recordSucceeds;
    return recording_;
}

Outcome<AudioFileError> FakeAudioFileRecorder::stop()
{
    ++stops_;
    recording_ = false;
    // A scripted stop error returns before time is added, so the writer stays open.
    if (script_->stopError)
        return failure(AudioFileError{AudioFileError::Operation::Write, path_, *script_->stopError});
    currentTime_ += script_->secondsTakenInByStop;
    return completeFile();
}

void FakeAudioFileRecorder::finishBySelf(bool successfully)
{
    recording_ = false;
    (void)completeFile();
    // Queued, so the signal arrives in a later event-loop turn rather than during this call.
    QMetaObject::invokeMethod(this, [this, successfully] { emit finishedRecording(successfully); },
                              Qt::QueuedConnection);
}

void FakeAudioFileRecorder::failEncoding(const QString &description, int errorCode)
{
    recording_ = false;
    (void)completeFile();
    const AudioFileError error{AudioFileError::Operation::Write, path_, description, errorCode};
    QMetaObject::invokeMethod(this, [this, error] { emit encodeErrorOccurred(error); }, Qt::QueuedConnection);
}

FakeAudioFileRecorders::FakeAudioFileRecorders()
{
    // The lambda holds its own copies of the script and list handles, which keeps them alive while
    // it is installed.
    AudioFileRecorder::setFactory([script = script_, recorders = recorders_](
                                      const QString &path,
                                      const WAVFileSettings &settings) -> Result<std::unique_ptr<AudioFileRecorder>,
                                                                                AudioFileError> {
        if (script->createError)
            return failure(AudioFileError{AudioFileError::Operation::Create, path, *script->createError});
        auto recorder = std::make_unique<FakeAudioFileRecorder>(script, path, settings);
        recorders->push_back(recorder.get());
        return std::unique_ptr<AudioFileRecorder>(std::move(recorder));
    });
}

FakeAudioFileRecorders::~FakeAudioFileRecorders()
{
    AudioFileRecorder::setFactory(nullptr);
}

FakeAudioFileRecorder *FakeAudioFileRecorders::latest() const
{
    return recorders_->empty() ? nullptr : recorders_->back().data();
}

} // namespace quillora
