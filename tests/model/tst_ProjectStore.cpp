/*
 * Tests how projects are kept on disk: creating a project folder with its fixed layout, finding
 * and loading its project file, saving back to the file it was loaded from, and the checks that
 * keep reads and writes inside the folder. Each test works in a fresh temporary directory set up
 * by init and addressed through path. Project files come from projectBytes and the test support
 * helpers. FaultInjectingFileOperations is passed to save and create to make a chosen file
 * operation fail, so the tests can check exactly what is left on disk after a failure.
 */
#include "support/TestFiles.h"
#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;
using StoreKind = ProjectStoreError::Kind;
using Op = FaultInjectingFileOperations::Operation;

namespace {

// Encodes a new project with the given name and id. The id defaults to a fresh UUID so that
// separate files can be told apart. The encode result is dereferenced, so encoding a plain new
// project must succeed.
QByteArray projectBytes(const QString &name, const QUuid &id = QUuid::createUuid())
{
    Project project(name);
    project.projectId = id;
    return *encodeProject(project);
}

} // namespace

class TestProjectStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Turns a relative name into a path under the current test's temporary directory.
    QString path(const QString &relative) const { return dir->filePath(relative); }

private slots:
    // QtTest calls init before every test function and every data row, so each gets a new empty
    // directory; the assignment destroys the previous QTemporaryDir, which removes its directory.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void createLaysOutTheFolderAndReopens()
    {
        // Parent doesn't exist yet, so creating the project has to make the missing folders on the
        // way.
        const QString folder = path(QStringLiteral("Parent/Show"));
        Project project(QStringLiteral("Draft"));
        // The name argument overrides the project's own name, "Draft".
        const auto created = ProjectStore::createProject(folder, QStringLiteral("Show"), project);
        QVERIFY2(created, created ? "" : qPrintable(created.error().description()));
        QCOMPARE(created->folder, folder);
        QCOMPARE(created->project.projectName, QStringLiteral("Show"));
        // createdAt is kept while modifiedAt is stamped with the current time; the 60-second
        // window allows for a slow run.
        QCOMPARE(created->project.createdAt, project.createdAt);
        QVERIFY(qAbs(created->project.modifiedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        // The project file is named after the project name, with the .qlv extension.
        QCOMPARE(created->projectFile, folder + QStringLiteral("/Show.qlv"));

        // Exactly three entries are made: the hidden folder, the audio tree and the project file.
        QCOMPARE(folderEntries(folder), (QStringList{".quillora", "Audio Files", "Show.qlv"}));
        QCOMPARE(folderEntries(folder + QStringLiteral("/Audio Files")),
                 (QStringList{"Exports", "Generated", "Imports", "Recordings"}));
        // Every audio subfolder holds an empty .gitkeep file.
        for (const QString &sub : folderEntries(folder + QStringLiteral("/Audio Files")))
            QCOMPARE(readFileBytes(folder + QStringLiteral("/Audio Files/") + sub + QStringLiteral("/.gitkeep")), QByteArray());
        QCOMPARE(readFileBytes(folder + QStringLiteral("/.quillora/cache-index.json")),
                 QByteArray(R"({"schema_version":1,"entries":[]})"));
        // The file holds exactly the encoding of the returned project, so the caller's copy
        // matches what is on disk, stamped date included.
        QCOMPARE(readFileBytes(folder + QStringLiteral("/Show.qlv")), *encodeProject(created->project));

        const auto loaded = ProjectStore::loadProject(folder);
        QVERIFY(loaded);
        QCOMPARE(loaded->project.projectId, project.projectId);
        QCOMPARE(loaded->folder, folder);
        QCOMPARE(loaded->projectFile, created->projectFile);
    }

    // Wherever a project can be created, opening that folder reads it, and a
    // save writes the very file that opening reads.
    void everyCreatedProjectReopensAndSavesInPlace_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QString>("expectedFile");
        QTest::newRow("plain folder") << "Show" << "Show" << "Show.qlv";
        // A folder whose name ends in .qlv always gets project.json, whatever the project is
        // called.
        QTest::newRow("folder named .qlv") << "Show.qlv" << "Show" << "project.json";
        // Only .qlv counts as the project extension: "Show.v2" keeps its suffix and gains .qlv
        // after it.
        QTest::newRow("other extension") << "Show.v2" << "Show.v2" << "Show.v2.qlv";
        QTest::newRow("name unlike folder") << "Show" << "Pilot" << "Pilot.qlv";
        // The project name is reduced to its last component, as stored file names are.
        QTest::newRow("name with folders") << "Show" << "a/b" << "b.qlv";
        // A name with no safe form falls back to the folder's name.
        QTest::newRow("name without a safe form") << "Show" << ".." << "Show.qlv";
        QTest::newRow(".qlv folder, other name") << "Drama.qlv" << "Pilot" << "project.json";
    }

    void everyCreatedProjectReopensAndSavesInPlace()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, projectName);
        QFETCH(QString, expectedFile);
        const QString folder = path(folderName);
        const auto created = ProjectStore::createProject(folder, projectName, Project(QStringLiteral("x")));
        QVERIFY(created);
        // The file path is the folder plus the expected file name.
        QCOMPARE(created->projectFile, folder + u'/' + expectedFile);

        auto loaded = ProjectStore::loadProject(folder);
        QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error().description()));
        QCOMPARE(loaded->project.projectId, created->project.projectId);
        QCOMPARE(loaded->projectFile, created->projectFile);

        Project edited = loaded->project;
        edited.projectName = QStringLiteral("Renamed");
        edited.lines.first().setText(QStringLiteral("edited"));
        // Saving under a changed name writes the file that was loaded, not a new file named after
        // the new name.
        QVERIFY(ProjectStore::saveProject(edited, folder, loaded->projectFile));
        const QStringList after = folderEntries(folder);
        QVERIFY(!after.contains(QStringLiteral("Renamed.qlv")));
        const auto reloaded = ProjectStore::loadProject(folder);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->project.lines.first().text(), QStringLiteral("edited"));
    }

    void creatingOverAnExistingProjectNeedsConfirmation_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("existingFile");
        // In a plain folder, any .qlv file counts as an existing project, not only one named after
        // the folder.
        QTest::newRow("plain") << "Show" << "Show.qlv";
        QTest::newRow("plain, other name") << "Show" << "Old.qlv";
        // In a .qlv folder, a .qlv.json file counts as an existing project.
        QTest::newRow(".qlv folder") << "Show.qlv" << "Show.qlv.json";
    }

    void creatingOverAnExistingProjectNeedsConfirmation()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, existingFile);
        const QString folder = path(folderName);
        const QUuid oldId = QUuid::createUuid();
        QVERIFY(writeFileBytes(folder + u'/' + existingFile, projectBytes(QStringLiteral("Old"), oldId)));
        const QByteArray before = readFileBytes(folder + u'/' + existingFile);

        const Project replacement(QStringLiteral("New"));
        const auto refused = ProjectStore::createProject(folder, QStringLiteral("New"), replacement);
        // Without Replace, the create is refused.
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, StoreKind::ProjectAlreadyExists);
        QCOMPARE(readFileBytes(folder + u'/' + existingFile), before);
        // The refusal comes before anything is made: the folder still holds only the old file.
        QCOMPARE(folderEntries(folder), QStringList{existingFile});

        const auto replaced =
            ProjectStore::createProject(folder, QStringLiteral("New"), replacement, ExistingProject::Replace);
        QVERIFY(replaced);
        // Replace writes into the existing file, which keeps its name even though the new project
        // is called "New".
        QCOMPARE(replaced->projectFile, folder + u'/' + existingFile);
        const auto reopened = ProjectStore::loadProject(folder);
        QVERIFY(reopened);
        QCOMPARE(reopened->project.projectId, replacement.projectId);
    }

    // Files that the layout doesn't name are left alone, while .gitkeep is emptied and the cache
    // index is reset to its initial content.
    void creatingInAnExistingFolderKeepsItsOtherContents()
    {
        const QString folder = path(QStringLiteral("Show"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/notes.txt"), "keep"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Audio Files/Generated/.gitkeep"), "old"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Audio Files/Generated/take.wav"), "audio"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/.quillora/cache-index.json"), "stale"));
        QVERIFY(ProjectStore::createProject(folder, QStringLiteral("Show"), Project(QStringLiteral("Show"))));
        QCOMPARE(readFileBytes(folder + QStringLiteral("/notes.txt")), QByteArray("keep"));
        QCOMPARE(readFileBytes(folder + QStringLiteral("/Audio Files/Generated/take.wav")), QByteArray("audio"));
        QCOMPARE(readFileBytes(folder + QStringLiteral("/Audio Files/Generated/.gitkeep")), QByteArray());
        QCOMPARE(readFileBytes(folder + QStringLiteral("/.quillora/cache-index.json")),
                 QByteArray(R"({"schema_version":1,"entries":[]})"));
    }

    // Creating into a folder whose layout holds links never writes through
    // them.
    void creatingNeverWritesThroughLinks()
    {
        // Audio Files will be a link to a folder outside the project, whose Generated/.gitkeep
        // would be overwritten if the link were followed.
        const QString outside = path(QStringLiteral("Outside"));
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/Generated")));
        QVERIFY(writeFileBytes(outside + QStringLiteral("/Generated/.gitkeep"), "precious"));
        const QString folder = path(QStringLiteral("Show"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(makeSymlink(outside, folder + QStringLiteral("/Audio Files")));
        const auto created = ProjectStore::createProject(folder, QStringLiteral("Show"), Project(QStringLiteral("Show")));
        // A linked Audio Files fails the create as a file-system error, not by writing elsewhere.
        QVERIFY(!created);
        QCOMPARE(created.error().kind, StoreKind::FileSystem);
        QCOMPARE(readFileBytes(outside + QStringLiteral("/Generated/.gitkeep")), QByteArray("precious"));
        QCOMPARE(folderEntries(outside), QStringList{"Generated"});

        // A link in place of the hidden folder is dropped and a real one made.
        const QString second = path(QStringLiteral("Second"));
        QVERIFY(QDir().mkpath(second));
        QVERIFY(makeSymlink(outside, second + QStringLiteral("/.quillora")));
        QVERIFY(ProjectStore::createProject(second, QStringLiteral("Second"), Project(QStringLiteral("Second"))));
        QCOMPARE(QFileInfo(second + QStringLiteral("/.quillora")).isSymLink(), false);
        QVERIFY(QFile::exists(second + QStringLiteral("/.quillora/cache-index.json")));
        // Replacing the linked .quillora folder leaves the link's target untouched.
        QCOMPARE(folderEntries(outside), QStringList{"Generated"});
    }

    void locatesTheProjectFile_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected"); // empty: no project; "(missing)": a project without its file
        // In a plain folder, the file named after the folder wins over project.json.
        QTest::newRow("plain folder prefers its own name") << "Show" << QStringList{"project.json", "Show.qlv"} << "Show.qlv";
        // In a .qlv folder, project.json wins over a .qlv file named after the folder.
        QTest::newRow(".qlv folder prefers project.json")
            << "Show.qlv" << QStringList{"Show.qlv", "project.json"} << "project.json";
        // Without project.json, the .qlv.json named after the folder wins; failing that, any
        // .qlv.json is taken.
        QTest::newRow(".qlv folder, named json") << "Show.qlv" << QStringList{"Other.qlv.json", "Show.qlv.json"}
                                                 << "Show.qlv.json";
        QTest::newRow(".qlv folder, any .qlv.json") << "Show.qlv" << QStringList{"Other.qlv.json"} << "Other.qlv.json";
        // A .qlv folder reads only project.json and .qlv.json files, so Show.qlv inside it is
        // ignored. Because it is a .qlv folder, the location still counts as a project whose file
        // is missing.
        QTest::newRow(".qlv folder ignores .qlv files") << "Show.qlv" << QStringList{"Show.qlv"} << "(missing)";
        // A plain folder without its named file falls back to a scan for any .qlv file.
        QTest::newRow("plain folder, scanned .qlv") << "Show" << QStringList{"Old Name.qlv"} << "Old Name.qlv";
        QTest::newRow("plain folder, project.json") << "Show" << QStringList{"project.json"} << "project.json";
        // A subfolder whose name ends in .qlv is not taken as the project file, and on its own
        // doesn't make the folder a project.
        QTest::newRow("nested .qlv folder skipped") << "Show" << QStringList{"Nested.qlv/x"} << "";
        // A folder that holds its project folder is not itself a project.
        QTest::newRow("folder with the preferred name") << "Show" << QStringList{"Show.qlv/x"} << "";
        // A folder called project.json is not a file, so it doesn't count as the project file.
        QTest::newRow("folder named project.json") << "Show.qlv" << QStringList{"project.json/x"} << "(missing)";
        QTest::newRow("nothing") << "Show" << QStringList{"notes.txt"} << "";
        // What a project leaves when its file goes.
        QTest::newRow("only audio") << "Show" << QStringList{"Audio Files/Recordings/take.wav"} << "(missing)";
        QTest::newRow("only recovery files") << "Show" << QStringList{".quillora/recovery.snapshot"} << "(missing)";
    }

    void locatesTheProjectFile()
    {
        QFETCH(QString, folderName);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        const QString folder = path(folderName);
        QVERIFY(QDir().mkpath(folder));
        for (const QString &file : files)
            QVERIFY(writeFileBytes(folder + u'/' + file, projectBytes(file)));
        const auto located = ProjectStore::locateProjectFile(folder);
        const auto loaded = ProjectStore::loadProject(folder);
        // "(missing)" means the folder looks like a project but has no file that can be read; an
        // empty expected value means the folder isn't a project at all.
        if (expected == u"(missing)") {
            QVERIFY(!located);
            QVERIFY(!loaded);
            QCOMPARE(loaded.error().kind, StoreKind::ProjectFileMissing);
            QCOMPARE(loaded.error().description(), QStringLiteral("This project's file is missing."));
        } else if (expected.isEmpty()) {
            QVERIFY(!located);
            QVERIFY(!loaded);
            QCOMPARE(loaded.error().kind, StoreKind::ProjectFileNotFound);
            QCOMPARE(loaded.error().description(), QStringLiteral("This doesn't appear to be a Quillora project."));
            // No further reason is given when a folder simply isn't a project.
            QCOMPARE(loaded.error().failureReason(), std::nullopt);
        } else {
            QCOMPARE(*located, folder + u'/' + expected);
            QVERIFY(loaded);
            QCOMPARE(loaded->project.projectName, expected);
        }
    }

    void opensAProjectFileNamedDirectly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("project.json") << "Show/project.json";
        QTest::newRow(".qlv.json") << "Show/Show.qlv.json";
        QTest::newRow(".qlv") << "Show/Any.qlv";
    }

    void opensAProjectFileNamedDirectly()
    {
        QFETCH(QString, file);
        QVERIFY(writeFileBytes(path(file), projectBytes(QStringLiteral("Direct"))));
        const auto loaded = ProjectStore::loadProject(path(file));
        QVERIFY(loaded);
        // Given a file, the folder is the file's parent, and the project file is the one named,
        // not one found by searching the folder.
        QCOMPARE(loaded->folder, path(QStringLiteral("Show")));
        QCOMPARE(loaded->projectFile, path(file));
        QCOMPARE(ProjectStore::projectFolderURL(path(file)), path(QStringLiteral("Show")));
    }

    void refusesWhatIsNoProject()
    {
        QVERIFY(writeFileBytes(path(QStringLiteral("notes.txt")), "{}"));
        // notes.txt exists but doesn't have a project file name, so it counts as no project.
        const auto notes = ProjectStore::loadProject(path(QStringLiteral("notes.txt")));
        QVERIFY(!notes);
        QCOMPARE(notes.error().kind, StoreKind::ProjectFileNotFound);
        // Nothing there is told as such, not as something that is no project.
        for (const QString &location : {path(QStringLiteral("missing.qlv")), path(QStringLiteral("missing")),
                                        path(QStringLiteral("gone/project.json"))}) {
            const auto loaded = ProjectStore::loadProject(location);
            QVERIFY(!loaded);
            QCOMPARE(loaded.error().kind, StoreKind::LocationNotFound);
            QCOMPARE(loaded.error().description(), QStringLiteral("The project wasn't found."));
        }
        // projectFolderURL gives no folder for a file that isn't a project file.
        QCOMPARE(ProjectStore::projectFolderURL(path(QStringLiteral("notes.txt"))), std::nullopt);
        // An explicit file that is not there.
        QVERIFY(ProjectStore::createProject(path(QStringLiteral("Show")), QStringLiteral("Show"), Project(QStringLiteral("Show"))));
        // A named file is checked for existence even though the folder around it is a valid
        // project.
        const auto loaded = ProjectStore::loadProject(path(QStringLiteral("Show")), path(QStringLiteral("Show/.quillora/recovery.snapshot")));
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().kind, StoreKind::ProjectFileNotFound);
    }

    void anExplicitFileIsReadButTheFolderFileKept()
    {
        const QString folder = path(QStringLiteral("Show"));
        const auto created = ProjectStore::createProject(folder, QStringLiteral("Show"), Project(QStringLiteral("Show")));
        QVERIFY(created);
        const QUuid snapshotId = QUuid::createUuid();
        QVERIFY(writeFileBytes(folder + QStringLiteral("/.quillora/recovery.snapshot"), projectBytes(QStringLiteral("Show"), snapshotId)));
        // The second argument names the file to read, here a recovery snapshot inside the hidden
        // folder.
        const auto loaded = ProjectStore::loadProject(folder, folder + QStringLiteral("/.quillora/recovery.snapshot"));
        QVERIFY(loaded);
        QCOMPARE(loaded->project.projectId, snapshotId);
        // projectFile still points at the folder's own file, so a later save replaces that file
        // and not the snapshot.
        QCOMPARE(loaded->projectFile, created->projectFile);
    }

    // Saving writes the file the project came from, not another file that
    // the project's name or a directory scan would pick.
    void saveWritesTheFileItLoaded()
    {
        const QString folder = path(QStringLiteral("Show"));
        // Show.qlv holds a project named Pilot, while Pilot.qlv isn't JSON, so any read of
        // Pilot.qlv would fail.
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Show.qlv"), projectBytes(QStringLiteral("Pilot"))));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Pilot.qlv"), "stale backup"));
        const auto loaded = ProjectStore::loadProject(folder);
        QVERIFY(loaded);
        QCOMPARE(loaded->project.projectName, QStringLiteral("Pilot"));
        QVERIFY(ProjectStore::saveProject(loaded->project, folder, loaded->projectFile));
        // The save went to Show.qlv and left Pilot.qlv as it was.
        QCOMPARE(readFileBytes(folder + QStringLiteral("/Pilot.qlv")), QByteArray("stale backup"));
        // Without the loaded file, the save still goes where opening reads.
        QVERIFY(ProjectStore::saveProject(loaded->project, folder));
        QCOMPARE(readFileBytes(folder + QStringLiteral("/Pilot.qlv")), QByteArray("stale backup"));
        QVERIFY(ProjectStore::loadProject(folder));

        // A renamed project keeps writing its old file.
        const QString other = path(QStringLiteral("Other"));
        QVERIFY(writeFileBytes(other + QStringLiteral("/Old Name.qlv"), projectBytes(QStringLiteral("Old Name"))));
        auto reopened = ProjectStore::loadProject(other);
        QVERIFY(reopened);
        reopened->project.projectName = QStringLiteral("New Name");
        QVERIFY(ProjectStore::saveProject(reopened->project, other, reopened->projectFile));
        // No file named after the new name appears; the old file is the only entry.
        QCOMPARE(folderEntries(other), QStringList{"Old Name.qlv"});
        QCOMPARE(ProjectStore::loadProject(other)->project.projectName, QStringLiteral("New Name"));
    }

    void aSaveStampsTheModificationDate()
    {
        const QString folder = path(QStringLiteral("Show"));
        Project project(QStringLiteral("Show"));
        // An old modifiedAt value that the save must overwrite.
        project.modifiedAt = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        QVERIFY(ProjectStore::createProject(folder, QStringLiteral("Show"), project));
        // The window reaches one second either side because stored dates keep whole seconds only.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(ProjectStore::saveProject(project, folder));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        const auto saved = ProjectStore::loadProject(folder);
        QVERIFY(saved);
        QVERIFY2(saved->project.modifiedAt >= before && saved->project.modifiedAt <= after,
                 qPrintable(saved->project.modifiedAt.toString(Qt::ISODate)));
        // createdAt is compared in whole seconds, since the stored value has no fraction.
        QCOMPARE(saved->project.createdAt.toSecsSinceEpoch(), project.createdAt.toSecsSinceEpoch());
    }

    void aNewProjectFileGetsTheNameReadingFinds()
    {
        const QString plain = path(QStringLiteral("Show"));
        QVERIFY(QDir().mkpath(plain));
        // projectFileURL names a new file after the project; preferredProjectFileURL reduces the
        // name first, the way stored file names are reduced.
        QCOMPARE(ProjectStore::projectFileURL(plain, QStringLiteral("Pilot")), plain + QStringLiteral("/Pilot.qlv"));
        QCOMPARE(ProjectStore::preferredProjectFileURL(plain, QStringLiteral("../x/Pilot")), plain + QStringLiteral("/Pilot.qlv"));
        // A name with no safe form uses the folder's name instead.
        QCOMPARE(ProjectStore::preferredProjectFileURL(plain, QStringLiteral("/")), plain + QStringLiteral("/Show.qlv"));
        const QString bundle = path(QStringLiteral("Show.qlv"));
        QVERIFY(QDir().mkpath(bundle));
        // In a .qlv folder, the file is always project.json, whatever the name.
        QCOMPARE(ProjectStore::projectFileURL(bundle, QStringLiteral("Pilot")), bundle + QStringLiteral("/project.json"));
        // isProjectFolder holds for an existing folder ending in .qlv, but not for a plain folder
        // or for a .qlv path that doesn't exist.
        QVERIFY(ProjectStore::isProjectFolder(bundle));
        QVERIFY(!ProjectStore::isProjectFolder(plain));
        QVERIFY(!ProjectStore::isProjectFolder(path(QStringLiteral("Missing.qlv"))));
    }

    void theSizeCapIsExact()
    {
        const QString folder = path(QStringLiteral("Show"));
        QByteArray bytes = projectBytes(QStringLiteral("Big"));
        // Trailing spaces are valid JSON whitespace; they pad the file to exactly
        // maximumProjectFileSize bytes, which must still load.
        bytes.append(QByteArray(ProjectStore::maximumProjectFileSize - bytes.size(), ' '));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Show.qlv"), bytes));
        QVERIFY(ProjectStore::loadProject(folder));

        // One byte more is refused before reading (a sparse file suffices).
        QFile file(folder + QStringLiteral("/Show.qlv"));
        // The reason below reports 67108865 bytes, which is maximumProjectFileSize plus one, so
        // the cap is 67108864 bytes (64 MiB).
        QVERIFY(file.resize(ProjectStore::maximumProjectFileSize + 1));
        const auto loaded = ProjectStore::loadProject(folder);
        QVERIFY(!loaded);
        // A file that is too large is reported with the same kind as a damaged one; only the
        // description tells them apart.
        QCOMPARE(loaded.error().kind, StoreKind::CorruptedFile);
        // Not damaged, only too large: the user is told so.
        QCOMPARE(loaded.error().description(),
                 QStringLiteral("Couldn't open this project. Its project file is larger than the 64 MB a project file "
                                "may hold."));
        QCOMPARE(loaded.error().failureReason(), QStringLiteral("project file is unreasonably large (67108865 bytes)"));
    }

    // A save never writes a file that opening would refuse: the file it
    // would have replaced stays as it was.
    void aProjectTooLargeToOpenIsNotSaved()
    {
        const QString folder = path(QStringLiteral("Show"));
        Project project(QStringLiteral("Show"));
        QVERIFY(ProjectStore::createProject(folder, QStringLiteral("Show"), project));
        const QString file = ProjectStore::projectFileURL(folder, QStringLiteral("Show"));
        const QByteArray before = readFileBytes(file);
        const QStringList entries = folderEntries(folder);
        ProjectLine line;
        // A single line of maximumProjectFileSize characters makes the encoded file larger than
        // the cap, whatever else the project holds.
        line.setText(QString(ProjectStore::maximumProjectFileSize, u'a'));
        project.lines.append(line);
        const auto saved = ProjectStore::saveProject(project, folder);
        QVERIFY(!saved);
        // Refused as an encoding error, before anything is written.
        QCOMPARE(saved.error().kind, StoreKind::Encoding);
        QVERIFY2(saved.error().description().startsWith(u"The project is too large to save"),
                 qPrintable(saved.error().description()));
        QCOMPARE(readFileBytes(file), before);
        // The folder entries are unchanged, so no temporary file is left behind.
        QCOMPARE(folderEntries(folder), entries);
    }

    void refusesBrokenAndNewerFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<StoreKind>("kind");
        QTest::addColumn<QString>("reason");
        const QByteArray valid = projectBytes(QStringLiteral("Show"));
        // A higher schema version is reported as such, with its number in the reason.
        QTest::newRow("schema 2") << QByteArray(valid).replace("\"schema_version\": 1", "\"schema_version\": 2")
                                  << StoreKind::NewerSchemaVersion
                                  << "Project schema version 2 is newer than this app supports.";
        // The version is checked before the rest is read: a file holding nothing but
        // schema_version 7 still gets the newer-version error.
        QTest::newRow("schema 7, rest unreadable") << QByteArray(R"({"schema_version": 7})") << StoreKind::NewerSchemaVersion
                                                   << "Project schema version 7 is newer than this app supports.";
        // Files that aren't JSON, or that are truncated, empty or structurally wrong, are reported
        // as CorruptedFile.
        QTest::newRow("not JSON") << QByteArray("not json") << StoreKind::CorruptedFile << "";
        QTest::newRow("truncated") << valid.left(valid.size() / 2) << StoreKind::CorruptedFile << "";
        QTest::newRow("empty") << QByteArray() << StoreKind::CorruptedFile << "";
        // Renaming the key leaves project_name missing.
        QTest::newRow("missing key") << QByteArray(valid).replace("\"project_name\"", "\"project_nam\"")
                                     << StoreKind::CorruptedFile << "";
        QTest::newRow("array") << QByteArray("[]") << StoreKind::CorruptedFile << "";
    }

    void refusesBrokenAndNewerFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(StoreKind, kind);
        QFETCH(QString, reason);
        QVERIFY(writeFileBytes(path(QStringLiteral("Show/Show.qlv")), bytes));
        const auto loaded = ProjectStore::loadProject(path(QStringLiteral("Show")));
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().kind, kind);
        if (kind == StoreKind::NewerSchemaVersion) {
            QCOMPARE(loaded.error().description(),
                     QStringLiteral("This project was created with a newer version of Quillora."));
            QCOMPARE(loaded.error().failureReason(), reason);
        } else {
            // For corrupted files, only the presence of a reason is checked, not its wording.
            QVERIFY(!loaded.error().failureReason()->isEmpty());
        }
    }

    // A project file that is a link or a special file is refused: opening a
    // project never reads anything outside its folder, and never blocks.
    void readsOnlyARegularFileOfItsOwn()
    {
        // The link's target is a valid project file outside the folder, so the refusal can't come
        // from its content.
        QVERIFY(writeFileBytes(path(QStringLiteral("elsewhere.json")), projectBytes(QStringLiteral("Elsewhere"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("Linked"))));
        QVERIFY(makeSymlink(path(QStringLiteral("elsewhere.json")), path(QStringLiteral("Linked/Linked.qlv"))));
        auto loaded = ProjectStore::loadProject(path(QStringLiteral("Linked")));
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().kind, StoreKind::CorruptedFile);
        // What it is, not "may be corrupted".
        QCOMPARE(loaded.error().description(),
                 QStringLiteral("Couldn't open this project. Its project file is a symbolic link, and Quillora opens "
                                "only a project file that lies in the project folder itself."));

        QVERIFY(QDir().mkpath(path(QStringLiteral("Piped"))));
        // mkfifo puts a named pipe where the project file would be; opening a pipe for reading
        // waits for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("Piped/Piped.qlv"))).constData(), 0600), 0);
        loaded = ProjectStore::loadProject(path(QStringLiteral("Piped")));
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().kind, StoreKind::CorruptedFile);
        QCOMPARE(loaded.error().description(),
                 QStringLiteral("Couldn't open this project. Its project file is a named pipe (FIFO), not a file "
                                "Quillora can read."));
    }

    void hostileMediaNamesStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("plain") << "take.wav" << "take.wav";
        // Stored names are reduced the same way as when a project file is read.
        QTest::newRow("parent folders") << "../../etc/take.wav" << "take.wav";
        QTest::newRow("absolute") << "/etc/passwd" << "passwd";
        QTest::newRow("trailing slash") << "a/b/" << "b";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("dot") << "." << "";
        QTest::newRow("slash") << "/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("NUL") << QStringLiteral("take%1.wav").arg(QChar(0)) << "";
        QTest::newRow("line feed") << "take\n.wav" << "";
    }

    void hostileMediaNamesStayInTheirFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const QString folder = path(QStringLiteral("Show/Audio Files/Generated"));
        // safeFileURL joins the reduced name to the folder, or gives nothing when no name is left.
        const auto url = ProjectStore::safeFileURL(stored, folder);
        if (expected.isEmpty())
            QCOMPARE(url, std::nullopt);
        else
            QCOMPARE(url, folder + u'/' + expected);
    }

    void hostileNamesInAProjectFileAreConfined()
    {
        const QString folder = path(QStringLiteral("Show"));
        Project project(QStringLiteral("Show"));
        Take take;
        take.id = QUuid::createUuid();
        // After loading, only the last component of this name is left.
        take.filename = QStringLiteral("../../../outside.wav");
        take.voiceId = QUuid::createUuid();
        take.generatedAt = project.createdAt;
        ProjectLine line = project.lines.first();
        line.setTakes({take});
        project.lines.first() = line;
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Show.qlv"), *encodeProject(project)));
        const auto loaded = ProjectStore::loadProject(folder);
        QVERIFY(loaded);
        const QString stored = loaded->project.lines.first().takes().first().filename;
        QCOMPARE(stored, QStringLiteral("outside.wav"));
        const QString generated = ProjectStore::generatedAudioFolder(folder);
        // Joined to the generated audio folder, the reduced name stays inside it.
        QCOMPARE(ProjectStore::safeFileURL(stored, generated), generated + QStringLiteral("/outside.wav"));
    }

    void containedMediaRefusesLinksAndEscapes_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("candidate"); // relative to the project folder
        QTest::addColumn<bool>("contained");
        QTest::newRow("regular file") << "file" << "Audio Files/Generated/take.wav" << true;
        // A file that doesn't exist yet is still contained, so a new take can be written to that
        // path.
        QTest::newRow("not there yet") << "" << "Audio Files/Generated/new.wav" << true;
        // A link is refused even when it points inside the project.
        QTest::newRow("file is a link into the folder") << "link-file" << "Audio Files/Generated/take.wav" << false;
        QTest::newRow("Generated is a link") << "link-generated" << "Audio Files/Generated/take.wav" << false;
        QTest::newRow("Audio Files is a link") << "link-audio" << "Audio Files/Generated/take.wav" << false;
        // A path that climbs out of Generated with ".." is refused.
        QTest::newRow("dot dot out") << "file" << "Audio Files/Generated/../../Show.qlv" << false;
        // A file in another audio folder isn't inside the folder given.
        QTest::newRow("other audio folder") << "file" << "Audio Files/Recordings/take.wav" << false;
        // Only a regular file, or nothing, at the path is accepted.
        QTest::newRow("a folder") << "folder" << "Audio Files/Generated/take.wav" << false;
        QTest::newRow("a FIFO") << "fifo" << "Audio Files/Generated/take.wav" << false;
    }

    void containedMediaRefusesLinksAndEscapes()
    {
        QFETCH(QString, setup);
        QFETCH(QString, candidate);
        QFETCH(bool, contained);
        const QString folder = path(QStringLiteral("Show"));
        QVERIFY(ProjectStore::createProject(folder, QStringLiteral("Show"), Project(QStringLiteral("Show"))));
        const QString generated = ProjectStore::generatedAudioFolder(folder);
        const QString take = generated + QStringLiteral("/take.wav");
        // Imports and Recordings get real files, so the link targets and the other-folder
        // candidate exist.
        const QString inside = folder + QStringLiteral("/Audio Files/Imports");
        QVERIFY(writeFileBytes(inside + QStringLiteral("/take.wav"), "audio"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/Audio Files/Recordings/take.wav"), "audio"));
        if (setup == u"file") {
            QVERIFY(writeFileBytes(take, "audio"));
        } else if (setup == u"link-file") {
            QVERIFY(makeSymlink(inside + QStringLiteral("/take.wav"), take));
        } else if (setup == u"link-generated") {
            QVERIFY(QDir(generated).removeRecursively());
            QVERIFY(makeSymlink(inside, generated));
        } else if (setup == u"link-audio") {
            // Audio Files is moved outside the project and a link takes its place.
            QVERIFY(QDir().rename(folder + QStringLiteral("/Audio Files"), path(QStringLiteral("Real Audio"))));
            QVERIFY(makeSymlink(path(QStringLiteral("Real Audio")), folder + QStringLiteral("/Audio Files")));
        } else if (setup == u"folder") {
            QVERIFY(QDir().mkpath(take));
        } else if (setup == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(take).constData(), 0600), 0);
        }
        const QString candidatePath = folder + u'/' + candidate;
        // containedMediaURL takes the candidate, the folder it must lie in and the project folder,
        // and returns the candidate unchanged or nothing.
        const auto result = ProjectStore::containedMediaURL(candidatePath, generated, folder);
        if (contained)
            QCOMPARE(result, candidatePath);
        else
            QCOMPARE(result, std::nullopt);
    }

    void anInterruptedSaveLeavesThePreviousFileIntact_data()
    {
        QTest::addColumn<Op>("operation");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("replaced");
        // Failures up to and including the rename leave the old file in place.
        QTest::newRow("create") << Op::CreateExclusive << ENOSPC << false;
        QTest::newRow("write") << Op::Write << EIO << false;
        QTest::newRow("fsync") << Op::Fsync << EIO << false;
        QTest::newRow("close") << Op::Close << EIO << false;
        QTest::newRow("rename") << Op::Rename << EACCES << false;
        // The file is in place, but not known to be on disk: still a failure,
        // so the caller keeps its recovery snapshot.
        QTest::newRow("folder fsync") << Op::FsyncFolder << EIO << true;
    }

    void anInterruptedSaveLeavesThePreviousFileIntact()
    {
        QFETCH(Op, operation);
        QFETCH(int, error);
        QFETCH(bool, replaced);
        const QString folder = path(QStringLiteral("Show"));
        const auto created = ProjectStore::createProject(folder, QStringLiteral("Show"), Project(QStringLiteral("Show")));
        QVERIFY(created);
        // The bytes of the freshly created file, kept to check that they survive a failed save.
        const QByteArray before = readFileBytes(*created->projectFile);

        Project edited = created->project;
        // A new project's first line has empty text, so this edit shows whether the save took
        // effect.
        edited.lines.first().setText(QStringLiteral("never saved"));
        FaultInjectingFileOperations ops;
        ops.limitWritesTo(1000);
        // The first call of the chosen operation fails with the row's errno.
        ops.failOn(operation, 1, error);
        const auto saved = ProjectStore::saveProject(edited, folder, created->projectFile, ops);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, StoreKind::FileSystem);
        // The error message names the project file.
        QVERIFY(saved.error().description().contains(QStringLiteral("Show.qlv")));

        const auto reloaded = ProjectStore::loadProject(folder);
        QVERIFY(reloaded);
        // The edit shows on reload only when the failure came after the rename.
        QCOMPARE(reloaded->project.lines.first().text(), replaced ? QStringLiteral("never saved") : QString());
        if (!replaced)
            QCOMPARE(readFileBytes(*created->projectFile), before);
        // The entries are as before: a failed save leaves no temporary file behind.
        QCOMPARE(folderEntries(folder), (QStringList{".quillora", "Audio Files", "Show.qlv"}));
    }

    void aFailedCreateStopsAndReports()
    {
        // A regular file where the project folder should be fails the create.
        QVERIFY(writeFileBytes(path(QStringLiteral("File")), "x"));
        auto created = ProjectStore::createProject(path(QStringLiteral("File")), QStringLiteral("File"), Project(QStringLiteral("File")));
        QVERIFY(!created);
        QCOMPARE(created.error().kind, StoreKind::FileSystem);

        FaultInjectingFileOperations ops;
        ops.failOn(Op::Rename, 2, ENOSPC); // the project file, after the cache index
        created = ProjectStore::createProject(path(QStringLiteral("Show")), QStringLiteral("Show"),
                                              Project(QStringLiteral("Show")), ExistingProject::Refuse, ops);
        QVERIFY(!created);
        // The error names the project file whose rename failed.
        QVERIFY(created.error().description().contains(QStringLiteral("Show.qlv")));
        // What was made before the failure stays.
        QCOMPARE(folderEntries(path(QStringLiteral("Show"))), (QStringList{".quillora", "Audio Files"}));
    }
};

QTEST_GUILESS_MAIN(TestProjectStore)
#include "tst_ProjectStore.moc"
