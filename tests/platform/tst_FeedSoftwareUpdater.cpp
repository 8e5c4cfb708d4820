/*
 * Tests the feed-based software updater against a loopback HTTP server that answers with scripted
 * replies, holds requests, drops connections and records what was asked. Each test gets a fresh
 * preferences file whose feed address points at that server, and a fake clock drives the check's
 * timeout. A check asks for one JSON feed, compares its version with the running one as dotted
 * numbers, and reports through checkFinished an outcome of update available, up to date, not
 * configured or failed with a message for the user. Redirects, size limits, unsafe addresses, the
 * start and idle rules and an updater destroyed mid-check are covered too.
 */
#include "platform/system/FeedSoftwareUpdater.h"
#include "platform/system/Preferences.h"
#include "platform/formats/VersionFeed.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// The feed's path on the server; init points the preference at the server's base URL plus this
// path.
const QString feedPath = QStringLiteral("/quillora/version.json");

// Builds a plain reply with the given body and status, 200 unless told otherwise.
ScriptedReply feedReply(const QByteArray &body, int status = 200)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

} // namespace

class TestFeedSoftwareUpdater : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<LoopbackSpeechService> server;
    FakeClock clock;

    // Builds the updater over this test's preferences and the shared fake clock and starts it,
    // since a check before startUpdater asks nothing.
    std::unique_ptr<FeedSoftwareUpdater> makeUpdater(const QString &currentVersion = QStringLiteral("1.8.3"))
    {
        auto updater = std::make_unique<FeedSoftwareUpdater>(currentVersion, *preferences, clock);
        updater->startUpdater();
        return updater;
    }

    // Runs one check to its end and answers how it ended.
    static UpdateCheckOutcome check(FeedSoftwareUpdater &updater)
    {
        // The spy is made before the check starts so no emission can be missed.
        QSignalSpy finished(&updater, &SoftwareUpdater::checkFinished);
        updater.checkForUpdates();
        // A check that doesn't finish within waitUntil's limit gives a default-constructed
        // outcome, which the callers' comparisons then reject.
        if (!waitUntil([&] { return !finished.isEmpty(); }))
            return {};
        // The outcome is the first argument of the first checkFinished emission.
        return finished.first().first().value<UpdateCheckOutcome>();
    }

private slots:
    // Registered so QSignalSpy can store UpdateCheckOutcome arguments and hand them back.
    void initTestCase() { qRegisterMetaType<UpdateCheckOutcome>(); }

    void init()
    {
        // A new numbered preferences file per test, so no test sees settings left by another.
        static int file = 0;
        preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("p%1.ini").arg(++file)));
        // A new server per test, so queued replies and recorded requests start empty.
        server = std::make_unique<LoopbackSpeechService>();
        QVERIFY(server->listen());
        preferences->setString(PreferenceKey::updateFeedURL, server->baseURL() + feedPath);
    }

    void releaseNumbersCompareByTheirParts_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        QTest::newRow("patch") << "1.8.3" << "1.8.4" << -1;
        // 1.10 is newer than 1.9.9 because 10 > 9 as numbers, though "1.1" would sort before "1.9"
        // as text.
        QTest::newRow("numeric, not textual") << "1.10" << "1.9.9" << 1;
        // Missing parts count as zero, so 2.4 equals 2.4.0.0.
        QTest::newRow("missing parts are zero") << "2.4" << "2.4.0.0" << 0;
        QTest::newRow("leading zeros") << "2.04" << "2.4" << 0;
        QTest::newRow("major") << "10" << "9.99" << 1;
    }
    void releaseNumbersCompareByTheirParts()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        const auto a = ReleaseVersion::parse(left);
        const auto b = ReleaseVersion::parse(right);
        QVERIFY(a && b);
        const auto comparison = *a <=> *b;
        // Folds the three-way comparison into -1, 0 or 1 to compare with the row.
        QCOMPARE(comparison < 0 ? -1 : comparison > 0 ? 1 : 0, order);
    }

    void onlyPlainReleaseNumbersAreAccepted_data()
    {
        QTest::addColumn<QString>("text");
        // Empty parts, five parts, prefixes and suffixes, signs, surrounding spaces, a ten-digit
        // number, full-width digits and a comma are each refused.
        for (const char *text : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "v1.2", "1.2-beta", " 1.2", "1.2 ",
                                 "+1", "-1", "1234567890", "１.２", "1,2"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    void onlyPlainReleaseNumbersAreAccepted()
    {
        QFETCH(QString, text);
        QVERIFY(!ReleaseVersion::parse(text));
    }

    void tellsWhetherTheFeedNamesANewerRelease_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<UpdateCheckOutcome::Kind>("kind");
        QTest::addColumn<QString>("latest");
        QTest::newRow("newer") << QByteArray("{\"version\": \"1.9\"}") << UpdateCheckOutcome::Kind::UpdateAvailable
                               << "1.9";
        // Keys other than version are ignored, and a download address the feed names is not
        // fetched.
        QTest::newRow("newer patch, other keys ignored")
            << QByteArray("{\"version\": \"1.8.10\", \"notes\": \"Faster.\", \"download\": \"https://x/q.tar\"}")
            << UpdateCheckOutcome::Kind::UpdateAvailable << "1.8.10";
        QTest::newRow("same") << QByteArray("{\"version\": \"1.8.3\"}") << UpdateCheckOutcome::Kind::UpToDate
                              << "1.8.3";
        QTest::newRow("same, written shorter")
            << QByteArray("{\"version\": \"1.8.3.0\"}") << UpdateCheckOutcome::Kind::UpToDate << "1.8.3.0";
        QTest::newRow("older") << QByteArray("{\"version\": \"1.7.9\"}") << UpdateCheckOutcome::Kind::UpToDate
                               << "1.7.9";
    }
    void tellsWhetherTheFeedNamesANewerRelease()
    {
        QFETCH(QByteArray, body);
        QFETCH(UpdateCheckOutcome::Kind, kind);
        QFETCH(QString, latest);
        server->enqueueReply("GET", feedPath, feedReply(body));
        const auto updater = makeUpdater();
        const UpdateCheckOutcome outcome = check(*updater);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.latestVersion, latest);
        QCOMPARE(outcome.currentVersion, QStringLiteral("1.8.3"));
        // One GET of the feed and nothing else: whatever the feed names is
        // never fetched.
        const auto requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().path, feedPath);
        // The request asks for JSON through its Accept header.
        QCOMPARE(requests.first().header("accept"), std::optional<QByteArray>("application/json"));
    }

    void aFeedThatCannotBeReadIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("way"); // how it travels: "" (at its length), "chunks", "cut" or "unframed"
        const QString unreadable = QStringLiteral("The update feed could not be read.");
        const QByteArray newer = "{\"version\": \"2.5\"}";
        // The padding alone is maximumVersionFeedBytes long, so the whole body is past the feed
        // limit.
        const QByteArray large = QByteArray("{\"version\": \"2.5\", \"pad\": \"") + QByteArray(maximumVersionFeedBytes, 'x')
            + QByteArray("\"}");
        QTest::newRow("not JSON") << QByteArray("<html>Moved</html>") << 200 << unreadable << QString();
        QTest::newRow("cut short") << QByteArray("{\"version\": \"2.") << 200 << unreadable << QString();
        QTest::newRow("an array") << QByteArray("[\"2.5\"]") << 200 << unreadable << QString();
        QTest::newRow("no version") << QByteArray("{\"latest\": \"2.5\"}") << 200 << unreadable << QString();
        QTest::newRow("version not a string") << QByteArray("{\"version\": 2.5}") << 200 << unreadable << QString();
        QTest::newRow("version not a number") << QByteArray("{\"version\": \"2.5-rc1\"}") << 200 << unreadable
                                              << QString();
        QTest::newRow("larger than a feed") << large << 200 << unreadable << QString();
        // The same large body sent chunked, where no length is declared up front and the limit has
        // to hold as pieces arrive.
        QTest::newRow("larger than a feed, in chunks") << large << 200 << unreadable << QStringLiteral("chunks");
        // A whole feed stops being one when its connection closes part way.
        QTest::newRow("cut on the way") << newer << 200 << unreadable << QStringLiteral("cut");
        QTest::newRow("ended only by the connection closing") << newer << 200 << unreadable << QStringLiteral("unframed");
        // A status other than success fails with that status even when the body holds a readable
        // newer version.
        QTest::newRow("not found") << QByteArray("{\"version\": \"9.9\"}") << 404
                                   << QStringLiteral("The update feed answered with HTTP status 404.") << QString();
        QTest::newRow("no content") << QByteArray() << 204
                                    << QStringLiteral("The update feed answered with HTTP status 204.") << QString();
    }
    void aFeedThatCannotBeReadIsAFailure()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, failure);
        QFETCH(QString, way);
        ScriptedReply reply = feedReply(body, status);
        reply.chunked = way == u"chunks";
        // Only chunked replies get a piece size, 4096 bytes.
        reply.pieceSize = reply.chunked ? 4096 : 0;
        reply.unframed = way == u"unframed";
        if (way == u"cut")
            reply = ScriptedReply::cut(reply, body.size() - 3);
        server->enqueueReply("GET", feedPath, reply);
        const auto updater = makeUpdater();
        ScopedTraceCapture capture;
        const UpdateCheckOutcome outcome = check(*updater);
        QCOMPARE(outcome.kind, UpdateCheckOutcome::Kind::Failed);
        QCOMPARE(outcome.failure, failure);
        QVERIFY(outcome.latestVersion.isEmpty());
        // A failed check leaves the updater ready to check again.
        QVERIFY(updater->canCheckForUpdates());
    }

    void everyRedirectIsCheckedAndABodyThatGrowsIsRefused()
    {
        // Loopback plain HTTP, on through loopback, to a remote host in the
        // clear: refused at that hop, before anything is asked there.
        server->enqueueReply("GET", feedPath, ScriptedReply::redirect(302, server->baseURL().toUtf8() + "/hop"));
        // The second hop leads to plain HTTP on another host, which is refused before any request
        // is made there.
        server->enqueueReply("GET", QStringLiteral("/hop"), ScriptedReply::redirect(302, "http://feed.example.invalid/v.json"));
        const auto updater = makeUpdater();
        QCOMPARE(check(*updater).failure,
                 QStringLiteral("The update feed sent Quillora on to an address that is not HTTPS."));
        // A loop is told as one, never as an HTTP status.
        server->enqueueReply("GET", feedPath, ScriptedReply::redirect(302, "/loop"));
        // Queues a redirect back to /loop for each further hop the updater may follow.
        for (int hop = 0; hop < 8; ++hop)
            server->enqueueReply("GET", QStringLiteral("/loop"), ScriptedReply::redirect(302, "/loop"));
        QCOMPARE(check(*updater).failure,
                 QStringLiteral("The update feed kept sending Quillora on to other addresses, so no version could "
                                "be read. The feed's address may be out of date."));
        // A relative hop on the same loopback server is followed.
        server->enqueueReply("GET", feedPath, ScriptedReply::redirect(302, "/moved"));
        // A relative Location resolves against the server the redirect came from.
        server->enqueueReply("GET", QStringLiteral("/moved"), feedReply(R"({"version": "1.8.3"})"));
        QCOMPARE(check(*updater).kind, UpdateCheckOutcome::Kind::UpToDate);

        // 40 MiB of zeros in a few kilobytes: no feed, and no talk of a
        // status that was fine.
        ScriptedReply bomb = feedReply(qCompress(QByteArray(40 << 20, '\0'), 9).mid(4));
        bomb.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        server->enqueueReply("GET", feedPath, bomb);
        // The inflated size passes the feed limit, so it fails as unreadable rather than with an
        // HTTP status.
        QCOMPARE(check(*updater).failure, QStringLiteral("The update feed could not be read."));
    }

    void anUnreachableFeedIsAFailure()
    {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        // The port was just listening and is closed at once, so a connection there is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        preferences->setString(PreferenceKey::updateFeedURL, QStringLiteral("http://127.0.0.1:%1/feed").arg(port));
        const auto updater = makeUpdater();
        const UpdateCheckOutcome outcome = check(*updater);
        QCOMPARE(outcome.kind, UpdateCheckOutcome::Kind::Failed);
        QCOMPARE(outcome.failure, QStringLiteral("The update feed could not be reached."));

        // A connection that closes without an answer.
        server->enqueueReply("GET", feedPath, ScriptedReply::dropped());
        // The address is pointed back at the server; the same updater picks up the change on its
        // next check.
        preferences->setString(PreferenceKey::updateFeedURL, server->baseURL() + feedPath);
        QCOMPARE(check(*updater).failure, QStringLiteral("The update feed could not be reached."));
    }

    void aFeedThatNeverAnswersTimesOutOnTheClock()
    {
        // Holding keeps the request open without an answer.
        server->setHolding(feedPath, true);
        const auto updater = makeUpdater();
        QSignalSpy finished(updater.get(), &SoftwareUpdater::checkFinished);
        updater->checkForUpdates();
        // Waits until the server holds the request, so the clock moves only once the request is
        // really in flight.
        QUILLORA_WAIT_FOR(server->heldCount(feedPath) == 1);
        // One millisecond short of the timeout: still running, and no new check can start.
        clock.advance(FeedSoftwareUpdater::timeout - 1ms);
        processPendingEvents();
        QVERIFY(finished.isEmpty());
        QVERIFY(!updater->canCheckForUpdates());
        // The last millisecond fires the timeout.
        clock.advance(1ms);
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        const auto outcome = finished.first().first().value<UpdateCheckOutcome>();
        QCOMPARE(outcome.failure, QStringLiteral("The update feed did not answer in time."));
        QVERIFY(updater->canCheckForUpdates());
    }

    void nothingIsAskedWithoutASafeConfiguredAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<UpdateCheckOutcome::Kind>("kind");
        QTest::newRow("absent") << QString() << UpdateCheckOutcome::Kind::NotConfigured;
        QTest::newRow("blank") << QStringLiteral("  ") << UpdateCheckOutcome::Kind::NotConfigured;
        // Plain HTTP is accepted only on the loopback, so plain HTTP to another machine fails.
        QTest::newRow("plain HTTP to another machine")
            << QStringLiteral("http://updates.example.com/feed.json") << UpdateCheckOutcome::Kind::Failed;
        QTest::newRow("a file") << QStringLiteral("file:///etc/passwd") << UpdateCheckOutcome::Kind::Failed;
        QTest::newRow("no host") << QStringLiteral("https:///feed.json") << UpdateCheckOutcome::Kind::Failed;
        QTest::newRow("not an address") << QStringLiteral("https://exa mple.com/") << UpdateCheckOutcome::Kind::Failed;
    }
    void nothingIsAskedWithoutASafeConfiguredAddress()
    {
        QFETCH(QString, address);
        QFETCH(UpdateCheckOutcome::Kind, kind);
        // A null address removes the key; a blank one is stored and still counts as not
        // configured.
        if (address.isNull())
            preferences->remove(PreferenceKey::updateFeedURL);
        else
            preferences->setString(PreferenceKey::updateFeedURL, address);
        const auto updater = makeUpdater();
        QSignalSpy finished(updater.get(), &SoftwareUpdater::checkFinished);
        updater->checkForUpdates();
        // Never reported from inside the request.
        QVERIFY(finished.isEmpty());
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        const auto outcome = finished.first().first().value<UpdateCheckOutcome>();
        QCOMPARE(outcome.kind, kind);
        if (kind == UpdateCheckOutcome::Kind::Failed)
            QCOMPARE(outcome.failure, QStringLiteral("The update feed address is not a valid HTTPS address."));
        // No request is sent for any of these addresses.
        QVERIFY(server->requests().isEmpty());
    }

    void aCheckMayStartOnlyWhenStartedAndIdle()
    {
        FeedSoftwareUpdater updater(QStringLiteral("1.8.3"), *preferences, clock);
        QSignalSpy changes(&updater, &SoftwareUpdater::canCheckForUpdatesChanged);
        // Before startUpdater no check can start, and one asked for sends nothing.
        QVERIFY(!updater.canCheckForUpdates());
        updater.checkForUpdates();
        processPendingEvents();
        QVERIFY(server->requests().isEmpty());

        updater.startUpdater();
        // Starting twice changes nothing more: only one change to true is recorded.
        updater.startUpdater();
        QVERIFY(updater.canCheckForUpdates());
        server->setHolding(feedPath, true);
        updater.checkForUpdates();
        QVERIFY(!updater.canCheckForUpdates());
        // A second request while one runs asks nothing more.
        updater.checkForUpdates();
        QUILLORA_WAIT_FOR(server->heldCount(feedPath) == 1);
        server->enqueueReply("GET", feedPath, feedReply("{\"version\": \"3\"}"));
        QSignalSpy finished(&updater, &SoftwareUpdater::checkFinished);
        server->releaseHeld(feedPath);
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(server->requests().size(), 1);
        // Three changes: true on start, false while the check runs, true again once it finishes.
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.at(0).first().toBool(), true);
        QCOMPARE(changes.at(1).first().toBool(), false);
        QCOMPARE(changes.at(2).first().toBool(), true);
    }

    void anUpdaterGoneDuringACheckReportsNothing()
    {
        server->setHolding(feedPath, true);
        auto updater = makeUpdater();
        updater->checkForUpdates();
        QUILLORA_WAIT_FOR(server->heldCount(feedPath) == 1);
        // Destroying the updater mid-check must leave nothing to report when the held request is
        // released.
        updater.reset();
        server->releaseHeld(feedPath);
        processPendingEvents();
        // No timer is left running on the clock once the updater is gone.
        QCOMPARE(clock.activeTimerCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFeedSoftwareUpdater)
#include "tst_FeedSoftwareUpdater.moc"
