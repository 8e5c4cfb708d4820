#pragma once

#include "document/ProjectControllerError.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"

#include <QString>

#include <variant>

namespace quillora {

// Why a file could not be copied into one of the project's audio folders:
// the controller's own reason (no folder, a missing source, a linked
// folder), or the file system's (the folder could not be made, the copy
// failed).
struct AudioFileImportError {
    std::variant<ProjectControllerError, FileSystemError, DurableWriteError> cause;

    QString description() const
    {
        return std::visit([](const auto &error) { return error.description(); }, cause);
    }
};

} // namespace quillora
