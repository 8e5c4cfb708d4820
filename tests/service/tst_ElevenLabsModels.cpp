// The values read from the service's replies and written into its request
// bodies.

#include "service/ElevenLabsModels.h"

#include <QJsonDocument>
#include <QtTest>

using namespace quillora;

namespace {

QByteArray userJson(const QString &subscriptionAndRest)
{
    return (QStringLiteral(R"({"user_id":"u1",)") + subscriptionAndRest + u'}').toUtf8();
}

const QString fullSubscription =
    QStringLiteral(R"("subscription":{"tier":"pro","character_count":12,"character_limit":100000,"status":"active","currency":"usd"})");

// Lists the keys of the top-level object in the order they appear in the bytes. QJsonObject keeps
// its keys sorted, so it cannot show the written order. For example, {"a":{"b":1},"c":[2]} gives a
// and c, because "b" sits at depth 2.
QStringList keysInOrder(const QByteArray &json)
{
    // The keys of the top-level object in the order they were written.
    QStringList keys;
    // Counts the braces and brackets opened outside strings; the top-level object's own keys are
    // at depth 1, and unbalanced input just leaves the count off.
    int depth = 0;
    bool inString = false;
    qsizetype start = -1;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote inside a string does not
            // end it.
            if (c == '\\')
                ++i;
            else if (c == '"') {
                inString = false;
                // A string counts as a key only when a colon follows it directly, which holds only
                // for compact output; a value string is followed by a comma or a closing brace
                // instead.
                if (depth == 1 && json.mid(i + 1, 1) == ":")
                    keys.append(QString::fromUtf8(json.mid(start, i - start)));
            }
            continue;
        }
        // The key text runs from the byte after the opening quote and is taken raw, so escapes in
        // a key are not decoded.
        if (c == '"') {
            inString = true;
            start = i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

} // namespace

// Checks how the models read the service's replies and write request bodies, using literal JSON,
// with no network involved.
class TestElevenLabsModels : public QObject {
    Q_OBJECT

private slots:
    void readsTheAccount_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        // An invalid QVariant means no first name is expected; rows that must not read also leave
        // it invalid.
        QTest::addColumn<QVariant>("firstName");
        // The full subscription also carries currency, which the compared Subscription value does
        // not hold, so extra keys such as currency and xi_api_key must not stop the account from
        // reading.
        QTest::newRow("full") << userJson(fullSubscription + QStringLiteral(R"(,"first_name":"Ann","xi_api_key":"x")"))
                              << true << QVariant(QStringLiteral("Ann"));
        QTest::newRow("first name null") << userJson(fullSubscription + QStringLiteral(R"(,"first_name":null)")) << true
                                         << QVariant();
        // A null first name and a missing one both read as absent, but a number in its place fails
        // the whole account.
        QTest::newRow("first name missing") << userJson(fullSubscription) << true << QVariant();
        QTest::newRow("first name a number") << userJson(fullSubscription + QStringLiteral(R"(,"first_name":3)"))
                                             << false << QVariant();
        QTest::newRow("no character limit")
            << userJson(QStringLiteral(R"("subscription":{"tier":"pro","character_count":1,"status":"active"})"))
            << false << QVariant();
        QTest::newRow("no status")
            << userJson(QStringLiteral(R"("subscription":{"tier":"pro","character_count":1,"character_limit":2})"))
            << false << QVariant();
        // The count must be a whole JSON number: the text "1" and the number 1.5 are both refused.
        QTest::newRow("count as text")
            << userJson(QStringLiteral(R"("subscription":{"tier":"pro","character_count":"1","character_limit":2,"status":"a"})"))
            << false << QVariant();
        QTest::newRow("count with a fraction")
            << userJson(QStringLiteral(R"("subscription":{"tier":"pro","character_count":1.5,"character_limit":2,"status":"a"})"))
            << false << QVariant();
        QTest::newRow("subscription null") << userJson(QStringLiteral(R"("subscription":null)")) << false << QVariant();
        // Input cut off in the middle and a top-level array both fail before any field is looked
        // at.
        QTest::newRow("not JSON") << QByteArray("{\"user_id\":") << false << QVariant();
        QTest::newRow("an array") << QByteArray("[]") << false << QVariant();
    }

    void readsTheAccount()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(QVariant, firstName);
        const auto user = ElevenLabsUser::decode(json);
        QCOMPARE(user.has_value(), reads);
        if (!reads) {
            // Every failure must carry a non-empty description.
            QVERIFY(!user.error().description().isEmpty());
            return;
        }
        QCOMPARE(user->userId, QStringLiteral("u1"));
        QCOMPARE(user->firstName.has_value(), firstName.isValid());
        if (firstName.isValid())
            QCOMPARE(*user->firstName, firstName.toString());
        QCOMPARE(user->subscription, (ElevenLabsUser::Subscription{QStringLiteral("pro"), 12, 100000, QStringLiteral("active")}));
    }

    void aMissingKeyIsNamedByItsPath()
    {
        const auto user = ElevenLabsUser::decode(
            userJson(QStringLiteral(R"("subscription":{"tier":"pro","character_count":1,"status":"active"})")));
        // The error names the missing key by its dotted path from the top-level object, not by the
        // key alone.
        QCOMPARE(user.error().codingPath, QStringLiteral("subscription.character_limit"));
        QCOMPARE(user.error().kind, JsonDecodeError::Kind::KeyNotFound);
    }

    void readsTheVoiceList()
    {
        // A missing has_more reads as nullopt rather than false.
        const auto empty = VoicesResponse::decode(R"({"voices":[]})");
        QVERIFY(empty->voices.isEmpty());
        QCOMPARE(empty->hasMore, std::nullopt);
        const auto more = VoicesResponse::decode(R"({"voices":[],"has_more":true})");
        QCOMPARE(more->hasMore, true);
        // A null or missing voices list, or a has_more that is not a boolean, fails the whole
        // response.
        QVERIFY(!VoicesResponse::decode(R"({"voices":null})"));
        QVERIFY(!VoicesResponse::decode(R"({"has_more":false})"));
        QVERIFY(!VoicesResponse::decode(R"({"voices":[],"has_more":"yes"})"));

        // Unknown keys (sharing) and a null settings object do not stop a voice from reading; null
        // labels or a null description become nullopt.
        const auto list = VoicesResponse::decode(
            R"({"voices":[{"voice_id":"a","name":"Ava","category":"premade","labels":{"accent":"British"},)"
            R"("preview_url":"https://x/a.mp3","description":"calm","high_quality_base_model_ids":["m1","m2"],)"
            R"("settings":null,"sharing":{"whatever":1}},)"
            R"({"voice_id":"b","name":"Ben","labels":null,"description":null},)"
            R"({"voice_id":"c","name":"Cy"}]})");
        QVERIFY(list);
        QCOMPARE(list->voices.size(), 3);
        const Voice &a = list->voices[0];
        QCOMPARE(a.category, QStringLiteral("premade"));
        QCOMPARE(a.labels, (QMap<QString, QString>{{QStringLiteral("accent"), QStringLiteral("British")}}));
        QCOMPARE(a.previewUrl, QStringLiteral("https://x/a.mp3"));
        QCOMPARE(a.description, QStringLiteral("calm"));
        QCOMPARE(a.highQualityBaseModelIds, (QList<QString>{QStringLiteral("m1"), QStringLiteral("m2")}));
        QCOMPARE(list->voices[1].labels, std::nullopt);
        QCOMPARE(list->voices[1].description, std::nullopt);
        QCOMPARE(list->voices[2].category, std::nullopt);
    }

    // Each row is a voice that cannot be read; the list must drop that voice and keep the rest
    // rather than fail.
    void aVoiceThatDoesNotReadIsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("voice");
        QTest::newRow("a label that is a number") << QByteArray(R"({"voice_id":"x","name":"X","labels":{"age":3}})");
        QTest::newRow("a null label") << QByteArray(R"({"voice_id":"x","name":"X","labels":{"age":null}})");
        QTest::newRow("labels an array") << QByteArray(R"({"voice_id":"x","name":"X","labels":[]})");
        QTest::newRow("no id") << QByteArray(R"({"name":"X"})");
        QTest::newRow("null name") << QByteArray(R"({"voice_id":"x","name":null})");
        QTest::newRow("model ids not text") << QByteArray(R"({"voice_id":"x","name":"X","high_quality_base_model_ids":[1]})");
        QTest::newRow("not an object") << QByteArray(R"("x")");
    }

    void aVoiceThatDoesNotReadIsLeftOut()
    {
        QFETCH(QByteArray, voice);
        // The bad voice sits between two good ones, so the test can check that the others keep
        // their order and that has_more is still read after it.
        const auto list = VoicesResponse::decode(R"({"voices":[{"voice_id":"a","name":"A"},)" + voice
                                                 + R"(,{"voice_id":"b","name":"B"}],"has_more":false})");
        QVERIFY(list);
        QCOMPARE(list->voices.size(), 2);
        QCOMPARE(list->voices[0].voiceId, QStringLiteral("a"));
        QCOMPARE(list->voices[1].voiceId, QStringLiteral("b"));
        QCOMPARE(list->hasMore, false);
    }

    void writesTheTextToSpeechBody()
    {
        // Optional fields left empty are left out of the body entirely, which the exact byte
        // comparison shows.
        TTSRequest minimal{QStringLiteral("Hello"), QStringLiteral("eleven_multilingual_v2"), {}, {}, {}, {}};
        QCOMPARE(minimal.toJson().value(), QByteArray(R"({"text":"Hello","model_id":"eleven_multilingual_v2"})"));

        TTSRequest full;
        // Quotes, a newline, an accented letter, a character outside the BMP and a closing script
        // tag must all survive encoding and parsing unchanged.
        full.text = QStringLiteral("Say \"hi\"\n\u00e9 \U0001F600 </script>");
        full.modelId = QStringLiteral("eleven_turbo_v2_5");
        // An empty previous text is still written, as an empty string; it is not dropped like an
        // unset field.
        full.previousText = QString();
        full.pronunciationDictionaryLocators = makePronunciationDictionaryLocators(QStringLiteral("d1"), QStringLiteral("v1"));
        full.voiceSettings = VoiceSettings{0.5, 0.75, 0.0, 1.0};
        const QByteArray json = full.toJson().value();
        // The keys must come in a fixed order, which only the raw bytes can show.
        QCOMPARE(keysInOrder(json), (QStringList{"text", "model_id", "previous_text",
                                                 "pronunciation_dictionary_locators", "voice_settings"}));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.value("text").toString(), full.text);
        QCOMPARE(object.value("previous_text").toString(), QString());
        QVERIFY(object.value("previous_text").isString());
        QCOMPARE(object.value("pronunciation_dictionary_locators").toArray(),
                 (QJsonArray{QJsonObject{{"pronunciation_dictionary_id", "d1"}, {"version_id", "v1"}}}));
        QCOMPARE(object.value("voice_settings").toObject(),
                 (QJsonObject{{"stability", 0.5}, {"similarity_boost", 0.75}, {"style", 0.0}, {"speed", 1.0}}));
        // The body is compact: no newlines and no space after a colon.
        QVERIFY(!json.contains('\n') && !json.contains(": "));
    }

    // When v3 settings are given they replace voice_settings and carry no speed. An empty locator
    // list is written as [], so the four keys are text, model_id, the locators and voice_settings.
    void theV3SettingsWinAndCarryNoSpeed()
    {
        TTSRequest request{QStringLiteral("t"), QStringLiteral("eleven_v3"), {}, QList<PronunciationDictionaryLocator>{}, VoiceSettings{0.1, 0.2, 0.3, 1.2},
                           V3VoiceSettings{0.4, 0.5, 0.6}};
        const QJsonObject object = QJsonDocument::fromJson(request.toJson().value()).object();
        QCOMPARE(object.value("voice_settings").toObject(),
                 (QJsonObject{{"stability", 0.4}, {"similarity_boost", 0.5}, {"style", 0.6}}));
        QCOMPARE(object.value("pronunciation_dictionary_locators").toArray(), QJsonArray());
        QCOMPARE(object.size(), 4);
        // Plain voice settings write their four keys in this order, with speed last.
        QCOMPARE(keysInOrder(VoiceSettings{1, 2, 3, 4}.toJson().value()),
                 (QStringList{"stability", "similarity_boost", "style", "speed"}));
    }

    // NaN cannot be written as JSON, so the body fails, and the error gives the dotted path of the
    // field at fault; infinity fails the same way.
    void aNumberJsonCannotCarryFailsTheBody()
    {
        TTSRequest request{QStringLiteral("t"), QStringLiteral("m"), {}, {}, VoiceSettings{0.5, qQNaN(), 0, 1}, {}};
        const auto json = request.toJson();
        QVERIFY(!json);
        QCOMPARE(json.error().codingPath, QStringLiteral("voice_settings.similarity_boost"));
        QVERIFY(!(VoiceSettings{0, 0, 0, qInf()}.toJson()));
    }

    // Either part set to nullopt, or an empty dictionary id, gives no locators. An empty version
    // id is kept and gives one locator.
    void makesDictionaryLocators()
    {
        QCOMPARE(makePronunciationDictionaryLocators(std::nullopt, QStringLiteral("v")), std::nullopt);
        QCOMPARE(makePronunciationDictionaryLocators(QStringLiteral("d"), std::nullopt), std::nullopt);
        QCOMPARE(makePronunciationDictionaryLocators(QString(), QStringLiteral("v")), std::nullopt);
        const auto locators = makePronunciationDictionaryLocators(QStringLiteral("d"), QString());
        QCOMPARE(locators, (QList<PronunciationDictionaryLocator>{{QStringLiteral("d"), QString()}}));
    }
};

// Runs the tests without a GUI application, since only JSON is handled here.
QTEST_GUILESS_MAIN(TestElevenLabsModels)
#include "tst_ElevenLabsModels.moc"
