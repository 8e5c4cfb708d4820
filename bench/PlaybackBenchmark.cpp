// Playback through the routed player on the sound server of scripts/test-env
// (a null sink of its own, at the takes' 48 kHz mono): the time from play()
// to the first sound at the sink, heard on the sink's monitor by a record
// stream with 5 ms fragments, and the CPU time our process spends playing a
// 10-minute take, as a share of one core.
//
// The take plays in real time, so the CPU share is measured over the first
// 30 s of the take (QUILLORA_BENCH_FULL_PLAYBACK=1 plays all 10 minutes);
// the share is steady once playback runs.

#include "Benchmark.h"
#include "ChildProcess.h"

#include "audio/AudioDeviceEnumerator.h"
#include "audio/RoutedAudioPlayer.h"
#include "platform/audio/PulseConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <pulse/stream.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int takeMinutes = 10;
constexpr int firstSoundRounds = 15;

std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Hears when sound first reaches a sink, on its monitor.
class MonitorWatch {
public:
    explicit MonitorWatch(const QString &sink) : connection_({}), source_((sink + QStringLiteral(".monitor")).toUtf8()) {}
    ~MonitorWatch()
    {
        pulse::Locked locked(connection_);
        if (stream_) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    bool start()
    {
        if (connection_.waitUntilReady())
            return false;
        {
            pulse::Locked locked(connection_);
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
            stream_ = pa_stream_new(connection_.context(), "quillora-bench monitor", &spec, nullptr);
            if (!stream_)
                return false;
            pa_stream_set_read_callback(stream_, readable, this);
            pa_buffer_attr attributes{};
            attributes.maxlength = quint32(-1);
            attributes.fragsize = quint32(pa_usec_to_bytes(5000, &spec));
            if (pa_stream_connect_record(stream_, source_.constData(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
                return false;
        }
        return waitFor([this] { return receiving_.load(); }, 5000);
    }

    // From now, notes the first sound.
    void arm()
    {
        firstSound_ = -1;
        armed_ = true;
    }
    std::optional<qint64> firstSoundNanoseconds() const
    {
        const qint64 at = firstSound_;
        return at < 0 ? std::nullopt : std::optional(at);
    }
    // Runs the event loop until `condition` holds or the time is up.
    static bool waitFor(const std::function<bool()> &condition, int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > milliseconds)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }

    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    static void readable(pa_stream *stream, size_t, void *userdata)
    {
        auto *self = static_cast<MonitorWatch *>(userdata);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            self->receiving_ = true;
            if (data && self->armed_ && self->firstSound_ < 0) {
                const auto *samples = static_cast<const float *>(data);
                if (std::any_of(samples, samples + bytes / sizeof(float), [](float v) { return std::abs(v) > 1e-3f; }))
                    self->firstSound_ = now();
            }
            pa_stream_drop(stream);
        }
    }

    pulse::Connection connection_;
    QByteArray source_;
    pa_stream *stream_ = nullptr;
    std::atomic<bool> receiving_{false};
    std::atomic<bool> armed_{false};
    std::atomic<qint64> firstSound_{-1};
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool playbackBenchmark()
{
    if (qEnvironmentVariable("QUILLORA_TEST_PULSE") != u"ok") {
        std::printf("no sound server (run under scripts/test-env, as make bench does)\n");
        return false;
    }
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("take.wav"));
    if (!makeToneWithNoise(take, takeMinutes * 60, 48000, {"-c:a", "pcm_s24le"}))
        return false;
    const QString sink = QStringLiteral("quillora_bench_%1").arg(QCoreApplication::applicationPid());
    const auto module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + sink, QStringLiteral("rate=48000"),
                               QStringLiteral("channels=1")});
    if (!module) {
        std::printf("could not load a null sink\n");
        return false;
    }
    const auto unload = qScopeGuard([&] { pactl({QStringLiteral("unload-module"), *module}); });
    const auto device = AudioDeviceEnumerator::liveDeviceID(sink);
    auto watch = std::make_unique<MonitorWatch>(sink);
    if (!device || !watch->start()) {
        std::printf("could not listen to the sink\n");
        return false;
    }

    RoutedAudioPlayer player;
    if (!player.load(take) || !player.setOutputDeviceID(*device)) {
        std::printf("could not load the take\n");
        return false;
    }

    // From play() to the first sound at the sink, each time from a
    // stopped player.
    std::vector<double> delays;
    for (int round = 0; round < firstSoundRounds; ++round) {
        player.stop();
        player.seek(0);
        MonitorWatch::waitFor([] { return false; }, 100); // let the sink fall silent
        watch->arm();
        const qint64 start = MonitorWatch::now();
        if (!player.play()) {
            std::printf("play failed\n");
            return false;
        }
        if (!MonitorWatch::waitFor([&] { return watch->firstSoundNanoseconds().has_value(); }, 3000)) {
            std::printf("no sound reached the sink\n");
            return false;
        }
        delays.push_back(double(*watch->firstSoundNanoseconds() - start) / 1e6);
    }
    player.stop();
    std::sort(delays.begin(), delays.end());
    report(QStringLiteral("play to first sound at the sink, median"), delays[delays.size() / 2], QStringLiteral("ms"));
    report(QStringLiteral("play to first sound at the sink, slowest"), delays.back(), QStringLiteral("ms"));
    std::printf("target (under 100 ms): %s\n", delays[delays.size() / 2] < 100 ? "met" : "MISSED");

    // The CPU our process spends while the take plays, with nothing else
    // running in it: the monitor is closed and the event loop sleeps.
    watch.reset();
    const bool full = qEnvironmentVariable("QUILLORA_BENCH_FULL_PLAYBACK") == u"1";
    const int measuredSeconds = full ? takeMinutes * 60 + 5 : 30;
    player.seek(0);
    QEventLoop loop;
    player.setCompletionHandler([&] { loop.quit(); });
    QTimer::singleShot(measuredSeconds * 1000, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    if (!player.play())
        return false;
    loop.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.elapsed()) / 1000;
    player.stop();
    const double share = 100 * cpu / elapsed;
    report(QStringLiteral("CPU while playing a %1-minute take (%2 s measured)").arg(takeMinutes).arg(elapsed, 0, 'f', 1),
           share, QStringLiteral("% of one core"));
    report(QStringLiteral("CPU time for the whole %1-minute take").arg(takeMinutes), share / 100 * takeMinutes * 60,
           QStringLiteral("s"));
    std::printf("target (under 2%% of one core): %s\n", share < 2 ? "met" : "MISSED");
    return true;
}

const bool registered = registerBenchmark({QStringLiteral("playback"),
                                           QStringLiteral("play to first sound at a sink; CPU of playing a 10-minute take"),
                                           playbackBenchmark});

} // namespace
} // namespace quillora::bench
