#pragma once

// The one way Quillora returns failures: a component's operation answers a
// Result of its value or of the component's own error type. Error types are
// small values with a user-facing description() (and, where a component has
// one, a failureReason()). Exceptions are not used for control flow.

#include <expected>

namespace quillora {

template <typename T, typename E>
using Result = std::expected<T, E>;

// Success of an operation that has no value.
template <typename E>
using Outcome = std::expected<void, E>;

template <typename E>
constexpr std::unexpected<E> failure(E error)
{
    return std::unexpected<E>(std::move(error));
}

} // namespace quillora
