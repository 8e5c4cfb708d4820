// Lines being generated for this project, or waiting their turn: a window
// that closes or an application that quits learns of them here.

#include "document/ProjectController.h"

#include "document/LineGenerationQueue.h"

#include <algorithm>

namespace quillora {

void ProjectController::addGenerationQueue(LineGenerationQueue &queue)
{
    generationQueues_.removeAll(nullptr);
    if (generationQueues_.contains(&queue))
        return;
    generationQueues_.append(&queue);
    if (generationsHeld_)
        queue.hold();
    connect(&queue, &LineGenerationQueue::isActiveChanged, this, &ProjectController::generationUnderWayChanged);
    // A queue that goes while it runs ends its lines with it.
    connect(&queue, &QObject::destroyed, this, [this] {
        generationQueues_.removeAll(nullptr);
        emit generationUnderWayChanged();
    });
}

ProjectController::GenerationsUnderWay ProjectController::generationsUnderWay() const
{
    GenerationsUnderWay underWay;
    for (const QPointer<LineGenerationQueue> &queue : generationQueues_) {
        if (!queue || !queue->isActive())
            continue;
        underWay.running = underWay.running || queue->activeLineId().has_value();
        underWay.waiting += queue->pendingLineIds().size();
    }
    // A take on its way into the project is the end of its line's run.
    underWay.running = underWay.running || !takesBeingStored_.isEmpty();
    return underWay;
}

bool ProjectController::isGenerationUnderWay() const
{
    return !takesBeingStored_.isEmpty()
        || std::any_of(generationQueues_.cbegin(), generationQueues_.cend(),
                       [](const QPointer<LineGenerationQueue> &queue) { return queue && queue->isActive(); });
}

void ProjectController::dropWaitingGenerations()
{
    for (const QPointer<LineGenerationQueue> &queue : std::as_const(generationQueues_))
        if (queue)
            queue->dropWaiting();
}

void ProjectController::holdWaitingGenerations(bool hold)
{
    generationsHeld_ = hold;
    for (const QPointer<LineGenerationQueue> &queue : std::as_const(generationQueues_)) {
        if (!queue)
            continue;
        if (hold)
            queue->hold();
        else
            queue->release();
    }
}

void ProjectController::noteGenerationFailed()
{
    ++generationFailures_;
}

} // namespace quillora
