#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace quillora {

// The process-wide instance of a platform layer, handed out by reference
// (`Type::shared()`). Tests replace it with `set()`. A replaced instance is
// kept alive until the process ends, never destroyed: long-lived objects
// (a classifier, a store, an enumeration running on another thread) may
// still hold a reference to it, and it must not vanish under them.
template <typename T>
class SharedInstance {
public:
    template <typename Make>
    T &get(Make &&make)
    {
        std::lock_guard lock(mutex_);
        if (!current_)
            current_ = make();
        return *current_;
    }

    // Destroys the current instance (never a replaced one) at the end of the
    // application, once nothing uses it any more; a later get() would make
    // a new one.
    void release()
    {
        std::shared_ptr<T> released;
        {
            std::lock_guard lock(mutex_);
            released = std::move(current_);
        }
    }

    void set(std::shared_ptr<T> replacement)
    {
        std::lock_guard lock(mutex_);
        if (current_) {
            // Deliberately never freed (see above); reachable, so leak checks
            // stay quiet.
            static auto *retired = new std::vector<std::shared_ptr<T>>;
            retired->push_back(std::move(current_));
        }
        current_ = std::move(replacement);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> current_;
};

} // namespace quillora
