// Notes of audio under way lie in project folders, which may come from
// anyone: only a sound note is ever read, its file only ever a regular file
// directly in our caches folder, and a note of a live process is nobody
// else's to offer.

#include "model/AudioUnderWay.h"
#include "model/RecoveryManager.h"
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quillora;

namespace {

// A record in the lock's form of a process of this computer that has ended.
QByteArray endedProcess()
{
    QByteArray record = RecoveryManager::lockRecord(::getpid());
    return record.replace("started ", "started 1");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestAudioUnderWay : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    QString caches;
    QString project;

    QString cachedFile(const QString &name)
    {
        const QString path = caches + u'/' + name;
        return writeBytes(path, QByteArrayLiteral("RIFF")) ? path : QString();
    }

    AudioUnderWayNote note(const QString &file, const QByteArray &owner)
    {
        AudioUnderWayNote made;
        made.lineId = QUuid::createUuid();
        made.file = file;
        made.durationSeconds = 1.5;
        made.owner = owner;
        return made;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        caches = StandardLocations::cachesFolder();
        QVERIFY(QDir().mkpath(caches));
        project = root.filePath(QStringLiteral("Project"));
        QVERIFY(QDir().mkpath(project));
    }

    void cleanup()
    {
        QDir(project + QStringLiteral("/.quillora")).removeRecursively();
        QDir(caches).removeRecursively();
        QVERIFY(QDir().mkpath(caches));
    }

    void onlyASoundNoteIsRead_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("read");
        QTest::newRow("as written") << QString() << QJsonValue() << true;
        QTest::newRow("a file in a folder above") << "file" << QJsonValue(QStringLiteral("../passwd")) << false;
        QTest::newRow("a file by its whole path") << "file" << QJsonValue(QStringLiteral("/etc/passwd")) << false;
        QTest::newRow("a hidden file") << "file" << QJsonValue(QStringLiteral(".profile")) << false;
        QTest::newRow("no file") << "file" << QJsonValue(QStringLiteral("")) << false;
        QTest::newRow("a line id that is no id") << "line_id" << QJsonValue(QStringLiteral("line 1")) << false;
        QTest::newRow("the null line id") << "line_id" << QJsonValue(QStringLiteral("00000000-0000-0000-0000-000000000000")) << false;
        QTest::newRow("an unknown kind") << "kind" << QJsonValue(QStringLiteral("sample")) << false;
        QTest::newRow("a negative length") << "duration_seconds" << QJsonValue(-2) << false;
        QTest::newRow("a length as text") << "duration_seconds" << QJsonValue(QStringLiteral("2")) << false;
        QTest::newRow("a fractional count") << "character_count" << QJsonValue(2.5) << false;
        QTest::newRow("an owner that is no text") << "owner" << QJsonValue(7) << false;
        QTest::newRow("a voice id that is no id") << "voice_id" << QJsonValue(QStringLiteral("Rachel")) << false;
    }
    void onlyASoundNoteIsRead()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(bool, read);
        AudioUnderWayNote written = note(caches + QStringLiteral("/direction_A.wav"), "host h\n");
        written.kind = AudioUnderWayNote::Kind::Generated;
        written.voiceId = QUuid::createUuid();
        written.characterCount = 12;
        QJsonObject object = QJsonDocument::fromJson(AudioUnderWay::encode(written)).object();
        if (!field.isEmpty())
            object.insert(field, value);
        const auto decoded = AudioUnderWay::decode(QJsonDocument(object).toJson(), caches);
        QCOMPARE(decoded.has_value(), read);
        if (read)
            QCOMPARE(*decoded, written);
        QVERIFY(!AudioUnderWay::decode(QByteArray(AudioUnderWay::maximumNoteSize + 1, ' '), caches));
    }

    // What a process that ended left is offered; what a live one holds is
    // not; a note that is not sound, or whose file is gone or is no regular
    // file, goes.
    void theNotesOfEndedProcessesAreFound()
    {
        const QString kept = cachedFile(QStringLiteral("direction_kept.wav"));
        const QString live = cachedFile(QStringLiteral("direction_live.wav"));
        QVERIFY(QFile::link(kept, caches + QStringLiteral("/direction_link.wav")));
        const auto offered = AudioUnderWay::write(project, note(kept, endedProcess()));
        QVERIFY(offered);
        QVERIFY(AudioUnderWay::write(project, note(live, RecoveryManager::lockRecord(::getpid()))));
        const auto gone = AudioUnderWay::write(project, note(caches + QStringLiteral("/direction_gone.wav"), endedProcess()));
        const auto linked = AudioUnderWay::write(project, note(caches + QStringLiteral("/direction_link.wav"), endedProcess()));
        QVERIFY(gone && linked);
        const QString broken = project + QStringLiteral("/.quillora/audio-under-way-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
        QVERIFY(writeBytes(broken, QByteArrayLiteral("{\"kind\":")));

        const QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(project);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().notePath, *offered);
        QCOMPARE(found.constFirst().note.file, kept);
        QVERIFY(!QFile::exists(*gone) && !QFile::exists(*linked) && !QFile::exists(broken));
        QVERIFY(QFile::exists(caches + QStringLiteral("/direction_link.wav"))); // the link itself is left alone

        // Every noted file is spared by the launch's clean-up, until its note goes.
        QCOMPARE(AudioUnderWay::notedFiles(caches), (QSet<QString>{kept, live}));
        AudioUnderWay::remove(*offered);
        QCOMPARE(AudioUnderWay::notedFiles(caches), QSet<QString>{live});
    }
};

QTEST_MAIN(TestAudioUnderWay)
#include "tst_AudioUnderWay.moc"
