// A kept reply on its way into its file (HttpBodyFile through the
// transport):
// - "reply-last-byte": the time from the stand-in's last byte (handed to
//   the kernel, on a thread of its own) to the reply's last byte counted in
//   its file's head, as another process would see it; 1, 10 and 50 MB,
//   with a length and in chunks. It is the moment from which a kill leaves
//   the take whole.
// - the command "replies-under-disk-load" (not part of `all`: it writes
//   gigabytes): many takes generated at once through the speech client
//   while another process writes and flushes to the same disk, and disk
//   lanes standing in for windows flush saves; counts the replies refused
//   and the longest stall of this thread.

#include "Benchmark.h"
#include "ServerThread.h"

#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/net/HttpTransport.h"
#include "platform/system/Background.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"
#include "service/OutputFormatSettings.h"
#include "support/EventWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackSpeechService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quillora::bench {
namespace {

qint64 now()
{
    return sharedClockNow();
}

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// --- From the stand-in's last byte to the reply's last byte in its file

bool replyLastByteBenchmark()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    constexpr int rounds = 7;
    struct Case {
        int megabytes;
        bool chunked;
    };
    ServerThread<test::LoopbackHttpServer> server([](test::LoopbackHttpServer &) {});
    if (server.baseURL().isEmpty())
        return false;
    HttpTransport transport;
    int next = 0;
    for (const Case &c : {Case{1, false}, Case{1, true}, Case{10, false}, Case{50, false}, Case{50, true}}) {
        const QByteArray body = patterned(qsizetype(c.megabytes) << 20);
        std::vector<double> lags;
        std::vector<double> readLags; // to the transfer's end: all of it read
        for (int round = 0; round < rounds; ++round) {
            const QString path = dir.filePath(QStringLiteral("reply-%1.mp3").arg(next++));
            server.onServer([&](test::LoopbackHttpServer &s) {
                test::ScriptedReply reply;
                reply.contentType = "audio/mpeg";
                reply.body = body;
                reply.chunked = c.chunked;
                reply.pieceSize = c.chunked ? 256 << 10 : 0;
                s.enqueueReply("GET", QStringLiteral("/take"), reply);
            });
            HttpBodyFile::Options options;
            options.path = path;
            options.largest = body.size();
            options.lane = OrderedDiskWork::Lane::make();
            const auto file = HttpBodyFile::make(options);
            // Another process's view of the file: its head, read afresh.
            std::atomic<qint64> inFile{0};
            std::atomic<bool> stop{false};
            std::thread watcher([&] {
                while (!stop) {
                    const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(path);
                    if (arrival && arrival->received == body.size() && arrival->fileSize >= body.size()) {
                        inFile = now();
                        return;
                    }
                    ::usleep(100);
                }
            });
            HttpRequest request;
            request.url = QUrl(server.baseURL() + QStringLiteral("/take"));
            request.largestReply = body.size();
            request.bodySink = file;
            std::unique_ptr<HttpTransfer> transfer(transport.start(request));
            qint64 read = 0;
            QObject::connect(transfer.get(), &HttpTransfer::finished, [&read] { read = now(); });
            const bool arrived = test::pollUntil([&] { return transfer->isFinished() && inFile > 0; }, 120000, 1);
            stop = true;
            watcher.join();
            if (!arrived || !transfer->isWhole()) {
                std::printf("the %d MB reply did not reach its file\n", c.megabytes);
                return false;
            }
            lags.push_back(double(inFile - server.lastByte()) / 1e6);
            readLags.push_back(double(read - server.lastByte()) / 1e6);
            bool settled = false;
            file->whenSettled(&transport, [&settled] { settled = true; });
            test::waitUntil([&] { return settled; }, 60000);
            QFile::remove(path);
            QFile::remove(HttpBodyFile::headPath(path));
        }
        const QString what = QStringLiteral("from the stand-in's last byte to the reply's last byte in its file, %1 MB%2")
                                 .arg(c.megabytes)
                                 .arg(c.chunked ? QStringLiteral(" in chunks") : QString());
        report(what + QStringLiteral(", median of %1").arg(rounds), median(lags), QStringLiteral("ms"));
        report(QStringLiteral("  worst"), *std::max_element(lags.begin(), lags.end()), QStringLiteral("ms"));
        report(QStringLiteral("  to the transfer's end, median"), median(readLags), QStringLiteral("ms"));
    }
    return true;
}

// --- Many replies while the disk is busy with another program's writes

QByteArray tonePCM(qsizetype bytes)
{
    QByteArray pcm(bytes & ~qsizetype(1), Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        samples[i] = qint16(8000 * std::sin(double(i) * 2 * std::numbers::pi * 440 / 44100));
    return pcm;
}

const QString loadVoiceId = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
const QString loadApiKey = QStringLiteral("sk_bench_0123456789abcdef0123456789abcdef");

// replies-under-disk-load [GB written by the other program, default 8]
// [replies, default 60] [at once, default 8]
int repliesUnderDiskLoad(const QStringList &arguments)
{
    const int gigabytes = arguments.value(0, QStringLiteral("8")).toInt();
    const int replies = arguments.value(1, QStringLiteral("60")).toInt();
    const int atOnce = arguments.value(2, QStringLiteral("8")).toInt();
    QTemporaryDir dir;
    if (!dir.isValid() || gigabytes <= 0 || replies <= 0 || atOnce <= 0)
        return 2;
    const QList<int> megabytes{1, 1, 5, 1, 20, 1, 50, 5};
    auto counter = std::make_shared<std::atomic<int>>(0);
    ServerThread<test::LoopbackSpeechService> server([&](test::LoopbackSpeechService &s) {
        s.setAcceptedKeys({loadApiKey});
        s.setRoutePrefix("POST", QStringLiteral("/v1/text-to-speech/"), [counter, megabytes](const test::RecordedRequest &) {
            const int n = (*counter)++;
            test::ScriptedReply answer;
            answer.contentType = "audio/pcm";
            answer.body = tonePCM(qsizetype(megabytes.at(n % megabytes.size())) << 20);
            answer.chunked = n % 2 == 1;
            answer.pieceSize = answer.chunked ? 64 << 10 : 0;
            return answer;
        });
    });
    if (server.baseURL().isEmpty())
        return 1;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
    preferences->setString(PreferenceKey::speechServiceBaseURL, server.baseURL());
    preferences->setString(PreferenceKey::audioFormat, QStringLiteral("wav"));
    Preferences::setShared(preferences);

    // The other program: gigabytes written and flushed, a gigabyte at a time.
    QProcess writer;
    writer.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("i=0; while [ $i -lt %1 ]; do dd if=/dev/zero of='%2' bs=4M count=256 conv=fsync "
                                 "status=none; i=$((i+1)); done; rm -f '%2'")
                      .arg(gigabytes)
                      .arg(dir.filePath(QStringLiteral("other-program.bin")))});
    if (!writer.waitForStarted())
        return 1;

    // Three windows' lanes, each flushing a save now and then.
    std::vector<std::shared_ptr<OrderedDiskWork::Lane>> lanes;
    for (int i = 0; i < 3; ++i)
        lanes.push_back(OrderedDiskWork::Lane::make());
    QTimer saves;
    saves.setInterval(500);
    int saveCount = 0;
    QObject::connect(&saves, &QTimer::timeout, [&] {
        auto &lane = lanes.at(size_t(saveCount++ % lanes.size()));
        lane->post([path = dir.filePath(QStringLiteral("save-%1.bin").arg(saveCount % 3))] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            const QByteArray block(1 << 20, 's');
            for (int i = 0; i < 5; ++i)
                (void)::write(fd, block.constData(), size_t(block.size()));
            (void)::fsync(fd);
            ::close(fd);
        });
    });
    saves.start();

    FakeClock clock;
    ElevenLabsService service(false, nullptr, &clock);
    service.setApiKey(loadApiKey);
    int started = 0;
    int finished = 0;
    QStringList refused;
    std::function<void()> startNext;
    startNext = [&] {
        if (started >= replies)
            return;
        const int n = started++;
        ReplyKeeping keeping;
        keeping.lane = lanes.at(size_t(n % lanes.size()));
        // A note naming the reply, flushed, as a window's is.
        keeping.beforeFile = [path = dir.filePath(QStringLiteral("note-%1").arg(n))](const QString &reply) {
            QFile note(path);
            if (note.open(QIODevice::WriteOnly))
                note.write(QFile::encodeName(reply));
            note.flush();
            ::fsync(note.handle());
        };
        // A text long enough for the service to speak 50 MB of samples for it.
        const QByteArray text = "{\"text\":\"" + QByteArray("A long line, spoken slowly for the benchmark. ").repeated(16)
            + "\"}";
        service.requestGeneratedAudio(
            QStringLiteral("/v1/text-to-speech/") + loadVoiceId, text,
            "application/json", QStringLiteral("tts"), OutputFormatSettings::current(), loadApiKey,
            [&, n](ElevenLabsService::FileResult result) {
                ++finished;
                if (!result)
                    refused.append(QStringLiteral("%1: %2").arg(n).arg(result.error().description()));
                else
                    QFile::remove(*result);
                startNext();
            },
            std::move(keeping));
    };
    // The longest gap between two turns of this thread.
    QElapsedTimer since;
    double longest = 0;
    QTimer turns;
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (since.isValid())
            longest = std::max(longest, since.nsecsElapsed() / 1e6);
        since.start();
    });
    turns.start();
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < atOnce; ++i)
        startNext();
    const bool done = test::waitUntil([&] { return finished == replies; }, 3600 * 1000);
    const double seconds = total.nsecsElapsed() / 1e9;
    turns.stop();
    saves.stop();
    writer.kill();
    writer.waitForFinished();
    for (const auto &lane : lanes)
        lane->drain();
    backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
    Preferences::setShared(nullptr);
    std::printf("%d of %d replies done in %.1f s while another program wrote %d GB (flushed)\n", finished, replies,
                seconds, gigabytes);
    report(QStringLiteral("replies refused"), refused.size(), QString());
    for (const QString &line : std::as_const(refused))
        std::printf("  %s\n", qPrintable(line));
    report(QStringLiteral("longest stall of this thread"), longest, QStringLiteral("ms"));
    return done && refused.isEmpty() ? 0 : 1;
}

const bool registered =
    registerBenchmark({QStringLiteral("reply-last-byte"),
                       QStringLiteral("from the stand-in's last byte to the reply's last byte in its file"),
                       replyLastByteBenchmark})
    && registerCommand({QStringLiteral("replies-under-disk-load"),
                        QStringLiteral("[GB] [replies] [at once]   takes generated while another program writes and "
                                       "flushes gigabytes to the same disk"),
                        repliesUnderDiskLoad});

} // namespace
} // namespace quillora::bench
