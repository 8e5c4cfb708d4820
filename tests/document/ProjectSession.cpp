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
//   record        the first line's recording under way, as a row starts
//                 it (2 s of audio written): "recording <file>"
//   hold          a generation for the first line finds no room in the
//                 project and waits: "holding <file>"
//   close         closes as a window does once its changes are dealt with
//                 (the recovery files of this process go): "closed"
//   quit          ends at once

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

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
    std::unique_ptr<ProjectController> controller;
    const auto save = [&] {
        if (!controller)
            return answer(QStringLiteral("refused other: not open"));
        const auto saved = controller->save();
        if (saved)
            return answer(QStringLiteral("saved"));
        answer(QStringLiteral("refused ") + kindName(saved.error().kind) + QStringLiteral(": ")
               + saved.error().description());
    };

    std::string input;
    while (std::getline(std::cin, input)) {
        const QString line = QString::fromStdString(input);
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        if (command == u"open") {
            controller.reset();
            const auto loaded = ProjectStore::loadProject(folder);
            if (!loaded) {
                answer(QStringLiteral("failed ") + loaded.error().description());
                continue;
            }
            controller = std::make_unique<ProjectController>(loaded->project, loaded->folder);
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
        } else if (command == u"record" && controller) {
            const QString path = writeWorkingWAV(QStringLiteral("direction"), 2.0);
            const quint64 key =
                controller->recordingStarted(controller->project().lines.constFirst().lineId(), {});
            controller->recordingFileBegan(key, path);
            answer(QStringLiteral("recording ") + path);
        } else if (command == u"hold" && controller) {
            controller->setFileOperations(fullDisk);
            fullDisk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
            fullDisk.failCreatingInside(QFile::encodeName(ProjectStore::generatedAudioFolder(folder)), ENOSPC);
            const QString path = writeWorkingWAV(QStringLiteral("tts"), 1.0);
            const ProjectLine line = controller->project().lines.constFirst();
            const ProjectController::GenerationRequestContext context{
                QUuid::createUuid(), std::nullopt, line.effectiveSettings(controller->project()), 12,
                controller->clipName(line)};
            const bool stored = controller->addGeneratedTake(line.lineId(), path, context);
            answer(stored ? QStringLiteral("stored") : QStringLiteral("holding ") + path);
        } else if (command == u"close" && controller) {
            if (RecoveryManager *recovery = controller->recoveryManager())
                recovery->finish();
            controller.reset();
            answer(QStringLiteral("closed"));
        } else if (command == u"quit") {
            return 0;
        } else {
            answer(QStringLiteral("unknown ") + line);
        }
        QCoreApplication::processEvents();
    }
    return 0;
}
