// A process that returns from main while utility work still runs and
// traces: the work must be stopped and waited for before the statics it
// uses are destroyed. Exits 0 when nothing went wrong on the way out.
//   quillora-return-while-working

#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Background.h"
#include "platform/logging/TraceSink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace quillora;

namespace {

// Keeps the last entry, as a real sink keeps its buffers.
class KeepingSink final : public TraceSink {
public:
    void write(const TraceEntry &entry) override
    {
        std::lock_guard lock(mutex_);
        last_ = entry.message;
    }

private:
    std::mutex mutex_;
    QString last_;
};

std::atomic<int> started = 0;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    AudioDebugLogger::setSink(std::make_shared<KeepingSink>());
    const int workers = std::max(2, QThread::idealThreadCount());
    for (int i = 0; i < workers * 2; ++i) {
        backgroundPool(BackgroundPriority::Utility).start([] {
            ++started;
            QElapsedTimer running;
            running.start();
            // As a long waveform extraction traces its blocks.
            while (running.elapsed() < 400)
                AudioDebugLogger::log(QStringLiteral("AVAudioFile.read(into:) from extractWaveform"));
        });
    }
    while (started == 0)
        QThread::yieldCurrentThread();
    return 0;
}
