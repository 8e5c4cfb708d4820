/*
 * FakePlayback keeps the state a row reads from playback and appends one Call per command, each
 * command also moving that state and emitting changed so the row repaints. RowFixture writes a
 * four-line project into a temporary folder through ProjectStore, copies generated tones in as the
 * takes and the direction recording, and opens a controller on it. makeRow then builds a
 * ScriptLineView over that controller whose recorder factory hands out FakeRecorders that all
 * return one shared file. child and click find a row's named parts and press them, running pending
 * events afterwards.
 */
#pragma once

// What the row's tests share: the window's playback written down, a row over
// a small project of its own, and clicks that let the row refresh.

#include "FakeDirectionRecorder.h"

#include "document/ProjectController.h"
#include "editor/MultiFileDragSourceView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "editor/TakeHistoryPopover.h"
#include "editor/WaveformBarsView.h"
#include "model/ProjectStore.h"
#include "platform/system/UndoManager.h"
#include "platform/formats/UuidText.h"
#include "platform/testing/CapturingTraceSink.h"
#include "service/ElevenLabsService.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/LoopbackSpeechService.h"
#include "service/ServiceTestFixture.h"
#include "ui/testing/PaintedTexts.h"

#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QMimeData>
#include <QPaintEvent>
#include <QtTest>

#include <sys/stat.h>

namespace quillora::test {

// The window's playback as a row sees it, with every command written down.
class FakePlayback final : public ScriptLinePlayback {
public:
    // One command as received: stop leaves the line and path empty, and only seek sets fraction.
    struct Call {
        QString command;
        QUuid lineId;
        QString path;
        double fraction = 0;
    };

    bool isPlaying() const override { return playing; }
    bool isPlayingSequence() const override { return sequence; }
    double playbackProgress() const override { return progress; }
    // generated and current together say which kind of audio is loaded: playLine and seek set
    // generated, playSource clears it, so a line is never current as both at once.
    bool isCurrentGenerated(const QUuid &lineId) const override { return generated && current == lineId; }
    bool isCurrentSourceRecording(const QUuid &lineId) const override { return !generated && current == lineId; }
    // A source recording counts as playing only while it is current and not stopped; stop keeps
    // current, so after it the recording is still current but not playing.
    bool isPlayingSourceRecording(const QUuid &lineId) const override
    {
        return isCurrentSourceRecording(lineId) && playing;
    }
    void playLine(const QUuid &lineId, const QString &path) override
    {
        calls.append({QStringLiteral("playLine"), lineId, path});
        become(lineId, true, true);
    }
    void playSource(const QUuid &lineId, const QString &path) override
    {
        calls.append({QStringLiteral("playSource"), lineId, path});
        become(lineId, false, true);
    }
    void stop(bool resetPlayhead) override
    {
        calls.append({resetPlayhead ? QStringLiteral("stop(reset)") : QStringLiteral("stop"), {}, {}, 0});
        // Only playing changes, so the row still sees which line and which kind of audio was last
        // loaded.
        playing = false;
        emit changed();
    }
    void seek(const QUuid &lineId, const QString &path, double fraction) override
    {
        calls.append({QStringLiteral("seek"), lineId, path, fraction});
        become(lineId, true, true);
    }

    // Tests call this directly to make playback change on its own, without a command being written
    // down.
    void become(const QUuid &lineId, bool isGenerated, bool isPlaying)
    {
        current = lineId;
        generated = isGenerated;
        playing = isPlaying;
        emit changed();
    }

    QList<Call> calls;
    std::optional<QUuid> current;
    bool generated = true;
    bool playing = false;
    // No command touches sequence or progress; a test sets them to put the row into sequence
    // playback or part-way through a line.
    bool sequence = false;
    double progress = 0;
};

// Each take gets a fresh id; only its file name and time come from the caller.
inline Take makeTake(const QString &filename, const QDateTime &at)
{
    Take take;
    take.id = QUuid::createUuid();
    take.filename = filename;
    take.generatedAt = at;
    return take;
}

inline QString voiceColourHex(const QColor &colour)
{
    // Upper-case #RRGGBB, the form the voice colour "#1C9E75" is written in, so the two compare as
    // strings.
    return colour.name(QColor::HexRgb).toUpper();
}

// A project folder with four lines: one with a voice and text, one with two
// takes on disk, one directed by a recording on disk, one without a voice.
struct RowFixture {
    QTemporaryDir folder;
    std::unique_ptr<ProjectController> store;
    // service points at ownService unless a test points it elsewhere before makeRow passes it to a
    // row.
    ElevenLabsService ownService{false};
    ElevenLabsService *service = &ownService;
    ScriptLineActions actions;
    FakePlayback playback;
    QList<QUuid> selected;
    QList<QUuid> generated;
    QUuid plain, takes, directed, noVoice;
    QUuid firstTake, secondTake;
    QString recorderFile;
    QPointer<FakeRecorder> lastRecorder;
    QWidget window;

    RowFixture()
    {
        Project project(QStringLiteral("Rows"));
        project.lines.clear();
        project.tabs.clear();
        ProjectVoice keeper{QUuid::createUuid(), QStringLiteral("voice-keeper"), QStringLiteral("Harriet"),
                            QStringLiteral("Keeper"), QStringLiteral("#1C9E75")};
        project.voices = {keeper};
        const auto line = [&](qint64 order, const QString &text, bool voiced) {
            ProjectLine made(order);
            made.setText(text);
            if (voiced)
                made.setVoiceId(keeper.id);
            return made;
        };
        // Line a opens with a bracketed tag and is voiced by the one cast member.
        ProjectLine a = line(0, QStringLiteral("[whispers] Did you hear that?"), true);
        ProjectLine b = line(1, QStringLiteral("The light has burned for ninety years."), true);
        // Take times are set back from now by two minutes and one minute, so take-2 is the newer
        // and is also the active take.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Take one = makeTake(QStringLiteral("take-1.wav"), now.addSecs(-120));
        Take two = makeTake(QStringLiteral("take-2.wav"), now.addSecs(-60));
        b.setTakes({one, two});
        b.setActiveTakeId(two.id);
        firstTake = one.id;
        secondTake = two.id;
        ProjectLine c = line(2, QStringLiteral("Then who lit it tonight?"), true);
        // The settings start from what the project gives the line, so only directionMode differs
        // from the defaults.
        ProjectLineSettings voiceMode = c.effectiveSettings(project);
        voiceMode.directionMode = DirectionMode::Voice;
        c.setSettings(voiceMode);
        // Its file name matches the tone copied into the recordings folder below, so this
        // recording's audio exists on disk.
        SourceRecording recording{QUuid::createUuid(), QStringLiteral("direction-1.wav"), now, 1.0};
        c.setSourceRecordings({recording});
        c.setActiveSourceId(recording.id);
        ProjectLine d = line(3, QStringLiteral("Nobody was cast for this."), false);
        project.lines = {a, b, c, d};
        project.tabs = {ProjectTab{QUuid::createUuid(), QStringLiteral("Scene"),
                                   {a.lineId(), b.lineId(), c.lineId(), d.lineId()}}};
        project.activeTabId = project.tabs.first().id;
        plain = a.lineId();
        takes = b.lineId();
        directed = c.lineId();
        noVoice = d.lineId();

        const QString projectFolder = folder.filePath(QStringLiteral("Rows"));
        const auto created = ProjectStore::createProject(projectFolder, QStringLiteral("Rows"), project);
        // Without the project folder none of the copies below can work, so the whole run stops
        // here.
        if (!created)
            qFatal("cannot create the project");
        AudioFixtures &audio = AudioFixtures::shared();
        // Tones of 1.5 s and 2.5 s give the two takes different lengths; tone-1 also serves as the
        // direction recording and as the recorder's output.
        const QString tone1 = audio.makeTone(QStringLiteral("tone-1.wav"), 1.5, {});
        const QString tone2 = audio.makeTone(QStringLiteral("tone-2.wav"), 2.5, {});
        const QString generatedFolder = ProjectStore::generatedAudioFolder(projectFolder);
        const QString recordings = ProjectStore::recordingsFolder(projectFolder);
        QFile::copy(tone1, generatedFolder + QStringLiteral("/take-1.wav"));
        QFile::copy(tone2, generatedFolder + QStringLiteral("/take-2.wav"));
        QFile::copy(tone1, recordings + QStringLiteral("/direction-1.wav"));
        // Every FakeRecorder stop returns this path, so the row gets a recording that really
        // exists on disk.
        recorderFile = folder.filePath(QStringLiteral("recorded.wav"));
        QFile::copy(tone1, recorderFile);

        // The controller is opened on the same project value that was written to disk, together
        // with its folder.
        store = std::make_unique<ProjectController>(project, projectFolder);
        // Rows report selecting and generating only by appending to these lists; nothing is
        // selected or generated in the controller by them.
        actions.select = [this](const QUuid &lineId) { selected.append(lineId); };
        actions.generate = [this](const QUuid &lineId) { generated.append(lineId); };
        window.resize(600, 400);
    }

    ScriptLineView *makeRow(const QUuid &lineId, ScriptLineView::Flags flags = {})
    {
        // Every row shares the fixture's controller, service, playback and actions, and is a child
        // of window, which deletes it.
        auto *row = new ScriptLineView(*store, *service, &playback, actions, &window);
        // A recorder is made per request; lastRecorder is a QPointer, so it turns null once the
        // row destroys that recorder.
        row->setRecorderFactory([this]() -> std::unique_ptr<LineDirectionRecorder> {
            auto made = std::make_unique<FakeRecorder>(recorderFile);
            lastRecorder = made.get();
            return made;
        });
        row->setLine(lineId, flags);
        // The height comes from the row itself at width 560, so its contents are laid out as they
        // would be in the list.
        row->setGeometry(0, 0, 560, row->heightForWidth(560));
        window.show();
        row->show();
        // One pass of pending events lets the row's first refresh run before the test looks at it.
        processPendingEvents();
        return row;
    }

    ProjectLine line(const QUuid &lineId) const { return *store->line(lineId); }
    // Dereferences without checking: the line must exist and must have a generated audio URL.
    QString file(const QUuid &lineId) { return *store->generatedAudioURL(line(lineId)); }
};

template <typename T = QWidget>
inline T *child(ScriptLineView *row, const char *name)
{
    // Searches by object name anywhere below the row; a missing part stops the run naming it,
    // rather than leaving a null to crash on later.
    T *found = row->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

inline void click(QWidget *widget, QPoint at = QPoint(-1, -1))
{
    // (-1, -1) means no point was given and the centre is used, so that exact point can never be
    // clicked on purpose.
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    // Events run after the click so whatever refresh it queued has happened before the test
    // checks.
    processPendingEvents();
}

} // namespace quillora::test
