#pragma once

#include "model/PronunciationEntry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace quillora {

// The local replacement of pronounced words, built once for a list of
// entries so that a line costs one pass over its text whatever the number of
// entries: the words (the enabled simple entries, then the capitalised
// variants of those that begin in lower case) share one trie of UTF-16 units.
// A word matches as a whole word only: no letter, number or underscore right
// before or after it. For each word in turn, its matches are taken from left
// to right without overlapping each other; one is kept unless it overlaps a
// tag or a match kept before it, so earlier words win. A kept match that
// splits a character (a word ending before a combining accent) is left as it
// stands.
class PronunciationMatcher {
public:
    explicit PronunciationMatcher(const QList<PronunciationEntry> &entries);

    bool isEmpty() const { return respellings_.isEmpty(); }
    QString apply(const QString &text) const;

private:
    struct Node {
        std::vector<qint32> words; // indices into respellings_, ascending
    };
    qint32 child(qint32 node, char16_t unit) const;
    qint32 addChild(qint32 node, char16_t unit);
    void addWord(const QString &word, const QString &respelling);

    QStringList respellings_;
    std::vector<Node> nodes_;
    QHash<quint64, qint32> edges_; // (node << 16 | unit) -> node
};

} // namespace quillora
