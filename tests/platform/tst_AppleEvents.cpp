/*
 * Exercises the event descriptor layer. It packs text into four-character codes and renders codes
 * back as quoted text, builds records and lists, and reads integers and text out of typed byte
 * payloads. It also builds process, bundle and file descriptors. The last test checks the Linux
 * behaviour: the running-applications directory is empty, and the shared transport answers
 * permission queries and sends with processNotFound and refuses coercion. It still builds plain
 * descriptors locally.
 */
#include "platform/appleevents/AppleEventTransport.h"
#include "platform/appleevents/EventDescriptor.h"
#include "platform/system/RunningApplications.h"

#include <QtTest>

using namespace quillora;

class TestAppleEvents : public QObject {
    Q_OBJECT

private slots:
    void fourCharacterCodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("code");
        // Bytes are packed from the front with the first byte highest. An empty input gives 0, two
        // bytes give 0x6162 with no padding, and anything past the fourth byte is dropped.
        QTest::newRow("empty") << QByteArray() << quint32(0);
        QTest::newRow("two letters") << QByteArray("ab") << quint32(0x6162);
        QTest::newRow("trailing blank") << QByteArray("Rgn ") << quint32(0x52676e20);
        QTest::newRow("event class") << QByteArray("Sd2a") << quint32(0x53643261);
        QTest::newRow("only the first four") << QByteArray("abcde") << quint32(0x61626364);
        // UTF-8 bytes, not characters: "é" is two bytes.
        QTest::newRow("utf-8") << QByteArray("\xC3\xA9xy") << quint32(0xc3a97879);
    }

    void fourCharacterCodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint32, code);
        // The QString overload works on UTF-8 bytes, so the "é" row gives the same code as the raw
        // byte overload on the next line.
        QCOMPARE(fourCharCode(QString::fromUtf8(text)), code);
        QCOMPARE(fourCharCode(std::string_view(text.constData(), size_t(text.size()))), code);
        // The string-literal form is usable in a constant expression, so codes can be compile-time
        // constants.
        static_assert(fourCharCode("Sd2a") == 0x53643261);
    }

    void codesReadAsText()
    {
        QCOMPARE(fourCharCodeText(fourCharCode("Rgn ")), QStringLiteral("'Rgn '"));
        // Unprintable bytes appear as \x escapes inside the single quotes: 0x01 and 0xff are
        // escaped while 'a' and 'b' print as themselves.
        QCOMPARE(fourCharCodeText(0x0161ff62), QStringLiteral("'\\x01a\\xffb'"));
    }

    void recordsKeepTheirOrderAndReplaceInPlace()
    {
        EventDescriptor record = EventDescriptor::record();
        record.put(fourCharCode("Star"), EventDescriptor::int32(1));
        record.put(fourCharCode("Stop"), EventDescriptor::int32(2));
        // A second put under an existing key replaces the value in its original slot, even with a
        // different integer type, so keys() stays in first-insertion order.
        record.put(fourCharCode("Star"), EventDescriptor::int16(3));
        QCOMPARE(record.keys(), (QList<FourCharCode>{fourCharCode("Star"), fourCharCode("Stop")}));
        // The int16 value 3 that replaced the first entry reads back through toInt32.
        QCOMPARE(record.find(fourCharCode("Star"))->toInt32(), std::optional<qint32>(3));
        QVERIFY(!record.find(fourCharCode("Name")));

        EventDescriptor list = EventDescriptor::list();
        list.append(record);
        list.append(EventDescriptor::utf8Text(QStringLiteral("x")));
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.at(0), record);
        // A list has positions but no keys, and its elements compare by value, so the record and
        // the text descriptor differ.
        QVERIFY(list.keys().isEmpty());
        QVERIFY(list.at(0) != list.at(1));
    }

    void valuesReadBack_data()
    {
        QTest::addColumn<EventDescriptor>("descriptor");
        QTest::addColumn<std::optional<qint32>>("number");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("shor") << EventDescriptor::int16(-99) << std::optional<qint32>(-99) << std::optional<QString>();
        QTest::newRow("long") << EventDescriptor::int32(-2147483647 - 1) << std::optional<qint32>(-2147483647 - 1)
                              << std::optional<QString>();
        // A sInt32 payload of only two bytes yields no number rather than a partial one.
        QTest::newRow("long of 2 bytes") << EventDescriptor::data(DescriptorType::sInt32, QByteArray(2, '\0'))
                                         << std::optional<qint32>() << std::optional<QString>();
        QTest::newRow("utf8") << EventDescriptor::utf8Text(QString::fromUtf8("Caf\xC3\xA9")) << std::optional<qint32>()
                              << std::optional<QString>(QString::fromUtf8("Caf\xC3\xA9"));
        // Bytes of type text are decoded from a single-byte encoding: 0xE9 comes back as "é", the
        // same string as the UTF-8 row.
        QTest::newRow("TEXT") << EventDescriptor::data(DescriptorType::text, "Caf\xE9") << std::optional<qint32>()
                              << std::optional<QString>(QString::fromUtf8("Caf\xC3\xA9"));
        // An empty record converts to neither a number nor text.
        QTest::newRow("record") << EventDescriptor::record() << std::optional<qint32>() << std::optional<QString>();
    }

    void valuesReadBack()
    {
        QFETCH(EventDescriptor, descriptor);
        QFETCH(std::optional<qint32>, number);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(descriptor.toInt32(), number);
        QCOMPARE(descriptor.toText(), text);
    }

    void addressesAndFiles()
    {
        const EventDescriptor process = EventDescriptor::processAddress(0x01020304);
        QCOMPARE(process.type(), fourCharCode("kpid"));
        // The process id is held in four bytes that read back as the same value through an sInt32
        // descriptor, so its byte order matches integer descriptors.
        QCOMPARE(process.bytes().size(), 4);
        QCOMPARE(EventDescriptor::data(DescriptorType::sInt32, process.bytes()).toInt32(), std::optional(0x01020304));
        // A bundle address carries its identifier as the identifier's raw bytes.
        QCOMPARE(EventDescriptor::bundleAddress(QStringLiteral("com.apple.logic10")).bytes(),
                 QByteArray("com.apple.logic10"));
        // A file URL percent-encodes the space and the '#' in the path.
        QCOMPARE(EventDescriptor::fileURL(QStringLiteral("/tmp/a b#.wav")).bytes(),
                 QByteArray("file:///tmp/a%20b%23.wav"));
    }

    void onLinuxNothingRunsAndNothingIsSent()
    {
        RunningApplications &directory = RunningApplications::shared();
        QVERIFY(directory.allRunningApplications().isEmpty());
        QVERIFY(directory.runningApplications(QStringLiteral("com.avid.ProTools")).isEmpty());

        AppleEventTransport &transport = AppleEventTransport::shared();
        const EventDescriptor target = EventDescriptor::bundleAddress(QStringLiteral("com.avid.ProTools"));
        // With nothing running, the target cannot be found, so the permission question already
        // ends in processNotFound.
        QCOMPARE(transport.determinePermissionToAutomate(target, fourCharCode("Sd2a"), fourCharCode("SRgn"), true),
                 AppleEventStatus::processNotFound);
        const AppleEventSendResult sent =
            transport.send(AppleEvent(fourCharCode("Sd2a"), fourCharCode("SRgn"), target),
                           AppleEventSendMode::WaitReply, 120);
        QCOMPARE(sent.status, AppleEventStatus::processNotFound);
        // A failed send carries no reply descriptor.
        QVERIFY(!sent.reply);
        QVERIFY(!transport.coerce(EventDescriptor::fileURL(QStringLiteral("/tmp/a.wav")), DescriptorType::alias));
        // Building a descriptor from bytes involves no other process, so it still succeeds here.
        QVERIFY(transport.createDescriptor(DescriptorType::sInt32, QByteArray(4, '\0')));
    }
};

QTEST_GUILESS_MAIN(TestAppleEvents)
#include "tst_AppleEvents.moc"
