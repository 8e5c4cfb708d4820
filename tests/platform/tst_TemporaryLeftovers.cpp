#include "platform/files/TemporaryLeftovers.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace quillora;
using namespace quillora::test;

namespace {

// The maker of every leftover below; the probe answers for it alone.
constexpr qint64 makerProcess = 3999999;
int makerProbeAnswer = 0;

int answerForMaker(qint64 processId)
{
    return processId == makerProcess ? makerProbeAnswer : ESRCH;
}

} // namespace

class TestTemporaryLeftovers : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { TemporaryLeftovers::setProcessProbe(nullptr); }

    // Whether the maker still runs decides alone: the probe's answer is
    // what kill(pid, 0) would say, and a process of another user (EPERM)
    // is as alive as one of ours. Running as root, no real process could
    // answer EPERM.
    void onlyAnEndedMakersItemsGo_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("runs") << 0 << false;
        QTest::newRow("runs as another user") << EPERM << false;
        QTest::newRow("ended") << ESRCH << true;
    }

    void onlyAnEndedMakersItemsGo()
    {
        QFETCH(int, answer);
        QFETCH(bool, removed);
        makerProbeAnswer = answer;
        TemporaryLeftovers::setProcessProbe(&answerForMaker);

        QTemporaryDir folder;
        const QString pid = QString::number(makerProcess);
        const QString temporaryFile = folder.filePath(QStringLiteral(".take.wav.tmp-%1-1f2e").arg(pid));
        const QString staging = folder.filePath(QStringLiteral(".Show.saveas-%1-0a1b2c3d").arg(pid));
        const QString processFolder = folder.filePath(QStringLiteral("quillora-drag-%1-Ab3dEf").arg(pid));
        const QString elsewhere = folder.filePath(QStringLiteral("Jobs/.Spot.saveas-%1-5b6c7d8e").arg(pid));
        const QString registry = folder.filePath(QStringLiteral("registry"));
        const QString note = registry + QStringLiteral("/saveas-%1-0001").arg(pid);
        QVERIFY(writeFileBytes(temporaryFile, "partial"));
        QVERIFY(writeFileBytes(staging + QStringLiteral("/project.json"), "{}"));
        QVERIFY(QDir().mkpath(processFolder));
        QVERIFY(writeFileBytes(elsewhere + QStringLiteral("/project.json"), "{}"));
        QVERIFY(writeFileBytes(note, elsewhere.toUtf8()));

        const int expected = removed ? 1 : 0;
        QCOMPARE(TemporaryLeftovers::removeAbandonedTemporaryFiles(folder.path()), expected);
        QCOMPARE(TemporaryLeftovers::removeAbandonedSaveAsStagings(folder.path()), expected);
        QCOMPARE(TemporaryLeftovers::removeAbandonedProcessFolders(folder.path(), QStringLiteral("quillora-drag")),
                 expected);
        QCOMPARE(TemporaryLeftovers::removeNotedSaveAsStagings(registry), expected);
        for (const QString &item : {temporaryFile, staging, processFolder, elsewhere, note})
            QVERIFY2(QFileInfo::exists(item) != removed, qPrintable(item));
    }

    // Qt holds an flock on a lock file for as long as its lock lasts: a
    // held one stays, whatever it holds; one nobody holds goes.
    void aLockFileGoesOnlyWhenNobodyHoldsIt()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("settings.conf.lock"));
        {
            QLockFile held(path);
            QVERIFY(held.lock());
            QVERIFY(!TemporaryLeftovers::removeAbandonedLockFile(path));
            QVERIFY(QFileInfo::exists(path));
            held.unlock();
        }
        QVERIFY(!TemporaryLeftovers::removeAbandonedLockFile(path)); // nothing there

        for (const QByteArray &left : {QByteArray(), QByteArray("4000001\nquillora\nsomehost\n")}) {
            QVERIFY(writeFileBytes(path, left));
            QVERIFY(TemporaryLeftovers::removeAbandonedLockFile(path));
            QVERIFY(!QFileInfo::exists(path));
        }
        // Only a file of that name, never what a link points at.
        const QString target = folder.filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFileBytes(target, QByteArray()));
        QVERIFY(makeSymlink(target, path));
        QVERIFY(!TemporaryLeftovers::removeAbandonedLockFile(path));
        QVERIFY(QFileInfo::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestTemporaryLeftovers)
#include "tst_TemporaryLeftovers.moc"
