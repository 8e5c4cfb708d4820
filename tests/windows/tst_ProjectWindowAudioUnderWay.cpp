// A billed take or a recording of another Quillora (a real process) that is
// killed at any moment on its way into the project is offered at the next
// opening: just after it was stored and before any save or snapshot, while
// the project's disk is full, and after its project folder moved.

#include "ProjectWindowFixture.h"

#include "document/ProjectSessionProcess.h"
#include "model/AudioUnderWay.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeClock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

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
        QTest::newRow("a take's reply just whole") << QStringList{"reply and stall"} << "" << unstored << false << "";
        QTest::newRow("a take's reply converted")
            << QStringList{"reply; convert and stall"} << "" << unstored << false << "";
        QTest::newRow("a take's reply handed over")
            << QStringList{"reply; convert; take and stall"} << "" << unstored << false << "";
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
        const StoredProject stored = fixture.makeProject(QStringLiteral("Cut Off"));
        const QUuid line = stored.project.lines.constFirst().lineId();

        for (const QString &run : std::as_const(runs)) {
            ProjectSessionProcess other(stored.folder);
            QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
            for (const QString &command : run.split(QStringLiteral("; "))) {
                const QString reply = other.ask(command);
                QVERIFY2(!reply.startsWith(QStringLiteral("unknown")) && !reply.startsWith(QStringLiteral("not "))
                             && reply != u"<no answer>" && !reply.startsWith(QStringLiteral("added 0"))
                             && !reply.startsWith(QStringLiteral("offered 0")),
                         qPrintable(command + QStringLiteral(": ") + reply));
            }
            other.killNow();
        }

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

        std::optional<bool> done;
        ProjectWindowController::openProject(opened, [&done](bool result) { done = result; });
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
        QStringList notes = folderEntries(ProjectStore::hiddenFolder(opened));
        notes.removeIf([](const QString &name) { return !name.startsWith(QStringLiteral("audio-under-way-")); });
        QCOMPARE(notes, QStringList{});
        QCOMPARE(folderEntries(AudioUnderWay::registryFolder(StandardLocations::cachesFolder())), QStringList{});
    }
};

QTEST_MAIN(TestProjectWindowAudioUnderWay)
#include "tst_ProjectWindowAudioUnderWay.moc"
