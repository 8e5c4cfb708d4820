// The built program's command line where there is no display (a terminal
// over SSH, a build machine): what it answers must come before anything
// needs the window system, which would end the process.

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <algorithm>

namespace {

struct ProgramRun {
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int status = -1;
    QByteArray shown;
    QByteArray told;
};

ProgramRun runWithoutDisplay(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The desktop's window system, and no display to reach it.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(QUILLORA_PROGRAM));
    process.setArguments(arguments);
    process.start();
    ProgramRun run;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exit = process.exitStatus();
    run.status = process.exitCode();
    run.shown = process.readAllStandardOutput();
    run.told = process.readAllStandardError();
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // A mistaken option is told on standard error with the usage failure
    // status, and nothing starts; Qt's own options are no mistake.
    void aMistakenOptionIsToldWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("long") << QStringList{QStringLiteral("--bogus"), QStringLiteral("Some Project")} << QByteArray("'bogus'");
        QTest::newRow("short") << QStringList{QStringLiteral("-x")} << QByteArray("'x'");
        QTest::newRow("among Qt's own") << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"),
                                                       QStringLiteral("--reverse"), QStringLiteral("--bogus")}
                                        << QByteArray("'bogus'");
    }

    void aMistakenOptionIsToldWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, named);
        const ProgramRun run = runWithoutDisplay(arguments);
        QCOMPARE(run.exit, QProcess::NormalExit);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.told.contains("Unknown option " + named), run.told.constData());
        QVERIFY2(run.told.contains("quillora --help"), run.told.constData());
        QCOMPARE(run.shown, QByteArray());
    }

    // A launch that would open windows, with no display to open them on:
    // one line on standard error and the status of a failed start, not the
    // toolkit's abort and its advice to reinstall.
    void aLaunchWithoutADisplayIsToldInOneLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("a project") << QStringList{QStringLiteral("/srv/Some Project")};
    }
    void aLaunchWithoutADisplayIsToldInOneLine()
    {
        QFETCH(QStringList, arguments);
        const ProgramRun run = runWithoutDisplay(arguments);
        QCOMPARE(run.exit, QProcess::NormalExit);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.told.startsWith("quillora: ") && run.told.endsWith('\n') && run.told.count('\n') == 1,
                 run.told.constData());
        QVERIFY2(run.told.contains("display"), run.told.constData());
        QCOMPARE(run.shown, QByteArray());
    }

    void helpAllShowsWhatHelpShows()
    {
        const ProgramRun help = runWithoutDisplay({QStringLiteral("--help")});
        const ProgramRun helpAll = runWithoutDisplay({QStringLiteral("--help-all")});
        QCOMPARE(help.status, 0);
        QCOMPARE(helpAll.exit, QProcess::NormalExit);
        QCOMPARE(helpAll.status, 0);
        QVERIFY2(help.shown.contains("--no-window"), help.shown.constData());
        QCOMPARE(helpAll.shown, help.shown);
        // And the help says so: --help-all is listed as a name of --help,
        // not as a help with more in it.
        const QList<QByteArray> lines = help.shown.split('\n');
        const auto listing = std::find_if(lines.cbegin(), lines.cend(),
                                          [](const QByteArray &line) { return line.contains("--help-all"); });
        QVERIFY2(listing != lines.cend(), help.shown.constData());
        QVERIFY2(listing->contains("-h, --help, --help-all"), listing->constData());
        QVERIFY2(!help.shown.contains("Qt"), help.shown.constData());

        // Qt's options with their values are left to Qt, and hide nothing.
        const ProgramRun version = runWithoutDisplay(
            {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-style=Fusion"), QStringLiteral("-v")});
        QCOMPARE(version.exit, QProcess::NormalExit);
        QCOMPARE(version.status, 0);
        QVERIFY2(version.shown.startsWith("Quillora "), version.shown.constData());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
