/*
 * Exercises the legacy project importer from file to finished project. readLegacyDocument parses a
 * JSON array of tabs or bare lines into ScriptTab values, and convertTabs turns those into a
 * Project with voices, presets, takes and recordings. copyAudio then copies referenced audio from
 * the legacy file's sibling audio folder into a project that ProjectStore has already created. The
 * helpers line, tab and json build legacy JSON, and read writes it to the temporary folder before
 * parsing. Each slot gets a fresh temporary directory from init, so files from one case never
 * reach another.
 */
#include "support/TestFiles.h"
#include "model/LegacyProjectImporter.h"
#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;
using Kind = LegacyQuilloraImportError::Kind;

namespace {

// Builds one legacy line object with a fresh id and fixed voice settings. Its default colour
// 0.5/0.25/1.0 becomes #8040FF after conversion. Passing std::nullopt for voice leaves the voiceId
// key out entirely, which is how a line without a voice is written.
QJsonObject line(const QString &text, const QString &cast = QStringLiteral("Hero"),
                 const std::optional<QString> &voice = QStringLiteral("svc-1"),
                 const QString &preset = QStringLiteral("Calm"))
{
    QJsonObject object{
        {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {"text", text},
        {"castName", cast},
        {"presetName", preset},
        {"directionMode", "text"},
        {"model", "v2"},
        {"mode", "Natural"},
        {"stability", 0.4},
        {"similarityBoost", 0.6},
        {"style", 0.1},
        {"speed", 1.2},
        {"codableColor", QJsonObject{{"red", 0.5}, {"green", 0.25}, {"blue", 1.0}}},
    };
    if (voice)
        object.insert("voiceId", *voice);
    return object;
}

// Wraps lines in a legacy tab object with a fresh id; callers later overwrite the id or remove the
// name to build colliding or broken input.
QJsonObject tab(const QString &name, const QJsonArray &lines)
{
    return QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"name", name}, {"lines", lines}};
}

// The legacy document's top level is an array, so the array itself is serialised as the whole
// file.
QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson();
}

} // namespace

// Each private slot is one case run by QtTest. dir is replaced before every case, and the path
// helpers place the legacy file, its audio folder and the converted project inside it.
class TestLegacyProjectImporter : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString legacyFile() const { return dir->filePath(QStringLiteral("Scene 4.quillora")); }
    // copyAudio receives only the legacy file path, yet these cases expect it to find audio here:
    // the file's base name followed by " Audio", next to the file.
    QString legacyAudio() const { return dir->filePath(QStringLiteral("Scene 4 Audio")); }
    QString projectFolder() const { return dir->filePath(QStringLiteral("Converted/Scene 4")); }

    // Writes the array to the legacy file and parses it back. A write or parse failure yields an
    // empty list, which callers can't tell apart from an empty document, so the refusal cases call
    // readLegacyDocument directly to see the error.
    QList<ScriptTab> read(const QJsonArray &array)
    {
        if (!writeFileBytes(legacyFile(), json(array)))
            return {};
        auto tabs = LegacyProjectImporter::readLegacyDocument(legacyFile());
        return tabs ? *tabs : QList<ScriptTab>();
    }

private slots:
    // QtTest calls init before every slot. Replacing the pointer destroys the previous
    // QTemporaryDir, which deletes its folder along with anything the last case wrote.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    // An array of tabs keeps tab names and line fields. An array of bare lines is wrapped into one
    // tab named Script 1 with a new, non-null id.
    void readsTabsAndBareLines()
    {
        const QList<ScriptTab> tabs = read({tab("Act 1", {line("a"), line("b")}), tab("Act 2", {})});
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(tabs[0].name, QStringLiteral("Act 1"));
        QCOMPARE(tabs[0].lines.size(), 2);
        QCOMPARE(tabs[0].lines[1].text, QStringLiteral("b"));
        QCOMPARE(tabs[0].lines[0].codableColor.blue, 1.0);
        QCOMPARE(tabs[0].lines[0].voiceId, QStringLiteral("svc-1"));
        QCOMPARE(tabs[1].lines.size(), 0);

        const QList<ScriptTab> single = read({line("one"), line("two"), line("three")});
        QCOMPARE(single.size(), 1);
        QCOMPARE(single[0].name, QStringLiteral("Script 1"));
        QVERIFY(!single[0].id.isNull());
        QCOMPARE(single[0].lines.size(), 3);
        QCOMPARE(single[0].lines[2].text, QStringLiteral("three"));

        // The file still holds the three bare lines from the previous read, so this parse
        // succeeds. It is then replaced by an empty array, which reads as zero tabs rather than as
        // an error.
        QVERIFY(LegacyProjectImporter::readLegacyDocument(legacyFile()));
        QVERIFY(writeFileBytes(legacyFile(), "[]"));
        QCOMPARE(LegacyProjectImporter::readLegacyDocument(legacyFile())->size(), 0);
    }

    // Each row must be refused as InvalidFile. One bad tab or line anywhere spoils the whole
    // array, and so do a top-level object, non-JSON text and a zero-byte file.
    void refusesWhatIsNoLegacyProject_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QJsonObject noName = tab("x", {line("a")});
        noName.remove("name");
        QJsonObject badMode = line("a");
        badMode["directionMode"] = "whisper";
        QJsonObject noColor = line("a");
        noColor.remove("codableColor");
        // The valid first tab shows that a later bad entry still fails the whole document.
        QTest::newRow("tab without name") << json({tab("ok", {}), noName});
        QTest::newRow("unknown direction mode") << json({tab("ok", {line("a"), badMode})});
        QTest::newRow("line without colour") << json({line("a"), noColor});
        QTest::newRow("object") << QByteArray(R"({"tabs": []})");
        QTest::newRow("not JSON") << QByteArray("quillora");
        QTest::newRow("empty") << QByteArray();
    }

    // Every refusal carries the same Kind and the same user-facing text, whatever the cause.
    void refusesWhatIsNoLegacyProject()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFileBytes(legacyFile(), bytes));
        const auto tabs = LegacyProjectImporter::readLegacyDocument(legacyFile());
        QVERIFY(!tabs);
        QCOMPARE(tabs.error().kind, Kind::InvalidFile);
        QCOMPARE(tabs.error().description(), QStringLiteral("This doesn't appear to be a legacy Quillora project."));
    }

    // The cap is inclusive: a file of exactly maximumFileSize bytes is read, while one more byte
    // is refused as InvalidFile. A missing file is a FileSystem error instead.
    void theSizeCapIsExact()
    {
        QByteArray bytes("[]");
        // Spaces pad the valid "[]" to exactly the cap without changing what it parses to; with a
        // cap of N, that is N - 2 spaces.
        bytes.append(QByteArray(LegacyProjectImporter::maximumFileSize - bytes.size(), ' '));
        QVERIFY(writeFileBytes(legacyFile(), bytes));
        QVERIFY(LegacyProjectImporter::readLegacyDocument(legacyFile()));
        QVERIFY(QFile(legacyFile()).resize(LegacyProjectImporter::maximumFileSize + 1));
        const auto tabs = LegacyProjectImporter::readLegacyDocument(legacyFile());
        QVERIFY(!tabs);
        QCOMPARE(tabs.error().kind, Kind::InvalidFile);

        const auto missing = LegacyProjectImporter::readLegacyDocument(dir->filePath(QStringLiteral("gone.quillora")));
        QVERIFY(!missing);
        QCOMPARE(missing.error().kind, Kind::FileSystem);
    }

    void convertsTabsLinesVoicesAndPresets()
    {
        // Villain uses a second service id and the preset name Default, which maps onto the
        // built-in default preset instead of creating a new one.
        QJsonObject villain = line("v1", "Villain", QStringLiteral("svc-2"), "Default");
        villain["codableColor"] = QJsonObject{{"red", 0}, {"green", 0}, {"blue", 0}};
        // Shares svc-1 with the first line, so it reuses that voice. Its own stability of 0.9
        // differs from the 0.4 that the Calm preset takes from h1.
        QJsonObject heroAgain = line("h2", "Hero again", QStringLiteral("svc-1"), "Calm");
        heroAgain["codableColor"] = QJsonObject{{"red", 1}, {"green", 1}, {"blue", 1}};
        heroAgain["stability"] = 0.9;
        // With no voice, the generated file name gives no take, but the direction file still
        // becomes a source recording.
        QJsonObject noVoice = line("narration", "Narrator", std::nullopt, "Loud");
        noVoice["generatedAudioFilename"] = "gen.wav";
        noVoice["directionAudioFilename"] = "dir.wav";
        // Holds an e plus combining accent, a precomposed é and a flag made of two code points.
        // The take's character count must be 5, not the 9 UTF-16 units the text occupies.
        QJsonObject withTake = line(QStringLiteral("e\u0301t\u00e9 \U0001F1E9\U0001F1EA"));
        // The folder part of this name survives conversion; it is dropped only when copyAudio
        // copies the file.
        withTake["generatedAudioFilename"] = "old/take 1.wav";
        const QList<ScriptTab> tabs =
            read({tab("One", {line("h1"), villain}), tab("Two", {heroAgain, noVoice, withTake}), tab("Empty", {})});
        QCOMPARE(tabs.size(), 3);

        // A fixed time is passed to convertTabs so that every timestamp it sets can be compared
        // exactly.
        const QDateTime now(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);
        const Project project = LegacyProjectImporter::convertTabs(tabs, QStringLiteral("Scene 4"), now);
        QCOMPARE(project.schemaVersion, 1);
        QVERIFY(!project.projectId.isNull());
        QCOMPARE(project.projectName, QStringLiteral("Scene 4"));
        QCOMPARE(project.createdAt, now);
        QCOMPARE(project.modifiedAt, now);
        QCOMPARE(project.audioSettings.sampleRate, 48000);
        QCOMPARE(project.audioSettings.bitDepth, 24);
        QCOMPARE(project.audioSettings.format, QStringLiteral("wav"));
        QVERIFY(project.selection.selectedLineIds.isEmpty());
        QCOMPARE(project.selection.activeLineId, std::nullopt);
        QVERIFY(project.pronunciations.isEmpty());

        // Tabs keep their ids and names; orders run across tabs.
        QCOMPARE(project.tabs.size(), 3);
        QCOMPARE(project.tabs[0].id, tabs[0].id);
        QCOMPARE(project.tabs[2].name, QStringLiteral("Empty"));
        QVERIFY(project.tabs[2].lineIds.isEmpty());
        // The first converted tab becomes the active one.
        QCOMPARE(project.activeTabId, tabs[0].id);
        QCOMPARE(project.lines.size(), 5);
        // Order counts across the whole project, so the first line of tab Two, after the two lines
        // of tab One, has order 2.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(project.lines[i].order(), i);
        QCOMPARE(project.tabs[1].lineIds, (QList<QUuid>{tabs[1].lines[0].id, tabs[1].lines[1].id, tabs[1].lines[2].id}));
        QCOMPARE(project.lines[2].lineId(), tabs[1].lines[0].id);

        // One voice per service id, named and coloured by its first line.
        QCOMPARE(project.voices.size(), 2);
        // svc-1 is met first in h1, so its voice takes h1's cast name Hero and colour #8040FF; the
        // later Hero again line changes neither.
        QCOMPARE(project.voices[0].elevenLabsVoiceId, QStringLiteral("svc-1"));
        QCOMPARE(project.voices[0].castName, QStringLiteral("Hero"));
        QCOMPARE(project.voices[0].displayName, QStringLiteral("Hero"));
        QCOMPARE(project.voices[0].colorStripeHex, QStringLiteral("#8040FF"));
        // Villain's colour 0,0,0 becomes #000000 for the svc-2 voice.
        QCOMPARE(project.voices[1].colorStripeHex, QStringLiteral("#000000"));
        QCOMPARE(project.lines[2].voiceId(), project.voices[0].id);
        QCOMPARE(project.lines[3].voiceId(), std::nullopt);

        // Presets by name: the default, then one per new name from its first line.
        QCOMPARE(project.presets.size(), 3);
        // The default preset always comes first. Calm is created from h1, its first user, so it
        // stores 0.4 and no voice; Loud comes from the narration line.
        QCOMPARE(project.presets[0], ProjectPreset::defaultPreset());
        QCOMPARE(project.presets[1].name, QStringLiteral("Calm"));
        QCOMPARE(project.presets[1].stability, 0.4);
        QCOMPARE(project.presets[1].voice, std::nullopt);
        QCOMPARE(project.presets[2].name, QStringLiteral("Loud"));
        // Villain's preset name Default resolves to the default preset's own id.
        QCOMPARE(project.lines[1].presetId(), ProjectPreset::defaultPreset().id);
        QCOMPARE(project.lines[2].presetId(), project.presets[1].id);
        QCOMPARE(project.lines[2].settings()->stability, 0.9); // the line keeps its own settings

        // No voice: no take, but the direction audio stays.
        QVERIFY(project.lines[3].takes().isEmpty());
        QCOMPARE(project.lines[3].sourceRecordings().size(), 1);
        QCOMPARE(project.lines[3].sourceRecordings()[0].filename, QStringLiteral("dir.wav"));
        // The single recording is also made active. Its time is the conversion time, since the
        // legacy line gives none.
        QCOMPARE(project.lines[3].activeSourceId(), project.lines[3].sourceRecordings()[0].id);
        QCOMPARE(project.lines[3].sourceRecordings()[0].recordedAt, now);

        // value(0) returns a default Take when the list is empty, so a missing take makes the
        // comparisons below fail rather than crash.
        const Take take = project.lines[4].takes().value(0);
        QCOMPARE(take.filename, QStringLiteral("old/take 1.wav"));
        QCOMPARE(take.characterCount, 5); // é, t, é, space, one flag
        QCOMPARE(take.voiceId, project.voices[0].id);
        QCOMPARE(take.presetId, project.presets[1].id);
        // The snapshot equals the line's own settings, even where these differ from its preset.
        QCOMPARE(take.settingsSnapshot, *project.lines[4].settings());
        QCOMPARE(take.generatedAt, now);
        QCOMPARE(project.lines[4].activeTakeId(), take.id);
    }

    void repeatedLineAndTabIdsAreMadeUniqueSoEveryTabKeepsItsLines()
    {
        QJsonObject first = line("first");
        const QString repeatedLine = first.value(u"id").toString();
        QJsonObject again = line("again");
        // again repeats the first line's id within tab One, and elsewhere repeats it in tab Two.
        // Tab Two also takes tab One's id below.
        again["id"] = repeatedLine;
        QJsonObject elsewhere = line("elsewhere");
        elsewhere["id"] = repeatedLine;
        const QJsonObject own = line("own");
        QJsonObject two = tab("Two", {elsewhere, own});
        const QJsonObject one = tab("One", {first, again});
        two["id"] = one.value(u"id");
        const QList<ScriptTab> tabs = read({one, two});
        QCOMPARE(tabs.size(), 2);

        const Project project = LegacyProjectImporter::convertTabs(tabs, QStringLiteral("Scene 4"));
        QSet<QUuid> lineIds;
        for (const ProjectLine &converted : project.lines)
            lineIds.insert(converted.lineId());
        // Three lines shared one id, so four distinct ids mean two of them were given new ones.
        // The first occurrence and own keep theirs.
        QCOMPARE(lineIds.size(), 4);
        QCOMPARE(project.lines[0].lineId(), QUuid(repeatedLine)); // the first keeps its id
        QCOMPARE(project.lines[3].lineId(), tabs[1].lines[1].id);
        QCOMPARE(project.tabs[0].id, tabs[0].id);
        // The second tab carrying a repeated id gets a fresh id, while the first keeps its own.
        QVERIFY(project.tabs[1].id != project.tabs[0].id);
        QCOMPARE(project.tabs[0].lineIds, (QList<QUuid>{project.lines[0].lineId(), project.lines[1].lineId()}));
        QCOMPARE(project.tabs[1].lineIds, (QList<QUuid>{project.lines[2].lineId(), project.lines[3].lineId()}));

        // Saved and opened again, each tab still shows its own lines.
        const auto encoded = encodeProject(project);
        QVERIFY(encoded);
        const auto reopened = decodeProject(*encoded);
        QVERIFY(reopened);
        // The comparison is against the converted project, not the legacy ids, since two line ids
        // and one tab id were replaced.
        QCOMPARE(reopened->tabs[0].lineIds, project.tabs[0].lineIds);
        QCOMPARE(reopened->tabs[1].lineIds, project.tabs[1].lineIds);
    }

    void anEmptyDocumentBecomesOneBlankLine()
    {
        // Both no tabs at all and a single empty tab must yield the same result. The empty tab's
        // own name, Empty, is not kept.
        for (const QList<ScriptTab> &tabs : {QList<ScriptTab>{}, read({tab("Empty", {})})}) {
            const Project project = LegacyProjectImporter::convertTabs(tabs, QStringLiteral("Blank"));
            QCOMPARE(project.tabs.size(), 1);
            QCOMPARE(project.tabs[0].name, QStringLiteral("Script 1"));
            QCOMPARE(project.lines.size(), 1);
            const ProjectLine &blank = project.lines[0];
            QCOMPARE(project.tabs[0].lineIds, QList<QUuid>{blank.lineId()});
            QCOMPARE(project.activeTabId, project.tabs[0].id);
            QVERIFY(!blank.lineId().isNull());
            QCOMPARE(blank.order(), 0);
            QVERIFY(blank.text().isEmpty());
            QCOMPARE(blank.settings(), std::nullopt);
            QCOMPARE(blank.voiceId(), std::nullopt);
            QCOMPARE(blank.presetId(), std::nullopt);
            // Only the default preset exists, since no line names one.
            QCOMPARE(project.presets, QList<ProjectPreset>{ProjectPreset::defaultPreset()});
            QVERIFY(project.voices.isEmpty());
        }
    }

    void colourText_data()
    {
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::addColumn<QString>("text");
        // Each channel is scaled by 255 and rounded. For example, 0.5 gives 127.5, which rounds to
        // 128 (80), and 0.25 gives 63.75, which rounds to 64 (40).
        QTest::newRow("mixed") << 0.5 << 0.25 << 1.0 << "#8040FF";
        QTest::newRow("black") << 0.0 << 0.0 << 0.0 << "#000000";
        QTest::newRow("white") << 1.0 << 1.0 << 1.0 << "#FFFFFF";
        // Values outside 0..1 are clamped: -3 becomes 00, while 7 and 1e300 both become FF.
        QTest::newRow("out of range") << -3.0 << 7.0 << 1e300 << "#00FFFF";
        // NaN becomes 00 and infinity becomes FF, giving #00FF00.
        QTest::newRow("not a number") << std::nan("") << std::numeric_limits<double>::infinity() << 0.0 << "#00FF00";
    }

    void colourText()
    {
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        QFETCH(QString, text);
        QCOMPARE(LegacyProjectImporter::colorHexString({red, green, blue}), text);
    }

    // A free name is returned as is. When it is taken, -1, -2 and so on go before the extension,
    // and a name without an extension gets the suffix at its end.
    void freeNames()
    {
        const QString folder = dir->filePath(QStringLiteral("names"));
        // The names folder doesn't exist yet, and the name still comes back unchanged.
        QCOMPARE(LegacyProjectImporter::uniqueFileName(QStringLiteral("take 1.wav"), folder), QStringLiteral("take 1.wav"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/take 1.wav"), "x"));
        QCOMPARE(LegacyProjectImporter::uniqueFileName(QStringLiteral("take 1.wav"), folder), QStringLiteral("take 1-1.wav"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/take 1-1.wav"), "x"));
        QCOMPARE(LegacyProjectImporter::uniqueFileName(QStringLiteral("take 1.wav"), folder), QStringLiteral("take 1-2.wav"));
        QVERIFY(writeFileBytes(folder + QStringLiteral("/take"), "x"));
        QCOMPARE(LegacyProjectImporter::uniqueFileName(QStringLiteral("take"), folder), QStringLiteral("take-1"));
    }

    // The whole conversion as the window runs it; names from the legacy file
    // only ever reach regular files directly inside its audio folder, and a
    // file that was not copied leaves its take or recording without a file.
    void copiesOnlySafeAudioAndClearsTheRest()
    {
        // The legacy audio folder holds two referenced regular files, one unreferenced file, a
        // symbolic link to it and a FIFO. secret.wav sits outside that folder, next to the legacy
        // file.
        QVERIFY(writeFileBytes(legacyAudio() + QStringLiteral("/take 1.wav"), "take one"));
        QVERIFY(writeFileBytes(legacyAudio() + QStringLiteral("/dir.wav"), "direction"));
        QVERIFY(writeFileBytes(legacyAudio() + QStringLiteral("/other.wav"), "other"));
        QVERIFY(writeFileBytes(dir->filePath(QStringLiteral("secret.wav")), "secret"));
        QVERIFY(makeSymlink(legacyAudio() + QStringLiteral("/other.wav"), legacyAudio() + QStringLiteral("/linked.wav")));
        // mkfifo returns 0 on success. The FIFO is a non-regular file that must be skipped, since
        // opening it for reading would wait for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(legacyAudio() + QStringLiteral("/fifo.wav")).constData(), 0600), 0);

        // Each pair holds the generated and direction names for one line. Only the first line's
        // two files and the second line's take should arrive. Every other name climbs out, is
        // absolute, is missing, is a link, is a FIFO, is ".." or holds a NUL.
        const QList<std::pair<QString, QString>> cases = {
            {"old/take 1.wav", "dir.wav"}, // folders in the name are dropped
            {"take 1.wav", ".."},          // a second copy of one file; ".." skipped
            {"../secret.wav", "missing.wav"},
            {"/etc/passwd", "linked.wav"},
            {"fifo.wav", QStringLiteral("dir%1.wav").arg(QChar(0))},
        };
        QJsonArray lines;
        for (const auto &[generated, direction] : cases) {
            QJsonObject object = line("text");
            object["generatedAudioFilename"] = generated;
            object["directionAudioFilename"] = direction;
            lines.append(object);
        }
        const QList<ScriptTab> tabs = read(lines);
        QCOMPARE(tabs.size(), 1);

        // copyAudio returns the project with its file names rewritten, and it is that result which
        // is saved into the file createProject made.
        const Project converted = LegacyProjectImporter::convertTabs(tabs, QStringLiteral("Scene 4"));
        const auto created = ProjectStore::createProject(projectFolder(), QStringLiteral("Scene 4"), converted);
        QVERIFY(created);
        const auto copied = LegacyProjectImporter::copyAudio(created->project, legacyFile(), projectFolder());
        // The message is built only when copying failed, so the error is never read from a success
        // value.
        QVERIFY2(copied, copied ? "" : qPrintable(copied.error().description()));
        QVERIFY(ProjectStore::saveProject(*copied, projectFolder(), created->projectFile));

        const auto reopened = ProjectStore::loadProject(projectFolder());
        QVERIFY(reopened);
        QStringList takes, recordings;
        // value(0) yields an empty filename both when a line has no take and when its take lost
        // its file, so both cases read as empty here.
        for (const ProjectLine &l : reopened->project.lines) {
            takes << l.takes().value(0).filename;
            recordings << l.sourceRecordings().value(0).filename;
        }
        // The second line's take names the same source as the first. It gets the -1 suffix instead
        // of overwriting the first copy.
        QCOMPARE(takes, (QStringList{"take 1.wav", "take 1-1.wav", "", "", ""}));
        QCOMPARE(recordings, (QStringList{"dir.wav", "", "", "", ""}));
        const QString generated = ProjectStore::generatedAudioFolder(projectFolder());
        QCOMPARE(folderEntries(generated), (QStringList{".gitkeep", "take 1-1.wav", "take 1.wav"}));
        // The suffixed copy holds the same bytes as the original take.
        QCOMPARE(readFileBytes(generated + QStringLiteral("/take 1-1.wav")), QByteArray("take one"));
        QCOMPARE(folderEntries(ProjectStore::recordingsFolder(projectFolder())), (QStringList{".gitkeep", "dir.wav"}));
        // The legacy side is untouched.
        QCOMPARE(folderEntries(legacyAudio()), (QStringList{"dir.wav", "fifo.wav", "linked.wav", "other.wav", "take 1.wav"}));
    }

    void aLinkedAudioFolderIsNotUsed()
    {
        // Here the legacy audio folder itself links to a folder outside it, so even the plain name
        // take.wav must not be followed. The copy still succeeds but clears the take's file name.
        QVERIFY(writeFileBytes(dir->filePath(QStringLiteral("Private/take.wav")), "private"));
        QVERIFY(makeSymlink(dir->filePath(QStringLiteral("Private")), legacyAudio()));
        QJsonObject object = line("text");
        object["generatedAudioFilename"] = "take.wav";
        const Project converted = LegacyProjectImporter::convertTabs(read({object}), QStringLiteral("Scene 4"));
        const auto created = ProjectStore::createProject(projectFolder(), QStringLiteral("Scene 4"), converted);
        QVERIFY(created);
        const auto copied = LegacyProjectImporter::copyAudio(created->project, legacyFile(), projectFolder());
        QVERIFY(copied);
        QCOMPARE(copied->lines[0].takes()[0].filename, QString());
        QCOMPARE(folderEntries(ProjectStore::generatedAudioFolder(projectFolder())), QStringList{".gitkeep"});
    }

    void copyFailuresEndTheCopy()
    {
        QVERIFY(writeFileBytes(legacyAudio() + QStringLiteral("/a.wav"), "a"));
        QVERIFY(writeFileBytes(legacyAudio() + QStringLiteral("/b.wav"), "b"));
        QJsonObject first = line("one");
        first["generatedAudioFilename"] = "a.wav";
        QJsonObject second = line("two");
        second["generatedAudioFilename"] = "b.wav";
        const Project converted = LegacyProjectImporter::convertTabs(read({first, second}), QStringLiteral("Scene 4"));
        const auto created = ProjectStore::createProject(projectFolder(), QStringLiteral("Scene 4"), converted);
        QVERIFY(created);

        FaultInjectingFileOperations ops;
        // The second write fails with ENOSPC. With these one-byte files, that failure lands on
        // b.wav's copy, as the error text check below confirms.
        ops.failOn(FaultInjectingFileOperations::Operation::Write, 2, ENOSPC);
        // The injected operations come as an extra argument; the other calls use the default file
        // operations.
        const auto copied = LegacyProjectImporter::copyAudio(created->project, legacyFile(), projectFolder(), ops);
        QVERIFY(!copied);
        // A failed copy ends the whole call with a FileSystem error naming the file, and no
        // project is returned.
        QCOMPARE(copied.error().kind, Kind::FileSystem);
        QVERIFY(copied.error().description().contains(QStringLiteral("b.wav")));
        // The first copy stays; the failed one leaves nothing behind.
        QCOMPARE(folderEntries(ProjectStore::generatedAudioFolder(projectFolder())), (QStringList{".gitkeep", "a.wav"}));

        // The project's own audio folder being a link is an error, and
        // nothing is written through it.
        const QString generated = ProjectStore::generatedAudioFolder(projectFolder());
        // The generated audio folder is replaced with a link to Elsewhere, so any write through it
        // would show up there.
        QVERIFY(QDir(generated).removeRecursively());
        QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("Elsewhere"))));
        QVERIFY(makeSymlink(dir->filePath(QStringLiteral("Elsewhere")), generated));
        // No ops argument here, so the refusal comes from the link itself rather than from an
        // injected fault.
        const auto throughLink = LegacyProjectImporter::copyAudio(created->project, legacyFile(), projectFolder());
        QVERIFY(!throughLink);
        QVERIFY(folderEntries(dir->filePath(QStringLiteral("Elsewhere"))).isEmpty());
    }
};

// Runs the slots under a QCoreApplication without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLegacyProjectImporter)
#include "tst_LegacyProjectImporter.moc"
