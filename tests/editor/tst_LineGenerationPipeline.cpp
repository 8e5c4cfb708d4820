// Generating lines end to end as the editor queues them (a row's Generate
// button, the bottom bar over the selected lines), over real HTTP against
// the loopback stand-in of the speech service: what each line sends, the
// takes that land in the project folder (checked with Python's wave module),
// undo and redo, saving and reopening, the failures a user sees, and windows
// that go away while a line is being generated.

#include "document/ControllerFixture.h"

#include "daw/DAWManager.h"
#include "document/LineGenerationPipeline.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptEditorPlayback.h"
#include "model/AudioUnderWay.h"
#include "model/ProjectStore.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/CapturingOutput.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "platform/formats/UuidText.h"
#include "service/AudioChecks.h"
#include "service/UsageRefreshTask.h"
#include "service/ServiceTestFixture.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Voice id used as it stands: every line built by script() speaks with it, so each text-to-speech
// request for those lines is looked up under the path built from it.
const QString rachel = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
const QString domi = QStringLiteral("AZnzlk1XvdvUeBnXmlld");
// The loopback server records each request by path, so tests count and read what a line sent
// through this one path.
const QString rachelSpeechPath = QStringLiteral("/v1/text-to-speech/") + rachel;
// A voice-directed line keeps its voice, so its speech-to-speech request goes to the path ending
// with the same voice id as the text-to-speech one.
const QString stsPath = QStringLiteral("/v1/speech-to-speech/") + rachel;
// Reached only when a v3 line is generated with pronunciations that have not been uploaded yet;
// tests hold this path to stop a line before its speech request.
const QString dictionaryPath = QStringLiteral("/v1/pronunciation-dictionaries/add-from-file");

// Starts from the new-line defaults and overrides model, mode, stability and direction; 0.625,
// 0.25 and 1.125 are exact binary fractions, so they appear in the expected JSON bodies exactly as
// written.
ProjectLineSettings settings(const QString &model, const QString &mode = QStringLiteral("Natural"),
                             double stability = 0.5, DirectionMode direction = DirectionMode::Text)
{
    ProjectLineSettings made = ProjectLineSettings::newLineDefaults();
    made.model = model;
    made.mode = mode;
    made.stability = stability;
    made.similarityBoost = 0.625;
    made.style = 0.25;
    made.speed = 1.125;
    made.directionMode = direction;
    return made;
}

// One tab of lines, all spoken by Rachel with the given settings.
Project script(const QStringList &texts, const ProjectLineSettings &lineSettings = settings(QStringLiteral("v3")))
{
    // projectWithTabs gets one list, so every text lands in the same tab, which the alerts name as
    // the tab "Script 1".
    Project project = projectWithTabs({texts});
    // The project voice gets a fresh project-side id, while its service-side id is the rachel
    // string, which is what reaches the request path.
    const ProjectVoice voice{QUuid::createUuid(), rachel, QStringLiteral("Rachel"), QStringLiteral("Narrator"),
                             QStringLiteral("#E63D3D")};
    project.voices.append(voice);
    for (ProjectLine &line : project.lines) {
        // Each line gets the voice and the settings, so a test that wants another model or voice
        // for one line changes it after this returns.
        line.setVoiceId(voice.id);
        line.setSettings(lineSettings);
    }
    return project;
}

// createdAt is fixed rather than taken from a clock, so two entries built the same way differ only
// in their random id.
PronunciationEntry pronounce(const QString &spelling, const QString &respelling)
{
    PronunciationEntry entry;
    entry.id = QUuid::createUuid();
    entry.spelling = spelling;
    entry.phoneticOverride = respelling;
    // Qt::UTC keeps the stored time independent of the machine's time zone.
    entry.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return entry;
}

// QJsonDocument::fromJson gives a null document for a body that is not JSON, and object() then
// returns an empty object, so contains() checks on a bad body simply come out false.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// A window's generation: the stand-in, a connected client, a project in a
// folder, its controller and the editor's model (with its pipeline) over
// both.
struct Window {
    // Owns the loopback server and the service-side clock; it is declared first, so it is
    // destroyed last, after everything that talks to the server.
    ServiceTestFixture f;
    // Drives the controller, the DAW manager and the editor, so advancing it fires the
    // stored-audio retry without touching the service's retry waits.
    FakeClock documentClock; // the service's retries run on f.clock
    ProjectFolder folder;
    SilentEditorPlayback playback;
    // Members are destroyed in reverse order, so the editor goes first, then the DAW manager,
    // controller and service that it holds references to.
    std::unique_ptr<ElevenLabsService> service;
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<DAWManager> daw;
    std::unique_ptr<ScriptEditorModel> editor;
    // Captures what the code prints to standard output, line by line; tests clear it before the
    // step whose messages they count.
    ScopedStandardOutputCapture output;

    // Returns false when the client cannot connect or the folder cannot be written, so every test
    // wraps it in QVERIFY instead of going on with null members.
    bool open(const Project &project, const QString &tier = QStringLiteral("creator"))
    {
        // The tier is set before connecting, so the connected user's subscription reports it from
        // the first request.
        f.server.setTier(tier);
        service = f.connectedService();
        // Nothing else is built when either step fails, so a false return leaves controller, daw
        // and editor null.
        if (!service || !folder.create(project))
            return false;
        controller = std::make_unique<ProjectController>(project, folder.path, documentClock);
        daw = std::make_unique<DAWManager>(documentClock);
        // Built last because it takes references to the controller, the service, the DAW manager
        // and the playback.
        editor = std::make_unique<ScriptEditorModel>(*controller, *service, *daw, playback, documentClock);
        return true;
    }
    // Only valid while editor is alive; the teardown test checks editor before calling this.
    LineGenerationPipeline &pipeline() { return editor->pipeline(); }
    // The bottom bar's Generate with these lines selected.
    void generateSelected(const QSet<QUuid> &lineIds)
    {
        // The selection goes on the controller first, because the bottom bar's Generate reads the
        // selected lines from the controller.
        controller->setSelectedLineIds(lineIds);
        editor->generateSelectedLines();
    }
    // These are shared preferences, not per-window ones: 48000 and 24 are what the end-to-end test
    // later reads back as 48 kHz and 3-byte samples.
    void useWAV()
    {
        Preferences::shared().setString(PreferenceKey::audioFormat, QStringLiteral("wav"));
        Preferences::shared().setString(PreferenceKey::wavSampleRate, QStringLiteral("48000"));
        Preferences::shared().setString(PreferenceKey::wavBitDepth, QStringLiteral("24"));
    }
    // No line under way, the last take on its line, and what the disk
    // thread was asked done.
    bool idle()
    {
        // All three must hold: an empty queue alone is not enough, since the last take may still
        // be on its way to its line and its files to disk.
        return !pipeline().queue().isActive() && !controller->isGenerationUnderWay() && OrderedDiskWork::isIdle();
    }
    ProjectLine line(const QUuid &id) const { return *controller->line(id); }
    // The notes of audio under way beside the project's recovery files.
    QStringList notes() const
    {
        // The notes are kept in the project's hidden folder beside other recovery files, so only
        // names with the audio-under-way- prefix are kept.
        QStringList names = folderEntries(ProjectStore::hiddenFolder(folder.path));
        names.removeIf([](const QString &name) { return !name.startsWith(QStringLiteral("audio-under-way-")); });
        return names;
    }
    // The audio in "Audio Files/Generated" (not the folder's placeholder).
    QStringList generatedFiles() const
    {
        // Names starting with a dot are dropped, so an untouched Generated folder counts as empty.
        QStringList files = folderEntries(folder.path + QStringLiteral("/Audio Files/Generated"));
        files.removeIf([](const QString &name) { return name.startsWith(u'.'); });
        return files;
    }
    bool generating(const QUuid &id) const
    {
        // A line with no runtime state, such as one deleted, counts as not generating.
        const auto state = controller->runtimeState(id);
        return state && state->isGenerating;
    }
    // Joined with newlines so QVERIFY2 can print every problem the server noted in one message.
    QString problems() const { return f.server.problems().join(u'\n'); }
};

// A window's file operations (its client's and its controller's), counting
// the calls the window's thread makes.
struct WindowThreadFileOperations {
    // Shared by the client and the controller once useIn runs, so one set of counters covers both.
    FaultInjectingFileOperations operations;
    // Atomic because the hook runs on whichever thread does the file call, most of them worker
    // threads.
    std::atomic<int> onTheWindowsThread = 0;

    WindowThreadFileOperations()
    {
        // Counts only calls made on the application's main thread; calls from any other thread run
        // the hook but leave the count alone.
        operations.beforeEachCall = [this](FaultInjectingFileOperations::Operation) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++onTheWindowsThread;
        };
    }
    // Must run after Window::open, which is where the service and controller it configures are
    // created.
    void useIn(Window &w)
    {
        w.service->setFileOperations(operations);
        w.controller->setFileOperations(operations);
    }
};

// The real audio files, counting what the window's thread opens or makes.
class WindowThreadAudioFiles final : public AudioFiles {
public:
    // Counts the call, then hands it on, so the result is whatever the real audio files return.
    Result<std::unique_ptr<AudioFileReader>, AudioFileError> openForReading(const QString &path) override
    {
        count();
        return real_->openForReading(path);
    }
    Result<std::unique_ptr<AudioFileWriter>, AudioFileError> createWAV(const QString &path,
                                                                       const WAVFileSettings &settings) override
    {
        count();
        return real_->createWAV(path, settings);
    }
    // Tests expect zero: any read or write of audio on the main thread raises it.
    int onTheWindowsThread() const { return onTheWindowsThread_; }

private:
    // Same main-thread test as the file-operations hook, so the two counters agree on what the
    // window's thread is.
    void count()
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++onTheWindowsThread_;
    }
    // Captured when this object is built, so it must be constructed before setShared installs it;
    // otherwise it would wrap itself.
    std::shared_ptr<AudioFiles> real_ = AudioFiles::shared();
    // Atomic because reads and WAV writes are counted from worker threads.
    std::atomic<int> onTheWindowsThread_ = 0;
};

// The first line's one recording, made active (its file is the test's to
// write).
SourceRecording giveFirstLineARecording(Project &project)
{
    // Only the record is made here; the file does not exist until the test writes it into the
    // project folder after opening.
    const SourceRecording recording = recordingNamed(QStringLiteral("line-001-source-0a1b2c3d.wav"));
    project.lines[0].setSourceRecordings({recording});
    // Without an active source id the line has no recording to send, and a voice-directed line is
    // then spoken from its text.
    project.lines[0].setActiveSourceId(recording.id);
    return recording;
}

} // namespace

class TestLineGenerationPipeline : public QObject {
    Q_OBJECT

private slots:
    // Each row's expected body is compared byte for byte, so key order and number formatting are
    // part of what is checked.
    void whatALineSends_data()
    {
        QTest::addColumn<ProjectLineSettings>("lineSettings");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        const QString tagged = QStringLiteral("[whispers] Wait , it is  here.");
        // Robust overrides the given 0.1 with 0.8, v3 bodies carry no speed and no previous_text,
        // and the tags and doubled spaces stay as typed.
        QTest::newRow("v3 Robust: stability from the mode, no speed, text as written")
            << settings(QStringLiteral("v3"), QStringLiteral("Robust"), 0.1) << tagged
            << QByteArray(R"({"text":"[whispers] Wait , it is  here.","model_id":"eleven_v3",)"
                          R"("voice_settings":{"stability":0.8,"similarity_boost":0.625,"style":0.25}})");
        // Natural gives 0.5, again ignoring the 0.1 from the settings.
        QTest::newRow("v3 Natural") << settings(QStringLiteral("v3"), QStringLiteral("Natural"), 0.1) << tagged
                                    << QByteArray(R"({"text":"[whispers] Wait , it is  here.","model_id":"eleven_v3",)"
                                                  R"("voice_settings":{"stability":0.5,"similarity_boost":0.625,"style":0.25}})");
        // Creative gives 0.3; together with the rows above, v3 stability follows the mode only.
        QTest::newRow("v3 Creative") << settings(QStringLiteral("v3"), QStringLiteral("Creative"), 0.1) << tagged
                                     << QByteArray(R"({"text":"[whispers] Wait , it is  here.","model_id":"eleven_v3",)"
                                                   R"("voice_settings":{"stability":0.3,"similarity_boost":0.625,"style":0.25}})");
        // Flash keeps its own 0.42 and sends speed; previous_text is "[sighs] Before , you" turned
        // into "Before, you": the tag goes and the space before the comma with it.
        QTest::newRow("Flash: own stability, speed, the previous line without its tags")
            << settings(QStringLiteral("Flash"), QStringLiteral("Robust"), 0.42) << QStringLiteral("Go on.")
            << QByteArray(R"({"text":"Go on.","model_id":"eleven_flash_v2_5","previous_text":"Before, you")"
                          R"(,"voice_settings":{"stability":0.42,"similarity_boost":0.625,"style":0.25,"speed":1.125}})");
        // "[whispers] Wait , it is  here." becomes "Wait, it is here.": the tag, the space before
        // the comma and the doubled space all go.
        QTest::newRow("v2: tags and stray spaces go")
            << settings(QStringLiteral("v2"), QStringLiteral("Natural"), 0.5) << tagged
            << QByteArray(R"({"text":"Wait, it is here.","model_id":"eleven_multilingual_v2","previous_text":"Before, you")"
                          R"(,"voice_settings":{"stability":0.5,"similarity_boost":0.625,"style":0.25,"speed":1.125}})");
        // Same spacing without a tag is left alone, so spacing is only tidied where a tag was
        // removed; previous_text is still tidied because the first line has a tag.
        QTest::newRow("v2: a text without tags is sent as it is")
            << settings(QStringLiteral("v2"), QStringLiteral("Natural"), 0.5) << QStringLiteral("Wait , it is  here.")
            << QByteArray(R"({"text":"Wait , it is  here.","model_id":"eleven_multilingual_v2","previous_text":"Before, you")"
                          R"(,"voice_settings":{"stability":0.5,"similarity_boost":0.625,"style":0.25,"speed":1.125}})");
    }
    // The line under test is the second one, so its request can carry the first line as context.
    void whatALineSends()
    {
        QFETCH(ProjectLineSettings, lineSettings);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        Window w;
        // The first text has a tag and a stray space, which every row's previous_text shows
        // removed or kept.
        Project project = script({QStringLiteral("[sighs] Before , you"), text}, lineSettings);
        QVERIFY(w.open(project));
        const QUuid first = project.lines[0].lineId();
        const QUuid second = project.lines[1].lineId();
        // Both lines go through the queue in one batch, so the two requests are sent in line
        // order.
        w.generateSelected({first, second});
        QUILLORA_WAIT_FOR(w.idle());
        QVERIFY2(w.f.server.problems().isEmpty(), qPrintable(w.problems()));
        const QList<RecordedRequest> sent = w.f.server.requests(rachelSpeechPath);
        // Exactly two: one per line, with no retries and no extra requests.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].body, expected);
        // The key the fixture connected with is sent as the xi-api-key header of each generation
        // request.
        QCOMPARE(sent[1].header("xi-api-key"), validKey.toUtf8());
        // Even when the project's take files are WAV, each line is requested as 192 kbit/s MP3 at
        // 44.1 kHz.
        QCOMPARE(sent[1].query.queryItemValue(QStringLiteral("output_format")), QStringLiteral("mp3_44100_192"));
        // The first line of a tab has no previous line.
        QVERIFY(!json(sent[0].body).contains(u"previous_text"));
        QCOMPARE(w.line(second).takes().size(), 1);
        // The reply's download in the caches folder is gone once the take is stored.
        QVERIFY(w.f.cachedFiles().isEmpty());
    }

    // One batch holds both cases: the first line has a recording and goes speech to speech, and
    // the second has none and falls back to text to speech.
    void aVoiceDirectedLineIsSpokenFromItsRecordingWhenItHasOne()
    {
        Window w;
        Project project = script({QStringLiteral("Directed"), QStringLiteral("No recording")},
                                 settings(QStringLiteral("Flash"), QStringLiteral("Natural"), 0.42, DirectionMode::Voice));
        // Returns the record so its filename can be used to place the audio after the folder
        // exists.
        const SourceRecording recording = giveFirstLineARecording(project);
        QVERIFY(w.open(project));
        const QByteArray recorded = readFileBytes(AudioFixtures::shared().speechWAV());
        // The fixture may fail to produce its WAV, and its problem text is printed when it does.
        QVERIFY2(writeFileBytes(w.folder.recording(recording.filename), recorded),
                 qPrintable(AudioFixtures::shared().problem()));

        w.generateSelected({project.lines[0].lineId(), project.lines[1].lineId()});
        QUILLORA_WAIT_FOR(w.idle());
        QVERIFY2(w.f.server.problems().isEmpty(), qPrintable(w.problems()));
        const QList<RecordedRequest> sts = w.f.server.requests(stsPath);
        QCOMPARE(sts.size(), 1);
        // The Content-Type header carries the boundary; parsing the body with it yields the named
        // form fields.
        const auto parts = LoopbackSpeechService::parseMultipart(
            sts[0].body, *LoopbackSpeechService::multipartBoundary(*sts[0].header("Content-Type")));
        QVERIFY(parts);
        QHash<QString, QByteArray> fields;
        for (const FormPart &part : *parts)
            fields.insert(part.name, part.body);
        // The recording is sent byte for byte as read from the project folder, with no conversion.
        QCOMPARE(fields.value(QStringLiteral("audio")), recorded);
        // Flash settings still select the speech-to-speech model here, since the request is speech
        // to speech.
        QCOMPARE(fields.value(QStringLiteral("model_id")), QByteArray("eleven_english_sts_v2"));
        // Compared as parsed JSON, so key order and spacing in the form field do not matter,
        // unlike the text-to-speech bodies.
        QCOMPARE(json(fields.value(QStringLiteral("voice_settings"))),
                 json(R"({"stability":0.42,"similarity_boost":0.625,"style":0.25,"speed":1.125})"));
        // Without a recording the line is spoken from its text.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), 1);
        // The line without a recording sends its own text as written.
        QCOMPARE(json(w.f.server.requests(rachelSpeechPath)[0].body).value(u"text").toString(), QStringLiteral("No recording"));
        QCOMPARE(w.line(project.lines[0].lineId()).takes().size(), 1);
        QCOMPARE(w.line(project.lines[1].lineId()).takes().size(), 1);
    }

    // A line's reply, from its text or from its recording, is named on disk
    // (its note, its file) before its request leaves: a process killed at
    // any moment after the service answers leaves the name, and the next
    // opening says what became of the take.
    void aLinesReplyIsNamedBeforeItsRequestLeaves()
    {
        Window w;
        Project project = script({QStringLiteral("Directed"), QStringLiteral("From its text")},
                                 settings(QStringLiteral("Flash"), QStringLiteral("Natural"), 0.42, DirectionMode::Voice));
        const SourceRecording recording = giveFirstLineARecording(project);
        QVERIFY(w.open(project));
        QVERIFY2(writeFileBytes(w.folder.recording(recording.filename), readFileBytes(AudioFixtures::shared().speechWAV())),
                 qPrintable(AudioFixtures::shared().problem()));
        // What the disk names when each request reaches the service.
        QHash<QString, QStringList> namedWhenAsked;
        // Runs inside the server as each request arrives, recording which reply files the notes
        // name and that exist at that moment.
        QObject::connect(&w.f.server, &LoopbackHttpServer::requestReceived, &w.f.server, [&](const QString &path) {
            QStringList named;
            for (const QString &name : w.notes()) {
                // A note that does not decode is skipped; only notes naming an existing file with
                // _reply_ in its name count.
                const auto note = AudioUnderWay::decode(
                    readFileBytes(ProjectStore::hiddenFolder(w.folder.path) + u'/' + name), StandardLocations::cachesFolder());
                if (note && note->file.contains(QStringLiteral("_reply_")) && QFile::exists(note->file))
                    named.append(note->file);
            }
            namedWhenAsked.insert(path, named);
        });
        // The window's disk work is behind: nothing is asked meanwhile.
        QSemaphore behind;
        // If a check fails and the test returns early, the guard still releases the lane so its
        // thread is not left waiting.
        const auto caughtUp = qScopeGuard([&behind] { behind.release(); });
        // The controller's disk lane runs its tasks in order, so this task blocks every note write
        // the generation queues after it.
        w.controller->diskLane().post([&behind] { behind.acquire(); });
        w.generateSelected({project.lines[0].lineId(), project.lines[1].lineId()});
        // The test wants this wait to time out: for 300 ms no speech-to-speech request goes out
        // while the note cannot be written.
        QVERIFY(!waitUntil([&] { return !w.f.server.requests(stsPath).isEmpty(); }, 300));
        // Frees the lane; the notes are written and then the requests go.
        behind.release();
        QUILLORA_WAIT_FOR(w.idle());
        QVERIFY2(w.f.server.problems().isEmpty(), qPrintable(w.problems()));
        for (const QString &path : {stsPath, rachelSpeechPath})
            QVERIFY2(namedWhenAsked.value(path).size() == 1, qPrintable(path));
        QCOMPARE(w.line(project.lines[0].lineId()).takes().size(), 1);
        QCOMPARE(w.line(project.lines[1].lineId()).takes().size(), 1);
    }

    // A long recording on a slow link: the line shows how much of it is
    // sent, and then that it is being generated.
    void aLongRecordingShowsHowFarItIsSent()
    {
        Window w;
        Project project = script({QStringLiteral("Directed")},
                                 settings(QStringLiteral("Flash"), QStringLiteral("Natural"), 0.5, DirectionMode::Voice));
        const SourceRecording recording = giveFirstLineARecording(project);
        QVERIFY(w.open(project));
        // Real audio: what does not decode is never sent.
        const qsizetype samples = 32 << 20;
        // The first argument is the data size in bytes, as the 16-bit speech rows later show by
        // passing frames * 2.
        const std::optional<QByteArray> header = wavFileHeader(samples, 44100, 1, 16);
        QVERIFY(header);
        // Every sample byte is 0x01, so each 16-bit sample is 257: a valid WAV that decodes,
        // unlike the refused files.
        QVERIFY(writeFileBytes(w.folder.recording(recording.filename), *header + QByteArray(samples, '\1')));
        const QUuid id = project.lines[0].lineId();
        // A line with no runtime state reads as no progress at all, the same as after the upload
        // ends.
        const auto progress = [&] { return w.controller->runtimeState(id).value_or(LineRuntimeState{}).uploadProgress; };

        // The service takes nothing for now: what the system's buffers hold
        // goes out, then the upload waits.
        w.f.server.setReadPace(0, 1ms);
        w.generateSelected({id});
        // Progress appears once the upload has started, before anything is read.
        QUILLORA_WAIT_FOR(progress().has_value());
        // Below 1 because the server has taken almost none of the 32 MiB.
        QVERIFY2(*progress() < 1, qPrintable(QString::number(*progress())));
        // The line also shows as generating while its upload runs.
        QVERIFY(w.generating(id));

        // Now 1 MiB per 1 ms tick, so the rest of the upload can drain.
        w.f.server.setReadPace(1 << 20, 1ms);
        // 32 MiB through the stand-in takes a while on a loaded machine.
        QVERIFY(waitUntil([&] { return w.idle(); }, 120'000));
        // Progress goes back to none when the line is done, rather than staying at 1.
        QCOMPARE(progress(), std::nullopt);
        QCOMPARE(w.line(id).takes().size(), 1);
    }

    void pronunciationsReachTheServiceAsADictionaryOrInTheText()
    {
        Window w;
        // The first line keeps the default v3 settings; the second is switched to v2 below, so one
        // entry is tested both ways.
        Project project = script({QStringLiteral("The colonel [sighs] waits."), QStringLiteral("Colonel, sit.")});
        const PronunciationEntry colonel = pronounce(QStringLiteral("colonel"), QStringLiteral("kernel"));
        project.pronunciations = {colonel};
        project.lines[1].setSettings(settings(QStringLiteral("v2")));
        QVERIFY(w.open(project));
        const QUuid v3Line = project.lines[0].lineId();
        const QUuid v2Line = project.lines[1].lineId();

        // v3: the dictionary is uploaded once and cited; the text is unchanged.
        w.editor->generateRow(v3Line);
        QUILLORA_WAIT_FOR(w.idle());
        w.editor->generateRow(v3Line);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.f.server.requestCount(dictionaryPath), 1);
        const QList<RecordedRequest> v3Sent = w.f.server.requests(rachelSpeechPath);
        QCOMPARE(v3Sent.size(), 2);
        for (const RecordedRequest &request : v3Sent) {
            const QJsonObject body = json(request.body);
            QCOMPARE(body.value(u"text").toString(), QStringLiteral("The colonel [sighs] waits."));
            const QJsonObject locator = body.value(u"pronunciation_dictionary_locators").toArray().at(0).toObject();
            // The id the loopback server gives its first dictionary; each v3 request cites it.
            QCOMPARE(locator.value(u"pronunciation_dictionary_id").toString(), QStringLiteral("dict0000000000000001"));
            QVERIFY(!locator.value(u"version_id").toString().isEmpty());
        }

        // v2: no dictionary; the words are replaced, in the previous line too.
        w.f.server.clearRequests();
        w.editor->generateRow(v2Line);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.f.server.requestCount(dictionaryPath), 0);
        const QJsonObject v2Body = json(w.f.server.requests(rachelSpeechPath).value(0).body);
        // "Colonel, sit." becomes "kernel, sit.": the capitalised word still matches the
        // lower-case spelling and the respelling goes in as written.
        QCOMPARE(v2Body.value(u"text").toString(), QStringLiteral("kernel, sit."));
        // "The colonel [sighs] waits." becomes "The kernel waits.": the tag is dropped, the
        // doubled space closed up and the word replaced.
        QCOMPARE(v2Body.value(u"previous_text").toString(), QStringLiteral("The kernel waits."));
        QVERIFY(!v2Body.contains(u"pronunciation_dictionary_locators"));

        // v3 after an edit whose upload fails: local replacement, no alert.
        w.f.server.clearRequests();
        // A changed respelling needs a new upload, so the next v3 request tries the dictionary
        // path again.
        PronunciationEntry edited = colonel;
        edited.phoneticOverride = QStringLiteral("kurnel");
        w.controller->updatePronunciation(edited);
        // The next dictionary upload is answered with a 500 carrying "down".
        w.f.server.enqueueReply("POST", dictionaryPath, ScriptedReply::serverError(QStringLiteral("down")));
        // Cleared so the one printed line checked afterwards comes from this upload failure.
        w.output.clear();
        w.editor->generateRow(v3Line);
        QUILLORA_WAIT_FOR(w.idle());
        const QJsonObject fallback = json(w.f.server.requests(rachelSpeechPath).value(0).body);
        // With no dictionary, the v3 text gets the respelling in place but keeps its tag, unlike
        // the v2 text.
        QCOMPARE(fallback.value(u"text").toString(), QStringLiteral("The kurnel [sighs] waits."));
        QVERIFY(!fallback.contains(u"pronunciation_dictionary_locators"));
        // The fallback shows no alert; the failure is only printed.
        QVERIFY(!w.pipeline().generateError());
        QCOMPARE(w.output.lines(),
                 QStringList{QStringLiteral("[Pronunciation] Dictionary upload failed, using local replacement: "
                                            "HTTP error 500: down")});
        // Two takes from the first part and one from this fallback, all on the v3 line.
        QCOMPARE(w.line(v3Line).takes().size(), 3);
        // Still marked as needing upload, because this upload failed.
        QVERIFY(w.controller->pronunciationDirty());
    }

    void aScriptGeneratedFromTheFrontAndTheBackEndToEnd()
    {
        Window w;
        // The fourth text is only spaces, so that line is skipped when its turn comes.
        Project project = script({QStringLiteral("[calm] Welcome to the show."), QStringLiteral("Directed line."),
                                  QStringLiteral("Ask the colonel."), QStringLiteral("   ")});
        // The second line is v2 and voice-directed, so with its recording it goes speech to
        // speech.
        project.lines[1].setSettings(settings(QStringLiteral("v2"), QStringLiteral("Natural"), 0.5, DirectionMode::Voice));
        const SourceRecording recording = recordingNamed(QStringLiteral("line-002-source-0a1b2c3d.wav"));
        project.lines[1].setSourceRecordings({recording});
        project.lines[1].setActiveSourceId(recording.id);
        const PronunciationEntry colonel = pronounce(QStringLiteral("colonel"), QStringLiteral("kernel"));
        project.pronunciations = {colonel};
        // Opened on the pro tier, with WAV preferences set before anything is generated.
        QVERIFY(w.open(project, QStringLiteral("pro")));
        w.useWAV();
        QVERIFY(writeFileBytes(w.folder.recording(recording.filename),
                               readFileBytes(AudioFixtures::shared().speechWAV())));
        QList<QUuid> ids;
        for (const ProjectLine &line : project.lines)
            ids << line.lineId();

        // The bottom bar queues the selected lines at the back (the blank one
        // is passed over at its turn); a row's button puts the third line
        // first while the first runs.
        w.f.server.setHolding(rachelSpeechPath, true);
        w.generateSelected({ids[0], ids[1], ids[3]});
        // One held request means the first line is under way and the rest are still pending.
        QUILLORA_WAIT_FOR(w.f.server.heldCount(rachelSpeechPath) == 1);
        QVERIFY(w.generating(ids[0]));
        // A row's Generate while the queue runs goes to the front of the pending lines.
        w.editor->generateRow(ids[2]);
        // The row's line is now first, ahead of the selected lines still in their order, including
        // the blank one, which is only dropped when its turn comes.
        QCOMPARE(w.pipeline().queue().pendingLineIds(), (QList<QUuid>{ids[2], ids[1], ids[3]}));
        w.f.server.stopHolding(rachelSpeechPath);
        QUILLORA_WAIT_FOR(w.idle());
        QVERIFY2(w.f.server.problems().isEmpty(), qPrintable(w.problems()));
        QStringList order;
        // Requests to both paths are read in the order the server received them, the
        // speech-to-speech one shown as "STS".
        for (const RecordedRequest &request : w.f.server.requests()) {
            if (request.path == rachelSpeechPath || request.path == stsPath)
                order << (request.path == stsPath ? QStringLiteral("STS") : json(request.body).value(u"text").toString());
        }
        // First line, then the row's line, then the directed line; the blank line sent nothing.
        QCOMPARE(order, (QStringList{"[calm] Welcome to the show.", "Ask the colonel.", "STS"}));
        QVERIFY(w.line(ids[3]).takes().isEmpty());

        // Every take is a 48 kHz 24-bit WAV of the reply's length plus the
        // 0.2 s of silence, in the project folder; no download is left over.
        const qint64 replyFrames = AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100")).size() / 2;
        // Resampled to 48 kHz, plus 9600 frames of silence, which is 0.2 s at 48 kHz; a
        // 44100-frame reply would give 48000 + 9600 = 57600.
        const qint64 expectedFrames = qRound64(replyFrames * 48000.0 / 44100.0) + 9600;
        QStringList takeFiles;
        for (int i = 0; i < 3; ++i) {
            const ProjectLine line = w.line(ids[i]);
            QCOMPARE(line.takes().size(), 1);
            QCOMPARE(line.activeTakeId(), line.takes().first().id);
            QVERIFY(!w.generating(ids[i]));
            const QString file = w.folder.generated(line.takes().first().filename);
            takeFiles << line.takes().first().filename;
            // The 9600 passed here is the tail length whose silence tailIsSilent reports.
            const WaveFacts facts = readWave(file, 9600);
            QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
            QCOMPARE(facts.rate, 48000);
            // A sample width of 3 bytes is the 24-bit depth set by useWAV.
            QCOMPARE(facts.sampleWidth, 3);
            QCOMPARE(facts.channels, 1);
            // A 64-frame margin allows for rounding in the resampling.
            QVERIFY2(qAbs(facts.frames - expectedFrames) <= 64,
                     qPrintable(QStringLiteral("%1 frames, not about %2").arg(facts.frames).arg(expectedFrames)));
            QVERIFY(facts.tailIsSilent);
        }
        // The directed line's file is named from its voice's role, its text with its number, and
        // its take number.
        QVERIFY(takeFiles[1].startsWith(QStringLiteral("Narrator - Directed line.02 - take 1 - ")));
        // Exactly three files: the blank line wrote none and no download was left in the folder.
        QCOMPARE(w.generatedFiles().size(), 3);
        QVERIFY(w.f.cachedFiles().isEmpty());
        QVERIFY(w.controller->hasUnsavedChanges());
        QVERIFY(!w.pipeline().generateError());

        // Each take is one undo step; the files stay while the records come
        // and go.
        const Project generated = w.controller->project();
        // Three undos remove all three takes, one each.
        for (int i = 0; i < 3; ++i)
            w.controller->undoManager().undo();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(w.line(ids[i]).takes().isEmpty());
            // With its take undone, a line no longer points at generated audio.
            QVERIFY(!w.controller->runtimeState(ids[i]).value_or(LineRuntimeState{}).generatedAudioURL);
        }
        // Undo removes only the records: the three files stay, so redo can point at them again.
        QCOMPARE(w.generatedFiles().size(), 3);
        for (int i = 0; i < 3; ++i)
            w.controller->undoManager().redo();
        // Redo restores the same takes, ids and active takes included.
        QCOMPARE(w.controller->project().lines, generated.lines);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w.controller->runtimeState(ids[i]).value_or(LineRuntimeState{}).generatedAudioURL,
                     w.folder.generated(w.line(ids[i]).takes().first().filename));

        // Saved and opened again, the project has its takes.
        const auto projectFile = ProjectStore::locateProjectFile(w.folder.path);
        QVERIFY(projectFile);
        QVERIFY(ProjectStore::saveProject(w.controller->project(), w.folder.path, *projectFile));
        const auto reopened = ProjectStore::loadProject(w.folder.path);
        QVERIFY(reopened);
        // A new controller over the reloaded project finds the take files by their names alone.
        ProjectController again(reopened->project, w.folder.path, w.documentClock);
        for (int i = 0; i < 3; ++i) {
            const ProjectLine line = *again.line(ids[i]);
            QCOMPARE(line.takes(), w.line(ids[i]).takes());
            const auto url = again.generatedAudioURL(line);
            QVERIFY(url);
            QCOMPARE(readWave(*url).rate, 48000);
        }
    }

    void aFailedLineShowsItsAlertAndTheQueueGoesOn_data()
    {
        QTest::addColumn<int>("rateLimitedReplies");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("wrongKey");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // A default reply: status 200 and an empty body, which the test reads as no extra reply to
        // queue.
        const ScriptedReply none{};
        // Four 429 replies: the first try and three retries after 1, 2 and 4 seconds all fail, so
        // the line gives up after four requests.
        QTest::newRow("rate-limited until the retries run out")
            << 4 << none << false << "ElevenLabs is busy right now"
            << "Generation was rate-limited by ElevenLabs. Please wait a moment and try again. If this keeps "
               "happening, your account may be hitting concurrency limits. Check your plan at elevenlabs.io.";
        // Said with where a valid key goes.
        QTest::newRow("an invalid key")
            << 0 << none << true << "Generation Failed"
            << "ElevenLabs didn't accept the API key. Paste a valid key under \"ElevenLabs API Key\" at the top of the "
               "inspector (View ▸ Show Inspector) and connect again.";
        // A JSON body with a 200 status is not audio, and the message quotes that body.
        QTest::newRow("a reply that is not audio")
            << 0 << ScriptedReply::json(200, QJsonObject{{"status", "ok"}}) << false << "Generation Failed"
            << R"(Invalid response from server: {"status":"ok"})";
        // An HTML body gives the same message without the body quoted.
        QTest::newRow("a web page instead of audio") << 0 << ScriptedReply::htmlError(200) << false
                                                     << "Generation Failed" << "Invalid response from server";
        // A server failing is told as the account box tells it, with the
        // service's message when it sent one.
        QTest::newRow("a server error") << 0 << ScriptedReply::serverError(QStringLiteral("Internal failure")) << false
                                        << "Generation Failed"
                                        << "ElevenLabs had a problem and couldn't answer. Please try again later. "
                                           "(HTTP error 500: Internal failure)";
        // A 503 HTML error has no message to add, so only the status is put in brackets.
        QTest::newRow("a server error without a message")
            << 0 << ScriptedReply::htmlError(503) << false << "Generation Failed"
            << "ElevenLabs had a problem and couldn't answer. Please try again later. (HTTP error 503)";
    }
    void aFailedLineShowsItsAlertAndTheQueueGoesOn()
    {
        QFETCH(int, rateLimitedReplies);
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, wrongKey);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Window w;
        Project project = script({QStringLiteral("Fails."), QStringLiteral("Works.")});
        // The voice is cleared and then reassigned to another voice, so the second line's request
        // goes to another path and does not use up the replies queued for the first.
        project.lines[1].setVoiceId(std::nullopt);
        QVERIFY(w.open(project));
        const QUuid failing = project.lines[0].lineId();
        const QUuid next = project.lines[1].lineId();
        // The second line speaks with another voice, so its requests go elsewhere.
        w.controller->assignVoice(next, domi, QStringLiteral("Domi"), QStringLiteral("Kid"), Qt::blue);
        for (int i = 0; i < rateLimitedReplies; ++i)
            w.f.server.enqueueReply("POST", rachelSpeechPath, ScriptedReply::rateLimited());
        // Only a non-default reply is queued; the rate-limit and key rows rely on the 429s or the
        // key alone.
        if (reply.status != 200 || !reply.body.isEmpty())
            w.f.server.enqueueReply("POST", rachelSpeechPath, reply);
        if (wrongKey)
            w.f.server.setAcceptedKeys({QStringLiteral("sk_another")});

        w.generateSelected({failing, next});
        if (wrongKey) {
            // Waits for the one refused request, then lets the key through again so the second
            // line works.
            QUILLORA_WAIT_FOR(w.f.server.requestCount(rachelSpeechPath) == 1);
            w.f.server.setAcceptedKeys({validKey});
        }
        // Waits before each retry until the service's clock has one timer, then advances by that
        // retry's wait; with no 429s the loop stops at once.
        for (const auto wait : {1s, 2s, 4s}) {
            if (rateLimitedReplies == 0)
                break;
            QUILLORA_WAIT_FOR(w.f.clock.activeTimerCount() == 1);
            w.f.clock.advance(wait);
        }
        QUILLORA_WAIT_FOR(w.idle());

        QCOMPARE(w.pipeline().generateErrorTitle(), title);
        QCOMPARE(w.pipeline().generateError(), message);
        // Exactly one printed line: the failing line's trace, with none for the line that worked.
        QCOMPARE(w.output.lines().size(), 1);
        QVERIFY(w.output.lines().first().startsWith(QStringLiteral("[TTS] Generation failed for line %1: ")
                                                        .arg(uuidText(failing))));
        // With 4 rate limits this is 4, for every other row it is 1: other failures are not
        // retried.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), qMax(1, rateLimitedReplies));
        QVERIFY(w.line(failing).takes().isEmpty());
        QVERIFY(!w.generating(failing));
        QCOMPARE(w.line(next).takes().size(), 1);
        // The only file in the Generated folder is the second line's take: the failure left
        // nothing behind.
        QCOMPARE(w.generatedFiles(), QStringList{w.line(next).takes().first().filename});
        QVERIFY(w.f.cachedFiles().isEmpty());
    }

    // A batch of four whose first, third and fourth lines are refused: the
    // alert the first failure set grows to name the three, under their
    // reasons, and each failed line is marked with its own reason, the line
    // that worked not. Once the alert is closed the next failure is told
    // alone; a line that then generates without fault loses its mark.
    void failedLinesAreToldTogetherAndMarkedUntilTheyGenerate()
    {
        Window w;
        Project project = script({QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three."),
                                  QStringLiteral("Four.")});
        // As in the failure test, the second line is moved to another voice, so the three queued
        // replies go to the first, third and fourth lines in that order.
        project.lines[1].setVoiceId(std::nullopt);
        QVERIFY(w.open(project));
        QList<QUuid> ids;
        for (const ProjectLine &line : project.lines)
            ids.append(line.lineId());
        // The second line speaks with another voice, so its request goes elsewhere.
        w.controller->assignVoice(ids[1], domi, QStringLiteral("Domi"), QStringLiteral("Kid"), Qt::blue);
        const ScriptedReply tooLongReply = ScriptedReply::serverError(QStringLiteral("Text too long."));
        // Three replies for three lines: too long, server failure, too long.
        w.f.server.enqueueReply("POST", rachelSpeechPath, tooLongReply);
        w.f.server.enqueueReply("POST", rachelSpeechPath, ScriptedReply::serverError(QStringLiteral("Internal failure")));
        w.f.server.enqueueReply("POST", rachelSpeechPath, tooLongReply);
        QStringList told;
        // Collects each message the alert shows, skipping changes that clear it.
        connect(&w.pipeline(), &LineGenerationPipeline::generateErrorChanged, this, [&] {
            if (const std::optional<QString> &message = w.pipeline().generateError())
                told.append(*message);
        });
        const auto failure = [&w](const QUuid &line) {
            const std::optional<LineRuntimeState> state = w.controller->runtimeState(line);
            return state ? state->generationFailure : std::nullopt;
        };

        w.generateSelected({ids.begin(), ids.end()});
        QUILLORA_WAIT_FOR(w.idle());
        // The three refused lines each have a failure and the other line has none.
        QVERIFY(failure(ids[0]) && failure(ids[2]) && failure(ids[3]));
        QCOMPARE(failure(ids[1]), std::nullopt);
        QCOMPARE(w.line(ids[1]).takes().size(), 1);
        const QString tooLong = failure(ids[0])->message;
        QVERIFY2(tooLong.contains(QStringLiteral("Text too long.")), qPrintable(tooLong));
        const QString serverFailure = QStringLiteral("ElevenLabs had a problem and couldn't answer. Please try again "
                                                     "later. (HTTP error 500: Internal failure)");
        // A server error marked on the line carries the same title and message the alert would
        // show alone.
        QCOMPARE(failure(ids[2]), std::optional(LineGenerationFailure{QStringLiteral("Generation Failed"), serverFailure}));
        QCOMPARE(failure(ids[3]), failure(ids[0]));
        // The alert changed three times: the first failure alone, then two lines, then three.
        QCOMPARE(told.size(), 3);
        QCOMPARE(told.at(0), tooLong);
        QVERIFY(told.at(1).startsWith(QStringLiteral("2 lines weren't generated.")));
        QCOMPARE(w.pipeline().generateErrorTitle(), QStringLiteral("Generation Failed"));
        QCOMPARE(w.pipeline().generateError(),
                 QStringLiteral("3 lines weren't generated.\n\n"
                                "Line 1 of \u201CScript 1\u201D: \u201COne.\u201D\n"
                                "Line 4 of \u201CScript 1\u201D: \u201CFour.\u201D\n")
                     + tooLong
                     + QStringLiteral("\n\nLine 3 of \u201CScript 1\u201D: \u201CThree.\u201D\n") + serverFailure);

        // Closing the alert forgets the lines it named, so the next failure is told alone.
        w.editor->dismissGenerateError();
        w.f.server.enqueueReply("POST", rachelSpeechPath, tooLongReply);
        w.editor->generateRow(ids[2]);
        QUILLORA_WAIT_FOR(w.idle());
        // Only the one failure since the alert was closed, so no count or line names.
        QCOMPARE(w.pipeline().generateError(), tooLong);
        QCOMPARE(failure(ids[2])->message, tooLong);

        // No reply is queued, so the default reply succeeds and the line's mark goes.
        w.editor->generateRow(ids[0]);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.line(ids[0]).takes().size(), 1);
        QCOMPARE(failure(ids[0]), std::nullopt);
        // The lines not generated again keep their marks.
        QVERIFY(failure(ids[2]) && failure(ids[3]));
    }

    // The alert names the lines that failed since it was last closed, and
    // no longer a line that has generated since; with none left it has
    // nothing to tell.
    void aLineThatGeneratesIsNoLongerToldAsFailed()
    {
        Window w;
        Project project = script({QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")});
        QVERIFY(w.open(project));
        QList<QUuid> ids;
        for (const ProjectLine &line : project.lines)
            ids.append(line.lineId());
        const ScriptedReply failed = ScriptedReply::serverError(QStringLiteral("Internal failure"));
        // One failure queued for each of the three lines.
        for (int line = 0; line < 3; ++line)
            w.f.server.enqueueReply("POST", rachelSpeechPath, failed);
        w.generateSelected({ids.begin(), ids.end()});
        QUILLORA_WAIT_FOR(w.idle());
        const QString serverFailure = QStringLiteral("ElevenLabs had a problem and couldn't answer. Please try again "
                                                     "later. (HTTP error 500: Internal failure)");
        // Builds the header line for one failed line: its 1-based number in the tab, the tab's
        // name and its text in curly quotes.
        const auto named = [](int at, const QString &text) {
            return QStringLiteral("Line %1 of \u201CScript 1\u201D: \u201C%2\u201D\n").arg(at).arg(text);
        };
        // All three share one reason, so they form one group under it.
        QCOMPARE(w.pipeline().generateError(), QStringLiteral("3 lines weren't generated.\n\n") + named(1, QStringLiteral("One."))
                                                   + named(2, QStringLiteral("Two.")) + named(3, QStringLiteral("Three.")) + serverFailure);

        w.editor->generateRow(ids[0]);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.line(ids[0]).takes().size(), 1);
        // The first line generated without fault, so it is taken out of the alert and the count
        // drops to 2.
        QCOMPARE(w.pipeline().generateError(), QStringLiteral("2 lines weren't generated.\n\n") + named(2, QStringLiteral("Two."))
                                                   + named(3, QStringLiteral("Three.")) + serverFailure);
        w.editor->generateRow(ids[1]);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.pipeline().generateErrorTitle(), QStringLiteral("Generation Failed"));
        // With one failure left the alert is the reason alone, with no count or line names.
        QCOMPARE(w.pipeline().generateError(), serverFailure);
        w.editor->generateRow(ids[2]);
        QUILLORA_WAIT_FOR(w.idle());
        // With no failure left the alert is cleared.
        QCOMPARE(w.pipeline().generateError(), std::nullopt);
        for (const QUuid &id : ids)
            QCOMPARE(w.controller->runtimeState(id)->generationFailure, std::nullopt);
    }

    void aVoiceIdThatIsNoPathSegmentIsNeverSent_data()
    {
        QTest::addColumn<QString>("voiceId");
        // Both ids would not make one path segment, so the request is not built.
        QTest::newRow("empty") << "";
        QTest::newRow("dot dot") << "..";
    }
    void aVoiceIdThatIsNoPathSegmentIsNeverSent()
    {
        QFETCH(QString, voiceId);
        Window w;
        Project project = script({QStringLiteral("Hello.")});
        project.voices[0].elevenLabsVoiceId = voiceId;
        QVERIFY(w.open(project));
        w.editor->generateRow(project.lines[0].lineId());
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.pipeline().generateErrorTitle(), QStringLiteral("Generation Failed"));
        QCOMPARE(w.pipeline().generateError(), QStringLiteral("Invalid URL"));
        // No request of any kind reaches the server, not even one on another path.
        QCOMPARE(w.f.server.requests().size(), 0);
        // The refused line is not left marked as generating.
        QVERIFY(!w.generating(project.lines[0].lineId()));
    }

    void aLineDeletedWhileItsRequestRunsGetsNoTakeAndKeepsNoFile()
    {
        Window w;
        Project project = script({QStringLiteral("Stays."), QStringLiteral("Goes.")});
        QVERIFY(w.open(project));
        const QUuid goes = project.lines[1].lineId();
        // Holds the reply, so the line's request stays open while the line is removed.
        w.f.server.setHolding(rachelSpeechPath, true);
        w.editor->generateRow(goes);
        QUILLORA_WAIT_FOR(w.f.server.heldCount(rachelSpeechPath) == 1);
        QVERIFY(w.generating(goes));
        // Keeping only the first line removes the held line from the script.
        w.controller->setScriptLines({w.controller->scriptLines().first()});
        QVERIFY(!w.controller->line(goes));
        // Releasing lets the reply arrive for a line that no longer exists.
        w.f.server.releaseHeld(rachelSpeechPath);
        QUILLORA_WAIT_FOR(w.idle());
        QVERIFY(!w.generating(goes));
        QVERIFY(!w.pipeline().generateError());
        // The reply is dropped: no take file and no download left behind.
        QVERIFY(w.generatedFiles().isEmpty());
        QVERIFY(w.f.cachedFiles().isEmpty());
    }

    void aTakeKeepsTheWindowsThreadOffTheDisk()
    {
        // From its reply to its place on its line, a take's bytes, notes
        // and move are written, flushed and removed on other threads, so a
        // slow disk never stops the window.
        WindowThreadFileOperations files; // outlives the window's work
        Window w;
        Project project = script({QStringLiteral("Off the window's thread.")});
        QVERIFY(w.open(project));
        // Installed after opening, since the client and the controller only exist once open
        // returns.
        files.useIn(w);
        const QUuid line = project.lines[0].lineId();
        w.editor->generateRow(line);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.line(line).takes().size(), 1);
        QCOMPARE(w.generatedFiles().size(), 1);
        // Its note goes once the snapshot that holds it is written.
        QUILLORA_WAIT_FOR(w.notes().isEmpty() && OrderedDiskWork::isIdle());
        // Writes and fsyncs did happen, so the zero count below is not because nothing was
        // counted.
        QVERIFY(files.operations.calls(FaultInjectingFileOperations::Operation::Write) > 0);
        QVERIFY(files.operations.calls(FaultInjectingFileOperations::Operation::Fsync) > 0);
        QCOMPARE(files.onTheWindowsThread.load(), 0);
    }

    void aPaidTakeNoDiskHasRoomToConvertWaitsInItsFile_data()
    {
        // False means nothing is called and the document clock is moved on 30 s to fire the retry.
        QTest::addColumn<bool>("generateAgain"); // else the retry a half minute on
        QTest::newRow("stored by the retry once there is room") << false;
        QTest::newRow("stored by the line's Generate once there is room") << true;
    }
    // The reply is whole in its file, but neither the caches folder's disk
    // nor the project's has room for its WAV: it waits as it came, in that
    // file, its note naming it, and the alert says where, never that it is
    // held only in memory. Once there is room, the retry or the line's next
    // Generate (which asks the service nothing) converts it from that file
    // and stores it, all of it off the window's thread.
    void aPaidTakeNoDiskHasRoomToConvertWaitsInItsFile()
    {
        QFETCH(bool, generateAgain);
        // As in the previous test, it must outlive the window's work.
        WindowThreadFileOperations files; // outlives the window's work
        Window w;
        // 1 MB of MP3 is some 4 MB of WAV: its reply fits the caches
        // folder's disk, its conversion neither that nor the project's.
        SmallDisk cachesDisk(StandardLocations::cachesFolder(), 2 << 20);
        // Mounting a small disk can fail on the machine, and the test is skipped then rather than
        // failed.
        if (!cachesDisk.isMounted())
            QSKIP(qPrintable(cachesDisk.problem()));
        SmallDisk projectDisk(w.folder.path, 1 << 20);
        QVERIFY2(projectDisk.isMounted(), qPrintable(projectDisk.problem()));
        // Built before it is installed, so it wraps the real audio files already in place.
        const auto threads = std::make_shared<WindowThreadAudioFiles>();
        AudioFiles::setShared(threads);
        // Setting null when the test ends puts back the default audio files.
        const auto restoreAudioFiles = qScopeGuard([] { AudioFiles::setShared(nullptr); });
        Project project = script({QStringLiteral("Kept as it came.")});
        QVERIFY(w.open(project));
        files.useIn(w);
        ScriptedReply reply;
        // The reply is 1 MiB of MP3 from the fixture; an empty body means the fixture could not
        // make it.
        reply.body = AudioFixtures::shared().mp3Body(1 << 20);
        QVERIFY(!reply.body.isEmpty());
        reply.contentType = "audio/mpeg";
        w.f.server.enqueueReply("POST", rachelSpeechPath, reply);
        const QUuid line = project.lines[0].lineId();

        w.editor->generateRow(line);
        // Both must hold: the queue has settled and the store's failure is shown.
        QUILLORA_WAIT_FOR(w.idle() && w.controller->audioStoreFailure());
        QVERIFY(w.line(line).takes().isEmpty());
        // The reply is paid for but not yet a take, and the controller knows it has generated
        // audio still to store.
        QVERIFY(w.controller->hasUnstoredAudio(line, AudioKind::Generated));
        const QString message = w.controller->audioStoreFailure()->message;
        QVERIFY2(message.contains(QStringLiteral("it waits as it came from ElevenLabs, in Quillora's caches folder, %1.")
                                      .arg(StandardLocations::cachesFolder())),
                 qPrintable(message));
        // The message never says the audio is held only in memory.
        QVERIFY2(!message.contains(QStringLiteral("memory")), qPrintable(message));
        // Named by its note, as a kill would find it.
        QStringList replies = w.f.cachedFiles().filter(QStringLiteral("tts_reply_"));
        replies.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".head")); });
        QCOMPARE(replies.size(), 1);
        QCOMPARE(w.notes().size(), 1);
        const QJsonObject noted =
            json(readFileBytes(ProjectStore::hiddenFolder(w.folder.path) + u'/' + w.notes().constFirst()));
        // The note names the cached reply file, so a later opening can find it.
        QCOMPARE(noted.value(u"file").toString(), replies.constFirst());

        // 64 MiB each leaves room for the WAV on both disks.
        QVERIFY(cachesDisk.resize(64 << 20));
        QVERIFY(projectDisk.resize(64 << 20));
        if (generateAgain)
            w.editor->generateRow(line);
        else
            w.documentClock.advance(30s);
        // Waits for the take as well as idle, because the retry path only stores once the clock
        // has fired.
        QUILLORA_WAIT_FOR(w.idle() && w.line(line).takes().size() == 1);
        // Still one request: the waiting reply is converted, not asked for again.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), 1);
        QCOMPARE(w.generatedFiles().size(), 1);
        // Its reply and conversion went once it was stored, and its note
        // once the snapshot that holds it was written.
        QUILLORA_WAIT_FOR(w.notes().isEmpty() && OrderedDiskWork::isIdle());
        // No tts_ file is left in the caches folder, the reply and its conversion included.
        QCOMPARE(w.f.cachedFiles().filter(QStringLiteral("tts_")), QStringList{});
        // The working audio folder holds nothing once the take is stored.
        QCOMPARE(folderEntries(ProjectStore::workingAudioFolder(w.folder.path)), QStringList{});
        QCOMPARE(files.onTheWindowsThread.load(), 0);
        // No audio file was opened or created on the window's thread, by either the first try or
        // the later store.
        QCOMPARE(threads->onTheWindowsThread(), 0);
    }

    void aTakeKeepsTheStoredTextsContextAndTheUsageFollowsWhatWasSent_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("sentText");
        QTest::addColumn<qint64>("cost");
        // "Cafe\u0301 colonel" is 12 characters stored; "colonel" is spoken
        // as "kernel" when no dictionary is cited.
        QTest::newRow("Flash bills half the characters sent")
            << "Flash" << QStringLiteral("Cafe\u0301 kernel") << qint64(6);
        // v2 bills all 11.
        QTest::newRow("v2 bills every character sent") << "v2" << QStringLiteral("Cafe\u0301 kernel") << qint64(11);
    }
    void aTakeKeepsTheStoredTextsContextAndTheUsageFollowsWhatWasSent()
    {
        QFETCH(QString, model);
        QFETCH(QString, sentText);
        QFETCH(qint64, cost);
        Window w;
        // Both models are used without a dictionary here, so the pronunciation is replaced in the
        // text sent.
        Project project = script({QStringLiteral("Cafe\u0301 colonel")}, settings(model));
        project.pronunciations = {pronounce(QStringLiteral("colonel"), QStringLiteral("kernel"))};
        const QUuid preset = QUuid::createUuid();
        // Presets are copied onto the take, so the take shows which preset made it.
        project.lines[0].setPresetId(preset);
        QVERIFY(w.open(project));
        // The local count before generating; the take's cost is added to it without waiting for
        // the service.
        const qint64 before = w.service->user()->subscription.characterCount;
        w.editor->generateRow(project.lines[0].lineId());
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(json(w.f.server.requests(rachelSpeechPath).value(0).body).value(u"text").toString(), sentText);
        const QList<Take> takes = w.line(project.lines[0].lineId()).takes();
        QCOMPARE(takes.size(), 1);
        // The take counts the stored text, 12 characters, not the 11 sent.
        QCOMPARE(takes[0].characterCount, qint64(12));
        QCOMPARE(takes[0].presetId, std::optional<QUuid>(preset));
        QCOMPARE(takes[0].voiceId, project.voices[0].id);
        // The take keeps a copy of the settings it was made with.
        QCOMPARE(takes[0].settingsSnapshot, settings(model));
        QCOMPARE(w.service->user()->subscription.characterCount, before + cost);
        // The usage refresh is then started for the text-to-speech operation.
        QVERIFY(w.service->usageRefreshTask());
        QCOMPARE(w.service->usageRefreshTask()->operation(), QStringLiteral("text-to-speech"));
    }

    void directionAudioThatDoesNotDecodeIsNeverSent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sent");
        // A text playlist saved under a .wav name is not audio.
        QTest::newRow("a playlist named .wav") << QByteArray("#EXTM3U\n#EXTINF:12,Take\nhttp://example.com/take.mp3\n")
                                               << false;
        QTest::newRow("an empty file") << QByteArray() << false;
        QTest::newRow("a WAV header with no samples")
            << QByteArray::fromHex("524946462400000057415645666d74201000000001000100"
                                   "44ac000088580100020010006461746100000000")
            << false;
        QTest::newRow("text") << QByteArray("Notes for the session, not audio at all.\n") << false;
        // Shorter than the importer takes, however it came into the project.
        const QByteArray speech = AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100"));
        // Builds a 16-bit mono WAV of the given frames from the start of the fixture's reply
        // audio.
        const auto speechWAV = [&](qsizetype frames) {
            return *wavFileHeader(quint64(frames) * 2, 44100, 1, 16) + speech.left(frames * 2);
        };
        // 4409 frames is one short of 4410, a tenth of a second at 44100 Hz, so it is refused.
        QTest::newRow("speech a frame short of a tenth of a second") << speechWAV(4409) << false;
        // Exactly 4410 frames is the shortest that is sent.
        QTest::newRow("a tenth of a second of speech") << speechWAV(4410) << true;
        // A 30 ms MP3 tone made with these encoder settings; it decodes but is too short.
        QFile blip(AudioFixtures::shared().makeTone(QStringLiteral("blip.mp3"), 0.03,
                                                    {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k"}));
        // Reading the file here fails the data function if the fixture could not make it.
        QVERIFY(blip.open(QIODevice::ReadOnly));
        QTest::newRow("an MP3 of 30 ms") << blip.readAll() << false;
    }
    // The service bills whatever it is sent: a direction file that is no
    // audio, or too short to direct anything, is refused here, and the next
    // line still goes.
    void directionAudioThatDoesNotDecodeIsNeverSent()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, sent);
        Window w;
        Project project = script({QStringLiteral("Directed"), QStringLiteral("Spoken")},
                                 settings(QStringLiteral("Flash"), QStringLiteral("Natural"), 0.5, DirectionMode::Voice));
        const SourceRecording recording = giveFirstLineARecording(project);
        QVERIFY(w.open(project));
        QVERIFY(writeFileBytes(w.folder.recording(recording.filename), content));
        const QUuid directed = project.lines[0].lineId();
        const QUuid spoken = project.lines[1].lineId();

        w.generateSelected({directed, spoken});
        QUILLORA_WAIT_FOR(w.idle());
        // The spoken line's request goes out in every row, refused direction or not.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), 1);
        QCOMPARE(w.line(spoken).takes().size(), 1);
        if (sent) {
            QCOMPARE(w.f.server.requestCount(stsPath), 1);
            QVERIFY(w.pipeline().generateError() == std::nullopt);
            QCOMPARE(w.line(directed).takes().size(), 1);
            // Nothing more to check when the audio was sent.
            return;
        }
        QCOMPARE(w.f.server.requestCount(stsPath), 0);
        QCOMPARE(w.pipeline().generateErrorTitle(), QStringLiteral("Generation Failed"));
        // The refusal is shown as the alert with its own message, not a server message.
        QCOMPARE(w.pipeline().generateError(),
                 QStringLiteral("This line's direction audio can't be read as audio, so nothing was sent to "
                                "ElevenLabs. Record or import the direction again."));
        // One printed line for the refused direction, with the line's id.
        QCOMPARE(w.output.lines().size(), 1);
        QVERIFY(w.output.lines().first().startsWith(
            QStringLiteral("[STS] Direction audio not sent for line %1: ").arg(uuidText(directed))));
        QVERIFY(w.line(directed).takes().isEmpty());
        // A refused line does not stay marked as generating.
        QVERIFY(!w.generating(directed));
    }

    // Its direction audio is read before anything is sent: a line deleted
    // meanwhile sends nothing.
    void aLineDeletedWhileItsDirectionAudioIsReadSendsNothing()
    {
        Window w;
        Project project = script({QStringLiteral("Directed"), QStringLiteral("Stays")},
                                 settings(QStringLiteral("Flash"), QStringLiteral("Natural"), 0.5, DirectionMode::Voice));
        const SourceRecording recording = giveFirstLineARecording(project);
        QVERIFY(w.open(project));
        QVERIFY(writeFileBytes(w.folder.recording(recording.filename), readFileBytes(AudioFixtures::shared().speechWAV())));
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        // Only this project's files wait: what an earlier case left running
        // on the pool may open files of its own meanwhile.
        files->holdAt(FaultInjectingAudioFiles::Step::Open, w.folder.path);
        AudioFiles::setShared(files);
        // Releases held opens before restoring the default, so no thread stays waiting after the
        // test ends.
        const auto restore = qScopeGuard([&files] {
            files->release();
            AudioFiles::setShared(nullptr);
        });
        const QUuid directed = project.lines[0].lineId();

        w.editor->generateRow(directed);
        // The line's read is under way on the pool when the line goes. The
        // recording's waveform may be read beside it, on another pool, and
        // held too.
        const auto underWay = [&] {
            return files->waiting() >= 1 && backgroundPool(BackgroundPriority::UserInitiated).activeThreadCount() >= 1;
        };
        QVERIFY2(waitUntil(underWay),
                 qPrintable(QStringLiteral("held %1, opened %2, busy pool threads %3")
                                .arg(files->waiting())
                                .arg(files->calls(FaultInjectingAudioFiles::Step::Open))
                                .arg(backgroundPool(BackgroundPriority::UserInitiated).activeThreadCount())));
        // Deleted while its read is held, before the recording is sent.
        w.controller->deleteLine(directed);
        // Released after the deletion, so the read finishes for a line that is gone.
        files->release();
        QUILLORA_WAIT_FOR(w.idle());
        // The speech-to-speech path got nothing: the read ended for a deleted line.
        QCOMPARE(w.f.server.requestCount(stsPath), 0);
        QVERIFY(!w.generating(directed));
        // The deletion does not show as a failure.
        QVERIFY(w.pipeline().generateError() == std::nullopt);
        QVERIFY(w.generatedFiles().isEmpty());
    }

    void aVoiceDirectedLineThatFailsIsTracedAsSpeechToSpeech_data()
    {
        QTest::addColumn<bool>("withRecording");
        QTest::newRow("sent as speech to speech") << true;
        QTest::newRow("spoken from its text for want of a recording") << false;
    }
    void aVoiceDirectedLineThatFailsIsTracedAsSpeechToSpeech()
    {
        QFETCH(bool, withRecording);
        Window w;
        // v2 and voice-directed; with no recording the line is spoken from its text instead.
        Project project = script({QStringLiteral("Directed")}, settings(QStringLiteral("v2"), QStringLiteral("Natural"),
                                                                       0.5, DirectionMode::Voice));
        const SourceRecording recording = recordingNamed(QStringLiteral("line-001-source-0a1b2c3d.wav"));
        if (withRecording) {
            project.lines[0].setSourceRecordings({recording});
            project.lines[0].setActiveSourceId(recording.id);
        }
        QVERIFY(w.open(project));
        QVERIFY(!withRecording || writeFileBytes(w.folder.recording(recording.filename),
                                                 readFileBytes(AudioFixtures::shared().speechWAV())));
        // The failure goes to whichever path the line will use.
        w.f.server.enqueueReply("POST", withRecording ? stsPath : rachelSpeechPath,
                                ScriptedReply::serverError(QStringLiteral("down")));
        const QUuid id = project.lines[0].lineId();
        w.editor->generateRow(id);
        QUILLORA_WAIT_FOR(w.idle());
        // Traced with the [STS] prefix in both cases, because the line is voice-directed even when
        // it falls back to text.
        QCOMPARE(w.output.lines(),
                 QStringList{QStringLiteral("[STS] Generation failed for line %1: HTTP error 500: down").arg(uuidText(id))});
        // The alert is the plain server error either way.
        QCOMPARE(w.pipeline().generateError(), QStringLiteral("ElevenLabs had a problem and couldn't answer. Please "
                                                              "try again later. (HTTP error 500: down)"));
        QVERIFY(!w.generating(id));
    }

    void aLineTakenAwayWhileItGeneratesComesBackIdleOnUndo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("duringUpload");
        QTest::newRow("deleted during the request") << "delete" << false;
        QTest::newRow("cut during the request") << "cut" << false;
        QTest::newRow("split during the request") << "split" << false;
        // Held at the dictionary upload, so the line is taken away before any speech request.
        QTest::newRow("deleted during the dictionary upload") << "delete" << true;
    }
    void aLineTakenAwayWhileItGeneratesComesBackIdleOnUndo()
    {
        QFETCH(QString, command);
        QFETCH(bool, duringUpload);
        Window w;
        Project project = script({QStringLiteral("Stays."), QStringLiteral("Goes away. In two.")});
        // A pronunciation in the second line's text makes this v3 line upload a dictionary first.
        project.pronunciations = {pronounce(QStringLiteral("Goes"), QStringLiteral("Gose"))};
        QVERIFY(w.open(project));
        const QUuid goes = project.lines[1].lineId();
        // The path to hold depends on the row: the dictionary or the speech request.
        const QString held = duringUpload ? dictionaryPath : rachelSpeechPath;
        w.f.server.setHolding(held, true);
        w.editor->generateRow(goes);
        QUILLORA_WAIT_FOR(w.f.server.heldCount(held) == 1);
        QVERIFY(w.generating(goes));
        // Cut and split act on the selection, so the line is selected first.
        w.controller->setSelectedLineIds({goes});
        if (command == u"delete")
            w.controller->deleteLine(goes);
        else if (command == u"cut")
            w.controller->deleteSelectedLines(QStringLiteral("Cut Lines"));
        else
            w.controller->splitLine();
        // All three commands leave no line with this id.
        QVERIFY(!w.controller->line(goes));
        w.f.server.stopHolding(held);
        QUILLORA_WAIT_FOR(w.idle());
        // Held at the upload, the line never reached its speech request; held at the request, it
        // sent one.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), duringUpload ? 0 : 1);
        QVERIFY(!w.pipeline().generateError());
        QVERIFY(w.generatedFiles().isEmpty());

        // One undo brings the line back under its id, not marked as generating.
        w.controller->undoManager().undo();
        QVERIFY(w.controller->line(goes));
        QVERIFY(!w.generating(goes));
        // And it can be generated again at once.
        w.editor->generateRow(goes);
        QUILLORA_WAIT_FOR(w.idle());
        QCOMPARE(w.line(goes).takes().size(), 1);
        QVERIFY(!w.generating(goes));
    }

    void linesThatCannotBeGeneratedAreSkippedSilently()
    {
        Window w;
        Project project = script({QStringLiteral("No voice."), QStringLiteral("Busy."), QStringLiteral("Fine.")});
        // A random voice id that the project does not have, so the line has no voice.
        project.lines[0].setVoiceId(QUuid::createUuid());
        QVERIFY(w.open(project));
        // Marked as generating by hand, so the queue passes over it.
        w.controller->setGenerating(true, project.lines[1].lineId());
        // Includes an id of no line at all.
        QList<QUuid> ids{project.lines[0].lineId(), project.lines[1].lineId(), QUuid::createUuid(),
                         project.lines[2].lineId()};
        for (const QUuid &id : ids)
            w.editor->generateRow(id);
        QUILLORA_WAIT_FOR(w.idle());
        // Only the fine line made a request.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), 1);
        QVERIFY(!w.generating(project.lines[0].lineId()));
        // Skipping leaves the hand-set mark alone.
        QVERIFY(w.generating(project.lines[1].lineId()));
        QCOMPARE(w.line(project.lines[2].lineId()).takes().size(), 1);
        // Skipped lines raise no alert.
        QVERIFY(!w.pipeline().generateError());
    }

    void whatGoesAwayMidGenerationStopsTheRestSafely_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("the whole window") << "window";
        QTest::newRow("the controller") << "controller";
        QTest::newRow("the speech client") << "service";
        QTest::newRow("the editor") << "editor";
    }
    void whatGoesAwayMidGenerationStopsTheRestSafely()
    {
        QFETCH(QString, closing);
        Window w;
        Project project = script({QStringLiteral("One."), QStringLiteral("Two.")});
        // A pronunciation in the first line makes it upload a dictionary before its speech
        // request.
        project.pronunciations = {pronounce(QStringLiteral("One"), QStringLiteral("Won"))};
        QVERIFY(w.open(project));
        const QUuid first = project.lines[0].lineId();
        w.f.server.setHolding(dictionaryPath, true);
        w.f.server.setHolding(rachelSpeechPath, true);
        w.generateSelected({first, project.lines[1].lineId()});
        // The upload is let through once held, so the first line reaches its speech request and is
        // held there.
        QUILLORA_WAIT_FOR(w.f.server.heldCount(dictionaryPath) == 1);
        w.f.server.stopHolding(dictionaryPath);
        QUILLORA_WAIT_FOR(w.f.server.heldCount(rachelSpeechPath) == 1);

        // For the whole window, parts go editor first, then controller, then client, the reverse
        // of how open built them.
        if (closing == u"window" || closing == u"editor")
            w.editor.reset();
        if (closing == u"window" || closing == u"controller")
            w.controller.reset();
        if (closing == u"window" || closing == u"service")
            w.service.reset();
        w.f.server.stopHolding(rachelSpeechPath);
        // Pending events run before and after the held reply is released, so queued deletions and
        // replies are handled.
        processPendingEvents();
        QUILLORA_WAIT_FOR(w.f.server.heldCount(rachelSpeechPath) == 0);
        processPendingEvents();

        // Checks only what still exists: the editor's pipeline and the controller's line state.
        if (w.editor) {
            QVERIFY(w.pipeline().isStopped());
            QVERIFY(!w.pipeline().queue().isActive());
            // After the stop, a row's Generate starts nothing; the request count below shows it.
            w.editor->generateRow(first); // nothing starts any more
            processPendingEvents();
        }
        if (w.controller) {
            QVERIFY(!w.generating(first));
            QVERIFY(w.line(first).takes().isEmpty());
        }
        // Only the first line's request was sent; the second line never started.
        QCOMPARE(w.f.server.requestCount(rachelSpeechPath), 1);
        // The released reply left no take file and no download.
        QVERIFY(w.generatedFiles().isEmpty());
        QVERIFY(w.f.cachedFiles().isEmpty());
    }
};

// QTEST_MAIN creates the application object these tests need, so main-thread checks and event
// processing work.
QTEST_MAIN(TestLineGenerationPipeline)
#include "tst_LineGenerationPipeline.moc"
