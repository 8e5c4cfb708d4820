/*
 * Tests Preferences, a key–value store kept in an INI file that QSettings can read, together with
 * the PreferenceChanges notifier. Every slot starts without a file, because init deletes the file
 * in a temporary folder before each one. The tests cover first-launch defaults, how each value
 * kind is written and read back, how odd stored text is read, announcements of real changes across
 * threads, reporting of failed writes through a static handler, leftover and live lock files, and
 * where the shared store is placed.
 */
#include "platform/system/Preferences.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace quillora;

class TestPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Every instance in a test uses this one path inside dir, which lives as long as the test
    // object, so a second Preferences reads what the first one wrote.
    QString file() const { return dir.filePath(QStringLiteral("prefs.ini")); }

private slots:
    void init() { QFile::remove(file()); }

    void everyDefaultIsInForceOnAFirstLaunch()
    {
        Preferences p(file());
        QCOMPARE(p.appearance(), QStringLiteral("auto"));
        QCOMPARE(p.appearanceMode(), Preferences::Appearance::Auto);
        QCOMPARE(p.inputDeviceUID(), QString());
        QCOMPARE(p.outputDeviceUID(), QString());
        // The persisted readers return nullopt when nothing is stored, while inputDeviceUID and
        // outputDeviceUID return an empty string.
        QCOMPARE(p.persistedInputDeviceUID(), std::nullopt);
        QCOMPARE(p.persistedOutputDeviceUID(), std::nullopt);
        QCOMPARE(p.audioFormat(), QStringLiteral("mp3"));
        QCOMPARE(p.mp3Quality(), QStringLiteral("192"));
        QCOMPARE(p.wavBitDepth(), QStringLiteral("24"));
        QCOMPARE(p.wavSampleRate(), QStringLiteral("48000"));
        QCOMPARE(p.useAppleIntelligenceForTags(), false);
        QCOMPARE(p.uiScale(), 1.0);
        QCOMPARE(p.hasCompletedFirstRunSetup(), false);
        QCOMPARE(p.showWelcomeOnEmptyState(), true);
        QCOMPARE(p.initialToolTipDelay(), std::nullopt);
        QCOMPARE(p.newProjectLocationSelection(), QStringLiteral("default"));
        QCOMPARE(p.newProjectRecentLocationPaths(), QStringList());
        QCOMPARE(p.multiLineSpotOutputMode(), QStringLiteral("continuous"));
        QVERIFY(!QFile::exists(file())); // reading writes nothing
    }

    void writesEachKindInItsOwnFormAndReadsItBack()
    {
        {
            Preferences p(file());
            p.setString(PreferenceKey::appearance, QStringLiteral("dark"));
            p.setString(PreferenceKey::outputDeviceUID, QStringLiteral("alsa_output.usb-1"));
            p.setBoolean(PreferenceKey::hasCompletedFirstRunSetup, true);
            p.setBoolean(PreferenceKey::showWelcomeOnEmptyState, false);
            p.setNumber(PreferenceKey::uiScale, 1.3);
            p.setInteger(PreferenceKey::initialToolTipDelay, 300);
            p.setStringList(PreferenceKey::newProjectRecentLocationPaths,
                            {QStringLiteral("/home/al/A"), QStringLiteral("/home/al/B")});
            // The explicit length keeps bytes a C-string constructor would cut off: 9 text
            // characters, a NUL, 'x' and the literal's closing NUL make 12 bytes.
            p.setData(PreferenceKey::recentProjects, QByteArray("[{\"a\":1}]\0x", 12));
        }
        // On disk as soon as the setters returned, each in its own form.
        QSettings raw(file(), QSettings::IniFormat);
        QCOMPARE(raw.value("appearance").toString(), QStringLiteral("dark"));
        // Booleans are stored as the text true rather than as a number.
        QCOMPARE(raw.value("hasCompletedFirstRunSetup").toString(), QStringLiteral("true"));
        QCOMPARE(raw.value("uiScale").toDouble(), 1.3);
        QCOMPARE(raw.value("newProjectRecentLocationPaths").toStringList().size(), 2);
        // Data values stay byte arrays in the file rather than being turned into text.
        QCOMPARE(raw.value("recentProjects").typeId(), QMetaType::QByteArray);

        Preferences p(file());
        QCOMPARE(p.appearanceMode(), Preferences::Appearance::Dark);
        QCOMPARE(p.persistedOutputDeviceUID(), QStringLiteral("alsa_output.usb-1"));
        QCOMPARE(p.hasCompletedFirstRunSetup(), true);
        QCOMPARE(p.showWelcomeOnEmptyState(), false);
        QCOMPARE(p.uiScale(), 1.3);
        QCOMPARE(p.initialToolTipDelay(), 300);
        QCOMPARE(p.newProjectRecentLocationPaths(), (QStringList{"/home/al/A", "/home/al/B"}));
        QCOMPARE(p.data(PreferenceKey::recentProjects), QByteArray("[{\"a\":1}]\0x", 12));
        // A data value is not a string.
        QCOMPARE(p.string(PreferenceKey::recentProjects), std::nullopt);
    }

    // Each row stores raw text under key, reads it back through the named reader and compares a
    // text form of the result; value_or turns an empty optional into (none).
    void hostileAndOddStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        // Unknown values stay as stored; the consumers decide what they mean.
        QTest::newRow("mp3 quality 96") << "mp3Quality" << "96" << "mp3Quality" << "96";
        // An unknown appearance reads as Auto mode.
        QTest::newRow("appearance sepia") << "appearance" << "sepia" << "appearanceMode" << "auto";
        // Upper-case YES reads as true.
        QTest::newRow("bool yes") << "hasCompletedFirstRunSetup" << "YES" << "hasCompletedFirstRunSetup" << "true";
        QTest::newRow("bool unreadable") << "hasCompletedFirstRunSetup" << "maybe" << "hasCompletedFirstRunSetup" << "false";
        // An unreadable value reads false even here, where the default is true.
        QTest::newRow("welcome unreadable") << "showWelcomeOnEmptyState" << "maybe" << "showWelcomeOnEmptyState" << "false";
        QTest::newRow("welcome zero") << "showWelcomeOnEmptyState" << "0" << "showWelcomeOnEmptyState" << "false";
        // Unreadable text reads as 0, not the default of 1.0, and 2.0 is kept unclamped;
        // QString::number prints it as 2.
        QTest::newRow("scale unreadable") << "uiScale" << "big" << "uiScale" << "0";
        QTest::newRow("scale high stays") << "uiScale" << "2.0" << "uiScale" << "2";
        // An empty stored device counts as no persisted choice.
        QTest::newRow("empty device") << "inputDeviceUID" << "" << "persistedInputDeviceUID" << "(none)";
        QTest::newRow("location custom") << "newProjectLocationSelection" << "custom:/x" << "newProjectLocationSelection" << "custom:/x";
    }

    void hostileAndOddStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        {
            // The QSettings object is scoped so it is destroyed, and its value written to the
            // file, before Preferences opens the file.
            QSettings raw(file(), QSettings::IniFormat);
            raw.setValue(key, stored);
        }
        Preferences p(file());
        QString actual;
        if (reader == u"mp3Quality")
            actual = p.mp3Quality();
        else if (reader == u"appearanceMode")
            actual = p.appearanceMode() == Preferences::Appearance::Auto ? QStringLiteral("auto") : QStringLiteral("other");
        else if (reader == u"hasCompletedFirstRunSetup")
            actual = p.hasCompletedFirstRunSetup() ? QStringLiteral("true") : QStringLiteral("false");
        else if (reader == u"showWelcomeOnEmptyState")
            actual = p.showWelcomeOnEmptyState() ? QStringLiteral("true") : QStringLiteral("false");
        else if (reader == u"uiScale")
            actual = QString::number(p.uiScale());
        else if (reader == u"persistedInputDeviceUID")
            actual = p.persistedInputDeviceUID().value_or(QStringLiteral("(none)"));
        else if (reader == u"newProjectLocationSelection")
            actual = p.newProjectLocationSelection();
        QCOMPARE(actual, expected);
    }

    void dictionariesKeepTheirKeysAndValueTypes()
    {
        // The keys hold a slash, a backslash, '=', ';', accented and emoji characters, all of
        // which INI keys must encode; count is an int, to check that value types survive.
        const QVariantMap map{{QStringLiteral("slows down"), QStringLiteral("Pacing")},
                              {QStringLiteral("a/b\\c=d;e"), QStringLiteral("Vocal")},
                              {QStringLiteral("caf\u00E9 \U0001F600"), QStringLiteral("Emotion")},
                              {QStringLiteral("count"), 5}};
        {
            Preferences p(file());
            p.setDictionary(PreferenceKey::tagClassificationCache, map);
            p.setDictionary(PreferenceKey::voiceFavorites, {});
            p.setString(PreferenceKey::voiceRecents, QStringLiteral("not a dictionary"));
        }
        Preferences p(file());
        const auto read = p.dictionary(PreferenceKey::tagClassificationCache);
        QCOMPARE(read, map);
        // The int comes back as an int, not as text.
        QCOMPARE(read->value(QStringLiteral("count")).typeId(), QMetaType::Int);
        // An empty dictionary that was stored reads as an empty map, while a string value and a
        // key never written both read as nullopt.
        QCOMPARE(p.dictionary(PreferenceKey::voiceFavorites), QVariantMap());
        QCOMPARE(p.dictionary(PreferenceKey::voiceRecents), std::nullopt);
        QCOMPARE(p.dictionary(PreferenceKey::appearance), std::nullopt);
    }

    void everyRealChangeIsAnnouncedOnce()
    {
        Preferences p(file());
        QSignalSpy spy(&PreferenceChanges::shared(), &PreferenceChanges::changed);
        p.setString(PreferenceKey::multiLineSpotOutputMode, QStringLiteral("individual"));
        p.setString(PreferenceKey::multiLineSpotOutputMode, QStringLiteral("individual"));
        p.remove(PreferenceKey::multiLineSpotOutputMode);
        p.remove(PreferenceKey::multiLineSpotOutputMode);
        // Setting the same value twice and removing twice give one announcement each: two in all.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("multiLineSpotOutputMode"));

        // Written on another thread: observers hear of it on their own.
        QObject observer;
        QStringList heard;
        // observer is the connection's context, so a signal emitted on another thread is queued to
        // observer's thread.
        connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, &observer,
                [&](const QString &key) {
                    QCOMPARE(QThread::currentThread(), observer.thread());
                    heard << key;
                });
        std::thread writer([&] { p.setBoolean(PreferenceKey::useAppleIntelligenceForTags, true); });
        writer.join();
        // Nothing is heard until this thread's posted events are delivered.
        QVERIFY(heard.isEmpty());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(heard, QStringList{QStringLiteral("useAppleIntelligenceForTags")});
    }

    void deletingADeviceChoiceMeansTheSystemDefault()
    {
        Preferences p(file());
        p.setString(PreferenceKey::inputDeviceUID, QStringLiteral("mic-1"));
        QCOMPARE(p.persistedInputDeviceUID(), QStringLiteral("mic-1"));
        // Removing the choice leaves no persisted UID, and the live reader falls back to the empty
        // string.
        p.remove(PreferenceKey::inputDeviceUID);
        QCOMPARE(p.persistedInputDeviceUID(), std::nullopt);
        QCOMPARE(p.inputDeviceUID(), QString());
        QVERIFY(!p.contains(PreferenceKey::inputDeviceUID));
    }

    void aWriteThatDoesNotReachTheDiskIsReported()
    {
        // A regular file where the settings folder should be: no write can
        // land, whoever runs the test.
        const QString blocker = dir.filePath(QStringLiteral("blocked"));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList reported;
        // The handler is static, so it is cleared at the end of the test to keep it from reaching
        // other tests.
        Preferences::setWriteFailureHandler([&reported](const QString &path) { reported.append(path); });
        Preferences p(blocker + QStringLiteral("/prefs.ini"));
        // Setters return false when the write does not reach the disk.
        QVERIFY(!p.setString(PreferenceKey::appearance, QStringLiteral("dark")));
        QVERIFY(!p.setBoolean(PreferenceKey::useAppleIntelligenceForTags, true));
        QCOMPARE(reported, QStringList{blocker + QStringLiteral("/prefs.ini")}); // once for the run of failures

        // Once writing works again, a later failure is told again.
        QVERIFY(QFile::remove(blocker));
        // Swapping the blocking file for a folder lets writes land again, which ends the run of
        // failures.
        QVERIFY(QDir().mkpath(blocker));
        QVERIFY(p.setString(PreferenceKey::appearance, QStringLiteral("light")));
        // A fresh instance reads the file, proving the value reached the disk.
        QCOMPARE(Preferences(blocker + QStringLiteral("/prefs.ini")).appearance(), QStringLiteral("light"));
        QVERIFY(QDir(blocker).removeRecursively());
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // remove also reports failure, and the second report shows a new run of failures is told
        // again.
        QVERIFY(!p.remove(PreferenceKey::appearance));
        QCOMPARE(reported.size(), 2);
        Preferences::setWriteFailureHandler({});
        QVERIFY(QFile::remove(blocker));
    }

    // A kill while QSettings writes can leave its lock file behind, empty
    // (killed between creating and filling it): with no process id to
    // check, Qt would wait until the file is 30 s old. The next write goes
    // through at once.
    void aLockLeftByAKilledWriterCostsNoWait()
    {
        // The lock file sits next to the settings file, named with .lock added; it is created
        // empty here.
        const QString lockFile = file() + QStringLiteral(".lock");
        {
            QFile lock(lockFile);
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        Preferences p(file());
        QElapsedTimer waited;
        waited.start();
        QVERIFY(p.setString(PreferenceKey::appearance, QStringLiteral("dark")));
        // The 5000 ms bound is far below the 30 s wait the empty lock would otherwise cost.
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(Preferences(file()).appearance(), QStringLiteral("dark"));
        // The stale lock is not left behind after the write.
        QVERIFY(!QFile::exists(lockFile));
    }

    // A writer that holds the lock is waited for: its lock stays.
    void aLockALiveWriterHoldsIsWaitedFor()
    {
        // The lock records this live process, so it counts as held by a running writer.
        QLockFile held(file() + QStringLiteral(".lock"));
        QVERIFY(held.lock());
        std::atomic<bool> written = false;
        std::thread writer([this, &written] {
            // Made on the writing thread: QSettings posts itself a sync,
            // which this thread's event loop would otherwise run and wait.
            Preferences p(file());
            written = p.setString(PreferenceKey::appearance, QStringLiteral("light"));
        });
        // A moment in which a writer that took the lock away would finish.
        QTest::qWait(200);
        // The writer must still be blocked on the held lock.
        QVERIFY(!written);
        held.unlock();
        writer.join();
        QVERIFY(written);
        QCOMPARE(Preferences(file()).appearance(), QStringLiteral("light"));
    }

    void sharedStoreLivesInTheUsersConfigurationFolder()
    {
        // scripts/test-env points XDG_CONFIG_HOME at a private folder; the
        // shared store must land there and never in a real home.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A missing variable fails the test rather than letting the shared store write into a real
        // home.
        if (config.isEmpty())
            QFAIL("XDG_CONFIG_HOME is not set: run under scripts/test-env");
        Preferences::shared().setString(PreferenceKey::audioFormat, QStringLiteral("wav"));
        QVERIFY(QFile::exists(config + QStringLiteral("/Quillora/Quillora.conf")));
        // The key is removed again so the shared store keeps no audioFormat from this test.
        Preferences::shared().remove(PreferenceKey::audioFormat);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_Preferences.moc"
