/*
 * Tests the favourites and recents stores, which keep lists of voice IDs in `Preferences` under
 * their own keys. Favourites are toggled in and out, and recents are pushed to the front under a
 * length limit. Before each test, `init` gives a fresh temporary folder and preferences file. Most
 * tests check both what the store answers and what the file holds when read back through a
 * separate reader.
 */
#include "platform/system/Preferences.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;

class TestVoiceStores : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The stores are handed this raw pointer, so the object must outlive every store a test makes.
    std::unique_ptr<Preferences> preferences;

    QString iniFile() const { return dir->filePath(QStringLiteral("preferences.ini")); }

    // The stored value as another reader of the file sees it.
    QVariant storedValue(const char *key) const
    {
        return QSettings(iniFile(), QSettings::IniFormat).value(QString::fromLatin1(key));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        // Qt runs `init` before every test function, so each test starts with an empty preferences
        // file in a new folder.
        preferences = std::make_unique<Preferences>(iniFile());
    }

    // --- Favourites

    void favoritesToggleInAndOut()
    {
        UserDefaultsFavoritesStore store(preferences.get());
        QVERIFY(store.favoriteIDs().isEmpty());
        store.toggle(QStringLiteral("a"));
        store.toggle(QStringLiteral("b"));
        QCOMPARE(store.favoriteIDs(), (QSet<QString>{"a", "b"}));
        // Nothing is cached: another store sees and changes the same list.
        UserDefaultsFavoritesStore other(preferences.get());
        other.toggle(QStringLiteral("a"));
        QCOMPARE(store.favoriteIDs(), QSet<QString>{"b"});
        other.toggle(QStringLiteral("a"));
        QCOMPARE(store.favoriteIDs(), (QSet<QString>{"a", "b"}));
        // After "a" was toggled out and back in, the file holds two IDs and no duplicate.
        QCOMPARE(storedValue(PreferenceKey::voiceFavorites).toStringList().size(), 2);
    }

    void favoriteStoredTwiceIsRemovedWhole()
    {
        // "a" is stored twice. The set answer collapses the copies, and one toggle takes out both
        // copies, leaving only "b".
        preferences->setStringList(PreferenceKey::voiceFavorites, {"a", "b", "a"});
        UserDefaultsFavoritesStore store(preferences.get());
        QCOMPARE(store.favoriteIDs(), (QSet<QString>{"a", "b"}));
        store.toggle(QStringLiteral("a"));
        QCOMPARE(preferences->stringList(PreferenceKey::voiceFavorites), QStringList{"b"});
    }

    // --- Recents

    void push_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<QStringList>("expected");

        // v1…v10 fill the default limit. The "eleventh" row shows that limit is ten: pushing "new"
        // keeps "new" and v1…v9, and v10 drops off.
        QStringList ten;
        for (int i = 1; i <= 10; ++i)
            ten << QStringLiteral("v%1").arg(i);
        QTest::newRow("first") << QStringList{} << "a" << QStringList{"a"};
        QTest::newRow("new id in front") << QStringList{"a", "b"} << "c" << QStringList{"c", "a", "b"};
        QTest::newRow("third moves to the front") << QStringList{"a", "b", "c", "d"} << "c"
                                                  << QStringList{"c", "a", "b", "d"};
        QTest::newRow("already first") << QStringList{"a", "b"} << "a" << QStringList{"a", "b"};
        QTest::newRow("eleventh drops the oldest") << ten << "new" << QStringList{"new"} + ten.mid(0, 9);
        // Twelve stored, v12 pushed: v12 moves to the front, and the list is cut to ten (v12,
        // v1…v9), so v10 and v11 go.
        QTest::newRow("a longer stored list is cut")
            << ten + QStringList{"v11", "v12"} << "v12" << QStringList{"v12"} + ten.mid(0, 9);
        // "A" and "a" are different IDs, so both stay, the new one first.
        QTest::newRow("ids compare case-sensitively") << QStringList{"A"} << "a" << QStringList{"a", "A"};
        // Stored "a, b, a" with "a" pushed: both old copies go and one "a" leads, giving "a, b".
        QTest::newRow("an id stored twice goes") << QStringList{"a", "b", "a"} << "a" << QStringList{"a", "b"};
    }

    void push()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, pushed);
        QFETCH(QStringList, expected);
        preferences->setStringList(PreferenceKey::voiceRecents, stored);
        UserDefaultsRecentsStore store(UserDefaultsRecentsStore::defaultMaxCount, preferences.get());
        store.push(pushed);
        QCOMPARE(store.recentIDs(), expected);
        // The file matches the store's answer, so a push is written out at once.
        QCOMPARE(storedValue(PreferenceKey::voiceRecents).toStringList(), expected);
    }

    void recentsKeepTheirOwnLimit()
    {
        UserDefaultsRecentsStore store(2, preferences.get());
        QCOMPARE(store.maxCount(), 2);
        for (const char *id : {"a", "b", "c"})
            store.push(QString::fromLatin1(id));
        // With a limit of two, the third push drops the oldest: "c, b".
        QCOMPARE(store.recentIDs(), (QStringList{"c", "b"}));
    }

    // --- Both

    void clearingWritesEmptyLists()
    {
        UserDefaultsFavoritesStore favorites(preferences.get());
        UserDefaultsRecentsStore recents(10, preferences.get());
        favorites.toggle(QStringLiteral("a"));
        recents.push(QStringLiteral("a"));
        favorites.removeAll();
        recents.clear();
        QVERIFY(favorites.favoriteIDs().isEmpty());
        QVERIFY(recents.recentIDs().isEmpty());
        // The keys stay, each with an empty list, as another reader sees it.
        const Preferences reader(iniFile());
        for (const char *key : {PreferenceKey::voiceFavorites, PreferenceKey::voiceRecents}) {
            QVERIFY(reader.contains(key));
            QVERIFY(reader.stringList(key).isEmpty());
        }
    }

    void valuesOfAnotherKindReadAsEmptyAndAreReplaced()
    {
        const QVariantMap foreign{{"voice", "a"}};
        // Maps under both keys stand for stored values of the wrong kind.
        preferences->setDictionary(PreferenceKey::voiceFavorites, foreign);
        preferences->setDictionary(PreferenceKey::voiceRecents, foreign);
        UserDefaultsFavoritesStore favorites(preferences.get());
        UserDefaultsRecentsStore recents(10, preferences.get());
        QVERIFY(favorites.favoriteIDs().isEmpty());
        QVERIFY(recents.recentIDs().isEmpty());
        favorites.toggle(QStringLiteral("x"));
        recents.push(QStringLiteral("y"));
        // The first change overwrites the foreign value with a plain list.
        QCOMPARE(preferences->stringList(PreferenceKey::voiceFavorites), QStringList{"x"});
        QCOMPARE(preferences->stringList(PreferenceKey::voiceRecents), QStringList{"y"});
    }

    void storesUseTheSharedPreferencesByDefault()
    {
        auto shared = std::make_shared<Preferences>(dir->filePath(QStringLiteral("shared.ini")));
        // Stores made without a `Preferences` write to the shared one.
        Preferences::setShared(shared);
        UserDefaultsFavoritesStore().toggle(QStringLiteral("f"));
        UserDefaultsRecentsStore().push(QStringLiteral("r"));
        // The shared instance is cleared before the checks, so it cannot outlive this test.
        // `shared` still holds the object, so its lists remain readable.
        Preferences::setShared(nullptr);
        QCOMPARE(shared->stringList(PreferenceKey::voiceFavorites), QStringList{"f"});
        QCOMPARE(shared->stringList(PreferenceKey::voiceRecents), QStringList{"r"});
    }
};

QTEST_GUILESS_MAIN(TestVoiceStores)
#include "tst_VoiceStores.moc"
