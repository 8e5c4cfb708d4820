/*
 * Checks how pronunciation entries and custom tags are decoded from JSON and written back. Each
 * read helper parses bytes with Qt, wraps the object in a fresh JsonDecoder and calls the type's
 * fromJson, then asks the decoder, not the result, whether anything failed. Data rows pin which
 * older keys are still accepted, which current keys take precedence, and which bad values fail
 * with the coding path of the offending key. Written objects are read back to show that every
 * field survives the round trip.
 */
#include "model/CustomTag.h"
#include "model/PronunciationEntry.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"

#include <QJsonDocument>
#include <QtTest>

using namespace quillora;

namespace {

// Fixed decode instant handed to fromJson; entries read without created_at take it, so createdAt
// and its written text can be compared exactly.
const QDateTime decodingTime = QDateTime::fromSecsSinceEpoch(1740837909, Qt::UTC);

// Returns nullopt whenever the decoder recorded a failure, and then optionally reports the failing
// coding path, e.g. "mode" for a mode spelled "Simple"; the entry built by fromJson is not
// returned in that case.
std::optional<PronunciationEntry> readEntry(const QByteArray &json, QString *errorPath = nullptr)
{
    JsonDecoder decoder;
    JsonValueReader root = decoder.value(QJsonDocument::fromJson(json).object());
    // fromJson runs to completion even on bad input; success is judged only by decoder.failed()
    // afterwards.
    PronunciationEntry entry = PronunciationEntry::fromJson(root, decodingTime);
    if (decoder.failed()) {
        if (errorPath)
            *errorPath = decoder.error()->codingPath;
        return std::nullopt;
    }
    return entry;
}

// Works for any type with toJson(JsonWriter&): the produced bytes are parsed back into a
// QJsonObject so tests can inspect keys and values.
template <typename T>
QJsonObject written(const T &value)
{
    JsonWriter writer;
    value.toJson(writer);
    return QJsonDocument::fromJson(writer.take()).object();
}

// Same pattern as readEntry, but CustomTag::fromJson takes no decoding time and no error path is
// reported.
std::optional<CustomTag> readTag(const QByteArray &json)
{
    JsonDecoder decoder;
    JsonValueReader root = decoder.value(QJsonDocument::fromJson(json).object());
    CustomTag tag = CustomTag::fromJson(root);
    return decoder.failed() ? std::nullopt : std::optional(tag);
}

} // namespace

class TestPronunciationEntry : public QObject {
    Q_OBJECT

private slots:
    // Rows pin the older-key rules: "word" and "alias" stand in for spelling and override; in
    // advanced mode the override comes from "phonemes" and "alias" is ignored, in simple mode only
    // "alias" counts; current keys win over older ones; null is treated as absent; is_enabled
    // beats isEnabled; an empty object gives empty strings, simple mode and enabled.
    void entriesReadTheirOlderKeysLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("older simple form") << QByteArray(R"({"word":"tomato","alias":"tuh-MAY-toh"})") << "tomato" << "tuh-MAY-toh" << "simple" << true;
        QTest::newRow("advanced takes phonemes") << QByteArray(R"({"word":"x","mode":"advanced","phonemes":"EH1 K S","alias":"ecks"})") << "x" << "EH1 K S" << "advanced" << true;
        QTest::newRow("advanced with only alias") << QByteArray(R"({"word":"x","mode":"advanced","alias":"ecks"})") << "x" << "" << "advanced" << true;
        QTest::newRow("simple with only phonemes") << QByteArray(R"({"word":"x","phonemes":"EH1 K S"})") << "x" << "" << "simple" << true;
        QTest::newRow("current keys win") << QByteArray(R"({"spelling":"new","word":"old","phonetic_override":"n","alias":"o"})") << "new" << "n" << "simple" << true;
        QTest::newRow("null counts as missing") << QByteArray(R"({"spelling":null,"word":"w","phonetic_override":null,"alias":"a"})") << "w" << "a" << "simple" << true;
        QTest::newRow("is_enabled wins") << QByteArray(R"({"is_enabled":false,"isEnabled":true})") << "" << "" << "simple" << false;
        QTest::newRow("older enabled key") << QByteArray(R"({"isEnabled":false})") << "" << "" << "simple" << false;
        QTest::newRow("empty object") << QByteArray("{}") << "" << "" << "simple" << true;
    }

    void entriesReadTheirOlderKeysLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, spelling);
        QFETCH(QString, override);
        QFETCH(QString, mode);
        QFETCH(bool, enabled);
        const auto entry = readEntry(json);
        QVERIFY(entry);
        QCOMPARE(entry->spelling, spelling);
        QCOMPARE(entry->phoneticOverride, override);
        QCOMPARE(rawValue(entry->mode), mode);
        QCOMPARE(entry->isEnabled, enabled);
        // The id is generated because none of these inputs has one.
        QVERIFY(!entry->id.isNull());
        QCOMPARE(entry->createdAt, decodingTime);
        QVERIFY(!entry->alphabet);
        QVERIFY(entry->notes.isEmpty());

        // Written back in the current form only.
        const QJsonObject out = written(*entry);
        // QJsonObject::keys() is sorted, hence the alphabetical list; alphabet is left out because
        // it is unset, and none of the older keys reappear.
        QCOMPARE(out.keys(), (QStringList{"created_at", "id", "is_enabled", "mode", "notes", "phonetic_override", "spelling"}));
        QCOMPARE(out[u"spelling"].toString(), spelling);
        QCOMPARE(out[u"phonetic_override"].toString(), override);
        QCOMPARE(out[u"created_at"].toString(), QStringLiteral("2025-03-01T14:05:09Z"));
        // The second read takes id and created_at from the written JSON instead of generating
        // them, so the whole entry compares equal.
        const auto again = readEntry(QJsonDocument(out).toJson());
        QCOMPARE(*again, *entry);
    }

    // Each row names the key whose coding path must be reported: mode values are case-sensitive,
    // "arpabet" is no accepted alphabet, ids must be UUIDs, created_at must have whole seconds,
    // and a wrong type under the older "word" key reports "word", not "spelling".
    void wrongTypesAndUnknownValuesFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("mode case") << QByteArray(R"({"mode":"Simple"})") << "mode";
        QTest::newRow("unknown alphabet") << QByteArray(R"({"mode":"advanced","alphabet":"arpabet"})") << "alphabet";
        QTest::newRow("number for spelling") << QByteArray(R"({"spelling":5})") << "spelling";
        QTest::newRow("number for the older word") << QByteArray(R"({"word":5})") << "word";
        QTest::newRow("text for enabled") << QByteArray(R"({"is_enabled":"yes"})") << "is_enabled";
        QTest::newRow("malformed id") << QByteArray(R"({"id":"nope"})") << "id";
        QTest::newRow("fractional second") << QByteArray(R"({"created_at":"2025-03-01T14:05:09.5Z"})") << "created_at";
    }

    void wrongTypesAndUnknownValuesFail()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QString errorPath;
        QVERIFY(!readEntry(json, &errorPath));
        QCOMPARE(errorPath, path);
    }

    void everyFieldRoundTrips()
    {
        // Every field is set away from its default, including advanced mode with an IPA alphabet,
        // so equality after read-back covers all of them.
        PronunciationEntry entry;
        entry.id = QUuid::createUuid();
        entry.spelling = QStringLiteral("Nguyen");
        entry.phoneticOverride = QStringLiteral("wɪn");
        entry.notes = QStringLiteral("family name");
        entry.createdAt = decodingTime.addDays(-3);
        entry.mode = PronunciationMode::Advanced;
        entry.alphabet = PhonemeAlphabet::Ipa;
        entry.isEnabled = false;
        const QJsonObject out = written(entry);
        QCOMPARE(out[u"alphabet"].toString(), QStringLiteral("ipa"));
        QCOMPARE(out[u"is_enabled"].toBool(), false);
        QCOMPARE(*readEntry(QJsonDocument(out).toJson()), entry);

        // Two reads of an entry without a date get the time of each read.
        JsonDecoder decoder;
        // The object has neither id nor created_at, so each fromJson call generates its own id and
        // uses the time it is given.
        JsonValueReader root = decoder.value(QJsonObject{{"spelling", "a"}});
        const PronunciationEntry early = PronunciationEntry::fromJson(root, decodingTime);
        const PronunciationEntry late = PronunciationEntry::fromJson(root, decodingTime.addSecs(5));
        QVERIFY(early.createdAt != late.createdAt);
        QVERIFY(early.id != late.id);
    }

    void customTagsReadLenientlyAndWriteAllFiveKeys()
    {
        // An empty object decodes to a generated id, an empty label, category "Emotion", enabled
        // and not classified, and the writer still emits all five keys, mixing camelCase isEnabled
        // with snake_case was_classified_by_llm.
        const auto fresh = readTag("{}");
        QVERIFY(fresh);
        QVERIFY(!fresh->id.isNull());
        QCOMPARE(fresh->label, QString());
        QCOMPARE(fresh->category, QStringLiteral("Emotion"));
        QVERIFY(fresh->isEnabled);
        QVERIFY(!fresh->wasClassifiedByLLM);
        const QJsonObject out = written(*fresh);
        QCOMPARE(out.keys(), (QStringList{"category", "id", "isEnabled", "label", "was_classified_by_llm"}));

        // Unknown keys such as "extra" are ignored and the category text is not normalised.
        const auto odd = readTag(R"({"label":"mumbles","category":"emotion ","isEnabled":false,"was_classified_by_llm":true,"extra":1})");
        QVERIFY(odd);
        QCOMPARE(odd->category, QStringLiteral("emotion ")); // kept as it is
        QVERIFY(!odd->isEnabled && odd->wasClassifiedByLLM);
        QCOMPARE(*readTag(QJsonDocument(written(*odd)).toJson()), *odd);

        // Null label and category are accepted, while a wrong type or a malformed id fails the
        // whole read.
        QVERIFY(readTag(R"({"label":null,"category":null})"));
        QVERIFY(!readTag(R"({"label":5})"));
        QVERIFY(!readTag(R"({"isEnabled":"true"})"));
        QVERIFY(!readTag(R"({"id":"not-a-uuid"})"));
    }
};

QTEST_GUILESS_MAIN(TestPronunciationEntry)
#include "tst_PronunciationEntry.moc"
