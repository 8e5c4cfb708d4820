/*
 * Table-driven checks of three text helpers: reading and writing UUID text, reading and writing
 * internet date-times in UTC, and counting and cutting text by user-perceived characters. Each
 * test slot has a _data slot whose rows QFETCH hands to it one at a time, so a new case is just a
 * new row. The UUID and date tests round-trip: accepted text is read, written back and compared
 * with its expected canonical form, while refused text must read as empty. The character tests
 * give every length in UTF-16 units, the unit a QString index uses.
 */
#include "platform/formats/Graphemes.h"
#include "platform/formats/InternetDateTime.h"
#include "platform/formats/UuidText.h"

#include <QtTest>

using namespace quillora;

class TestTextFormats : public QObject {
    Q_OBJECT

private slots:
    // Accepted text is exactly 8-4-4-4-12 hex digits joined by hyphens, in any letter case;
    // braces, missing or shifted hyphens, surrounding spaces, an extra digit and non-ASCII digits
    // are all refused.
    void uuidTextReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true;
        QTest::newRow("lower") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true;
        QTest::newRow("mixed") << "e621E1F8-c36c-495A-93fc-0C247A3E6E5F" << true;
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("braces") << "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}" << false;
        QTest::newRow("no hyphens") << "E621E1F8C36C495A93FC0C247A3E6E5F" << false;
        QTest::newRow("short group") << "E621E1F-8C36C-495A-93FC-0C247A3E6E5F" << false;
        QTest::newRow("non hex") << "G621E1F8-C36C-495A-93FC-0C247A3E6E5F" << false;
        QTest::newRow("trailing space") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F " << false;
        QTest::newRow("leading space") << " E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << false;
        QTest::newRow("too long") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF" << false;
        // The row name marks the first digit as a fullwidth one; only ASCII hex digits count, so
        // this text is refused.
        QTest::newRow("fullwidth digit") << QString::fromUtf8("\xEF\xBC\x91" "621E1F8-C36C-495A-93FC-0C247A3E6E5F") << false;
        QTest::newRow("empty") << "" << false;
    }

    void uuidTextReader()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto uuid = parseUuidText(text);
        QCOMPARE(uuid.has_value(), valid);
        // Writing gives upper-case hex, so the round trip compares against the upper-cased input;
        // for the lower and mixed rows that differs from the text that was read.
        if (valid)
            QCOMPARE(uuidText(*uuid), text.toUpper());
    }

    // Each row pairs an input with the UTC text it must write back as; an empty expectation means
    // the reader must refuse the input.
    void internetDateTimeReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: must be refused
        QTest::newRow("zulu") << "2025-03-14T09:26:53Z" << "2025-03-14T09:26:53Z";
        QTest::newRow("lower t z") << "2025-03-14t09:26:53z" << "2025-03-14T09:26:53Z";
        // Worked offsets: 11:26:53+02:00 less two hours is 09:26:53 UTC, and 23:56:53-09:30 plus
        // nine and a half hours crosses midnight into the next day at 09:26:53.
        QTest::newRow("plus offset") << "2025-03-14T11:26:53+02:00" << "2025-03-14T09:26:53Z";
        QTest::newRow("minus offset") << "2025-03-13T23:56:53-09:30" << "2025-03-14T09:26:53Z";
        QTest::newRow("zero offset") << "2025-03-14T09:26:53+00:00" << "2025-03-14T09:26:53Z";
        QTest::newRow("minus zero") << "2025-03-14T09:26:53-00:00" << "2025-03-14T09:26:53Z";
        // The widest offset here: 23:59:00+23:59 subtracts to 00:00:00 UTC on the same day.
        QTest::newRow("wide offset") << "2025-03-14T23:59:00+23:59" << "2025-03-14T00:00:00Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << "2024-02-29T00:00:00Z";
        QTest::newRow("year end") << "1999-12-31T23:59:59Z" << "1999-12-31T23:59:59Z";
        QTest::newRow("before epoch") << "1969-07-20T20:17:40Z" << "1969-07-20T20:17:40Z";
        QTest::newRow("last second") << "9999-12-31T23:59:59Z" << "9999-12-31T23:59:59Z";
        // Valid text whose UTC time has no four-digit year: it could never be
        // written back, so it is refused.
        QTest::newRow("offset past 9999") << "9999-12-31T23:00:00-05:00" << "";
        // Here 00:30+01:00 subtracts to 23:30 on the day before year 1, which has no four-digit
        // year either.
        QTest::newRow("offset before year 1") << "0001-01-01T00:30:00+01:00" << "";
        // Fractional seconds are refused even when they are all zeros; only whole seconds are
        // read.
        QTest::newRow("fraction") << "2025-03-14T09:26:53.5Z" << "";
        QTest::newRow("fraction zero") << "2025-03-14T09:26:53.000Z" << "";
        QTest::newRow("no zone") << "2025-03-14T09:26:53" << "";
        // Only the T separator, in either case, is accepted, and the extended form with colons,
        // seconds and a zone is required.
        QTest::newRow("space separator") << "2025-03-14 09:26:53Z" << "";
        QTest::newRow("no seconds") << "2025-03-14T09:26Z" << "";
        QTest::newRow("basic format") << "20250314T092653Z" << "";
        QTest::newRow("date only") << "2025-03-14" << "";
        QTest::newRow("month 13") << "2025-13-14T09:26:53Z" << "";
        QTest::newRow("month 0") << "2025-00-14T09:26:53Z" << "";
        QTest::newRow("day 0") << "2025-03-00T09:26:53Z" << "";
        QTest::newRow("feb 29 non leap") << "2025-02-29T09:26:53Z" << "";
        QTest::newRow("feb 30") << "2024-02-30T09:26:53Z" << "";
        QTest::newRow("april 31") << "2025-04-31T09:26:53Z" << "";
        // Hour 24, minute 60 and second 61 are out of range, and offsets are held to the same hour
        // and minute bounds.
        QTest::newRow("hour 24") << "2025-03-14T24:00:00Z" << "";
        QTest::newRow("minute 60") << "2025-03-14T09:60:00Z" << "";
        QTest::newRow("second 61") << "2025-03-14T09:26:61Z" << "";
        QTest::newRow("offset hour 24") << "2025-03-14T09:26:53+24:00" << "";
        QTest::newRow("offset minute 60") << "2025-03-14T09:26:53+01:60" << "";
        QTest::newRow("offset without colon") << "2025-03-14T09:26:53+0100" << "";
        QTest::newRow("offset hours only") << "2025-03-14T09:26:53+01" << "";
        QTest::newRow("two digit year") << "25-03-14T09:26:53Z" << "";
        QTest::newRow("five digit year") << "12025-03-14T09:26:53Z" << "";
        QTest::newRow("signed year") << "+2025-03-14T09:26:53Z" << "";
        QTest::newRow("trailing text") << "2025-03-14T09:26:53Zx" << "";
        QTest::newRow("leading space") << " 2025-03-14T09:26:53Z" << "";
        // Non-ASCII digits are refused here as in UUIDs.
        QTest::newRow("arabic digits") << QString::fromUtf8("\xD9\xA2" "025-03-14T09:26:53Z") << "";
        QTest::newRow("empty") << "" << "";
    }

    void internetDateTimeReader()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = parseInternetDateTime(text);
        if (utc.isEmpty()) {
            QVERIFY2(!parsed, qPrintable(text));
            return;
        }
        QVERIFY2(parsed, qPrintable(text));
        // Whatever offset the text had, the result must carry UTC.
        QCOMPARE(parsed->timeSpec(), Qt::UTC);
        QCOMPARE(formatInternetDateTime(*parsed), utc);
    }

    // Writing drops the milliseconds by flooring to the whole second, never by rounding.
    void internetDateTimeWriterDropsFractions_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << Q_INT64_C(1741944413000) << "2025-03-14T09:26:53Z";
        // 999 ms past a whole second still writes that second, not the next.
        QTest::newRow("fraction dropped") << Q_INT64_C(1741944413999) << "2025-03-14T09:26:53Z";
        QTest::newRow("epoch") << Q_INT64_C(0) << "1970-01-01T00:00:00Z";
        // -1 ms lies inside the last second before the epoch, so flooring writes 23:59:59 rather
        // than rounding toward zero to midnight.
        QTest::newRow("before epoch floors") << Q_INT64_C(-1) << "1969-12-31T23:59:59Z";
    }

    void internetDateTimeWriterDropsFractions()
    {
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        QCOMPARE(formatInternetDateTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)), text);
        // A local time is written as the same instant in UTC.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, 3600);
        QCOMPARE(formatInternetDateTime(local), text);
    }

    // count is in user-perceived characters; last is the UTF-16 length of the final one, and 0 for
    // empty text.
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("last"); // UTF-16 length of the last character
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("ascii") << "whispers" << 8 << 1;
        QTest::newRow("precomposed") << QString::fromUtf8("caf\xC3\xA9") << 4 << 1;
        // A letter plus a combining mark counts as one character of two UTF-16 units, where the
        // precomposed row's last character is one unit.
        QTest::newRow("combining") << QString::fromUtf8("cafe\xCC\x81") << 4 << 2;
        // The flag row must be a single character of four UTF-16 units, and the family row one of
        // eight, though each is several code points.
        QTest::newRow("flag") << QString::fromUtf8("\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7") << 1 << 4;
        QTest::newRow("family") << QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7") << 1 << 8;
        QTest::newRow("crlf") << "a\r\nb" << 3 << 1;
        // CR LF together is one character of two units, so a\r\n counts two characters and a\r\nb
        // three.
        QTest::newRow("ends in crlf") << "a\r\n" << 2 << 2;
        QTest::newRow("hangul jamo") << QString::fromUtf8("\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8") << 1 << 3;
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, last);
        QCOMPARE(graphemeCount(text), qsizetype(count));
        QCOMPARE(lastGraphemeLength(text), qsizetype(last));
    }

    // characters caps the prefix by a count of characters, bytes by its UTF-8 length; each result
    // is a UTF-16 length that never splits a character, and asking past the end gives the whole
    // text.
    void graphemePrefixes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("byCharacters"); // UTF-16 length of that many characters
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("byBytes");      // UTF-16 length of whole characters within the bytes
        QTest::newRow("empty") << "" << 3 << 0 << 3 << 0;
        QTest::newRow("fewer characters") << "ab" << 5 << 2 << 5 << 2;
        QTest::newRow("none asked") << "ab" << 0 << 0 << 0 << 0;
        QTest::newRow("combining") << QString::fromUtf8("e\xCC\x81" "e\xCC\x81") << 1 << 2 << 4 << 2;
        // 3 bytes end partway through the second character, so only the first fits, giving 1
        // UTF-16 unit.
        QTest::newRow("bytes end inside a character") << QString::fromUtf8("ae\xCC\x81") << 2 << 3 << 3 << 1;
        // 8 bytes cover exactly the one flag, 4 UTF-16 units; the x would need a ninth byte.
        QTest::newRow("flags") << QString::fromUtf8("\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7x") << 1 << 4 << 8 << 4;
        // Each character here is one surrogate pair, 4 UTF-8 bytes and 2 UTF-16 units; 7 bytes fit
        // only the first, giving 2.
        QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x8E\xA4\xF0\x9F\x8E\xA4") << 1 << 2 << 7 << 2;
    }

    void graphemePrefixes()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(int, byCharacters);
        QFETCH(int, bytes);
        QFETCH(int, byBytes);
        QCOMPARE(graphemePrefixLength(text, characters), qsizetype(byCharacters));
        QCOMPARE(graphemePrefixLengthWithinUtf8(text, bytes), qsizetype(byBytes));
    }
};

// Runs the slots with an application object but no GUI.
QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_TextFormats.moc"
