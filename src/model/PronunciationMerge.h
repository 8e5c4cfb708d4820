#pragma once

#include "model/PronunciationEntry.h"

#include <QDateTime>
#include <QList>

namespace quillora {

// What an import of pronunciation entries from another project gives.
struct PronunciationMergeResult {
    QList<PronunciationEntry> merged;
    qint64 added = 0;
    qint64 skipped = 0;
};

// The current entries first, in order, then each incoming entry whose word
// is new, as a copy with a new id and `createdAt` = `now`. Words are compared
// trimmed (white space and line breaks) and lower-cased; an incoming entry
// without a word is ignored and not counted; one whose word is already
// present (among the current entries or earlier incoming ones) is skipped.
PronunciationMergeResult mergePronunciationEntries(const QList<PronunciationEntry> &existing,
                                                   const QList<PronunciationEntry> &incoming, const QDateTime &now);

} // namespace quillora
