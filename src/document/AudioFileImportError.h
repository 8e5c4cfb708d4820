#pragma once

#include "document/ProjectControllerError.h"
#include "platform/DurableFile.h"

#include <QString>

#include <variant>

namespace quillora {

// Why a file could not be copied into one of the project's audio folders:
// the controller's own reason (no folder, a missing source, a linked
// folder, a folder that could not be made), or the durable copy's.
struct AudioFileImportError {
    std::variant<ProjectControllerError, DurableWriteError> cause;

    QString description() const
    {
        return std::visit([](const auto &error) { return error.description(); }, cause);
    }

    // As the controller's error: its own reason, or another component's
    // failure passed through with its text.
    ProjectControllerError controllerError() const
    {
        if (const auto *own = std::get_if<ProjectControllerError>(&cause))
            return *own;
        return ProjectControllerError::underlying(description());
    }
};

} // namespace quillora
