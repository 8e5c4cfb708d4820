// A take's reply goes into a file of its own from its first byte, named for
// its line before that byte: another Quillora (a real process running the
// real pipeline) killed at any moment after the reply came whole leaves the
// take to be offered at the next opening, and one killed while the reply was
// still coming is told that the take was cut short, never left to guess.

#include "ProjectWindowFixture.h"

#include "document/ProjectSessionProcess.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "model/ProjectStore.h"
#include "service/ElevenLabsService.h"
#include "windows/WindowHooks.h"
#include "model/AudioUnderWay.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/system/Keychain.h"
#include "platform/testing/FakeKeychain.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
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
    return AudioFixtures::shared().mp3Body(bytes);
}

// The reply files in the caches folder (each with its head beside it).
// The opening told of a take killed while it was arriving: what of it had
// come, or been kept, in the words for it.
bool toldWhatHadCome(const ProjectWindowFixture::ShownAlert &alert)
{
    const QString told = alert.informativeText();
    if (told.contains(QStringLiteral("Nothing of its take had come from ElevenLabs yet")))
        return alert.text() == u"Generation Didn't Finish";
    return alert.text() == u"Generated Audio Couldn't Be Recovered"
        && (told.contains(QStringLiteral("Only part of its take had come from ElevenLabs"))
            || told.contains(QStringLiteral("Only part of its take was kept")));
}

// Kills another Quillora once: now, or, for a `kill` that is a number of
// milliseconds, that long after the stand-in's last byte (on a timer of
// this thread).
class KillAfterLastByte {
public:
    KillAfterLastByte(ProjectSessionProcess &other, LoopbackHttpServer &speech, const QString &kill)
        : processId_(pid_t(other.processId()))
    {
        later_.setSingleShot(true);
        later_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&later_, &QTimer::timeout, [this] { now(); });
        QObject::connect(&speech, &LoopbackHttpServer::replyWritten, &later_, [this, kill] {
            sent_ = true;
            bool number = false;
            const int after = kill.toInt(&number);
            if (!number)
                return;
            if (after == 0)
                now();
            else
                later_.start(after);
        });
    }
    void now()
    {
        if (!std::exchange(killed_, true))
            ::kill(processId_, SIGKILL);
    }
    bool killed() const { return killed_; }
    // The stand-in sent its last byte.
    bool sent() const { return sent_; }

private:
    pid_t processId_;
    QTimer later_;
    bool killed_ = false;
    bool sent_ = false;
};

QStringList replyFiles()
{
    QStringList files = folderEntries(StandardLocations::cachesFolder()).filter(QStringLiteral("_reply_"));
    files.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".head")); });
    for (QString &name : files)
        name = FileSystem::childPath(StandardLocations::cachesFolder(), name);
    return files;
}

// Keeps what the opening offers of a killed take: the unsaved changes a
// snapshot holds it in, then any note of it the snapshot left to be taken
// too, or the unstored audio; its take stored on `line` by the time this
// returns.
void keepOffered(const ProjectWindowFixture::ShownAlert &asked, const std::optional<bool> &done, const QUuid &line)
{
    const bool unsaved = asked.text() == u"Recover Unsaved Changes?";
    ProjectWindowFixture::answerAlert(asked, unsaved ? QStringLiteral("Recover") : QStringLiteral("Add to Project"));
    QTRY_VERIFY_WITH_TIMEOUT(done.value_or(false), 60000);
    if (unsaved)
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    if (const QList<ProjectWindowFixture::ShownAlert> more = ProjectWindowFixture::shownAlerts(); !more.isEmpty()) {
        QCOMPARE(more.constFirst().text(), QStringLiteral("Recover Unstored Audio?"));
        ProjectWindowFixture::answerAlert(more.constFirst(), QStringLiteral("Add to Project"));
    }
    QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
    ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
    store.finishStoringTakes();
    const ProjectLine after = *store.line(line);
    QCOMPARE(after.takes().size(), 1);
    const std::optional<QString> file = store.generatedAudioURL(after);
    QVERIFY(file && QFile::exists(*file));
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
        // The project moved elsewhere before it opens again: its notes go
        // with it.
        QTest::newRow("1 MB of MP3, whole in its file, the project moved")
            << false << qsizetype(1 << 20) << false << "whole, moved" << "offered";
        QTest::newRow("1 MB of MP3 in chunks, whole in its file")
            << false << qsizetype(1 << 20) << true << "whole" << "offered";
        QTest::newRow("1 MB of raw samples, whole in its file")
            << true << qsizetype(1 << 20) << false << "whole" << "offered";
        QTest::newRow("50 MB of raw samples, whole in its file")
            << true << qsizetype(50 << 20) << false << "whole" << "offered";
        QTest::newRow("1 MB of MP3, half in its file") << false << qsizetype(1 << 20) << false << "half" << "cut";
        QTest::newRow("1 MB of MP3 in chunks, all but the chunks' end")
            << false << qsizetype(1 << 20) << true << "unended" << "cut";
        for (const int after : {0, 5, 10, 15, 20, 30, 40, 50})
            QTest::addRow("1 MB of MP3, %d ms after the stand-in's last byte", after)
                << false << qsizetype(1 << 20) << false << QString::number(after) << "offered or cut";
        for (const int after : {0, 10, 25, 50})
            QTest::addRow("50 MB of raw samples, %d ms after the stand-in's last byte", after)
                << true << qsizetype(50 << 20) << false << QString::number(after) << "offered or cut";
        // The disk so busy that the body's file lags behind the socket.
        for (const int after : {0, 20, 400})
            QTest::addRow("1 MB of MP3 on a busy disk, %d ms after the stand-in's last byte", after)
                << false << qsizetype(1 << 20) << false << QStringLiteral("busy %1").arg(after) << "offered or cut";
        QTest::newRow("50 MB of raw samples on a busy disk, 300 ms after the stand-in's last byte")
            << true << qsizetype(50 << 20) << false << "busy 300" << "offered or cut";
        // Converted, and its reply let go of before the take's own note
        // names the conversion: a kill then would leave nothing named.
        QTest::newRow("1 MB of MP3, converted, before the take's own note")
            << false << qsizetype(1 << 20) << false << "before the take's note" << "offered";
    }
    void aTakeIsOfferedFromItsLastByteOn()
    {
        QFETCH(bool, pcm);
        QFETCH(qsizetype, bytes);
        QFETCH(bool, chunked);
        QFETCH(QString, kill);
        QFETCH(QString, outcome);
        const bool busy = kill.startsWith(u"busy ");
        if (busy)
            kill = kill.mid(5);
        const bool moved = kill.endsWith(u", moved");
        if (moved)
            kill.chop(7);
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
            if (kill == u"before the take's note")
                QCOMPARE(other.ask(QStringLiteral("stall-before-take-note")), QStringLiteral("armed"));
            if (busy)
                QCOMPARE(other.ask(QStringLiteral("busy-disk")), QStringLiteral("busy"));
            KillAfterLastByte killer(other, speech, kill);
            const auto killOther = [&killer] { killer.now(); };
            QCOMPARE(other.askServing(QStringLiteral("speak")), QStringLiteral("speaking"));
            // Or by what the reply's file says of itself.
            const auto arrived = [] {
                const QStringList files = replyFiles();
                return files.size() == 1 ? HttpBodyFile::arrivalOf(files.constFirst()) : std::nullopt;
            };
            if (kill == u"whole") {
                QVERIFY(pollUntil([&] { return arrived() && arrived()->isWhole(); }, 60000, 1));
                killOther();
            } else if (kill == u"before the take's note") {
                QCOMPARE(other.nextAnswerServing(), QStringLiteral("stalled"));
                killOther();
            } else if (kill == u"half" || kill == u"unended") {
                const qint64 until = kill == u"half" ? reply.body.size() / 2 : reply.body.size();
                QVERIFY(pollUntil([&] { return arrived() && arrived()->received >= until; }, 60000, 1));
                killOther();
            } else {
                QVERIFY(waitUntil([&] { return killer.killed(); }, 120000));
            }
            other.killNow();
            QVERIFY(killer.sent() || kill == u"half" || kill == u"unended" || kill.startsWith(u"before"));
        }
        QCOMPARE(speech.problems(), QStringList{});

        std::optional<bool> done;
        QString folder = stored.folder;
        if (moved) {
            folder = stored.folder + QStringLiteral(" Moved");
            QVERIFY(QDir().rename(stored.folder, folder));
        }
        ProjectWindowController::openProject(folder, [&done](bool result) { done = result; });
        QTRY_COMPARE_WITH_TIMEOUT(ProjectWindowFixture::shownAlerts().size(), 1, 60000);
        const ProjectWindowFixture::ShownAlert asked = ProjectWindowFixture::shownAlerts().constFirst();
        // Kept in a snapshot of the unsaved changes, when the kill came late
        // enough for one to hold the take.
        const bool unsaved = asked.text() == u"Recover Unsaved Changes?" && outcome != u"cut";
        const bool offered = asked.text() == u"Recover Unstored Audio?" || unsaved;
        if (outcome == u"offered")
            QVERIFY2(offered, qPrintable(asked.text() + u' ' + asked.informativeText()));
        else if (outcome == u"cut")
            QVERIFY2(!offered, qPrintable(asked.text()));
        if (!offered) {
            // Said, never left to guess: only part of the take had come (or,
            // killed before it read the stand-in's bytes, none of it).
            const QString told = asked.informativeText();
            if (outcome == u"cut") {
                QCOMPARE(asked.text(), QStringLiteral("Generated Audio Couldn't Be Recovered"));
                QVERIFY2(told.contains(QStringLiteral("Only part of its take had come from ElevenLabs")), qPrintable(told));
            } else {
                QVERIFY2(toldWhatHadCome(asked), qPrintable(asked.text() + u' ' + told));
            }
            ProjectWindowFixture::answerAlert(asked, QStringLiteral("OK"));
            QTRY_VERIFY(done.value_or(false));
            QTRY_VERIFY(ProjectWindowFixture::shownAlerts().isEmpty());
            const ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
            QCOMPARE(store.line(line)->takes().size(), 0);
            // Nothing of it is left behind.
            QCOMPARE(replyFiles(), QStringList{});
            QCOMPARE(AudioUnderWay::abandoned(folder).size(), 0);
            return;
        }
        keepOffered(asked, done, line);
        if (QTest::currentTestFailed())
            return;
        ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        const std::optional<QString> file = store.generatedAudioURL(*store.line(line));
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

    void aTakeIsNeverLostInSilenceWhenADiskIsFull_data()
    {
        // "caches": the caches folder's disk holds the reply but not its
        // WAV; "both": neither it nor the project's disk has room for the
        // WAV (room is freed before the project opens again); "reply": the
        // caches folder's disk has no room even for the reply's file, which
        // goes to the project's working folder; "nowhere": nor has the
        // project's disk, and the reply goes on in memory. The
        // kill comes before the take's own note names its conversion, once
        // the take waits for room, or some milliseconds after the
        // stand-in's last byte. "offered": "Recover Unstored Audio?";
        // "kept": that, or "Recover Unsaved Changes?" once a snapshot holds
        // the take; "told": that, or the lost take told by its line. A kill
        // timed from the stand-in's last byte may come before the process
        // read it all: then what had come (part of it, nothing) is told.
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("kill");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no room for the WAV in the caches, before the take's own note")
            << "caches" << "before the take's note" << "offered";
        for (const int after : {0, 150, 400, 800})
            QTest::addRow("no room for the WAV in the caches, %d ms after the stand-in's last byte", after)
                << "caches" << QString::number(after) << "kept";
        QTest::newRow("no room for the WAV anywhere, once it waits") << "both" << "waiting" << "offered";
        for (const int after : {0, 300})
            QTest::addRow("no room for the WAV anywhere, %d ms after the stand-in's last byte", after)
                << "both" << QString::number(after) << "offered";
        for (const int after : {0, 150})
            QTest::addRow("no room for the reply in the caches, %d ms after the stand-in's last byte", after)
                << "reply" << QString::number(after) << "kept";
        QTest::newRow("no room for the reply anywhere, 150 ms after the stand-in's last byte")
            << "nowhere" << "150" << "told";
    }
    // A paid take whose reply or conversion finds no room is kept in a file
    // that its note names at every moment: a kill, whenever it comes, leaves
    // it offered at the next opening, or, where no file of it could be made,
    // told by its line, never passed over.
    void aTakeIsNeverLostInSilenceWhenADiskIsFull()
    {
        QFETCH(QString, full);
        QFETCH(QString, kill);
        QFETCH(QString, outcome);
        const OwnCachesFolder caches;
        // 1 MB of MP3 is some 4 MB of WAV.
        const bool noRoomForTheReply = full == u"reply" || full == u"nowhere";
        SmallDisk cachesDisk(StandardLocations::cachesFolder(), noRoomForTheReply ? 256 * 1024 : 2 << 20);
        if (!cachesDisk.isMounted())
            QSKIP(qPrintable(cachesDisk.problem()));
        ProjectWindowFixture fixture;
        std::unique_ptr<SmallDisk> projectDisk;
        QString projectsFolder = fixture.folder.path();
        if (full == u"both" || full == u"nowhere") {
            projectsFolder = fixture.folder.filePath(QStringLiteral("small"));
            projectDisk = std::make_unique<SmallDisk>(projectsFolder, 1 << 20);
            QVERIFY2(projectDisk->isMounted(), qPrintable(projectDisk->problem()));
        }
        DialogPresenter::setShared(nullptr); // the real alerts
        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        const QString text = QStringLiteral("No room for it anywhere, or so it seemed.");
        const StoredProject stored = fixture.makeVoicedProject(QStringLiteral("Cut Off"), text, projectsFolder);
        const ProjectVoice voice = stored.project.voices.constFirst();
        const QUuid line = stored.project.lines.constFirst().lineId();
        ScriptedReply reply;
        reply.body = takeBody(false, 1 << 20);
        reply.contentType = "audio/mpeg";
        speech.enqueueReply("POST", QStringLiteral("/v1/text-to-speech/") + voice.elevenLabsVoiceId, reply);

        {
            ProjectSessionProcess other(stored.folder);
            QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
            QCOMPARE(other.askServing(QStringLiteral("service %1 %2").arg(speech.baseURL(), apiKey)),
                     QStringLiteral("service"));
            if (kill == u"before the take's note")
                QCOMPARE(other.ask(QStringLiteral("stall-before-take-note")), QStringLiteral("armed"));
            KillAfterLastByte killer(other, speech, kill);
            QCOMPARE(other.askServing(QStringLiteral("speak")), QStringLiteral("speaking"));
            if (kill == u"before the take's note" || kill == u"waiting") {
                QCOMPARE(other.nextAnswerServing(),
                         kill == u"waiting" ? QStringLiteral("finished") : QStringLiteral("stalled"));
                killer.now();
            } else {
                QVERIFY(waitUntil([&] { return killer.killed(); }, 120000));
            }
            other.killNow();
        }
        QCOMPARE(speech.problems(), QStringList{});
        // The user frees some room, then opens the project again.
        QVERIFY(cachesDisk.resize(64 << 20));
        if (projectDisk)
            QVERIFY(projectDisk->resize(64 << 20));

        std::optional<bool> done;
        ProjectWindowController::openProject(stored.folder, [&done](bool result) { done = result; });
        QTRY_COMPARE_WITH_TIMEOUT(ProjectWindowFixture::shownAlerts().size(), 1, 60000);
        const ProjectWindowFixture::ShownAlert asked = ProjectWindowFixture::shownAlerts().constFirst();
        const QString question = asked.text();
        if (question == u"Generated Audio Couldn't Be Recovered" || question == u"Generation Didn't Finish") {
            // A kill before the last byte was in (only part of it had
            // come), or where no file of it could be kept: told by its
            // line, and its row marked.
            bool timed = false;
            kill.toInt(&timed);
            const QString told = asked.informativeText();
            QVERIFY2(timed, qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("Line 1 of \u201CScript 1\u201D: \u201C") + text.left(20)),
                     qPrintable(told));
            QVERIFY2(toldWhatHadCome(asked)
                         || (outcome == u"told" && told.contains(QStringLiteral("Nothing of its take was kept on disk"))),
                     qPrintable(told));
            ProjectWindowFixture::answerAlert(asked, QStringLiteral("OK"));
            QTRY_VERIFY(done.value_or(false));
            ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
            QVERIFY(store.runtimeState(line) && store.runtimeState(line)->generationFailure);
            QCOMPARE(AudioUnderWay::abandoned(stored.folder).size(), 0);
            return;
        }
        const bool unsaved = question == u"Recover Unsaved Changes?";
        QVERIFY2(question == u"Recover Unstored Audio?" || (unsaved && outcome != u"offered"),
                 qPrintable(question + u' ' + asked.informativeText()));
        keepOffered(asked, done, line);
        if (QTest::currentTestFailed())
            return;
        ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        QVERIFY(store.save());
        OrderedDiskWork::drain();
        // Nothing of it is left behind, in the caches folder or the project.
        QCOMPARE(replyFiles(), QStringList{});
        QCOMPARE(folderEntries(ProjectStore::workingAudioFolder(stored.folder)).filter(QStringLiteral("tts_")),
                 QStringList{});
    }

    void aTakeCutOffBeforeAnyOfItCameIsToldByItsLine()
    {
        // Each line's generation killed at a moment of its way: its request
        // with the service, which has sent nothing yet; or its reply's file
        // not made yet (the request not sent).
        const OwnCachesFolder caches;
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        ProjectWindowViews::setEditorFactory([](const ProjectWindowServices &services, QWidget *parent) -> QWidget * {
            return new ScriptEditorView(ScriptEditorEnvironment{services.controller, services.elevenLabsService,
                                                                services.dawManager, &services.playbackController},
                                        parent);
        });
        Keychain::setShared(std::make_shared<FakeKeychain>());
        const auto restore = qScopeGuard([] {
            ProjectWindowFixture::closeEverything();
            ProjectWindowViews::setEditorFactory({});
            Keychain::setShared(nullptr);
        });
        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        const QStringList texts{QStringLiteral("Held by the service until the very end of it all."),
                                QStringLiteral("Never even sent, as it turned out."),
                                QStringLiteral("This one was never asked for.")};
        StoredProject stored = fixture.makeVoicedProject(QStringLiteral("Cut Off"), texts.at(0));
        Project project = stored.project;
        for (const QString &more : texts.mid(1)) {
            ProjectLine added(project.lines.size());
            added.setText(more);
            added.setVoiceId(project.voices.constFirst().id);
            project.lines.append(added);
            project.tabs.first().lineIds.append(added.lineId());
        }
        QVERIFY(ProjectStore::saveProject(project, stored.folder, stored.projectFile));
        const QString path = QStringLiteral("/v1/text-to-speech/") + project.voices.constFirst().elevenLabsVoiceId;
        const QUuid held = project.lines.at(0).lineId();
        const QUuid unsent = project.lines.at(1).lineId();
        speech.setHolding(path, true);
        for (const QUuid &line : {held, unsent}) {
            ProjectSessionProcess other(stored.folder);
            QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
            QCOMPARE(other.askServing(QStringLiteral("service %1 %2").arg(speech.baseURL(), apiKey)),
                     QStringLiteral("service"));
            if (line == unsent)
                QCOMPARE(other.ask(QStringLiteral("stall-before-reply-file")), QStringLiteral("armed"));
            QCOMPARE(other.askServing(QStringLiteral("speak ") + line.toString(QUuid::WithoutBraces)),
                     QStringLiteral("speaking"));
            if (line == held)
                QVERIFY(waitUntil([&] { return speech.heldCount(path) == 1; }, 60000));
            else
                QCOMPARE(other.nextAnswerServing(), QStringLiteral("stalled"));
            other.killNow();
        }
        QCOMPARE(speech.requestCount(path), 1); // the second never left

        // The window's client speaks with the stand-in.
        fixture.preferences->setString(PreferenceKey::speechServiceBaseURL, speech.baseURL());
        std::optional<bool> done;
        ProjectWindowController::openProject(stored.folder, [&done](bool result) { done = result; });
        QTRY_VERIFY(done.has_value());
        QVERIFY(*done);
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        AlertCard *card = ProjectWindowFixture::shownCard();
        QVERIFY(card);
        const QString told = card->informativeText();
        // What happened to each, by where its line is and how it begins;
        // nothing claimed that is not known.
        QVERIFY2(told.startsWith(QStringLiteral("Quillora quit unexpectedly while 2 lines were being generated.")),
                 qPrintable(told));
        // A line by its first words, as the generation alert names it.
        const auto named = [](int at, const QString &text) {
            return QStringLiteral("Line %1 of \u201CScript 1\u201D: \u201C%2\u2026\u201D").arg(at).arg(text.left(32).trimmed());
        };
        QVERIFY2(told.contains(named(1, texts.at(0)) + QStringLiteral("\nNothing of its take had come from ElevenLabs yet.")),
                 qPrintable(told));
        QVERIFY2(told.contains(named(2, texts.at(1))
                               + QStringLiteral("\nNothing of its take was kept on disk: if ElevenLabs made it, it is lost.")),
                 qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("part of")), qPrintable(told));
        QVERIFY2(!told.contains(texts.at(2).left(12)), qPrintable(told));
        // Their rows show it until they generate.
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        QVERIFY(editor);
        const auto marked = [&](const QUuid &line) {
            QWidget *mark = editor->lineList()->slotFor(line)->row()->findChild<QWidget *>(
                QStringLiteral("generationFailureMark"));
            return mark && mark->isVisible();
        };
        QTRY_VERIFY(marked(held) && marked(unsent));
        QVERIFY(!marked(project.lines.at(2).lineId()));
        ProjectWindowFixture::answerCard(card, QStringLiteral("OK"));
        QVERIFY(marked(held) && marked(unsent));

        // Generated again, a line's mark goes; the other's stays.
        speech.setHolding(path, false);
        speech.releaseHeld(path);
        ElevenLabsService &service = window->elevenLabsService();
        service.setApiKey(apiKey);
        bool connected = false;
        service.connect(true, [&] { connected = true; });
        QVERIFY(waitUntil([&] { return connected; }));
        QVERIFY(service.isAuthenticated());
        editor->model().generateRow(unsent);
        ProjectController &store = window->controller();
        QVERIFY2(waitUntil([&] { return store.line(unsent)->takes().size() == 1; }, 60000),
                 qPrintable(editor->model().pipeline().generateError().value_or(QString())));
        QTRY_VERIFY(!marked(unsent));
        QVERIFY(marked(held));
    }
};

QTEST_MAIN(TestProjectWindowReplyKills)
#include "tst_ProjectWindowReplyKills.moc"
