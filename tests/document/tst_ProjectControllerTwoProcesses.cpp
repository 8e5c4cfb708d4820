// Two Quillora processes on one project: saves at the same moment, and the
// recovery files of one that crashed.

#include "ControllerFixture.h"
#include "ProjectAudioFixture.h"
#include "ProjectSessionProcess.h"

#include "model/AudioUnderWay.h"
#include "model/ProjectStore.h"
#include "model/RecoveryManager.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QtTest>

#include <optional>

using namespace quillora;
using namespace quillora::test;

namespace {

QString firstLineOnDisk(const QString &folder)
{
    const auto loaded = ProjectStore::loadProject(folder);
    return loaded ? loaded->project.lines.constFirst().text() : QStringLiteral("<unreadable>");
}

// The notes of audio under way in the project's hidden folder.
QStringList notesOfAudioUnderWay(const QString &projectFolder)
{
    return folderEntries(ProjectStore::hiddenFolder(projectFolder)).filter(QStringLiteral("audio-under-way-"));
}

} // namespace

class TestProjectControllerTwoProcesses : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedLocations> locations;

private slots:
    void init() { locations = std::make_unique<IsolatedLocations>(); }
    void cleanup() { locations.reset(); }

    // Both open the same file, edit it and are told to save at one moment:
    // exactly one save goes through and its edit is what the file holds;
    // the other is refused as a change by another program, and nothing of
    // either's temporary files is left.
    void savesAtTheSameMomentNeverBothWin()
    {
        ProjectFolder folder;
        QVERIFY(folder.create(projectWithTabs({{QStringLiteral("Start.")}})));
        ProjectSessionProcess first(folder.path);
        ProjectSessionProcess second(folder.path);
        constexpr int rounds = 30;
        int firstWins = 0;
        for (int round = 0; round < rounds; ++round) {
            QCOMPARE(first.ask(QStringLiteral("open")), QStringLiteral("opened"));
            QCOMPARE(second.ask(QStringLiteral("open")), QStringLiteral("opened"));
            const QString firstText = QStringLiteral("first %1").arg(round);
            const QString secondText = QStringLiteral("second %1").arg(round);
            QCOMPARE(first.ask(QStringLiteral("edit ") + firstText), QStringLiteral("edited"));
            QCOMPARE(second.ask(QStringLiteral("edit ") + secondText), QStringLiteral("edited"));
            QCOMPARE(first.ask(QStringLiteral("arm")), QStringLiteral("armed"));
            QCOMPARE(second.ask(QStringLiteral("arm")), QStringLiteral("armed"));
            first.signalToGo();
            second.signalToGo();
            const QString firstAnswer = first.nextAnswer();
            const QString secondAnswer = second.nextAnswer();
            const QString told = QStringLiteral("round %1: %2 / %3").arg(round).arg(firstAnswer, secondAnswer);
            const bool firstSaved = firstAnswer == u"saved";
            const bool secondSaved = secondAnswer == u"saved";
            QVERIFY2(firstSaved != secondSaved, qPrintable(told));
            QCOMPARE(firstLineOnDisk(folder.path), firstSaved ? firstText : secondText);
            const QString refused = firstSaved ? secondAnswer : firstAnswer;
            QVERIFY2(refused.startsWith(QStringLiteral("refused changed: ")), qPrintable(told));
            firstWins += firstSaved ? 1 : 0;
            const QStringList left = QDir(folder.path).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(left, QStringList{QStringLiteral("project.json")});
        }
        qInfo("the first process won %d of %d rounds", firstWins, rounds);
    }

    // Save As with Replace onto a project another Quillora has open is
    // refused in words that say so, and that it has unsaved changes once its
    // snapshot tells: its folder, lock, snapshot and session record stay, it
    // saves as before, and what it had not saved when killed is offered.
    void saveAsNeverReplacesAProjectOpenInAnotherProcess()
    {
        ProjectFolder theirs;
        QVERIFY(theirs.create(projectWithTabs({{QStringLiteral("Theirs.")}})));
        ProjectFolder mine;
        const Project project = projectWithTabs({{QStringLiteral("Mine.")}});
        QVERIFY(mine.create(project));
        ProjectSessionProcess other(theirs.path);
        QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
        QCOMPARE(other.ask(QStringLiteral("edit Their unsaved line.")), QStringLiteral("edited"));

        FakeClock clock;
        FakeWaveformExtractor extractor;
        ProjectController controller(project, mine.path, clock, extractor.function());
        const auto refusedBeforeTheSnapshot = controller.performSaveAs(theirs.path, true);
        QVERIFY(!refusedBeforeTheSnapshot);
        QCOMPARE(refusedBeforeTheSnapshot.error().kind, ProjectControllerError::Kind::SaveAsDestinationOpenElsewhere);
        QVERIFY(!refusedBeforeTheSnapshot.error().unsavedChanges);

        QCOMPARE(other.ask(QStringLiteral("snapshot")), QStringLiteral("snapshot"));
        const QStringList before = treeListing(theirs.path);
        QVERIFY(before.filter(QStringLiteral("recovery.snapshot|")).size() == 1);
        QVERIFY(before.filter(QStringLiteral("session-")).size() == 1);
        const auto refused = controller.performSaveAs(theirs.path, true);
        QVERIFY(!refused);
        QCOMPARE(refused.error().description(),
                 QStringLiteral("Save Project As can't replace \"Show.qlv\": it is open in another Quillora."));
        QVERIFY(refused.error().failureReason()->contains(QStringLiteral("unsaved changes")));
        QCOMPARE(treeListing(theirs.path), before);
        QCOMPARE(controller.projectFolderURL(), std::optional<QString>(mine.path));

        QCOMPARE(other.ask(QStringLiteral("save")), QStringLiteral("saved"));
        QCOMPARE(firstLineOnDisk(theirs.path), QStringLiteral("Their unsaved line."));
        QCOMPARE(other.ask(QStringLiteral("edit Their last words.")), QStringLiteral("edited"));
        QCOMPARE(other.ask(QStringLiteral("snapshot")), QStringLiteral("snapshot"));
        QVERIFY(!controller.performSaveAs(theirs.path, true));
        other.killNow();
        const auto offered = RecoveryManager::recoverableSnapshotURL(theirs.path, false);
        QVERIFY(offered);
        const auto snapshot = ProjectStore::loadProject(theirs.path, *offered);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->project.lines.constFirst().text(), QStringLiteral("Their last words."));
    }

    void saveAsLooksAgainJustBeforeItPutsTheCopyInPlace_data()
    {
        QTest::addColumn<bool>("inThisProcess");
        QTest::newRow("another window of this process") << true;
        QTest::newRow("another Quillora") << false;
    }
    // The destination is opened while the copy is made: the last look
    // before the copy takes its place finds it open, and nothing of it is
    // replaced.
    void saveAsLooksAgainJustBeforeItPutsTheCopyInPlace()
    {
        QFETCH(bool, inThisProcess);
        ProjectFolder theirs;
        QVERIFY(theirs.create(projectWithTabs({{QStringLiteral("Theirs.")}})));
        ProjectFolder mine;
        const Project project = projectWithTabs({{QStringLiteral("Mine.")}});
        QVERIFY(mine.create(project));
        FakeClock clock;
        FakeWaveformExtractor extractor;
        ProjectController controller(project, mine.path, clock, extractor.function());
        std::unique_ptr<ProjectController> window;
        std::optional<ProjectSessionProcess> other;
        QStringList opened;
        FaultInjectingFileOperations operations;
        // The copy is complete and being flushed: the first look is long past.
        operations.beforeSyncFileSystem = [&](const QByteArray &) {
            if (!opened.isEmpty())
                return;
            if (inThisProcess) {
                const auto loaded = ProjectStore::loadProject(theirs.path);
                if (!loaded)
                    return;
                window = std::make_unique<ProjectController>(loaded->project, theirs.path, clock, extractor.function());
            } else {
                other.emplace(theirs.path);
                if (other->ask(QStringLiteral("open")) != u"opened")
                    return;
            }
            opened = treeListing(theirs.path);
        };
        controller.setFileOperations(operations);

        const auto refused = controller.performSaveAs(theirs.path, true);
        QVERIFY2(!opened.isEmpty(), "the destination was never opened during the copy");
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, inThisProcess ? ProjectControllerError::Kind::SaveAsDestinationOpenHere
                                                     : ProjectControllerError::Kind::SaveAsDestinationOpenElsewhere);
        QCOMPARE(treeListing(theirs.path), opened);
        QCOMPARE(firstLineOnDisk(theirs.path), QStringLiteral("Theirs."));
        QCOMPARE(controller.projectFolderURL(), std::optional<QString>(mine.path));
        QCOMPARE(folderEntries(theirs.parent.path()).filter(QStringLiteral(".saveas-")), QStringList{});
    }

    void anOrderlyCloseLeavesNoAudioNoteBehind_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("told");
        QTest::newRow("a recording under way") << "record" << "recording ";
        QTest::newRow("a take waiting for room") << "hold" << "holding ";
    }
    // A window that closes in good order, its changes dealt with, takes the
    // notes of its audio under way along: once that Quillora has ended, the
    // next opening offers nothing and the launch's clean-up may take the
    // file.
    void anOrderlyCloseLeavesNoAudioNoteBehind()
    {
        QFETCH(QString, work);
        QFETCH(QString, told);
        ProjectFolder folder;
        QVERIFY(folder.create(projectWithTabs({{QStringLiteral("Noted.")}})));
        ProjectSessionProcess other(folder.path);
        QCOMPARE(other.ask(QStringLiteral("open")), QStringLiteral("opened"));
        const QString answer = other.ask(work);
        QVERIFY2(answer.startsWith(told), qPrintable(answer));
        QCOMPARE(notesOfAudioUnderWay(folder.path).size(), 1);
        QCOMPARE(AudioUnderWay::notedFiles(StandardLocations::cachesFolder()).size(), 1);

        QCOMPARE(other.ask(QStringLiteral("close")), QStringLiteral("closed"));
        other.killNow();
        QCOMPARE(notesOfAudioUnderWay(folder.path), QStringList{});
        QVERIFY(AudioUnderWay::abandoned(folder.path).isEmpty());
        QVERIFY(AudioUnderWay::notedFiles(StandardLocations::cachesFolder()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerTwoProcesses)
#include "tst_ProjectControllerTwoProcesses.moc"
