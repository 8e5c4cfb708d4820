// Notes of audio under way lie in project folders, which may come from
// anyone: only a sound note is ever read, its file only ever a regular file
// directly in our caches folder or in the project's own audio folder, and a
// note of a live process is nobody else's to offer. A note stands where
// there is room, and its audio is spared for as long as the note may be
// answered, wherever its project folder has gone.

#include "model/AudioUnderWay.h"
#include "model/AudioUnderWayClaim.h"
#include "model/Project.h"
#include "model/ProjectStore.h"
#include "model/RecoveryManager.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>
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
        QDir(project).removeRecursively();
        QDir(root.filePath(QStringLiteral("outside"))).removeRecursively();
        QVERIFY(QDir().mkpath(project));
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
        QTest::newRow("a stored file in a folder above") << "stored" << QJsonValue(QStringLiteral("../take.wav")) << false;
        QTest::newRow("a stored file that is hidden") << "stored" << QJsonValue(QStringLiteral(".take.wav")) << false;
        QTest::newRow("no file at all") << "stored" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("a project id that is no id") << "project_id" << QJsonValue(QStringLiteral("Show")) << false;
        QTest::newRow("the null project id")
            << "project_id" << QJsonValue(QStringLiteral("00000000-0000-0000-0000-000000000000")) << false;
        QTest::newRow("a file in a place that is no place") << "file_place" << QJsonValue(QStringLiteral("/tmp")) << false;
        QTest::newRow("a file's place that is no text") << "file_place" << QJsonValue(true) << false;
    }
    void onlyASoundNoteIsRead()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(bool, read);
        AudioUnderWayNote written = note(caches + QStringLiteral("/direction_A.wav"), "host h\n");
        written.storedName = QStringLiteral("Ann - take 1 - 0a1b.wav");
        written.kind = AudioUnderWayNote::Kind::Generated;
        written.voiceId = QUuid::createUuid();
        written.projectId = QUuid::createUuid();
        written.characterCount = 12;
        QJsonObject object = QJsonDocument::fromJson(AudioUnderWay::encode(written)).object();
        if (field == u"stored" && value.isUndefined())
            object.remove(QStringLiteral("file"));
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

    // The project's disk is full: the note stands in its registration alone,
    // and is found and spared all the same. A note written again while the
    // disk is full leaves nothing older behind to be read first.
    void aNoteStandsWhereThereIsRoom()
    {
        FaultInjectingFileOperations fullProjectDisk;
        fullProjectDisk.failCreatingBeneath(QFile::encodeName(project), ENOSPC);
        const QString waiting = cachedFile(QStringLiteral("tts_waiting.wav"));
        const auto onlyRegistered = AudioUnderWay::write(project, note(waiting, endedProcess()), std::nullopt, fullProjectDisk);
        QVERIFY(onlyRegistered);
        QVERIFY(!onlyRegistered->contains(QStringLiteral(".quillora")));

        const QString recorded = cachedFile(QStringLiteral("direction_recorded.wav"));
        AudioUnderWayNote rewritten = note(recorded, endedProcess());
        const auto first = AudioUnderWay::write(project, rewritten);
        QVERIFY(first && first->contains(QStringLiteral(".quillora")));
        rewritten.durationSeconds = 4;
        const auto again = AudioUnderWay::write(project, rewritten, *first, fullProjectDisk);
        QVERIFY(again);
        QVERIFY(!QFile::exists(*first));

        QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(project);
        std::sort(found.begin(), found.end(),
                  [](const auto &one, const auto &other) { return one.note.file < other.note.file; });
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).note.file, recorded);
        QCOMPARE(found.at(0).note.durationSeconds, 4.0);
        QCOMPARE(found.at(1).note.file, waiting);
        QCOMPARE(AudioUnderWay::notedFiles(caches), (QSet<QString>{waiting, recorded}));
        // Another project's opening finds none of them.
        const QString other = root.filePath(QStringLiteral("Other"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(AudioUnderWay::abandoned(other).isEmpty());

        // With no room anywhere, nothing is written and the cause is told.
        fullProjectDisk.failCreatingBeneath(QFile::encodeName(root.path()), ENOSPC);
        const auto nowhere = AudioUnderWay::write(project, note(waiting, endedProcess()), std::nullopt, fullProjectDisk);
        QVERIFY(!nowhere);
        QCOMPARE(nowhere.error(), ENOSPC);

        for (const AudioUnderWay::Found &item : found)
            AudioUnderWay::remove(item.notePath);
        QVERIFY(AudioUnderWay::notedFiles(caches).isEmpty());
        QCOMPARE(test::folderEntries(AudioUnderWay::registryFolder(caches)), QStringList{});
    }

    void anOlderRegistrationIsFoundOnlyInItsOwnFolder_data()
    {
        QTest::addColumn<bool>("sameFolder");
        QTest::newRow("its folder") << true;
        QTest::newRow("another folder made at its path") << false;
    }
    // A registration from before notes named their project's identifier:
    // the folder at its path, and only while that is still the folder it
    // was noted in (its device and inode then), is its project.
    void anOlderRegistrationIsFoundOnlyInItsOwnFolder()
    {
        QFETCH(bool, sameFolder);
        const QString waiting = cachedFile(QStringLiteral("tts_older.wav"));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QJsonObject registration = QJsonDocument::fromJson(AudioUnderWay::encode(note(waiting, endedProcess()))).object();
        registration.insert(QStringLiteral("note"), project + QStringLiteral("/.quillora/audio-under-way-") + id
                                                        + QStringLiteral(".json"));
        registration.insert(QStringLiteral("project"), project);
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(project).constData(), &info) == 0);
        registration.insert(QStringLiteral("project_identity"),
                            QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino) + (sameFolder ? 0 : 1)));
        const QString registry = AudioUnderWay::registryFolder(caches);
        QVERIFY(QDir().mkpath(registry));
        QVERIFY(writeBytes(registry + u'/' + id, QJsonDocument(registration).toJson()));

        const QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(project);
        QCOMPARE(found.size(), sameFolder ? 1 : 0);
        if (sameFolder)
            QCOMPARE(found.constFirst().note.file, waiting);
        // Spared either way, for as long as it is registered.
        QCOMPARE(AudioUnderWay::notedFiles(caches), QSet<QString>{waiting});
    }

    void aCopiedNoteIsOfferedWhereItWasNotedWhileThatHoldsTheProject_data()
    {
        // After the copy (`cp -a`, note and all): "deleted", "moved": the
        // original's folder goes, or moves away; "replaced": another project
        // is made at its path; "taken on": the copy's answer rewrote the
        // note as its own.
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("inCopy");
        QTest::addColumn<int>("inOriginal"); // where the original is now
        QTest::newRow("the original holds the project") << "" << 0 << 1;
        QTest::newRow("the original deleted") << "deleted" << 1 << 0;
        QTest::newRow("the original moved away") << "moved" << 1 << 1;
        QTest::newRow("another project at the original's path") << "replaced" << 1 << 0;
        QTest::newRow("the copy took it on") << "taken on" << 1 << 0;
    }
    // A copy of the folder carries the note, which names the original's
    // working file: it is offered where it was noted while that folder holds
    // the project, as a registration is, and the copy's question leaves the
    // original's audio, note and registration alone.
    void aCopiedNoteIsOfferedWhereItWasNotedWhileThatHoldsTheProject()
    {
        QFETCH(QString, then);
        QFETCH(int, inCopy);
        QFETCH(int, inOriginal);
        QTemporaryDir here(root.filePath(QStringLiteral("copies-XXXXXX")));
        const QString original = here.filePath(QStringLiteral("Show"));
        const auto made = ProjectStore::createProject(original, QStringLiteral("Show"), Project(QStringLiteral("Show")));
        QVERIFY(made);
        const QString working = cachedFile(QStringLiteral("direction_copied.wav"));
        AudioUnderWayNote noted = note(working, endedProcess());
        noted.projectId = made->project.projectId;
        const auto written = AudioUnderWay::write(original, noted);
        QVERIFY(written && written->startsWith(original + u'/'));
        const QString copy = here.filePath(QStringLiteral("Copy of Show"));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy}), 0);
        const QString copied = AudioUnderWay::notePath(copy, *AudioUnderWay::noteIdOf(*written));
        QVERIFY(QFile::exists(copied));

        QString originalNow = original;
        if (then == u"deleted") {
            QVERIFY(QDir(original).removeRecursively());
        } else if (then == u"moved") {
            originalNow = here.filePath(QStringLiteral("Moved Show"));
            QVERIFY(QDir().rename(original, originalNow));
        } else if (then == u"replaced") {
            QVERIFY(QDir(original).removeRecursively());
            QVERIFY(ProjectStore::createProject(original, QStringLiteral("Show"), Project(QStringLiteral("Show"))));
        } else if (then == u"taken on") {
            QVERIFY(AudioUnderWay::write(copy, noted, copied));
        }

        const QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(copy);
        QCOMPARE(found.size(), inCopy);
        if (inCopy == 1) {
            QCOMPARE(found.constFirst().notePath, copied);
            QCOMPARE(found.constFirst().note.file, working);
        }
        // The copy's answer, whatever it is, takes nothing that is not its own.
        AudioUnderWay::Offer offer = AudioUnderWay::claimAbandoned(copy);
        if (inCopy == 0) {
            QVERIFY(offer.claimed.isEmpty() && offer.elsewhere.isEmpty());
            AudioUnderWay::discard(offer.claimed);
            QVERIFY(QFile::exists(copied));
            QCOMPARE(AudioUnderWay::notedFiles(caches), QSet<QString>{working});
        }
        offer = {};
        if (then != u"deleted") {
            const QList<AudioUnderWay::Found> there = AudioUnderWay::abandoned(originalNow);
            QCOMPARE(there.size(), inOriginal);
            if (inOriginal == 1)
                QCOMPARE(there.constFirst().note.file, working);
        }
    }

    // Where the caches folder has no room, a reply (and its conversion)
    // lies in the project's own working folder: its note names it there, it
    // is found and claimed wherever the project went (the file travels with
    // the folder), never through a link, and "Discard" takes it, its head and
    // its note. The launch's clean-up of the caches folder has nothing of it
    // to spare; the opening's of that folder spares what notes name.
    void aReplyInTheProjectsWorkingFolderIsFoundWhereverTheProjectWent()
    {
        const QString working = ProjectStore::workingAudioFolder(project);
        QVERIFY(ProjectStore::createWorkingAudioFolder(project));
        const QString name = QStringLiteral("tts_reply_%1.mp3").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(writeBytes(working + u'/' + name, QByteArrayLiteral("ID3")));
        QVERIFY(writeBytes(working + u'/' + name + QStringLiteral(".head"), QByteArrayLiteral("QRPLHEAD")));
        AudioUnderWayNote reply = note(working + u'/' + name, endedProcess());
        reply.kind = AudioUnderWayNote::Kind::Generated;
        const auto written = AudioUnderWay::write(project, reply);
        QVERIFY(written);
        const QJsonObject onDisk = QJsonDocument::fromJson(test::readFileBytes(*written)).object();
        QCOMPARE(onDisk.value(u"file").toString(), name);
        QCOMPARE(onDisk.value(u"file_place").toString(), QStringLiteral("project"));
        QVERIFY(AudioUnderWay::notedFiles(caches).isEmpty());
        QCOMPARE(AudioUnderWay::notedProjectFiles(project), QSet<QString>{name});

        const QString moved = root.filePath(QStringLiteral("Moved"));
        QVERIFY(QDir().rename(project, moved));
        const auto restore = qScopeGuard([&] { QDir().rename(moved, project); });
        const QString there = ProjectStore::workingAudioFolder(moved) + u'/' + name;
        QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(moved);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.constFirst().note.file, there);
        QVERIFY(found.constFirst().note.fileInProject);
        QVERIFY(!found.constFirst().audioMissing);
        AudioUnderWay::Offer offer = AudioUnderWay::claimAbandoned(moved);
        QCOMPARE(offer.claimed.size(), 1);
        QCOMPARE(offer.claimed.constFirst().note.file, there);

        // Never read through a link in place of the working folder.
        const QString outside = root.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().rename(ProjectStore::workingAudioFolder(moved), outside));
        QVERIFY(test::makeSymlink(outside, ProjectStore::workingAudioFolder(moved)));
        found = AudioUnderWay::abandoned(moved);
        QVERIFY(found.isEmpty() || found.constFirst().audioMissing);
        QVERIFY(QFile::remove(ProjectStore::workingAudioFolder(moved)));
        QVERIFY(QDir().rename(outside, ProjectStore::workingAudioFolder(moved)));

        AudioUnderWay::discard(offer.claimed);
        offer = {};
        QVERIFY(!QFile::exists(there) && !QFile::exists(there + QStringLiteral(".head")));
        QVERIFY(AudioUnderWay::abandoned(moved).isEmpty());
    }

    void aGenerationsNoteWhoseReplyIsGoneIsAnswered_data()
    {
        QTest::addColumn<QString>("kind");     // what the note names
        QTest::addColumn<bool>("registered"); // only its registration stands
        QTest::addColumn<bool>("answered");
        QTest::newRow("a reply never made") << "reply" << false << true;
        QTest::newRow("a reply never made, its note only registered") << "reply" << true << true;
        QTest::newRow("a reply's conversion gone") << "conversion" << false << false;
        QTest::newRow("a recording gone") << "recording" << false << false;
    }
    // A note is written before its reply's file is made: where that file
    // never came to be (no room for it, a kill in between), a paid take may
    // have gone, and the opening is answered the note to say so, claimed as
    // any note is. Other notes whose audio is gone go without a word.
    void aGenerationsNoteWhoseReplyIsGoneIsAnswered()
    {
        QFETCH(QString, kind);
        QFETCH(bool, registered);
        QFETCH(bool, answered);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AudioUnderWayNote gone = note(caches + (kind == u"reply"        ? QStringLiteral("/tts_reply_%1.mp3")
                                                : kind == u"conversion" ? QStringLiteral("/tts_%1.wav")
                                                                        : QStringLiteral("/direction_%1.wav"))
                                                   .arg(id),
                                      endedProcess());
        if (kind != u"recording")
            gone.kind = AudioUnderWayNote::Kind::Generated;
        FaultInjectingFileOperations fullProjectDisk;
        if (registered)
            fullProjectDisk.failCreatingBeneath(QFile::encodeName(project), ENOSPC);
        const auto written = AudioUnderWay::write(project, gone, std::nullopt, fullProjectDisk);
        QVERIFY(written);

        const QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(project);
        QCOMPARE(found.size(), answered ? 1 : 0);
        QCOMPARE(QFile::exists(*written), answered);
        if (!answered)
            return;
        QVERIFY(found.constFirst().audioMissing);
        QCOMPARE(found.constFirst().note.lineId, gone.lineId);
        AudioUnderWay::Offer offer = AudioUnderWay::claimAbandoned(project);
        QCOMPARE(offer.claimed.size(), 1);
        QVERIFY(offer.claimed.constFirst().audioMissing);
        // Told once: the answer takes the note.
        AudioUnderWay::discard(offer.claimed);
        offer = {};
        QVERIFY(AudioUnderWay::abandoned(project).isEmpty());
        QVERIFY(test::folderEntries(AudioUnderWay::registryFolder(caches)).isEmpty());
    }

    void aRegistrationWhoseNoteIsGoneKeepsItsFileOnlyAWhile_data()
    {
        QTest::addColumn<QString>("note");   // "there", "gone", or "alone": the project's disk had no room for it
        QTest::addColumn<int>("ageDays");    // of the registration
        QTest::addColumn<bool>("kept");
        QTest::newRow("its note where it was written, a month on") << "there" << 30 << true;
        QTest::newRow("its note gone, a day on") << "gone" << 1 << true;
        QTest::newRow("its note gone, a month on") << "gone" << 30 << false;
        QTest::newRow("standing alone, a month on") << "alone" << 30 << true;
    }
    // A project deleted keeps no replies for good: a registration whose
    // note is gone from where it was written (the project deleted, or moved,
    // or on a disk not mounted) spares its file as long as any working file
    // is kept, then goes; one that stands alone, the project's disk having
    // had no room for the note, is all there is of the note and spares its
    // file whatever its age.
    void aRegistrationWhoseNoteIsGoneKeepsItsFileOnlyAWhile()
    {
        QFETCH(QString, note);
        QFETCH(int, ageDays);
        QFETCH(bool, kept);
        const QString file = cachedFile(QStringLiteral("tts_reply_%1.mp3").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        AudioUnderWayNote noted = this->note(file, endedProcess());
        noted.kind = AudioUnderWayNote::Kind::Generated;
        FaultInjectingFileOperations fullProjectDisk;
        if (note == u"alone")
            fullProjectDisk.failCreatingBeneath(QFile::encodeName(project), ENOSPC);
        const auto written = AudioUnderWay::write(project, noted, std::nullopt, fullProjectDisk);
        QVERIFY(written);
        if (note == u"gone")
            QVERIFY(QDir(project).removeRecursively());
        const QString registry = AudioUnderWay::registryFolder(caches);
        const QStringList registrations = test::folderEntries(registry);
        QCOMPARE(registrations.size(), 1);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QFile registration(registry + u'/' + registrations.constFirst());
        QVERIFY(registration.open(QIODevice::ReadWrite));
        QVERIFY(registration.setFileTime(now.addDays(-ageDays), QFileDevice::FileModificationTime));
        registration.close();

        const QSet<QString> noted7 = AudioUnderWay::notedFiles(caches, now.addDays(-7));
        QCOMPARE(noted7.contains(file), kept);
        QCOMPARE(test::folderEntries(registry).size(), kept ? 1 : 0);
    }

    // Audio being stored is found where it lies: the stored file once it is
    // there (never through a linked audio folder), else the working file.
    // A project folder that moved or is not mounted keeps its audio spared
    // until its note is answered.
    void theAudioIsFoundWhereverItAndItsProjectWent()
    {
        const QString working = caches + QStringLiteral("/tts_moving.wav");
        AudioUnderWayNote moving = note(working, endedProcess());
        moving.kind = AudioUnderWayNote::Kind::Generated;
        moving.storedName = QStringLiteral("Ann - take 1 - 0a1b.wav");
        const QString generated = ProjectStore::generatedAudioFolder(project);
        QVERIFY(QDir().mkpath(generated));
        QVERIFY(writeBytes(working, QByteArrayLiteral("RIFF")));
        QVERIFY(AudioUnderWay::write(project, moving));
        QCOMPARE(AudioUnderWay::abandoned(project).constFirst().note.file, working);
        QVERIFY(QFile::rename(working, generated + u'/' + moving.storedName));
        QCOMPARE(AudioUnderWay::abandoned(project).constFirst().note.file, generated + u'/' + moving.storedName);

        // The project moves away, with a recording's note in it.
        const QString recorded = cachedFile(QStringLiteral("direction_moved.wav"));
        QVERIFY(AudioUnderWay::write(project, note(recorded, endedProcess())));
        const QString moved = root.filePath(QStringLiteral("Moved"));
        QVERIFY(QDir().rename(project, moved));
        const auto restore = qScopeGuard([&] { QDir().rename(moved, project); });
        QCOMPARE(AudioUnderWay::notedFiles(caches), (QSet<QString>{working, recorded}));
        const QList<AudioUnderWay::Found> found = AudioUnderWay::abandoned(moved);
        QCOMPARE(found.size(), 2);
        AudioUnderWay::remove(found.at(0).notePath);
        AudioUnderWay::remove(found.at(1).notePath);
        QVERIFY(AudioUnderWay::notedFiles(caches).isEmpty());

        // A linked audio folder is never read through: that note goes.
        const QString generatedThere = ProjectStore::generatedAudioFolder(moved);
        QVERIFY(AudioUnderWay::write(moved, moving));
        const QString outside = root.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().rename(generatedThere, outside));
        QVERIFY(test::makeSymlink(outside, generatedThere));
        QVERIFY(AudioUnderWay::abandoned(moved).isEmpty());
        QVERIFY(QFile::exists(outside + u'/' + moving.storedName));
    }
};

QTEST_MAIN(TestAudioUnderWay)
#include "tst_AudioUnderWay.moc"
