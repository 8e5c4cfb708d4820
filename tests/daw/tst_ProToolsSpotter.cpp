/*
 * Tests that ProToolsSpotter turns audio files into one 'Sd2a'/'SRgn' Apple event per clip and
 * reports each failure with its own message. Each test builds a SpotFixture, sets the running
 * applications, writes or fetches audio, and calls spot() with one file or a list of DAWSpotItem.
 * It then inspects the events and permission questions that FakeAppleEventTransport recorded. In a
 * list, clips are laid end to end, the permission question comes before a send until it is
 * granted, and a failure stops the list while earlier events stay sent.
 */
#include "daw/AppleEventHelpers.h"
#include "daw/ProToolsSpotter.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "support/AudioFixtures.h"
#include "support/ExternalTool.h"

#include "SpotFixture.h"

#include <QtTest>

#include <cstring>
#include <limits>

using namespace quillora;
using namespace quillora::test;

namespace {

// The bytes the 'FILE' parameter is expected to carry for a path: the percent-encoded file URL.
QByteArray fileURLBytes(const QString &path)
{
    return QUrl::fromLocalFile(path).toEncoded();
}

// Region starts of the events sent so far.
QList<qint32> proToolsStartPositions(const FakeAppleEventTransport &transport)
{
    QList<qint32> positions;
    for (const auto &sent : transport.sentEvents)
        positions << sent.event.parameter(fourCharCode("SMSt"))->toInt32().value_or(-1);
    return positions;
}

// The name bytes of the region record in the last event sent, with the length byte included.
QByteArray regionNameBytes(const FakeAppleEventTransport &transport)
{
    return transport.sentEvents.last().event.parameter(fourCharCode("Rgn "))->find(fourCharCode("Name"))->bytes();
}

} // namespace

class TestProToolsSpotter : public QObject {
    Q_OBJECT

private slots:
    // One clip at start 0: checks the permission question, the send options, and every parameter
    // with its type and host-order bytes.
    void oneClipIsOneEventWithEveryValueInPlace()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        const QString file = fixture.silentWAV(QStringLiteral("line.wav"), 48000);
        ProToolsSpotter spotter;

        const Outcome<SpotError> spotted = spotter.spot(file, QStringLiteral("Take 1"), 0);
        QVERIFY2(spotted, qPrintable(spotted.error().description()));

        // The permission question names the process and the spot event.
        QCOMPARE(fixture.transport->permissionQuestions.size(), 1);
        const auto &question = fixture.transport->permissionQuestions.first();
        // Permission is asked of the running process by its id as four host-order bytes, while the
        // event itself is addressed by bundle id below.
        QCOMPARE(codeText(question.target.type()), QStringLiteral("'kpid'"));
        QCOMPARE(question.target.bytes(), hostBytes(proToolsProcess, 4));
        QCOMPARE(codeText(question.eventClass), QStringLiteral("'Sd2a'"));
        QCOMPARE(codeText(question.eventID), QStringLiteral("'SRgn'"));
        QVERIFY(question.askUserIfNeeded);
        QVERIFY(spotter.isAuthorized());

        QCOMPARE(fixture.transport->sentEvents.size(), 1);
        const auto &sent = fixture.transport->sentEvents.first();
        // The send waits for a reply with a timeout of 120 ticks; the failure tests show that an
        // error number in that reply becomes the spot's error.
        QCOMPARE(sent.mode, AppleEventSendMode::WaitReply);
        QCOMPARE(sent.timeoutTicks, 120);
        const AppleEvent &event = sent.event;
        QCOMPARE(codeText(event.eventClass()), QStringLiteral("'Sd2a'"));
        QCOMPARE(codeText(event.eventID()), QStringLiteral("'SRgn'"));
        QCOMPARE(codeText(event.target().type()), QStringLiteral("'bund'"));
        QCOMPARE(event.target().bytes(), QByteArray("com.avid.ProTools"));
        QCOMPARE(event.returnID(), qint16(-1));
        QCOMPARE(event.transactionID(), 0);

        // Parameter order is compared as well, not only presence.
        QCOMPARE(codeTexts(event.parameters().keys()),
                 (QStringList{"'FILE'", "'Trak'", "'FFrm'", "'TkOf'", "'SMSt'", "'Strm'", "'Rgn '"}));
        const auto parameter = [&](const char *code) { return *event.parameter(fourCharCode(code)); };
        QCOMPARE(codeText(parameter("FILE").type()), QStringLiteral("'alis'"));
        QCOMPARE(parameter("FILE").bytes(), fileURLBytes(file));
        const struct {
            const char *keyword;
            const char *type;
            QByteArray bytes;
        } numbers[] = {
            {"Trak", "'shor'", hostBytes(-99, 2)}, {"FFrm", "'shor'", hostBytes(1, 2)},
            {"TkOf", "'shor'", hostBytes(0, 2)},   {"SMSt", "'long'", hostBytes(0, 4)},
            {"Strm", "'shor'", hostBytes(1, 2)},
        };
        for (const auto &number : numbers) {
            QCOMPARE(codeText(parameter(number.keyword).type()), QString::fromLatin1(number.type));
            QCOMPARE(parameter(number.keyword).bytes(), number.bytes);
        }

        // The region record runs from Star to Stop: 0 to 48000 here, the file's frame count, since
        // the clip starts at 0.
        const EventDescriptor region = parameter("Rgn ");
        QCOMPARE(region.form(), EventDescriptor::Form::Record);
        QCOMPARE(codeTexts(region.keys()), (QStringList{"'Star'", "'Stop'", "'Name'"}));
        QCOMPARE(codeText(region.find(fourCharCode("Star"))->type()), QStringLiteral("'long'"));
        QCOMPARE(region.find(fourCharCode("Star"))->bytes(), hostBytes(0, 4));
        QCOMPARE(region.find(fourCharCode("Stop"))->bytes(), hostBytes(48000, 4));
        QCOMPARE(codeText(region.find(fourCharCode("Name"))->type()), QStringLiteral("'TEXT'"));
        // The name is a Pascal string: a length byte, 6 for "Take 1", then the text.
        QCOMPARE(region.find(fourCharCode("Name"))->bytes(), QByteArray("\x06Take 1"));
    }

    // A list of clips is placed back to back, each starting where the previous one ended.
    void severalClipsFollowEachOther()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        ProToolsSpotter spotter;
        const QList<DAWSpotItem> items{
            {fixture.silentWAV(QStringLiteral("a.wav"), 48000), QStringLiteral("A")},
            {fixture.silentWAV(QStringLiteral("b.wav"), 24000), QStringLiteral("B")},
            {fixture.silentWAV(QStringLiteral("c.wav"), 96000), QStringLiteral("C")},
        };
        QVERIFY(spotter.spot(items));
        // Starts accumulate frame counts: 0, then 0 + 48000, then 48000 + 24000 = 72000; the last
        // file's 96000 frames would only move a fourth clip.
        QCOMPARE(proToolsStartPositions(*fixture.transport), (QList<qint32>{0, 48000, 72000}));
        QList<QByteArray> files;
        QList<QByteArray> names;
        for (const auto &sent : fixture.transport->sentEvents) {
            files << sent.event.parameter(fourCharCode("FILE"))->bytes();
            names << sent.event.parameter(fourCharCode("Rgn "))->find(fourCharCode("Name"))->bytes();
        }
        QCOMPARE(files, (QList<QByteArray>{fileURLBytes(items[0].filePath), fileURLBytes(items[1].filePath),
                                           fileURLBytes(items[2].filePath)}));
        QCOMPARE(names, (QList<QByteArray>{"\x01" "A", "\x01" "B", "\x01" "C"}));
        // Permission is asked once, for the first file.
        QCOMPARE(fixture.transport->permissionQuestions.size(), 1);

        // An empty list sends nothing.
        QVERIFY(spotter.spot(QList<DAWSpotItem>{}));
        // The count stays at the three events from the list above.
        QCOMPARE(fixture.transport->sentEvents.size(), 3);
    }

    // For compressed audio, Stop must equal the frame count that a full decode yields.
    void compressedAudioStopsAtTheFramesItDecodesTo()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        const QString mp3 = AudioFixtures::shared().serviceAudioFile(QStringLiteral("mp3_44100_128"));
        // If the shared fixture cannot provide the file, the test fails with the fixture's own
        // explanation.
        QVERIFY2(!mp3.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        // ffmpeg's own decoding counts the frames.
        const ToolRun decoded = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", mp3, "-f", "s16le", "-ac", "1", "-"});
        // The decode wrote 16-bit mono samples, two bytes per frame, so the expected frame count
        // below is the output size divided by 2.
        QVERIFY2(decoded.succeeded(), qPrintable(decoded.describe()));

        ProToolsSpotter spotter;
        QVERIFY(spotter.spot(mp3, QStringLiteral("mp3"), 0));
        const EventDescriptor region = *fixture.transport->sentEvents.first().event.parameter(fourCharCode("Rgn "));
        QCOMPARE(region.find(fourCharCode("Stop"))->toInt32(), std::optional<qint32>(qint32(decoded.output.size() / 2)));
    }

    // A start outside 32 bits is clamped to the nearest qint32 limit rather than wrapped:
    // 3000000000 is sent as 2147483647 and -3000000000 as -2147483648, while values in range pass
    // unchanged.
    void startPositionsAreClampedToThirtyTwoBits_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint32>("sent");
        QTest::newRow("above") << Q_INT64_C(3000000000) << qint32(2147483647);
        // -2147483647 - 1 spells the qint32 minimum without an out-of-range literal.
        QTest::newRow("below") << Q_INT64_C(-3000000000) << qint32(-2147483647 - 1);
        QTest::newRow("negative within") << Q_INT64_C(-5) << qint32(-5);
        QTest::newRow("largest") << Q_INT64_C(2147483647) << qint32(2147483647);
    }

    void startPositionsAreClampedToThirtyTwoBits()
    {
        QFETCH(qint64, start);
        QFETCH(qint32, sent);
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        ProToolsSpotter spotter;
        // The 10-frame file keeps the clip short, so only the start value varies between rows.
        QVERIFY(spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A"), start));
        QCOMPARE(proToolsStartPositions(*fixture.transport), QList<qint32>{sent});
    }

    // Names are converted to Latin-1 after accents are composed, characters without a Latin-1 form
    // become '?', and the bytes are cut to 255 behind a length byte.
    void regionNamesArePascalStrings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray(1, '\0');
        // 300 characters are cut to 255, so the length byte is 255.
        QTest::newRow("300 ascii") << QString(300, u'x') << QByteArray(1, char(255)) + QByteArray(255, 'x');
        // é and ß map to the single bytes E9 and DF, so six characters give length 6.
        QTest::newRow("latin-1") << QString::fromUtf8("Caf\xC3\xA9 \xC3\x9F") << QByteArray("\x06" "Caf\xE9 \xDF");
        // An e followed by a combining acute is composed to é first, so "Cafe" plus the mark is 4
        // bytes, not 5.
        QTest::newRow("accent as a mark") << QString::fromUtf8("Cafe\xCC\x81") << QByteArray("\x04" "Caf\xE9");
        QTest::newRow("beyond latin-1") << QString::fromUtf8("A\xF0\x9F\x98\x80\xE2\x82\xAC") << QByteArray("\x03" "A??");
        // 200 characters of two Latin-1 bytes each ("ä" and a mark that has
        // no Latin-1 form): the length byte holds the 255 bytes kept.
        QTest::newRow("more bytes than characters")
            << QString::fromUtf8("a\xCC\x88\xCC\x81").repeated(200)
            << QByteArray(1, char(255)) + QByteArray("\xE4?").repeated(128).left(255);
    }

    void regionNamesArePascalStrings()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        ProToolsSpotter spotter;
        QVERIFY(spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 10), name, 0));
        QCOMPARE(regionNameBytes(*fixture.transport), bytes);
        // The standalone helper must produce the same bytes the sent event carried.
        QCOMPARE(pascalTextDescriptor(name).bytes(), bytes);
    }

    // Each row pairs a scenario with the expected message and the number of events that got out:
    // zero when the failure comes before sending, one when the send or the reply fails.
    void failuresAreReportedInTheirOwnWords_data()
    {
        addFailureColumnsAndPermissionRows(QStringLiteral("Pro Tools"));
        QTest::newRow("not running") << "not running" << "Failed to send to DAW: Pro Tools is not running." << 0;
        // A bundle id that only starts with the expected one must not count as the application
        // running.
        QTest::newRow("only a look-alike runs")
            << "prefix only" << "Failed to send to DAW: Pro Tools is not running." << 0;
        // An application listed with process id -1 is reported the same as one that is not
        // running.
        QTest::newRow("no process id") << "no process id" << "Failed to send to DAW: Pro Tools is not running." << 0;
        QTest::newRow("no address") << "address -108" << "Failed to send to DAW: Could not create address descriptor: -108"
                                    << 0;
        // A refused alias coercion fails before any send, and its message lacks the "Failed to
        // send" prefix.
        QTest::newRow("no alias") << "no alias" << "Could not create file alias for Pro Tools." << 0;
        // A failed send reports the transport's error number as it is.
        QTest::newRow("time-out") << "send -1712" << "Failed to send to DAW: AESendMessage error -1712" << 1;
        QTest::newRow("send fails") << "send -609" << "Failed to send to DAW: AESendMessage error -609" << 1;
        // An errn in the reply makes the spot fail even though the event was delivered; an errs
        // text, when present, follows after a colon.
        QTest::newRow("pro tools error") << "errn -50" << "Failed to send to DAW: Pro Tools error -50" << 1;
        QTest::newRow("pro tools error with text")
            << "errn 7 errs" << "Failed to send to DAW: Pro Tools error 7: Session is busy" << 1;
    }

    void failuresAreReportedInTheirOwnWords()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, description);
        QFETCH(int, sentEvents);
        SpotFixture fixture;
        FakeAppleEventTransport &transport = *fixture.transport;
        fixture.applications->setApplications({proTools()});
        // scriptSharedScenario sees every scenario first; the branches below then change the
        // fixture for this file's rows.
        scriptSharedScenario(scenario, transport);
        // At most one branch runs; rows that match none rely on scriptSharedScenario alone.
        if (scenario == u"not running")
            fixture.applications->setApplications({logicPro()});
        else if (scenario == u"prefix only")
            fixture.applications->setApplications({{QStringLiteral("com.avid.ProTools.dev"), 1}});
        else if (scenario == u"no process id")
            fixture.applications->setApplications({proTools(-1)});
        else if (scenario == u"address -108")
            transport.creationFailure = [](FourCharCode, const QByteArray &) { return std::optional<qint32>(-108); };
        else if (scenario == u"no alias")
            transport.refusedCoercions = {DescriptorType::alias};
        else if (scenario == u"errn -50")
            transport.sendResults = {FakeAppleEventTransport::reply({{fourCharCode("errn"), EventDescriptor::int32(-50)}})};
        else if (scenario == u"errn 7 errs")
            transport.sendResults = {FakeAppleEventTransport::reply(
                {{fourCharCode("errn"), EventDescriptor::int16(7)},
                 {fourCharCode("errs"), EventDescriptor::utf8Text(QStringLiteral("Session is busy"))}})};

        ProToolsSpotter spotter;
        const Outcome<SpotError> spotted =
            spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 480), QStringLiteral("A"), 0);
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), description);
        QCOMPARE(transport.sentEvents.size(), sentEvents);
    }

    // A reply counts as success when it has no error number or one equal to zero; an errs text on
    // its own is ignored.
    void aReplyWithoutAnErrorNumberIsSuccess_data()
    {
        QTest::addColumn<AppleEventSendResult>("result");
        // A default AppleEventSendResult, which carries no reply descriptor.
        QTest::newRow("no reply") << AppleEventSendResult{};
        QTest::newRow("errn 0 with a text") << FakeAppleEventTransport::reply(
            {{fourCharCode("errn"), EventDescriptor::int32(0)},
             {fourCharCode("errs"), EventDescriptor::utf8Text(QStringLiteral("ignored"))}});
        QTest::newRow("only a text") << FakeAppleEventTransport::reply(
            {{fourCharCode("errs"), EventDescriptor::utf8Text(QStringLiteral("ignored"))}});
    }

    void aReplyWithoutAnErrorNumberIsSuccess()
    {
        QFETCH(AppleEventSendResult, result);
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        fixture.transport->sendResults = {result};
        ProToolsSpotter spotter;
        QVERIFY(spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A"), 0));
    }

    // errn may arrive as any numeric type, as text or as a boolean; each is read as a number, and
    // zero means success.
    void anErrorNumberOfAnyNumericTypeIsRead_data()
    {
        QTest::addColumn<EventDescriptor>("errorNumber");
        QTest::addColumn<QString>("description"); // empty: success
        // Builds a descriptor of the given type from the value's native bytes, in host byte order
        // like hostBytes above.
        const auto number = [](FourCharCode type, auto value) {
            QByteArray bytes(sizeof value, Qt::Uninitialized);
            std::memcpy(bytes.data(), &value, sizeof value);
            return EventDescriptor::data(type, bytes);
        };
        const QString error = QStringLiteral("Failed to send to DAW: Pro Tools error ");
        QTest::newRow("64-bit") << number(DescriptorType::sInt64, qint64(-50)) << error + "-50";
        // 2^32 = 4294967296 is reported whole, so the number is not narrowed to 32 bits.
        QTest::newRow("64-bit beyond 32 bits") << number(DescriptorType::sInt64, qint64(1) << 32) << error + "4294967296";
        QTest::newRow("unsigned 16-bit") << number(DescriptorType::uInt16, quint16(7)) << error + "7";
        // 4000000000 stays positive, so unsigned values are not read as signed.
        QTest::newRow("unsigned 32-bit") << number(DescriptorType::uInt32, quint32(4000000000U)) << error + "4000000000";
        // A double of -50.0 is printed as the integer -50.
        QTest::newRow("double") << number(DescriptorType::float64, -50.0) << error + "-50";
        QTest::newRow("float zero") << number(DescriptorType::float32, 0.0f) << QString();
        // The text is trimmed before parsing, so " -43 " reads as -43.
        QTest::newRow("text") << EventDescriptor::data(DescriptorType::text, " -43 ") << error + "-43";
        QTest::newRow("text zero") << EventDescriptor::utf8Text(QStringLiteral("0")) << QString();
        // A true value with no data reads as 1.
        QTest::newRow("true") << EventDescriptor::data(DescriptorType::trueValue, {}) << error + "1";
        // When no number can be read, the message ends after "error" with no number, and the spot
        // still fails.
        QTest::newRow("no number at all")
            << EventDescriptor::utf8Text(QStringLiteral("busy")) << QStringLiteral("Failed to send to DAW: Pro Tools error");
        // A one-byte sInt32 has the wrong size and counts as unreadable rather than as zero.
        QTest::newRow("a number of the wrong size") << EventDescriptor::data(DescriptorType::sInt32, "\x01")
                                                    << QStringLiteral("Failed to send to DAW: Pro Tools error");
    }
    void anErrorNumberOfAnyNumericTypeIsRead()
    {
        QFETCH(EventDescriptor, errorNumber);
        QFETCH(QString, description);
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        fixture.transport->sendResults = {FakeAppleEventTransport::reply({{fourCharCode("errn"), errorNumber}})};
        ProToolsSpotter spotter;
        const Outcome<SpotError> spotted =
            spotter.spot(fixture.silentWAV(QStringLiteral("a.wav"), 10), QStringLiteral("A"), 0);
        // Success maps to an empty string, so one column covers both outcomes.
        QCOMPARE(spotted ? QString() : spotted.error().description(), description);
    }

    // Frame counts must fit in 32 bits: 2147483647 frames are sent, while 2147483648 are refused
    // before any event.
    void filesBeyondThirtyTwoBitsOfFramesAreRefused_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<bool>("sent");
        QTest::newRow("the largest that fits") << qint64(std::numeric_limits<qint32>::max()) << true;
        QTest::newRow("one frame more") << qint64(std::numeric_limits<qint32>::max()) + 1 << false;
    }
    void filesBeyondThirtyTwoBitsOfFramesAreRefused()
    {
        QFETCH(qint64, frames);
        QFETCH(bool, sent);
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        // 8-bit mono, the samples a hole in a sparse file: over 12 hours at
        // 48 kHz without the disk space.
        const QString path = fixture.folder.filePath(QStringLiteral("long.wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header declares the frame count at 48000 Hz, mono, 8 bits, so each frame is one
        // byte.
        file.write(*wavFileHeader(quint64(frames), 48000, 1, 8));
        // The resize extends the file to 44 + frames bytes, the size the header and one byte per
        // frame need, so the reader sees the full length.
        QVERIFY(file.resize(44 + frames));
        file.close();

        ProToolsSpotter spotter;
        const Outcome<SpotError> spotted = spotter.spot(path, QStringLiteral("Long"), 0);
        QCOMPARE(bool(spotted), sent);
        QCOMPARE(fixture.transport->sentEvents.size(), sent ? 1 : 0);
        if (sent) {
            const EventDescriptor region = *fixture.transport->sentEvents.first().event.parameter(fourCharCode("Rgn "));
            QCOMPARE(region.find(fourCharCode("Stop"))->toInt32(), std::optional<qint32>(qint32(frames)));
        } else {
            // The refusal counts as a read failure, and the message gives both the count and the
            // limit.
            QCOMPARE(spotted.error().kind, SpotError::Kind::FileReadFailed);
            QCOMPARE(spotted.error().description(),
                     QStringLiteral("Could not read audio file: The file is too long for Pro Tools: 2147483648 "
                                    "frames, at most 2147483647."));
        }
    }

    // A file the audio reader cannot open fails as FileReadFailed and sends nothing.
    void anUnreadableFileIsNotSent()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        const QString notAudio = fixture.folder.filePath(QStringLiteral("notes.wav"));
        QFile file(notAudio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain text, no audio");
        file.close();

        ProToolsSpotter spotter;
        const Outcome<SpotError> spotted = spotter.spot(notAudio, QStringLiteral("A"), 0);
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().kind, SpotError::Kind::FileReadFailed);
        // Only the start of the message is compared, since the rest comes from the reader.
        QVERIFY2(spotted.error().description().startsWith(
                     QStringLiteral("Could not read audio file: The audio file \"notes.wav\" couldn't be opened.")),
                 qPrintable(spotted.error().description()));
        QVERIFY(fixture.transport->sentEvents.isEmpty());
    }

    // A refused permission is asked again on the next spot; once it is granted, it is not asked
    // again.
    void permissionIsAskedUntilGranted()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        // The first question gets a nonzero answer, which fails the spot; the second gets 0, which
        // grants permission.
        fixture.transport->permissionAnswers = {-1744, 0};
        const QString file = fixture.silentWAV(QStringLiteral("a.wav"), 10);
        ProToolsSpotter spotter;

        QVERIFY(!spotter.spot(file, QStringLiteral("A"), 0));
        QVERIFY(!spotter.isAuthorized());
        QVERIFY(spotter.spot(file, QStringLiteral("A"), 0));
        QVERIFY(spotter.isAuthorized());
        // Granted once: no further question, even after a failed send.
        fixture.transport->sendResults = {FakeAppleEventTransport::timedOut()};
        QVERIFY(!spotter.spot(file, QStringLiteral("A"), 0));
        QVERIFY(spotter.spot(file, QStringLiteral("A"), 0));
        // Two questions in all, the refused one and the granted one; the later spots ask none,
        // whether they failed or not.
        QCOMPARE(fixture.transport->permissionQuestions.size(), 2);
        QVERIFY(spotter.isAuthorized());
    }

    void aFailureEndsTheListAndKeepsWhatWasSent()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        // The first send succeeds with an empty result and the second times out, so the third clip
        // is never sent.
        fixture.transport->sendResults = {{}, FakeAppleEventTransport::timedOut()};
        ProToolsSpotter spotter;
        const Outcome<SpotError> spotted = spotter.spot(QList<DAWSpotItem>{
            {fixture.silentWAV(QStringLiteral("a.wav"), 100), QStringLiteral("A")},
            {fixture.silentWAV(QStringLiteral("b.wav"), 100), QStringLiteral("B")},
            {fixture.silentWAV(QStringLiteral("c.wav"), 100), QStringLiteral("C")},
        });
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), QStringLiteral("Failed to send to DAW: AESendMessage error -1712"));
        // Two events went out, with starts 0 and 100; the failed second one is still recorded as
        // sent.
        QCOMPARE(proToolsStartPositions(*fixture.transport), (QList<qint32>{0, 100}));
    }

    // The application is checked again before each event of a list, not only once at the start.
    void proToolsQuittingDuringAListStopsIt()
    {
        SpotFixture fixture;
        fixture.applications->setApplications({proTools()});
        // Pro Tools quits right after taking the first event.
        fixture.transport->duringSend = [&](const AppleEvent &) { fixture.applications->setApplications({}); };
        ProToolsSpotter spotter;
        const Outcome<SpotError> spotted = spotter.spot(QList<DAWSpotItem>{
            {fixture.silentWAV(QStringLiteral("a.wav"), 100), QStringLiteral("A")},
            {fixture.silentWAV(QStringLiteral("b.wav"), 100), QStringLiteral("B")},
        });
        QVERIFY(!spotted);
        QCOMPARE(spotted.error().description(), QStringLiteral("Failed to send to DAW: Pro Tools is not running."));
        // Only the first event went out; the running check stopped the second.
        QCOMPARE(fixture.transport->sentEvents.size(), 1);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestProToolsSpotter)
#include "tst_ProToolsSpotter.moc"
