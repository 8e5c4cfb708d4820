#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "tags/TagItem.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// "3" -> a caret at 3, "3+5" -> 5 units from 3, "-" -> none.
std::optional<TextRange> rangeFrom(const QString &text)
{
    if (text == u"-")
        return std::nullopt;
    const QStringList parts = text.split(u'+');
    return TextRange{parts.at(0).toULongLong(), parts.value(1, QStringLiteral("0")).toULongLong()};
}

QString rangeText(const std::optional<TextRange> &range)
{
    if (!range)
        return QStringLiteral("-");
    return range->length == 0 ? QString::number(range->location)
                              : QStringLiteral("%1+%2").arg(range->location).arg(range->length);
}

const TagItem sighs(QStringLiteral("sighs"), QStringLiteral("[sighs]"), TagCategory::Vocal);
const TagItem stress(QStringLiteral("stress"), QStringLiteral("[stress]"), TagCategory::Stress);

} // namespace

class TestProjectControllerTagInsertion : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    // The selection sources are given as ranges: the focused text view's
    // (none: no text view has the focus), textSelectionRange and
    // lastNonEmptySelection.
    void insertTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lastSelection");
        QTest::addColumn<bool>("stressItem");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("selectionAfter");
        QTest::addColumn<QString>("lastSelectionAfter");
        // clang-format off
        //                                             text            focused  stored   last     stress  expected                 selection last
        QTest::newRow("between words")             << "Hello world" << "5"   << "-"   << "-"   << false << "Hello [sighs] world"  << "13" << "-";
        QTest::newRow("at the start")              << "Hello"       << "0"   << "-"   << "-"   << false << "[sighs] Hello"        << "7"  << "-";
        QTest::newRow("at the end")                << "Hello"       << "5"   << "-"   << "-"   << false << "Hello [sighs]"        << "13" << "-";
        QTest::newRow("after a space")             << "Hello world" << "6"   << "-"   << "-"   << false << "Hello [sighs] world"  << "13" << "-";
        QTest::newRow("before a line break")       << "Hi\nthere"   << "2"   << "-"   << "-"   << false << "Hi [sighs]\nthere"    << "10" << "-";
        QTest::newRow("a selection keeps its text") << "Hello world" << "6+5" << "-"  << "-"   << false << "Hello [sighs] world"  << "13" << "-";
        QTest::newRow("no focused editor: not at the stored caret") << "Hello world" << "-" << "5" << "0+2" << false << "Hello world [sighs]" << "19" << "0+2";
        QTest::newRow("no focused editor: not at the last selection") << "Hello world" << "-" << "-" << "6+5" << false << "Hello world [sighs]" << "19" << "6+5";
        QTest::newRow("past the end is clamped")   << "Hello"       << "99"  << "-"   << "-"   << false << "Hello [sighs]"        << "13" << "-";
        QTest::newRow("appended without a caret")  << "Hello"       << "-"   << "-"   << "-"   << false << "Hello [sighs]"        << "13" << "-";
        QTest::newRow("appended to an empty line") << ""            << "-"   << "-"   << "-"   << false << "[sighs]"              << "7"  << "-";
        QTest::newRow("appended after white space") << "Hello "     << "-"   << "-"   << "-"   << false << "Hello [sighs]"        << "13" << "-";
        QTest::newRow("inside a character")        << "e\u0301t\u00E9" << "1" << "-"  << "-"   << false << "e\u0301t\u00E9 [sighs]" << "12" << "-";
        QTest::newRow("inside a surrogate pair")   << "a\U0001F600b" << "2"  << "-"   << "-"   << false << "a\U0001F600b [sighs]" << "12" << "-";
        QTest::newRow("an append keeps the last selection") << "e\u0301x" << "1" << "-" << "0+1" << false << "e\u0301x [sighs]" << "11" << "0+1";

        QTest::newRow("stress upper-cases")        << "really now"  << "0+6" << "-"   << "-"   << true  << "REALLY now"           << "0+6" << "-";
        QTest::newRow("stress lower-cases")        << "REALLY now"  << "0+6" << "-"   << "-"   << true  << "really now"           << "0+6" << "-";
        QTest::newRow("stress mixed case")         << "ReAlly now"  << "0+6" << "-"   << "-"   << true  << "REALLY now"           << "0+6" << "-";
        QTest::newRow("stress from the stored selection") << "so big" << "-"  << "3+3" << "-"   << true  << "so BIG"               << "3+3" << "-";
        QTest::newRow("stress from the last selection")   << "so big" << "-"  << "-"   << "0+2" << true  << "SO big"               << "0+2" << "-";
        QTest::newRow("stress grows the text")     << "die Straße hier" << "4+6" << "-" << "-" << true << "die STRASSE hier"     << "4+7" << "-";
        QTest::newRow("stress lower-casing grows") << "x \u0130 y"  << "2+1" << "-"   << "-"   << true  << "x i\u0307 y"          << "2+2" << "-";
        // clang-format on
    }

    void insertTag()
    {
        QFETCH(QString, text);
        QFETCH(QString, focused);
        QFETCH(QString, stored);
        QFETCH(QString, lastSelection);
        QFETCH(bool, stressItem);
        QFETCH(QString, expected);
        QFETCH(QString, selectionAfter);
        QFETCH(QString, lastSelectionAfter);
        Project project = projectWithTabs({{"other", "line"}});
        project.lines[1].setText(text);
        const QUuid line = project.lines[1].lineId();
        ProjectController controller(project, std::nullopt, clock);
        controller.selectLine(line);
        if (const auto range = rangeFrom(focused))
            controller.setFocusedTextSelectionSource([range] { return range; });
        controller.setTextSelectionRange(rangeFrom(stored));
        controller.setLastNonEmptySelection(rangeFrom(lastSelection));

        controller.insertTag(stressItem ? stress : sighs);
        QCOMPARE(controller.line(line)->text(), expected);
        QCOMPARE(rangeText(controller.textSelectionRange()), selectionAfter);
        QCOMPARE(rangeText(controller.lastNonEmptySelection()), lastSelectionAfter);
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{line});
        QVERIFY(controller.hasUnsavedChanges());
        processPendingEvents();
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Insert Tag"));
        controller.undoManager().undo();
        QCOMPARE(controller.line(line)->text(), text);
        QCOMPARE(controller.textSelectionRange(), rangeFrom(stored));
    }

    void insertTagThatChangesNothingLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected"); // lines selected
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lastSelection");
        QTest::addColumn<QString>("selectionAfter");
        // clang-format off
        QTest::newRow("no line selected")              << "Hello" << ""      << "2"   << "2"   << "-"   << "2";
        QTest::newRow("two lines selected")            << "Hello" << "0 1"   << "2"   << "2"   << "-"   << "2";
        QTest::newRow("stress with a caret only")      << "Hello" << "1"     << "3"   << "-"   << "0+2" << "-";
        QTest::newRow("stress with a collapsed stored caret") << "Hello" << "1" << "-" << "3"  << "0+2" << "3";
        QTest::newRow("stress without any selection")  << "Hello" << "1"     << "-"   << "-"   << "-"   << "-";
        QTest::newRow("stress inside a character")     << "e\u0301x" << "1"  << "1+2" << "-"   << "-"   << "-";
        QTest::newRow("stress past the end")           << "Hello" << "1"     << "3+9" << "-"   << "-"   << "-";
        QTest::newRow("stress on text without letters") << "1, 2" << "1"     << "0+4" << "-"   << "-"   << "0+4";
        // clang-format on
    }

    void insertTagThatChangesNothingLeavesNoTrace()
    {
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, focused);
        QFETCH(QString, stored);
        QFETCH(QString, lastSelection);
        QFETCH(QString, selectionAfter);
        Project project = projectWithTabs({{"other", "line"}});
        project.lines[1].setText(text);
        ProjectController controller(project, std::nullopt, clock);
        QSet<QUuid> selection;
        for (const QString &index : selected.split(u' ', Qt::SkipEmptyParts))
            selection.insert(project.lines.at(index.toInt()).lineId());
        controller.setSelectedLineIds(selection);
        if (const auto range = rangeFrom(focused))
            controller.setFocusedTextSelectionSource([range] { return range; });
        controller.setTextSelectionRange(rangeFrom(stored));
        controller.setLastNonEmptySelection(rangeFrom(lastSelection));
        const UnchangedDocument unchanged(controller);

        controller.insertTag(selected.isEmpty() || selected.contains(u' ') ? sighs : stress);
        processPendingEvents();
        QVERIFY(unchanged.holds(controller));
        QCOMPARE(rangeText(controller.textSelectionRange()), selectionAfter);
    }

    void theInsertionRangeComesFromTheFirstSourceThatExists_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lastSelection");
        QTest::addColumn<QString>("expected");
        QTest::newRow("focused selection") << "1+2" << "3+1" << "4+1" << "1+2";
        QTest::newRow("focused caret hides the rest") << "1" << "3+1" << "4+1" << "-";
        QTest::newRow("stored selection") << "-" << "3+1" << "4+1" << "3+1";
        QTest::newRow("stored caret hides the last selection") << "-" << "3" << "4+1" << "-";
        QTest::newRow("last selection") << "-" << "-" << "4+1" << "4+1";
        QTest::newRow("nothing") << "-" << "-" << "-" << "-";
    }

    void theInsertionRangeComesFromTheFirstSourceThatExists()
    {
        QFETCH(QString, focused);
        QFETCH(QString, stored);
        QFETCH(QString, lastSelection);
        QFETCH(QString, expected);
        ProjectController controller(projectWithTabs({{"a"}}), std::nullopt, clock);
        QCOMPARE(controller.focusedTextSelection(), std::nullopt);
        if (const auto range = rangeFrom(focused))
            controller.setFocusedTextSelectionSource([range] { return range; });
        controller.setTextSelectionRange(rangeFrom(stored));
        controller.setLastNonEmptySelection(rangeFrom(lastSelection));
        QCOMPARE(rangeText(controller.tagInsertionRange()), expected);
    }

    void aTagGoesIntoTheSelectedLineWhetherOrNotItIsEdited()
    {
        const Project project = projectWithTabs({{"one", "two"}});
        const QUuid two = idOf(project, QStringLiteral("two"));
        ProjectController controller(project, std::nullopt, clock);
        controller.selectLine(two);
        controller.setEditingLineId(two);
        controller.beginTyping(two);
        controller.setText(QStringLiteral("two typed"), two);
        controller.insertTag(sighs);
        QCOMPARE(controller.line(two)->text(), QStringLiteral("two typed [sighs]"));
        QCOMPARE(controller.editingLineId(), two);
        processPendingEvents();
        controller.undoManager().undo(); // the tag, then the typing before it
        QCOMPARE(controller.line(two)->text(), QStringLiteral("two typed"));
        controller.undoManager().undo();
        QCOMPARE(controller.line(two)->text(), QStringLiteral("two"));
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerTagInsertion)
#include "tst_ProjectControllerTagInsertion.moc"
