/*
 * Merges pronunciation entries imported from another project into the current list. Existing
 * entries are kept unchanged. An incoming entry is added only when its normalized word has not
 * been seen yet.
 */
#include "model/PronunciationMerge.h"

#include "platform/formats/Graphemes.h"

#include <QSet>

namespace quillora {

namespace {

// Keys compare as canonically equivalent: "café" typed precomposed and
// "cafe\u0301" pasted decomposed are one word.
QString mergeKey(const PronunciationEntry &entry)
{
    return lowercased(entry.spelling.trimmed()).normalized(QString::NormalizationForm_C);
}

} // namespace

PronunciationMergeResult mergePronunciationEntries(const QList<PronunciationEntry> &existing,
                                                   const QList<PronunciationEntry> &incoming, const QDateTime &now)
{
    PronunciationMergeResult result;
    result.merged = existing;
    // The set also gains each added key, so among duplicate incoming words only the first is added
    // and the rest count as skipped.
    QSet<QString> keys;
    keys.reserve(existing.size() + incoming.size());
    for (const PronunciationEntry &entry : existing)
        keys.insert(mergeKey(entry));
    for (const PronunciationEntry &entry : incoming) {
        const QString key = mergeKey(entry);
        // A blank or whitespace-only word gives an empty key and counts as neither added nor
        // skipped.
        if (key.isEmpty())
            continue;
        if (keys.contains(key)) {
            ++result.skipped;
            continue;
        }
        keys.insert(key);
        PronunciationEntry copy = entry;
        // A fresh id keeps the copy from clashing with an id already in the project.
        copy.id = QUuid::createUuid();
        copy.createdAt = now;
        result.merged.append(copy);
        ++result.added;
    }
    return result;
}

} // namespace quillora
