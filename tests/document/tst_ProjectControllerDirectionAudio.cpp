/*
 * Exercises how ProjectController takes direction audio onto a line. Recordings can be attached
 * straight from the recorder, and files can be imported in the background; both become a source
 * recording in the project's "Audio Files/Recordings" folder, made active, as one undo step.
 * Imports report through a completion callback, which ImportEnd stores and importAndWait waits
 * for. To act while an import is under way, holdConversions installs a FaultInjectingAudioFiles as
 * the shared AudioFiles and parks conversions at a chosen step until released. Cleanup must
 * release it, drain the OutsideFiles pool and pending events, and only then restore the shared
 * instance.
 */
#include "ControllerFixture.h"
#include "ProjectAudioFixture.h"

#include "document/ProjectController.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "service/AudioChecks.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/PoolThreads.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;
using Kind = ProjectControllerError::Kind;
using Step = FaultInjectingAudioFiles::Step;

namespace {

// Where an import ends: its outcome once `done` was called.
struct ImportEnd {
    // Empty until the completion runs; tests read it to tell a pending import from an ended one,
    // and a controller destroyed mid-import leaves it empty.
    std::optional<Outcome<ProjectControllerError>> outcome;
    ProjectController::DirectionImportCompletion done()
    {
        // The callback keeps a pointer to this ImportEnd, so the ImportEnd must outlive every
        // import it is handed to, as each test's local does.
        return [this](Outcome<ProjectControllerError> ended) { outcome = std::move(ended); };
    }
};

// Imports and waits for the end.
Outcome<ProjectControllerError> importAndWait(ProjectController &controller, const QUuid &lineId, const QString &source)
{
    ImportEnd end;
    controller.importDirectionAudio(lineId, source, end.done());
    // If waitUntil gives up, the caller gets a failure with its own message instead of reading an
    // empty optional.
    if (!waitUntil([&] { return end.outcome.has_value(); }))
        return failure(ProjectControllerError::underlying(QStringLiteral("the import never ended")));
    return *end.outcome;
}

} // namespace

class TestProjectControllerDirectionAudio : public QObject {
    Q_OBJECT

    FakeClock clock;
    FakeWaveformExtractor extractor;
    std::unique_ptr<IsolatedLocations> locations;
    QTemporaryDir sources;
    // Null until holdConversions runs; cleanup checks it to know whether the shared AudioFiles was
    // replaced.
    std::shared_ptr<FaultInjectingAudioFiles> faults;

    // Conversions from here on wait at `step` until faults->release(); given
    // a folder, only those of its files.
    void holdConversions(Step step, const QString &onlyUnder = {})
    {
        // Installed as the shared instance so that conversions the controller starts from here on
        // pass through it.
        faults = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(faults);
        faults->holdAt(step, onlyUnder);
    }

    // A project folder whose active tab holds three lines; the second
    // follows a preset of its own.
    struct Show {
        ProjectFolder folder;
        Project project = projectWithTabs({{QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")}});
        ProjectPreset preset = ProjectPreset::defaultPreset();
        Show()
        {
            // A fresh preset id per Show, so line two refers to a preset of this project only.
            // With no settings of its own, the line takes the preset's values, which the import
            // test later expects copied into it (stability 0.2).
            preset.id = QUuid::createUuid();
            preset.name = QStringLiteral("Whisper");
            preset.stability = 0.2;
            preset.model = QStringLiteral("v3");
            project.presets = {preset};
            project.lines[1].setPresetId(preset.id);
            project.lines[1].setSettings(std::nullopt);
            QVERIFY(folder.create(project));
        }
        // Position is a zero-based index into project.lines, unlike the one-based numbers in file
        // names.
        QUuid id(qsizetype position) const { return project.lines.at(position).lineId(); }
        QString recordings() const { return folder.path + QStringLiteral("/Audio Files/Recordings"); }
    };

private slots:
    void init() { locations = std::make_unique<IsolatedLocations>(); }
    void cleanup()
    {
        // Release comes first, since waiting on the pool while a conversion is still held would
        // never return. Queued replies are then delivered with the test's AudioFiles still in
        // place, and only afterwards is the shared instance cleared.
        if (faults) {
            faults->release();
            backgroundPool(BackgroundPriority::OutsideFiles).waitForDone();
            processPendingEvents();
            AudioFiles::setShared(nullptr);
            faults.reset();
        }
        locations.reset();
    }

    void directionFileNames()
    {
        const QRegularExpression form(QStringLiteral("\\Aline-(\\d+)-source-[0-9a-f]{8}\\.wav\\z"));
        // The number is the line's order plus one, padded to three digits and growing past them: 0
        // gives 001, 41 gives 042, 999 gives 1000. The eight hex digits after "source-" are
        // checked only for form.
        for (const auto &[order, number] : {std::pair{0, "001"}, {41, "042"}, {999, "1000"}}) {
            const QString name = directionFileName(ProjectLine(order), QStringLiteral("source"));
            const auto match = form.match(name);
            QVERIFY2(match.hasMatch(), qPrintable(name));
            QCOMPARE(match.captured(1), QString::fromLatin1(number));
        }
    }

    void aRecordingIsMovedIntoTheProject()
    {
        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        // The file is made in the caches folder with the "direction_" name form, and such a file
        // is moved into the project; the later file from the sources folder is copied instead.
        const QString recording = StandardLocations::cachesFolder() + QStringLiteral("/direction_")
            + uuidText(QUuid::createUuid()) + QStringLiteral(".wav");
        QVERIFY(makeSound(recording, 0.5, 44100, 16, 1));
        const QByteArray bytes = readFileBytes(recording);

        controller.attachDirectionRecording(recording, show.id(0), 0.5);
        QCOMPARE(controller.spotError(), std::nullopt);
        const ProjectLine line = *controller.line(show.id(0));
        QCOMPARE(line.sourceRecordings().size(), 1);
        const SourceRecording added = line.sourceRecordings().first();
        // Attaching makes the new recording the line's active source and points the runtime
        // direction URL at the stored copy.
        QCOMPARE(line.activeSourceId(), std::optional(added.id));
        QCOMPARE(added.durationSeconds, 0.5);
        QVERIFY(added.filename.startsWith(QStringLiteral("line-001-source-")));
        const QString stored = show.folder.recording(added.filename);
        QCOMPARE(readFileBytes(stored), bytes);
        QVERIFY(!QFile::exists(recording));
        QCOMPARE(controller.runtimeState(show.id(0))->directionAudioURL, std::optional(stored));
        QVERIFY(controller.hasUnsavedChanges());
        // A step of its own: undo takes the recording back, its file stays.
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Record Direction"));
        // Undo removes the recording from the line but leaves its file in the folder, so redo can
        // make it active again.
        controller.undoManager().undo();
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);
        QCOMPARE(controller.directionAudioURL(*controller.line(show.id(0))), std::nullopt);
        QVERIFY(QFile::exists(stored));
        controller.undoManager().redo();
        QCOMPARE(controller.line(show.id(0))->activeSourceId(), std::optional(added.id));

        // A recording elsewhere is copied and left where it is.
        const QString elsewhere = sources.filePath(QStringLiteral("take.wav"));
        // This file sits in the temporary sources folder rather than the caches folder, so the
        // original remains after attaching.
        QVERIFY(makeSound(elsewhere, 0.2, 44100, 16, 1));
        controller.attachDirectionRecording(elsewhere, show.id(0), 0.2);
        QVERIFY(QFile::exists(elsewhere));
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 2);

        // No recording: the line's direction audio is cleared, no step.
        controller.attachDirectionRecording(std::nullopt, show.id(0), 0);
        QCOMPARE(controller.line(show.id(0))->activeSourceId(), std::nullopt);
        QCOMPARE(controller.runtimeState(show.id(0))->directionAudioURL, std::nullopt);
    }

    void aRecordingWithoutAFolderStaysWhereItIs()
    {
        ProjectController controller(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock,
                                     extractor.function());
        const QUuid id = controller.project().lines.first().lineId();
        const QString recording = sources.filePath(QStringLiteral("direction_x.wav"));
        QVERIFY(makeSound(recording, 0.2, 44100, 16, 1));
        controller.attachDirectionRecording(recording, id, 0.2);
        // With no project folder there is nowhere to move the file: the line records the bare file
        // name, and the runtime URL is the original path.
        QCOMPARE(controller.line(id)->sourceRecordings().first().filename, QStringLiteral("direction_x.wav"));
        QCOMPARE(controller.runtimeState(id)->directionAudioURL, std::optional(recording));
        QVERIFY(QFile::exists(recording));
    }

    void nothingIsStoredThroughALinkedFolder_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("the recordings folder") << QStringLiteral("Audio Files/Recordings");
        QTest::newRow("the audio folder, recordings not made yet") << QStringLiteral("Audio Files");
    }
    void nothingIsStoredThroughALinkedFolder()
    {
        QFETCH(QString, linked);
        Show show;
        // The real folder is removed and replaced by a symlink to a folder outside the project. In
        // the second row "Audio Files" is the link, so the recordings folder would have to be
        // created through it.
        QVERIFY(QDir(show.folder.path + u'/' + linked).removeRecursively());
        QTemporaryDir outside;
        QVERIFY(makeSymlink(outside.path(), show.folder.path + u'/' + linked));
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QString recording = sources.filePath(QStringLiteral("r.wav"));
        QVERIFY(makeSound(recording, 0.2, 48000, 24, 1));

        controller.attachDirectionRecording(recording, show.id(0), 0.2);
        // Attaching returns nothing, so its refusal is read from audioStoreFailure; the import
        // below reports the same refusal through its outcome as MediaFolderLinked.
        QVERIFY(controller.audioStoreFailure());
        QCOMPARE(controller.audioStoreFailure()->title, QStringLiteral("Recording Not Stored"));
        QVERIFY(controller.audioStoreFailure()->message.startsWith(
            QStringLiteral("Couldn't store the recording in the project. ")));
        QVERIFY(controller.audioStoreFailure()->message.contains(
            QStringLiteral("is a link to a location outside the project")));
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);

        const auto imported = importAndWait(controller, show.id(0), recording);
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, Kind::MediaFolderLinked);
        // Neither the attach nor the import wrote anything through the link.
        QCOMPARE(folderEntries(outside.path()), QStringList{});
    }

    // Each row is an ffmpeg argument list for making the source; whatever goes in, the stored file
    // must come out in the same standard form.
    void importingConvertsToTheStandardDirectionWAV_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        QTest::newRow("WAV, stereo 44.1 kHz") << QStringLiteral("stereo.wav")
                                             << QStringList{"-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le"};
        QTest::newRow("MP3") << QStringLiteral("voice.mp3") << QStringList{"-ar", "44100", "-b:a", "128k"};
        QTest::newRow("M4A") << QStringLiteral("voice.m4a") << QStringList{"-c:a", "aac", "-ar", "48000"};
        QTest::newRow("AIFF") << QStringLiteral("voice.aiff") << QStringList{"-ar", "22050"};
        QTest::newRow("upper-case extension") << QStringLiteral("TAKE.WAV") << QStringList{"-ar", "32000"};
    }
    void importingConvertsToTheStandardDirectionWAV()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        // sources lives as long as the test object, so the speech file is made once and reused by
        // every row.
        const QString speech = sources.filePath(QStringLiteral("speech.wav"));
        if (!QFile::exists(speech))
            QVERIFY(makeSound(speech, 1.0, 48000, 16, 1));
        const QString source = sources.filePath(name);
        QFile::remove(source);
        const ToolRun made = runTool(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-i", speech}
                                                                   + encoding + QStringList{source});
        QVERIFY2(made.succeeded(), qPrintable(made.describe()));

        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        // Line two follows the Whisper preset, so the import also has to give it settings of its
        // own.
        const auto imported = importAndWait(controller, show.id(1), source);
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().description()));
        const ProjectLine line = *controller.line(show.id(1));
        const SourceRecording recording = line.sourceRecordings().first();
        QCOMPARE(line.activeSourceId(), std::optional(recording.id));
        const QString stored = show.folder.recording(recording.filename);
        const QJsonObject probe = probeAudio(stored);
        // The standard direction form, whatever the source: 24-bit PCM, 48 kHz, one channel.
        QCOMPARE(probe.value(u"codec_name").toString(), QStringLiteral("pcm_s24le"));
        QCOMPARE(probe.value(u"sample_rate").toString(), QStringLiteral("48000"));
        QCOMPARE(probe.value(u"channels").toInt(), 1);
        // A tolerance of 0.08 seconds lets the compressed formats differ slightly in length from
        // the one-second speech.
        QVERIFY2(std::abs(recording.durationSeconds - 1.0) < 0.08, qPrintable(QString::number(recording.durationSeconds)));
        QVERIFY(QFile::exists(source));
        // Only the placeholder and the new file: no working copies are left in the recordings
        // folder.
        QCOMPARE(folderEntries(show.folder.path + QStringLiteral("/Audio Files/Recordings")),
                 (QStringList{".gitkeep", recording.filename}));

        // The line now follows its direction audio, with its preset's values
        // as its own; undo puts it back on the preset.
        QVERIFY(line.settings());
        QCOMPARE(line.settings()->directionMode, DirectionMode::Voice);
        // 0.2 is the Whisper preset's stability, now held in the line's own settings.
        QCOMPARE(line.settings()->stability, 0.2);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Import Direction Audio"));
        controller.undoManager().undo();
        QCOMPARE(controller.line(show.id(1))->settings(), std::nullopt);
        QCOMPARE(controller.line(show.id(1))->sourceRecordings().size(), 0);
        QVERIFY(QFile::exists(stored));
    }

    void importFailures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("an unsupported extension") << QStringLiteral("take.aifc")
                                                  << QStringLiteral("Couldn't import this file. Only WAV, MP3, M4A, and AIFF are supported.");
        QTest::newRow("a FIFO") << QStringLiteral("fifo.wav") << QStringLiteral("Couldn't import this file.");
        QTest::newRow("not audio") << QStringLiteral("text.mp3") << QStringLiteral("Couldn't import this file.");
    }
    void importFailures()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        const QString path = sources.filePath(source);
        QFile::remove(path);
        // A named pipe with a .wav name passes the extension check, yet it is not a regular file,
        // so the import still fails, with the short message.
        if (source.startsWith(u"fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            QVERIFY(writeFileBytes(path, "plain words, no sound"));
        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const bool couldUndo = controller.undoManager().canUndo();
        const auto imported = importAndWait(controller, show.id(0), path);
        QVERIFY(!imported);
        QCOMPARE(imported.error().description(), text);
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);
        // A failed import adds no undo step and leaves only the placeholder in the recordings
        // folder.
        QCOMPARE(controller.undoManager().canUndo(), couldUndo);
        QCOMPARE(folderEntries(show.folder.path + QStringLiteral("/Audio Files/Recordings")), QStringList{".gitkeep"});

        // Without a folder, importing is refused; an unknown line does nothing.
        ProjectController unsaved(projectWithTabs({{QStringLiteral("a")}}), std::nullopt, clock, extractor.function());
        const auto refused = importAndWait(unsaved, unsaved.project().lines.first().lineId(), path);
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, Kind::ProjectNotBacked);
        // An id that matches no line still ends in success.
        QVERIFY(importAndWait(controller, QUuid::createUuid(), path));
    }

    // ---- Imports run in the background

    void theEventLoopRunsWhileAnImportConverts()
    {
        // The import stops at Step::Create, so the test can see what this thread does while the
        // conversion is unfinished.
        Show show;
        const QString source = sources.filePath(QStringLiteral("long.wav"));
        QVERIFY(makeSound(source, 1.0, 44100, 16, 2));
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        holdConversions(Step::Create);
        ImportEnd end;
        controller.importDirectionAudio(show.id(0), source, end.done());
        // Nothing was converted inside the call: this thread is never held,
        // so a conversion run here would have ended already.
        QCOMPARE(faults->calls(Step::Finish), 0);
        QVERIFY(!end.outcome);
        // Waits, with events processed, until the background conversion reaches its hold.
        QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);

        // While the conversion waits, timers fire and the user goes on.
        bool fired = false;
        // A zero-delay timer firing during the wait shows the event loop keeps turning while the
        // import is held.
        QTimer::singleShot(0, this, [&] { fired = true; });
        QUILLORA_WAIT_FOR(fired);
        QSignalSpy tabs(&controller, &ProjectController::projectChanged);
        // An edit made while the import is under way takes effect at once, and the line still
        // shows no recording.
        controller.addTab();
        QVERIFY(!tabs.isEmpty());
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);
        QVERIFY(!end.outcome);

        faults->release();
        QUILLORA_WAIT_FOR(end.outcome);
        QVERIFY(*end.outcome);
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 1);
        // The step is the import's alone: its undo keeps the tab added while
        // it ran.
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Import Direction Audio"));
        controller.undoManager().undo();
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);
        // One tab from Show plus the one added during the import: undoing the import left addTab
        // in place.
        QCOMPARE(controller.project().tabs.size(), 2);
    }

    // The source may sit on a mount that does not answer. The project's own
    // work goes on meanwhile, even with one thread for it.
    void anImportWaitingOnItsSourceHoldsUpNoJoin()
    {
        // The source lives in its own "hung" folder so the hold can be limited to files under it.
        Show show;
        const QDir mount(sources.filePath(QStringLiteral("hung")));
        QVERIFY(mount.mkpath(QStringLiteral(".")));
        const QString source = mount.filePath(QStringLiteral("take.wav"));
        QVERIFY(makeSound(source, 0.5, 44100, 16, 1));
        const QStringList joined{sources.filePath(QStringLiteral("a.wav")), sources.filePath(QStringLiteral("b.wav"))};
        for (const QString &file : joined)
            QVERIFY(makeSound(file, 0.3, 48000, 24, 1));
        // With the UserInitiated pool set to a single thread, the join below must still finish
        // while the import waits at Step::Open. So the waiting import does not occupy the join's
        // only thread.
        const PoolThreads one(backgroundPool(BackgroundPriority::UserInitiated), 1);
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        QSignalSpy prepared(&controller, &ProjectController::stitchedDragPrepared);
        // Only opening files under the hung folder is held, so the files being joined can still be
        // read.
        holdConversions(Step::Open, FileSystem::resolvingSymlinksInPath(mount.path()));
        ImportEnd end;
        controller.importDirectionAudio(show.id(0), source, end.done());
        QUILLORA_WAIT_FOR(faults->calls(Step::Open) == 1);

        controller.prepareStitchedDrag(joined);
        QUILLORA_WAIT_FOR(prepared.count() == 1);
        QVERIFY(controller.dragURLs(joined));
        QVERIFY(!end.outcome);

        faults->release();
        QUILLORA_WAIT_FOR(end.outcome);
        QVERIFY(*end.outcome);
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 1);
    }

    void theNewestImportOntoALineWins_data()
    {
        QTest::addColumn<bool>("earlierEndsFirst");
        QTest::newRow("the earlier import ends first") << true;
        QTest::newRow("the earlier import ends last") << false;
    }
    void theNewestImportOntoALineWins()
    {
        QFETCH(bool, earlierEndsFirst);
        Show show;
        // Both imports run side by side, however few the cores.
        const PoolThreads two(backgroundPool(BackgroundPriority::OutsideFiles), 2);
        // A file in the standard form is copied and never waits at a held
        // conversion; the other one waits until released.
        const QString copied = sources.filePath(QStringLiteral("standard.wav"));
        // 48 kHz, 24-bit mono is the standard form, so the first file is copied as it is. The
        // second, at 22050 Hz and 16 bits, needs a conversion and stops at the hold.
        const QString converted = sources.filePath(QStringLiteral("other.wav"));
        QVERIFY(makeSound(copied, 0.8, 48000, 24, 1));
        QVERIFY(makeSound(converted, 0.4, 22050, 16, 1));
        // The row picks the order: with earlierEndsFirst the copy starts first and ends first;
        // otherwise the held conversion starts first and the later copy overtakes it.
        const QString earlier = earlierEndsFirst ? copied : converted;
        const QString later = earlierEndsFirst ? converted : copied;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        holdConversions(Step::Create);
        ImportEnd first;
        ImportEnd second;
        controller.importDirectionAudio(show.id(0), earlier, first.done());
        controller.importDirectionAudio(show.id(0), later, second.done());
        // Waits for whichever import is the copy; the held one cannot have ended yet.
        QUILLORA_WAIT_FOR((earlierEndsFirst ? first : second).outcome);
        // The held conversion runs on its own pool thread and may reach its
        // hold only now.
        QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);
        QVERIFY(!(earlierEndsFirst ? second : first).outcome);
        faults->release();
        QUILLORA_WAIT_FOR(first.outcome && second.outcome);
        // Both imports end in success, even though only one result is kept.
        QVERIFY(*first.outcome && *second.outcome);

        const ProjectLine line = *controller.line(show.id(0));
        // Only the later import's recording remains, told apart by its duration of 0.4 or 0.8
        // seconds, and the earlier one's file is not left in the folder.
        QCOMPARE(line.sourceRecordings().size(), 1);
        const SourceRecording kept = line.sourceRecordings().first();
        const double laterSeconds = earlierEndsFirst ? 0.4 : 0.8;
        QVERIFY2(std::abs(kept.durationSeconds - laterSeconds) < 0.05, qPrintable(QString::number(kept.durationSeconds)));
        QCOMPARE(folderEntries(show.recordings()), (QStringList{".gitkeep", kept.filename}));
        controller.undoManager().undo();
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);
    }

    void anImportKeepsNothingWhenItsPlaceWentMeanwhile_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("the line was deleted") << false;
        QTest::newRow("the project was saved elsewhere") << true;
    }
    void anImportKeepsNothingWhenItsPlaceWentMeanwhile()
    {
        QFETCH(bool, saveAs);
        Show show;
        const QString source = sources.filePath(QStringLiteral("take.wav"));
        QVERIFY(makeSound(source, 0.5, 44100, 16, 1));
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        // The conversion is parked at Step::Create before the line is deleted or the project is
        // saved elsewhere.
        holdConversions(Step::Create);
        ImportEnd end;
        controller.importDirectionAudio(show.id(0), source, end.done());
        QUILLORA_WAIT_FOR(faults->calls(Step::Create) == 1);
        QTemporaryDir elsewhere;
        if (saveAs) {
            // The conversion writes into the folder the project had; the
            // copy would never find that file.
            const auto saved = controller.performSaveAs(elsewhere.filePath(QStringLiteral("Copy")));
            QVERIFY2(saved, saved ? "" : qPrintable(saved.error().description()));
        } else {
            controller.deleteLine(show.id(0));
        }
        faults->release();
        QUILLORA_WAIT_FOR(end.outcome);
        // In both rows the original recordings folder receives no file from the finished
        // conversion.
        QCOMPARE(folderEntries(show.recordings()), QStringList{".gitkeep"});
        if (saveAs) {
            // Still there: the user is told the import did not happen.
            QVERIFY(!*end.outcome);
            // The line still exists, so the failure reaches the user as AudioFolderUnavailable.
            QCOMPARE(end.outcome->error().kind, Kind::AudioFolderUnavailable);
        } else {
            // Gone: nothing to tell. Undo brings the line back without it.
            QVERIFY(*end.outcome);
            QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Delete Line"));
            controller.undoManager().undo();
        }
        // In both rows the line ends with no recording: after saveAs it was never given one, and
        // after deletion undo restores it as it was before the import.
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 0);
    }

    void aControllerGoneMeanwhileLeavesNoFile_data()
    {
        QTest::addColumn<bool>("converted");
        QTest::newRow("still converting") << false;
        QTest::newRow("converted, not yet delivered") << true;
    }
    void aControllerGoneMeanwhileLeavesNoFile()
    {
        QFETCH(bool, converted);
        Show show;
        const QString source = sources.filePath(QStringLiteral("take.wav"));
        QVERIFY(makeSound(source, 0.5, 44100, 16, 1));
        holdConversions(Step::Finish);
        ImportEnd end;
        {
            // The controller lives only in this block. It is destroyed while its import is held at
            // Step::Finish or, in the second row, after the conversion ended but before its reply
            // was handled.
            ProjectController controller(show.project, show.folder.path, clock, extractor.function());
            controller.importDirectionAudio(show.id(0), source, end.done());
            QUILLORA_WAIT_FOR(faults->calls(Step::Finish) == 1);
            if (converted) {
                faults->release();
                // Ended on its thread; the reply waits in the event queue.
                backgroundPool(BackgroundPriority::OutsideFiles).waitForDone();
            }
        }
        // Releases whatever is still held and drains the pool and the event queue, so any late
        // reply would have run before the checks below.
        faults->release();
        backgroundPool(BackgroundPriority::OutsideFiles).waitForDone();
        processPendingEvents();
        // Once the controller is gone the completion never runs, and no converted file is kept.
        QVERIFY(!end.outcome);
        QCOMPARE(folderEntries(show.recordings()), QStringList{".gitkeep"});
    }

    // Direction shorter than a tenth of a second enters by no way: the
    // recorder's stop, a recording cut short and kept, one a closing
    // window ended, one found after a crash, a dropped file. The file's own
    // length decides, not the recorder's last reading; the line keeps the
    // direction it had, and the user is told why.
    void directionUnderATenthOfASecondEntersByNoWay_data()
    {
        // Each of the five ways runs twice: once a frame short of 0.1 seconds and once at exactly
        // 0.1 seconds.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("tooShort"); // by one frame, else exactly a tenth of a second
        for (const char *way : {"stopped", "cut short and kept", "ended by its window", "recovered after a crash",
                                "dropped"}) {
            QTest::addRow("%s, a frame short of a tenth of a second", way) << QString::fromLatin1(way) << true;
            QTest::addRow("%s, a tenth of a second", way) << QString::fromLatin1(way) << false;
        }
    }
    void directionUnderATenthOfASecondEntersByNoWay()
    {
        QFETCH(QString, way);
        QFETCH(bool, tooShort);
        // 88200 bytes is one second of 16-bit mono at 44.1 kHz, enough for the longest file made
        // below (44100 frames).
        const QByteArray speech = AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100"));
        QVERIFY2(speech.size() >= 88200, qPrintable(AudioFixtures::shared().problem()));
        // Speech as the recorder writes it (44.1 kHz, 16 bits) in our caches
        // folder; a dropped file already in the standard direction form
        // (48 kHz, 24 bits), so that it is taken as it is, to the frame.
        const auto recorded = [&](qint64 frames, bool standard) {
            // Builds a mono WAV of the given number of frames in the caches folder, returning its
            // path, or an empty string if writing failed.
            QByteArray samples;
            for (qint64 frame = 0; frame < frames; ++frame)
                samples += (standard ? QByteArray(1, '\0') : QByteArray()) + speech.mid(frame * 2, 2);
            const QString path = StandardLocations::cachesFolder() + QStringLiteral("/direction_")
                + uuidText(QUuid::createUuid()) + QStringLiteral(".wav");
            const auto header = wavFileHeader(quint64(samples.size()), standard ? 48000 : 44100, 1, standard ? 24 : 16);
            return writeFileBytes(path, *header + samples) ? path : QString();
        };
        Show show;
        ProjectController controller(show.project, show.folder.path, clock, extractor.function());
        const QUuid id = show.id(0);
        // A one-second recording first, so the line already has direction that a rejected attempt
        // must leave unchanged.
        controller.attachDirectionRecording(recorded(44100, false), id, 1.0);
        const ProjectLine before = *controller.line(id);
        QCOMPARE(before.sourceRecordings().size(), 1);

        const bool standard = way == u"dropped";
        // 4800 frames at 48 kHz and 4410 at 44.1 kHz are each exactly 0.1 seconds. One frame
        // fewer, for example 4799 / 48000 ≈ 0.09998, is too short.
        const QString file = recorded((standard ? 4800 : 4410) - (tooShort ? 1 : 0), standard);
        QVERIFY(!file.isEmpty());
        // The recorder's last reading may lag the file, or run ahead of it.
        const double reading = tooShort ? 0.5 : 0.0;
        std::optional<Outcome<ProjectControllerError>> dropped;
        if (way == u"stopped") {
            controller.attachDirectionRecording(file, id, reading);
        } else if (way == u"cut short and kept") {
            controller.offerInterruptedRecording(id, file, reading, QStringLiteral("The disk is full."));
            // Accepting the first offered interrupted recording is the "kept" path.
            controller.answerInterruptedRecording(controller.interruptedRecordings().constFirst().id, true);
        } else if (way == u"ended by its window") {
            // The callback returns the ended file and its reading when asked;
            // finishRecordingsUnderWay ends the recordings under way, as a closing window does.
            controller.recordingStarted(id, [&] { return std::optional(ProjectController::EndedRecording{file, reading}); });
            controller.finishRecordingsUnderWay();
        } else if (way == u"recovered after a crash") {
            AudioUnderWayNote note;
            note.lineId = id;
            note.file = file;
            note.durationSeconds = reading;
            // A note as found after a crash, naming the line, the file and the recorder's last
            // reading.
            controller.recoverAudioUnderWay({AudioUnderWay::Found{show.folder.path + QStringLiteral("/note.json"), note}});
        } else {
            dropped = importAndWait(controller, id, file);
        }

        const ProjectLine after = *controller.line(id);
        if (!tooShort) {
            // Only the dropped row has an import outcome to check; the other ways give none.
            QVERIFY(!dropped || *dropped);
            QVERIFY(!controller.audioStoreFailure());
            QCOMPARE(after.sourceRecordings().size(), 2);
            QCOMPARE(after.activeSourceId(), std::optional(after.sourceRecordings().last().id));
            return;
        }
        QCOMPARE(after.sourceRecordings(), before.sourceRecordings());
        QCOMPARE(after.activeSourceId(), before.activeSourceId());
        QCOMPARE(controller.directionAudioURL(after), controller.directionAudioURL(before));
        QCOMPARE(folderEntries(show.recordings()).size(), 2); // the placeholder and the first recording
        // The last undo step is still the first recording, so the rejected attempt added none.
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Record Direction"));
        if (dropped) {
            QVERIFY(!*dropped);
            QCOMPARE(dropped->error().description(),
                     QStringLiteral("Couldn't import this file. Direction audio must be at least 0.1 seconds long."));
            QVERIFY(QFile::exists(file)); // a dropped file is the user's
        } else {
            QCOMPARE(controller.audioStoreFailure(),
                     std::optional(ProjectController::AudioStoreFailure{
                         QStringLiteral("Recording Not Stored"),
                         QStringLiteral("Audio import failed: The recording is too short. Direction audio must be "
                                        "at least 0.1 seconds long.")}));
            QVERIFY(!QFile::exists(file)); // our working file, holding nothing to keep
        }
    }

    void takingDirectionAudioOutOfUse()
    {
        Show show;
        Project project = show.project;
        // Only the line's data refers to this recording; the test writes no file for it.
        const SourceRecording recording = recordingNamed(QStringLiteral("line-001-source-0000aaaa.wav"));
        project.lines[0].setSourceRecordings({recording});
        project.lines[0].setActiveSourceId(recording.id);
        ProjectController controller(project, show.folder.path, clock, extractor.function());
        const bool couldUndo = controller.undoManager().canUndo();

        // Nothing active and no runtime file: no step.
        controller.deleteDirectionAudio(show.id(1));
        QCOMPARE(controller.undoManager().canUndo(), couldUndo);

        // Taking the direction out of use clears the active source but keeps the recording in the
        // line's list, and undo makes it active again.
        controller.deleteDirectionAudio(show.id(0));
        QCOMPARE(controller.line(show.id(0))->activeSourceId(), std::nullopt);
        QCOMPARE(controller.line(show.id(0))->sourceRecordings().size(), 1);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Delete Direction Audio"));
        controller.undoManager().undo();
        QCOMPARE(controller.line(show.id(0))->activeSourceId(), std::optional(recording.id));
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerDirectionAudio)
#include "tst_ProjectControllerDirectionAudio.moc"
