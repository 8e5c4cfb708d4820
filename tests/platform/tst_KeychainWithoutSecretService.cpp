// Without a Secret Service the keychain fails; it never falls back to a
// plain file.

#include "platform/system/SecretServiceKeychain.h"
#include "support/EventWait.h"

#include <QDirIterator>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

class TestKeychainWithoutSecretService : public QObject {
    Q_OBJECT

    QObject context;

private slots:
    void initTestCase()
    {
        // Before anything in this process talks to D-Bus: no session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillora-test-bus");
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void everyOperationFailsAndNothingIsWritten()
    {
        SecretServiceKeychain keychain;
        const QByteArray secret = "sk_" + QUuid::createUuid().toByteArray(QUuid::Id128);
        const QString service = QStringLiteral("com.quillora.tests");
        const QString account = QStringLiteral("elevenlabs_api_key");
        std::optional<qint32> saved, read, deleted;
        keychain.saveGenericPassword(service, account, secret, &context,
                                     [&](Keychain::SaveStep, qint32 status) { saved = status; });
        keychain.readGenericPassword(service, account, &context,
                                     [&](qint32 status, const QByteArray &) { read = status; });
        keychain.deleteGenericPassword(service, account, &context, [&](qint32 status) { deleted = status; });
        QVERIFY(waitUntil([&] { return saved && read && deleted; }, 30000));
        QVERIFY(*saved != KeychainStatus::success);
        QVERIFY(*read != KeychainStatus::success && *read != KeychainStatus::itemNotFound);
        QVERIFY(*deleted != KeychainStatus::success);

        QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Tests running beside this one share the home folder: a file
            // of theirs that went between the listing and now held nothing.
            if (!file.open(QIODevice::ReadOnly)) {
                QVERIFY2(!file.exists(), qPrintable(file.fileName()));
                continue;
            }
            const QByteArray content = file.readAll();
            QVERIFY2(!content.contains(secret) && !content.contains(secret.toBase64()), qPrintable(file.fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeychainWithoutSecretService)
#include "tst_KeychainWithoutSecretService.moc"
