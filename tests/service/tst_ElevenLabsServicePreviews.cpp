// Voice previews over real HTTP against the stand-in: the formats tried in
// order only where the service refuses one, the bodies per model, and no
// second request for an unanswered one.

#include "AudioChecks.h"
#include "ServiceTestFixture.h"

#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "support/AudioFixtures.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

class TestElevenLabsServicePreviews : public QObject {
    Q_OBJECT

private slots:
    // The shared fixture audio is built here, before any test starts waiting; if it cannot be
    // made, the run stops with the fixture's own problem text instead of a later timeout.
    void initTestCase()
    {
        // Made once here, so that no test pays for it inside a wait.
        QVERIFY2(!AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100")).isEmpty(),
                 qPrintable(AudioFixtures::shared().problem()));
    }

    // Each row gives the account tier, the replies queued for the speech endpoint, whether opening
    // the written file fails, and the formats expected to be requested in order. Rows with no
    // queued replies get an audio answer, so the first format is taken. An empty extension marks a
    // row whose preview must fail with the given error text.
    void previewsTryTheirFormatsInOrder_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<bool>("probeFails");
        QTest::addColumn<QStringList>("formats"); // asked for, in order
        QTest::addColumn<QString>("extension");   // empty: the preview fails
        QTest::addColumn<int>("rate");            // the preview's; with no extension, unused
        QTest::addColumn<QString>("failure");     // the error of a preview that fails

        // A 403 whose code names the output format; this and the 422 below are the only answers
        // after which the next format is tried.
        const auto refused = [] { return ScriptedReply::serviceError(403, "output_format_not_allowed", "no"); };
        // The service's validation form naming the field it refused.
        const auto formatInvalid = [] {
            // The 422 is told apart from the one about the text (the row at 74) only by its loc,
            // which points at the query's output_format.
            return ScriptedReply::json(422, QJsonObject{{"detail", QJsonArray{QJsonObject{
                                                                 {"loc", QJsonArray{"query", "output_format"}},
                                                                 {"msg", "value is not a valid enumeration member"},
                                                                 {"type", "type_error.enum"}}}}});
        };
        // A creator account asks for MP3 at 192 kbps straight away and never tries PCM.
        QTest::newRow("no PCM access: MP3 only") << "creator" << QList<ScriptedReply>{} << false
                                                 << QStringList{"mp3_44100_192"} << "mp3" << 44100 << "";
        QTest::newRow("PCM at 48 kHz") << "pro" << QList<ScriptedReply>{} << false << QStringList{"pcm_48000"}
                                       << "wav" << 48000 << "";
        // After one refusal the second PCM format is taken, and the reported rate follows that
        // format: 44100, not 48000.
        QTest::newRow("48 kHz refused, 44.1 kHz taken") << "pro" << QList<ScriptedReply>{refused()} << false
                                                        << QStringList{"pcm_48000", "pcm_44100"} << "wav" << 44100 << "";
        QTest::newRow("both PCM formats refused, MP3 taken")
            << "pro" << QList<ScriptedReply>{refused(), formatInvalid()} << false
            << QStringList{"pcm_48000", "pcm_44100", "mp3_44100_192"} << "mp3" << 44100 << "";
        // When all three formats are refused, the list is used up and the error is the last
        // refusal's message.
        QTest::newRow("every format refused: the last refusal")
            << "pro" << QList<ScriptedReply>{refused(), refused(), refused()} << false
            << QStringList{"pcm_48000", "pcm_44100", "mp3_44100_192"} << "" << 0 << "HTTP error 403: no";
        // Any other answer would come again, or the service may have made
        // (and billed) the preview: the first one ends it.
        QTest::newRow("a reply that is no audio ends it")
            << "pro" << QList<ScriptedReply>{ScriptedReply::json(200, QJsonObject{{"detail", "ok"}})} << false
            << QStringList{"pcm_48000"} << "" << 0 << "Invalid response from server: ok";
        QTest::newRow("a server error ends it")
            << "pro" << QList<ScriptedReply>{ScriptedReply::serverError("gone")} << false << QStringList{"pcm_48000"}
            << "" << 0 << "HTTP error 500: gone";
        QTest::newRow("an unauthorized key ends it")
            << "pro" << QList<ScriptedReply>{ScriptedReply::unauthorized()} << false << QStringList{"pcm_48000"}
            << "" << 0 << "Invalid API key";
        QTest::newRow("an exhausted quota ends it")
            << "pro" << QList<ScriptedReply>{ScriptedReply::quotaExceeded("Quota exceeded.")} << false
            << QStringList{"pcm_48000"} << "" << 0 << "Quota exceeded.";
        // A validation error that does not name output_format ends the preview, and its
        // description carries no message after the status.
        QTest::newRow("a 422 about the text ends it")
            << "pro" << QList<ScriptedReply>{ScriptedReply::validationError("field required")} << false
            << QStringList{"pcm_48000"} << "" << 0 << "HTTP error 422";
        QTest::newRow("a 403 about something else ends it")
            << "pro" << QList<ScriptedReply>{ScriptedReply::serviceError(403, "voice_not_allowed", "Not yours.")}
            << false << QStringList{"pcm_48000"} << "" << 0 << "HTTP error 403: Not yours.";
        // When the file cannot be opened for the probe, the rate is taken from the format name:
        // pcm_48000 gives 48000.
        QTest::newRow("an unreadable file reports 48000 for pcm_48000")
            << "pro" << QList<ScriptedReply>{} << true << QStringList{"pcm_48000"} << "wav" << 48000 << "";
        QTest::newRow("an unreadable file reports 44100 for pcm_44100")
            << "pro" << QList<ScriptedReply>{refused()} << true << QStringList{"pcm_48000", "pcm_44100"} << "wav"
            << 44100 << "";
        // MP3 carries no rate in a form the fallback reads as PCM; the row expects 44100.
        QTest::newRow("an unreadable file reports 44100 for MP3")
            << "creator" << QList<ScriptedReply>{} << true << QStringList{"mp3_44100_192"} << "mp3" << 44100 << "";
        // Starter accounts are asked for the 128 kbps MP3 from the first request.
        QTest::newRow("a Starter account: MP3 at the 128 kbps it may use")
            << "starter" << QList<ScriptedReply>{} << false << QStringList{"mp3_44100_128"} << "mp3" << 44100 << "";
    }

    void previewsTryTheirFormatsInOrder()
    {
        QFETCH(QString, tier);
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(bool, probeFails);
        QFETCH(QStringList, formats);
        QFETCH(QString, extension);
        QFETCH(int, rate);
        QFETCH(QString, failure);

        ServiceTestFixture f;
        f.server.setTier(tier);
        // The user starts at 1000 characters, which the failure and success branches below compare
        // against.
        auto service = f.connectedService(1000);
        QVERIFY(service);
        // Queued replies are used one per POST, in the order given.
        for (const ScriptedReply &reply : replies)
            f.server.enqueueReply("POST", ttsPath, reply);
        // The file layer is swapped for this test only; the scope guard puts the default back even
        // when a QCOMPARE returns early.
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        if (probeFails)
            files->failOn(FaultInjectingAudioFiles::Step::Open, 1);
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([] { AudioFiles::setShared(nullptr); });

        ScopedTraceCapture capture;
        Arrival<Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError>> result;
        service->generateHQVoicePreview(voiceId, QStringLiteral("Hello there."), QStringLiteral("eleven_multilingual_v2"),
                                        result.setter());
        QUILLORA_WAIT_FOR(result.arrived());

        // Each attempt adds one "POST path?output_format=X" entry, so a retry or an extra format
        // would show as an extra entry.
        QStringList expected;
        for (const QString &format : formats)
            expected.append(QStringLiteral("POST ") + ttsPath + QStringLiteral("?output_format=") + format);
        QCOMPARE(targets(f.server), expected);
        for (const RecordedRequest &request : f.server.requests()) {
            // Every attempt sends the same body. For this model the voice settings include speed
            // 1; compare the eleven_v3 body below.
            QCOMPARE(request.body, QByteArray(R"({"text":"Hello there.","model_id":"eleven_multilingual_v2",)"
                                              R"("voice_settings":{"stability":0.5,"similarity_boost":0.75,"style":0,"speed":1}})"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        }
        QVERIFY2(f.server.problems().isEmpty(), qPrintable(f.server.problems().join(u'\n')));

        // On failure no file is cached and the character count stays at 1000, so a failed preview
        // adds nothing locally.
        if (extension.isEmpty()) {
            QCOMPARE(result.value->error().description(), failure);
            QCOMPARE(f.cachedFiles(), QStringList());
            QCOMPARE(service->user()->subscription.characterCount, 1000);
            return;
        }
        QVERIFY2(*result.value, qPrintable(result.value->error().description()));
        const ElevenLabsService::GeneratedPreviewAudio preview = **result.value;
        QCOMPARE(preview.sampleRateHz, rate);
        const QString name = QFileInfo(preview.fileURL).fileName();
        // The file name is voice_preview_, then 36 characters of upper-case hex and dashes in UUID
        // form, then the extension.
        QVERIFY2(QRegularExpression(QStringLiteral("^voice_preview_[0-9A-F-]{36}\\.") + extension + u'$').match(name).hasMatch(),
                 qPrintable(name));
        QCOMPARE(f.cachedFiles(), QStringList{name});
        // The real file is probed, so even in rows where the open fails the reported rate must
        // match the audio. WAV previews must hold 16-bit little-endian PCM.
        const QJsonObject probe = probeAudio(preview.fileURL);
        QCOMPARE(probe.value(u"sample_rate").toString().toInt(), rate);
        QCOMPARE(probe.value(u"codec_name").toString(), extension == u"mp3" ? QStringLiteral("mp3") : QStringLiteral("pcm_s16le"));

        // Exactly one file open is traced: the sample-rate probe, tagged pcm or mp3 by format and
        // attributed to the public method.
        const QList<TraceEntry> trace = capture->entriesInCategory(QStringLiteral("TCCTrace"));
        QCOMPARE(trace.size(), 1);
        QCOMPARE(trace.first().message, QStringLiteral("AVAudioFile.init(forReading:) from ElevenLabsService.generatePreviewAudio ")
                                            + (extension == u"mp3" ? QStringLiteral("mp3") : QStringLiteral("pcm"))
                                            + QStringLiteral(" sample-rate probe"));
        QCOMPARE(trace.first().function,
                 QStringLiteral("ElevenLabsService::generateHQVoicePreview(const QString&, const QString&, const QString&, PreviewCompletion)"));
        // The local estimate is applied at once: 12 characters.
        QCOMPARE(service->user()->subscription.characterCount, 1012);
        // A usage refresh is started and tagged with the preview operation.
        QCOMPARE(service->usageRefreshTask()->operation(), QStringLiteral("voice-preview"));
    }

    // The body depends on the model: for eleven_v3 the voice settings leave out speed, and
    // bracketed tags in the text are sent unchanged.
    void previewBodiesFollowTheModel()
    {
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        Arrival<Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError>> result;
        service->generateHQVoicePreview(voiceId, QStringLiteral("Hi [softly]"), QStringLiteral("eleven_v3"), result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(*result.value);
        // value(0) gives an empty request when nothing was recorded, so a missing request fails
        // the comparison instead of crashing.
        QCOMPARE(f.server.requests().value(0).body,
                 QByteArray(R"({"text":"Hi [softly]","model_id":"eleven_v3",)"
                            R"("voice_settings":{"stability":0.5,"similarity_boost":0.75,"style":0}})"));
    }

    // Four 429s mean the first request plus three retries. All four stay on pcm_48000, so a rate
    // limit never counts as a format refusal.
    void aRateLimitedPreviewTriesNoOtherFormat()
    {
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.connectedService();
        QVERIFY(service);
        for (int i = 0; i < 4; ++i)
            f.server.enqueueReply("POST", ttsPath, ScriptedReply::rateLimited());
        Arrival<Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError>> result;
        service->generateHQVoicePreview(voiceId, QStringLiteral("Hello."), QStringLiteral("eleven_multilingual_v2"),
                                        result.setter());
        // Each round waits until the service has set exactly one backoff timer and then moves the
        // test clock by that delay: 1 s, 2 s, 4 s, 7 s in total.
        for (const auto wait : {1s, 2s, 4s}) {
            QUILLORA_WAIT_FOR(f.clock.activeTimerCount() == 1);
            f.clock.advance(wait);
        }
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().isRateLimited());
        QCOMPARE(targets(f.server), QStringList(4, QStringLiteral("POST ") + ttsPath + QStringLiteral("?output_format=pcm_48000")));
        QCOMPARE(f.cachedFiles(), QStringList());
    }

    void aPreviewWithoutAnAnswerIsNotSentAgain()
    {
        // The service may have made (and billed) the preview before the line
        // dropped; the next format would be a second, billed request.
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.connectedService();
        QVERIFY(service);
        // Every POST is answered with a dropped connection, so any second attempt, in any format,
        // would be recorded.
        f.server.setRoute("POST", ttsPath, [](const RecordedRequest &) { return ScriptedReply::dropped(); });
        Arrival<Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError>> result;
        service->generateHQVoicePreview(voiceId, QStringLiteral("Hello."), QStringLiteral("eleven_multilingual_v2"),
                                        result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        // A dropped line surfaces as a transport error after one request, with nothing cached.
        QVERIFY(result.value->error().transport());
        QCOMPARE(targets(f.server), QStringList{QStringLiteral("POST ") + ttsPath + QStringLiteral("?output_format=pcm_48000")});
        QCOMPARE(f.cachedFiles(), QStringList());
    }
};

QTEST_MAIN(TestElevenLabsServicePreviews)
#include "tst_ElevenLabsServicePreviews.moc"
