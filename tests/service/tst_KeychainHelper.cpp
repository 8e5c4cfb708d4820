// The keychain item of the API key and the breadcrumbs its failures leave.

#include "platform/system/Breadcrumbs.h"
#include "platform/testing/FakeKeychain.h"
#include "service/KeychainHelper.h"
#include "support/EventWait.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

// Each test gets a fresh fake keychain installed as the shared one and cleared breadcrumbs. The
// private helpers turn the helper's callbacks into plain return values by waiting for them.
class TestKeychainHelper : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeKeychain> keychain;
    // The callbacks are delivered through this object; the last test shows that a destroyed
    // context receives none.
    QObject context;
    const QString account = QStringLiteral("elevenlabs_api_key");

    // If the callback never arrives, a failure with a default error is returned, so QVERIFY fails
    // instead of hanging.
    Outcome<KeychainHelper::KeychainError> save(const QByteArray &data)
    {
        std::optional<Outcome<KeychainHelper::KeychainError>> result;
        KeychainHelper::save(data, account, &context, [&](Outcome<KeychainHelper::KeychainError> r) { result = r; });
        waitUntil([&] { return result.has_value(); });
        return result.value_or(failure(KeychainHelper::KeychainError{}));
    }

    std::optional<QByteArray> read()
    {
        // The outer optional means the callback ran; the inner one is the item, which may be
        // absent.
        std::optional<std::optional<QByteArray>> result;
        KeychainHelper::read(account, &context, [&](std::optional<QByteArray> r) { result = r; });
        waitUntil([&] { return result.has_value(); });
        return result.value_or(std::nullopt);
    }

    // A remove whose callback never arrives counts as false.
    bool remove()
    {
        std::optional<bool> result;
        KeychainHelper::deleteItem(account, &context, [&](bool r) { result = r; });
        waitUntil([&] { return result.has_value(); });
        return result.value_or(false);
    }

private slots:
    void init()
    {
        keychain = std::make_shared<FakeKeychain>();
        Keychain::setShared(keychain);
        Breadcrumbs::clear();
    }

    void cleanup() { Keychain::setShared(nullptr); }

    void savesReadsAndDeletesTheItem()
    {
        QCOMPARE(read(), std::nullopt);
        QVERIFY(save("sk_one"));
        // The item is stored under the helper's fixed service name and the account, and a second
        // save replaces it.
        QCOMPARE(keychain->item(QStringLiteral("com.quillora.elevenlabs"), account), QByteArray("sk_one"));
        QVERIFY(save("sk_two")); // replaces
        QCOMPARE(read(), QByteArray("sk_two"));
        QVERIFY(remove());
        // Deleting an item that is not there still reports success.
        QVERIFY(remove()); // nothing left is success too
        QCOMPARE(read(), std::nullopt);
        QVERIFY(Breadcrumbs::recent().isEmpty()); // a missing item is never a failure
    }

    // itemExists chooses the save path: an existing item is updated, a missing one is added. raw
    // is the operation's string form used in messages.
    void failuresLeaveABreadcrumb_data()
    {
        QTest::addColumn<int>("operation"); // FakeKeychain::Operation
        QTest::addColumn<bool>("itemExists");
        QTest::addColumn<QString>("raw");
        QTest::newRow("update") << int(FakeKeychain::Operation::Update) << true << QStringLiteral("save.update");
        QTest::newRow("add") << int(FakeKeychain::Operation::Add) << false << QStringLiteral("save.add");
        QTest::newRow("read") << int(FakeKeychain::Operation::Read) << true << QStringLiteral("read");
        QTest::newRow("delete") << int(FakeKeychain::Operation::Delete) << true << QStringLiteral("delete");
    }

    void failuresLeaveABreadcrumb()
    {
        QFETCH(int, operation);
        QFETCH(bool, itemExists);
        QFETCH(QString, raw);
        if (itemExists)
            keychain->setItem(QStringLiteral("com.quillora.elevenlabs"), account, "sk_secret_value");
        // Every row fails with the same status, which comes back as the raw number -25299 in the
        // error and in the breadcrumb.
        keychain->setFailure(FakeKeychain::Operation(operation), KeychainStatus::duplicateItem);
        switch (FakeKeychain::Operation(operation)) {
        case FakeKeychain::Operation::Update:
        case FakeKeychain::Operation::Add: {
            const auto saved = save("sk_secret_value");
            QVERIFY(!saved);
            QCOMPARE(KeychainHelper::rawValue(saved.error().operation), raw);
            QCOMPARE(saved.error().status, -25299);
            QCOMPARE(saved.error().description(), QStringLiteral("Keychain %1 failed with OSStatus -25299").arg(raw));
            break;
        }
        // To its caller a failed read looks the same as a missing item; only the breadcrumb shows
        // the difference.
        case FakeKeychain::Operation::Read: QCOMPARE(read(), std::nullopt); break;
        case FakeKeychain::Operation::Delete: QVERIFY(!remove()); break;
        }
        const QList<Breadcrumb> crumbs = Breadcrumbs::recent();
        QCOMPARE(crumbs.size(), 1);
        QCOMPARE(crumbs[0].level, Breadcrumb::Level::Error);
        QCOMPARE(crumbs[0].category, QStringLiteral("keychain"));
        QCOMPARE(crumbs[0].message, QStringLiteral("Keychain %1 failed").arg(raw));
        // The whole map is compared, so the breadcrumb holds only these four keys, and the stored
        // secret never appears in it.
        QCOMPARE(crumbs[0].data, (QVariantMap{{"operation", raw},
                                              {"status", -25299},
                                              {"service", QStringLiteral("com.quillora.elevenlabs")},
                                              {"account", account}}));
        // The type is checked on its own, because a map compare could also accept the number
        // stored as another integer type.
        QCOMPARE(crumbs[0].data.value("status").typeId(), QMetaType::Int);
    }

    // Raw values round-trip for all four operations. Parsing is case-sensitive, so "Read" is
    // rejected, and "save" alone is not an operation.
    void operationRawValues()
    {
        using KeychainHelper::Operation;
        const QList<Operation> all{Operation::SaveUpdate, Operation::SaveAdd, Operation::Read, Operation::Delete};
        for (Operation operation : all)
            QCOMPARE(KeychainHelper::operationFromRawValue(KeychainHelper::rawValue(operation)), operation);
        QCOMPARE(KeychainHelper::operationFromRawValue(QStringLiteral("save")), std::nullopt);
        QCOMPARE(KeychainHelper::operationFromRawValue(QStringLiteral("Read")), std::nullopt);
    }

    void aGoneContextHearsNothing()
    {
        auto gone = std::make_unique<QObject>();
        bool called = false;
        KeychainHelper::read(account, gone.get(), [&](std::optional<QByteArray>) { called = true; });
        // The context is destroyed before pending events run, so the queued callback must be
        // dropped.
        gone.reset();
        processPendingEvents();
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestKeychainHelper)
#include "tst_KeychainHelper.moc"
