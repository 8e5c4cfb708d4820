#pragma once

#include <functional>
#include <mutex>

namespace quillora {

// The function that makes a platform layer's objects when a test replaced
// the real making (empty: the real one). Thread-safe.
template <typename Signature>
class ReplaceableFactory {
public:
    void set(std::function<Signature> make)
    {
        std::lock_guard lock(mutex_);
        make_ = std::move(make);
    }
    std::function<Signature> get() const
    {
        std::lock_guard lock(mutex_);
        return make_;
    }

private:
    mutable std::mutex mutex_;
    std::function<Signature> make_;
};

} // namespace quillora
