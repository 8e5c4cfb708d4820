// Replies that must be audio, over real HTTP against the stand-in. Raw PCM
// is taken whatever it sounds like: speech over mains hum, tones at either
// rate, silence, noise at any level. What is certainly no audio of the kind
// asked for (text in any encoding, a document, a container, a body that
// came compressed) is refused with its own words when it had some, never
// with samples read as characters, and leaves no file behind.

#include "AudioChecks.h"
#include "ServiceTestFixture.h"

#include "service/AudioReply.h"
#include "support/AudioFixtures.h"
#include "support/ExternalTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

ScriptedReply answerOf(const QByteArray &contentType, const QByteArray &body, const QByteArray &coding = {})
{
    ScriptedReply reply;
    reply.contentType = contentType;
    reply.body = body;
    if (!coding.isEmpty())
        reply.headers.append({"Content-Encoding", coding});
    return reply;
}

// Raw signed 16-bit little-endian mono samples at `rate`, as the service
// sends them, made by sox from `inputs` with `effects` (repeatable; `clean`
// without dither, so that a tone repeats exactly). Empty when sox fails.
QByteArray soxPCM(const QStringList &inputs, int rate, const QStringList &effects, bool clean = false)
{
    QStringList arguments{QStringLiteral("-R")};
    if (clean)
        arguments << QStringLiteral("-D");
    arguments << inputs << QStringList{"-r", QString::number(rate), "-c", "1", "-b", "16", "-e", "signed-integer",
                                       "-t", "raw", "-"}
              << effects;
    const ToolRun run = runTool(QStringLiteral("sox"), arguments);
    if (!run.succeeded())
        qWarning("%s", qPrintable(run.describe()));
    return run.succeeded() ? run.output : QByteArray();
}

// The spoken sentence at 44.1 kHz over mains hum of `hertz` at `level`
// dBFS, the hum alone for its first tenth of a second: a quiet room's
// recording, whose first few thousand bytes read in UTF-16 as spaces,
// punctuation and halfwidth letters.
QByteArray speechOverHum(const QTemporaryDir &dir, int hertz, double level)
{
    const QString speech = dir.filePath(QStringLiteral("speech-44100.wav"));
    const QString hum = dir.filePath(QStringLiteral("hum-%1-%2.wav").arg(hertz).arg(level));
    if (!QFile::exists(speech)
        && !runTool(QStringLiteral("sox"), {AudioFixtures::shared().speechWAV(), "-r", "44100", "-b", "16", speech,
                                            "pad", "0.1", "0.2"})
                .succeeded())
        return {};
    if (!runTool(QStringLiteral("sox"), {"-R", "-n", "-r", "44100", "-c", "1", "-b", "16", hum, "synth", "2.5", "sine",
                                         QString::number(hertz), "vol", QStringLiteral("%1dB").arg(level)})
             .succeeded())
        return {};
    return soxPCM({"-m", "-v", "1", speech, "-v", "1", hum}, 44100, {});
}

// `bytes` as a server compresses a body for the Content-Encoding `coding`
// (gzip, deflate or br), by Python's zlib and the brotli library libcurl
// links.
QByteArray compressedFor(const QByteArray &coding, const QByteArray &bytes)
{
    static const QString script = QStringLiteral(R"(
import ctypes, gzip, sys, zlib
data = sys.stdin.buffer.read()
if sys.argv[1] == 'gzip':
    out = gzip.compress(data)
elif sys.argv[1] == 'deflate':
    out = zlib.compress(data)
else:
    brotli = ctypes.CDLL('libbrotlienc.so.1')
    size = ctypes.c_size_t(len(data) + 1024)
    buffer = ctypes.create_string_buffer(size.value)
    if not brotli.BrotliEncoderCompress(9, 22, 0, ctypes.c_size_t(len(data)), data, ctypes.byref(size), buffer):
        sys.exit(1)
    out = buffer.raw[:size.value]
sys.stdout.buffer.write(out)
)");
    const ToolRun run = runTool(systemPython(), {QStringLiteral("-c"), script, QString::fromLatin1(coding)}, bytes);
    if (!run.succeeded())
        qWarning("%s", qPrintable(run.describe()));
    return run.succeeded() ? run.output : QByteArray();
}

QByteArray encodedAs(QStringConverter::Encoding encoding, const QString &text, bool byteOrderMark = false)
{
    QStringEncoder encoder(encoding, byteOrderMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

const std::pair<const char *, QStringConverter::Encoding> utf16Orders[] = {
    {"UTF-16 little-endian", QStringConverter::Utf16LE}, {"UTF-16 big-endian", QStringConverter::Utf16BE}};
const std::pair<const char *, QStringConverter::Encoding> utf32Orders[] = {
    {"UTF-32 little-endian", QStringConverter::Utf32LE}, {"UTF-32 big-endian", QStringConverter::Utf32BE}};

} // namespace

class TestAudioReply : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Made once here, so that no test pays for it inside a wait.
        QVERIFY2(!AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100")).isEmpty(),
                 qPrintable(AudioFixtures::shared().problem()));
    }

    void aReplyThatIsNotTheAudioAskedForIsAnError_data()
    {
        QTest::addColumn<bool>("pcm"); // asked for raw PCM, else MP3
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("description");

        const QString invalid = QStringLiteral("Invalid response from server");
        const auto saying = [&](const QString &words) { return invalid + QStringLiteral(": ") + words; };
        AudioFixtures &audio = AudioFixtures::shared();
        const QByteArray pcm = audio.serviceAudio(QStringLiteral("pcm_44100"));
        const QByteArray mp3 = audio.serviceAudio(QStringLiteral("mp3_44100_128"));
        QTemporaryDir dir;
        const QByteArray hum = speechOverHum(dir, 50, -60);
        QVERIFY2(!pcm.isEmpty() && !mp3.isEmpty() && !hum.isEmpty(), qPrintable(audio.problem()));

        QTest::newRow("PCM asked, JSON given") << true << ScriptedReply::json(200, QJsonObject{{"status", "ok"}})
                                               << saying(QStringLiteral(R"({"status":"ok"})"));
        QTest::newRow("PCM asked, the service's error form given")
            << true << ScriptedReply::serviceError(200, "busy", "Try again in a minute.")
            << saying(QStringLiteral("Try again in a minute."));
        QTest::newRow("PCM asked, plain text given")
            << true << ScriptedReply::plainText("upstream connect error or disconnect/reset before headers")
            << saying(QStringLiteral("upstream connect error or disconnect/reset before headers"));
        QTest::newRow("PCM asked, a web page given")
            << true << answerOf("text/html", "<!DOCTYPE html><html>Gateway</html>") << invalid;
        QTest::newRow("PCM asked, MP3 given") << true << answerOf("audio/mpeg", mp3) << invalid;
        QTest::newRow("PCM asked, the start of an MP3 file given")
            << true << answerOf("audio/mpeg", mp3.left(2000)) << invalid;
        // No tag ahead of them: MP3 is known by its frames alone, stored as
        // samples it would be noise.
        QVERIFY(mp3.startsWith("ID3") && mp3.size() > 10);
        const qsizetype tagged = 10 + ((qsizetype(mp3[6] & 0x7f) << 21) | (qsizetype(mp3[7] & 0x7f) << 14)
                                       | (qsizetype(mp3[8] & 0x7f) << 7) | qsizetype(mp3[9] & 0x7f))
            + ((mp3[5] & 0x10) ? 10 : 0);
        // Whole samples' worth, so that only what the bytes are refuses them.
        const QByteArray frames = mp3.mid(tagged, (mp3.size() - tagged) & ~qsizetype(1));
        QVERIFY(frames.size() > 1000 && uchar(frames[0]) == 0xff);
        QTest::newRow("PCM asked, bare MP3 frames said to be PCM") << true << answerOf("audio/pcm", frames) << invalid;
        QTest::newRow("PCM asked, nothing given") << true << answerOf("audio/pcm", "") << invalid;
        // Fewer samples than any speech lasts: a fragment, not a take.
        QTest::newRow("PCM asked, a few samples given") << true << answerOf("audio/pcm", pcm.left(50)) << invalid;
        QTest::newRow("PCM asked, one sample short of 10 ms at 44.1 kHz")
            << true << answerOf("audio/pcm", pcm.left(880)) << invalid;
        // Raw samples have no header: only the reply's word makes them
        // audio. Refused, they are no words, whatever they read as.
        QTest::newRow("PCM asked, samples not said to be audio")
            << true << answerOf("application/octet-stream", pcm) << invalid;
        QTest::newRow("PCM asked, speech over hum not said to be audio")
            << true << answerOf("application/octet-stream", hum) << invalid;
        QTest::newRow("PCM asked, half a sample more") << true << answerOf("audio/pcm", pcm + '\x7f') << invalid;
        QTest::newRow("MP3 asked, JSON given") << false << ScriptedReply::json(200, QJsonObject{{"audio", "none"}})
                                               << saying(QStringLiteral(R"({"audio":"none"})"));
        QTest::newRow("MP3 asked, plain text given")
            << false << ScriptedReply::plainText("Service unavailable") << saying(QStringLiteral("Service unavailable"));
        QTest::newRow("MP3 asked, raw PCM given") << false << answerOf("audio/pcm", pcm) << invalid;
        QTest::newRow("MP3 asked, speech over hum given") << false << answerOf("audio/pcm", hum) << invalid;
        QTest::newRow("MP3 asked, a WAV file given")
            << false << answerOf("audio/wav", *ElevenLabsService::wavData(QByteArray(8820, '\1'), 44100, 1, 16))
            << invalid;

        // Audio in a container, by the container's own header.
        QTest::newRow("PCM asked, a WAV file said to be PCM")
            << true << answerOf("audio/pcm", *ElevenLabsService::wavData(pcm, 44100, 1, 16)) << invalid;
        for (const auto &[kind, name, arguments] :
             {std::tuple{"FLAC", "speech.flac", QStringList{"-c:a", "flac"}},
              {"Ogg Opus", "speech.ogg", QStringList{"-ar", "48000", "-c:a", "libopus"}},
              {"MP4 AAC", "speech.m4a", QStringList{"-c:a", "aac"}}}) {
            QFile file(audio.make(QString::fromLatin1(name), arguments));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(audio.problem()));
            QTest::addRow("PCM asked, %s said to be PCM", kind) << true << answerOf("audio/pcm", file.readAll()) << invalid;
        }

        // Text said to be audio is still text, and shown as such: in UTF-8,
        // UTF-16 or UTF-32, spaces or none, with or without a byte order
        // mark (a format character such as a zero-width space is text, and
        // not shown).
        QTest::newRow("PCM asked, text said to be PCM")
            << true << answerOf("audio/pcm", sayingText().toUtf8()) << saying(sayingText());
        QTest::newRow("PCM asked, a long text said to be PCM")
            << true << answerOf("audio/pcm", QByteArray("Überlastet. ").repeated(400))
            << saying(QStringLiteral("Überlastet. ").repeated(25).left(300));
        const QString message = QStringLiteral("Internal error while generating audio, try again.. ").repeated(24);
        const QString shown = saying(message.simplified().left(300));
        QTest::newRow("PCM asked, text said to be PCM with a zero-width space")
            << true << answerOf("audio/pcm", (message.left(8) + QChar(0x200b) + message.mid(8)).toUtf8() + ' ')
            << shown;
        QTest::newRow("PCM asked, text said to be PCM after a byte order mark")
            << true << answerOf("audio/pcm", encodedAs(QStringConverter::Utf8, message, true) + ' ') << shown;
        const QString longWords = QStringLiteral("Sprachsyntheseanfragenwarteschlange vorübergehend überlastet. ").repeated(40);
        const QString unspaced = QStringLiteral("Service_temporarily_unavailable,_please_retry_later.").repeated(30);
        for (const auto &[order, encoding] : utf16Orders) {
            for (const bool mark : {false, true}) {
                const char *withMark = mark ? " after its byte order mark" : "";
                QTest::addRow("PCM asked, %s text%s said to be PCM", order, withMark)
                    << true << answerOf("audio/pcm", encodedAs(encoding, message, mark)) << shown;
                QTest::addRow("PCM asked, %s text without spaces%s said to be PCM", order, withMark)
                    << true << answerOf("audio/pcm", encodedAs(encoding, unspaced, mark)) << saying(unspaced.left(300));
            }
            QTest::addRow("PCM asked, %s text of long words said to be PCM", order)
                << true << answerOf("audio/pcm", encodedAs(encoding, longWords)) << saying(longWords.simplified().left(300));
        }

        // A document need have no space at all: JSON (of any value, a
        // string included) or markup, in any of the encodings; a JSON
        // document also with raw control characters in its strings.
        QJsonArray voices;
        for (int n = 0; n < 24; ++n)
            voices.append(QJsonObject{{"voice_id", QStringLiteral("v%1a8Kq2ZtW").arg(n)}, {"name", "Rachel"},
                                      {"category", "premade"}});
        const QString compactJSON = QString::fromUtf8(QJsonDocument(voices).toJson(QJsonDocument::Compact));
        const QString jsonString = u'"' + unspaced + u'"';
        const QString compactMarkup =
            QStringLiteral("<Error><Code>ServiceUnavailable</Code><Message>Overloaded,retry.</Message></Error>").repeated(12);
        const QString busy = QStringLiteral("Generation is busy. Try again in a minute. ").repeated(24);
        const QString errorForm = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"detail", QJsonObject{{"status", "busy"}, {"message", busy}}}}).toJson());
        // Text in UTF-8 with a stray NUL is no well-formed UTF-8, but this
        // one reads as text in big-endian UTF-16 (as ideographs): refused,
        // and shown as the UTF-8 it is.
        const QString overloaded = QStringLiteral("The service is overloaded; please try again in a few minutes. ").repeated(20);
        QTest::newRow("PCM asked, text with a NUL that reads as UTF-16 too said to be PCM")
            << true << answerOf("audio/pcm", overloaded.toUtf8().chopped(1) + '\0')
            << saying(overloaded.simplified().left(300));
        QTest::newRow("PCM asked, a JSON string document said to be PCM")
            << true << answerOf("audio/pcm", jsonString.toUtf8()) << saying(jsonString.left(300));
        for (const auto &[order, encoding] : utf16Orders) {
            for (const bool mark : {false, true}) {
                const char *withMark = mark ? " after its byte order mark" : "";
                QTest::addRow("PCM asked, compact JSON in %s%s said to be PCM", order, withMark)
                    << true << answerOf("audio/pcm", encodedAs(encoding, compactJSON, mark))
                    << saying(compactJSON.left(300));
                QTest::addRow("PCM asked, compact markup in %s%s said to be PCM", order, withMark)
                    << true << answerOf("audio/pcm", encodedAs(encoding, compactMarkup, mark)) << invalid;
            }
            QTest::addRow("PCM asked, a JSON string document in %s said to be PCM", order)
                << true << answerOf("audio/pcm", encodedAs(encoding, jsonString)) << saying(jsonString.left(300));
        }
        for (const auto &[order, encoding] : utf32Orders)
            for (const bool mark : {false, true})
                QTest::addRow("PCM asked, the service's error form in %s%s said to be PCM", order,
                              mark ? " after its byte order mark" : "")
                    << true << answerOf("audio/pcm", encodedAs(encoding, errorForm, mark))
                    << saying(busy.simplified().left(300));
        // (Whole samples, each of these, so that only what they are refuses
        // them.)
        const auto evenSized = [](QByteArray body) { return body.size() % 2 == 0 ? body : body + '\n'; };
        QTest::newRow("PCM asked, the service's error form with a raw control character said to be PCM")
            << true
            << answerOf("audio/pcm", evenSized(errorForm.toUtf8().replace("busy. ", QByteArray("busy.\x01 ", 7))))
            << saying(busy.simplified().left(300));
        const QByteArray page = evenSized("<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n<body>\n"
                                          + QByteArray("<p>The upstream server is not answering.</p>\n").repeated(20)
                                          + "</body></html>\n");
        QTest::newRow("PCM asked, a web page said to be PCM") << true << answerOf("audio/pcm", page) << invalid;
        QTest::newRow("PCM asked, a web page in Latin-1 said to be PCM")
            << true << answerOf("audio/pcm", QByteArray(page).replace("answering", "r\xe9pondant")) << invalid;

        // A body in a coding the client never asks for is no audio of ours.
        for (const char *coding : {"gzip", "deflate", "br"}) {
            QVERIFY(!compressedFor(coding, pcm).isEmpty());
            QTest::addRow("PCM asked, speech in %s", coding)
                << true << answerOf("audio/pcm", compressedFor(coding, pcm), coding)
                << saying(QStringLiteral("The reply came compressed (%1).").arg(QLatin1StringView(coding)));
        }
        QTest::newRow("MP3 asked, MP3 in gzip") << false << answerOf("audio/mpeg", compressedFor("gzip", mp3), "gzip")
                                                << saying(QStringLiteral("The reply came compressed (gzip)."));
        QTest::newRow("PCM asked, text in gzip after identity")
            << true << answerOf("audio/pcm", compressedFor("gzip", message.toUtf8()), "identity, gzip")
            << saying(QStringLiteral("The reply came compressed (identity, gzip)."));
    }

    void aReplyThatIsNotTheAudioAskedForIsAnError()
    {
        QFETCH(bool, pcm);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, description);

        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        f.server.enqueueReply("POST", ttsPath, reply);
        auto service = f.makeService();
        Arrival<ElevenLabsService::FileResult> result;
        service->requestGeneratedAudio(ttsPath, ttsBody(), "application/json", QStringLiteral("tts"), takeFormat(pcm),
                                       validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(!*result.value, "a take was made of what is not the audio asked for");
        QCOMPARE(result.value->error().description(), description);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.cachedFiles(), QStringList());
    }

    // Raw samples have no header: whatever they sound like and whatever
    // their level, real audio is taken, down to the shortest a reply of
    // speech can be. Samples at 48 kHz come as a voice preview's, the
    // others as a line's.
    void rawPCMIsTakenWhateverItsLevel_data()
    {
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("coding"); // the reply's Content-Encoding

        AudioFixtures &audio = AudioFixtures::shared();
        const QByteArray speech = audio.serviceAudio(QStringLiteral("pcm_44100"));
        const auto atGain = [&](const char *name, const char *gain) {
            QFile file(audio.make(QString::fromLatin1(name),
                                  {"-ac", "1", "-ar", "44100", "-af", QStringLiteral("volume=") + QString::fromLatin1(gain), "-f",
                                   "s16le", "-c:a", "pcm_s16le"}));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto row = [](const char *name, const QByteArray &samples, int rate = 44100) -> QTestData & {
            return QTest::newRow(name) << samples << rate << QByteArray();
        };
        row("speech", speech);
        row("speech from its loudest part on", speech.mid((speech.size() / 4) & ~1));
        row("speech 40 dB down", atGain("quiet.raw", "-40dB"));
        row("speech 30 dB up, clipped", atGain("clipped.raw", "30dB"));
        row("speech at 48 kHz", audio.serviceAudio(QStringLiteral("pcm_48000")), 48000);
        QTest::newRow("speech, its coding said to be identity") << speech << 44100 << QByteArray("identity");
        row("digital silence", QByteArray(8820, '\0'));
        row("digital silence at 48 kHz", QByteArray(9600, '\0'), 48000);
        row("10 ms of speech, the shortest taken", speech.left(882));

        // Speech over mains hum, the hum alone at first.
        QVERIFY2(!speech.isEmpty(), qPrintable(audio.problem()));
        QTemporaryDir dir;
        for (const int hertz : {50, 60})
            for (const double level : {-60.0, -57.0})
                QTest::addRow("speech over %d Hz hum at %g dBFS", hertz, level)
                    << speechOverHum(dir, hertz, level) << 44100 << QByteArray();
        // Tones, some of whose bytes repeat every 188 or 192 bytes, as a
        // transport stream's packets do.
        for (const int rate : {44100, 48000})
            for (const int hertz : {50, 440, 500, 1000, 3000})
                for (const int level : {-20, -3})
                    QTest::addRow("%d Hz tone at %d dBFS, %d Hz", hertz, level, rate)
                        << soxPCM({"-n"}, rate, {"synth", "1.5", "sine", QString::number(hertz), "vol",
                                                 QStringLiteral("%1dB").arg(level)},
                                  true)
                        << rate << QByteArray();
        // Noise of every colour and level.
        for (const char *colour : {"whitenoise", "pinknoise", "brownnoise"})
            for (const int level : {-80, -60, -40, -20, -1})
                QTest::addRow("%s at %d dBFS", colour, level)
                    << soxPCM({"-n"}, 44100, {"synth", "1", colour, "vol", QStringLiteral("%1dB").arg(level)}) << 44100
                    << QByteArray();
        QRandomGenerator noise(59);
        QByteArray loud(44100, Qt::Uninitialized);
        QByteArray faint(44100, Qt::Uninitialized);
        for (qsizetype at = 0; at < loud.size(); at += 2) {
            qToLittleEndian<qint16>(qint16(noise.bounded(-32768, 32768)), loud.data() + at);
            qToLittleEndian<qint16>(qint16(noise.bounded(-3, 4)), faint.data() + at);
        }
        row("loud noise", loud);
        row("faint noise", faint);
        // Read as UTF-16, samples at these levels are mostly letters of one
        // script or another.
        for (const int level : {100, 1000, 8192}) {
            QByteArray at(44100, Qt::Uninitialized);
            for (qsizetype i = 0; i < at.size(); i += 2)
                qToLittleEndian<qint16>(qint16(noise.bounded(-level, level + 1)), at.data() + i);
            QTest::addRow("noise within %d", level) << at << 44100 << QByteArray();
        }
        QByteArray spaced(44100, Qt::Uninitialized);
        for (qsizetype i = 0; i < spaced.size(); i += 2)
            qToLittleEndian<qint16>(i % 50 == 0 ? qint16(' ') : qint16(noise.bounded(-8192, 8193)), spaced.data() + i);
        row("noise within 8192, every 25th sample a space in UTF-16", spaced);
        // Samples that start as a document would go on as no text does.
        row("speech after samples that read as {\" in UTF-16", QByteArray("{\0\"\0", 4) + speech.mid(4));
        row("noise after samples that read as <? in big-endian UTF-16", QByteArray("\0<\0?", 4) + spaced.mid(4));
        row("speech after samples that read as a JSON string in UTF-8", "\"ok\"" + speech.mid(4));
    }

    void rawPCMIsTakenWhateverItsLevel()
    {
        QFETCH(QByteArray, samples);
        QFETCH(int, rate);
        QFETCH(QByteArray, coding);
        QVERIFY2(samples.size() >= 882, qPrintable(AudioFixtures::shared().problem()));
        ServiceTestFixture f;
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.connectedService();
        QVERIFY(service);
        f.server.enqueueReply("POST", ttsPath, answerOf("audio/pcm", samples, coding));
        std::optional<Result<QString, ServiceError>> result;
        if (rate == 48000) {
            service->generateHQVoicePreview(voiceId, QStringLiteral("Hello."), QStringLiteral("eleven_multilingual_v2"),
                                            [&](Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> preview) {
                                                if (preview)
                                                    result = preview->fileURL;
                                                else
                                                    result = failure(preview.error());
                                            });
        } else {
            service->requestGeneratedAudio(ttsPath, ttsBody(), "application/json", QStringLiteral("tts"),
                                           takeFormat(true), validKey,
                                           [&](ElevenLabsService::FileResult file) { result = file; });
        }
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(*result, qPrintable(result->error().description()));
        QCOMPARE(f.server.requests().size(), 1);
        // Every sample that was sent (then the silence a line's take ends
        // with).
        const WaveFacts facts = readWave(**result);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.rate, rate);
        QCOMPARE(facts.frames, samples.size() / 2 + (rate == 48000 ? 0 : 8820));
    }

    // An MP3 stream is known by its frames, one after another to the end
    // of the last, whatever a demuxer's probe guesses: a steady tone's
    // frames at 48 kHz repeat every 192 bytes, as a transport stream's
    // packets do.
    void anMP3StreamIsKnownByItsFrames_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("taken");
        QTemporaryDir dir;
        const QString tone = dir.filePath(QStringLiteral("tone.mp3"));
        const ToolRun made = runTool(QStringLiteral("ffmpeg"),
                                     {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=1000:sample_rate=48000:duration=1", "-ac", "1", "-c:a",
                                      "libmp3lame", "-b:a", "64k", tone});
        QFile file(tone);
        const QByteArray mp3 = made.succeeded() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QTest::newRow("a 1 kHz tone at 48 kHz") << mp3 << true;
        QTest::newRow("the same cut inside its last frame") << mp3.chopped(100) << false;
    }

    void anMP3StreamIsKnownByItsFrames()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, taken);
        QVERIFY(body.size() > 1000);
        const Outcome<ServiceError> checked = checkAudioBody(body, "audio/mpeg", {}, false);
        QVERIFY2(checked.has_value() == taken, checked ? "taken" : qPrintable(checked.error().description()));
    }

private:
    static QByteArray ttsBody()
    {
        return R"({"text":"Quillora reads this line aloud.","model_id":"eleven_multilingual_v2"})";
    }
    static QString sayingText() { return QStringLiteral("Internal error while generating audio, try again.."); }
};

QTEST_MAIN(TestAudioReply)
#include "tst_AudioReply.moc"
