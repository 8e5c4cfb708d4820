#include "platform/files/TemporaryLeftovers.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>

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

// What a live maker does to its lock file between the two looks.
QString changingLockFile;
QString lockFileMakerStep;
int lockFileLookPauses = 0;

void makerActsBetweenTheLooks()
{
    ++lockFileLookPauses;
    if (lockFileMakerStep == u"writes its process id") {
        (void)writeFileBytes(changingLockFile, "4000001\nquillora\nsomehost\n");
    } else if (lockFileMakerStep == u"puts a new lock file in place") {
        const QString fresh = changingLockFile + QStringLiteral(".fresh");
        (void)writeFileBytes(fresh, QByteArray());
        (void)::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(changingLockFile).constData());
    }
}

} // namespace

class TestTemporaryLeftovers : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        TemporaryLeftovers::setProcessProbe(nullptr);
        TemporaryLeftovers::setLockFileLookPause(nullptr);
    }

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

    void aLockFileThatChangesBetweenTheLooksStays_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("its maker writes its process id") << "writes its process id"
                                                        << QByteArray("4000001\nquillora\nsomehost\n");
        QTest::newRow("its maker puts a new lock file in place") << "puts a new lock file in place" << QByteArray();
    }
    // A maker that was between creating its lock file and taking the flock
    // at the first look shows itself by the second: what it made stays.
    void aLockFileThatChangesBetweenTheLooksStays()
    {
        QFETCH(QString, step);
        QFETCH(QByteArray, held);
        QTemporaryDir folder;
        changingLockFile = folder.filePath(QStringLiteral("settings.conf.lock"));
        lockFileMakerStep = step;
        lockFileLookPauses = 0;
        TemporaryLeftovers::setLockFileLookPause(&makerActsBetweenTheLooks);
        QVERIFY(writeFileBytes(changingLockFile, QByteArray()));

        QVERIFY(!TemporaryLeftovers::removeAbandonedLockFile(changingLockFile));
        QCOMPARE(lockFileLookPauses, 1);
        QVERIFY(QFileInfo::exists(changingLockFile));
        QCOMPARE(readFileBytes(changingLockFile), held);
    }
};

QTEST_GUILESS_MAIN(TestTemporaryLeftovers)
#include "tst_TemporaryLeftovers.moc"
