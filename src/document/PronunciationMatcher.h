#pragma once

#include "model/PronunciationEntry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace quillora {

// The local replacement of pronounced words, built once for a list of
// entries so that a line costs about one look-up per word of its text
// whatever the number of entries: the words (the enabled simple entries,
// then the capitalised variants of those that begin in lower case) are
// keys of one hash, and only the lengths some word has are tried at a
// place where a word can begin. A word matches as a whole word only: no
// letter, number or underscore right before or after it. For each word in
// turn, its matches are taken from left to right without overlapping each
// other; one is kept unless it overlaps a tag or a match kept before it, so
// earlier words win. A kept match that splits a character (a word ending
// before a combining accent) is left as it stands.
class PronunciationMatcher {
public:
    explicit PronunciationMatcher(const QList<PronunciationEntry> &entries);

    bool isEmpty() const { return respellings_.isEmpty(); }
    QString apply(const QString &text) const;

private:
    QStringList words_;       // by index: the order of precedence
    QStringList respellings_; // by index
    QHash<QStringView, std::vector<qint32>> indices_; // views into words_
    std::vector<qsizetype> lengths_;                  // ascending, distinct
};

} // namespace quillora
