// A project window from creation to reopening: lines with tags, a voice,
// a take generated over real HTTP against the loopback stand-in of the
// speech service, the take played into a sound server of the test's own, a
// direction take recorded from a source carrying a tone, speech to speech,
// the selection joined and exported, then saved, closed and reopened.

#include "ProjectWindowFixture.h"

#include "audio/AudioRecorder.h"
#include "audio/PlaybackController.h"
#include "document/LineGenerationPipeline.h"
#include "editor/ScriptEditorView.h"
#include "windows/WindowHooks.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioOutput.h"
#include "platform/system/Keychain.h"
#include "platform/audio/PulseAudioFileRecorder.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/PulseAudioOutput.h"
#include "platform/testing/FakeKeychain.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/LoopbackSpeechService.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

// The key the loopback service is told to accept below and the one handed to the window's service;
// the authentication check passes only while both use this same value.
const QString apiKey = QStringLiteral("sk_3f9a1c7e5b2d4f60a8c1e9b7d5f3a2c4e6b8d0f1a3c5e7b9");
// Voice id given to both lines; the request counts below are looked up by paths built from it,
// such as "/v1/text-to-speech/" followed by this id.
const QString rachel = QStringLiteral("21m00Tcm4TlvDq8ikWAM");

} // namespace

// Holds a single test slot, because each step uses the project, files and sound server left by the
// step before it.
class TestWholeFlow : public QObject {
    Q_OBJECT

private slots:
    void aProjectWindowFromCreationToReopening()
    {
        // Stops the test early where no PulseAudio is available, since the playback and recording
        // steps need a real sound server.
        QUILLORA_REQUIRE_PULSEAUDIO();
        ProjectWindowFixture fixture;
        QTemporaryDir scratch;
        const QString tone = scratch.filePath(QStringLiteral("tone.wav"));
        // Makes 30 seconds of a 1000 Hz sine, 48 kHz mono 16-bit at half volume, which outlasts
        // the one-second recording taken later.
        const ToolRun made = runTool(QStringLiteral("sox"),
                                     {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                      QStringLiteral("16"), tone, QStringLiteral("synth"), QStringLiteral("30"),
                                      QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                      QStringLiteral("0.5")});
        QVERIFY2(made.succeeded(), qPrintable(made.describe()));

        // Private server with two sinks and two sources: tone_mic remaps feed.monitor, so whatever
        // plays into feed appears as that microphone, while room_mic is the default source and
        // carries nothing, so the preference set below must pick tone_mic for the tone to reach
        // the recording.
        PrivatePulseServer sound({nullSink(QStringLiteral("speakers"), QStringLiteral("Speakers")),
                                  nullSink(QStringLiteral("feed"), QStringLiteral("Tone Feed")),
                                  remapSource(QStringLiteral("tone_mic"), QStringLiteral("feed.monitor"),
                                              QStringLiteral("Tone Mic")),
                                  nullSource(QStringLiteral("room_mic"), QStringLiteral("Room Mic")),
                                  setDefaultSource(QStringLiteral("room_mic"))});
        QVERIFY2(sound.start(), qPrintable(sound.problem()));
        // Speakers becomes the default sink, so the sink inputs polled during playback show up on
        // this server.
        QVERIFY(makeDefault(setDefaultSink(QStringLiteral("speakers")), sound.address()));
        // Kept as a local until the function returns, so the sound server address stays in force
        // for every later step.
        const SoundServerInUse inUse(sound.address(), true);
        QProcess feed;
        // Plays the tone into feed in the background, so tone_mic carries it while the recording
        // runs.
        feed.start(QStringLiteral("paplay"),
                   {QStringLiteral("--server=") + sound.address(), QStringLiteral("--device=feed"), tone});
        QVERIFY(feed.waitForStarted());
        // The window's script editor, as the application makes it.
        ProjectWindowViews::setEditorFactory([](const ProjectWindowServices &services, QWidget *parent) -> QWidget * {
            return new ScriptEditorView(ScriptEditorEnvironment{services.controller, services.elevenLabsService,
                                                                services.dawManager, &services.playbackController},
                                        parent);
        });
        // Runs on every way out of the function, including a failed QVERIFY that returns early: it
        // closes all windows, clears the editor factory, stops paplay and waits for it, and resets
        // the shared keychain to null.
        auto restore = qScopeGuard([&] {
            ProjectWindowFixture::closeEverything();
            ProjectWindowViews::setEditorFactory({});
            feed.kill();
            feed.waitForFinished();
            Keychain::setShared(nullptr);
        });

        LoopbackSpeechService speech;
        QVERIFY(speech.listen());
        speech.setAcceptedKeys({apiKey});
        speech.setTier(QStringLiteral("creator"));
        // The shared keychain is a FakeKeychain for the length of the test; the guard above puts
        // null back.
        Keychain::setShared(std::make_shared<FakeKeychain>());
        // Points the window's speech service at the loopback server, and sets tone_mic as the
        // input device.
        fixture.preferences->setString(PreferenceKey::speechServiceBaseURL, speech.baseURL());
        fixture.preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("tone_mic"));

        // Created as the welcome window's new-project dialog does.
        std::optional<bool> created;
        // Creation reports through the callback, so the test waits until it has a value and then
        // checks that it is true.
        ProjectWindowController::createAndOpenProject(fixture.folder.path(), QStringLiteral("Radio Play"),
                                                      [&](bool opened) { created = opened; });
        QVERIFY(waitUntil([&] { return created.has_value(); }));
        QVERIFY(*created);
        // Exactly one controller must exist, so constFirst below is the new project window.
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        ProjectWindowController *window = ProjectWindowController::openControllers().constFirst();
        const QString folder = window->folderURL();
        ProjectController &document = window->controller();

        ElevenLabsService &service = window->elevenLabsService();
        service.setApiKey(apiKey);
        bool connected = false;
        // Connecting finishes asynchronously; the callback only raises a flag that waitUntil
        // watches.
        service.connect(true, [&] { connected = true; });
        QVERIFY(waitUntil([&] { return connected; }));
        QVERIFY(service.isAuthenticated());

        // Two lines with tags, both in Rachel's voice.
        while (document.project().lines.size() < 2)
            document.addLine(service);
        // Lines are addressed by id from here on, so the positions of the lines do not matter
        // after this point.
        const QUuid first = document.project().lines.at(0).lineId();
        const QUuid second = document.project().lines.at(1).lineId();
        document.setText(QStringLiteral("[whispers] The door is open."), first);
        document.setText(QStringLiteral("[shouts] Run!"), second);
        for (const QUuid &id : {first, second})
            document.assignVoice(id, rachel, QStringLiteral("Rachel"), QStringLiteral("Narrator"), QColor(0xE63D3D));
        // QTRY_VERIFY retries, so a modified flag that only turns on after queued events is still
        // seen.
        QTRY_VERIFY(window->window()->isWindowModified());

        // Both selected, generated from the editor's bottom bar.
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        QVERIFY(editor);
        // The pipeline is taken from the editor's model, so the queue state and the error it
        // reports belong to the generation that the bottom bar starts.
        LineGenerationPipeline &pipeline = editor->model().pipeline();
        document.setSelectedLineIds({first, second});
        editor->model().generateSelectedLines();
        // Finished only when the queue is inactive and the document reports no generation under
        // way; the timeout is 30 seconds.
        QVERIFY(waitUntil([&] { return !pipeline.queue().isActive() && !document.isGenerationUnderWay(); }, 30000));
        QCOMPARE(pipeline.generateError(), std::nullopt);
        // One text-to-speech request for each line; both go to the same path because both lines
        // share the voice.
        QCOMPARE(speech.requestCount(QStringLiteral("/v1/text-to-speech/") + rachel), 2);
        QVERIFY2(speech.problems().isEmpty(), qPrintable(speech.problems().join(u'\n')));
        for (const QUuid &id : {first, second}) {
            const auto take = document.line(id)->activeTake();
            QVERIFY(take);
            // Every line needs an active take whose file exists and is not empty.
            QVERIFY(QFileInfo(*document.takeFileURL(*take)).size() > 0);
        }

        // The take plays through the window's player into the speakers.
        PlaybackController &playback = window->playbackController();
        // Plays the first line's active take, given as its line id together with the file URL of
        // that take.
        playback.playLine({first, *document.takeFileURL(*document.line(first)->activeTake())});
        QVERIFY(playback.isPlaying());
        // A non-empty list of sink inputs on the private server shows that the player's audio
        // stream actually reached the server.
        QVERIFY(pollUntil([&] {
            return !runPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")},
                             sound.address())
                        .value_or(QString())
                        .trimmed()
                        .isEmpty();
        }));
        // Waits for playback to end by itself, with a timeout of 30 seconds.
        QVERIFY(waitUntil([&] { return !playback.isPlaying(); }, 30000));

        // A direction take from the tone, then speech to speech.
        AudioRecorder recorder;
        recorder.startRecording();
        QVERIFY2(recorder.isRecording(), qPrintable(recorder.errorMessage().value_or(QString())));
        // Records until at least one second has been captured, so the direction take is not empty.
        QVERIFY(waitUntil([&] { return recorder.recordingDuration() >= 1.0; }));
        const auto direction = recorder.stopRecording();
        QVERIFY(direction);
        // The recording becomes the second line's source, with the path and duration the recorder
        // reports.
        document.attachDirectionRecording(direction->path, second, direction->durationSeconds);
        QCOMPARE(document.spotError(), std::nullopt);
        QVERIFY(document.line(second)->activeSource());
        // With the direction mode set to Voice, the next generation of this line is expected to go
        // to speech-to-speech, as the count below checks.
        document.updateSettings([](ProjectLineSettings &s) { s.directionMode = DirectionMode::Voice; }, second);
        document.setSelectedLineIds({second});
        editor->model().generateSelectedLines();
        QVERIFY(waitUntil([&] { return !pipeline.queue().isActive() && !document.isGenerationUnderWay(); }, 30000));
        QCOMPARE(pipeline.generateError(), std::nullopt);
        QCOMPARE(speech.requestCount(QStringLiteral("/v1/speech-to-speech/") + rachel), 1);
        // The second line now holds two takes: the one made from text and the one made from the
        // recording.
        QCOMPARE(document.line(second)->takes().size(), 2);
        const RecordedRequest sts = speech.requests(QStringLiteral("/v1/speech-to-speech/") + rachel).constFirst();
        // The form body is split at the boundary given in the request's Content-Type header.
        const auto parts = LoopbackSpeechService::parseMultipart(
            sts.body, *LoopbackSpeechService::multipartBoundary(*sts.header("Content-Type")));
        QVERIFY(parts);
        const auto audio = std::ranges::find(*parts, QStringLiteral("audio"), &FormPart::name);
        QVERIFY(audio != parts->end());
        // The audio part must equal the bytes of the active source file, proving that the recorded
        // file was sent as it is stored.
        QCOMPARE(audio->body,
                 readFileBytes(*document.sourceRecordingFileURL(*document.line(second)->activeSource())));

        // Both lines joined into one file.
        document.setSelectedLineIds({first, second});
        const QString exported = scratch.filePath(QStringLiteral("joined.wav"));
        QSignalSpy exportEnded(&document, &ProjectController::exportFinished);
        // The path chooser ignores its argument and always returns the scratch path; the export
        // then reports through exportFinished.
        document.exportConcatenated([&](const QString &) { return std::optional(exported); }, {});
        // Exactly one exportFinished signal is expected.
        QVERIFY(waitUntil([&] { return exportEnded.count() == 1; }));
        QCOMPARE(document.spotError(), std::nullopt);
        // soxi -D prints the file's duration in seconds; a value above zero shows the joined file
        // holds audio.
        const ToolRun joined = runTool(QStringLiteral("soxi"), {QStringLiteral("-D"), exported});
        QVERIFY2(joined.succeeded(), qPrintable(joined.describe()));
        QVERIFY(joined.output.trimmed().toDouble() > 0);

        // Saving must clear the window's modified flag.
        QVERIFY(document.save());
        QTRY_VERIFY(!window->window()->isWindowModified());
        // A copy of the project taken before closing, because the controller that owns the project
        // is deleted when the window closes.
        const Project before = document.project();
        window->window()->close();
        // Delivers the deferred deletions, so the closed controller leaves openControllers before
        // the emptiness check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(ProjectWindowController::openControllers().isEmpty());

        // Reopens from the same folder, as saved above.
        QVERIFY(ProjectWindowFixture::open(folder));
        ProjectWindowController *reopened = ProjectWindowFixture::openController(folder);
        QVERIFY(reopened);
        const Project &again = reopened->controller().project();
        QCOMPARE(again.projectId, before.projectId);
        QCOMPARE(again.projectName, before.projectName);
        QVERIFY(again.voices == before.voices);
        QVERIFY(again.tabs == before.tabs);
        QCOMPARE(again.activeTabId, before.activeTabId);
        QCOMPARE(again.lines.size(), before.lines.size());
        for (qsizetype i = 0; i < before.lines.size(); ++i) {
            const ProjectLine &is = again.lines.at(i);
            const ProjectLine &was = before.lines.at(i);
            QCOMPARE(is.lineId(), was.lineId());
            QCOMPARE(is.text(), was.text());
            QCOMPARE(is.voiceId(), was.voiceId());
            QVERIFY(is.settings() == was.settings());
            QCOMPARE(is.activeTakeId(), was.activeTakeId());
            QCOMPARE(is.activeSourceId(), was.activeSourceId());
            QCOMPARE(is.takes().size(), was.takes().size());
            for (qsizetype t = 0; t < is.takes().size(); ++t) {
                const Take &a = is.takes().at(t);
                const Take &b = was.takes().at(t);
                QCOMPARE(a.id, b.id);
                QCOMPARE(a.filename, b.filename);
                // Times are compared in whole seconds, so a difference below one second does not
                // fail the test.
                QCOMPARE(a.generatedAt.toSecsSinceEpoch(), b.generatedAt.toSecsSinceEpoch());
                QCOMPARE(a.voiceId, b.voiceId);
                QCOMPARE(a.characterCount, b.characterCount);
                QVERIFY(a.settingsSnapshot == b.settingsSnapshot);
            }
            QCOMPARE(is.sourceRecordings().size(), was.sourceRecordings().size());
            for (qsizetype r = 0; r < is.sourceRecordings().size(); ++r) {
                const SourceRecording &a = is.sourceRecordings().at(r);
                const SourceRecording &b = was.sourceRecordings().at(r);
                QCOMPARE(a.id, b.id);
                QCOMPARE(a.filename, b.filename);
                QCOMPARE(a.recordedAt.toSecsSinceEpoch(), b.recordedAt.toSecsSinceEpoch());
                QCOMPARE(a.durationSeconds, b.durationSeconds);
            }
            // After reopening, every take and source recording must still resolve to a file that
            // is not empty.
            for (const Take &take : is.takes())
                QVERIFY(QFileInfo(*reopened->controller().takeFileURL(take)).size() > 0);
            for (const SourceRecording &source : is.sourceRecordings())
                QVERIFY(QFileInfo(*reopened->controller().sourceRecordingFileURL(source)).size() > 0);
        }
        // A project that was just opened must not show as modified.
        QVERIFY(!reopened->window()->isWindowModified());
    }
};

// Creates the application object and runs the test slot.
QTEST_MAIN(TestWholeFlow)
#include "tst_WholeFlow.moc"
