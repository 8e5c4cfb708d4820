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
//   close         closes as a window does once its changes are dealt with
//                 (the recovery files of this process go): "closed"
//   quit          ends at once

#include "document/ProjectController.h"
#include "model/ProjectStore.h"

#include <QCoreApplication>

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
