// Local replacement of pronounced words on a project with 10,000 simple
// entries (the generation of a line when no dictionary is cited): the first
// line after a change of the entries, which builds the matcher, and every
// line after it.

#include "Benchmark.h"

#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int entryCount = 10000;
constexpr int lineCount = 1000;

// The word has 3 to 10 letters, since bounded(8) gives 0 to 7, each letter drawn from a to z.
QString randomWord(QRandomGenerator &random)
{
    QString word;
    const int length = 3 + random.bounded(8);
    for (int i = 0; i < length; ++i)
        word += QChar(u'a' + random.bounded(26));
    return word;
}

bool runLocalPronunciationBenchmark()
{
    // A fixed seed makes the entries and lines the same on every run.
    QRandomGenerator random(37);
    Project project(QStringLiteral("Pronunciations"));
    QStringList words;
    for (int i = 0; i < entryCount; ++i) {
        PronunciationEntry entry;
        entry.id = QUuid::createUuid();
        entry.spelling = randomWord(random);
        // The uppercase override differs from the lowercase spelling, so any replaced word changes
        // the line and is counted below.
        entry.phoneticOverride = entry.spelling.toUpper();
        project.pronunciations.append(entry);
        words << entry.spelling;
    }
    // Lines of about 100 characters, one word in four an entry's.
    QStringList lines;
    for (int i = 0; i < lineCount; ++i) {
        QStringList line;
        // Words 0, 4, 8 and 12 are drawn from the entries: 4 of the 14 words.
        for (int w = 0; w < 14; ++w)
            line << (w % 4 == 0 ? words.at(random.bounded(entryCount)) : randomWord(random));
        lines << QStringLiteral("[calm] ") + line.join(u' ') + u'.';
    }
    FakeClock clock;
    ProjectController controller(project, std::nullopt, clock);

    QElapsedTimer timer;
    timer.start();
    // Timed apart from the loop, which applies the first line again and so times it once the
    // matcher already exists.
    QString replaced = controller.applyPronunciations(lines.first());
    const double firstLine = timer.nsecsElapsed() / 1e6;
    std::vector<double> perLine;
    perLine.reserve(lineCount);
    qsizetype changed = 0;
    for (const QString &line : std::as_const(lines)) {
        timer.restart();
        replaced = controller.applyPronunciations(line);
        perLine.push_back(timer.nsecsElapsed() / 1e6);
        // The comparison adds 1 for each line the replacement altered.
        changed += replaced != line;
    }
    // A run with no change would time lookups that replaced nothing, so it fails the benchmark.
    if (changed == 0) {
        std::printf("no line was changed\n");
        return false;
    }
    report(QStringLiteral("local replacement, 10,000 entries, first line after a change (builds the matcher)"),
           firstLine, QStringLiteral("ms"));
    report(QStringLiteral("local replacement, 10,000 entries, per line, median"), median(perLine),
           QStringLiteral("ms (target < 10)"));
    report(QStringLiteral("local replacement, 10,000 entries, per line, slowest of 1,000"),
           *std::max_element(perLine.begin(), perLine.end()), QStringLiteral("ms"));
    return true;
}

// Registration runs during static initialisation, before main.
const bool registered = registerBenchmark({QStringLiteral("local-pronunciations"),
                                           QStringLiteral("replacing the words of 10,000 pronunciation entries in "
                                                          "a line's text"),
                                           runLocalPronunciationBenchmark});

} // namespace
} // namespace quillora::bench
