/*
 * Checks ElevenLabsVoicePreviewService, which generates a spoken sample for a voice, keeps the
 * file and plays it on the chosen output device. The fixture injects its own collaborators:
 * generate queues each request in generations until a test answers it, makePlayer hands out a
 * FakePlayer that logs each call and fails the steps set in faults, and resolveDevice returns
 * liveDevice only for "usb-speakers". The tests cover caching and clearCache, a new preview
 * silencing the one before it, cancellation, failures and retries, routing with its diagnostics,
 * and the real client against the loopback server.
 */
#include "audio/OutputRoutingDiagnostics.h"
#include "service/ServiceTestFixture.h"
#include "platform/system/Preferences.h"
#include "support/EventWait.h"
#include "voices/ElevenLabsVoicePreviewService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

using namespace quillora;
using namespace quillora::test;

namespace {

// Which steps of the player fail; the test sets them before or after the
// player is made.
struct PlayerFaults {
    bool load = false;
    bool routing = false;
    bool play = false;
};

// A player that sounds when told: every call is logged, and the test ends
// the file when it likes.
class FakePlayer final : public PreviewPlayer {
public:
    // Holds the faults by reference, so a fault the test sets after the player exists (faults.load
    // = true) applies to its next call.
    explicit FakePlayer(const PlayerFaults &given) : faults(given) {}

    // finish() calls this handler; a test can also call completion directly to mimic a late report
    // from the player.
    void setCompletionHandler(std::function<void()> handler) override { completion = std::move(handler); }
    Outcome<QString> load(const QString &path) override
    {
        log << QStringLiteral("load ") + path;
        // Each load stops playback; a failing load leaves loaded and time as they were.
        playing = false;
        if (faults.load)
            return failure(QStringLiteral("cannot open"));
        loaded = path;
        time = 0;
        return {};
    }
    Outcome<QString> setOutputDeviceID(std::optional<AudioDeviceID> device) override
    {
        // Logs "device N" or "device default"; the routing test looks for exactly these strings.
        log << (device ? QStringLiteral("device %1").arg(*device) : QStringLiteral("device default"));
        if (faults.routing)
            return failure(QStringLiteral("binding refused"));
        return {};
    }
    Outcome<QString> play() override
    {
        log << QStringLiteral("play");
        if (faults.play)
            return failure(QStringLiteral("no sound server"));
        playing = true;
        return {};
    }
    void stop() override
    {
        log << QStringLiteral("stop");
        playing = false;
    }
    double currentTime() const override { return time; }
    // Zero until a file has loaded, 2.5 otherwise, so at time 1.0 progress is 1.0 / 2.5 = 0.4.
    double duration() const override { return loaded.isEmpty() ? 0 : length; }

    // The file plays to its end, as the player reports it.
    void finish()
    {
        time = length;
        playing = false;
        completion();
    }

    std::function<void()> completion;
    QStringList log;
    QString loaded;
    bool playing = false;
    // Refers to the test object's faults member, which outlives every player the fixture makes.
    const PlayerFaults &faults;
    double time = 0;
    double length = 2.5;
};

// One pending generate call: its arguments, the completion that answers it, and the ServiceCall
// whose state records cancelling and finishing.
struct Generation {
    QString voiceID;
    QString text;
    QString modelID;
    ElevenLabsService::PreviewCompletion done;
    ServiceCall call;
};

} // namespace

class TestElevenLabsVoicePreviewService : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<OutputRoutingDiagnostics> diagnostics;
    // Pending generations in request order; answer removes the first one that matches a voice.
    std::deque<Generation> generations;
    // The most recently made player, handed to the service as a unique_ptr; it is null until
    // makePlayer first runs.
    FakePlayer *player = nullptr;
    PlayerFaults faults;
    // The device id the resolver returns for "usb-speakers"; when unset, that device counts as
    // unplugged.
    std::optional<AudioDeviceID> liveDevice;
    std::unique_ptr<ElevenLabsVoicePreviewService> service;

    // Gathers one play call's outcome: result from the answer callback, completions counting the
    // ends of playback, and the token a test may cancel.
    struct Request {
        std::optional<VoicePreviewService::PlayResult> result;
        int completions = 0;
        CancellationToken cancellation;
    };

    void makeService()
    {
        ElevenLabsVoicePreviewService::Collaborators collaborators;
        collaborators.generate = [this](const QString &voiceID, const QString &text, const QString &modelID,
                                        ElevenLabsService::PreviewCompletion done) {
            // Each call gets a live ServiceCall whose onCancel answers that voice at once with a
            // cancellation, which also removes it from generations.
            ServiceCall call = ServiceCall::make();
            // As the client does: a cancelled call answers at once.
            call.state()->onCancel = [this, voiceID] { answer(voiceID, failure(ServiceError::cancelled())); };
            generations.push_back({voiceID, text, modelID, std::move(done), call});
            return call;
        };
        collaborators.makePlayer = [this] {
            auto made = std::make_unique<FakePlayer>(faults);
            player = made.get();
            return made;
        };
        collaborators.resolveDevice = [this](const QString &uid) {
            return uid == QStringLiteral("usb-speakers") ? liveDevice : std::nullopt;
        };
        collaborators.preferences = preferences.get();
        collaborators.diagnostics = diagnostics.get();
        service = std::make_unique<ElevenLabsVoicePreviewService>(std::move(collaborators));
    }

    void request(Request &into, const QString &voiceID, const QString &voiceName = QStringLiteral("Aria"))
    {
        // Both callbacks capture into by reference, so the Request must stay alive for as long as
        // the service may call back.
        service->play(voiceID, voiceName, into.cancellation, [&into] { ++into.completions; },
                      [&into](VoicePreviewService::PlayResult result) { into.result = std::move(result); });
    }

    // Answers the waiting generation of that voice.
    void answer(const QString &voiceID, Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> result)
    {
        // Finds the first pending generation for the voice; if there is none, QVERIFY fails the
        // test and returns from this helper.
        const auto it = std::find_if(generations.begin(), generations.end(),
                                     [&](const Generation &g) { return g.voiceID == voiceID; });
        QVERIFY(it != generations.end());
        // The generation is removed and marked finished before done runs, so anything done
        // triggers sees generations without it.
        Generation generation = std::move(*it);
        generations.erase(it);
        generation.call.state()->finished = true;
        generation.done(std::move(result));
    }
    void generate(const QString &voiceID, int sampleRateHz = 48000)
    {
        // Answers with success: a path in the temporary directory named after the voice, and the
        // rate, 48000 Hz unless given. The fake player never reads this file.
        answer(voiceID, ElevenLabsService::GeneratedPreviewAudio{
                            dir.filePath(QStringLiteral("voice_preview_") + voiceID + QStringLiteral(".wav")),
                            sampleRateHz});
    }

private slots:
    // Runs before each test and builds new preferences, diagnostics, resolver state, faults and
    // service, so no cache or recorded error carries over.
    void init()
    {
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
        diagnostics = std::make_unique<OutputRoutingDiagnostics>();
        liveDevice.reset();
        generations.clear();
        player = nullptr;
        faults = {};
        makeService();
    }

    void cleanup()
    {
        // Destroys the service, then drains events so that work it queued is settled before the
        // next init.
        service.reset();
        processPendingEvents();
    }

    void aVoiceIsGeneratedOnceAndPlaysToItsEnd()
    {
        Request first;
        request(first, QStringLiteral("v-aria"), QStringLiteral("Aria"));
        QCOMPARE(generations.size(), size_t(1));
        // The fixed sample text and model id the service sends for a voice.
        QCOMPARE(generations.front().text, QStringLiteral("The quick brown fox jumps over the lazy dog."));
        QCOMPARE(generations.front().modelID, QStringLiteral("eleven_multilingual_v2"));
        QCOMPARE(service->currentProgress(), 0.0);
        generate(QStringLiteral("v-aria"), 44100);
        QVERIFY(!first.result); // never inside the call
        processPendingEvents();
        QVERIFY(first.result && first.result->has_value());
        // The result carries the rate given to generate (44100) and the name given to play.
        QCOMPARE(**first.result, (PreviewPlaybackInfo{44100, QStringLiteral("Aria")}));
        QVERIFY(player->playing);
        player->time = 1.0;
        // 1.0 s into a 2.5 s file gives progress 1.0 / 2.5 = 0.4.
        QCOMPARE(service->currentProgress(), 0.4);
        player->finish();
        QCOMPARE(first.completions, 1);
        // finish set the time to the length, so progress reads 1.0, and the completion ran exactly
        // once.
        QCOMPARE(service->currentProgress(), 1.0);

        // Again: from the kept file, with the first request's rate and name.
        Request second;
        request(second, QStringLiteral("v-aria"), QStringLiteral("Renamed"));
        // No new generation is queued; playback starts from the kept file once events run.
        QVERIFY(generations.empty());
        processPendingEvents();
        QCOMPARE(**second.result, (PreviewPlaybackInfo{44100, QStringLiteral("Aria")}));
        QVERIFY(player->playing);

        // Once the cache is emptied the voice is generated again.
        service->clearCache();
        Request third;
        request(third, QStringLiteral("v-aria"));
        QCOMPARE(generations.size(), size_t(1));
    }

    void aNewPreviewSilencesTheOneBeforeIt()
    {
        Request a;
        request(a, QStringLiteral("v-a"));
        generate(QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(player->playing);
        // Keeps hold of A's player, so the checks below look at it even if B's playback gets a new
        // player.
        FakePlayer &sounding = *player;

        Request b;
        request(b, QStringLiteral("v-b"));
        QVERIFY(!sounding.playing); // at once, before B's audio exists
        generate(QStringLiteral("v-b"));
        processPendingEvents();
        player->finish();
        QCOMPARE(a.completions, 0);
        // Finishing B's playback completes only B: A was silenced and its completion never runs.
        QCOMPARE(b.completions, 1);

        // Stopped while it sounds: no completion ever.
        Request c;
        // v-a is cached, so c plays with no generation once events run.
        request(c, QStringLiteral("v-a"));
        processPendingEvents();
        service->stop();
        QVERIFY(!player->playing);
        player->completion(); // a late report from the player
        QCOMPARE(c.completions, 0);
    }

    void aCancelledRequestKeepsNothingAndLeavesTheNewerOneAlone()
    {
        Request a;
        request(a, QStringLiteral("v-a"));
        a.cancellation.cancel();
        Request b;
        request(b, QStringLiteral("v-b"));
        // The abandoned download was stopped at the client.
        processPendingEvents();
        QVERIFY(a.result && !a.result->has_value());
        QVERIFY(a.result->error().isCancellation());
        QVERIFY(!service->hasCachedPreview(QStringLiteral("v-a")));
        // Only B's generation remains; A's call was cancelled, and the fake's onCancel removed it.
        QCOMPARE(generations.size(), size_t(1));

        generate(QStringLiteral("v-b"));
        processPendingEvents();
        QVERIFY(b.result->has_value());
        player->finish();
        QCOMPARE(b.completions, 1);
        QCOMPARE(a.completions, 0);
    }

    void aGenerationThatComesBackAfterCancellingIsDropped()
    {
        Request a;
        request(a, QStringLiteral("v-a"));
        a.cancellation.cancel();
        // Answered before any events run, so the success reaches the service after its request was
        // cancelled; the test expects it to be dropped.
        generate(QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(a.result && !a.result->has_value());
        QVERIFY(a.result->error().isCancellation());
        QVERIFY(!service->hasCachedPreview(QStringLiteral("v-a")));
        // player is still null, so makePlayer was never called.
        QCOMPARE(player, nullptr); // nothing was played
    }

    void failuresAreReportedAndRetriesCanSucceed()
    {
        // The service refuses: nothing kept, the completion dropped.
        Request refused;
        request(refused, QStringLiteral("v-a"));
        answer(QStringLiteral("v-a"), failure(ServiceError(ServiceError::Transport{
                                          HttpFailure::HostNotFound, QStringLiteral("Host not found")})));
        processPendingEvents();
        QVERIFY(refused.result && !refused.result->has_value());
        QCOMPARE(refused.result->error().description(), QStringLiteral("Host not found"));
        QVERIFY(!service->hasCachedPreview(QStringLiteral("v-a")));

        // A file that does not load is not kept: the retry generates anew
        // and plays.
        Request unloadable;
        request(unloadable, QStringLiteral("v-a"));
        // Set after the request but before the answer, so the load for this answer fails.
        faults.load = true;
        generate(QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(!unloadable.result->has_value());
        QVERIFY(!service->hasCachedPreview(QStringLiteral("v-a")));
        faults.load = false;
        Request retry;
        request(retry, QStringLiteral("v-a"));
        // One new generation shows that the file that failed to load was not cached.
        QCOMPARE(generations.size(), size_t(1));
        generate(QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(retry.result->has_value());
        player->finish();
        QCOMPARE(retry.completions, 1);
        QCOMPARE(unloadable.completions, 0);

        // A start that fails keeps the file and is recorded for the settings.
        faults.play = true;
        Request silent;
        request(silent, QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(silent.result && !silent.result->has_value());
        QCOMPARE(silent.result->error().description(), QStringLiteral("no sound server"));
        QVERIFY(service->hasCachedPreview(QStringLiteral("v-a")));
        // The context names the step that failed; the message is the player's error text.
        QCOMPARE(diagnostics->lastRoutingErrorContext(), QStringLiteral("ChooseVoiceSheet preview play"));
        QCOMPARE(diagnostics->lastRoutingErrorMessage(), QStringLiteral("no sound server"));
    }

    void routing_data()
    {
        QTest::addColumn<QString>("storedUID");
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<QString>("device");

        // An empty stored UID and a stored device that is unplugged both give the default device;
        // only a device that is present gives "device 42".
        QTest::newRow("nothing stored") << QString() << true << "device default";
        QTest::newRow("stored and present") << "usb-speakers" << true << "device 42";
        QTest::newRow("stored but unplugged") << "usb-speakers" << false << "device default";
    }

    void routing()
    {
        QFETCH(QString, storedUID);
        QFETCH(bool, plugged);
        QFETCH(QString, device);
        // The test stores the chosen device under outputDeviceUID, the key this preference is read
        // from.
        preferences->setString("outputDeviceUID", storedUID);
        if (plugged)
            liveDevice = 42;
        // Seeds an earlier failure so the check below can see successful routing clear it.
        diagnostics->recordRoutingFailure(QStringLiteral("earlier"), QStringLiteral("elsewhere"));

        Request r;
        request(r, QStringLiteral("v-a"));
        generate(QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(r.result->has_value());
        QVERIFY(player->log.contains(device));
        // A routing that worked clears what was recorded before.
        QCOMPARE(diagnostics->lastRoutingErrorMessage(), std::nullopt);

        // A binding that fails is recorded and reported.
        faults.routing = true;
        Request refused;
        // v-a is cached from the first request, so this request goes straight to routing, which
        // now fails.
        request(refused, QStringLiteral("v-a"));
        processPendingEvents();
        QVERIFY(refused.result && !refused.result->has_value());
        QCOMPARE(refused.result->error().description(), QStringLiteral("binding refused"));
        QCOMPARE(diagnostics->lastRoutingErrorContext(), QStringLiteral("ChooseVoiceSheet preview output routing"));
    }

    // The real client against the loopback service: a refusal, the retry,
    // and a voice abandoned while its audio is made.
    void overTheLoopbackService()
    {
        ServiceTestFixture f;
        const QString rachel = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
        const QString domi = QStringLiteral("AZnzlk1XvdvUeBnXmlld");
        f.server.setVoices(QJsonArray{LoopbackSpeechService::exampleVoice(rachel, QStringLiteral("Rachel")),
                                      LoopbackSpeechService::exampleVoice(domi, QStringLiteral("Domi"))});
        std::unique_ptr<ElevenLabsService> client = f.connectedService();
        QVERIFY(client);
        // This constructor takes the real client and only a player factory; the player is still
        // the fake.
        service = std::make_unique<ElevenLabsVoicePreviewService>(*client, [this] {
            auto made = std::make_unique<FakePlayer>(faults);
            player = made.get();
            return made;
        });
        const QString rachelPath = QStringLiteral("/v1/text-to-speech/") + rachel;

        // The first reply queued for Rachel's path is a quota error; requests after it get the
        // server's default reply.
        f.server.enqueueReply("POST", rachelPath,
                              ScriptedReply::quotaExceeded(QStringLiteral("This request exceeds your quota.")));
        Request refused;
        request(refused, rachel, QStringLiteral("Rachel"));
        QUILLORA_WAIT_FOR(refused.result);
        QVERIFY(!refused.result->has_value());
        QVERIFY(refused.result->error().description().contains(QStringLiteral("quota")));

        Request retry;
        request(retry, rachel, QStringLiteral("Rachel"));
        QUILLORA_WAIT_FOR(retry.result);
        QVERIFY(retry.result->has_value());
        QVERIFY((*retry.result)->sampleRateHz > 0);
        // The loaded path exists on disk, so the generated audio was written to a file before it
        // was loaded.
        QVERIFY(QFileInfo::exists(player->loaded));
        QVERIFY(player->playing);
        // The last body sent for Rachel carries the previewText constant and the model id.
        const QJsonObject body = QJsonDocument::fromJson(f.server.requests(rachelPath).last().body).object();
        QCOMPARE(body.value(QStringLiteral("text")).toString(), ElevenLabsVoicePreviewService::previewText);
        QCOMPARE(body.value(QStringLiteral("model_id")).toString(), QStringLiteral("eleven_multilingual_v2"));

        // Domi is abandoned while the service speaks; Rachel plays again from
        // her kept file, and Domi's download is stopped and kept nowhere.
        const QString domiPath = QStringLiteral("/v1/text-to-speech/") + domi;
        // Holding Domi's path keeps her request open, so it can be cancelled while it is in
        // flight.
        f.server.setHolding(domiPath, true);
        Request abandoned;
        request(abandoned, domi, QStringLiteral("Domi"));
        QUILLORA_WAIT_FOR(f.server.heldCount(domiPath) == 1);
        abandoned.cancellation.cancel();
        Request again;
        request(again, rachel, QStringLiteral("Rachel"));
        // Waits for both answers: the cancellation of Domi and Rachel's playback.
        QUILLORA_WAIT_FOR(abandoned.result && again.result);
        QVERIFY(abandoned.result && !abandoned.result->has_value());
        QVERIFY(abandoned.result->error().isCancellation());
        QVERIFY(again.result->has_value());
        QVERIFY(!service->hasCachedPreview(domi));
        // Two requests for Rachel, the refused one and the retry, so the third play came from her
        // kept file.
        QCOMPARE(f.server.requests(rachelPath).size(), 2);
        f.server.setHolding(domiPath, false);
        // The service was given *client, so it is destroyed here, before the local client goes out
        // of scope.
        service.reset();
    }
};

QTEST_MAIN(TestElevenLabsVoicePreviewService)
#include "tst_ElevenLabsVoicePreviewService.moc"
