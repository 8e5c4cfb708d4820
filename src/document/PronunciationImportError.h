#pragma once

#include "document/ProjectControllerError.h"
#include "model/ProjectStore.h"

#include <QString>

#include <variant>

namespace quillora {

// Why pronunciation entries could not be imported from another project: it
// is the open project itself, or it could not be loaded.
struct PronunciationImportError {
    std::variant<ProjectControllerError, ProjectStoreError> cause;

    QString description() const
    {
        return std::visit([](const auto &error) { return error.description(); }, cause);
    }
};

} // namespace quillora
