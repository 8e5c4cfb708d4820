/*
 * Tests LogicProSpotter, which copies each audio file into a staging folder private to the user,
 * under a cleaned region name, and sends Logic Pro one Apple Event per clip through the fake
 * transport. The tests read back the permission question and each recorded event's parameters,
 * check the staged copies on disk, and drive the FakeClock to check that copies older than a day
 * are removed on a later spot. The free functions for cleaning names and choosing free paths are
 * tested on their own. Failure tests make the fake refuse coercions, fail descriptor creation or
 * sending, or drop Logic Pro from the running list, then compare the messages.
 */
#include "daw/LogicProSpotter.h"
#include "platform/testing/FakeClock.h"
#include "support/TestFiles.h"

#include "SpotFixture.h"

#include <QtTest>

#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// The staged copy an event names (the fake's file references carry the
// file URL they were made from).
QString stagedFileOf(const AppleEvent &event)
{
    return QUrl::fromEncoded(event.parameter(fourCharCode("sPfi"))->bytes()).toLocalFile();
}

// Collects each sent event's start position in send order. An event without a 32-bit start gives
// -1, so the comparison fails visibly.
QList<qint32> logicStartPositions(const FakeAppleEventTransport &transport)
{
    QList<qint32> positions;
    for (const auto &sent : transport.sentEvents)
        positions << sent.event.parameter(fourCharCode("sPst"))->toInt32().value_or(-1);
    return positions;
}

} // namespace

class TestLogicProSpotter : public QObject {
    Q_OBJECT

private slots:
    void oneClipIsStagedAndSentAsOneEvent()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        const QString file = fixture.silentWAV(QStringLiteral("line.wav"), 480);
        FakeClock clock;
        LogicProSpotter spotter(clock);

        // Blanks at both ends, a colon and a slash let one call check both trimming and removal,
        // while the region name parameter must still carry the name untouched.
        const QString name = QString::fromUtf8("  Sc\xC3\xA8ne: 1/2  ");
        const Outcome<SpotFailure> spotted = spotter.spot(file, name, 0);
        QVERIFY2(spotted, qPrintable(spotted.error().description()));

        QCOMPARE(fixture.transport->permissionQuestions.size(), 1);
        const auto &question = fixture.transport->permissionQuestions.first();
        QCOMPARE(codeText(question.target.type()), QStringLiteral("'bund'"));
        QCOMPARE(question.target.bytes(), QByteArray("com.apple.logic10"));
        // Seventeen bytes is the identifier's own length, so no terminating zero is sent.
        QCOMPARE(question.target.bytes().size(), 17);
        QCOMPARE(codeText(question.eventClass), QStringLiteral("'aUeV'"));
        QCOMPARE(codeText(question.eventID), QStringLiteral("'Spt2'"));
        // The question may prompt the user, and it is asked before the first send.
        QVERIFY(question.askUserIfNeeded);

        QCOMPARE(fixture.transport->sentEvents.size(), 1);
        const auto &sent = fixture.transport->sentEvents.first();
        // The event is sent without waiting for a reply, with a time-out of 5000 ticks.
        QCOMPARE(sent.mode, AppleEventSendMode::NoReply);
        QCOMPARE(sent.timeoutTicks, 5000);
        const AppleEvent &event = sent.event;
        QCOMPARE(codeText(event.eventClass()), QStringLiteral("'aUeV'"));
        QCOMPARE(codeText(event.eventID()), QStringLiteral("'Spt2'"));
        QCOMPARE(codeText(event.target().type()), QStringLiteral("'bund'"));
        QCOMPARE(event.target().bytes(), QByteArray("com.apple.logic10"));
        QCOMPARE(event.returnID(), qint16(-1));
        QCOMPARE(event.transactionID(), 0);

        // The order of keys() is compared, so the parameters must be added in exactly this order.
        QCOMPARE(codeTexts(event.parameters().keys()),
                 (QStringList{"'sPmo'", "'sPfi'", "'sPve'", "'sPtn'", "'sPss'", "'sPst'", "'sPsp'", "'sPrg'"}));
        // Mode is 2 and version is 1; the other four numbers, start included, are 0 for this
        // single clip at position 0.
        const struct {
            const char *keyword;
            qint32 value;
        } numbers[] = {{"sPmo", 2}, {"sPve", 1}, {"sPtn", 0}, {"sPss", 0}, {"sPst", 0}, {"sPsp", 0}};
        for (const auto &number : numbers) {
            const EventDescriptor *parameter = event.parameter(fourCharCode(number.keyword));
            QCOMPARE(codeText(parameter->type()), QStringLiteral("'long'"));
            // Each number is a 4-byte 'long' in host byte order.
            QCOMPARE(parameter->bytes(), hostBytes(number.value, 4));
        }
        // The region name goes as it was given, in UTF-8, without length or end.
        QCOMPARE(codeText(event.parameter(fourCharCode("sPrg"))->type()), QStringLiteral("'utf8'"));
        QCOMPARE(event.parameter(fourCharCode("sPrg"))->bytes(), name.toUtf8());

        // The event names a copy with the cleaned name, private to this user.
        QCOMPARE(codeText(event.parameter(fourCharCode("sPfi"))->type()), QStringLiteral("'fsrf'"));
        const QString staged = stagedFileOf(event);
        // Cleaning trims the blanks and drops the colon and slash, leaving 1 and 2 side by side,
        // and .wav is appended.
        QCOMPARE(QFileInfo(staged).fileName(), QString::fromUtf8("Sc\xC3\xA8ne 12.wav"));
        QVERIFY(staged.startsWith(fixture.stagingRoot() + u'/'));
        QCOMPARE(readFileBytes(staged), readFileBytes(file));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(staged).path()).constData(), &info), 0);
        // Only the owner may read, write or enter the copy's folder.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        // The source is copied, not moved.
        QVERIFY(QFile::exists(file));
    }

    void severalClipsFollowEachOtherAndKeepTheirCopies()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        FakeClock clock;
        LogicProSpotter spotter(clock);
        // Two lines whose names clean to the same file name.
        const QList<DAWSpotItem> items{
            {fixture.silentWAV(QStringLiteral("a.wav"), 48000), QStringLiteral("Take: 1")},
            {fixture.silentWAV(QStringLiteral("b.wav"), 24000), QStringLiteral("Take 1")},
            {fixture.silentWAV(QStringLiteral("c.wav"), 100), QStringLiteral("Other")},
        };
        QVERIFY(spotter.spot(items));
        // Starts are running sums of frame counts: 0, then 48000, then 48000 + 24000 = 72000.
        QCOMPARE(logicStartPositions(*fixture.transport), (QList<qint32>{0, 48000, 72000}));

        // Every copy is still there, in a folder of its own, holding its
        // own file's bytes: Logic Pro may read any of them later.
        QSet<QString> folders;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString staged = stagedFileOf(fixture.transport->sentEvents[i].event);
            QCOMPARE(readFileBytes(staged), readFileBytes(items[i].filePath));
            folders.insert(QFileInfo(staged).path());
        }
        QCOMPARE(folders.size(), 3);
        // Because each copy has its own folder, the second name needs no numeric suffix, even
        // though it cleans to the same name as the first.
        QCOMPARE(QFileInfo(stagedFileOf(fixture.transport->sentEvents[1].event)).fileName(),
                 QStringLiteral("Take 1.wav"));
        // A whole list asks permission only once.
        QCOMPARE(fixture.transport->permissionQuestions.size(), 1);
    }

    void stagedCopiesExpireAfterADay()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        const QString file = fixture.silentWAV(QStringLiteral("a.wav"), 10);
        FakeClock clock;
        LogicProSpotter spotter(clock);

        QVERIFY(spotter.spot(file, QStringLiteral("first"), 0));
        const QString first = stagedFileOf(fixture.transport->sentEvents.last().event);
        // What a staging did not make is never touched: other names, links
        // (and what they lead to), and folders holding more than files.
        const QString root = fixture.stagingRoot();
        const QString outside = fixture.folder.filePath(QStringLiteral("outside"));
        QVERIFY(writeFileBytes(root + QStringLiteral("/notes.txt"), "mine"));
        QVERIFY(writeFileBytes(outside + QStringLiteral("/x.wav"), "not ours"));
        QVERIFY(makeSymlink(outside, root + QStringLiteral("/1-abcdef")));
        QVERIFY(writeFileBytes(root + QStringLiteral("/2-abcdef/keep/y.wav"), "kept"));

        // At 23 hours the first copy is less than a day old, so it must survive the second spot.
        clock.advance(std::chrono::hours(23));
        QVERIFY(spotter.spot(file, QStringLiteral("second"), 0));
        const QString second = stagedFileOf(fixture.transport->sentEvents.last().event);
        QVERIFY(QFile::exists(first));

        // At 25 hours the first copy and its folder are gone, while the second, two hours old,
        // stays. The cleanup runs as part of a spot.
        clock.advance(std::chrono::hours(2));
        QVERIFY(spotter.spot(file, QStringLiteral("third"), 0));
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!QFileInfo::exists(QFileInfo(first).path()));
        QVERIFY(QFile::exists(second));
        QVERIFY(QFile::exists(stagedFileOf(fixture.transport->sentEvents.last().event)));
        QVERIFY(QFile::exists(root + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::exists(outside + QStringLiteral("/x.wav")));
        QVERIFY(QFile::exists(root + QStringLiteral("/2-abcdef/keep/y.wav")));
    }

    void fileNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("regionName");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("ends trimmed, colon and slash removed")
            << "  Take: 1/2  " << "Take 12";
        // Trimming happens before removal, so the blank left in front of the removed colon is
        // kept.
        QTest::newRow("a blank freed at the end stays") << "Take :" << "Take ";
        // Removing the slash joins the blanks on either side of it.
        QTest::newRow("blanks around a slash") << "a / b" << "a  b";
        QTest::newRow("every removed character") << "a/b\\c:d?e\"f<g>h|i*j" << "abcdefghij";
        QTest::newRow("only blanks") << " \t\n " << "";
        QTest::newRow("only removed characters") << "/:*?" << "";
        // The byte array is given its length so the embedded zero byte survives; zero, bell and
        // newline are all dropped.
        QTest::newRow("control characters") << QString::fromUtf8(QByteArray("a\0b\x07" "c\nd", 7)) << "abcd";
        // Names are cut to 100 characters.
        QTest::newRow("150 characters") << QString(150, u'x') << QString(100, u'x');
        // Each repeat is two code units, yet 100 repeats survive, so the limit counts each repeat
        // as one character and not by code units.
        QTest::newRow("100 accented characters")
            << QString::fromUtf8("e\xCC\x81").repeated(150) << QString::fromUtf8("e\xCC\x81").repeated(100);
    }

    void fileNamesAreCleaned()
    {
        QFETCH(QString, regionName);
        QFETCH(QString, cleaned);
        QCOMPARE(sanitizedSpotFileName(regionName), cleaned);
    }

    void stagedNamesAreFreeAndFitAFileName()
    {
        QTemporaryDir folder;
        const QString root = folder.path();
        // A free base name is used as is; once Take and Take 2 exist, the next free number is 3.
        QCOMPARE(uniqueSpotFilePath(root, QStringLiteral("Take"), QStringLiteral("wav")), root + "/Take.wav");
        QVERIFY(writeFileBytes(root + "/Take.wav", "x"));
        QVERIFY(writeFileBytes(root + "/Take 2.wav", "x"));
        QCOMPARE(uniqueSpotFilePath(root, QStringLiteral("Take"), QStringLiteral("wav")), root + "/Take 3.wav");
        // No extension: the name ends in the dot.
        QCOMPARE(uniqueSpotFilePath(root, QStringLiteral("Take"), QString()), root + "/Take.");

        // 100 characters of four UTF-8 bytes each: cut between characters
        // so that the name takes at most 255 bytes, and the file can be made.
        const QString wide = QString::fromUtf8("\xF0\x9F\x8E\xA4").repeated(100);
        const QString path = uniqueSpotFilePath(root, wide, QStringLiteral("wav"));
        const QString name = QFileInfo(path).fileName();
        // 62 four-byte characters make 248 bytes, and .wav brings that to 252; a 63rd character
        // would reach 256, over 255.
        QCOMPARE(name, QString::fromUtf8("\xF0\x9F\x8E\xA4").repeated(62) + ".wav");
        QVERIFY(writeFileBytes(path, "x"));
        const QString next = QFileInfo(uniqueSpotFilePath(root, wide, QStringLiteral("wav"))).fileName();
        QCOMPARE(next, QString::fromUtf8("\xF0\x9F\x8E\xA4").repeated(62) + " 2.wav");
        // With the suffix the name is 248 + 6 = 254 bytes, still within 255, so all 62 characters
        // are kept.
        QCOMPARE(next.toUtf8().size(), 254);
    }

    void emptyNamesStageAsAudio()
    {
        SpotFixture fixture;
        FakeClock clock;
        // No application list is set: staging alone needs no running DAW.
        LogicProSpotter spotter(clock);
        const Result<QString, SpotFailure> staged =
            spotter.stageSpotFile(fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral(" :: "));
        QVERIFY(staged);
        // A name that cleans to nothing is staged as audio.wav.
        QCOMPARE(QFileInfo(*staged).fileName(), QStringLiteral("audio.wav"));
    }

    void fileReferenceFallsBackToAnAlias()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        // When the file reference coercion is refused, the spotter falls back to an alias
        // descriptor.
        fixture.transport->refusedCoercions = {DescriptorType::fileReference};
        FakeClock clock;
        LogicProSpotter spotter(clock);
        QVERIFY(spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A"), 0));
        const EventDescriptor *file = fixture.transport->sentEvents.first().event.parameter(fourCharCode("sPfi"));
        QCOMPARE(codeText(file->type()), QStringLiteral("'alis'"));
    }

    void failuresAreReportedInTheirOwnWords_data()
    {
        // The shared helper adds the columns fetched below and its own permission rows; the rows
        // here add the cases specific to Logic Pro.
        addFailureColumnsAndPermissionRows(QStringLiteral("Logic Pro"));
        QTest::newRow("not running") << "not running" << "Failed to send to DAW: Logic Pro is not running." << 0;
        // The code the fake returns appears in the address message.
        QTest::newRow("no address") << "create bund" << "Failed to send to DAW: Could not create address descriptor: -108"
                                    << 0;
        QTest::newRow("no mode") << "create mode" << "Failed to send to DAW: Could not create mode descriptor." << 0;
        QTest::newRow("no version") << "create version" << "Failed to send to DAW: Could not create version descriptor."
                                    << 0;
        QTest::newRow("no region name")
            << "create utf8" << "Failed to send to DAW: Could not create region name descriptor." << 0;
        QTest::newRow("no file reference") << "no reference" << "Failed to send to DAW: Could not create file descriptor."
                                           << 0;
        // A failed send still leaves one recorded event, while the creation failures stop before
        // anything is sent.
        QTest::newRow("send fails") << "send -609" << "Failed to send to DAW: Apple Event send failed: -609" << 1;
        QTest::newRow("time-out") << "send -1712" << "Failed to send to DAW: Apple Event send failed: -1712" << 1;
    }

    void failuresAreReportedInTheirOwnWords()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, description);
        QFETCH(int, sentEvents);
        SpotFixture fixture;
        FakeAppleEventTransport &transport = *fixture.transport;
        fixture.applications->setApplications({logicPro()});
        // Makes the fake fail to create descriptors of the given type. When a value is given, only
        // the descriptor whose bytes equal that 32-bit number fails, so mode (2) and version (1)
        // can fail separately.
        const auto failCreation = [&](FourCharCode type, std::optional<qint32> value) {
            transport.creationFailure = [=](FourCharCode made, const QByteArray &bytes) -> std::optional<qint32> {
                if (made == type && (!value || bytes == EventDescriptor::int32(*value).bytes()))
                    return -108;
                return std::nullopt;
            };
        };
        scriptSharedScenario(scenario, transport);
        // Only Pro Tools runs, so the spotter's own check for Logic Pro fails.
        if (scenario == u"not running")
            fixture.applications->setApplications({proTools()});
        else if (scenario == u"create bund")
            failCreation(DescriptorType::bundleID, std::nullopt);
        else if (scenario == u"create mode")
            failCreation(DescriptorType::sInt32, 2);
        else if (scenario == u"create version")
            failCreation(DescriptorType::sInt32, 1);
        else if (scenario == u"create utf8")
            failCreation(DescriptorType::utf8Text, std::nullopt);
        else if (scenario == u"no reference")
            transport.refusedCoercions = {DescriptorType::fileReference, DescriptorType::alias};

        FakeClock clock;
        LogicProSpotter spotter(clock);
        const Outcome<SpotFailure> spotted =
            spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A"), 0);
        QVERIFY(!spotted);
        // All of these failures are of kind Spot.
        QCOMPARE(spotted.error().kind(), SpotFailure::Kind::Spot);
        QCOMPARE(spotted.error().description(), description);
        QCOMPARE(transport.sentEvents.size(), sentEvents);
    }

    void aMissingFileIsNotStaged()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        FakeClock clock;
        LogicProSpotter spotter(clock);
        const QString missing = fixture.folder.filePath(QStringLiteral("gone.wav"));
        const Outcome<SpotFailure> spotted = spotter.spot(missing, QStringLiteral("A"), 0);
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), "Could not read audio file: Audio file not found at " + missing);
        QVERIFY(fixture.transport->permissionQuestions.isEmpty());
        // The missing file is caught before the staging root is created or permission is asked.
        QVERIFY(!QFileInfo::exists(fixture.stagingRoot()));
    }

    void aCopyThatFailsShowsTheFileSystemsWords()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        FakeClock clock;
        LogicProSpotter spotter(clock);
        // A FIFO exists but is no file to copy (and must not hang the copy).
        const QString fifo = fixture.folder.filePath(QStringLiteral("pipe.wav"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Outcome<SpotFailure> spotted = spotter.spot(fifo, QStringLiteral("A"), 0);
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().kind(), SpotFailure::Kind::Staging);
        // A staging failure carries no SpotError. Its text comes from the file system and names
        // the file, with no send prefix.
        QVERIFY(!spotted.error().spotError());
        QVERIFY(!spotted.error().description().startsWith(QStringLiteral("Failed to send to DAW")));
        QVERIFY(spotted.error().description().contains(QStringLiteral("pipe.wav")));
        QVERIFY(fixture.transport->sentEvents.isEmpty());
        // No empty staging folder is left behind.
        QCOMPARE(folderEntries(fixture.stagingRoot()), QStringList());
    }

    void aListStopsWhenASentFileCannotBeMeasured()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        const QString notAudio = fixture.folder.filePath(QStringLiteral("notes.wav"));
        QVERIFY(writeFileBytes(notAudio, "plain text, no audio"));
        FakeClock clock;
        LogicProSpotter spotter(clock);
        const Outcome<SpotFailure> spotted = spotter.spot(QList<DAWSpotItem>{
            {notAudio, QStringLiteral("A")},
            {fixture.silentWAV(QStringLiteral("b.wav"), 10), QStringLiteral("B")},
        });
        QVERIFY(!spotted);
        // Measuring the sent file fails because it is not audio, and the list stops there, since
        // the next clip's start depends on that length.
        QCOMPARE(spotted.error().spotError()->kind, SpotError::Kind::FileReadFailed);
        QVERIFY2(spotted.error().description().startsWith(
                     QStringLiteral("Could not read audio file: The audio file \"notes.wav\" couldn't be opened.")),
                 qPrintable(spotted.error().description()));
        // The file was sent before it was measured; the next one was not.
        QCOMPARE(fixture.transport->sentEvents.size(), 1);
    }

    void logicProQuittingDuringAListStopsIt()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        // The fake empties the running list while the first event is being sent.
        fixture.transport->duringSend = [&](const AppleEvent &) { fixture.applications->setApplications({}); };
        FakeClock clock;
        LogicProSpotter spotter(clock);
        const Outcome<SpotFailure> spotted = spotter.spot(QList<DAWSpotItem>{
            {fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A")},
            {fixture.silentWAV(QStringLiteral("b.wav"), 10), QStringLiteral("B")},
        });
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), QStringLiteral("Failed to send to DAW: Logic Pro is not running."));
        // The first event went out; before the second, the spotter finds Logic Pro gone and stops
        // with its not-running message.
        QCOMPARE(fixture.transport->sentEvents.size(), 1);
    }

    void startPositionsAreClampedToThirtyTwoBits()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({logicPro()});
        FakeClock clock;
        LogicProSpotter spotter(clock);
        const QString file = fixture.silentWAV(QStringLiteral("a.wav"), 10);
        // Starts beyond 32 bits are clamped: -3000000000 becomes the smallest 32-bit value and
        // 3000000000 the largest.
        QVERIFY(spotter.spot(file, QStringLiteral("A"), Q_INT64_C(-3000000000)));
        QVERIFY(spotter.spot(file, QStringLiteral("A"), Q_INT64_C(3000000000)));
        // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int
        // literal.
        QCOMPARE(logicStartPositions(*fixture.transport), (QList<qint32>{-2147483647 - 1, 2147483647}));
    }
};

QTEST_GUILESS_MAIN(TestLogicProSpotter)
#include "tst_LogicProSpotter.moc"
