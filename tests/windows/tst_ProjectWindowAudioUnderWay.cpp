// A billed take or a recording of another Quillora (a real process) that is
// killed at any moment on its way into the project is offered at the next
// opening: just after it was stored and before any save or snapshot, while
// the project's disk is full, and after its project folder moved.

#include "ProjectWindowFixture.h"

#include "document/ProjectSessionProcess.h"
#include "model/AudioUnderWay.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeClock.h"
#include "support/LoopbackSpeechService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

const QString apiKey = QStringLiteral("sk_cut_off_0123456789abcdef0123456789abcdef");

class TestProjectWindowAudioUnderWay : public QObject {
    Q_OBJECT

private slots:
    void audioOfAKilledQuilloraIsOfferedWhateverTheMoment_data()
    {
        // Each run is one process: its commands, after "open", and then its
        // kill. "moved": the folder is elsewhere when the project opens
        // again; "away": it is elsewhere only while the launch cleans up.
        // "Discard": the unsaved changes are discarded, and the audio they
        // held is offered then.
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("answer");
        const QString unstored = QStringLiteral("Recover Unstored Audio?");
        const QString unsaved = QStringLiteral("Recover Unsaved Changes?");
        // A line generated against the stand-in of the speech service, the
        // other process stopping at a moment of its take's way (no question:
        // nothing to offer, and nothing left behind either).
        QTest::newRow("a take's reply just whole, the window's thread stopped")
            << QStringList{"service; speak whole"} << "" << unstored << false << "";
        QTest::newRow("a take's reply half written") << QStringList{"service; speak writing"} << "" << "" << false << "";
        QTest::newRow("a take's reply being converted")
            << QStringList{"service; speak converting"} << "" << unstored << false << "";
        QTest::newRow("a take's reply converted and gone")
            << QStringList{"service; speak converted"} << "" << unstored << false << "";
        QTest::newRow("a take only the snapshot held, changes discarded")
            << QStringList{"generate; edit One"} << "" << unsaved << false << "Discard";
        QTest::newRow("a recording only the snapshot held, changes discarded")
            << QStringList{"record; stop; edit One"} << "" << unsaved << true << "Discard";
        QTest::newRow("a recording added, its save refused, not saved")
            << QStringList{"record", "offer; answer add; replace; save; dont-save and stall"} << "" << unstored
            << true << "";
        QTest::newRow("a take waiting on a full disk, folder moved")
            << QStringList{"full; hold"} << "moved" << unstored << false << "";
        QTest::newRow("a take just stored") << QStringList{"generate and stall"} << "" << unstored << false << "";
        QTest::newRow("a recording just stopped") << QStringList{"record; stop and stall"} << "" << unstored << true << "";
        QTest::newRow("a recording just added to its line")
            << QStringList{"record", "offer; answer add and stall"} << "" << unstored << true << "";
        QTest::newRow("a take, then typing")
            << QStringList{"generate; edit One; edit One two; edit One two three"} << ""
            << "Recover Unsaved Changes?" << false << "";
        QTest::newRow("a take waiting on a full disk") << QStringList{"full; hold"} << "" << unstored << false << "";
        QTest::newRow("a recording under way on a full disk") << QStringList{"full; record"} << "" << unstored << true << "";
        QTest::newRow("a recording under way, folder moved") << QStringList{"record"} << "moved" << unstored << true << "";
        QTest::newRow("a take just stored, folder moved")
            << QStringList{"generate and stall"} << "moved" << unstored << false << "";
        QTest::newRow("a recording under way, folder away at the launch")
            << QStringList{"record"} << "away" << unstored << true << "";
    }
    void audioOfAKilledQuilloraIsOfferedWhateverTheMoment()
    {
        QFETCH(QStringList, runs);
        QFETCH(QString, folder);
        QFETCH(QString, question);
        QFETCH(bool, recording);
        QFETCH(QString, answer);
        // A caches folder of this test's own (the other process's too): the
        // clean-up a week on must not reach the files of tests beside it.
        QTemporaryDir caches;
        const QByteArray previousCaches = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
        const auto restoreCaches = qScopeGuard([&previousCaches] { qputenv("XDG_CACHE_HOME", previousCaches); });
        ProjectWindowFixture fixture;
        DialogPresenter::setShared(nullptr); // the real alerts
        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        // The first line speaks with a voice the stand-in knows.
        Project project(QStringLiteral("Cut Off"));
        const ProjectVoice voice{QUuid::createUuid(), QStringLiteral("21m00Tcm4TlvDq8ikWAM"), QStringLiteral("Rachel"),
                                 QStringLiteral("Narrator"), QStringLiteral("#E63D3D")};
        project.voices = {voice};
        project.lines.first().setVoiceId(voice.id);
        project.lines.first().setText(QStringLiteral("Cut off at the worst moment."));
        auto created = ProjectStore::createProject(fixture.folder.filePath(QStringLiteral("Cut Off")),
                                                   QStringLiteral("Cut Off"), project);
        QVERIFY(created);
        const StoredProject stored = *created;
        const QUuid line = stored.project.lines.constFirst().lineId();

        for (const QString &run : std::as_const(runs)) {
            ProjectSessionProcess other(stored.folder);
            QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
            for (QString command : run.split(QStringLiteral("; "))) {
                if (command == u"service")
                    command = QStringLiteral("service %1 %2").arg(speech.baseURL(), apiKey);
                const QString reply = other.askServing(command);
                QVERIFY2(!reply.startsWith(QStringLiteral("unknown")) && !reply.startsWith(QStringLiteral("not "))
                             && reply != u"<no answer>" && !reply.startsWith(QStringLiteral("added 0"))
                             && !reply.startsWith(QStringLiteral("offered 0")) && reply != u"finished",
                         qPrintable(command + QStringLiteral(": ") + reply));
            }
            other.killNow();
        }
        QCOMPARE(speech.problems(), QStringList{});

        QString opened = stored.folder;
        const QString elsewhere = fixture.folder.filePath(QStringLiteral("Moved Cut Off"));
        if (!folder.isEmpty()) {
            QVERIFY(QDir().rename(stored.folder, elsewhere));
            opened = elsewhere;
        }
        FakeClock weekLater;
        weekLater.setNow(QDateTime::currentDateTimeUtc().addDays(8));
        ProjectController::cleanUpTemporaryAudio(weekLater);
        if (folder == u"away") {
            QVERIFY(QDir().rename(elsewhere, stored.folder));
            opened = stored.folder;
        }
        const auto notes = [&opened] {
            QStringList names = folderEntries(ProjectStore::hiddenFolder(opened));
            names.removeIf([](const QString &name) { return !name.startsWith(QStringLiteral("audio-under-way-")); });
            return names + folderEntries(AudioUnderWay::registryFolder(StandardLocations::cachesFolder()));
        };
        if (question.isEmpty()) {
            // Killed while the reply was being written: no note names it,
            // and the launch leaves nothing of it.
            QCOMPARE(notes(), QStringList{});
            QStringList leftovers = folderEntries(StandardLocations::cachesFolder());
            leftovers.removeAll(QStringLiteral("Audio Under Way"));
            QCOMPARE(leftovers, QStringList{});
        }

        std::optional<bool> done;
        ProjectWindowController::openProject(opened, [&done](bool result) { done = result; });
        if (question.isEmpty()) {
            QTRY_VERIFY(done.value_or(false));
            // A question would be up by now.
            QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
            QCOMPARE(ProjectWindowController::openControllers().constFirst()->controller().line(line)->takes().size(),
                     0);
            return;
        }
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *asked = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(asked->text(), question);
        if (answer == u"Discard") {
            // The question counts what goes with the changes, and keeps it.
            QVERIFY2(asked->informativeText().contains(
                         QStringLiteral("The unsaved changes hold audio that the saved project doesn't (1 %1).")
                             .arg(recording ? QStringLiteral("recording") : QStringLiteral("generated take"))),
                     qPrintable(asked->informativeText()));
            QTest::mouseClick(ProjectWindowFixture::button(asked, answer), Qt::LeftButton);
            QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().size() == 1
                        && ProjectWindowFixture::shownMessageBoxes().constFirst() != asked);
            asked = ProjectWindowFixture::shownMessageBoxes().constFirst();
            question = QStringLiteral("Recover Unstored Audio?");
            QCOMPARE(asked->text(), question);
        }
        if (question == u"Recover Unstored Audio?")
            QVERIFY2(asked->informativeText().contains(QStringLiteral("\u201CCut Off\u201D")),
                     qPrintable(asked->informativeText()));
        const QString accept = question == u"Recover Unstored Audio?" ? QStringLiteral("Add to Project")
                                                                      : QStringLiteral("Recover");
        QTest::mouseClick(ProjectWindowFixture::button(asked, accept), Qt::LeftButton);
        QTRY_VERIFY(done.value_or(false));
        // Nothing is offered twice: a second question would be up by now.
        QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());

        ProjectController &store = ProjectWindowController::openControllers().constFirst()->controller();
        const ProjectLine after = *store.line(line);
        const std::optional<QString> file = recording ? store.directionAudioURL(after) : store.generatedAudioURL(after);
        QCOMPARE(recording ? after.sourceRecordings().size() : after.takes().size(), 1);
        QVERIFY(file && QFile::exists(*file));
        QVERIFY2(file->startsWith(opened + u'/'), qPrintable(*file));
        QVERIFY(store.save());
        const auto reloaded = ProjectStore::loadProject(opened);
        QVERIFY(reloaded);
        const ProjectLine saved = reloaded->project.lines.constFirst();
        QCOMPARE(recording ? saved.sourceRecordings().size() : saved.takes().size(), 1);
        // Once saved, nothing of it is noted any more.
        OrderedDiskWork::drain();
        QCOMPARE(notes(), QStringList{});
    }
};

QTEST_MAIN(TestProjectWindowAudioUnderWay)
#include "tst_ProjectWindowAudioUnderWay.moc"
