// Generations and recordings that could not be stored in the project wait
// where they lie until a later attempt stores them.

#include "document/ProjectController.h"

#include "platform/FileSystem.h"

#include <algorithm>

namespace quillora {

using namespace std::chrono_literals;

namespace {

// How often waiting audio is tried again on its own, so that space freed
// meanwhile is used without the user doing anything.
constexpr auto unstoredRetryInterval = 30s;

} // namespace

bool ProjectController::hasUnstoredAudio(const QUuid &lineId, AudioKind kind) const
{
    return std::any_of(unstoredAudio_.cbegin(), unstoredAudio_.cend(),
                       [&](const UnstoredAudio &audio) { return audio.lineId == lineId && audio.kind == kind; });
}

bool ProjectController::holdsUnstoredAudio(const QString &path) const
{
    return std::any_of(unstoredAudio_.cbegin(), unstoredAudio_.cend(),
                       [&](const UnstoredAudio &audio) { return audio.path == path; });
}

void ProjectController::setAudioStoreFailure(const std::optional<AudioStoreFailure> &failure)
{
    assign(audioStoreFailure_, failure, &ProjectController::audioStoreFailureChanged);
}

bool ProjectController::storeUnstoredAudio(bool report)
{
    // Each attempt puts a file that still finds no room back in its turn.
    const QList<UnstoredAudio> waiting = std::exchange(unstoredAudio_, {});
    for (const UnstoredAudio &audio : waiting) {
        if (!line(audio.lineId) || FileSystem::itemType(audio.path) != ItemType::RegularFile)
            continue;
        if (audio.kind == AudioKind::Generated)
            storeGeneratedTake(audio, report);
        else
            storeDirectionRecording(audio, report);
    }
    if (unstoredAudio_.isEmpty() && unstoredRetry_)
        unstoredRetry_->stop();
    return unstoredAudio_.isEmpty();
}

void ProjectController::keepUnstored(const UnstoredAudio &audio, const AudioFileImportError &error, bool report)
{
    const bool kept = FileSystem::itemType(audio.path) == ItemType::RegularFile;
    if (kept && !holdsUnstoredAudio(audio.path)) {
        unstoredAudio_.append(audio);
        if (!unstoredRetry_) {
            unstoredRetry_ = clock_.createTimer();
            unstoredRetry_->setRepeating(true);
            unstoredRetry_->setCallback([this] { storeUnstoredAudio(false); });
        }
        if (!unstoredRetry_->isActive())
            unstoredRetry_->start(unstoredRetryInterval);
    }
    if (!report)
        return;
    const bool generated = audio.kind == AudioKind::Generated;
    QString message = tr("Audio import failed: ") + error.description();
    if (kept)
        message += generated ? tr("\n\nThe generated audio is kept. It is stored once there is room: when you save, "
                                  "generate the line again, or shortly after you free space.")
                             : tr("\n\nThe recording is kept. It is stored once there is room: when you save, "
                                  "record again, or shortly after you free space.");
    setAudioStoreFailure(
        AudioStoreFailure{generated ? tr("Generation Failed") : tr("Recording Failed"), message});
}

void ProjectController::forgetUnstored(const QString &path)
{
    unstoredAudio_.removeIf([&](const UnstoredAudio &audio) { return audio.path == path; });
    if (unstoredAudio_.isEmpty() && unstoredRetry_)
        unstoredRetry_->stop();
}

} // namespace quillora
