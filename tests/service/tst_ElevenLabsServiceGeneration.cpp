// The speech requests over real HTTP against the stand-in: generated audio
// in the user's format with the MP3 fallback, speech to speech, voice
// previews and the pronunciation-dictionary upload.

#include "AudioChecks.h"
#include "ServiceTestFixture.h"

#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/system/Background.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "support/AudioFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Speech to speech posts to this path with the voice as its last segment; text-to-speech and voice
// previews both post under ttsPath, which the fixture defines.
const QString stsPath = QStringLiteral("/v1/speech-to-speech/") + voiceId;
const QString dictionaryPath = QStringLiteral("/v1/pronunciation-dictionaries/add-from-file");
// Every request made from this body is compared with it byte for byte, so the service has to send
// the JSON unchanged.
const QByteArray ttsBody = R"({"text":"Quillora reads this line aloud.","model_id":"eleven_multilingual_v2"})";

using FileArrival = Arrival<ElevenLabsService::FileResult>;

// Only the format, the rate and the depth are set; every other field keeps its default, so each
// row differs from the others only where its name says.
OutputFormatSettings wavSettings(WAVSampleRate rate, WAVBitDepth depth)
{
    OutputFormatSettings settings;
    settings.format = OutputAudioFormat::Wav;
    settings.wavSampleRate = rate;
    settings.wavBitDepth = depth;
    return settings;
}

OutputFormatSettings mp3Settings(MP3Quality quality)
{
    // The WAV choices must not matter for an MP3 download.
    OutputFormatSettings settings = wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24);
    settings.format = OutputAudioFormat::Mp3;
    settings.mp3Quality = quality;
    return settings;
}

// Gives the file path on success and the error's description on failure, so that QVERIFY2 messages
// show why a result was wrong.
QString describe(const ElevenLabsService::FileResult &result)
{
    return result ? *result : result.error().description();
}

// A scripted reply with only a status, a content type and a body; chunking, cuts and pacing keep
// their defaults.
ScriptedReply plain(int status, const QByteArray &contentType, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

// The multipart body exactly as the service's form layout has it.
QByteArray expectedForm(const QByteArray &boundary, const QList<std::tuple<QByteArray, QByteArray, QByteArray>> &parts)
{
    QByteArray body;
    // Each part is a delimiter line, a Content-Disposition line, a Content-Type line only when the
    // type is non-empty, a blank line, then the content and CRLF. With boundary "b" and one part
    // {name="x", "", "v"} the result is "--b\r\nContent-Disposition: form-data;
    // name="x"\r\n\r\nv\r\n--b--\r\n".
    for (const auto &[disposition, type, content] : parts) {
        body += "--" + boundary + "\r\n" + "Content-Disposition: form-data; " + disposition + "\r\n";
        if (!type.isEmpty())
            body += "Content-Type: " + type + "\r\n";
        body += "\r\n" + content + "\r\n";
    }
    // The closing delimiter carries the trailing "--" and its own CRLF, so a body that ends any
    // other way fails the comparison.
    return body + "--" + boundary + "--\r\n";
}

QByteArray boundaryOf(const RecordedRequest &request)
{
    // A missing Content-Type header or one without a boundary gives an empty boundary, which then
    // fails the UUID match in the tests that check it.
    return LoopbackSpeechService::multipartBoundary(request.header("Content-Type").value_or(QByteArray())).value_or(QByteArray());
}

// What a failing service has sent in place of its audio, labelled as audio.
const QString sayingText = QStringLiteral("Internal error while generating audio, try again..");

// Anchored and uppercase only: a boundary in lowercase hex, or one with extra text around it, does
// not match.
const QRegularExpression uuidPattern(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));

} // namespace

// Each private slot is one Qt Test case, and each slot ending in _data supplies the rows for the
// slot of the same name; every case builds its own ServiceTestFixture, so no server, service or
// cache folder carries over from one case to the next.
class TestElevenLabsServiceGeneration : public QObject {
    Q_OBJECT

private slots:
    // A failure here ends the whole run, and the fixture's problem text is the message.
    void initTestCase()
    {
        // Made once here, so that no test pays for it inside a wait.
        QVERIFY2(!AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100")).isEmpty(),
                 qPrintable(AudioFixtures::shared().problem()));
    }

    // Both WAV rows ask the service for pcm_44100 whatever rate and depth were chosen, so any
    // other rate or depth in the file comes from local conversion. The MP3 rows still expect a WAV
    // file at 44.1 kHz and 2 bytes per sample, which is what an MP3 download is converted to.
    void asksForTheUsersFormat_data()
    {
        QTest::addColumn<OutputFormatSettings>("settings");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bytesPerSample");

        QTest::newRow("WAV at 48 kHz, 24 bits") << wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24)
                                                << "?output_format=pcm_44100" << 48000 << 3;
        QTest::newRow("WAV at 44.1 kHz, 16 bits") << wavSettings(WAVSampleRate::Rate44100, WAVBitDepth::Bit16)
                                                  << "?output_format=pcm_44100" << 44100 << 2;
        QTest::newRow("MP3 at 64 kbps") << mp3Settings(MP3Quality::Kbps64) << "?output_format=mp3_44100_64" << 44100 << 2;
        QTest::newRow("MP3 at 128 kbps") << mp3Settings(MP3Quality::Kbps128) << "?output_format=mp3_44100_128" << 44100 << 2;
        QTest::newRow("MP3 at 192 kbps") << mp3Settings(MP3Quality::Kbps192) << "?output_format=mp3_44100_192" << 44100 << 2;
    }

    void asksForTheUsersFormat()
    {
        QFETCH(OutputFormatSettings, settings);
        QFETCH(QString, query);
        QFETCH(int, rate);
        QFETCH(int, bytesPerSample);

        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.makeService();
        FileArrival result;
        service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"), settings, validKey,
                                       result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(f.server.problems().isEmpty(), qPrintable(f.server.problems().join(u'\n')));
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));

        // A single request: a successful download is never asked for a second time.
        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest request = f.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(QString::fromUtf8(request.target), ttsPath + query);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("xi-api-key"), validKey.toUtf8());
        QCOMPARE(request.body, ttsBody);

        const QString file = **result.value;
        // The caches folder holds the take alone, so no reply file or partial file stays beside
        // it.
        QCOMPARE(f.cachedFiles(), QStringList{QFileInfo(file).fileName()});
        QVERIFY(QFileInfo(file).fileName().startsWith(u"tts_"));
        const WaveFacts facts = readWave(file);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.rate, rate);
        QCOMPARE(facts.sampleWidth, bytesPerSample);
        QCOMPARE(facts.channels, 1);
        // More than half a second of audio, e.g. over 24,000 frames at 48 kHz.
        QVERIFY(facts.frames > rate / 2);
        // A text-to-speech take starts no usage refresh task, unlike speech to speech further
        // down.
        QVERIFY(!service->usageRefreshTask());
    }

    void aRefusedPCMDownloadIsAskedForOnceAsMP3_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<QList<ScriptedReply>>("replies"); // ahead of the stand-in's own answers
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("error"); // empty: a take at 48 kHz, 24 bits

        // The MP3 asked for in place of PCM is 192 kbps on the tiers used here; lower tiers ask
        // for 128, as the next test shows.
        const QString pcm = QStringLiteral("?output_format=pcm_44100");
        const QString mp3 = QStringLiteral("?output_format=mp3_44100_192");
        // The creator tier's own 403 for PCM, and a scripted 400 or 402, each lead to exactly one
        // more request as MP3. A 401, a 500 or an exhausted quota ends the call after the first.
        QTest::newRow("403 from a tier without PCM") << "creator" << QList<ScriptedReply>{} << QStringList{pcm, mp3} << "";
        QTest::newRow("400") << "pro" << QList<ScriptedReply>{ScriptedReply::serviceError(400, "bad", "no")}
                             << QStringList{pcm, mp3} << "";
        QTest::newRow("402") << "pro" << QList<ScriptedReply>{ScriptedReply::serviceError(402, "payment", "no")}
                             << QStringList{pcm, mp3} << "";
        // The PCM request fails with an HTML 403 and the MP3 request with a 500; it is the 500
        // that the caller sees.
        QTest::newRow("the second request's failure is the one reported")
            << "creator" << QList<ScriptedReply>{ScriptedReply::htmlError(403), ScriptedReply::serverError("busy")}
            << QStringList{pcm, mp3} << "HTTP error 500: busy";
        QTest::newRow("401 is not retried") << "pro" << QList<ScriptedReply>{ScriptedReply::unauthorized()}
                                            << QStringList{pcm} << "Invalid API key";
        QTest::newRow("500 is not retried") << "pro" << QList<ScriptedReply>{ScriptedReply::serverError("down")}
                                            << QStringList{pcm} << "HTTP error 500: down";
        QTest::newRow("an exhausted quota is not retried")
            << "pro" << QList<ScriptedReply>{ScriptedReply::quotaExceeded("This request exceeds your quota.")}
            << QStringList{pcm} << "This request exceeds your quota.";
    }

    void aRefusedPCMDownloadIsAskedForOnceAsMP3()
    {
        QFETCH(QString, tier);
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QStringList, queries);
        QFETCH(QString, error);

        ServiceTestFixture f;
        f.server.setTier(tier);
        for (const ScriptedReply &reply : replies)
            f.server.enqueueReply("POST", ttsPath, reply);
        auto service = f.makeService();
        FileArrival result;
        service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
                                       wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24), validKey,
                                       result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QStringList expected;
        for (const QString &query : queries)
            expected.append(QStringLiteral("POST ") + ttsPath + query);
        // targets lists every request as "METHOD target", so this checks both the count and the
        // order of the queries.
        QCOMPARE(targets(f.server), expected);
        // The fallback repeats the same JSON body; only the output_format query differs.
        for (const RecordedRequest &request : f.server.requests())
            QCOMPARE(request.body, ttsBody);
        if (error.isEmpty()) {
            QVERIFY2(*result.value, qPrintable(describe(*result.value)));
            // An MP3 fallback still ends as the WAV at 48 kHz and 24 bits that the settings ask
            // for.
            const WaveFacts facts = readWave(**result.value);
            QCOMPARE(facts.rate, 48000);
            QCOMPARE(facts.sampleWidth, 3);
        } else {
            QVERIFY(!*result.value);
            QCOMPARE(result.value->error().description(), error);
            // A failed call leaves nothing in the caches folder.
            QCOMPARE(f.cachedFiles(), QStringList());
        }
    }

    void tiersWithoutMP3At192AskFor128InItsPlace_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<OutputFormatSettings>("settings");
        QTest::addColumn<QStringList>("queries");

        const OutputFormatSettings wav = wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24);
        // Free and starter ask for 128 in place of 192, a starter asking for 64 keeps 64, and a
        // WAV request's MP3 fallback uses the highest bitrate that the tier allows.
        QTest::newRow("Free, MP3 at 192") << "free" << mp3Settings(MP3Quality::Kbps192)
                                          << QStringList{"mp3_44100_128"};
        QTest::newRow("Starter, MP3 at 192") << "starter" << mp3Settings(MP3Quality::Kbps192)
                                             << QStringList{"mp3_44100_128"};
        QTest::newRow("Starter, MP3 at 64") << "starter" << mp3Settings(MP3Quality::Kbps64)
                                            << QStringList{"mp3_44100_64"};
        QTest::newRow("Starter, WAV falls back to 128") << "starter" << wav
                                                        << QStringList{"pcm_44100", "mp3_44100_128"};
        QTest::newRow("Creator, MP3 at 192") << "creator" << mp3Settings(MP3Quality::Kbps192)
                                             << QStringList{"mp3_44100_192"};
        QTest::newRow("Creator, WAV falls back to 192") << "creator" << wav
                                                        << QStringList{"pcm_44100", "mp3_44100_192"};
    }

    void tiersWithoutMP3At192AskFor128InItsPlace()
    {
        QFETCH(QString, tier);
        QFETCH(OutputFormatSettings, settings);
        QFETCH(QStringList, queries);

        ServiceTestFixture f;
        f.server.setTier(tier);
        // QVERIFY stops the row if connectedService gives back no service.
        auto service = f.connectedService();
        QVERIFY(service);
        // The settings go through storage and are read back with current(), so the value passed is
        // the stored one.
        storeSettings(settings);
        FileArrival result;
        service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
                                       OutputFormatSettings::current(), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));
        QStringList expected;
        for (const QString &query : queries)
            expected.append(QStringLiteral("POST ") + ttsPath + QStringLiteral("?output_format=") + query);
        QCOMPARE(targets(f.server), expected);
        // The user's choice stays as it was stored.
        QCOMPARE(OutputFormatSettings::current(), settings);
    }

    void aReplyOfAFewMP3FramesIsATake()
    {
        // A word or two: too few frames for FFmpeg's own recognition to be
        // sure of.
        const QString word = AudioFixtures::shared().makeTone(
            QStringLiteral("word.mp3"), 0.03,
            {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"});
        QVERIFY2(!word.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        QFile file(word);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ServiceTestFixture f;
        f.server.enqueueReply("POST", ttsPath, plain(200, "audio/mpeg", file.readAll()));
        auto service = f.makeService();
        FileArrival result;
        service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
                                       mp3Settings(MP3Quality::Kbps128), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));
        const WaveFacts facts = readWave(**result.value);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        // The silence alone is 8820 frames, so any count above it shows that the word itself was
        // decoded.
        QVERIFY(facts.frames > 8820); // the word, then the silence
    }

    // What the stand-in does wrong on the way: the take arrives whole, or
    // not at all, with a clear error, and no part of it stays behind.
    void aTakeArrivesWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("request");   // "tts", "sts" or "preview"
        QTest::addColumn<QString>("format");    // what is asked for
        QTest::addColumn<QString>("mode");      // "cut", "chunked cut", "text", "slow", "slow chunked", "text as PCM"
        QTest::addColumn<QString>("description"); // empty: the take arrives
        // The error text for a cut reply comes from the fixture, so it matches whatever text the
        // service gives for a cut.
        const QString cutOff = cutOffText;
        const QString text = QStringLiteral("Invalid response from server: Service temporarily unavailable");
        // Four request kinds: text-to-speech as PCM and as MP3, speech to speech as PCM, and a
        // preview, which asks for pcm_48000.
        const QList<std::pair<QString, QString>> requests{{"tts", "pcm_44100"}, {"tts", "mp3_44100_128"},
                                                          {"sts", "pcm_44100"}, {"preview", "pcm_48000"}};
        for (const auto &[request, format] : requests) {
            // Names a row such as "tts pcm_44100, cut" and fills the first three columns; the
            // caller appends the expected description.
            const auto row = [&](const QString &mode) -> QTestData & {
                return QTest::addRow("%s %s, %s", qPrintable(request), qPrintable(format), qPrintable(mode))
                    << request << format << mode;
            };
            row(QStringLiteral("cut")) << cutOff;
            row(QStringLiteral("chunked cut")) << cutOff;
            row(QStringLiteral("text")) << text;
            // Only PCM formats get this row, because text served as audio/pcm reaches the
            // raw-sample path rather than a decoder. That gives 5 rows for each pair plus 3, 23 in
            // all.
            if (format.startsWith(u"pcm_"))
                row(QStringLiteral("text as PCM")) << QStringLiteral("Invalid response from server: ") + sayingText;
            // The slow rows expect a take, so an empty description means the audio must arrive.
            row(QStringLiteral("slow")) << QString();
            row(QStringLiteral("slow chunked")) << QString();
        }
    }

    void aTakeArrivesWholeOrNotAtAll()
    {
        QFETCH(QString, request);
        QFETCH(QString, format);
        QFETCH(QString, mode);
        QFETCH(QString, description);
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.connectedService();
        QVERIFY(service);
        const bool pcm = format.startsWith(u"pcm_");
        ScriptedReply reply;
        reply.contentType = pcm ? "audio/pcm" : "audio/mpeg";
        reply.body = AudioFixtures::shared().serviceAudio(format);
        QVERIFY(!reply.body.isEmpty());
        // True for both "chunked cut" and "slow chunked"; the other modes send one plain body.
        reply.chunked = mode.contains(u"chunked");
        if (mode == u"chunked cut") {
            // Between two chunks, where a sample or a frame may end too.
            reply.pieceSize = 4096;
            // The cut is two thirds of the body rounded down to a whole number of 4096-byte
            // chunks: with 100,000 bytes, 66,666 / 4096 = 16, and 16 × 4096 = 65,536, so the cut
            // falls between two chunks.
            reply = ScriptedReply::cut(reply, reply.body.size() * 2 / 3 / 4096 * 4096);
        } else if (mode == u"cut") {
            // Clearing the low bit keeps the cut on a 16-bit sample boundary, e.g. 66,667 becomes
            // 66,666, so only the missing length can show that the reply is short.
            reply = ScriptedReply::cut(reply, (reply.body.size() * 2 / 3) & ~1);
        } else if (mode == u"text") {
            // This replaces the whole reply, content type included, with a plain-text answer.
            reply = ScriptedReply::plainText("Service temporarily unavailable");
        } else if (mode == u"text as PCM") {
            // The content type stays audio/pcm while the body is the service's error text.
            reply.body = sayingText.toUtf8();
        } else {
            // The two slow modes send the whole body in 4096-byte pieces, 1 ms apart; the chunked
            // flag set above is kept.
            reply = ScriptedReply::slow(reply, 4096, 1ms);
        }
        // A preview also posts under ttsPath; only speech to speech uses its own path.
        const QString path = request == u"sts" ? stsPath : ttsPath;
        f.server.enqueueReply("POST", path, reply);

        // Holds the take's path or the error, whichever kind of request ran, so the checks below
        // can serve all three.
        std::optional<Result<QString, ServiceError>> result;
        const auto settings = pcm ? wavSettings(WAVSampleRate::Rate44100, WAVBitDepth::Bit16)
                                  : mp3Settings(MP3Quality::Kbps128);
        if (request == u"tts") {
            service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"), settings,
                                           validKey, [&](ElevenLabsService::FileResult file) { result = file; });
        } else if (request == u"sts") {
            // Speech to speech takes its format from the stored settings rather than from a
            // parameter, so they are stored first.
            storeSettings(settings);
            service->speechToSpeech(AudioFixtures::shared().speechWAV(), voiceId, QStringLiteral("eleven_english_sts_v2"),
                                    VoiceSettings{0.5, 0.75, 0.0, 1.0},
                                    [&](ElevenLabsService::FileResult file) { result = file; });
        } else {
            // The preview's result is narrowed to its file URL or its error, so it can be checked
            // like the other two.
            service->generateHQVoicePreview(voiceId, QStringLiteral("Hello."), QStringLiteral("eleven_multilingual_v2"),
                                            [&](Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> preview) {
                                                if (preview)
                                                    result = preview->fileURL;
                                                else
                                                    result = failure(preview.error());
                                            });
        }
        QUILLORA_WAIT_FOR(result.has_value());
        // One request: nothing the service may have made is asked for twice.
        QCOMPARE(f.server.requests().size(), 1);
        QVERIFY2(f.server.problems().isEmpty(), qPrintable(f.server.problems().join(u'\n')));
        if (!description.isEmpty()) {
            QVERIFY2(!*result, "a take was made of what did not arrive whole");
            QCOMPARE(result->error().description(), description);
            // A failed take leaves nothing behind in the caches folder, not even the part that did
            // arrive.
            QCOMPARE(f.cachedFiles(), QStringList());
            return;
        }
        QVERIFY2(*result, qPrintable(result->error().description()));
        QCOMPARE(f.cachedFiles(), QStringList{QFileInfo(**result).fileName()});
        if (pcm) {
            // Every sample that was sent, then the silence a take ends with.
            const WaveFacts facts = readWave(**result);
            QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
            // A preview ends without the silence; the others end with 8820 frames of it.
            const qint64 silence = request == u"preview" ? 0 : 8820;
            // The PCM here is 16-bit mono, so the frame count is the byte count halved: 88,200
            // bytes give 44,100 frames, and 52,920 once the silence is added.
            QCOMPARE(facts.frames, AudioFixtures::shared().serviceAudio(format).size() / 2 + silence);
        }
    }

    // 15 MB at 200 KB/s: 75 s of the transfer clock, beyond the 60 s the
    // service has to start its answer, and the take (of a long line: no
    // short one lasts three minutes) still arrives.
    void aLongTakeOnASlowLinkArrives()
    {
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        ScriptedReply reply;
        reply.contentType = "audio/pcm";
        // 15,000,000 zero bytes of 16-bit PCM are 7,500,000 frames.
        reply.body = QByteArray(15'000'000, '\0');
        // Pieces small enough that the client never seems to stall between
        // two.
        f.server.enqueueReply("POST", ttsPath, ScriptedReply::slow(reply, 8 * 1024, 1ms));
        // Each batch of bytes sent moves the transfer clock forward at 200,000 bytes a second,
        // e.g. 8192 bytes move it 40 ms. Each step is truncated to whole milliseconds, so the sum
        // can fall short of 75 s, which the later check above 70 s allows for.
        connect(&f.server, &LoopbackHttpServer::replyBytesSent, this,
                [&](qint64 bytes) { f.transferClock.advance(std::chrono::milliseconds(bytes * 1000 / 200'000)); });
        auto service = f.makeService();
        FileArrival result;
        // The line is the sentence repeated 8 times inside the same JSON shape as ttsBody.
        const QByteArray longLine = "{\"text\":\"" + QByteArray("Quillora reads this line aloud. ").repeated(8)
            + "\",\"model_id\":\"eleven_multilingual_v2\"}";
        service->requestGeneratedAudio(ttsPath, longLine, "application/json", QStringLiteral("tts"),
                                       wavSettings(WAVSampleRate::Rate44100, WAVBitDepth::Bit16), validKey,
                                       result.setter());
        // Up to 120 s of real time, well past the default wait, for the whole paced transfer.
        QVERIFY(waitUntil([&] { return result.arrived(); }, 120'000));
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));
        QVERIFY2(f.transferClock.elapsed() > 70s, qPrintable(QString::number(f.transferClock.elapsed().count())));
        const WaveFacts facts = readWave(**result.value);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        // The frames sent plus the 8820 frames of closing silence.
        QCOMPARE(facts.frames, 7'500'000 + 8820);
    }

    // Replies that come while the disk takes no write (another program's
    // gigabytes, a lane behind flushes): each is read whole as it comes,
    // windows of the transfer clock pass meanwhile and none is refused as
    // stalled, and each becomes its take once the disk moves.
    void repliesArriveWhileTheDiskStalls()
    {
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        constexpr int count = 4;
        for (int i = 0; i < count; ++i) {
            ScriptedReply reply;
            reply.contentType = "audio/pcm";
            // The sizes are 3.0, 3.1, 3.2 and 3.3 MB; the odd-numbered replies are chunked, and
            // all are sent in 64 KiB pieces.
            reply.body = QByteArray(3'000'000 + i * 100'000, '\0');
            reply.chunked = i % 2 == 1;
            reply.pieceSize = 64 << 10;
            f.server.enqueueReply("POST", ttsPath, reply);
        }
        FaultInjectingFileOperations operations;
        std::atomic<bool> stalled = false;
        std::atomic<int> waited = 0;
        // Only writes and allocations are held, so files can still be created and named while the
        // disk stalls. waited counts the calls that met the stall, which proves it was reached.
        operations.beforeEachCall = [&](FaultInjectingFileOperations::Operation operation) {
            if (operation != FaultInjectingFileOperations::Operation::Pwrite
                && operation != FaultInjectingFileOperations::Operation::Allocate)
                return;
            if (stalled)
                ++waited;
            while (stalled)
                QThread::msleep(2);
        };
        // Runs even when a check returns early, so that no disk thread is left blocked and the
        // shared disk work is drained before the fixture goes.
        const auto moves = qScopeGuard([&] {
            stalled = false;
            OrderedDiskWork::drain();
        });
        auto service = f.makeService();
        service->setFileOperations(operations);
        // All four replies share one lane, so their disk work is done in the order it was queued.
        const auto lane = OrderedDiskWork::Lane::make();
        // The requests out (their files made and named), the replies held.
        f.server.setHolding(ttsPath, true);
        QList<std::shared_ptr<FileArrival>> results;
        for (int i = 0; i < count; ++i) {
            ReplyKeeping keeping;
            keeping.lane = lane;
            // Passing a reply-keeping record with a lane routes each reply's file through that
            // lane; the name itself is of no interest here.
            keeping.beforeFile = [](const QString &) {};
            results.append(std::make_shared<FileArrival>());
            service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
                                           wavSettings(WAVSampleRate::Rate44100, WAVBitDepth::Bit16), validKey,
                                           results.last()->setter(), keeping);
        }
        QUILLORA_WAIT_FOR(f.server.heldCount(ttsPath) == count);
        // The stall is raised before the replies are let go, so every write of every reply meets
        // it.
        stalled = true;
        f.server.stopHolding(ttsPath);
        // Every reply read whole while the disk stalls.
        QVERIFY(waitUntil([&] { return service->findChildren<HttpTransfer *>().isEmpty(); }, 60000));
        // Three 30-second windows pass on the transfer clock with events handled, so any stall
        // timer that was going to fire has fired.
        for (int window = 0; window < 3; ++window) {
            f.transferClock.advance(30s);
            processPendingEvents();
        }
        // None of the results has come yet, neither a take nor a stall error, while the disk takes
        // no write.
        for (const auto &result : std::as_const(results))
            QVERIFY2(!result->arrived(), qPrintable(describe(*result->value)));
        QVERIFY(waited > 0);
        // Once the disk moves, each held reply must become a readable take.
        stalled = false;
        for (const auto &result : std::as_const(results)) {
            QVERIFY(waitUntil([&] { return result->arrived(); }, 60000));
            QVERIFY2(*result->value, qPrintable(describe(*result->value)));
            QVERIFY(readWave(**result->value).problem.isEmpty());
        }
    }

    // 30 MB of direction audio at 430 KB/s: 70 s of the transfer clock to go
    // out, with its progress told on the way.
    void aLongRecordingOnASlowLinkIsSent()
    {
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        storeSettings(mp3Settings(MP3Quality::Kbps128));
        const QString recording = f.dir.filePath(QStringLiteral("direction.wav"));
        {
            QFile file(recording);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(30'000'000, '\1')), 30'000'000);
        }
        f.server.setReadPace(16 * 1024, 1ms);
        // Each read moves the transfer clock at 430,000 bytes a second: 30,000,000 bytes are about
        // 69.8 s, and truncating each step to whole milliseconds lowers the sum, hence the check
        // above 65 s.
        connect(&f.server, &LoopbackHttpServer::requestBytesRead, this,
                [&](qint64 bytes) { f.transferClock.advance(std::chrono::milliseconds(bytes * 1000 / 430'000)); });
        FileArrival result;
        const ServiceCall call = service->speechToSpeech(recording, voiceId, QStringLiteral("eleven_english_sts_v2"),
                                                         VoiceSettings{0.5, 0.75, 0.0, 1.0}, result.setter());
        QList<std::pair<qint64, qint64>> progress;
        // The progress handler is set on the call that speechToSpeech returned, after the call was
        // made, and still sees every report.
        call.setUploadProgressHandler([&](qint64 sent, qint64 total) { progress.append({sent, total}); });
        QVERIFY(waitUntil([&] { return result.arrived(); }, 120'000));
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));
        QVERIFY2(f.transferClock.elapsed() > 65s, qPrintable(QString::number(f.transferClock.elapsed().count())));
        // The whole multipart body, which is larger than the recording because of the form's
        // headers and delimiters.
        const qint64 total = f.server.requests(stsPath).value(0).body.size();
        QVERIFY(total > 30'000'000);
        // At least three reports, the first below the total, the last exactly (total, total), and
        // the count sent never decreasing between two reports.
        QVERIFY(progress.size() > 2);
        QVERIFY(progress.first().first < total);
        QCOMPARE(progress.last(), std::make_pair(total, total));
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i).first >= progress.at(i - 1).first);
    }

    void audioThatFindsNoRoomComesBackWithTheFailure_data()
    {
        QTest::addColumn<OutputFormatSettings>("settings");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("rate");
        const OutputFormatSettings wav = wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24);
        const OutputFormatSettings mp3 = mp3Settings(MP3Quality::Kbps128);
        // %1 stands for the caches folder.
        const char *full = "The disk that holds Quillora's caches folder, %1, is full.";
        // The expected rate is that of the take the settings ask for: 48 kHz for WAV and 44.1 kHz
        // for MP3.
        QTest::newRow("the download, PCM") << wav << "download" << full << 48000;
        QTest::newRow("the download, MP3") << mp3 << "download" << full << 44100;
        QTest::newRow("its conversion") << wav << "conversion" << full << 48000;
        QTest::newRow("a folder that may not be written")
            << mp3 << "permission" << "Quillora doesn't have permission to write to \u201C%1\u201D." << 44100;
    }
    // The service has answered and billed: audio that cannot be written to
    // the caches folder comes back in memory, told in a user's words, and
    // can be written once there is room.
    void audioThatFindsNoRoomComesBackWithTheFailure()
    {
        QFETCH(OutputFormatSettings, settings);
        QFETCH(QString, failing);
        QFETCH(QString, cause);
        QFETCH(int, rate);
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.makeService();
        FaultInjectingFileOperations disk;
        using Operation = FaultInjectingFileOperations::Operation;
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        // Four ways the disk fails: no room for the download, with both Allocate and Write failing
        // with ENOSPC; no room when the converted audio file is created; or EACCES when the
        // exclusive create is refused.
        if (failing == u"download") {
            // Neither a file's blocks nor its bytes find room.
            disk.failAlways(Operation::Allocate, ENOSPC);
            disk.failAlways(Operation::Write, ENOSPC);
        }
        else if (failing == u"permission")
            disk.failAlways(Operation::CreateExclusive, EACCES);
        else
            files->failOn(FaultInjectingAudioFiles::Step::Create, 1, QStringLiteral("No space left on device"), ENOSPC);
        service->setFileOperations(disk);
        // The shared AudioFiles is swapped for the whole process, so the guard puts it back even
        // when a check returns early.
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([] { AudioFiles::setShared(nullptr); });

        FileArrival result;
        service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"), settings, validKey,
                                       result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!*result.value);
        const ServiceError error = result.value->error();
        // The cause's %1 is filled with the caches folder's path, after the fixed prefix.
        QCOMPARE(error.description(),
                 QStringLiteral("Couldn't store the generated audio: ") + cause.arg(StandardLocations::cachesFolder()));
        // The reply the service already sent travels with the error, so it can be written later
        // without asking for it again.
        const std::shared_ptr<const UnwrittenAudio> unwritten = error.unwrittenAudio();
        QVERIFY(unwritten);
        QCOMPARE(f.cachedFiles(), QStringList());
        QCOMPARE(f.server.requests().size(), 1); // asked once: nothing is asked (and billed) again

        // With room again it becomes the take it would have been.
        const auto written = ElevenLabsService::writeUnwrittenAudio(*unwritten);
        QVERIFY2(written, qPrintable(written ? QString() : written.error().description()));
        const WaveFacts facts = readWave(*written);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.rate, rate);
        // More than a fifth of a second, e.g. over 9600 frames at 48 kHz.
        QVERIFY(facts.frames > rate / 5); // the speech, then the silence
        QCOMPARE(f.cachedFiles(), QStringList{QFileInfo(*written).fileName()});
    }

    void cancellingEndsTheRequestWithoutATake()
    {
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        // The reply is held, so the cancel comes while the request is still open.
        f.server.setHolding(ttsPath, true);
        auto service = f.makeService();
        FileArrival result;
        const ServiceCall call = service->requestGeneratedAudio(
            ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
            wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24), validKey, result.setter());
        QUILLORA_WAIT_FOR(f.server.heldCount(ttsPath) == 1);
        call.cancel();
        // Cancelling does not call back at once; the cancelled result comes later from the event
        // loop.
        QVERIFY(!result.arrived());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().isCancelled());
        // Letting the held reply go after the cancel must not make a file.
        f.server.releaseHeld(ttsPath);
        processPendingEvents();
        QCOMPARE(f.cachedFiles(), QStringList());
        QVERIFY(call.isFinished());
    }

    void aTakeThatNobodyTakesIsRemoved_data()
    {
        // Two rows: the call is cancelled during the conversion, or the service is destroyed
        // during it.
        QTest::addColumn<bool>("clientGoes"); // else the call is cancelled
        QTest::newRow("cancelled during the conversion") << false;
        QTest::newRow("client gone during the conversion") << true;
    }

    void aTakeThatNobodyTakesIsRemoved()
    {
        QFETCH(bool, clientGoes);
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        // The conversion stops when it opens its file and waits until release.
        files->holdAt(FaultInjectingAudioFiles::Step::Open);
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([&] {
            files->release();
            AudioFiles::setShared(nullptr);
        });
        auto service = f.makeService();
        FileArrival result;
        const ServiceCall call = service->requestGeneratedAudio(
            ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
            wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24), validKey, result.setter());
        // The download is over and the conversion has reached its open.
        QUILLORA_WAIT_FOR(files->calls(FaultInjectingAudioFiles::Step::Open) == 1);
        if (clientGoes) {
            // The service is destroyed while its conversion is still held.
            service.reset();
        } else {
            call.cancel();
            QUILLORA_WAIT_FOR(result.arrived());
            QVERIFY(result.value->error().isCancelled());
        }
        // The conversion runs to its end; the take it makes is nobody's.
        files->release();
        // The conversion runs on the user-initiated background pool; waiting for it ensures that
        // its take was made and then dealt with.
        backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
        processPendingEvents();
        QCOMPARE(f.cachedFiles(), QStringList());
        // Only the cancelled call gets its callback; once the service is destroyed, none comes.
        QCOMPARE(result.arrived(), !clientGoes);
    }

    void aReplyIsNamedBeforeItsFirstByteAndKeptForItsCaller()
    {
        // A caller that keeps the reply names its file on the lane before
        // the file exists, so that a kill finds every byte that came named;
        // the reply (raw samples given a WAV header of its own) is whole in
        // it before it is converted, nothing of it kept the window's thread
        // waiting, and the files are the caller's afterwards.
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        files->holdAt(FaultInjectingAudioFiles::Step::Open);
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([&] {
            files->release();
            AudioFiles::setShared(nullptr);
        });
        FaultInjectingFileOperations operations;
        // The thread the test runs on stands for the window's thread.
        QThread *const window = QThread::currentThread();
        std::atomic<int> onTheWindowsThread = 0;
        // Every file operation on that thread is counted; the count must stay zero.
        operations.beforeEachCall = [&](FaultInjectingFileOperations::Operation) {
            if (QThread::currentThread() == window)
                ++onTheWindowsThread;
        };
        auto service = f.makeService();
        service->setFileOperations(operations);
        const auto lane = OrderedDiskWork::Lane::make();
        QStringList named;
        std::optional<bool> existedWhenNamed;
        ReplyKeeping keeping;
        keeping.lane = lane;
        // Records each name given and whether the file, or the head file HttpBodyFile keeps beside
        // it, existed when it was named.
        keeping.beforeFile = [&](const QString &file) {
            named.append(file);
            existedWhenNamed = QFileInfo::exists(file) || QFileInfo::exists(HttpBodyFile::headPath(file));
        };
        std::optional<ElevenLabsService::FileResult> result;
        service->requestGeneratedAudio(ttsPath, ttsBody, "application/json", QStringLiteral("tts"),
                                       wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24), validKey,
                                       [&](ElevenLabsService::FileResult arrived) { result = std::move(arrived); },
                                       keeping);
        // The conversion has opened its file, so the reply has been written whole.
        QUILLORA_WAIT_FOR(files->calls(FaultInjectingAudioFiles::Step::Open) == 1);
        // Draining the lane finishes the work queued on it, the naming included.
        lane->drain();
        QCOMPARE(named.size(), 1);
        QCOMPARE(existedWhenNamed, std::optional<bool>(false));
        const QString reply = named.constFirst();
        // The reply file sits in the caches folder, is named with the tts_reply_ prefix and ends
        // in .wav.
        QCOMPARE(FileSystem::parentFolder(reply), StandardLocations::cachesFolder());
        QVERIFY2(QFileInfo(reply).fileName().startsWith(QStringLiteral("tts_reply_")), qPrintable(reply));
        QVERIFY(reply.endsWith(QStringLiteral(".wav")));
        const WaveFacts wave = readWave(reply);
        QVERIFY2(wave.problem.isEmpty(), qPrintable(wave.problem));
        // The arrival record says the reply is whole and tags it with the format that was asked
        // for. The file holds the prefix, which is the WAV header, followed by every byte
        // received.
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(reply);
        QVERIFY(arrival && arrival->isWhole());
        QCOMPARE(arrival->tag, QByteArray("pcm_44100"));
        QCOMPARE(QFileInfo(reply).size(), arrival->prefixBytes + arrival->received);
        files->release();
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(*result, qPrintable(describe(*result)));
        lane->drain();
        // Both the caller's: the reply stays until it lets it go.
        QVERIFY(QFile::exists(reply));
        QVERIFY(QFile::exists(**result));
        // The files were made with exclusive creates through the injected operations.
        QVERIFY(operations.calls(FaultInjectingFileOperations::Operation::CreateExclusive) > 0);
        QCOMPARE(onTheWindowsThread.load(), 0);
    }

    void speechToSpeechSendsTheRecordingAsAForm()
    {
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.connectedService(1000);
        QVERIFY(service);
        storeSettings(wavSettings(WAVSampleRate::Rate48000, WAVBitDepth::Bit24));
        const QString recording = AudioFixtures::shared().speechWAV();
        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray audio = file.readAll();

        FileArrival result;
        service->speechToSpeech(recording, voiceId, QStringLiteral("eleven_english_sts_v2"),
                                VoiceSettings{0.5, 0.75, 0.25, 1.1}, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));
        QVERIFY2(f.server.problems().isEmpty(), qPrintable(f.server.problems().join(u'\n')));

        // WAV settings ask the service for pcm_44100, as for text-to-speech.
        QCOMPARE(targets(f.server), QStringList{QStringLiteral("POST ") + stsPath + QStringLiteral("?output_format=pcm_44100")});
        const RecordedRequest request = f.server.requests().first();
        const QByteArray boundary = boundaryOf(request);
        QVERIFY(uuidPattern.match(QString::fromLatin1(boundary)).hasMatch());
        const QByteArray settings = R"({"stability":0.5,"similarity_boost":0.75,"style":0.25,"speed":1.1})";
        // The form byte for byte: the audio part first, under the recording's own file name and
        // audio/wav, then model_id, then voice_settings.
        QCOMPARE(request.body,
                 expectedForm(boundary, {{R"(name="audio"; filename="direction.wav")", "audio/wav", audio},
                                         {R"(name="model_id")", "", "eleven_english_sts_v2"},
                                         {R"(name="voice_settings")", "", settings}}));

        QString problem;
        // A second, independent parser reads the same body, so a layout that only expectedForm
        // accepts is still caught.
        const QJsonArray parts = parseFormWithPython(*request.header("Content-Type"), request.body, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].toObject().value(u"name").toString(), QStringLiteral("audio"));
        QCOMPARE(parts[0].toObject().value(u"filename").toString(), QStringLiteral("direction.wav"));
        QCOMPARE(parts[0].toObject().value(u"type").toString(), QStringLiteral("audio/wav"));
        QCOMPARE(parts[0].toObject().value(u"sha256").toString(), sha256Hex(audio));
        QCOMPARE(parts[1].toObject().value(u"name").toString(), QStringLiteral("model_id"));
        // Parts other than the file carry no filename.
        QVERIFY(parts[1].toObject().value(u"filename").isNull());
        QCOMPARE(parts[1].toObject().value(u"sha256").toString(), sha256Hex("eleven_english_sts_v2"));
        QCOMPARE(parts[2].toObject().value(u"name").toString(), QStringLiteral("voice_settings"));
        QCOMPARE(parts[2].toObject().value(u"sha256").toString(), sha256Hex(settings));

        const QString take = **result.value;
        QVERIFY(QFileInfo(take).fileName().startsWith(u"sts_"));
        const WaveFacts facts = readWave(take);
        // The take is converted to the 48 kHz, 24-bit WAV that the stored settings ask for.
        QCOMPARE(facts.rate, 48000);
        QCOMPARE(facts.sampleWidth, 3);
        // Usage is re-read from the service, without a local estimate.
        QVERIFY(service->usageRefreshTask());
        QCOMPARE(service->usageRefreshTask()->operation(), QStringLiteral("speech-to-speech"));
        QCOMPARE(service->user()->subscription.characterCount, 1000);
    }

    // The recording goes out from its file as it is sent, never read whole
    // into memory first (a direction may last hours): bytes that change
    // after the request was made, before any went out, arrive changed, and
    // the form around them is as it always was.
    void theRecordingIsReadFromItsFileAsItGoesOut()
    {
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        storeSettings(mp3Settings(MP3Quality::Kbps128));
        const QString recording = f.dir.filePath(QStringLiteral("direction.wav"));
        // Opening with ReadWrite and no truncate overwrites the same 3,000,000 bytes, so the
        // length stays the same and only the contents change.
        const auto fill = [&](char byte) {
            QFile file(recording);
            return file.open(QIODevice::ReadWrite) && file.write(QByteArray(3'000'000, byte)) == 3'000'000;
        };
        QVERIFY(fill('\1'));
        FileArrival result;
        service->speechToSpeech(recording, voiceId, QStringLiteral("eleven_english_sts_v2"),
                                VoiceSettings{0.5, 0.75, 0.25, 1.1}, result.setter());
        // Rewritten with 0x02 after speechToSpeech has returned; the body that arrives must hold
        // the new bytes.
        QVERIFY(fill('\2'));
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(*result.value, qPrintable(describe(*result.value)));
        QCOMPARE(f.server.requestCount(stsPath), 1);
        const RecordedRequest request = f.server.requests(stsPath).first();
        const QByteArray settings = R"({"stability":0.5,"similarity_boost":0.75,"style":0.25,"speed":1.1})";
        QCOMPARE(request.body, expectedForm(boundaryOf(request),
                                            {{R"(name="audio"; filename="direction.wav")", "audio/wav",
                                              QByteArray(3'000'000, '\2')},
                                             {R"(name="model_id")", "", "eleven_english_sts_v2"},
                                             {R"(name="voice_settings")", "", settings}}));
    }

    // A recording whose length changes after the call (a recorder still
    // writing, a file replaced) never makes a complete form: the request
    // ends before its last bytes, so the service takes and bills nothing.
    // The length is the one found at the call, also for the send after a
    // rate limit's wait.
    void aRecordingThatChangesAfterTheCallIsNeverSentWhole_data()
    {
        // Each row either shrinks the file by 1000 bytes or grows it by 1000, with or without a
        // rate-limited first attempt.
        QTest::addColumn<qint64>("change"); // bytes cut (negative) or added
        QTest::addColumn<bool>("duringARateLimit");
        QTest::newRow("shrank") << qint64(-1000) << false;
        QTest::newRow("grew") << qint64(1000) << false;
        QTest::newRow("shrank while a rate limit held it") << qint64(-1000) << true;
        QTest::newRow("grew while a rate limit held it") << qint64(1000) << true;
    }

    void aRecordingThatChangesAfterTheCallIsNeverSentWhole()
    {
        QFETCH(qint64, change);
        QFETCH(bool, duringARateLimit);
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        storeSettings(mp3Settings(MP3Quality::Kbps128));
        const QString recording = f.dir.filePath(QStringLiteral("direction.wav"));
        QFile file(recording);
        // The file stays open, so the resize or the append below acts on the same recording.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.write(QByteArray(3'000'000, '\1')) == 3'000'000);
        if (duringARateLimit)
            f.server.enqueueReply("POST", stsPath, ScriptedReply::rateLimited("1"));
        FileArrival result;
        service->speechToSpeech(recording, voiceId, QStringLiteral("eleven_english_sts_v2"),
                                VoiceSettings{0.5, 0.75, 0.25, 1.1}, result.setter());
        if (duringARateLimit) {
            // The rate-limited attempt has arrived and its reply has been handled before the file
            // changes.
            QUILLORA_WAIT_FOR(f.server.requestCount(stsPath) == 1);
            processPendingEvents();
        }
        // A negative change resizes the file smaller; a positive one appends 1000 bytes of 0x02
        // after the position left by the first write.
        QVERIFY(change < 0 ? file.resize(file.size() + change) : file.write(QByteArray(change, '\2')) == change);
        file.close();
        if (duringARateLimit)
            f.clock.advance(1s);
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!*result.value);
        QCOMPARE(result.value->error().description(),
                 QStringLiteral("The file \"direction.wav\" couldn't be read. It changed while it was being sent."));
        const int rateLimited = duringARateLimit ? 1 : 0;
        QVERIFY(!waitUntil([&] { return f.server.requestCount(stsPath) > rateLimited; }, 200));
        // Nothing was billed, so no usage refresh starts.
        QVERIFY(!service->usageRefreshTask());
        QCOMPARE(f.cachedFiles(), QStringList());
    }

    void anUnreadableRecordingIsNotSent()
    {
        ServiceTestFixture f;
        auto service = f.makeService();
        // An API key set directly is enough; the recording fails before any request is made.
        service->setApiKey(validKey);
        FileArrival result;
        service->speechToSpeech(f.dir.filePath(QStringLiteral("missing.wav")), voiceId,
                                QStringLiteral("eleven_english_sts_v2"), VoiceSettings{0.5, 0.75, 0, 1}, result.setter());
        // The error comes asynchronously, not from inside speechToSpeech.
        QVERIFY(!result.arrived());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().fileError());
        // The failure is the loading of the recording's bytes.
        QCOMPARE(result.value->error().fileError()->operation, AudioFileError::Operation::LoadBytes);
        QCOMPARE(f.server.requests().size(), 0);
        QVERIFY(!service->usageRefreshTask());
    }

    void voiceIdsAreOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("segment"); // empty: refused before sending

        QTest::newRow("plain") << voiceId << voiceId;
        // Slashes, '?', '=' and '#' are percent-encoded, so the id stays one segment and can reach
        // no other path.
        QTest::newRow("slashes, query and fragment characters")
            << "../v1/user?x=1#y" << "..%2Fv1%2Fuser%3Fx%3D1%23y";
        // Non-ASCII characters are UTF-8 encoded and then percent-encoded, and a space becomes
        // %20.
        QTest::newRow("space and non-ASCII") << "Zoë Voice" << "Zo%C3%AB%20Voice";
        // An empty id and a dot segment are both refused before anything is sent.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("a dot segment") << ".." << "";
    }

    void voiceIdsAreOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, segment);

        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        f.server.setVoices(QJsonArray{LoopbackSpeechService::exampleVoice(id, QStringLiteral("Odd"))});
        auto service = f.connectedService();
        QVERIFY(service);
        storeSettings(mp3Settings(MP3Quality::Kbps128));

        FileArrival speech;
        service->speechToSpeech(AudioFixtures::shared().speechWAV(), id, QStringLiteral("eleven_english_sts_v2"),
                                VoiceSettings{0.5, 0.75, 0, 1}, speech.setter());
        Arrival<Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError>> preview;
        service->generateHQVoicePreview(id, QStringLiteral("Hello."), QStringLiteral("eleven_multilingual_v2"),
                                        preview.setter());
        // Both requests are in flight at once.
        QUILLORA_WAIT_FOR(speech.arrived() && preview.arrived());
        if (segment.isEmpty()) {
            QCOMPARE(speech.value->error().description(), QStringLiteral("Invalid URL"));
            QCOMPARE(preview.value->error().description(), QStringLiteral("Invalid URL"));
            QCOMPARE(f.server.requests().size(), 0);
            return;
        }
        QVERIFY2(*speech.value, qPrintable(describe(*speech.value)));
        QVERIFY2(*preview.value, qPrintable(preview.value->error().description()));
        QSet<QString> paths;
        // Only the POSTs are collected, so any GET the connected service made is left out.
        for (const RecordedRequest &request : f.server.requests())
            if (request.method == "POST")
                paths.insert(request.path);
        QCOMPARE(paths, (QSet<QString>{QStringLiteral("/v1/speech-to-speech/") + segment,
                                      QStringLiteral("/v1/text-to-speech/") + segment}));
        // The static path builder gives the same segment as the requests that were sent.
        QCOMPARE(ElevenLabsService::voicePath(u"/v1/text-to-speech/", id).value_or(QString()),
                 QStringLiteral("/v1/text-to-speech/") + segment);
        QVERIFY2(f.server.problems().isEmpty(), qPrintable(f.server.problems().join(u'\n')));
    }

    void uploadsTheLexiconAsAForm_data()
    {
        QTest::addColumn<QString>("lexicon");
        QTest::newRow("a lexicon") << QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lexicon version=\"1.0\" alphabet=\"ipa\" xml:lang=\"en-US\">"
            "<lexeme><grapheme>Zoë</grapheme><alias>Zoey</alias></lexeme></lexicon>\n");
        // With an empty lexicon the file part is still sent, with empty content.
        QTest::newRow("an empty lexicon still sends the file") << QString();
    }

    void uploadsTheLexiconAsAForm()
    {
        QFETCH(QString, lexicon);
        ServiceTestFixture f;
        auto service = f.makeService();
        service->setApiKey(validKey);
        Arrival<Result<PronunciationDictionaryLocator, ServiceError>> result;
        service->uploadPronunciationDictionary(QStringLiteral("Quillora Pronunciation"), lexicon,
                                               QStringLiteral("Auto-generated by Quillora"), result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(*result.value, qPrintable(result.value->error().description()));
        QVERIFY2(f.server.problems().isEmpty(), qPrintable(f.server.problems().join(u'\n')));
        QCOMPARE((*result.value)->pronunciationDictionaryId, QStringLiteral("dict0000000000000001"));
        QCOMPARE((*result.value)->versionId, QStringLiteral("ver00000000000000001"));

        QCOMPARE(targets(f.server), QStringList{QStringLiteral("POST ") + dictionaryPath});
        const RecordedRequest request = f.server.requests().first();
        QCOMPARE(request.header("xi-api-key"), validKey.toUtf8());
        const QByteArray boundary = boundaryOf(request);
        QVERIFY(uuidPattern.match(QString::fromLatin1(boundary)).hasMatch());
        // The form is name, then description, then the file, sent as pronunciation.pls with type
        // application/xml.
        QCOMPARE(request.body,
                 expectedForm(boundary, {{R"(name="name")", "", "Quillora Pronunciation"},
                                         {R"(name="description")", "", "Auto-generated by Quillora"},
                                         {R"(name="file"; filename="pronunciation.pls")", "application/xml",
                                          lexicon.toUtf8()}}));
        QString problem;
        const QJsonArray parts = parseFormWithPython(*request.header("Content-Type"), request.body, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].toObject().value(u"name").toString(), QStringLiteral("name"));
        QCOMPARE(parts[1].toObject().value(u"name").toString(), QStringLiteral("description"));
        QCOMPARE(parts[2].toObject().value(u"name").toString(), QStringLiteral("file"));
        QCOMPARE(parts[2].toObject().value(u"filename").toString(), QStringLiteral("pronunciation.pls"));
        QCOMPARE(parts[2].toObject().value(u"type").toString(), QStringLiteral("application/xml"));
        QCOMPARE(parts[2].toObject().value(u"sha256").toString(), sha256Hex(lexicon.toUtf8()));
    }

    void uploadRepliesWithoutUsableIdsFail_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        // Each reply lacks a usable pair of string ids: a numeric id, no version_id, an array at
        // the top, or text that is not JSON. Each must fail with the same description.
        QTest::newRow("id is a number") << ScriptedReply::json(200, QJsonObject{{"id", 7}, {"version_id", "v"}});
        QTest::newRow("no version_id") << ScriptedReply::json(200, QJsonObject{{"id", "d"}});
        QTest::newRow("an array") << ScriptedReply::json(200, QJsonArray{QJsonObject{{"id", "d"}, {"version_id", "v"}}});
        QTest::newRow("not JSON") << ScriptedReply::malformedJson();
    }

    void uploadRepliesWithoutUsableIdsFail()
    {
        QFETCH(ScriptedReply, reply);
        ServiceTestFixture f;
        f.server.enqueueReply("POST", dictionaryPath, reply);
        auto service = f.makeService();
        service->setApiKey(validKey);
        Arrival<Result<PronunciationDictionaryLocator, ServiceError>> result;
        service->uploadPronunciationDictionary(QStringLiteral("Quillora Pronunciation"), QStringLiteral("<lexicon/>"),
                                               QStringLiteral("Auto-generated by Quillora"), result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QCOMPARE(result.value->error().description(), QStringLiteral("Invalid response from server"));
    }
};

// Runs the tests without a GUI application object; the moc include after it is needed because this
// class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestElevenLabsServiceGeneration)
#include "tst_ElevenLabsServiceGeneration.moc"
