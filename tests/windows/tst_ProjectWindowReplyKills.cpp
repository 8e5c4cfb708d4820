// A take's reply goes into a file of its own from its first byte, named for
// its line before that byte: another Quillora (a real process running the
// real pipeline) killed at any moment after the reply came whole leaves the
// take to be offered at the next opening, and one killed while the reply was
// still coming is told that the take was cut short, never left to guess.

#include "ProjectWindowFixture.h"

#include "document/ProjectSessionProcess.h"
#include "model/AudioUnderWay.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/net/HttpBodyFile.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include <signal.h>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

const QString apiKey = QStringLiteral("sk_cut_off_0123456789abcdef0123456789abcdef");

// The stand-in's take: `bytes` of MP3 frames (a tone, as the service would
// send it) or of raw 16-bit samples of a tone.
QByteArray takeBody(bool pcm, qsizetype bytes)
{
    if (pcm) {
        QByteArray samples(bytes & ~qsizetype(1), Qt::Uninitialized);
        auto *sample = reinterpret_cast<qint16 *>(samples.data());
        for (qsizetype at = 0; at < samples.size() / 2; ++at)
            sample[at] = qint16(std::lround(8000 * std::sin(2 * M_PI * 220 * double(at) / 44100)));
        return samples;
    }
    // Ten seconds of MP3 repeated: whole frames whatever the cut between
    // copies, so the stream decodes to its end.
    static const QByteArray tenSeconds = [] {
        QFile file(AudioFixtures::shared().makeTone(
            QStringLiteral("reply-ten-seconds.mp3"), 10,
            {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
             QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-write_xing"), QStringLiteral("0"),
             QStringLiteral("-id3v2_version"), QStringLiteral("0")}));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QByteArray body;
    while (!tenSeconds.isEmpty() && body.size() < bytes)
        body += tenSeconds;
    return body;
}

// The reply files in the caches folder (each with its head beside it).
QStringList replyFiles()
{
    QStringList files = folderEntries(StandardLocations::cachesFolder()).filter(QStringLiteral("_reply_"));
    files.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".head")); });
    for (QString &name : files)
        name = FileSystem::childPath(StandardLocations::cachesFolder(), name);
    return files;
}

} // namespace

class TestProjectWindowReplyKills : public QObject {
    Q_OBJECT

private slots:
    // A take's reply goes into a file of its own from its first byte, named
    // for its line before that byte: a Quillora killed at any moment after
    // the reply came whole (its last byte in its file) leaves the take to be
    // offered, and one killed while the reply was still coming is told at
    // the next opening that the take was cut short, never left to guess.
    // The kill comes from outside: when the reply is whole in its file, or
    // a number of milliseconds after the stand-in's last byte of it.
    void aTakeIsOfferedFromItsLastByteOn_data()
    {
        QTest::addColumn<bool>("pcm");
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("kill");
        QTest::addColumn<QString>("outcome"); // "offered", "cut" or "offered or cut"
        QTest::newRow("1 MB of MP3, whole in its file") << false << qsizetype(1 << 20) << false << "whole" << "offered";
        QTest::newRow("1 MB of MP3 in chunks, whole in its file")
            << false << qsizetype(1 << 20) << true << "whole" << "offered";
        QTest::newRow("1 MB of raw samples, whole in its file")
            << true << qsizetype(1 << 20) << false << "whole" << "offered";
        QTest::newRow("50 MB of raw samples, whole in its file")
            << true << qsizetype(50 << 20) << false << "whole" << "offered";
        QTest::newRow("1 MB of MP3, half in its file") << false << qsizetype(1 << 20) << false << "half" << "cut";
        QTest::newRow("1 MB of MP3 in chunks, all but the chunks' end")
            << false << qsizetype(1 << 20) << true << "unended" << "cut";
        for (const int after : {0, 5, 20, 50})
            QTest::addRow("1 MB of MP3, %d ms after the stand-in's last byte", after)
                << false << qsizetype(1 << 20) << false << QString::number(after) << "offered or cut";
        for (const int after : {0, 50})
            QTest::addRow("50 MB of raw samples, %d ms after the stand-in's last byte", after)
                << true << qsizetype(50 << 20) << false << QString::number(after) << "offered or cut";
    }
    void aTakeIsOfferedFromItsLastByteOn()
    {
        QFETCH(bool, pcm);
        QFETCH(qsizetype, bytes);
        QFETCH(bool, chunked);
        QFETCH(QString, kill);
        QFETCH(QString, outcome);
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        // Long enough that the service may send minutes of samples for it.
        const StoredProject stored = fixture.makeVoicedProject(
            QStringLiteral("Cut Off"), QStringLiteral("Cut off at the worst moment. ").repeated(30).trimmed());
        const ProjectVoice voice = stored.project.voices.constFirst();
        const QUuid line = stored.project.lines.constFirst().lineId();

        ScriptedReply reply;
        reply.body = takeBody(pcm, bytes);
        QVERIFY(!reply.body.isEmpty());
        reply.contentType = pcm ? "audio/pcm" : "audio/mpeg";
        reply.chunked = chunked;
        reply.pieceSize = chunked ? 64 * 1024 : 0;
        if (kill == u"half")
            reply = ScriptedReply::stopped(reply, reply.body.size() / 2);
        else if (kill == u"unended")
            reply = ScriptedReply::stopped(reply, reply.body.size());
        speech.enqueueReply("POST", QStringLiteral("/v1/text-to-speech/") + voice.elevenLabsVoiceId, reply);

        {
            ProjectSessionProcess other(stored.folder);
            QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
            QCOMPARE(other.askServing(QStringLiteral("service %1 %2%3")
                                          .arg(speech.baseURL(), apiKey, pcm ? QStringLiteral(" wav") : QString())),
                     QStringLiteral("service"));
            bool killed = false;
            const auto killOther = [&] {
                if (!std::exchange(killed, true))
                    ::kill(pid_t(other.processId()), SIGKILL);
            };
            // Timed from the stand-in's last byte, on a timer of this thread.
            QTimer later;
            later.setSingleShot(true);
            later.setTimerType(Qt::PreciseTimer);
            QObject::connect(&later, &QTimer::timeout, killOther);
            bool sent = false;
            QObject::connect(&speech, &LoopbackHttpServer::replyWritten, &later, [&] {
                sent = true;
                bool number = false;
                const int after = kill.toInt(&number);
                if (!number)
                    return;
                if (after == 0)
                    killOther();
                else
                    later.start(after);
            });
            QCOMPARE(other.askServing(QStringLiteral("speak")), QStringLiteral("speaking"));
            // Or by what the reply's file says of itself.
            const auto arrived = [] {
                const QStringList files = replyFiles();
                return files.size() == 1 ? HttpBodyFile::arrivalOf(files.constFirst()) : std::nullopt;
            };
            if (kill == u"whole") {
                QVERIFY(pollUntil([&] { return arrived() && arrived()->isWhole(); }, 60000, 1));
                killOther();
            } else if (kill == u"half" || kill == u"unended") {
                const qint64 until = kill == u"half" ? reply.body.size() / 2 : reply.body.size();
                QVERIFY(pollUntil([&] { return arrived() && arrived()->received >= until; }, 60000, 1));
                killOther();
            } else {
                QVERIFY(waitUntil([&] { return killed; }, 120000));
            }
            other.killNow();
            QVERIFY(sent || kill == u"half" || kill == u"unended");
        }
        QCOMPARE(speech.problems(), QStringList{});

        std::optional<bool> done;
        ProjectWindowController::openProject(stored.folder, [&done](bool result) { done = result; });
        QTRY_COMPARE_WITH_TIMEOUT(ProjectWindowFixture::shownAlerts().size(), 1, 60000);
        const ProjectWindowFixture::ShownAlert asked = ProjectWindowFixture::shownAlerts().constFirst();
        const bool offered = asked.text() == u"Recover Unstored Audio?";
        if (outcome == u"offered")
            QVERIFY2(offered, qPrintable(asked.text() + u' ' + asked.informativeText()));
        else if (outcome == u"cut")
            QVERIFY2(!offered, qPrintable(asked.text()));
        if (!offered) {
            // Said, never left to guess: only part of the take had come.
            QCOMPARE(asked.text(), QStringLiteral("Generated Audio Couldn't Be Recovered"));
            QVERIFY2(asked.informativeText().contains(QStringLiteral("only part of it had come")),
                     qPrintable(asked.informativeText()));
            ProjectWindowFixture::answerAlert(asked, QStringLiteral("OK"));
            QTRY_VERIFY(done.value_or(false));
            QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
            const ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
            QCOMPARE(store.line(line)->takes().size(), 0);
            // Nothing of it is left behind.
            QCOMPARE(replyFiles(), QStringList{});
            QCOMPARE(AudioUnderWay::abandoned(stored.folder).size(), 0);
            return;
        }
        ProjectWindowFixture::answerAlert(asked, QStringLiteral("Add to Project"));
        QTRY_VERIFY_WITH_TIMEOUT(done.value_or(false), 60000);
        QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
        ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        const ProjectLine after = *store.line(line);
        QCOMPARE(after.takes().size(), 1);
        const std::optional<QString> file = store.generatedAudioURL(after);
        QVERIFY(file && QFile::exists(*file));
        // All of it: the raw samples' every frame, and 0.2 s of silence.
        if (pcm) {
            const auto frames = audioFileFrameLength(*AudioFiles::shared(), *file);
            QVERIFY(frames);
            QCOMPARE(*frames, qint64(reply.body.size() / 2) + 8820);
        }
        QVERIFY(store.save());
        OrderedDiskWork::drain();
        // The reply's own files went once its take was stored.
        QCOMPARE(replyFiles(), QStringList{});
    }
};

QTEST_MAIN(TestProjectWindowReplyKills)
#include "tst_ProjectWindowReplyKills.moc"
