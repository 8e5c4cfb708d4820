#pragma once

// The bodies of ProjectController's inline and template members, apart from
// the class so that it reads as its declarations. ProjectController.h
// includes this at its end; include that header, not this one.

#include "document/ProjectController.h"

#include <utility>

namespace quillora {

inline std::optional<QString> ProjectController::audioURLWithoutFollowing(const ProjectLine &line,
                                                                          WaveformKind kind) const
{
    return resolvedAudio(line, kind);
}

inline const QHash<WaveformExtractionKey, ProjectController::WaveformTask> &
ProjectController::waveformExtractionTasks() const
{
    return waveformExtractionTasks_;
}

inline void ProjectController::setFocusedTextSelectionSource(FocusedTextSelectionSource source)
{
    focusedTextSelectionSource_ = std::move(source);
}

template <typename Change>
void ProjectController::changeProject(Change &&change)
{
    change(project_);
    scriptLinesCache_.reset();
    ++projectWrites_;
    emit projectChanged();
}

template <typename Change>
void ProjectController::changeProjectKeepingLines(Change &&change)
{
    change(project_);
    emit projectChanged();
}

template <typename T>
bool ProjectController::assign(T &field, const T &value, void (ProjectController::*changed)())
{
    if (field == value)
        return false;
    field = value;
    emit(this->*changed)();
    return true;
}

} // namespace quillora
