/*
 * Exercises DAWManager against the fake running-application list and Apple Event transport that
 * SpotFixture installs, so detection, change signals and spotting can be checked without a real
 * DAW. Detection tests give the fake an application list and read connectedDAW(). The change tests
 * launch and terminate programs, then pump the event loop, because the manager only looks again
 * when queued notices are processed. Spot tests hand the manager clips and a join callback, then
 * inspect the events and permission questions the fake transport recorded. Most tests build the
 * fixture before any manager, so the manager is made while the fakes are in place.
 */
#include "daw/AppleEventHelpers.h"
#include "daw/DAWManager.h"
#include "platform/testing/FakeClock.h"

#include "SpotFixture.h"
#include "support/TestFiles.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

QString dawName(const std::optional<DAWType> &daw)
{
    // Turns the optional into a plain string so data rows can name the expected DAW, with "none"
    // when there is no DAW.
    return daw ? rawValue(*daw) : QStringLiteral("none");
}

// Builds a join callback that logs each list of clips it gets into *calls and always answers with
// joinedFile under the region name the continuous rows expect. The pointer is captured by value,
// so the list it points to must outlive every spot that uses the callback.
DAWManager::JoinClips joinInto(const QString &joinedFile, QList<QList<DAWSpotItem>> *calls)
{
    return [=](const QList<DAWSpotItem> &clips) -> Result<DAWSpotItem, QString> {
        calls->append(clips);
        return DAWSpotItem{joinedFile, QStringLiteral("Scene 1 (2-3)")};
    };
}

} // namespace

class TestDAWManager : public QObject {
    Q_OBJECT

private slots:
    // Rows cover exact bundle identifiers, identifiers that only start with a DAW's identifier,
    // applications without an identifier, which are ignored, and both DAWs at once, where Pro
    // Tools wins whatever the list order.
    void detectionPrefersProTools_data()
    {
        QTest::addColumn<QList<RunningApplication>>("running");
        QTest::addColumn<QString>("connected");
        const RunningApplication other{QStringLiteral("org.example.editor"), 7};
        const RunningApplication noIdentifier{std::nullopt, 8};
        QTest::newRow("neither") << QList<RunningApplication>{other, noIdentifier} << "none";
        QTest::newRow("pro tools") << QList<RunningApplication>{other, proTools()} << "Pro Tools";
        QTest::newRow("logic pro") << QList<RunningApplication>{noIdentifier, logicPro()} << "Logic Pro";
        QTest::newRow("both") << QList<RunningApplication>{logicPro(), proTools()} << "Pro Tools";
        QTest::newRow("pro tools by prefix")
            << QList<RunningApplication>{{QStringLiteral("com.avid.ProTools.beta"), 9}} << "Pro Tools";
        QTest::newRow("logic by prefix") << QList<RunningApplication>{{QStringLiteral("com.apple.logic10.x"), 9}}
                                         << "Logic Pro";
        // Prefix matching compares case exactly, so a lower-case variant of the Pro Tools
        // identifier matches nothing.
        QTest::newRow("prefix is case-sensitive")
            << QList<RunningApplication>{{QStringLiteral("com.avid.protools"), 9}} << "none";
    }

    void detectionPrefersProTools()
    {
        QFETCH(QList<RunningApplication>, running);
        QFETCH(QString, connected);
        SpotFixture fixture;
        // The list is set before the manager exists, so the constructor's first look-up already
        // sees it.
        fixture.applications->setApplications(running);
        DAWManager manager;
        QCOMPARE(dawName(manager.connectedDAW()), connected);
    }

    // When only look-alikes run, the earlier one in the list is returned. The second check shows
    // that an exact bundle identifier is preferred over an earlier look-alike.
    void aLookAlikeFirstInTheListIsTheOneFound()
    {
        SpotFixture fixture;
        const RunningApplication first{QStringLiteral("com.apple.logic10.one"), 1};
        const RunningApplication second{QStringLiteral("com.apple.logic10.two"), 2};
        fixture.applications->setApplications({first, second});
        QCOMPARE(runningDAWApplication(DAWType::Logic), std::optional(first));
        fixture.applications->setApplications({first, logicPro()});
        QCOMPARE(runningDAWApplication(DAWType::Logic), std::optional(logicPro()));
    }

    void followsApplicationsStartingAndQuitting()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        DAWManager manager;
        // The spy counts only from here on, so the detection done in the constructor is not
        // counted.
        QSignalSpy changes(&manager, &DAWManager::connectedDAWChanged);
        QCOMPARE(dawName(manager.connectedDAW()), QStringLiteral("Logic Pro"));

        // The look-up happens once the event loop comes round.
        fixture.applications->launch(proTools());
        QCOMPARE(dawName(manager.connectedDAW()), QStringLiteral("Logic Pro"));
        QCoreApplication::processEvents();
        QCOMPARE(dawName(manager.connectedDAW()), QStringLiteral("Pro Tools"));
        QCOMPARE(changes.size(), 1);

        // Any program counts: a launch that changes nothing tells nobody.
        fixture.applications->launch({QStringLiteral("org.example.editor"), 3});
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 1);

        fixture.applications->terminate(QStringLiteral("com.avid.ProTools"));
        QCoreApplication::processEvents();
        QCOMPARE(dawName(manager.connectedDAW()), QStringLiteral("Logic Pro"));
        fixture.applications->terminate(QStringLiteral("com.apple.logic10"));
        QCoreApplication::processEvents();
        QCOMPARE(dawName(manager.connectedDAW()), QStringLiteral("none"));
        // Counting the changes: Logic Pro to Pro Tools makes one, the unrelated editor none,
        // quitting Pro Tools back to Logic Pro two, and quitting Logic Pro to none three.
        QCOMPARE(changes.size(), 3);

        // A manual refresh that finds the same state emits no signal.
        manager.refreshConnectedDAW();
        QCOMPARE(changes.size(), 3);
    }

    // A launch notice is queued while the manager lives and is only delivered after it is
    // destroyed. The test passes if handling that notice and a later one does not crash.
    void aNoticeAfterTheManagerIsGoneDoesNothing()
    {
        SpotFixture fixture;
        auto manager = std::make_unique<DAWManager>();
        fixture.applications->launch(proTools());
        manager.reset();
        QCoreApplication::processEvents();
        fixture.applications->terminate(QStringLiteral("com.avid.ProTools"));
        QCoreApplication::processEvents();
    }

    // Authorization lives in each manager's own Pro Tools bridge: the second manager starts
    // unauthorized and asks again, giving two permission questions for two managers.
    void managersShareNothing()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        const QString file = fixture.silentWAV(QStringLiteral("a.wav"), 10);
        DAWManager first;
        DAWManager second;
        QVERIFY(first.spotFile(file, QStringLiteral("A")));
        QVERIFY(first.proToolsBridge().isAuthorized());
        QVERIFY(!second.proToolsBridge().isAuthorized());
        QVERIFY(second.spotFile(file, QStringLiteral("A")));
        QCOMPARE(fixture.transport->permissionQuestions.size(), 2);
    }

    void listsNeedADawAndAudio_data()
    {
        QTest::addColumn<bool>("dawRuns");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("description");
        // The DAW check comes first: with no DAW, an empty list still reports the missing DAW
        // rather than the missing audio.
        QTest::newRow("no DAW, no items") << false << 0 << "No supported DAW is running.";
        QTest::newRow("no DAW") << false << 2 << "No supported DAW is running.";
        QTest::newRow("no items") << true << 0 << "No generated audio to spot.";
    }

    void listsNeedADawAndAudio()
    {
        QFETCH(bool, dawRuns);
        QFETCH(int, items);
        QFETCH(QString, description);
        SpotFixture fixture;
        if (dawRuns)
            fixture.applications->setApplications({proTools()});
        DAWManager manager;
        QList<DAWSpotItem> list;
        for (int i = 0; i < items; ++i)
            list.append({fixture.silentWAV(QStringLiteral("%1.wav").arg(i), 10), QStringLiteral("L")});
        const Outcome<SpotFailure> spotted = manager.spot(list);
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), description);
        // Both failures are found before any permission is asked or any event is sent.
        QVERIFY(fixture.transport->permissionQuestions.isEmpty());
        QVERIFY(fixture.transport->sentEvents.isEmpty());
    }

    void theSpotCommandFollowsTheMode_data()
    {
        QTest::addColumn<QString>("daw");
        QTest::addColumn<SpotOutputMode>("mode");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QStringList>("regionNames");
        QTest::addColumn<QList<qint32>>("starts");
        for (const QString &daw : {QStringLiteral("Pro Tools"), QStringLiteral("Logic Pro")}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(daw + u' ' + QLatin1String(name)));
            };
            // Continuous mode with one line skips joining, so it behaves like individual mode.
            row("one line, continuous") << daw << SpotOutputMode::Continuous << 1 << QStringList{"Line 1"}
                                        << QList<qint32>{0};
            row("one line, individual") << daw << SpotOutputMode::Individual << 1 << QStringList{"Line 1"}
                                        << QList<qint32>{0};
            row("three lines, individual") << daw << SpotOutputMode::Individual << 3
                                           << QStringList{"Line 1", "Line 2", "Line 3"}
                                           << QList<qint32>{0, 1000, 3000};
            // Three continuous lines become the one joined file, named by joinInto and placed at
            // 0.
            row("three lines, continuous") << daw << SpotOutputMode::Continuous << 3
                                           << QStringList{"Scene 1 (2-3)"} << QList<qint32>{0};
        }
    }

    void theSpotCommandFollowsTheMode()
    {
        QFETCH(QString, daw);
        QFETCH(SpotOutputMode, mode);
        QFETCH(int, lines);
        QFETCH(QStringList, regionNames);
        QFETCH(QList<qint32>, starts);
        SpotFixture fixture;
        const bool proToolsRuns = daw == u"Pro Tools";
        fixture.applications->setApplications({proToolsRuns ? proTools() : logicPro()});
        FakeClock clock;
        DAWManager manager(clock);
        QCOMPARE(dawName(manager.connectedDAW()), daw);

        // Lines of 1000, 2000 and 3000 frames.
        QList<DAWSpotItem> clips;
        for (int i = 1; i <= lines; ++i)
            clips.append({fixture.silentWAV(QStringLiteral("line%1.wav").arg(i), 1000 * i), QStringLiteral("Line %1").arg(i)});
        QList<QList<DAWSpotItem>> joinCalls;
        const QString joined = fixture.silentWAV(QStringLiteral("joined.wav"), 6000);
        const Outcome<SpotFailure> spotted = manager.spotSelection(clips, mode, joinInto(joined, &joinCalls));
        QVERIFY2(spotted, qPrintable(spotted.error().description()));

        // Joining happens only for more than one line in continuous mode, and then the callback
        // sees the whole clip list exactly once.
        const bool joins = lines > 1 && mode == SpotOutputMode::Continuous;
        QCOMPARE(joinCalls, joins ? QList<QList<DAWSpotItem>>{clips} : QList<QList<DAWSpotItem>>{});
        QCOMPARE(fixture.transport->sentEvents.size(), regionNames.size());
        for (qsizetype i = 0; i < regionNames.size(); ++i) {
            const AppleEvent &event = fixture.transport->sentEvents[i].event;
            // With a join, every event names the joined file; otherwise event i names clip i.
            const QString source = joins ? joined : clips[i].filePath;
            if (proToolsRuns) {
                QCOMPARE(event.parameter(fourCharCode("FILE"))->bytes(), QUrl::fromLocalFile(source).toEncoded());
                // The name's first byte is skipped; the rest must equal the region name in
                // Latin-1.
                QCOMPARE(event.parameter(fourCharCode("Rgn "))->find(fourCharCode("Name"))->bytes().mid(1),
                         regionNames[i].toLatin1());
                QCOMPARE(event.parameter(fourCharCode("SMSt"))->toInt32(), std::optional(starts[i]));
            } else {
                // Logic Pro is sent a copy named after the region.
                const QString staged =
                    QUrl::fromEncoded(event.parameter(fourCharCode("sPfi"))->bytes()).toLocalFile();
                QCOMPARE(QFileInfo(staged).fileName(), regionNames[i] + QStringLiteral(".wav"));
                QCOMPARE(test::readFileBytes(staged), test::readFileBytes(source));
                QCOMPARE(event.parameter(fourCharCode("sPrg"))->toText(), std::optional(regionNames[i]));
                QCOMPARE(event.parameter(fourCharCode("sPst"))->toInt32(), std::optional(starts[i]));
            }
        }
    }

    void aContinuousSpotThatCannotJoinSendsNothing()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        DAWManager manager;
        const QList<DAWSpotItem> clips{{fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A")},
                                       {fixture.silentWAV(QStringLiteral("b.wav"), 10), QStringLiteral("B")}};
        // The join callback fails, so the spot stops before asking permission or sending anything.
        const Outcome<SpotFailure> spotted =
            manager.spotSelection(clips, SpotOutputMode::Continuous,
                                  [](const QList<DAWSpotItem> &) -> Result<DAWSpotItem, QString> {
                                      return failure(QStringLiteral("The disk is full."));
                                  });
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().kind(), SpotFailure::Kind::Preparation);
        // The join's message is kept after a fixed prefix, and the kind is Preparation rather than
        // Spot.
        QCOMPARE(spotted.error().description(), QStringLiteral("Could not prepare continuous audio: The disk is full."));
        QVERIFY(fixture.transport->permissionQuestions.isEmpty());
        QVERIFY(fixture.transport->sentEvents.isEmpty());
    }

    void withoutADawTheSpotCommandSaysSo_data()
    {
        QTest::addColumn<SpotOutputMode>("mode");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("joins");
        QTest::newRow("one line") << SpotOutputMode::Continuous << 1 << 0;
        QTest::newRow("individual") << SpotOutputMode::Individual << 2 << 0;
        // The lines are joined before the DAW is looked at.
        QTest::newRow("continuous") << SpotOutputMode::Continuous << 2 << 1;
    }

    void withoutADawTheSpotCommandSaysSo()
    {
        QFETCH(SpotOutputMode, mode);
        QFETCH(int, lines);
        QFETCH(int, joins);
        // The system's own directory and transport: on Linux no DAW runs.
        QTemporaryDir folder;
        DAWManager manager;
        QVERIFY(!manager.connectedDAW());
        QList<DAWSpotItem> clips;
        for (int i = 0; i < lines; ++i)
            clips.append({folder.filePath(QStringLiteral("%1.wav").arg(i)), QStringLiteral("L")});
        QList<QList<DAWSpotItem>> joinCalls;
        const Outcome<SpotFailure> spotted =
            manager.spotSelection(clips, mode, joinInto(folder.filePath(QStringLiteral("j.wav")), &joinCalls));
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), QStringLiteral("No supported DAW is running."));
        // Only the two-line continuous row calls the join, since joining comes before the DAW
        // check.
        QCOMPARE(joinCalls.size(), joins);
        // spotFile also reports failure when no DAW runs.
        QVERIFY(!manager.spotFile(folder.filePath(QStringLiteral("0.wav")), QStringLiteral("L")));
    }

    void aDawThatQuitSinceDetectionIsReportedByItsSender_data()
    {
        QTest::addColumn<QString>("daw");
        QTest::addColumn<QString>("description");
        QTest::newRow("pro tools") << "Pro Tools" << "Failed to send to DAW: Pro Tools is not running.";
        QTest::newRow("logic pro") << "Logic Pro" << "Failed to send to DAW: Logic Pro is not running.";
    }

    void aDawThatQuitSinceDetectionIsReportedByItsSender()
    {
        QFETCH(QString, daw);
        QFETCH(QString, description);
        SpotFixture fixture;
        fixture.applications->setApplications({daw == u"Pro Tools" ? proTools() : logicPro()});
        FakeClock clock;
        DAWManager manager(clock);
        // It quits, and the notice has not been handled yet.
        fixture.applications->setApplications({});
        // connectedDAW() still gives the DAW detected at construction, because no notice has been
        // processed.
        QCOMPARE(dawName(manager.connectedDAW()), daw);

        const QString file = fixture.silentWAV(QStringLiteral("a.wav"), 10);
        // Both calls are made while the list is built. Each must fail in its sender's own check,
        // with that sender's not-running message, and nothing is sent.
        for (const Outcome<SpotFailure> &spotted :
             {manager.spotFile(file, QStringLiteral("A")), manager.spot({{file, QStringLiteral("A")}})}) {
            QVERIFY(!spotted);
            QCOMPARE(spotted.error().description(), description);
        }
        QVERIFY(fixture.transport->sentEvents.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDAWManager)
#include "tst_DAWManager.moc"
