/*
 * Tests the "Check for Updates…" menu item and the alerts that report a check's result. The item's
 * enabled state must follow the updater's ability to start a check, and a disabled item starts
 * nothing. Each outcome kind must produce exactly one alert with a single OK button. A full run
 * reads a feed URL from preferences, fetches it from a local loopback server and reports the newer
 * version. Tests that expect alerts install a shared scripted presenter first, so the alert is
 * captured instead of shown.
 */
#include "app/CheckForUpdatesView.h"
#include "app/UpdaterController.h"
#include "platform/system/Preferences.h"
#include "platform/testing/ScriptedSoftwareUpdater.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

class TestCheckForUpdatesView : public QObject {
    Q_OBJECT

private slots:
    // Clearing the shared presenter after each test keeps one test's presenter from catching the
    // alerts of the next.
    void cleanup() { DialogPresenter::setShared(nullptr); }

    void theItemIsEnabledOnlyWhileACheckMayStart()
    {
        ScriptedSoftwareUpdater updater;
        QMenu menu;
        CheckForUpdatesView view(updater);
        menu.addAction(view.action());
        QAction *item = view.action();
        QCOMPARE(item->text(), QStringLiteral("Check for Updates\u2026"));
        QVERIFY(item->shortcut().isEmpty());
        QVERIFY(!item->isEnabled());
        // Triggering while disabled must not reach the updater, so the check count stays at zero.
        item->trigger();
        QCOMPARE(updater.checkCount, 0);

        updater.setCanCheckForUpdates(true);
        QVERIFY(item->isEnabled());
        item->trigger();
        QCOMPARE(updater.checkCount, 1);
        updater.setCanCheckForUpdates(false);
        QVERIFY(!item->isEnabled());

        // A view made while the updater can check starts enabled.
        updater.setCanCheckForUpdates(true);
        // This view is built after the updater can already check, so its enabled state has to come
        // from its initial read, not from a later change notice.
        CheckForUpdatesView later(updater);
        QVERIFY(later.viewModel().canCheckForUpdates());
        QVERIFY(later.action()->isEnabled());
    }

    void everyOutcomeIsToldInAnAlert_data()
    {
        QTest::addColumn<UpdateCheckOutcome::Kind>("kind");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        QTest::newRow("newer") << UpdateCheckOutcome::Kind::UpdateAvailable << QString()
                               << "A new version of Quillora is available."
                               << "Quillora 1.9 is available; you have 1.8.3.";
        QTest::newRow("same") << UpdateCheckOutcome::Kind::UpToDate << QString() << "You\u2019re up to date."
                              << "Quillora 1.8.3 is the newest version available.";
        QTest::newRow("no feed") << UpdateCheckOutcome::Kind::NotConfigured << QString()
                                 << "Update checks are not set up."
                                 << "No update feed address is configured, so Quillora did not check for updates.";
        // For a failure, the failure text becomes the informative text unchanged, markup included.
        QTest::newRow("failed") << UpdateCheckOutcome::Kind::Failed << "The update feed <b>could not</b> be read."
                                << "Quillora couldn\u2019t check for updates."
                                << "The update feed <b>could not</b> be read.";
    }
    void everyOutcomeIsToldInAnAlert()
    {
        QFETCH(UpdateCheckOutcome::Kind, kind);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        auto presenter = ScriptedDialogPresenter::installShared();
        ScriptedSoftwareUpdater updater;
        UpdaterController controller(updater);
        UpdateCheckOutcome outcome;
        outcome.kind = kind;
        outcome.currentVersion = QStringLiteral("1.8.3");
        // Only an available update gets a differing latest version, so "1.9" against "1.8.3"
        // yields "Quillora 1.9 is available; you have 1.8.3."
        outcome.latestVersion = kind == UpdateCheckOutcome::Kind::UpdateAvailable ? QStringLiteral("1.9")
                                                                                  : QStringLiteral("1.8.3");
        outcome.failure = failure;
        // The scripted updater reports the outcome as a finished check, and the controller turns
        // it into an alert.
        updater.finishCheck(outcome);
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        const AlertRequest &alert = presenter->pendingAlerts().front().request;
        QCOMPARE(alert.text, text);
        QCOMPARE(alert.informativeText, informative);
        QCOMPARE(alert.buttons.size(), std::size_t(1));
        QCOMPARE(alert.buttons.front().title, QStringLiteral("OK"));
        // Answers with the only button, index 0, so the alert is not left pending.
        presenter->answerAlert(0);
    }

    void theMenuItemChecksTheConfiguredFeedAndTellsTheUser()
    {
        auto presenter = ScriptedDialogPresenter::installShared();
        QTemporaryDir folder;
        Preferences preferences(folder.filePath(QStringLiteral("preferences.ini")));
        LoopbackSpeechService feed;
        QVERIFY(feed.listen());
        // The feed URL points at the loopback server, which answers GET /version.json once with
        // version 99.0.
        preferences.setString(PreferenceKey::updateFeedURL, feed.baseURL() + QStringLiteral("/version.json"));
        ScriptedReply reply;
        reply.body = "{\"version\": \"99.0\"}";
        feed.enqueueReply("GET", QStringLiteral("/version.json"), reply);

        // Here the controller builds its own updater from the current version and preferences,
        // instead of wrapping a scripted one.
        UpdaterController controller(QStringLiteral("0.1.0"), &preferences);
        CheckForUpdatesView view(controller.updater());
        QVERIFY(view.action()->isEnabled());
        view.action()->trigger();
        // While the check is in flight the item is disabled, and it is enabled again once the
        // alert is shown.
        QVERIFY(!view.action()->isEnabled());
        QUILLORA_WAIT_FOR(!presenter->pendingAlerts().empty());
        QCOMPARE(presenter->pendingAlerts().front().request.informativeText,
                 QStringLiteral("Quillora 99.0 is available; you have 0.1.0."));
        QVERIFY(view.action()->isEnabled());
        // Exactly one request reaching the feed shows that one trigger made one fetch.
        QCOMPARE(feed.requests().size(), 1);
    }
};

QTEST_MAIN(TestCheckForUpdatesView)
#include "tst_CheckForUpdatesView.moc"
