/*
 * Tests JsonWriter's output against jq as an outside reference. Compact numbers and strings must
 * come back from `jq -c .` unchanged, and pretty output must match `jq -S .`. The writer is driven
 * by begin, end and key calls in document order. A value that JSON cannot hold, such as a
 * non-finite number or an unwritable date, marks the writer failed with the path of that value.
 */
#include "platform/formats/JsonWriter.h"
#include "support/ExternalTool.h"

#include <QtTest>

#include <charconv>
#include <cmath>
#include <limits>

using namespace quillora;
using namespace quillora::test;

namespace {

QByteArray jq(const QStringList &arguments, const QByteArray &input)
{
    // On failure this returns fixed text, which no expected output equals, so a missing or broken
    // jq fails the comparison instead of passing it.
    const ToolRun run = runTool(QStringLiteral("jq"), arguments, input);
    if (!run.succeeded())
        qWarning("jq: %s", qPrintable(run.describe()));
    return run.succeeded() ? run.output : QByteArray("jq failed");
}

} // namespace

// jq (which we did not write) is the reference for the layout: our pretty
// output must come back from `jq -S .` byte for byte.
class TestJsonWriter : public QObject {
    Q_OBJECT

private slots:
    void numbersAreShortestAndLaidOutAsJqDoes()
    {
        // The list covers both zeros, fractions that are not exact in binary, values at the
        // exponent switch points, and the smallest subnormal, smallest normal and largest finite
        // doubles.
        const QList<double> numbers = {0.0, -0.0, 1.0, -1.0, 0.5, 0.75, 0.1, 0.1 + 0.2, 1.0 / 3.0,
                                       100.0, 123456.789, 12345678.9, 1e-4, 1e-5, 1.5e-7, 1e15, 1e16,
                                       1e17, 123456789012345678.0, 1e21, 1e100, -2.5e-300, 1e300,
                                       5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                       9007199254740993.0, 48000.0, 0.35};
        JsonWriter writer;
        writer.beginArray();
        for (double n : numbers)
            writer.number(n);
        writer.endArray();
        const QByteArray ours = writer.take();
        QVERIFY(!writer.failed());
        // jq -c ends its output with a newline, which the writer does not add.
        QCOMPARE(jq({QStringLiteral("-c"), QStringLiteral(".")}, ours), ours + '\n');

        // Each text reads back as the very same number.
        const QList<QByteArray> texts = ours.mid(1, ours.size() - 2).split(',');
        QCOMPARE(texts.size(), numbers.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            double back = 0;
            std::from_chars(texts[i].constData(), texts[i].constData() + texts[i].size(), back);
            // The signbit check separates -0 from 0, which == alone treats as equal.
            QVERIFY2(back == numbers[i] && std::signbit(back) == std::signbit(numbers[i]), texts[i].constData());
        }
        QCOMPARE(texts[2], QByteArray("1"));
        QCOMPARE(texts[1], QByteArray("-0"));
        // Index 13 is 1e-5, written with a two-digit exponent.
        QCOMPARE(texts[13], QByteArray("1e-05"));
    }

    void stringsAreEscapedAsJqDoes()
    {
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls += QChar(c);
        controls += QChar(0x7f);
        const QStringList texts = {
            QStringLiteral("plain"), controls, QStringLiteral("quote \" backslash \\ slash /"),
            QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8 \xC2\x85"),
            QString(QChar(0xd800)) + QStringLiteral("lone") + QChar(0xdc00), QString(),
        };
        JsonWriter writer;
        writer.beginArray();
        for (const QString &text : texts)
            writer.string(text);
        writer.endArray();
        const QByteArray ours = writer.take();
        QCOMPARE(jq({QStringLiteral("-c"), QStringLiteral(".")}, ours), ours + '\n');
        QVERIFY(ours.contains(R"(\u0000\u0001)"));
        QVERIFY(ours.contains(R"(\b\t\n\u000b\f\r)"));
        QVERIFY(ours.contains(R"(\u007f)"));
        // A lone surrogate has no UTF-8 form: it becomes U+FFFD.
        QVERIFY(ours.contains("\xEF\xBF\xBDlone\xEF\xBF\xBD"));
    }

    void prettyOutputIsWhatJqPrints()
    {
        // jq -S sorts keys, so keys a through g are written in sorted order for the output to
        // match byte for byte.
        JsonWriter writer(JsonWriter::Style::Pretty);
        writer.beginObject();
        writer.key("a").beginArray();
        writer.integer(1);
        writer.beginObject();
        writer.endObject();
        writer.beginArray();
        writer.endArray();
        writer.beginObject();
        writer.key("x").null();
        writer.key("y").boolean(true);
        writer.endObject();
        writer.endArray();
        writer.key("b").string(u"text");
        writer.key("c").beginObject();
        writer.key("d").boolean(false);
        writer.key("e").uuid(QUuid(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
        writer.key("f").date(QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1740837909999), Qt::UTC));
        writer.endObject();
        // -2^51 is exactly representable as a double, so jq keeps it unchanged.
        writer.key("g").integer(std::numeric_limits<qint64>::min() / 4096);
        writer.endObject();
        const QByteArray ours = writer.take();
        QCOMPARE(jq({QStringLiteral("-S"), QStringLiteral(".")}, ours), ours);
        QVERIFY(ours.contains(R"("e": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"));
        QVERIFY(ours.contains(R"("f": "2025-03-01T14:05:09Z")"));
        QVERIFY(ours.endsWith("}\n"));

        // Compact style keeps insertion order, so "z" stays before "a", with no spaces.
        JsonWriter compact;
        compact.beginObject();
        compact.key("z").beginArray();
        compact.integer(1);
        compact.string(u"2");
        compact.endArray();
        compact.key("a").beginObject();
        compact.endObject();
        compact.endObject();
        QCOMPARE(compact.take(), QByteArray(R"({"z":[1,"2"],"a":{}})"));
    }

    void numbersJsonCannotHoldFailTheWriterWithTheirPath_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    void numbersJsonCannotHoldFailTheWriterWithTheirPath()
    {
        QFETCH(double, value);
        // The failing value sits inside the second object of "lines", so its path is
        // lines[1].settings.speed.
        JsonWriter writer(JsonWriter::Style::Pretty);
        writer.beginObject();
        writer.key("lines").beginArray();
        writer.beginObject();
        writer.endObject();
        writer.beginObject();
        writer.key("settings").beginObject();
        writer.key("speed").number(value);
        writer.key("style").number(value); // only the first failure is kept
        writer.endObject();
        writer.endObject();
        writer.endArray();
        writer.endObject();
        QVERIFY(writer.failed());
        QCOMPARE(writer.error()->codingPath, QStringLiteral("lines[1].settings.speed"));

        JsonWriter dates;
        dates.beginArray();
        // An invalid QDateTime fails the writer at its array index.
        dates.date(QDateTime());
        dates.endArray();
        QCOMPARE(dates.error()->codingPath, QStringLiteral("[0]"));

        // A valid date whose year has no four-digit form fails too, instead of
        // writing text that no reader takes back.
        JsonWriter far;
        far.beginArray();
        far.date(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
        // Year 9999 is written, while year 10000 fails at index 1.
        far.date(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC));
        far.endArray();
        QVERIFY(far.failed());
        QCOMPARE(far.error()->codingPath, QStringLiteral("[1]"));
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_JsonWriter.moc"
