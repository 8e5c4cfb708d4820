/*
 * Builds the entries for lines whose generation failed and turns the kept list into one alert.
 * `describe` reads from the store where the line sits and how its text begins; `add` keeps one
 * entry per line; `alert` groups the entries by message, names at most `namedLines` lines in all
 * and counts the rest.
 */
#include "document/GenerationFailures.h"

#include "document/ProjectController.h"
#include "platform/formats/Graphemes.h"

#include <QCoreApplication>
#include <QStringList>

namespace quillora {

namespace {

QString failureText(const char *source)
{
    return QCoreApplication::translate("GenerationFailures", source);
}

QString lineCount(qsizetype count)
{
    return count == 1 ? failureText("1 line") : failureText("%1 lines").arg(count);
}

} // namespace

GenerationFailures::Failure GenerationFailures::describe(const ProjectController &store, const QUuid &lineId,
                                                         const QString &title, const QString &message)
{
    // Starts as a line gone from the script with no excerpt; a line that still exists but is found
    // in no tab reads "A line in no tab".
    Failure failure{lineId, failureText("A line no longer in the script"), QString(), title, message};
    if (const std::optional<ProjectLine> line = store.line(lineId)) {
        failure.place = failureText("A line in no tab");
        for (const ProjectTab &tab : store.project().tabs) {
            if (const qsizetype at = tab.lineIds.indexOf(lineId); at >= 0) {
                failure.place = failureText("Line %1 of \u201C%2\u201D").arg(at + 1).arg(tab.name);
                break;
            }
        }
        // One row of text, however the line breaks.
        const QString words = line->text().simplified();
        const qsizetype kept = graphemePrefixLength(words, excerptLength);
        // A 40-character text keeps its first 32 user-perceived characters, trimmed, plus an
        // ellipsis; a shorter text is kept whole.
        failure.excerpt = kept < words.size() ? words.left(kept).trimmed() + u'\u2026' : words;
    }
    return failure;
}

void GenerationFailures::add(Failure failure)
{
    // A line that fails again loses its earlier entry and moves to the end with its latest reason.
    failures_.removeIf([&failure](const Failure &earlier) { return earlier.lineId == failure.lineId; });
    failures_.append(std::move(failure));
}

bool GenerationFailures::remove(const QUuid &lineId)
{
    return failures_.removeIf([&lineId](const Failure &failure) { return failure.lineId == lineId; }) > 0;
}

GenerationFailures::Alert GenerationFailures::alert() const
{
    if (failures_.isEmpty())
        return {};
    if (failures_.size() == 1)
        return {failures_.constFirst().title, failures_.constFirst().message};

    // One title when they all failed alike (all rate-limited, say).
    QString title = failures_.constFirst().title;
    // A single title that differs from the first turns the whole alert's title into the general
    // one.
    for (const Failure &failure : failures_)
        if (failure.title != title)
            title = failureText("Generation Failed");

    // The lines of each reason, in the order the reasons first came, then
    // the reason; the first `namedLines` lines by name, the others counted.
    QStringList reasons;
    for (const Failure &failure : failures_)
        if (!reasons.contains(failure.message))
            reasons.append(failure.message);
    QStringList paragraphs{failureText("%1 weren't generated.").arg(lineCount(failures_.size()))};
    qsizetype named = 0;
    for (const QString &reason : std::as_const(reasons)) {
        QStringList rows;
        qsizetype unnamed = 0;
        for (const Failure &failure : failures_) {
            if (failure.message != reason)
                continue;
            // The named count runs across all reasons: with 10 failures of one reason, 8 are
            // named, then "and 2 more lines"; a later reason after that shows only "N more lines"
            // without "and".
            if (named == namedLines) {
                ++unnamed;
                continue;
            }
            ++named;
            rows.append(failure.excerpt.isEmpty()
                            ? failure.place
                            : failureText("%1: \u201C%2\u201D").arg(failure.place, failure.excerpt));
        }
        if (unnamed > 0) {
            const QString more = unnamed == 1 ? failureText("1 more line") : failureText("%1 more lines").arg(unnamed);
            rows.append(rows.isEmpty() ? more : failureText("and %1").arg(more));
        }
        rows.append(reason);
        paragraphs.append(rows.join(u'\n'));
    }
    return {title, paragraphs.join(QStringLiteral("\n\n"))};
}

} // namespace quillora
