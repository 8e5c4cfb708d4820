// Putting a palette tag into the selected line, and the stress case switch.

#include "document/ProjectController.h"

#include "document/PlainTextSelectionProviding.h"

#include "platform/formats/Graphemes.h"
#include "tags/TagItem.h"

#include <QGuiApplication>

namespace quillora {

namespace {

// The range as positions of the text, when it lies inside it and both its
// ends fall between characters.
std::optional<std::pair<qsizetype, qsizetype>> characterRange(const QString &text, const TextRange &range)
{
    const auto size = quint64(text.size());
    if (range.location > size || range.length > size - range.location)
        return std::nullopt;
    const auto start = qsizetype(range.location);
    const auto end = qsizetype(range.location + range.length);
    if (!isGraphemeBoundary(text, start) || !isGraphemeBoundary(text, end))
        return std::nullopt;
    return std::pair{start, end};
}

bool endsWithWhitespace(QStringView text)
{
    return !text.isEmpty() && text.back().isSpace();
}

bool startsWithWhitespace(QStringView text)
{
    return !text.isEmpty() && text.front().isSpace();
}

} // namespace

std::optional<TextRange> ProjectController::focusedTextSelection() const
{
    if (focusedTextSelectionSource_)
        return focusedTextSelectionSource_();
    // Without a source of its own the controller asks the application's
    // focus object, which a line editor answers in source coordinates.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return sourceSelectionOf(QGuiApplication::focusObject());
    return std::nullopt;
}

std::optional<TextRange> ProjectController::tagInsertionRange() const
{
    const auto selected = [](const std::optional<TextRange> &range) {
        return range && range->length >= 1 ? range : std::nullopt;
    };
    if (const std::optional<TextRange> focused = focusedTextSelection())
        return selected(focused);
    if (textSelectionRange_)
        return selected(textSelectionRange_);
    return selected(lastNonEmptySelection_);
}

void ProjectController::insertTag(const TagItem &item)
{
    if (selectedLineIds_.size() != 1)
        return;
    const auto index = indexOfLine(*selectedLineIds_.cbegin());
    if (!index)
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    QList<ProjectLine> lines = scriptLines();
    const QString text = lines.at(*index).text();
    QString changed;

    if (item.category() == TagCategory::Stress) {
        const std::optional<TextRange> range = tagInsertionRange();
        const auto span = range ? characterRange(text, *range) : std::nullopt;
        if (!span)
            return;
        const auto [start, end] = *span;
        const QStringView words = QStringView(text).sliced(start, end - start);
        const QString upper = uppercased(words);
        const QString switched = upper == words ? lowercased(words) : upper;
        changed = text.first(start) + switched + text.sliced(end);
        // Case mapping can change the length ("ß" becomes "SS"): the
        // selection covers the switched words as they now are.
        setTextSelectionRange(TextRange{quint64(start), quint64(switched.size())});
        setLastNonEmptySelection(std::nullopt);
    } else {
        // Only an editor that has the focus knows where its caret is now.
        const std::optional<TextRange> caret = focusedTextSelection();
        const qsizetype at = caret ? qsizetype(std::min(caret->location, quint64(text.size()))) : -1;
        if (at >= 0 && isGraphemeBoundary(text, at)) {
            const QStringView head = QStringView(text).first(at);
            const QStringView tail = QStringView(text).sliced(at);
            const bool spaceBefore = !head.isEmpty() && !endsWithWhitespace(head);
            const bool spaceAfter = !tail.isEmpty() && !startsWithWhitespace(tail);
            changed = head.toString() + (spaceBefore ? QStringLiteral(" ") : QString()) + item.insertText()
                + (spaceAfter ? QStringLiteral(" ") : QString()) + tail.toString();
            // Right behind the tag, before a space added after it.
            const quint64 caretAt = quint64(at) + (spaceBefore ? 1 : 0) + quint64(item.insertText().size());
            setTextSelectionRange(TextRange{caretAt, 0});
            setLastNonEmptySelection(std::nullopt);
        } else {
            changed = text + (!text.isEmpty() && !endsWithWhitespace(text) ? QStringLiteral(" ") : QString())
                + item.insertText();
            setTextSelectionRange(TextRange{quint64(changed.size()), 0});
        }
    }

    if (changed == text)
        return;
    lines[*index].setText(changed);
    setScriptLines(lines);
    registerUndo(std::move(before), QStringLiteral("Insert Tag"));
}

} // namespace quillora
