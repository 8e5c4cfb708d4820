// The line's text as the tag-aware editor handles it on every keystroke and
// render: parsing a 2,000-character line with 100 tags and mapping every
// position between its source and display texts (target under 1 ms); and one
// row's text view with 20 pills rendered, laid out and painted (target under
// 2 ms), and laid out and painted again at another width.

#include "Benchmark.h"

#include "editor/ScriptTextView.h"
#include "tags/ParsedTag.h"
#include "tags/TagDisplayMapping.h"
#include "ui/UiScale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

namespace quillora::bench {
namespace {

const QStringList tagWords{QStringLiteral("whispers"), QStringLiteral("sighs"), QStringLiteral("laughs"),
                           QStringLiteral("excited"), QStringLiteral("slows down"), QStringLiteral("deadpan"),
                           QStringLiteral("nervously")};

// A word and a tag, `tags` times, then plain words up to `length`.
QString lineWithTags(qsizetype length, int tags)
{
    QString line;
    for (int tag = 0; tag < tags; ++tag)
        line += QStringLiteral("word%1 [").arg(tag % 97) + tagWords.at(tag % tagWords.size()) + QStringLiteral("] ");
    const qsizetype tagged = line.size();
    while (line.size() < length)
        line += QStringLiteral("filler ");
    line.truncate(std::max(length, tagged));
    return line;
}

std::optional<TagCategory> knownUnlessNervous(const QString &tagText)
{
    return tagText == QLatin1String("nervously") ? std::nullopt : std::optional(TagCategory::Vocal);
}

template <typename Step>
double medianMilliseconds(int rounds, Step step)
{
    std::vector<double> times;
    times.reserve(rounds);
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

bool runTagTextBenchmark()
{
    const QString line = lineWithTags(2000, 100);
    qsizetype sink = 0;
    const double parseAndMap = medianMilliseconds(500, [&] {
        const QList<ParsedTag> tags = parseTags(line);
        const TagDisplayPlan plan = planTagDisplay(line, tags, knownUnlessNervous);
        for (qsizetype position = 0; position <= line.size(); ++position)
            sink += displayIndexForSourceIndex(plan.segments, line.size(), position);
        for (qsizetype position = 0; position <= plan.displayLength; ++position)
            sink += sourceIndexForDisplayIndex(plan.segments, line.size(), position);
    });
    if (sink == 0)
        return false;
    report(QStringLiteral("parse a 2,000-character line with 100 tags and map every position both ways, median"),
           parseAndMap, QStringLiteral("ms"));

    // One row's editor: 20 pills in a line of about 400 characters.
    const QString rowText = lineWithTags(400, 20);
    ScriptTextView view;
    ScriptTextViewParameters parameters;
    parameters.text = [&] { return rowText; };
    parameters.font = ScriptTextView::defaultEditorFont(1.0);
    parameters.uiScale = 1.0;
    parameters.placeholder = QStringLiteral("Type your script text here...");
    parameters.categoryForTag = knownUnlessNervous;
    view.resize(640, 60);
    view.setParameters(parameters);
    view.show();
    QApplication::processEvents();
    if (view.segments().isEmpty())
        return false;
    QImage canvas(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2.0);
    const double render = medianMilliseconds(300, [&] {
        // A new classification renders the row again.
        ++parameters.tagClassificationVersion;
        view.setParameters(parameters);
        view.updateHeight();
        QPainter painter(&canvas);
        view.render(&painter);
    });
    report(QStringLiteral("row text view with 20 pills: render, lay out and paint, median"), render,
           QStringLiteral("ms"));
    int width = 640;
    const double relayout = medianMilliseconds(300, [&] {
        width = width == 640 ? 560 : 640;
        view.resize(width, view.height());
        QApplication::sendPostedEvents(&view);
        view.updateHeight();
        QPainter painter(&canvas);
        view.render(&painter);
    });
    report(QStringLiteral("row text view with 20 pills: lay out at a new width and paint, median"), relayout,
           QStringLiteral("ms"));
    return true;
}

const bool registered = registerBenchmark(
    {QStringLiteral("tag-text"),
     QStringLiteral("tag parsing and position mapping of a long line; one row's text view with 20 pills"),
     runTagTextBenchmark});

} // namespace
} // namespace quillora::bench
