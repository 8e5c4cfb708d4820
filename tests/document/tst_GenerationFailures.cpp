// What the generation alert says of the lines that failed since it was
// last closed: one as it is, several by where each line is and how it
// begins, grouped by what went wrong, the first eight named; and a line's
// failure mark on its runtime state, which undo and redo leave alone.

#include "document/ControllerFixture.h"

#include "document/GenerationFailures.h"
#include "document/ProjectController.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

const QString failed = QStringLiteral("Generation Failed");
const QString busy = QStringLiteral("ElevenLabs is busy right now");
const QString tooLong = QStringLiteral("Text too long.");
const QString rateLimited = QStringLiteral("Generation was rate-limited by ElevenLabs.");

} // namespace

class TestGenerationFailures : public QObject {
    Q_OBJECT

private slots:
    void oneFailureIsToldAsItIs()
    {
        ProjectController store(projectWithTabs({{QStringLiteral("Hello.")}}));
        GenerationFailures failures;
        QVERIFY(failures.alert().title.isEmpty());
        failures.add(GenerationFailures::describe(store, store.scriptLines().first().lineId(), busy, rateLimited));
        QCOMPARE(failures.alert().title, busy);
        QCOMPARE(failures.alert().message, rateLimited);
    }

    // Lines of two tabs fail, one of them twice: each line once, with its
    // latest reason, where it is and how it begins (one row of text, cut
    // between user-perceived characters), under its reason, the reasons in
    // the order they first came.
    void severalFailuresNameTheirLinesUnderTheirReasons()
    {
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        ProjectController store(projectWithTabs(
            {{QStringLiteral("Short."), QStringLiteral("A line\nthat breaks  and runs on well past thirty letters")},
             {QString(29, u'x') + family + family + QStringLiteral(" more")}}));
        const QUuid first = store.project().tabs.at(0).lineIds.at(0);
        const QUuid second = store.project().tabs.at(0).lineIds.at(1);
        const QUuid third = store.project().tabs.at(1).lineIds.at(0);
        GenerationFailures failures;
        failures.add(GenerationFailures::describe(store, first, failed, tooLong));
        failures.add(GenerationFailures::describe(store, second, busy, rateLimited));
        failures.add(GenerationFailures::describe(store, third, failed, tooLong));
        failures.add(GenerationFailures::describe(store, first, busy, rateLimited));
        QCOMPARE(failures.failures().size(), 3);

        const GenerationFailures::Alert alert = failures.alert();
        QCOMPARE(alert.title, failed); // not all alike
        QCOMPARE(alert.message,
                 QStringLiteral("3 lines weren't generated.\n\n"
                                "Line 2 of \u201CScript 1\u201D: \u201CA line that breaks and runs on w\u2026\u201D\n"
                                "Line 1 of \u201CScript 1\u201D: \u201CShort.\u201D\n")
                     + rateLimited
                     + QStringLiteral("\n\nLine 1 of \u201CScript 2\u201D: \u201C") + QString(29, u'x') + family
                     + family + QStringLiteral("\u2026\u201D\n") + tooLong);
    }

    // A batch of twelve fails alike: eight named, the others counted, and
    // the one title they share.
    void aLongBatchNamesEightAndCountsTheRest()
    {
        QStringList texts;
        for (int index = 1; index <= 12; ++index)
            texts.append(QStringLiteral("Line number %1").arg(index));
        ProjectController store(projectWithTabs({texts}));
        GenerationFailures failures;
        for (const QUuid &line : store.project().tabs.first().lineIds)
            failures.add(GenerationFailures::describe(store, line, busy, rateLimited));
        const GenerationFailures::Alert alert = failures.alert();
        QCOMPARE(alert.title, busy);
        const QStringList rows = alert.message.split(u'\n');
        QCOMPARE(rows.first(), QStringLiteral("12 lines weren't generated."));
        QCOMPARE(rows.filter(QStringLiteral("\u201CLine number")).size(), GenerationFailures::namedLines);
        QCOMPARE(rows.at(rows.size() - 2), QStringLiteral("and 4 more lines"));
        QCOMPARE(rows.last(), rateLimited);

        // A second reason after the eight: its lines counted only.
        failures.add(GenerationFailures::describe(store, store.project().tabs.first().lineIds.first(), failed, tooLong));
        QVERIFY2(failures.alert().message.endsWith(QStringLiteral("\n\n1 more line\n") + tooLong),
                 qPrintable(failures.alert().message));
        failures.clear();
        QVERIFY(failures.isEmpty());
    }

    // The mark is of the service, not of the document: undoing and redoing
    // edits made before and after the failure leave it as it is, and a
    // failed line deleted comes back with it.
    void aLinesFailureMarkStaysAcrossUndoAndRedo()
    {
        ProjectController store(projectWithTabs({{QStringLiteral("One."), QStringLiteral("Two.")}}));
        const QUuid line = store.scriptLines().first().lineId();
        const QUuid tab = store.project().tabs.first().id;
        const auto mark = [&store, &line] { return store.runtimeState(line)->generationFailure; };
        store.renameTab(tab, QStringLiteral("Before"));
        const LineGenerationFailure failure{failed, tooLong};
        store.setGenerationFailure(failure, line);
        store.renameTab(tab, QStringLiteral("After"));
        for (int step = 0; step < 2; ++step) {
            store.undoManager().undo();
            QCOMPARE(mark(), std::optional(failure));
        }
        store.undoManager().redo();
        QCOMPARE(mark(), std::optional(failure));
        store.setGenerationFailure(std::nullopt, line);
        store.undoManager().redo();
        QCOMPARE(mark(), std::nullopt);

        store.setGenerationFailure(failure, line);
        store.deleteLine(line);
        QVERIFY(!store.line(line));
        store.undoManager().undo();
        QVERIFY(store.line(line));
        QCOMPARE(mark(), std::optional(failure));
    }
};

QTEST_MAIN(TestGenerationFailures)
#include "tst_GenerationFailures.moc"
