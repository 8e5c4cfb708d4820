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
    prepared_ = script_->prepareSucceeds;
    return prepared_;
}

bool FakeAudioFileRecorder::record()
{
    recording_ = (prepared_ || prepareToRecord()) && script_->recordSucceeds;
    return recording_;
}

Outcome<AudioFileError> FakeAudioFileRecorder::stop()
{
    ++stops_;
    recording_ = false;
    if (script_->stopError)
        return failure(AudioFileError{AudioFileError::Operation::Write, path_, *script_->stopError});
    currentTime_ += script_->secondsTakenInByStop;
    return {};
}

void FakeAudioFileRecorder::finishBySelf(bool successfully)
{
    recording_ = false;
    QMetaObject::invokeMethod(this, [this, successfully] { emit finishedRecording(successfully); },
                              Qt::QueuedConnection);
}

void FakeAudioFileRecorder::failEncoding(const QString &description)
{
    recording_ = false;
    QMetaObject::invokeMethod(this, [this, description] { emit encodeErrorOccurred(description); },
                              Qt::QueuedConnection);
}

FakeAudioFileRecorders::FakeAudioFileRecorders()
{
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
