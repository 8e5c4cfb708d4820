/*
 * Checks RecentProjectsStore, which keeps recently opened project folders in Preferences and
 * resolves each entry's bookmark or path on a background pool. init gives every test a fresh
 * temporary directory, preferences file, fake bookmark service and store; relaunch destroys the
 * store, drains background work and builds a new store over the same stored list, standing in for
 * a new launch. settle is called before assertions so background results have been delivered.
 * Cases cover list order and size limits, the stored JSON form, damaged stored lists, resolution
 * states and failure reasons, held, cleared or overtaken batches, location updates and
 * display-path shortening.
 */
#include "model/RecentProjectsStore.h"
#include "platform/testing/CapturingOutput.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeBookmarks.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "support/PoolThreads.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace quillora;
using StateKind = RecentProjectResolutionState::Kind;

namespace {

// Runs the background resolutions and delivers their results until nothing
// is left to do.
void settle()
{
    // Recent-project resolutions run on the OutsideFiles pool, so only that pool is drained here.
    QThreadPool &pool = backgroundPool(BackgroundPriority::OutsideFiles);
    // Each pass waits up to ten seconds for the pool, then delivers queued events; a pass that
    // still sees active threads resets the count, so the loop ends only after three idle passes in
    // a row.
    for (int quiet = 0; quiet < 3;) {
        pool.waitForDone(10000);
        QCoreApplication::processEvents();
        quiet = pool.activeThreadCount() == 0 ? quiet + 1 : 0;
    }
}

QJsonArray storedArray(Preferences &preferences)
{
    // Missing data becomes an empty byte array, which parses to an empty array.
    return QJsonDocument::fromJson(preferences.data(PreferenceKey::recentProjects).value_or(QByteArray())).array();
}

} // namespace

class TestRecentProjectsStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The store is built from a reference to these preferences, so they must outlive it; relaunch
    // and cleanup reset the store first.
    std::unique_ptr<Preferences> preferences;
    // Shared with the store, so the test can hold, release and count resolutions that the store
    // performs.
    std::shared_ptr<FakeBookmarks> bookmarks;
    // A member rather than per store, so time advanced before a relaunch stays advanced
    // afterwards.
    FakeClock clock;
    std::unique_ptr<RecentProjectsStore> store;

    QString folder(const QString &name)
    {
        // mkpath also creates parent folders, e.g. "Projects/My Show é" creates Projects first.
        const QString path = dir->filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // A fresh launch over the same stored list.
    void relaunch()
    {
        // The old store is destroyed and its background work drained before the new store reads
        // the list, so late results of the old launch cannot reach the new one.
        store.reset();
        settle();
        store = std::make_unique<RecentProjectsStore>(*preferences, bookmarks, clock);
    }

    RecentProject entry(const QUuid &id) const
    {
        for (const RecentProject &e : store->recents()) {
            if (e.projectId == id)
                return e;
        }
        // An id not in the list yields a default RecentProject, whose state is then asked for as
        // is.
        return {};
    }

    RecentProjectResolutionState state(const QUuid &id) const { return store->resolutionState(entry(id)); }

    // Stores one entry as an older version would have, without bookmark
    // and version.
    void storeRaw(const QJsonArray &array)
    {
        // Written straight into preferences, bypassing the store, so a store sees it only after
        // relaunch.
        preferences->setData(PreferenceKey::recentProjects, QJsonDocument(array).toJson(QJsonDocument::Compact));
    }

    QJsonObject rawEntry(const QUuid &id, const QString &name, const QString &folderPath,
                         const std::optional<QString> &bookmark = std::nullopt)
    {
        // Only the four older keys; the path still goes through urlString so it is stored as a
        // file URL, and a bookmark is added only when one is given.
        QJsonObject object{{"project_id", id.toString(QUuid::WithoutBraces)},
                           {"project_name", name},
                           {"path", RecentProjectsStore::urlString(folderPath)},
                           {"last_opened_at", "2025-03-01T10:00:00Z"}};
        if (bookmark)
            object.insert("bookmark", *bookmark);
        return object;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        preferences = std::make_unique<Preferences>(dir->filePath(QStringLiteral("settings.ini")));
        bookmarks = std::make_shared<FakeBookmarks>();
        store = std::make_unique<RecentProjectsStore>(*preferences, bookmarks, clock);
    }

    void cleanup()
    {
        // Releasing first lets any resolution held by the fake finish, so settle can see an idle
        // pool.
        bookmarks->releaseResolutions();
        store.reset();
        settle();
    }

    void recordingPutsTheProjectFirstAndAvailable()
    {
        // Four recordOpen calls below must emit exactly four recentsChanged signals.
        QSignalSpy recentsChanged(store.get(), &RecentProjectsStore::recentsChanged);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
        const QString showFolder = folder(QStringLiteral("Projects/My Show é"));
        store->recordOpen(a, QStringLiteral("Show"), showFolder);
        clock.advance(std::chrono::minutes(1));
        store->recordOpen(b, QStringLiteral("B"), folder(QStringLiteral("B")));
        store->recordOpen(c, QStringLiteral("C"), folder(QStringLiteral("C")));
        const QString firstBookmark = *entry(a).bookmark;
        clock.advance(std::chrono::minutes(1));
        // Recording a again moves it to the front instead of adding a second entry, giving the
        // order a, c, b.
        store->recordOpen(a, QStringLiteral("Show"), showFolder);
        QCOMPARE(recentsChanged.count(), 4);

        QCOMPARE(store->recents().size(), 3);
        QCOMPARE(store->recents()[0].projectId, a);
        QCOMPARE(store->recents()[1].projectId, c);
        QCOMPARE(store->recents()[2].projectId, b);
        const RecentProject shown = store->recents()[0];
        // lastOpenedAt is the fake clock's time after both one-minute advances, not the time of
        // a's first record.
        QCOMPARE(shown.lastOpenedAt, clock.now());
        QCOMPARE(shown.version, 2);
        QVERIFY(shown.bookmark && !shown.bookmark->isEmpty());
        QCOMPARE(*shown.bookmark, firstBookmark); // the same folder, bookmarked anew
        QVERIFY(shown.path.startsWith(QStringLiteral("file:///")));
        // The path is stored as a file URL with the space and é percent-encoded.
        QVERIFY(shown.path.endsWith(QStringLiteral("/Projects/My%20Show%20%C3%A9")));

        // Recording resolves the entry at once: Available, its url the plain folder path, not
        // stale.
        const RecentProjectResolutionState s = state(a);
        QCOMPARE(s.kind, StateKind::Available);
        QCOMPARE(s.resolution.url, showFolder);
        QCOMPARE(s.resolution.bookmarkIsStale, false);
        QCOMPARE(store->mostRecentAvailableProject()->first.projectId, a);

        // The stored form: a compact array in list order, snake_case keys.
        const QByteArray stored = *preferences->data(PreferenceKey::recentProjects);
        // Compact JSON has neither line breaks nor ": " separators.
        QVERIFY(!stored.contains('\n') && !stored.contains(": "));
        const QJsonArray array = storedArray(*preferences);
        QCOMPARE(array.size(), 3);
        const QJsonObject first = array[0].toObject();
        QCOMPARE(first.keys(), (QStringList{"bookmark", "last_opened_at", "path", "project_id", "project_name", "version"}));
        // Ids are stored upper-case and without braces.
        QCOMPARE(first["project_id"].toString(), a.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(first["last_opened_at"].toString(), QStringLiteral("2025-03-14T09:28:53Z"));
        QCOMPARE(first["version"].toInt(), 2);
        // folderPath turns the stored file URL back into the plain folder path.
        QCOMPARE(RecentProjectsStore::folderPath(first["path"].toString()), showFolder);
    }

    void theListKeepsTwentyEntries()
    {
        QList<QUuid> ids;
        // Twenty-one records with a limit of twenty: the oldest, ids[0], falls off the end and its
        // resolution state is dropped too.
        for (int i = 0; i < 21; ++i) {
            ids.append(QUuid::createUuid());
            store->recordOpen(ids.last(), QString::number(i), folder(QString::number(i)));
        }
        QCOMPARE(store->recents().size(), 20);
        QCOMPARE(store->recents().first().projectId, ids.last());
        QCOMPARE(store->recents().last().projectId, ids[1]);
        QVERIFY(!store->resolutionStates().contains(ids[0]));
        QCOMPARE(storedArray(*preferences).size(), 20);
    }

    void aStoredListIsReadUpToItsLimit()
    {
        // Only a foreign or damaged preferences file holds more; each entry
        // kept would cost a resolution in the background.
        QJsonArray stored;
        // Stored order is newest first, so keeping the front of the array keeps names "0" to "19";
        // each kept entry also gets a resolution state.
        for (int i = 0; i < 2000; ++i)
            stored.append(rawEntry(QUuid::createUuid(), QString::number(i), dir->filePath(QString::number(i))));
        storeRaw(stored);
        relaunch();
        QCOMPARE(store->recents().size(), RecentProjectsStore::maxCount);
        QCOMPARE(store->recents().first().projectName, QStringLiteral("0"));
        QCOMPARE(store->recents().last().projectName, QStringLiteral("19"));
        QCOMPARE(store->resolutionStates().size(), RecentProjectsStore::maxCount);
    }

    void aPlainAbsolutePathIsResolvedAsAURLWithoutScheme_data()
    {
        QTest::addColumn<QString>("name");
        // The template's %1 is filled with the folder path, percent-encoded only when the template
        // is a file URL.
        QTest::addColumn<QString>("stored"); // "%1": the folder's path as it is
        QTest::newRow("plain path") << "Show" << "%1";
        QTest::newRow("plain path with a space") << "My Show" << "%1";
        // Here %1 is a plain path followed by "/../My%20Show", so the percent escape is decoded
        // and ".." normalised to reach the same folder.
        QTest::newRow("percent-escaped") << "My Show" << "%1/../My%20Show";
        QTest::newRow("file URL") << "My Show" << "file://%1";
    }

    void aPlainAbsolutePathIsResolvedAsAURLWithoutScheme()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        const QString projectFolder = folder(name);
        RecentProject entry;
        // Only '/' is kept unescaped, so "My Show" becomes "My%20Show" inside the file URL.
        entry.path = stored.arg(stored.startsWith(u"file:") ? QString::fromLatin1(QUrl::toPercentEncoding(projectFolder, "/"))
                                                            : projectFolder);
        const RecentProjectResolutionResult resolved = RecentProjectsStore::resolve(entry, *bookmarks);
        QVERIFY2(resolved, qPrintable(resolved ? QString() : resolved.error()));
        QCOMPARE(resolved->url, projectFolder);
        // Stale because the entry has no bookmark and the folder was found through its path.
        QVERIFY(resolved->bookmarkIsStale);
        entry.path = QStringLiteral("relative/") + name;
        // A relative path does not resolve, even though the folder exists under the temporary
        // directory.
        QVERIFY(!RecentProjectsStore::resolve(entry, *bookmarks));
    }

    void unreadableStoredListsStartEmpty_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject goodObject{{"project_id", id},
                                     {"project_name", "A"},
                                     {"path", "file:///a"},
                                     {"last_opened_at", "2025-03-01T10:00:00Z"}};
        const QByteArray good = QJsonDocument(goodObject).toJson(QJsonDocument::Compact);
        QJsonObject withoutName = goodObject;
        withoutName.remove("project_name");
        // Rows: bytes that are not JSON, an object instead of an array, an entry without
        // project_name, fractional seconds, and one good entry beside an empty object, which
        // discards the whole list rather than just the bad entry.
        QTest::newRow("malformed") << QByteArray("[{");
        QTest::newRow("object") << QByteArray("{}");
        QTest::newRow("missing key") << QJsonDocument(QJsonArray{withoutName}).toJson(QJsonDocument::Compact);
        QTest::newRow("fractional seconds") << "[" + QByteArray(good).replace("10:00:00Z", "10:00:00.5Z") + "]";
        QTest::newRow("one bad of two") << "[" + good + ",{}]";
    }

    void unreadableStoredListsStartEmpty()
    {
        QFETCH(QByteArray, stored);
        preferences->setData(PreferenceKey::recentProjects, stored);
        relaunch();
        QVERIFY(store->recents().isEmpty());
        QCOMPARE(*preferences->data(PreferenceKey::recentProjects), stored); // untouched until the next write

        // A string stored under the same key is no usable data either.
        preferences->setString(PreferenceKey::recentProjects, QStringLiteral("not data"));
        relaunch();
        QVERIFY(store->recents().isEmpty());
    }

    void aLaunchResolvesThePendingEntriesNewestFirst()
    {
        ScopedTraceCapture trace;
        // With an empty list no batch starts, nothing is logged and no task is left active.
        store->resolveRecentsIfNeeded(QStringLiteral("empty"));
        QVERIFY(trace->messages().isEmpty());
        QVERIFY(!store->hasActiveResolutionTask());

        const QUuid older = QUuid::createUuid(), newer = QUuid::createUuid(), opened = QUuid::createUuid();
        store->recordOpen(older, QStringLiteral("Older"), folder(QStringLiteral("Older")));
        store->recordOpen(newer, QStringLiteral("Newer"), folder(QStringLiteral("Newer")));
        relaunch();
        // Entries loaded at launch start as Pending; one recorded afterwards is Available
        // immediately.
        QCOMPARE(state(older).kind, StateKind::Pending);
        store->recordOpen(opened, QStringLiteral("Opened"), folder(QStringLiteral("Opened")));
        trace->clear();

        store->resolveRecentsIfNeeded(QStringLiteral("CommandHost.onAppear"));
        // The state switches to Resolving synchronously when the batch starts, before any
        // background work completes.
        QCOMPARE(state(newer).kind, StateKind::Resolving);
        QCOMPARE(state(opened).kind, StateKind::Available);
        settle();
        // The batch counts all three entries but resolves only the two pending ones, newest first,
        // so the fake sees two resolutions.
        QCOMPARE(trace->messages(),
                 (QStringList{"RecentProjects starting bookmark resolution batch reason=CommandHost.onAppear count=3",
                              "RecentProjects bookmark resolution success project=Newer stale=false",
                              "RecentProjects bookmark resolution success project=Older stale=false"}));
        QCOMPARE(bookmarks->resolutionCount(), 2);
        QCOMPARE(state(older).kind, StateKind::Available);
        QCOMPARE(state(older).resolution.url, dir->filePath(QStringLiteral("Older")));
        // Access is started and stopped in pairs.
        QCOMPARE(bookmarks->startCount(), 2);
        QCOMPARE(bookmarks->stopCount(), 2);
        // Trace entries carry their source file and function, from the batch start to the last
        // applied result.
        const QList<TraceEntry> entries = trace->entries();
        QCOMPARE(entries.first().file, QStringLiteral("model/RecentProjectsStore.cpp"));
        QVERIFY(entries.first().function.contains(QStringLiteral("resolveRecentsIfNeeded")));
        QVERIFY(entries.last().function.contains(QStringLiteral("applyResolutionResult")));

        // Nothing left to do: no new batch, nothing resolved twice.
        store->resolveRecentsIfNeeded(QStringLiteral("again"));
        settle();
        QCOMPARE(bookmarks->resolutionCount(), 2);
    }

    void failureReasons_data()
    {
        // bookmarkKind picks how the stored bookmark is made: none, valid base64 broken by a line
        // break, one pointing at a deleted folder, one pointing at a regular file, or a valid one.
        QTest::addColumn<QString>("bookmarkKind"); // "none", "broken text", "of missing", "of file", "valid"
        QTest::addColumn<bool>("folderAtPath");
        QTest::addColumn<int>("expected"); // StateKind
        QTest::addColumn<QString>("detail"); // reason, or "stale" / "fresh"
        QTest::newRow("no bookmark, folder") << "none" << true << int(StateKind::Available) << "stale";
        QTest::newRow("no bookmark, no folder") << "none" << false << int(StateKind::Unavailable)
                                                << "Stored project folder no longer exists";
        QTest::newRow("line break in bookmark") << "broken text" << true << int(StateKind::Unavailable)
                                                << "Stored bookmark is not valid base64";
        // An unresolvable bookmark falls back to the stored path and is marked stale when a folder
        // is there; with nothing there the bookmark's own error becomes the reason.
        QTest::newRow("unresolvable, folder at path") << "of missing" << true << int(StateKind::Available) << "stale";
        QTest::newRow("unresolvable, nothing at path") << "of missing" << false << int(StateKind::Unavailable)
                                                       << "The item \"%1\" couldn't be found: it was moved or deleted.";
        QTest::newRow("resolves to a file") << "of file" << false << int(StateKind::Unavailable)
                                            << "Resolved bookmark target no longer exists";
        QTest::newRow("valid") << "valid" << true << int(StateKind::Available) << "fresh";
    }

    void failureReasons()
    {
        QFETCH(QString, bookmarkKind);
        QFETCH(bool, folderAtPath);
        QFETCH(int, expected);
        QFETCH(QString, detail);
        ScopedTraceCapture trace;
        const QString projectFolder = dir->filePath(QStringLiteral("Show"));
        std::optional<QString> bookmark;
        // Bookmark data is created with a real FileSystemBookmarks, separate from the fake
        // bookmarks given to the store.
        FileSystemBookmarks real;
        if (bookmarkKind == u"broken text") {
            QVERIFY(QDir().mkpath(projectFolder));
            const QString text = QString::fromLatin1(real.createBookmark(projectFolder)->toBase64());
            // A line break after eight characters makes the base64 text invalid, which fails the
            // entry even though the folder exists.
            bookmark = text.left(8) + u'\n' + text.mid(8);
        } else if (bookmarkKind == u"of missing") {
            QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("Gone"))));
            bookmark = QString::fromLatin1(real.createBookmark(dir->filePath(QStringLiteral("Gone")))->toBase64());
            // Gone is deleted after bookmarking so the bookmark points at an item that no longer
            // exists.
            QVERIFY(QDir(dir->filePath(QStringLiteral("Gone"))).removeRecursively());
            if (detail.contains(QStringLiteral("%1")))
                detail = detail.arg(QDir(dir->path()).canonicalPath() + QStringLiteral("/Gone"));
        } else if (bookmarkKind == u"of file") {
            QFile file(dir->filePath(QStringLiteral("file.qlv")));
            // Opening for writing creates the file, so the bookmark targets a regular file rather
            // than a folder.
            QVERIFY(file.open(QIODevice::WriteOnly));
            bookmark = QString::fromLatin1(real.createBookmark(file.fileName())->toBase64());
        } else if (bookmarkKind == u"valid") {
            QVERIFY(QDir().mkpath(projectFolder));
            bookmark = QString::fromLatin1(real.createBookmark(projectFolder)->toBase64());
        }
        // Runs after the bookmark is made, so a row without a folder at the path has Show removed
        // even if a bookmark branch created it.
        if (folderAtPath)
            QVERIFY(QDir().mkpath(projectFolder));
        else
            QVERIFY(QDir(projectFolder).removeRecursively());
        const QUuid id = QUuid::createUuid();
        storeRaw({rawEntry(id, QStringLiteral("Show"), projectFolder, bookmark)});
        relaunch();
        store->resolveRecentsIfNeeded(QStringLiteral("test"));
        settle();

        const RecentProjectResolutionState s = state(id);
        QCOMPARE(int(s.kind), expected);
        if (s.kind == StateKind::Available) {
            QCOMPARE(s.resolution.bookmarkIsStale, detail == u"stale");
            // The last trace line reports success with the same stale flag as the state.
            QCOMPARE(trace->messages().last(),
                     QStringLiteral("RecentProjects bookmark resolution success project=Show stale=") + QString::fromLatin1(detail == u"stale" ? "true" : "false"));
        } else {
            QCOMPARE(s.reason, detail);
            // Failures keep the entry, marked unavailable, and log the same reason the state
            // holds.
            QCOMPARE(trace->messages().last(), QStringLiteral("RecentProjects bookmark resolution failed project=Show reason=")
                                                   + detail + QStringLiteral("; keeping entry as unavailable"));
        }
    }

    void aPathToAPlainFileCountsAsMissing()
    {
        QFile file(dir->filePath(QStringLiteral("Show")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        RecentProject entry;
        entry.path = RecentProjectsStore::urlString(file.fileName());
        // A stored path to a regular file fails with the same reason as a missing folder.
        QCOMPARE(RecentProjectsStore::resolve(entry, *bookmarks).error(), QStringLiteral("Stored project folder no longer exists"));
        // Text that is neither an absolute path nor a usable URL fails as well.
        entry.path = QStringLiteral("not a url ::");
        QVERIFY(!RecentProjectsStore::resolve(entry, *bookmarks));
    }

    void aFailureIsTriedOncePerLaunch()
    {
        ScopedTraceCapture trace;
        const QUuid id = QUuid::createUuid();
        storeRaw({rawEntry(id, QStringLiteral("Lost"), dir->filePath(QStringLiteral("Lost")))});
        relaunch();
        store->resolveRecentsIfNeeded(QStringLiteral("first"));
        settle();
        QCOMPARE(state(id).kind, StateKind::Unavailable);
        trace->clear();

        // A second batch in the same launch does not try the failed entry again: it reports the
        // cached reason and logs a skip, still counting it in the batch.
        store->resolveRecentsIfNeeded(QStringLiteral("second"));
        settle();
        QCOMPARE(bookmarks->resolutionCount(), 0);
        QCOMPARE(state(id).reason, QStringLiteral("Skipped after earlier failure this launch"));
        QCOMPARE(trace->messages(), (QStringList{"RecentProjects starting bookmark resolution batch reason=second count=1",
                                                 "RecentProjects skipped cached failed bookmark project=Lost"}));

        // Recording the same id at a folder that exists replaces the cached failure and makes the
        // entry Available at once.
        store->recordOpen(id, QStringLiteral("Lost"), folder(QStringLiteral("Found")));
        QCOMPARE(state(id).kind, StateKind::Available);
        // A new launch tries again.
        relaunch();
        store->resolveRecentsIfNeeded(QStringLiteral("third"));
        settle();
        QCOMPARE(state(id).kind, StateKind::Available);
    }

    void aRunningBatchIsNeitherDuplicatedNorCancelled()
    {
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        store->recordOpen(a, QStringLiteral("A"), folder(QStringLiteral("A")));
        store->recordOpen(b, QStringLiteral("B"), folder(QStringLiteral("B")));
        relaunch();
        // Held resolutions block in the fake until released, keeping the first batch running while
        // the second call arrives.
        bookmarks->holdResolutions();
        store->resolveRecentsIfNeeded(QStringLiteral("first"));
        QVERIFY(bookmarks->waitForHeldResolutions(1));
        // This call neither starts a second batch nor cancels the running one: after release each
        // entry is resolved exactly once.
        store->resolveRecentsIfNeeded(QStringLiteral("second"));
        bookmarks->releaseResolutions();
        settle();
        QCOMPARE(bookmarks->resolutionCount(), 2);
        QCOMPARE(state(a).kind, StateKind::Available);
        QCOMPARE(state(b).kind, StateKind::Available);
    }

    // A recent project on a mount that no longer answers keeps its check
    // waiting; the open projects' waveforms and durations go on meanwhile,
    // even with one thread for them.
    void aFolderThatDoesNotAnswerHoldsUpNoOtherWork()
    {
        // With the utility pool given one thread, a resolution occupying it would leave the task
        // below unable to run.
        const test::PoolThreads one(backgroundPool(BackgroundPriority::Utility), 1);
        const QUuid a = QUuid::createUuid();
        store->recordOpen(a, QStringLiteral("A"), folder(QStringLiteral("A")));
        relaunch();
        bookmarks->holdResolutions();
        store->resolveRecentsIfNeeded(QStringLiteral("launch"));
        QVERIFY(bookmarks->waitForHeldResolutions(1));
        QObject owner;
        bool done = false;
        // The empty job and its completion run while the resolution is still held, so the held
        // check does not occupy the utility pool.
        runInBackground(&owner, BackgroundPriority::Utility, [] {}, [&] { done = true; });
        QUILLORA_WAIT_FOR(done);
        QCOMPARE(state(a).kind, StateKind::Resolving);
        bookmarks->releaseResolutions();
        settle();
        QCOMPARE(state(a).kind, StateKind::Available);
    }

    void clearingForgetsEverythingAndDropsLateResults()
    {
        ScopedTraceCapture trace;
        const QUuid a = QUuid::createUuid();
        store->recordOpen(a, QStringLiteral("A"), folder(QStringLiteral("A")));
        store->recordOpen(QUuid::createUuid(), QStringLiteral("B"), folder(QStringLiteral("B")));
        relaunch();
        bookmarks->holdResolutions();
        store->resolveRecentsIfNeeded(QStringLiteral("launch"));
        QVERIFY(bookmarks->waitForHeldResolutions(1));
        QSignalSpy recentsChanged(store.get(), &RecentProjectsStore::recentsChanged);
        // Clearing during a held batch emits one recentsChanged, cancels the remaining entry and
        // removes the preferences key.
        store->clear();
        QCOMPARE(recentsChanged.count(), 1);
        bookmarks->releaseResolutions();
        settle();
        QVERIFY(store->recents().isEmpty());
        QVERIFY(store->resolutionStates().isEmpty());
        QVERIFY(!store->hasActiveResolutionTask());
        QCOMPARE(bookmarks->resolutionCount(), 1); // cancelled before the second entry
        QVERIFY(!preferences->contains(PreferenceKey::recentProjects));
        QVERIFY(trace->messages().contains(QStringLiteral("RecentProjects Clear Recent Projects invoked")));
        // The result of the resolution that was held when clear ran is dropped without being
        // logged as a success or failure.
        QVERIFY(trace->messagesStartingWith(QStringLiteral("RecentProjects bookmark resolution")).isEmpty());
    }

    // A result that a newer action has overtaken never replaces that
    // action's state.
    void overtakenResultsAreDropped()
    {
        const QUuid a = QUuid::createUuid();
        const QString oldFolder = folder(QStringLiteral("Old"));
        store->recordOpen(a, QStringLiteral("A"), oldFolder);
        relaunch();
        bookmarks->holdResolutions();
        store->resolveRecentsIfNeeded(QStringLiteral("launch"));
        QVERIFY(bookmarks->waitForHeldResolutions(1));
        const QString newFolder = folder(QStringLiteral("New"));
        // Recording the entry at a new folder while its old-folder resolution is held must win
        // over that late result.
        store->recordOpen(a, QStringLiteral("A"), newFolder);
        bookmarks->releaseResolutions();
        settle();
        QCOMPARE(state(a).kind, StateKind::Available);
        QCOMPARE(state(a).resolution.url, newFolder);

        // Removed and recorded again while its resolution runs: the same.
        relaunch();
        bookmarks->holdResolutions();
        store->resolveRecentsIfNeeded(QStringLiteral("launch"));
        QVERIFY(bookmarks->waitForHeldResolutions(1));
        // Removing and re-recording also overtakes the held resolution, so the state keeps the
        // freshly recorded folder.
        store->remove(a);
        store->recordOpen(a, QStringLiteral("A"), oldFolder);
        bookmarks->releaseResolutions();
        settle();
        QCOMPARE(state(a).resolution.url, oldFolder);
    }

    void updatingRenewsTheLocationInPlace()
    {
        ScopedTraceCapture trace;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        storeRaw({rawEntry(a, QStringLiteral("A"), dir->filePath(QStringLiteral("Lost"))),
                  rawEntry(b, QStringLiteral("B"), folder(QStringLiteral("B")))});
        relaunch();
        store->resolveRecentsIfNeeded(QStringLiteral("launch"));
        settle();
        QCOMPARE(state(a).kind, StateKind::Unavailable);
        const QDateTime lastOpened = entry(a).lastOpenedAt;

        const QByteArray before = *preferences->data(PreferenceKey::recentProjects);
        // An unknown id leaves the stored bytes exactly as they were.
        store->updateLocation(QUuid::createUuid(), folder(QStringLiteral("X")));
        QCOMPARE(*preferences->data(PreferenceKey::recentProjects), before);

        const QString found = folder(QStringLiteral("Found"));
        store->updateLocation(a, found);
        // Both the updated entry's list position and its name and last-opened time stay unchanged.
        QCOMPARE(store->recents()[0].projectId, a);
        QCOMPARE(entry(a).projectName, QStringLiteral("A"));
        QCOMPARE(entry(a).lastOpenedAt, lastOpened);
        // Renewal gives the entry a bookmark and version 2, turning it into the current form.
        QCOMPARE(entry(a).version, 2);
        QVERIFY(entry(a).bookmark);
        QCOMPARE(RecentProjectsStore::folderPath(entry(a).path), found);
        QCOMPARE(state(a).kind, StateKind::Available);
        // The entry of the old launch had no bookmark; the unrenewed one
        // is written back as it was read.
        const QJsonObject untouched = storedArray(*preferences)[1].toObject();
        QVERIFY(!untouched.contains("bookmark") && !untouched.contains("version"));
        QCOMPARE(state(b).resolution.bookmarkIsStale, true);
    }

    void removingRewritesTheList()
    {
        const QUuid a = QUuid::createUuid();
        store->recordOpen(a, QStringLiteral("A"), folder(QStringLiteral("A")));
        // The compact form the store wrote; an indented copy is then stored in its place.
        const QByteArray written = *preferences->data(PreferenceKey::recentProjects);
        preferences->setData(PreferenceKey::recentProjects, QJsonDocument::fromJson(written).toJson());
        // Removing an unknown id still rewrites the list, so the indented copy is replaced by the
        // compact form.
        store->remove(QUuid::createUuid());
        QCOMPARE(*preferences->data(PreferenceKey::recentProjects), written);
        store->remove(a);
        QVERIFY(store->recents().isEmpty());
        QVERIFY(store->resolutionStates().isEmpty());
        // Removing the last entry stores an empty array instead of removing the key, unlike clear.
        QCOMPARE(*preferences->data(PreferenceKey::recentProjects), QByteArray("[]"));
    }

    void aBookmarkThatCannotBeMadeIsLoggedAndLeftOut()
    {
        ScopedTraceCapture log;
        // With bookmark creation failing, the entry is recorded without a bookmark and without a
        // "bookmark" key in the stored form.
        bookmarks->setCreationFails(true);
        const QUuid a = QUuid::createUuid();
        const QString path = folder(QStringLiteral("Show"));
        store->recordOpen(a, QStringLiteral("Show"), path);
        QCOMPARE(entry(a).bookmark, std::nullopt);
        QVERIFY(!storedArray(*preferences)[0].toObject().contains("bookmark"));
        // Exactly one public error is traced in the recent_projects category, naming the folder
        // and followed by the underlying error.
        const QList<TraceEntry> entries = log->entriesInCategory(QStringLiteral("recent_projects"));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].level, LogLevel::Error);
        QVERIFY(entries[0].messageIsPublic);
        QVERIFY(entries[0].message.startsWith(QStringLiteral("Failed to create bookmark for recent project folder ") + path + QStringLiteral(": ")));

        // After a relaunch the path alone still resolves the entry, marked stale for lack of a
        // bookmark.
        relaunch();
        store->resolveRecentsIfNeeded(QStringLiteral("launch"));
        settle();
        QCOMPARE(state(a).kind, StateKind::Available);
        QCOMPARE(state(a).resolution.bookmarkIsStale, true);
    }

    void displayPathShortensTheHomeFolderByWholeComponents_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        // The shown path is the project's parent folder, with the home prefix replaced by "~" only
        // when it ends on a whole path component: "/home/al" does not match "/home/alice", a
        // trailing slash on home is ignored, a root home gives "~/srv", and a stored file URL is
        // shortened too.
        QTest::newRow("inside home") << "/Users/user/Documents/Projects/Show" << "/Users/user" << "~/Documents/Projects";
        QTest::newRow("directly in home") << "/Users/user/Show" << "/Users/user" << "~";
        QTest::newRow("home with slash") << "/Users/user/Docs/Show" << "/Users/user/" << "~/Docs";
        QTest::newRow("name sharing a prefix") << "/home/alice/x/Show" << "/home/al" << "/home/alice/x";
        QTest::newRow("other volume") << "/Volumes/Disk/Show" << "/Users/user" << "/Volumes/Disk";
        QTest::newRow("root home") << "/srv/Show" << "/" << "~/srv";
        QTest::newRow("a stored file URL") << "file:///Users/user/Docs/Show" << "/Users/user" << "~/Docs";
    }

    void displayPathShortensTheHomeFolderByWholeComponents()
    {
        QFETCH(QString, project);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(RecentProjectsStore::displayPath(project, home), shown);
    }

    void failureKeys()
    {
        // failureKey uses the bookmark when it is non-empty and otherwise the path, so an empty
        // bookmark string counts as no bookmark.
        RecentProject entry;
        entry.path = QStringLiteral("file:///a");
        QCOMPARE(RecentProjectsStore::failureKey(entry), QStringLiteral("path:file:///a"));
        entry.bookmark = QString();
        QCOMPARE(RecentProjectsStore::failureKey(entry), QStringLiteral("path:file:///a"));
        entry.bookmark = QStringLiteral("QUJD");
        QCOMPARE(RecentProjectsStore::failureKey(entry), QStringLiteral("bookmark:QUJD"));
    }
};

QTEST_GUILESS_MAIN(TestRecentProjectsStore)
#include "tst_RecentProjectsStore.moc"
