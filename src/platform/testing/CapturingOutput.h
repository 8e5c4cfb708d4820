#pragma once

#include <QStringList>

#include <memory>
#include <mutex>

namespace quillora {

// Collects the lines written through StandardOutput for its lifetime, then
// restores standard output.
class ScopedStandardOutputCapture {
public:
    ScopedStandardOutputCapture();
    ~ScopedStandardOutputCapture();
    ScopedStandardOutputCapture(const ScopedStandardOutputCapture &) = delete;
    ScopedStandardOutputCapture &operator=(const ScopedStandardOutputCapture &) = delete;

    QStringList lines() const;
    void clear();

private:
    struct State {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<State> state_;
};

} // namespace quillora
