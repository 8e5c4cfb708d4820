// The HTTP transport over loopback TLS, HTTP/1.1 and HTTP/2: a 100 MB
// download and a 100 MB upload shaped as a speech-to-speech form (the file
// part streamed from disk), each timed beside the curl tool against the same
// stand-in in the same run, with each one's peak memory; and the 100 MB
// download into its file as a reply is kept (HttpBodyFile), beside curl
// writing it to a file of the same disk and beside our in-memory path. Both run as child
// processes of their own, taking turns; each times its own transfer, from
// the request to its end (connecting and TLS included), since loading this
// program's libraries takes far longer than loading curl's.

#include "Benchmark.h"
#include "ChildProcess.h"

#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/net/HttpTransport.h"
#include "platform/testing/HttpTransportTestAccess.h"
#include "support/LoopbackTlsServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace quillora::bench {
namespace {

constexpr qint64 transferBytes = 100'000'000;
constexpr double targetRatio = 1.2;
constexpr int rounds = 5;
// Each HTTP/2 stream's receive window at the stand-in: as large as a
// service's front end offers, so that the upload is not paced by the window.
constexpr qint64 standInWindow = 8 << 20;
const QByteArray boundary = "quillora-bench-7d0c4e1f";

// The multipart form of a speech-to-speech request around the recording.
QByteArray formHead()
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\neleven_english_sts_v2\r\n--"
        + boundary
        + "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"direction.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n";
}

QByteArray formTail()
{
    return "\r\n--" + boundary + "--\r\n";
}

bool writeUploadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 7919) >> 3);
    for (qint64 written = 0; written < transferBytes;) {
        const qint64 n = std::min<qint64>(block.size(), transferBytes - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return file.flush();
}

// Processor time the process `pid` has used so far, in seconds.
double processSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Measured {
    ChildRun best;              // the transfer's own time; the whole process's peak memory
    double processSeconds = 1e300; // the whole process, best run
    double startMB = 0;         // ours: the resident set before the transfer began
    double standInShare = 0;    // the stand-in's processor time over the best transfer's time
};

// Our command and curl's, taking turns, best of `rounds`. Each prints the
// seconds its transfer took (and ours the megabytes it held before it).
QList<Measured> measureInTurn(test::LoopbackTlsServer &server, const QList<ChildCommand> &commands,
                              const QString &outputFile)
{
    QList<Measured> measured(commands.size());
    for (Measured &m : measured)
        m.best.seconds = 1e300;
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype c = 0; c < commands.size(); ++c) {
            // The stand-in keeps what it received until told to forget it.
            server.clear();
            const double before = processSeconds(server.processId());
            const ChildRun run = runChild(commands[c].program, commands[c].arguments, outputFile);
            const double standIn = processSeconds(server.processId()) - before;
            QFile output(outputFile);
            const QList<QByteArray> printed =
                output.open(QIODevice::ReadOnly) ? output.readAll().simplified().split(' ') : QList<QByteArray>();
            bool timed = false;
            const double seconds = printed.value(0).toDouble(&timed);
            Measured &m = measured[c];
            if (!run.succeeded || !timed) {
                m.best.succeeded = false;
                return measured;
            }
            if (seconds < m.best.seconds) {
                m.best.seconds = seconds;
                m.standInShare = standIn / seconds;
            }
            m.best.succeeded = true;
            m.best.peakMB = std::max(m.best.peakMB, run.peakMB);
            m.processSeconds = std::min(m.processSeconds, run.seconds);
            m.startMB = std::max(m.startMB, printed.value(1).toDouble());
        }
    }
    return measured;
}

// A download into a file of the same disk: ours as a reply is kept, curl
// writing it out, and ours in memory, taking turns.
bool compareIntoFile(const QString &what, test::LoopbackTlsServer &server, const QStringList &ours,
                     const QStringList &curl, const QStringList &inMemory, const QString &outputFile)
{
    const QString curlPath = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QStringList timedCurl = curl + QStringList{QStringLiteral("--write-out"), QStringLiteral("%{time_total}\n")};
    const QList<Measured> measured = measureInTurn(server,
                                                   {ChildCommand{QCoreApplication::applicationFilePath(), ours},
                                                    ChildCommand{curlPath, timedCurl},
                                                    ChildCommand{QCoreApplication::applicationFilePath(), inMemory}},
                                                   outputFile);
    for (const Measured &m : measured)
        if (!m.best.succeeded) {
            std::printf("%s: a transfer failed\n", qPrintable(what));
            return false;
        }
    reportTimes(what, measured[0].best, QStringLiteral("curl into a file"), measured[1].best);
    const double ratio = measured[0].best.seconds / measured[1].best.seconds;
    std::printf("target (within %.1fx of curl): %s\n", targetRatio, ratio <= targetRatio ? "met" : "MISSED");
    report(QStringLiteral("  the same into memory"), measured[2].best.seconds, QStringLiteral("s"));
    report(QStringLiteral("  into its file over into memory"), measured[0].best.seconds / measured[2].best.seconds,
           QStringLiteral("x"));
    report(what + QStringLiteral(", peak memory, Quillora"), measured[0].best.peakMB, QStringLiteral("MB"));
    report(what + QStringLiteral(", peak memory, curl"), measured[1].best.peakMB, QStringLiteral("MB"));
    return true;
}

bool compare(const QString &what, test::LoopbackTlsServer &server, const QStringList &ours, const QStringList &curl,
             const QString &outputFile)
{
    const QStringList timedCurl = curl + QStringList{QStringLiteral("--write-out"), QStringLiteral("%{time_total}\n")};
    const QList<Measured> measured =
        measureInTurn(server,
                      {ChildCommand{QCoreApplication::applicationFilePath(), ours},
                       ChildCommand{QStandardPaths::findExecutable(QStringLiteral("curl")), timedCurl}},
                      outputFile);
    if (!measured[0].best.succeeded || !measured[1].best.succeeded) {
        std::printf("%s: %s failed\n", qPrintable(what), measured[0].best.succeeded ? "curl" : "our transfer");
        return false;
    }
    reportTimes(what, measured[0].best, QStringLiteral("curl"), measured[1].best);
    const double ratio = measured[0].best.seconds / measured[1].best.seconds;
    std::printf("target (within %.1fx of curl): %s\n", targetRatio, ratio <= targetRatio ? "met" : "MISSED");
    std::printf("  whole process, start-up included: Quillora %.3f s, curl %.3f s\n", measured[0].processSeconds,
                measured[1].processSeconds);
    report(what + QStringLiteral(", peak memory, Quillora"), measured[0].best.peakMB, QStringLiteral("MB"));
    std::printf("  of it before the transfer began (the program's libraries): %.1f MB\n", measured[0].startMB);
    report(what + QStringLiteral(", peak memory, curl"), measured[1].best.peakMB, QStringLiteral("MB"));
    // A stand-in busy for nearly all of a transfer paces both clients alike.
    for (qsizetype c = 0; c < 2; ++c)
        if (measured[c].standInShare > 0.9)
            std::printf("  the stand-in was busy for %.0f%% of %s's best transfer: it sets the pace\n",
                        measured[c].standInShare * 100, c == 0 ? "Quillora" : "curl");
    std::fflush(stdout);
    return true;
}

bool transportBenchmark()
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::printf("curl is not installed (scripts/install-deps installs it)\n");
        return false;
    }
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("direction.wav"));
    if (!dir.isValid() || !writeUploadFile(upload)) {
        std::printf("could not write the upload's file\n");
        return false;
    }
    bool ok = true;
    for (const int version : {1, 2}) {
        const QString protocol = version == 2 ? QStringLiteral("HTTP/2") : QStringLiteral("HTTP/1.1");
        test::LoopbackTlsServer server(
            {version == 2 ? test::LoopbackTlsServer::Offer::Http2Only : test::LoopbackTlsServer::Offer::Http11Only,
             QString(), standInWindow});
        if (!server.start()) {
            std::printf("%s\n", qPrintable(server.problem()));
            return false;
        }
        server.script("GET", QStringLiteral("/download"), test::TlsReply::generated(transferBytes), false, true);
        server.script("POST", QStringLiteral("/upload"), test::TlsReply::text(200, "{}"), false, true);
        const QString ca = server.certificateAuthority();
        const QStringList curl{QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                               QStringLiteral("--cacert"), ca,
                               version == 2 ? QStringLiteral("--http2") : QStringLiteral("--http1.1"),
                               QStringLiteral("--output"), QStringLiteral("/dev/null")};
        const QString download = server.baseURL() + QStringLiteral("/download");
        const QString form = server.baseURL() + QStringLiteral("/upload");
        const QString times = dir.filePath(QStringLiteral("times"));
        ok = compare(QStringLiteral("100 MB download over %1").arg(protocol), server,
                     {QStringLiteral("transfer"), QStringLiteral("download"), download, ca},
                     curl + QStringList{download}, times)
            && ok;
        // The files in the benchmark's own folder: the same disk for both.
        const QString kept = dir.filePath(QStringLiteral("reply.mp3"));
        const QStringList curlToFile{QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                                     QStringLiteral("--cacert"), ca,
                                     version == 2 ? QStringLiteral("--http2") : QStringLiteral("--http1.1"),
                                     QStringLiteral("--output"), dir.filePath(QStringLiteral("curl.mp3")), download};
        ok = compareIntoFile(QStringLiteral("100 MB download into its file over %1").arg(protocol), server,
                             {QStringLiteral("transfer"), QStringLiteral("download-file"), download, ca, kept},
                             curlToFile, {QStringLiteral("transfer"), QStringLiteral("download"), download, ca}, times)
            && ok;
        ok = compare(QStringLiteral("100 MB speech-to-speech upload over %1").arg(protocol), server,
                     {QStringLiteral("transfer"), QStringLiteral("upload"), form, ca, upload},
                     curl
                         + QStringList{QStringLiteral("--form"), QStringLiteral("model_id=eleven_english_sts_v2"),
                                       QStringLiteral("--form"),
                                       QStringLiteral("audio=@%1;filename=direction.wav;type=audio/wav").arg(upload),
                                       form},
                     times)
            && ok;
    }
    return ok;
}

// One transfer through the transport, its reply body discarded as it comes
// (as curl's --output /dev/null does): 0 for a whole 2xx reply. Prints the
// seconds from the request to its end and the megabytes the process held
// before it.
int transferCommand(const QStringList &arguments)
{
    const bool isUpload = arguments.value(0) == u"upload";
    const bool intoFile = arguments.value(0) == u"download-file";
    if (arguments.size() != (isUpload || intoFile ? 4 : 3) || (!isUpload && !intoFile && arguments[0] != u"download")) {
        std::fprintf(stderr, "usage: quillora-bench transfer download URL CA | download-file URL CA FILE | "
                             "upload URL CA FILE\n");
        return 2;
    }
    QFile ca(arguments[2]);
    if (!ca.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[2]));
        return 2;
    }
    HttpTransport transport;
    HttpTransportTestAccess::trustOnly(transport, ca.readAll());
    HttpRequest request;
    request.url = QUrl(arguments[1]);
    request.largestReply = 2 * transferBytes;
    std::shared_ptr<HttpBodyFile> kept;
    if (intoFile) {
        // A kept reply's file must be new: the last run's goes first.
        QFile::remove(arguments[3]);
        QFile::remove(HttpBodyFile::headPath(arguments[3]));
        HttpBodyFile::Options options;
        options.path = arguments[3];
        options.largest = request.largestReply;
        options.lane = OrderedDiskWork::Lane::make();
        kept = HttpBodyFile::make(std::move(options));
        request.bodySink = kept;
    }
    if (isUpload) {
        request.method = "POST";
        request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
        request.body = HttpRequestBody{formHead(), arguments[3], QFileInfo(arguments[3]).size(), formTail()};
    }
    const double startMB = peakResidentMegabytes();
    QElapsedTimer timer;
    timer.start();
    HttpTransfer *transfer = transport.start(std::move(request));
    QEventLoop loop;
    QObject::connect(transfer, &HttpTransfer::bodyReceived, transfer, [transfer] { transfer->takeBody(); });
    QObject::connect(transfer, &HttpTransfer::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Into its file: until every byte is there and the file cut to it.
    if (kept) {
        kept->whenSettled(&loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int status = transfer->status().value_or(0);
    if (transfer->failure() != HttpFailure::None || !transfer->isWhole() || status < 200 || status > 299) {
        std::fprintf(stderr, "transfer failed: status %d, %s\n", status, qPrintable(transfer->failureDetail()));
        return 1;
    }
    std::printf("%.6f %.1f\n", seconds, startMB);
    return 0;
}

const bool registered =
    registerBenchmark({QStringLiteral("http-transport"),
                       QStringLiteral("100 MB down and up over loopback TLS, HTTP/1.1 and HTTP/2, beside curl"),
                       transportBenchmark})
    && registerCommand({QStringLiteral("transfer"),
                        QStringLiteral("download URL CA | download-file URL CA FILE | upload URL CA FILE   "
                                       "one transfer through the transport"),
                        transferCommand});

} // namespace
} // namespace quillora::bench
