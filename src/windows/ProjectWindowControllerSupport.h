#pragma once

// What the source files of ProjectWindowController share.

#include "document/ProjectController.h"
#include "model/AudioUnderWay.h"
#include "platform/logging/StandardOutput.h"
#include "ui/DialogPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

#include <optional>

namespace quillora {
class ProjectWindowController;
}

namespace quillora::windows_detail {

// Where a file panel starts: the folder meant for it when it exists (a
// panel never starts in the process's working folder), else the home folder.
inline QString panelStartFolder(const QString &preferred)
{
    return QFileInfo(preferred).isDir() ? preferred : QDir::homePath();
}

inline void say(const QString &line)
{
    StandardOutput::printLine(QStringLiteral("[ProjectWindowController] ") + line);
}

inline AlertRequest errorAlert(const QString &description, const std::optional<QString> &reason)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = description;
    request.informativeText = reason.value_or(QString());
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    return request;
}

// "1 recording and 2 generated takes".
QString describeAudio(const QList<AudioUnderWay::Found> &found);
// The audio a session of the project that ended left under way, offered on
// the window once the project is on screen, or told of
// (ProjectWindowControllerUnstoredAudio.cpp).
void offerAudioUnderWay(ProjectWindowController *window);
// What the opening says of takes still on their way when a session ended
// that can't be offered, each named by its line in `store`.
AlertRequest lostTakesAlert(const QList<ProjectController::LostReply> &lost, const ProjectController &store);

} // namespace quillora::windows_detail
