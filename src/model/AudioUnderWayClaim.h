#pragma once

#include "model/AudioUnderWay.h"

#include <memory>

namespace quillora::AudioUnderWay {

// The notes of ended processes that this process asks its user about. One
// process at a time answers a note: it claims the note (an flock on it)
// before its question shows and holds the claim until the answer is carried
// out. A claim goes with its process, so a crash never leaves a note claimed.
struct Offer {
    QList<Found> claimed;   // answered here
    QList<Found> elsewhere; // another process is asking about these now
    // The claims, released when the last copy of the offer goes.
    std::shared_ptr<const void> claims;
};

// Claims every note `abandoned` finds that no other process is answering.
// A note that was answered, replaced or taken on by a live process
// meanwhile is neither claimed nor counted elsewhere: it is no longer
// abandoned.
Offer claimAbandoned(const QString &projectFolder);

// "Discard": each file and its note go.
void discard(const QList<Found> &found);

} // namespace quillora::AudioUnderWay
