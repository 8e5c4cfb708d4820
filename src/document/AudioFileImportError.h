#pragma once

#include "document/ProjectControllerError.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/DurableFile.h"

#include <QString>

#include <variant>

namespace quillora {

// Why a file could not be copied into one of the project's audio folders:
// the controller's own reason (no folder, a missing source, a linked
// folder, a folder that could not be made, another component's failure
// passed through), or the durable copy's.
struct AudioFileImportError {
    std::variant<ProjectControllerError, DurableWriteError> cause;
    // The system's errno of a failure passed through, when it had one.
    int errorCode = 0;

    // Audio held in memory that the audio file layer could not write out.
    static AudioFileImportError writing(const AudioFileError &error)
    {
        return {ProjectControllerError::underlying(error.description()), error.errorCode};
    }

    QString description() const
    {
        return std::visit([](const auto &error) { return error.description(); }, cause);
    }

    // The system's errno behind the failure, or 0 when it was none.
    int systemErrorCode() const
    {
        if (const auto *durable = std::get_if<DurableWriteError>(&cause))
            return durable->errorCode;
        return errorCode;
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
