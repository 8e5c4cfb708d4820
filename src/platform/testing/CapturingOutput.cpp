/*
 * Sends every line written through StandardOutput into a mutex-guarded list while a
 * ScopedStandardOutputCapture lives, and clears the handler when it ends.
 */
#include "platform/testing/CapturingOutput.h"

#include "platform/logging/StandardOutput.h"

namespace quillora {

ScopedStandardOutputCapture::ScopedStandardOutputCapture() : state_(std::make_shared<State>())
{
    // The handler captures the shared state by value, so the list stays alive as long as the
    // handler does.
    StandardOutput::setHandler([state = state_](const QString &line) {
        std::lock_guard lock(state->mutex);
        state->lines.append(line);
    });
}

ScopedStandardOutputCapture::~ScopedStandardOutputCapture()
{
    StandardOutput::setHandler(nullptr);
}

QStringList ScopedStandardOutputCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

void ScopedStandardOutputCapture::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

} // namespace quillora
