// The check that a 50 MB reply said to be raw PCM is audio, as it runs on a
// pool thread over a long take's body: real samples (every reading of them
// as text gives up within their first bytes), text said to be PCM (read to
// its end, then its words), and about the dearest body there is, text but
// for its last few bytes, which readings follow to the end before it is
// taken.

#include "Benchmark.h"

#include "service/AudioReply.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

namespace quillora::bench {
namespace {

constexpr qsizetype bodyBytes = 50 * 1000 * 1000;
constexpr int rounds = 5;

// Speech-like samples: a tone with noise at 44.1 kHz, as the service sends.
QByteArray toneWithNoise()
{
    QByteArray pcm(bodyBytes, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    QRandomGenerator noise(7);
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        samples[i] = qint16(6000 * std::sin(double(i) * 2 * std::numbers::pi * 220 / 44100) + noise.bounded(-300, 301));
    return pcm;
}

// The median time of the check over `body`, in ms; whether it was taken.
double timeCheck(const QByteArray &body, bool *taken)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        *taken = checkAudioBody(body, "audio/pcm", {}, true).has_value();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

bool audioReplyBenchmark()
{
    const QString sentence = QStringLiteral("The service is overloaded; please try again in a few minutes. ");
    QByteArray text = sentence.toUtf8().repeated(bodyBytes / sentence.size() + 1).left(bodyBytes);
    QByteArray textButItsEnd = text;
    textButItsEnd.replace(textButItsEnd.size() - 4, 4, QByteArray(4, '\0'));
    const QByteArray utf16 = QStringEncoder(QStringConverter::Utf16LE).encode(sentence.repeated(bodyBytes / 2 / sentence.size()));

    struct Case {
        const char *name;
        QByteArray body;
        bool taken;
    };
    const std::vector<Case> cases{{"samples", toneWithNoise(), true},
                                  {"text in UTF-8", std::move(text), false},
                                  {"text in UTF-16", utf16, false},
                                  {"text but for its last bytes", std::move(textButItsEnd), true}};
    bool asExpected = true;
    double slowest = 0;
    double samples = 0;
    for (const Case &c : cases) {
        bool taken = false;
        const double ms = timeCheck(c.body, &taken);
        report(QStringLiteral("check of %1 MB of %2").arg(c.body.size() / 1e6, 0, 'f', 0).arg(QLatin1StringView(c.name)), ms,
               QStringLiteral("ms"));
        asExpected = asExpected && taken == c.taken;
        slowest = std::max(slowest, ms);
        if (c.taken && c.name == std::string_view("samples"))
            samples = ms;
    }
    if (!asExpected)
        std::printf("a body was judged wrongly\n");
    const bool met = asExpected && samples < 1 && slowest < 1000;
    std::printf("target (samples under 1 ms, any body under 1 s): %s\n", met ? "met" : "MISSED");
    return asExpected;
}

const bool registered = registerBenchmark({QStringLiteral("audio-reply-check"),
                                           QStringLiteral("the check of 50 MB replies said to be raw PCM"),
                                           audioReplyBenchmark});

} // namespace
} // namespace quillora::bench
