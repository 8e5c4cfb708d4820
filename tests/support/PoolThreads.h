#pragma once

#include <QThreadPool>

namespace quillora::test {

// Gives a pool a set number of threads until the end of the scope, then the
// number it had. For a test whose jobs must run side by side (or one at a
// time), so that it passes whatever number of cores the machine has.
class PoolThreads {
public:
    PoolThreads(QThreadPool &pool, int count) : pool_(pool), previous_(pool.maxThreadCount())
    {
        pool_.setMaxThreadCount(count);
    }
    ~PoolThreads() { pool_.setMaxThreadCount(previous_); }
    PoolThreads(const PoolThreads &) = delete;
    PoolThreads &operator=(const PoolThreads &) = delete;

private:
    QThreadPool &pool_;
    const int previous_;
};

} // namespace quillora::test
