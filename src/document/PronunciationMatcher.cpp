/*
 * Rewrites a line's text by replacing whole-word spellings with their respellings. The constructor
 * turns the entries into parallel word and respelling lists, a hash from each word's text to every
 * index that spells it, and the sorted set of word lengths. apply slides over each code-point
 * start, slices each listed length, and looks the slice up, collecting every candidate. It then
 * sorts the candidates by word index and position, drops those that hit a tag or an earlier kept
 * match, and rebuilds the text from the kept spans in text order. When nothing is kept, the text
 * comes back unchanged.
 */
#include "document/PronunciationMatcher.h"

#include "tags/TextSpan.h"
#include "platform/formats/Graphemes.h"
#include "tags/ParsedTag.h"

#include <QChar>

#include <algorithm>
#include <map>
#include <optional>

namespace quillora {

namespace {

bool isWordCodePoint(char32_t codePoint)
{
    // Word characters for the whole-word test are the underscore plus anything QChar counts as a
    // letter or a number.
    return codePoint == U'_' || QChar::isLetterOrNumber(codePoint);
}

// The code point that ends just before `position`, if any.
std::optional<char32_t> codePointBefore(QStringView text, qsizetype position)
{
    if (position <= 0)
        return std::nullopt;
    const QChar last = text.at(position - 1);
    // A low surrogate with no high surrogate before it is returned as a lone unit.
    if (last.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(position - 2), last);
    return last.unicode();
}

// The code point that starts at `position`, if any.
std::optional<char32_t> codePointAt(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return std::nullopt;
    const QChar first = text.at(position);
    if (first.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(position + 1));
    return first.unicode();
}

bool isWellFormed(QStringView text)
{
    // Every surrogate must belong to a high-then-low pair. A lone high surrogate at the end, or a
    // low surrogate that comes first, fails the check.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return false;
    }
    return true;
}

bool overlaps(const TextSpan &a, const TextSpan &b)
{
    // Spans are half-open, so two spans where one ends exactly where the other starts do not
    // overlap.
    return a.location < b.end() && b.location < a.end();
}

// One candidate: an index into words_ and respellings_, plus its UTF-16 range from start up to
// end.
struct Found {
    qint32 word;
    qsizetype start;
    qsizetype end;
};

} // namespace

PronunciationMatcher::PronunciationMatcher(const QList<PronunciationEntry> &entries)
{
    for (const PronunciationEntry &entry : entries) {
        // Only enabled simple entries whose spelling and respelling are both non-empty are kept.
        if (entry.isEnabled && entry.mode == PronunciationMode::Simple && !entry.spelling.isEmpty()
            && !entry.phoneticOverride.isEmpty()) {
            words_.append(entry.spelling);
            respellings_.append(entry.phoneticOverride);
        }
    }
    // The count is fixed before the loop, so the capitalised variants appended inside the loop are
    // not capitalised again.
    const qsizetype stored = words_.size();
    for (qsizetype i = 0; i < stored; ++i) {
        const QString &word = words_.at(i);
        const qsizetype first = firstGraphemeLength(word);
        // For example, "élan" also gets "Élan" with the same respelling. Each variant comes after
        // every original entry, so it yields to all of them.
        if (isLowercaseCharacter(QStringView(word).first(first))) {
            words_.append(uppercased(QStringView(word).first(first)) + word.sliced(first));
            respellings_.append(respellings_.at(i));
        }
    }
    indices_.reserve(words_.size());
    for (qsizetype i = 0; i < words_.size(); ++i) {
        const QString &word = words_.at(i);
        // Half a surrogate pair can never be matched as text; the index
        // still counts, so that the order of the entries stays the order of
        // precedence.
        if (!isWellFormed(word))
            continue;
        // Repeated spellings share one key, with their indices pushed in ascending order. The keys
        // are views into words_, which is not changed after this point.
        indices_[QStringView(word)].push_back(qint32(i));
        lengths_.push_back(word.size());
    }
    // Ascending order lets apply stop at the first length that runs past the end of the text.
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
}

QString PronunciationMatcher::apply(const QString &text) const
{
    if (isEmpty())
        return text;
    const QStringView view(text);

    // Every whole-word occurrence of every word.
    std::vector<Found> found;
    for (qsizetype start = 0; start < view.size(); ++start) {
        // Positions inside a surrogate pair are skipped.
        if (view.at(start).isLowSurrogate() && start > 0 && view.at(start - 1).isHighSurrogate())
            continue;
        if (const auto before = codePointBefore(view, start); before && isWordCodePoint(*before))
            continue;
        for (const qsizetype length : lengths_) {
            const qsizetype end = start + length;
            if (end > view.size())
                break;
            // Never inside a surrogate pair, never before a word character.
            if (end < view.size() && view.at(end).isLowSurrogate() && view.at(end - 1).isHighSurrogate())
                continue;
            if (const auto after = codePointAt(view, end); after && isWordCodePoint(*after))
                continue;
            const auto words = indices_.constFind(view.sliced(start, length));
            if (words == indices_.cend())
                continue;
            // Every index with this spelling is recorded; when spellings repeat, the lower index
            // wins later on.
            for (const qint32 word : *words)
                found.push_back(Found{word, start, end});
        }
    }
    if (found.empty())
        return text;
    // Grouping by word index lets lower indices claim text first. Within a word, matches are
    // visited left to right.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.word != b.word ? a.word < b.word : a.start < b.start;
    });

    QList<TextSpan> tags;
    for (const ParsedTag &tag : parseTags(text))
        tags.append(tag.fullRange);

    std::map<qsizetype, std::pair<qsizetype, qint32>> accepted; // start -> (end, word)
    const auto overlapsAccepted = [&](const TextSpan &span) {
        // Accepted spans never overlap each other, so only the last one that
        // starts before this span ends can reach into it.
        auto next = accepted.lower_bound(span.end());
        // With {2: (5, w)} accepted, the span 4..7 finds start 2, and 5 > 4 means it overlaps. The
        // span 5..8 finds the same entry, and 5 > 5 is false, so it does not overlap.
        if (next == accepted.begin())
            return false;
        --next;
        return next->second.first > span.location;
    };
    qint32 word = -1;
    qsizetype wordEnd = 0;
    for (const Found &match : found) {
        if (match.word != word) {
            word = match.word;
            wordEnd = 0;
        }
        // One word's matches are found left to right, each after the last.
        if (match.start < wordEnd)
            continue;
        wordEnd = match.end;
        const TextSpan span = TextSpan::between(match.start, match.end);
        if (std::any_of(tags.cbegin(), tags.cend(), [&](const TextSpan &tag) { return overlaps(span, tag); })
            || overlapsAccepted(span))
            continue;
        accepted.emplace(match.start, std::pair{match.end, match.word});
    }

    QString result;
    result.reserve(text.size());
    qsizetype at = 0;
    for (const auto &[start, kept] : accepted) {
        const auto &[end, keptWord] = kept;
        // Replacing part of a character would leave its accent on the
        // respelling.
        if (!isGraphemeBoundary(view, start) || !isGraphemeBoundary(view, end))
            continue;
        result += view.sliced(at, start - at);
        result += respellings_.at(keptWord);
        at = end;
    }
    // The text after the last replacement, or the whole text if every kept span was skipped.
    result += view.sliced(at);
    return result;
}

} // namespace quillora
