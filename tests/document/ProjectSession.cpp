// Another Quillora on the same project, for the tests where two processes
// are the point: opens the project folder as a window does, edits, writes
// its recovery snapshot and saves when told, and can be killed at any step.
//   quillora-project-session FOLDER
// Reads one command a line from standard input and answers each on
// standard output with one line:
//   open          the project loaded afresh (a window closed and opened
//                 again): "opened"
//   edit TEXT     the first line's text set: "edited"
//   snapshot      the recovery snapshot written now: "snapshot"
//   arm           "armed", then waits for SIGUSR1 and saves at once
//   save          saves now
//                 a save answers "saved" or "refused <kind>: <text>"
//   add           a new line at the end of the active tab: "added <line id>"
//   delete ID     the line deleted: "deleted"
//   record [ID]   the first line's (or that line's) recording under way, as
//                 a row starts it (2 s of audio written): "recording <file>"
//   record-cut    the first line's recording under way, written by our WAV
//                 writer: 1 s with its header brought up to date, then
//                 0.4 s more that the header does not count yet:
//                 "recording <file>"
//   stop          the recordings under way end and are attached, as
//                 closing a window does: "stopped <stored file>"
//   generate      a generation for the first line is stored as its take:
//                 "stored <stored file>"
//   service URL KEY [wav]
//                 from now on the speech service is the one at URL (the
//                 test's stand-in), reached with KEY, takes asked as MP3 (as
//                 WAV, and so as raw samples, with "wav"): "service"
//   speak [ID]    the first line (or that line) is generated as a window
//                 does (the real
//                 generation pipeline, speech client and controller):
//                 "speaking" at once, "finished" once the take is in (or
//                 failed) and what it left on the disk has run; meanwhile
//                 the test kills the process whenever it likes
//   replace       the project file replaced as another Quillora's save
//                 does: "replaced"
//   dont-save     "Don't Save", then the window closes: "discarded"
//   hold [ID]     a generation for the first line (or that line) finds no
//                 room in the project and waits: "holding <file>"
//   offer         the audio that ended processes left, asked about as a
//                 window does (claimed until answered):
//                 "offered <claimed> elsewhere <asked about elsewhere>"
//   answer HOW    that question answered ("add", "discard" or "keep"):
//                 "added <n> gone <n>", "discarded <n>" or "kept <n>"
//   full          from now on the project's disk has no room for a new
//                 file (the caches folder has): "full"
//   stall-before-take-note
//                 "armed"; from now on, once a take's reply has been
//                 converted to its WAV file (in the caches folder or the
//                 project's working folder), the next file the controller
//                 makes (the take's own note) is not made: "stalled" is
//                 answered and its thread stops there for good
//   stall-before-reply-file
//                 "armed"; from now on (after "service") the first file the
//                 speech client makes (a reply's, once its note is written)
//                 is not made: "stalled", and its thread stops there
//   busy-disk     "busy"; from now on (after "service") each write of a
//                 reply's body to its file, and each flush, takes 40 ms, as
//                 on a disk other programs keep busy
//   close         closes as a window does once its changes are dealt with
//                 (the recovery files of this process go): "closed"
//   quit          ends at once
// A command followed by " and stall" is answered and then nothing more
// runs, not even what its event-loop turn would: the test's kill comes at
// that very moment. Otherwise what a command left to the disk thread has
// run by the time the next one is read.

#include "document/LineGenerationPipeline.h"
#include "document/ProjectController.h"
#include "model/AudioUnderWayClaim.h"
#include "model/ProjectStore.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "service/ElevenLabsService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

using namespace quillora;

namespace {

void answer(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString kindName(ProjectControllerError::Kind kind)
{
    switch (kind) {
    case ProjectControllerError::Kind::ProjectFileChangedOnDisk:
        return QStringLiteral("changed");
    case ProjectControllerError::Kind::Underlying:
        return QStringLiteral("underlying");
    default:
        return QStringLiteral("other");
    }
}

// `seconds` of silence as the recorder writes it: 16-bit mono 44.1 kHz WAV,
// in our caches folder under a working file's name.
QString writeWorkingWAV(const QString &kind, double seconds)
{
    const QString caches = StandardLocations::cachesFolder();
    QDir().mkpath(caches);
    const QString path = caches + u'/' + kind + u'_' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".wav");
    const quint32 dataSize = quint32(seconds * 44100) * 2;
    QByteArray bytes;
    const auto put32 = [&bytes](quint32 value) {
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    };
    const auto put16 = [&bytes](quint16 value) {
        char raw[2];
        qToLittleEndian(value, raw);
        bytes.append(raw, 2);
    };
    bytes.append("RIFF");
    put32(36 + dataSize);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(44100);
    put32(44100 * 2);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataSize);
    bytes.append(QByteArray(qsizetype(dataSize), '\0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return {};
    return path;
}

// A recording the recorder was writing when its process died: `synced`
// seconds that its header counts, then `more` seconds written since.
QString writeCutShortWAV(double synced = 1.0, double more = 0.4)
{
    const QString caches = StandardLocations::cachesFolder();
    QDir().mkpath(caches);
    const QString path = caches + QStringLiteral("/direction_")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    auto writer = AudioFiles::shared()->createWAV(path, WAVFileSettings{44100, 1, 16});
    if (!writer)
        return {};
    const auto put = [&](double seconds) {
        std::optional<AudioBuffer> buffer = AudioBuffer::make(AudioFormat{44100, 1}, qint64(seconds * 44100));
        if (!buffer)
            return false;
        std::fill_n(buffer->channel(0), buffer->frameCapacity(), 0.25f);
        buffer->setFrameLength(buffer->frameCapacity());
        return (*writer)->write(*buffer).has_value();
    };
    // Never finished: the writer goes as a killed process leaves its file.
    if (!put(synced) || !(*writer)->synchronize() || !put(more))
        return {};
    return path;
}

QUuid lineOrFirst(const ProjectController &controller, const QString &argument)
{
    const QUuid named(argument);
    return named.isNull() ? controller.project().lines.constFirst().lineId() : named;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked in every thread from the start, so that only sigwait takes it.
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &go, nullptr);

    QCoreApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = application.arguments().at(1);
    FaultInjectingFileOperations fullDisk; // outlives the controller that uses it
    FaultInjectingFileOperations stalling; // the same
    FaultInjectingFileOperations stallingReplies; // outlives the client that uses it
    QTemporaryDir preferencesFolder;
    std::unique_ptr<ElevenLabsService> service;
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<LineGenerationPipeline> pipeline;
    QString loadedFolder;
    AudioUnderWay::Offer offer;
    const auto save = [&] {
        if (!controller)
            return answer(QStringLiteral("refused other: not open"));
        const auto saved = controller->save();
        if (saved)
            return answer(QStringLiteral("saved"));
        answer(QStringLiteral("refused ") + kindName(saved.error().kind) + QStringLiteral(": ")
               + saved.error().description());
    };

    const auto firstLine = [&controller] { return controller->project().lines.constFirst(); };
    // What the pipeline hands over with a generation for the line.
    const auto generation = [&controller](const ProjectLine &line) {
        return ProjectController::GenerationRequestContext{QUuid::createUuid(), std::nullopt,
                                                           line.effectiveSettings(controller->project()), 12,
                                                           controller->clipName(line)};
    };
    std::string input;
    while (std::getline(std::cin, input)) {
        // What the last command left to the disk thread, and the outcomes
        // that thread hands back, have run: a command's kill comes after
        // all of it unless the command stalls.
        for (int round = 0; round < 3; ++round) {
            OrderedDiskWork::drain();
            QCoreApplication::processEvents();
        }
        QString request = QString::fromStdString(input);
        const QString stall = QStringLiteral(" and stall");
        const bool stalls = request.endsWith(stall);
        if (stalls)
            request.chop(stall.size());
        const QString command = request.section(u' ', 0, 0);
        const QString argument = request.section(u' ', 1);
        if (command == u"open") {
            pipeline.reset();
            controller.reset();
            const auto loaded = ProjectStore::loadProject(folder);
            if (!loaded) {
                answer(QStringLiteral("failed ") + loaded.error().description());
                continue;
            }
            controller = std::make_unique<ProjectController>(loaded->project, loaded->folder);
            loadedFolder = loaded->folder;
            answer(QStringLiteral("opened"));
        } else if (command == u"edit" && controller) {
            controller->setText(argument, controller->project().lines.constFirst().lineId());
            answer(QStringLiteral("edited"));
        } else if (command == u"snapshot" && controller && controller->recoveryManager()) {
            controller->recoveryManager()->flushSnapshot();
            answer(QStringLiteral("snapshot"));
        } else if (command == u"arm") {
            answer(QStringLiteral("armed"));
            int signal = 0;
            sigwait(&go, &signal);
            save();
        } else if (command == u"save") {
            save();
        } else if (command == u"add" && controller) {
            QList<ProjectLine> lines = controller->scriptLines();
            const ProjectLine added(controller->project().lines.size());
            lines.append(added);
            controller->setActiveTabLines(lines);
            answer(QStringLiteral("added ") + added.lineId().toString(QUuid::WithoutBraces));
        } else if (command == u"delete" && controller) {
            controller->deleteLine(QUuid(argument));
            answer(QStringLiteral("deleted"));
        } else if (command == u"record" && controller) {
            const QString path = writeWorkingWAV(QStringLiteral("direction"), 2.0);
            const quint64 key = controller->recordingStarted(
                lineOrFirst(*controller, argument), [path] { return ProjectController::EndedRecording{path, 2.0}; });
            controller->recordingFileBegan(key, path);
            answer(QStringLiteral("recording ") + path);
        } else if (command == u"record-cut" && controller) {
            const QString path = writeCutShortWAV();
            const quint64 key = controller->recordingStarted(lineOrFirst(*controller, {}), {});
            controller->recordingFileBegan(key, path);
            answer(QStringLiteral("recording ") + path);
        } else if (command == u"stop" && controller) {
            controller->finishRecordingsUnderWay();
            answer(QStringLiteral("stopped ") + controller->directionAudioURL(firstLine()).value_or(QString()));
        } else if (command == u"generate" && controller) {
            const QString path = writeWorkingWAV(QStringLiteral("tts"), 1.0);
            if (!controller->addGeneratedTake(firstLine().lineId(), path, generation(firstLine())))
                answer(QStringLiteral("not stored"));
            else
                answer(QStringLiteral("stored ") + controller->generatedAudioURL(firstLine()).value_or(QString()));
        } else if (command == u"service" && controller) {
            const QStringList parts = argument.split(u' ');
            auto preferences =
                std::make_shared<Preferences>(preferencesFolder.filePath(QStringLiteral("preferences.ini")));
            preferences->setString(PreferenceKey::speechServiceBaseURL, parts.value(0));
            Preferences::setShared(preferences);
            pipeline.reset();
            if (parts.value(2) == u"wav")
                preferences->setString(PreferenceKey::audioFormat, QStringLiteral("wav"));
            service = std::make_unique<ElevenLabsService>(false);
            service->setApiKey(parts.value(1));
            pipeline = std::make_unique<LineGenerationPipeline>(controller.get(), service.get());
            answer(QStringLiteral("service"));
        } else if (command == u"speak" && pipeline) {
            answer(QStringLiteral("speaking"));
            pipeline->generateLine(lineOrFirst(*controller, argument), [&application] {
                QMetaObject::invokeMethod(
                    &application,
                    [] {
                        OrderedDiskWork::drain();
                        answer(QStringLiteral("finished"));
                    },
                    Qt::QueuedConnection);
            });
            // Until the test kills it.
            for (;;)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else if (command == u"replace" && controller) {
            const QString file = ProjectStore::projectFileURL(loadedFolder, controller->project().projectName);
            QFile::remove(file + QStringLiteral(".other"));
            const bool replaced = QFile::copy(file, file + QStringLiteral(".other"))
                && std::rename(QFile::encodeName(file + QStringLiteral(".other")).constData(),
                               QFile::encodeName(file).constData()) == 0;
            answer(replaced ? QStringLiteral("replaced") : QStringLiteral("not replaced"));
        } else if (command == u"dont-save" && controller) {
            answer(controller->discardUnsavedChanges() ? QStringLiteral("discarded") : QStringLiteral("not discarded"));
            pipeline.reset();
            controller.reset();
        } else if (command == u"offer" && controller) {
            offer = AudioUnderWay::claimAbandoned(folder);
            answer(QStringLiteral("offered %1 elsewhere %2").arg(offer.claimed.size()).arg(offer.elsewhere.size()));
        } else if (command == u"answer" && controller) {
            const qsizetype count = offer.claimed.size();
            if (argument == u"add") {
                const qsizetype gone = controller->recoverAudioUnderWay(offer.claimed).size();
                answer(QStringLiteral("added %1 gone %2").arg(count - gone).arg(gone));
            } else if (argument == u"discard") {
                AudioUnderWay::discard(offer.claimed);
                answer(QStringLiteral("discarded %1").arg(count));
            } else {
                answer(QStringLiteral("kept %1").arg(count));
            }
            offer = {};
        } else if (command == u"full" && controller) {
            controller->setFileOperations(fullDisk);
            fullDisk.failCreatingBeneath(QFile::encodeName(loadedFolder), ENOSPC);
            answer(QStringLiteral("full"));
        } else if (command == u"stall-before-take-note" && controller) {
            // A converted take: "<label>_<UUID>.wav", neither a reply nor a
            // source written from memory.
            const QStringList folders{StandardLocations::cachesFolder(), ProjectStore::workingAudioFolder(folder)};
            stalling.beforeEachCall = [folders](FaultInjectingFileOperations::Operation operation) {
                if (operation != FaultInjectingFileOperations::Operation::CreateExclusive)
                    return;
                static const QRegularExpression converted(QRegularExpression::anchoredPattern(
                    QStringLiteral("(tts|sts)_[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.wav")));
                for (const QString &place : folders) {
                    const QStringList names = QDir(place).entryList(QDir::Files);
                    if (std::none_of(names.cbegin(), names.cend(),
                                     [](const QString &name) { return converted.match(name).hasMatch(); }))
                        continue;
                    answer(QStringLiteral("stalled"));
                    for (;;)
                        ::pause();
                }
            };
            controller->setFileOperations(stalling);
            answer(QStringLiteral("armed"));
        } else if (command == u"stall-before-reply-file" && service) {
            stallingReplies.beforeEachCall = [](FaultInjectingFileOperations::Operation operation) {
                if (operation != FaultInjectingFileOperations::Operation::CreateExclusive)
                    return;
                answer(QStringLiteral("stalled"));
                for (;;)
                    ::pause();
            };
            service->setFileOperations(stallingReplies);
            answer(QStringLiteral("armed"));
        } else if (command == u"busy-disk" && service) {
            stallingReplies.beforeEachCall = [](FaultInjectingFileOperations::Operation operation) {
                using Operation = FaultInjectingFileOperations::Operation;
                if (operation == Operation::Pwrite || operation == Operation::Fsync)
                    ::usleep(40000);
            };
            service->setFileOperations(stallingReplies);
            answer(QStringLiteral("busy"));
        } else if (command == u"hold" && controller) {
            controller->setFileOperations(fullDisk);
            fullDisk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
            fullDisk.failCreatingInside(QFile::encodeName(ProjectStore::generatedAudioFolder(folder)), ENOSPC);
            const QString path = writeWorkingWAV(QStringLiteral("tts"), 1.0);
            const ProjectLine target = *controller->line(lineOrFirst(*controller, argument));
            const bool stored = controller->addGeneratedTake(target.lineId(), path, generation(target));
            answer(stored ? QStringLiteral("stored") : QStringLiteral("holding ") + path);
        } else if (command == u"close" && controller) {
            if (RecoveryManager *recovery = controller->recoveryManager())
                recovery->finish();
            pipeline.reset();
            controller.reset();
            answer(QStringLiteral("closed"));
        } else if (command == u"quit") {
            return 0;
        } else {
            answer(QStringLiteral("unknown ") + request);
        }
        if (stalls) {
            for (;;)
                ::pause();
        }
        QCoreApplication::processEvents();
    }
    return 0;
}
