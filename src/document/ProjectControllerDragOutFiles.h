#pragma once

#include "document/ProjectControllerTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quillora {

// The drag-out copies of audio (class-wide, any thread). ProjectController
// inherits it, so these are also ProjectController::copyIntoDragFolder()
// and so on.
class ProjectDragOutFiles {
public:
    static QString dragCacheKey(const QStringList &urls);
    // Copies dragged-out audio into "QuilloraDrag" of the private temporary
    // folder, under the given names made safe (one path component, no
    // control characters, unique within the drag), each replacing an
    // earlier copy of its name in one step. Answers the copies in order; a
    // file that could not be copied is left out, never offered stale.
    using DragOutItem = project_controller::DragOutItem;
    static QStringList copyIntoDragFolder(const QList<DragOutItem> &items);
    // "QuilloraDrag" in the private temporary folder (empty without one).
    static QString dragFolder();
};

} // namespace quillora
