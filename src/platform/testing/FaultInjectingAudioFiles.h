#pragma once

#include <cerrno>

#include "platform/audiofiles/AudioFile.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillora {

// Passes every call to the real audio files, except the one a test asks to
// fail: the n-th call (counting from 1) of one step fails with an error of
// that step, whose reason is the given text. Safe to use from the pool
// threads conversions run on; each call it counts wakes the application's
// event loop, so that a test waiting there sees the count change.
class FaultInjectingAudioFiles final : public AudioFiles {
public:
    enum class Step { Open, Create, Read, Write, Finish };

    FaultInjectingAudioFiles();

    // The n-th call of `step` fails with the reason and errno (a full disk:
    // "No space left on device", ENOSPC).
    void failOn(Step step, int nthCall, const QString &reason = QStringLiteral("Input/output error"),
                int errorCode = EIO);
    // Every call of `step` waits (on its own thread) until release(); for
    // deciding what happens while a conversion is under way. Given a folder,
    // only calls on files in it wait (a slow mount among others). A call on
    // the application's thread never waits (nothing could release it).
    void holdAt(Step step, const QString &onlyUnder = {});
    void release();
    int calls(Step step) const;
    // The calls held now: work of other tests that is still running on the
    // pool counts in calls() but is held only when it is on the folder.
    int waiting() const;

    Result<std::unique_ptr<AudioFileReader>, AudioFileError> openForReading(const QString &path) override;
    Result<std::unique_ptr<AudioFileWriter>, AudioFileError> createWAV(const QString &path,
                                                                       const WAVFileSettings &settings) override;

    struct State {
        mutable std::mutex mutex;
        std::condition_variable released;
        std::optional<Step> holding;
        QString holdingUnder; // with its final slash; empty for every file
        std::array<int, 5> counts{};
        int waiting = 0;
        Step step = Step::Open;
        int nthCall = 0;
        QString reason;
        int errorCode = 0;
        // The failure when this call of `step` is to fail, else nothing.
        std::optional<AudioFileError> count(Step step, AudioFileError::Operation operation, const QString &path);
    };

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<AudioFiles> real_;
};

} // namespace quillora
