// The keychain layer against a real Secret Service (the private
// gnome-keyring that scripts/test-env starts).

#include "platform/system/SecretServiceKeychain.h"
#include "support/EventWait.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Whether any file under the folder holds the bytes (or their Base64 form).
bool anyFileHolds(const QString &folder, const QByteArray &bytes)
{
    // Walks every regular, hidden and system file in all subfolders; a file that cannot be opened
    // is passed over and does not end the search.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            // Checks the raw bytes and their Base64 text, so a secret written encoded is caught as
            // well as one written as is.
            if (content.contains(bytes) || content.contains(bytes.toBase64()))
                return true;
        }
    }
    return false;
}

} // namespace

// Runs against a live Secret Service; context is the object handed with each request, and each
// case uses a fresh account, so items never carry over between cases.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT

    QObject context;
    const QString service = QStringLiteral("com.quillora.tests");
    QString account;

    // One callback's result; the defaults stand only until a callback writes over them, and the
    // order list shows which callbacks ran.
    struct Answer {
        qint32 status = 1;
        QByteArray data;
        Keychain::SaveStep step = Keychain::SaveStep::Update;
    };

private slots:
    // A random account per case keeps an item left by an earlier case or run from answering a
    // read.
    void init() { account = QStringLiteral("item-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

    void storesReadsAndDeletesAnItem()
    {
        QUILLORA_REQUIRE_SECRET_SERVICE();
        SecretServiceKeychain keychain;
        const QByteArray first("sk_first\xc3\xa9");
        // The explicit length 11 keeps the embedded zero byte that the C-string constructor would
        // stop at, so binary data must survive the round trip.
        const QByteArray second("sk_second\x00\xff", 11);

        // Started all at once: they run and answer in order.
        QList<QString> order;
        // Eight requests on one item: each result lands in its own Answer, while order records the
        // sequence in which the callbacks came.
        Answer missing, added, readBack, updated, readAgain, deleted, gone, deletedAgain;
        auto read = [&](Answer &answer, const char *name) {
            keychain.readGenericPassword(service, account, &context, [&, name](qint32 status, const QByteArray &data) {
                answer.status = status;
                answer.data = data;
                order.append(QString::fromLatin1(name));
            });
        };
        auto save = [&](Answer &answer, const QByteArray &data, const char *name) {
            keychain.saveGenericPassword(service, account, data, &context, [&, name](Keychain::SaveStep step, qint32 status) {
                answer.step = step;
                answer.status = status;
                order.append(QString::fromLatin1(name));
            });
        };
        auto remove = [&](Answer &answer, const char *name) {
            keychain.deleteGenericPassword(service, account, &context, [&, name](qint32 status) {
                answer.status = status;
                order.append(QString::fromLatin1(name));
            });
        };
        read(missing, "read");
        save(added, first, "add");
        read(readBack, "read");
        save(updated, second, "update");
        read(readAgain, "read");
        remove(deleted, "delete");
        read(gone, "read");
        remove(deletedAgain, "delete");
        // Every request is only started here; no callback runs inside its call, so nothing is
        // recorded yet.
        QVERIFY(order.isEmpty()); // never inside the call
        // Polls for up to 30000 ms until all eight callbacks have run.
        QVERIFY(waitUntil([&] { return order.size() == 8; }, 30000));

        // Callbacks must come in the order the requests were made, so each read sees the save or
        // delete issued before it.
        QCOMPARE(order, (QStringList{"read", "add", "read", "update", "read", "delete", "read", "delete"}));
        QCOMPARE(missing.status, KeychainStatus::itemNotFound);
        QCOMPARE(added.status, KeychainStatus::success);
        // The first save finds no item and reports the Add step; the second finds it and reports
        // Update.
        QCOMPARE(added.step, Keychain::SaveStep::Add);
        QCOMPARE(readBack.status, KeychainStatus::success);
        QCOMPARE(readBack.data, first);
        QCOMPARE(updated.status, KeychainStatus::success);
        QCOMPARE(updated.step, Keychain::SaveStep::Update);
        QCOMPARE(readAgain.data, second);
        QCOMPARE(deleted.status, KeychainStatus::success);
        QCOMPARE(gone.status, KeychainStatus::itemNotFound);
        // Deleting an item that is already gone may answer success or itemNotFound; both are
        // accepted.
        QVERIFY(deletedAgain.status == KeychainStatus::success || deletedAgain.status == KeychainStatus::itemNotFound);
    }

    void theItemLivesInTheSecretServiceOnly()
    {
        QUILLORA_REQUIRE_SECRET_SERVICE();
        SecretServiceKeychain keychain;
        // A random secret means any match in a file can only come from this item.
        const QByteArray secret = "sk_" + QUuid::createUuid().toByteArray(QUuid::Id128);
        std::optional<qint32> saved;
        keychain.saveGenericPassword(service, account, secret, &context,
                                     [&](Keychain::SaveStep, qint32 status) { saved = status; });
        QVERIFY(waitUntil([&] { return saved.has_value(); }, 30000));
        QCOMPARE(*saved, KeychainStatus::success);

        // Another client of the Secret Service sees the item.
        if (!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
            QProcess tool;
            tool.start(QStringLiteral("secret-tool"),
                       {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("user"), account});
            QVERIFY(tool.waitForFinished(30000));
            const QByteArray found = tool.readAllStandardOutput() + tool.readAllStandardError();
            QVERIFY2(found.contains(service.toUtf8()), found.constData());
        }
        // Nothing of it in any file of the user's folders.
        QVERIFY(!anyFileHolds(QDir::homePath(), secret));

        std::optional<qint32> deleted;
        // Removes the item again so the case leaves the keychain as it found it.
        keychain.deleteGenericPassword(service, account, &context, [&](qint32 status) { deleted = status; });
        QVERIFY(waitUntil([&] { return deleted.has_value(); }, 30000));
        QCOMPARE(*deleted, KeychainStatus::success);
    }
};

// An application object without a GUI supplies the event loop on which the keychain callbacks are
// delivered.
QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_SecretServiceKeychain.moc"
