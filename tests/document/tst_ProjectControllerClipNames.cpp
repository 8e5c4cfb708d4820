/*
 * Checks the names ProjectController gives to clips: clipName for one line and clipNameForLines
 * for a selection. Each case builds a project, wraps it in a controller with no project folder and
 * the fake clock, and compares the whole string. The one-line form is the cleaned cast name, " -
 * ", the bracket tag and first words, then a dot and the line's place padded to two digits. The
 * selection form is the tab name followed by either a range of places or a count.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// A project whose first tab holds `before` blank lines and then one line
// with the text, spoken by a voice with the cast name (none: no voice).
struct OneLine {
    Project project;
    QUuid lineId;
};

// Position counts from 1: the loop adds position minus one blank lines, so position 3 gives two
// blanks and then the text, and position 1 adds none.
OneLine lineAt(qsizetype position, const QString &text, const std::optional<QString> &castName)
{
    QStringList texts;
    for (qsizetype i = 1; i < position; ++i)
        texts << QString();
    texts << text;
    OneLine made{projectWithTabs({texts}), {}};
    // The text line was appended last, so it is the last of the project's lines, and editing it
    // through this reference changes the stored project.
    ProjectLine &line = made.project.lines.last();
    made.lineId = line.lineId();
    if (castName) {
        const ProjectVoice voice{QUuid::createUuid(), QStringLiteral("el-voice"), QStringLiteral("Display"), *castName,
                                 QStringLiteral("#336699")};
        made.project.voices.append(voice);
        line.setVoiceId(voice.id);
    }
    return made;
}

} // namespace

class TestProjectControllerClipNames : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    void nameOfOneLine_data()
    {
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("castName");
        QTest::addColumn<QString>("expected");

        const std::optional<QString> none;
        // Trace: the tag counts as the first word, so "calm", "Welcome", "to" and "the" make four
        // and "show, everyone." is dropped; position 3 pads to ".03".
        QTest::newRow("cast, tag and four words") << qsizetype(3) << "[calm] Welcome to the show, everyone."
                                                  << std::optional<QString>("Narrator")
                                                  << "Narrator - calm Welcome to the.03";
        QTest::newRow("apostrophes and punctuation separate words")
            << qsizetype(1) << "[calm] Don't go!" << std::optional<QString>("Ann") << "Ann - calm Don t go.01";
        // With no voice the name starts with "Voice"; when no words survive the punctuation, no "
        // - " follows it, as in the next row with empty text.
        QTest::newRow("no voice, no words") << qsizetype(1) << "?! ..." << none << "Voice.01";
        QTest::newRow("a voice id the cast lacks reads as no voice") << qsizetype(1) << "" << none << "Voice.01";
        QTest::newRow("three-digit position") << qsizetype(100) << "Hi" << std::optional<QString>("Ann")
                                              << "Ann - Hi.100";
        QTest::newRow("forbidden characters vanish from the cast name")
            << qsizetype(2) << "Go" << std::optional<QString>("A/B:C*D?\"<>|\\E") << "ABCDE - Go.02";
        QTest::newRow("control characters vanish too")
            << qsizetype(1) << "Go" << std::optional<QString>(QStringLiteral("A\u0001B\u009F")) << "AB - Go.01";
        // A cast name of only blanks cleans to nothing, yet the dash after it is kept.
        QTest::newRow("a blank cast name leaves the dash in front")
            << qsizetype(1) << "Go now" << std::optional<QString>("  ") << "- Go now.01";
        QTest::newRow("white space runs in the cast name become one blank")
            << qsizetype(1) << "Go" << std::optional<QString>("Old\t\n  Man") << "Old Man - Go.01";
        // Trace: the name before the suffix is 56 x's plus " yyyy - Words". It is cut to 57
        // characters (60 minus ".01"), leaving 56 x's and a blank, and the trailing blank is
        // trimmed, so the words vanish too.
        QTest::newRow("a long cast name is cut to 57 characters and trimmed at the cut")
            << qsizetype(1) << "Words" << std::optional<QString>(QString(56, u'x') + QStringLiteral(" yyyy"))
            << QString(56, u'x') + QStringLiteral(".01");
        QTest::newRow("three-digit positions leave 56")
            << qsizetype(120) << "" << std::optional<QString>(QString(70, u'n')) << QString(56, u'n') + QStringLiteral(".120");
        // Four words are kept: "Ça", "va", "Привет" and "мир"; the e with its combining accent
        // would be the fifth.
        QTest::newRow("letters of other scripts and combining marks make words")
            << qsizetype(1) << QStringLiteral("Ça va? Привет мир e\u0301!") << std::optional<QString>("Ann")
            << QStringLiteral("Ann - Ça va Привет мир.01");
    }
    void nameOfOneLine()
    {
        QFETCH(qsizetype, position);
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, castName);
        QFETCH(QString, expected);
        OneLine made = lineAt(position, text, castName);
        // This row is recognised by its data tag. The line gets a voice id that matches no voice
        // in the project, so renaming the row turns it into a plain no-voice case.
        if (!castName && QTest::currentDataTag() == QByteArray("a voice id the cast lacks reads as no voice"))
            made.project.lines.last().setVoiceId(QUuid::createUuid());
        ProjectController controller(made.project, std::nullopt, clock);
        QCOMPARE(controller.clipName(*controller.line(made.lineId)), expected);
    }

    void longNamesAreCutByBytesBeforeTheSuffix_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<qsizetype>("kept");
        // The base is cut to 60 characters, then to 180 UTF-8 bytes, then to
        // make room for the suffix.
        QTest::newRow("4-byte characters: 45 fit") << QStringLiteral("\U0001F600") << qsizetype(45);
        // Trace for the rows: 80 four-byte characters cut to 60 and then to 180 bytes leave 45,
        // and 45 plus ".01" still fits. 語 takes 3 bytes, so 60 fit in 180 bytes, then 57 beside
        // the suffix. The family emoji is 18 bytes (three 4-byte people, two 3-byte joiners), so
        // 10 fit and none is split.
        QTest::newRow("3-byte characters: 60 fit in 180 bytes, 57 beside the suffix") << QStringLiteral("語")
                                                                                      << qsizetype(57);
        QTest::newRow("a family emoji is one character")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << qsizetype(10);
    }
    void longNamesAreCutByBytesBeforeTheSuffix()
    {
        QFETCH(QString, character);
        QFETCH(qsizetype, kept);
        // With empty text the name is only the cast name and the suffix, with no dash, so the cut
        // shows on the cast name alone.
        OneLine made = lineAt(1, QString(), character.repeated(80));
        ProjectController controller(made.project, std::nullopt, clock);
        QCOMPARE(controller.clipName(*controller.line(made.lineId)), character.repeated(kept) + QStringLiteral(".01"));
    }

    void aLineInTwoTabsTakesItsPlaceFromTheFirst()
    {
        const Project project = projectWithTabs({{"a", "b", "Shared"}, {"c"}});
        const QUuid shared = idOf(project, QStringLiteral("Shared"));
        ProjectController controller(project, std::nullopt, clock);
        QList<ProjectTab> tabs = controller.tabs();
        // Prepending makes the shared line first in the second tab. The place is taken from
        // whichever tab comes first in the list: 3 from the first tab, then 1 after the swap.
        tabs[1].lineIds.prepend(shared);
        controller.setTabs(tabs);
        QCOMPARE(controller.clipName(*controller.line(shared)), QStringLiteral("Voice - Shared.03"));
        tabs.swapItemsAt(0, 1);
        controller.setTabs(tabs);
        QCOMPARE(controller.clipName(*controller.line(shared)), QStringLiteral("Voice - Shared.01"));
    }

    void nameOfSeveralLines_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("tabName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first and last place") << QStringList{"b", "c", "e"} << "Script 1" << "Script 1 - Lines 2-5";
        QTest::newRow("gaps still name first and last") << QStringList{"b", "i"} << "Script 1" << "Script 1 - Lines 2-9";
        // Once a chosen line lies outside the active tab, the range gives way to a count of the
        // list's entries; the next row shows a duplicate counts twice.
        QTest::newRow("a line of another tab") << QStringList{"b", "c", "x"} << "Script 1" << "Script 1 - 3 Lines";
        QTest::newRow("one line named twice") << QStringList{"b", "b"} << "Script 1" << "Script 1 - 2 Lines";
        QTest::newRow("no lines") << QStringList{} << "Script 1" << "Script 1 - 0 Lines";
        // The tab name cleans to empty, but the blank before the dash stays, giving a leading
        // space.
        QTest::newRow("a tab name that cleans to nothing") << QStringList{"a"} << " /:* " << " - Lines 1-1";
        QTest::newRow("a long tab name") << QStringList{"a", "b"} << QString(70, u't')
                                         << QString(48, u't') + QStringLiteral(" - Lines 1-2");
    }
    void nameOfSeveralLines()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QString, tabName);
        QFETCH(QString, expected);
        Project project = projectWithTabs({{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {"x"}});
        project.tabs[0].name = tabName;
        ProjectController controller(project, std::nullopt, clock);
        QList<ProjectLine> lines;
        for (const QString &text : chosen)
            lines.append(*controller.line(idOf(project, text)));
        QCOMPARE(controller.clipNameForLines(lines), expected);
    }

    void severalLinesWithoutAnActiveTabUseScriptAndTheCount()
    {
        Project project = projectWithTabs({{"a", "b"}});
        ProjectController controller(project, std::nullopt, clock);
        // A random id matches no tab, so there is no active tab and even one line is named
        // "Script" with a count.
        controller.setSelectedTabId(QUuid::createUuid());
        QCOMPARE(controller.clipNameForLines({*controller.line(idOf(project, QStringLiteral("a")))}),
                 QStringLiteral("Script - 1 Lines"));
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerClipNames)
#include "tst_ProjectControllerClipNames.moc"
