// The window's thread while a generation's reply of 1, 10 and 50 MB comes
// whole and becomes the line's take: the longest it goes without turning its
// event loop, which a user sees as a window that stops answering. The
// stand-in of the speech service runs on a thread of its own, so that
// sending the reply is not counted; the real generation pipeline, speech
// client and controller do the rest (the reply's file and note, the
// conversion, the take's move into the project, its undo step, its
// waveform).

#include "Benchmark.h"
#include "ServerThread.h"

#include "document/LineGenerationPipeline.h"
#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "platform/system/Background.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace quillora::bench {
namespace {

const QString stallVoiceId = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
const QString stallApiKey = QStringLiteral("sk_bench_0123456789abcdef0123456789abcdef");
constexpr int stallRounds = 3;

// Raw 16-bit mono PCM of a tone at 44.1 kHz, as the service sends it.
QByteArray tonePCM(qsizetype bytes)
{
    QByteArray pcm(bytes & ~qsizetype(1), Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        samples[i] = qint16(8000 * std::sin(double(i) * 2 * std::numbers::pi * 440 / 44100));
    return pcm;
}

// The stand-in of the speech service on a thread of its own, answering
// every text-to-speech request with `reply`.
class StandInThread : public ServerThread<test::LoopbackSpeechService> {
public:
    explicit StandInThread(const std::shared_ptr<QByteArray> &reply)
        : ServerThread([reply](test::LoopbackSpeechService &server) {
              server.setAcceptedKeys({stallApiKey});
              server.setRoutePrefix("POST", QStringLiteral("/v1/text-to-speech/"),
                                    [reply](const test::RecordedRequest &) {
                                        test::ScriptedReply answer;
                                        answer.contentType = "audio/pcm";
                                        answer.body = *reply;
                                        return answer;
                                    });
          })
    {
    }
};

// Nanoseconds this thread has waited for a core while ready to run, from
// the scheduler's own count; none where the system does not keep it.
std::optional<qint64> waitedForACore()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 waited = fields.value(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(waited) : std::nullopt;
}

// The longest time between two turns of this thread's event loop while it
// lives (a timer due every millisecond notes each gap): as the clock on the
// wall counts it, and less the time the thread only waited for a free core,
// which other programs on a busy machine take and this one does not
// (running, or waiting on the disk or anything else, counts).
class StallWatch {
public:
    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        waited_ = waitedForACore().value_or(0);
        since_.start();
        timer_.start();
    }
    double longestMilliseconds() const { return longest_; }
    double longestOwnMilliseconds() const { return longestOwn_; }

private:
    void note()
    {
        const double gap = since_.nsecsElapsed() / 1e6;
        const qint64 waited = waitedForACore().value_or(waited_);
        longest_ = std::max(longest_, gap);
        longestOwn_ = std::max(longestOwn_, gap - double(waited - waited_) / 1e6);
        waited_ = waited;
        since_.start();
    }

    QTimer timer_;
    QElapsedTimer since_;
    qint64 waited_ = 0;
    double longest_ = 0;
    double longestOwn_ = 0;
};

bool runReplyStallBenchmark()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    auto reply = std::make_shared<QByteArray>();
    StandInThread server(reply);
    if (server.baseURL().isEmpty())
        return false;

    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
    preferences->setString(PreferenceKey::speechServiceBaseURL, server.baseURL());
    preferences->setString(PreferenceKey::audioFormat, QStringLiteral("wav"));
    Preferences::setShared(preferences);

    FakeClock clock;
    ElevenLabsService service(false, nullptr, &clock);
    service.setApiKey(stallApiKey);

    // One line per reply and round; a text long enough for the service to
    // speak 50 MB of audio for it.
    const QList<int> megabytes{1, 10, 50};
    Project project(QStringLiteral("Stalls"));
    const ProjectVoice voice{QUuid::createUuid(), stallVoiceId, QStringLiteral("Rachel"), QStringLiteral("Narrator"),
                             QStringLiteral("#E63D3D")};
    project.voices = {voice};
    project.lines.clear();
    project.tabs.first().lineIds.clear();
    const QString text = QStringLiteral("A long line, spoken slowly for the benchmark. ").repeated(20);
    for (qsizetype i = 0; i < megabytes.size() * stallRounds; ++i) {
        ProjectLine line(i);
        line.setText(text);
        line.setVoiceId(voice.id);
        project.lines.append(line);
        project.tabs.first().lineIds.append(line.lineId());
    }
    const QString folder = dir.filePath(QStringLiteral("Stalls.qlv"));
    if (!ProjectStore::createProject(folder, QStringLiteral("Stalls"), project))
        return false;
    FakeClock documentClock;
    ProjectController controller(project, folder, documentClock);
    LineGenerationPipeline pipeline(&controller, &service);

    qsizetype next = 0;
    for (const int size : megabytes) {
        *reply = tonePCM(qsizetype(size) << 20);
        std::vector<double> stalls;
        std::vector<double> ownStalls;
        for (int round = 0; round < stallRounds; ++round) {
            const QUuid line = project.lines.at(next++).lineId();
            // Settled first: what the last line left to the pools is not
            // counted against this one.
            backgroundPool(BackgroundPriority::Utility).waitForDone();
            test::processPendingEvents();
            StallWatch watch;
            pipeline.generateLine(line);
            if (!test::waitUntil(
                    [&] {
                        return !controller.isGenerationUnderWay() && controller.waveformExtractionTasks().isEmpty()
                            && controller.line(line)->takes().size() == 1;
                    },
                    600000)) {
                std::printf("no take for the %d MB reply; %s\n", size,
                            qPrintable(pipeline.generateError().value_or(QString())));
                return false;
            }
            stalls.push_back(watch.longestMilliseconds());
            ownStalls.push_back(watch.longestOwnMilliseconds());
        }
        report(QStringLiteral("longest stall of the window's thread, %1 MB reply, median of %2 lines")
                   .arg(size)
                   .arg(stallRounds),
               median(ownStalls), QStringLiteral("ms (target < 30)"));
        report(QStringLiteral("  worst line"), *std::max_element(ownStalls.begin(), ownStalls.end()),
               QStringLiteral("ms"));
        report(QStringLiteral("  the same with the time it waited for a free core, median"), median(stalls),
               QStringLiteral("ms"));
    }
    backgroundPool(BackgroundPriority::Utility).waitForDone();
    Preferences::setShared(nullptr);
    return true;
}

const bool registered = registerBenchmark({QStringLiteral("reply-stall"),
                                           QStringLiteral("the window thread's longest stall while 1, 10 and 50 MB "
                                                          "replies come whole and become takes"),
                                           runReplyStallBenchmark});

} // namespace
} // namespace quillora::bench
