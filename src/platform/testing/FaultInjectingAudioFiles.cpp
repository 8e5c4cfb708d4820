/*
 * Wraps the FFmpeg-backed audio files so that each open, create, read, write and finish first
 * passes through State::count and then reaches the real object. The factory and every reader and
 * writer it returns share one State, so the counts, the scripted failure and the hold span all
 * files opened through it. When count returns an error, the wrapper returns that error and skips
 * the real call.
 */
#include "platform/testing/FaultInjectingAudioFiles.h"

#include "platform/audiofiles/FFmpegAudioFiles.h"
#include "platform/files/FileSystem.h"

#include <QCoreApplication>
#include <QThread>

namespace quillora {

namespace {

using Step = FaultInjectingAudioFiles::Step;
using State = FaultInjectingAudioFiles::State;

// Only read() and readStoredFrames() count as Step::Read; format queries and seek go straight
// through and can neither fail nor wait.
class FaultInjectingReader final : public AudioFileReader {
public:
    FaultInjectingReader(std::unique_ptr<AudioFileReader> real, std::shared_ptr<State> state, QString path)
        : real_(std::move(real)), state_(std::move(state)), path_(std::move(path))
    {
    }
    AudioFormat processingFormat() const override { return real_->processingFormat(); }
    QString containerName() const override { return real_->containerName(); }
    std::optional<qint64> length() const override { return real_->length(); }
    std::optional<int> linearPCMBitDepth() const override { return real_->linearPCMBitDepth(); }
    std::optional<qint64> estimatedLength() const override { return real_->estimatedLength(); }
    qint64 framePosition() const override { return real_->framePosition(); }
    bool isAtEnd() const override { return real_->isAtEnd(); }
    Result<qint64, AudioFileError> read(AudioBuffer &buffer) override
    {
        if (auto fault = state_->count(Step::Read, AudioFileError::Operation::Read, path_))
            return failure(*fault);
        return real_->read(buffer);
    }
    std::optional<WAVFileSettings> storedSampleLayout() const override { return real_->storedSampleLayout(); }
    Result<qint64, AudioFileError> readStoredFrames(QByteArray &bytes) override
    {
        if (auto fault = state_->count(Step::Read, AudioFileError::Operation::Read, path_))
            return failure(*fault);
        return real_->readStoredFrames(bytes);
    }
    // Never offered: every read goes through read() or readStoredFrames(),
    // where a test can make it fail.
    std::optional<StoredSampleRange> storedSampleRange() const override { return std::nullopt; }
    Outcome<AudioFileError> seek(qint64 frame) override { return real_->seek(frame); }

private:
    std::unique_ptr<AudioFileReader> real_;
    std::shared_ptr<State> state_;
    QString path_;
};

// The three write calls count as Step::Write and finish() counts as Step::Finish, whose failure is
// reported with the Write operation; synchronize() is never counted.
class FaultInjectingWriter final : public AudioFileWriter {
public:
    FaultInjectingWriter(std::unique_ptr<AudioFileWriter> real, std::shared_ptr<State> state, QString path)
        : real_(std::move(real)), state_(std::move(state)), path_(std::move(path))
    {
    }
    AudioFormat processingFormat() const override { return real_->processingFormat(); }
    Outcome<AudioFileError> write(const AudioBuffer &buffer) override
    {
        if (auto fault = state_->count(Step::Write, AudioFileError::Operation::Write, path_))
            return failure(*fault);
        return real_->write(buffer);
    }
    WAVFileSettings storedSampleLayout() const override { return real_->storedSampleLayout(); }
    Outcome<AudioFileError> writeStoredFrames(QByteArrayView bytes) override
    {
        if (auto fault = state_->count(Step::Write, AudioFileError::Operation::Write, path_))
            return failure(*fault);
        return real_->writeStoredFrames(bytes);
    }
    Outcome<AudioFileError> writeStoredRange(const StoredSampleRange &range) override
    {
        if (auto fault = state_->count(Step::Write, AudioFileError::Operation::Write, path_))
            return failure(*fault);
        return real_->writeStoredRange(range);
    }
    Outcome<AudioFileError> synchronize() override { return real_->synchronize(); }
    Outcome<AudioFileError> finish() override
    {
        if (auto fault = state_->count(Step::Finish, AudioFileError::Operation::Write, path_))
            return failure(*fault);
        return real_->finish();
    }

private:
    std::unique_ptr<AudioFileWriter> real_;
    std::shared_ptr<State> state_;
    QString path_;
};

} // namespace

std::optional<AudioFileError> FaultInjectingAudioFiles::State::count(Step counted, AudioFileError::Operation operation,
                                                                   const QString &path)
{
    std::unique_lock lock(mutex);
    // The counter rises before any hold, so calls(step) includes calls still waiting; the first
    // call yields 1, and with nthCall 3 only the third call gets the error.
    const int call = ++counts[size_t(counted)];
    // Lets a test waiting on the GUI thread's event loop see the new count.
    QCoreApplication *application = QCoreApplication::instance();
    if (application)
        QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
    // The application's own thread is never held: only it could release
    // it. A test that holds work meant for the background sees such work
    // run to its end inside the call instead of hanging.
    const bool applicationThread = application && QThread::currentThread() == application->thread();
    // Free when on the application thread, when the hold is on another step, or when a folder was
    // given and the path lies outside it; an empty holdingUnder holds every path.
    const auto free = [&] {
        return applicationThread || holding != counted || !(holdingUnder.isEmpty() || path.startsWith(holdingUnder));
    };
    if (!free()) {
        ++waiting;
        // The predicate is rechecked on each wakeup, and the mutex is dropped while waiting, so
        // release(), calls() and waiting() still get through in the meantime.
        released.wait(lock, free);
        --waiting;
    }
    // Checked after the hold, so a held call that is also the scripted one fails once released;
    // nthCall 0 scripts nothing.
    if (nthCall > 0 && counted == step && call == nthCall)
        return AudioFileError{operation, path, reason, errorCode};
    return std::nullopt;
}

FaultInjectingAudioFiles::FaultInjectingAudioFiles()
    : state_(std::make_shared<State>()), real_(std::make_shared<FFmpegAudioFiles>())
{
}

// Only one failure can be scripted at a time, and this replaces the previous one. Counts are never
// reset, so nthCall counts from the first call made through this object.
void FaultInjectingAudioFiles::failOn(Step step, int nthCall, const QString &reason, int errorCode)
{
    std::lock_guard lock(state_->mutex);
    state_->step = step;
    state_->nthCall = nthCall;
    state_->reason = reason;
    state_->errorCode = errorCode;
}

void FaultInjectingAudioFiles::holdAt(Step step, const QString &onlyUnder)
{
    std::lock_guard lock(state_->mutex);
    state_->holding = step;
    // The final slash keeps /a/b from matching /a/bc/x.wav; file paths in count are compared as
    // the callers passed them.
    state_->holdingUnder = onlyUnder.isEmpty() ? QString() : FileSystem::standardizedPath(onlyUnder) + u'/';
}

// The lock is dropped before notifying; all held threads wake, and later calls no longer wait
// until holdAt is called again.
void FaultInjectingAudioFiles::release()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->holding.reset();
    }
    state_->released.notify_all();
}

int FaultInjectingAudioFiles::waiting() const
{
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

int FaultInjectingAudioFiles::calls(Step step) const
{
    std::lock_guard lock(state_->mutex);
    return state_->counts[size_t(step)];
}

Result<std::unique_ptr<AudioFileReader>, AudioFileError> FaultInjectingAudioFiles::openForReading(const QString &path)
{
    // Counted, and possibly failed, before the real open, so an injected fault never touches the
    // file; real errors pass on unchanged.
    if (auto fault = state_->count(Step::Open, AudioFileError::Operation::Open, path))
        return failure(*fault);
    auto reader = real_->openForReading(path);
    if (!reader)
        return failure(reader.error());
    return std::unique_ptr<AudioFileReader>(new FaultInjectingReader(std::move(*reader), state_, path));
}

Result<std::unique_ptr<AudioFileWriter>, AudioFileError>
FaultInjectingAudioFiles::createWAV(const QString &path, const WAVFileSettings &settings)
{
    if (auto fault = state_->count(Step::Create, AudioFileError::Operation::Create, path))
        return failure(*fault);
    auto writer = real_->createWAV(path, settings);
    if (!writer)
        return failure(writer.error());
    return std::unique_ptr<AudioFileWriter>(new FaultInjectingWriter(std::move(*writer), state_, path));
}

} // namespace quillora
