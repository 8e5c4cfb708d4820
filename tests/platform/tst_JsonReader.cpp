/*
 * Tests the JSON reading layer. The local decode() walks a parsed document through a JsonDecoder
 * and the object and value readers it hands out. It never checks for errors between reads: the
 * decoder keeps a failure, with its kind and the key path where it happened, and decode() checks
 * it once at the end. Other tests cover keeping only the first failure, a separate decoder for a
 * nested value whose failure stays local, and parseJson refusing documents that are too deep or
 * too densely packed before any tree is built.
 */
#include "platform/formats/JsonReader.h"
#include "platform/formats/UuidText.h"

#include <QJsonDocument>
#include <QtTest>

using namespace quillora;
using Kind = JsonDecodeError::Kind;

namespace {

struct Line {
    QUuid id;
    qint64 order = 0;
    QString text;
    std::optional<QUuid> voiceId;
    QList<QUuid> tags;
};

struct Doc {
    QString name;
    QDateTime created;
    bool flag = false;
    double speed = 0;
    QList<Line> lines;
};

// A small decoder in the style the document readers use.
std::optional<Doc> decode(const QByteArray &json, JsonDecodeError *error)
{
    // Every read below runs even after an earlier one has failed. Only the failed() check at the
    // end decides the result, so reads need no checks between them.
    JsonDecoder decoder;
    // A root that is not an object gives an empty object here. So "[1,2]" fails on the first
    // required key, as KeyNotFound at "name".
    auto root = decoder.object(QJsonDocument::fromJson(json).object());
    Doc doc;
    doc.name = root.string(u"name");
    doc.created = root.date(u"created_at");
    // An absent optional key falls back to the default. A present value of the wrong type still
    // fails: "flag":"yes" is TypeMismatch at "flag".
    doc.flag = root.optionalBoolean(u"flag").value_or(false);
    doc.speed = root.optionalNumber(u"speed").value_or(1.0);
    // The lambda runs once per element. Its reads get paths under the element's index, such as
    // lines[1].order.
    doc.lines = root.optionalArray(u"lines", [](JsonValueReader &value) {
        auto object = value.toObject();
        Line line;
        line.id = object.uuid(u"line_id");
        line.order = object.integer(u"order");
        line.text = object.string(u"text");
        line.voiceId = object.optionalUuid(u"voice_id");
        // The tags key is required even when it holds no tags, and each element must read as a
        // UUID.
        line.tags = object.array(u"tags", [](JsonValueReader &v) { return v.toUuid(); });
        return line;
    }).value_or(QList<Line>());
    // The error pointer is written only on failure, so callers must pass a valid one.
    if (decoder.failed()) {
        *error = *decoder.error();
        return std::nullopt;
    }
    return doc;
}

// Rows put this line first so that the faulty line sits at a later index and the expected path
// shows that index.
const char *const validLine =
    R"({"line_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","order":2,"text":"Hi","tags":[]})";

} // namespace

class TestJsonReader : public QObject {
    Q_OBJECT

private slots:
    void readsAWholeDocument()
    {
        JsonDecodeError error;
        // The unknown "extra" key is ignored, order 3.0 reads as an integer, and an upper-case tag
        // UUID is accepted.
        const auto doc = decode(QByteArray(R"({"name":"N","created_at":"2025-03-01T14:05:09Z","speed":1.5,"extra":{"x":1},"lines":[)")
                                    + validLine + R"(, {"line_id":"00000000-0000-0000-0000-000000000001","order":3.0,"text":"","voice_id":null,"tags":["E621E1F8-C36C-495A-93FC-0C247A3E6E5F"]}]})",
                                &error);
        QVERIFY2(doc, qPrintable(error.description()));
        QCOMPARE(doc->name, QStringLiteral("N"));
        QCOMPARE(doc->speed, 1.5);
        QCOMPARE(doc->lines.size(), 2);
        // The lower-case line_id comes back in upper case through uuidText.
        QCOMPARE(uuidText(doc->lines[0].id), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
        QCOMPARE(doc->lines[1].order, 3);
        QCOMPARE(doc->lines[1].voiceId, std::nullopt); // null reads as absent
        QCOMPARE(doc->lines[1].tags.size(), 1);
    }

    void failuresNameTheirKeyPath_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        const QByteArray head = R"({"name":"N","created_at":"2025-03-01T14:05:09Z")";
        // A missing key gives KeyNotFound, while a key present as null gives ValueNotFound.
        QTest::newRow("missing key") << QByteArray(R"({"created_at":"2025-03-01T14:05:09Z"})") << Kind::KeyNotFound << "name";
        QTest::newRow("null required") << QByteArray(R"({"name":null})") << Kind::ValueNotFound << "name";
        QTest::newRow("wrong type") << QByteArray(R"({"name":5})") << Kind::TypeMismatch << "name";
        // Fractional seconds make the date string DataCorrupted rather than a type mismatch, since
        // the value is a string.
        QTest::newRow("fractional date") << QByteArray(R"({"name":"N","created_at":"2025-03-01T14:05:09.5Z"})") << Kind::DataCorrupted << "created_at";
        QTest::newRow("optional wrong type") << head + R"(,"flag":"yes"})" << Kind::TypeMismatch << "flag";
        QTest::newRow("lines not array") << head + R"(,"lines":{}})" << Kind::TypeMismatch << "lines";
        QTest::newRow("line not object") << head + R"(,"lines":[1]})" << Kind::TypeMismatch << "lines[0]";
        QTest::newRow("fractional integer") << head + R"(,"lines":[)" + validLine + R"(,{"line_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","order":2.5,"text":"","tags":[]}]})"
                                            << Kind::DataCorrupted << "lines[1].order";
        // 1e30 is a number but lies beyond qint64, so it is DataCorrupted rather than a
        // TypeMismatch.
        QTest::newRow("huge integer") << head + R"(,"lines":[{"line_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","order":1e30,"text":"","tags":[]}]})"
                                      << Kind::DataCorrupted << "lines[0].order";
        // The path compounds through three levels: the third line, its tags, then the first tag.
        QTest::newRow("bad uuid deep") << head + R"(,"lines":[)" + validLine + R"(,)" + validLine + R"(,{"line_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","order":1,"text":"","tags":["E621E1F8"]}]})"
                                       << Kind::DataCorrupted << "lines[2].tags[0]";
        QTest::newRow("bool as number") << head + R"(,"flag":1})" << Kind::TypeMismatch << "flag";
        QTest::newRow("root not object") << QByteArray("[1,2]") << Kind::KeyNotFound << "name";
    }

    void failuresNameTheirKeyPath()
    {
        QFETCH(QByteArray, json);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        JsonDecodeError error;
        QVERIFY(!decode(json, &error));
        QCOMPARE(error.kind, kind);
        QCOMPARE(error.codingPath, path);
        // The readable description must include the path, not just the structured field.
        QVERIFY(error.description().contains(path));
    }

    void theFirstFailureWinsAndANestedDecodeStaysApart()
    {
        JsonDecoder decoder;
        // The "voice" object's id is an empty string, so string() succeeds and the test fails it
        // by hand.
        auto root = decoder.object(QJsonDocument::fromJson(R"({"a":1,"voice":{"id":""}})").object());
        // A lenient sub-decode: its failure does not fail the outer decoder.
        JsonDecoder voiceDecoder;
        // Passing pathOf("voice") as the base makes this decoder report "voice.id", while its
        // failure lands only in voiceDecoder.
        auto voice = voiceDecoder.object(root.raw().value(u"voice"), root.pathOf(u"voice"));
        if (voice.string(u"id").isEmpty())
            voice.fail(u"id", Kind::DataCorrupted, QStringLiteral("empty id"));
        QVERIFY(voiceDecoder.failed());
        QCOMPARE(voiceDecoder.error()->codingPath, QStringLiteral("voice.id"));
        QVERIFY(!decoder.failed());
        root.string(u"a");
        // "a" holds a number, so the first read fails. The missing "b" would fail as well, but the
        // path stays "a".
        root.string(u"b");
        QCOMPARE(decoder.error()->codingPath, QStringLiteral("a"));
    }

    void documentsPackedBeyondAnyOfOursAreRefusedBeforeTheirTreeIsBuilt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        // Joins count copies of item with commas between open and close. For example, "[1]" five
        // million times is four bytes each, about 20 MB.
        const auto repeated = [](const QByteArray &open, const QByteArray &item, int count, const QByteArray &close) {
            QByteArray text = open;
            for (int i = 0; i < count; ++i)
                text += (i ? "," : "") + item;
            return text + close;
        };
        const QByteArray blankLine =
            R"({"line_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","notes":"","order":12,"source_recordings":[],"takes":[],"text":""})";
        QTest::newRow("20 MB of small arrays") << repeated("[", "[1]", 5'000'000, "]") << false;
        QTest::newRow("20 MB of small objects") << repeated("[", R"({"a":1})", 2'500'000, "]") << false;
        // Whatever a file capped at a mebibyte packs, it is read.
        QTest::newRow("a mebibyte of small arrays") << repeated("[", "[1]", 262'000, "]") << true;
        // 14 bytes per item times 74,000 is 1,036,000 bytes, which is also under a mebibyte.
        QTest::newRow("a mebibyte of one-letter labels") << repeated("[", R"({"label":"x"})", 74'000, "]") << true;
        // 64 levels of nesting are accepted and 65 are refused.
        QTest::newRow("nested 65 deep") << QByteArray(65, '[') + "1" + QByteArray(65, ']') << false;
        QTest::newRow("nested 64 deep") << QByteArray(64, '[') + "1" + QByteArray(64, ']') << true;
        // A byte-order mark is skipped, as the parser skips it: it hides no
        // nesting.
        const QByteArray byteOrderMark("\xEF\xBB\xBF");
        QTest::newRow("a byte-order mark before 1,000 levels")
            << byteOrderMark + QByteArray(1000, '[') + "1" + QByteArray(1000, ']') << false;
        QTest::newRow("a byte-order mark before 65 levels")
            << byteOrderMark + QByteArray(65, '[') + "1" + QByteArray(65, ']') << false;
        QTest::newRow("a byte-order mark before 64 levels")
            << byteOrderMark + QByteArray(64, '[') + "1" + QByteArray(64, ']') << true;
        // What a paste of many new lines holds: the plainest lines there are.
        QTest::newRow("blank lines") << repeated(R"({"version":1,"lines":[)", blankLine, 20000, "]}") << true;
        // At three bytes each, 300,000 empty arrays come to about 900,000 bytes and must still be
        // accepted.
        QTest::newRow("empty arrays") << repeated("[", "[]", 300000, "]") << true;
    }

    void documentsPackedBeyondAnyOfOursAreRefusedBeforeTheirTreeIsBuilt()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        const auto parsed = parseJson(json);
        QCOMPARE(parsed.has_value(), accepted);
        if (!accepted) {
            // A refusal is DataCorrupted with an empty path, since no key has been reached yet.
            QCOMPARE(parsed.error().kind, Kind::DataCorrupted);
            QVERIFY(parsed.error().codingPath.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_JsonReader.moc"
