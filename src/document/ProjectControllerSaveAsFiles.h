#pragma once

#include "document/ProjectControllerError.h"
#include "document/ProjectControllerTypes.h"
#include "model/Project.h"
#include "platform/Result.h"

#include <QString>

#include <optional>

namespace quillora {

class FileCopier;

// The file work of Save As that needs no open project (class-wide, any
// thread). ProjectController inherits it, so these are also
// ProjectController::saveAsDestinationState() and so on.
class ProjectSaveAsFiles {
public:
    using SaveAsDestination = project_controller::SaveAsDestination;
    static SaveAsDestination saveAsDestinationState(const QString &destination);
    // The refusal to replace a destination whose project is open, in a
    // window of this process or in another Quillora, as its recovery files
    // tell (with whether it has unsaved changes, as far as they tell).
    static std::optional<ProjectControllerError> saveAsDestinationInUse(const QString &destination);
    // Where Save As notes the copies it is assembling (the launch removes
    // those a killed process left, wherever they are).
    static QString saveAsStagingRegistry();
    static Outcome<ProjectControllerError> copyItemRejectingLinks(const QString &source, const QString &destination,
                                                                  FileCopier &copier);
    static Outcome<ProjectControllerError> copyMediaFile(const QString &source, const QString &target,
                                                         FileCopier &copier);
    // A missing file is named as it would lie in `shownFolder` (the project
    // being copied): `folder` may be a hidden copy the user never sees.
    static Outcome<ProjectControllerError> verifyReferencedMedia(const QString &folder, const Project &project,
                                                                 const QString &shownFolder = {});
    // Puts `item` at `destination`: moved there when nothing is there, else
    // swapped in one step with what is there (then removed).
    static Outcome<ProjectControllerError> replaceOrMoveItem(const QString &destination, const QString &item);
};

} // namespace quillora
