// The generation queue of one window running 200 lines against the loopback
// stand-in of the speech service, which answers every line with the same
// 10-second MP3. What the pipeline adds to the service's own reply time,
// per line: the conversion to WAV, the copy into the project folder, the
// take with its undo step and dirty mark, and the waveform. And the peak
// resident memory after 50 and after all 200 lines, which must not grow
// with the number of lines (audio is streamed, never held per line) beyond
// what the undo history keeps, reported beside it.

#include "Benchmark.h"

#include "daw/DAWManager.h"
#include "document/LineGenerationPipeline.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptEditorPlayback.h"
#include "model/ProjectStore.h"
#include "platform/system/Background.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int lineCount = 200;
constexpr int firstBatch = 50;
constexpr int replyRounds = 20;
const QString voiceId = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
const QString apiKey = QStringLiteral("sk_bench_0123456789abcdef0123456789abcdef");

Project benchProject()
{
    Project project(QStringLiteral("Queue"));
    const ProjectVoice voice{QUuid::createUuid(), voiceId, QStringLiteral("Rachel"), QStringLiteral("Narrator"),
                             QStringLiteral("#E63D3D")};
    project.voices = {voice};
    project.lines.clear();
    project.tabs.first().lineIds.clear();
    for (int i = 0; i < lineCount; ++i) {
        ProjectLine line(i);
        line.setText(QStringLiteral("[calm] Line %1 of the queue, spoken for the benchmark.").arg(i + 1));
        line.setVoiceId(voice.id);
        project.lines.append(line);
        project.tabs.first().lineIds.append(line.lineId());
    }
    return project;
}

// Runs the selected lines through the editor's queue and waits until the
// last take is in and every waveform extracted; false when that does not
// happen.
bool generate(ScriptEditorModel &editor, ProjectController &controller, const QSet<QUuid> &lines)
{
    LineGenerationPipeline &pipeline = editor.pipeline();
    controller.setSelectedLineIds(lines);
    editor.generateSelectedLines();
    // The queue goes on while the last takes are moved into the project.
    return test::waitUntil(
        [&] {
            return !pipeline.queue().isActive() && !controller.isGenerationUnderWay()
                && controller.waveformExtractionTasks().isEmpty();
        },
        600000);
}

bool runLineGenerationBenchmark()
{
    QTemporaryDir dir;
    test::LoopbackSpeechService server;
    if (!dir.isValid() || !server.listen())
        return false;
    const QString mp3 = test::AudioFixtures::shared().makeTone(
        QStringLiteral("ten-seconds.mp3"), 10,
        {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
         QStringLiteral("-b:a"), QStringLiteral("192k")});
    QFile mp3File(mp3);
    if (mp3.isEmpty() || !mp3File.open(QIODevice::ReadOnly)) {
        std::printf("no 10-second MP3: %s\n", qPrintable(test::AudioFixtures::shared().problem()));
        return false;
    }
    test::ScriptedReply reply;
    reply.body = mp3File.readAll();
    reply.contentType = "audio/mpeg";
    server.setAcceptedKeys({apiKey});
    server.setRoutePrefix("POST", QStringLiteral("/v1/text-to-speech/"),
                          [reply](const test::RecordedRequest &) { return reply; });

    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
    preferences->setString(PreferenceKey::speechServiceBaseURL, server.baseURL());
    Preferences::setShared(preferences);

    // Retries and usage re-reads wait on a clock that never moves here.
    FakeClock clock;
    ElevenLabsService service(false, nullptr, &clock);
    service.setApiKey(apiKey);

    // The service's own reply time: the same request and reply, nothing after.
    const QString path = QStringLiteral("/v1/text-to-speech/") + voiceId + QStringLiteral("?output_format=mp3_44100_192");
    const QByteArray body = R"({"text":"Line 1 of the queue.","model_id":"eleven_v3"})";
    std::vector<double> replies;
    for (int i = 0; i < replyRounds; ++i) {
        bool arrived = false;
        QElapsedTimer timer;
        timer.start();
        service.post(path, apiKey, "application/json", body, [&](ElevenLabsService::DataResult result) {
            arrived = bool(result);
        });
        if (!test::waitUntil([&] { return arrived; }, 60000))
            return false;
        replies.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double replyMs = median(replies);

    const QString folder = dir.filePath(QStringLiteral("Queue.qlv"));
    const Project project = benchProject();
    if (!ProjectStore::createProject(folder, QStringLiteral("Queue"), project))
        return false;
    FakeClock documentClock;
    ProjectController controller(project, folder, documentClock);
    DAWManager daw(documentClock);
    SilentEditorPlayback playback;
    ScriptEditorModel editor(controller, service, daw, playback, documentClock);
    LineGenerationPipeline &pipeline = editor.pipeline();

    QSet<QUuid> first;
    QSet<QUuid> rest;
    for (int i = 0; i < lineCount; ++i)
        (i < firstBatch ? first : rest).insert(project.lines.at(i).lineId());
    QElapsedTimer timer;
    timer.start();
    const double processorBefore = processorMilliseconds();
    if (!generate(editor, controller, first))
        return false;
    const double peakAfterFirst = peakResidentMegabytes();
    if (!generate(editor, controller, rest))
        return false;
    const double totalMs = timer.nsecsElapsed() / 1e6;
    const double processorMs = processorMilliseconds() - processorBefore;
    const double peakAfterAll = peakResidentMegabytes();

    qsizetype takes = 0;
    for (const ProjectLine &line : controller.project().lines)
        takes += line.takes().size();
    if (takes != lineCount || pipeline.generateError()) {
        std::printf("%lld takes of %d lines; %s\n", qlonglong(takes), lineCount,
                    qPrintable(pipeline.generateError().value_or(QString())));
        return false;
    }

    // What the 200 "Generate" steps hold: each snapshot keeps the lines'
    // runtime states of its moment.
    const double withHistory = allocatedMegabytes();
    controller.undoManager().removeAllActions();
    const double undoHistoryMB = withHistory - allocatedMegabytes();

    const double perLineMs = totalMs / lineCount;
    report(QStringLiteral("service reply of a 10-second MP3 (loopback), median"), replyMs, QStringLiteral("ms"));
    report(QStringLiteral("per line, all included"), perLineMs, QStringLiteral("ms"));
    report(QStringLiteral("per line beyond the service's reply (conversion, copy, take, undo, waveform)"),
           perLineMs - replyMs, QStringLiteral("ms (target < 50)"));
    report(QStringLiteral("processor time per line, all threads (the stand-in's share included)"),
           processorMs / lineCount, QStringLiteral("ms"));
    report(QStringLiteral("peak resident memory after 50 lines"), peakAfterFirst, QStringLiteral("MB"));
    report(QStringLiteral("peak resident memory after 200 lines"), peakAfterAll,
           QStringLiteral("MB (target: no growth with the lines beyond the undo history)"));
    report(QStringLiteral("undo history of the 200 takes"), undoHistoryMB, QStringLiteral("MB"));
    backgroundPool(BackgroundPriority::Utility).waitForDone();
    Preferences::setShared(nullptr);
    return true;
}

const bool registered = registerBenchmark({QStringLiteral("line-generation"),
                                           QStringLiteral("200 lines through the generation queue against a "
                                                          "loopback service answering 10-second MP3s"),
                                           runLineGenerationBenchmark});

} // namespace
} // namespace quillora::bench
