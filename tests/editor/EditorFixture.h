#pragma once

#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptEditorView.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"

#include <QtTest>

#include <memory>

namespace quillora::test {

// The window's playback as the editor uses it, recording what it is asked.
class RecordingPlayback final : public ScriptEditorPlayback {
public:
    bool playing = false;
    bool sequence = false;
    QStringList calls;

    bool isPlaying() const override { return playing; }
    bool isPlayingSequence() const override { return sequence; }
    void stop(bool resetPlayhead) override
    {
        calls << (resetPlayhead ? QStringLiteral("stop, reset") : QStringLiteral("stop, keep"));
        become(false, false);
    }
    void playLine(const PlaybackLine &line) override
    {
        calls << QStringLiteral("play ") + line.url;
        become(true, false);
    }
    void playAll(const QList<PlaybackLine> &lines) override
    {
        QStringList urls;
        for (const PlaybackLine &line : lines)
            urls << line.url;
        calls << QStringLiteral("play all ") + urls.join(u',');
        become(true, true);
    }
    // What plays changed, by a command or on its own (a sequence ended).
    void become(bool isPlaying, bool isSequence)
    {
        playing = isPlaying;
        sequence = isSequence;
        emit changed();
    }
};

// A project of tabs of lines ("Tab 1" holding "Line 1"...), every line
// voiced by one cast member; the first tab is active.
inline Project editorProject(const QList<int> &linesPerTab)
{
    Project project(QStringLiteral("Editor"));
    project.lines.clear();
    project.tabs.clear();
    const ProjectVoice voice{QUuid::createUuid(), QStringLiteral("voice-1"), QStringLiteral("Ann"),
                             QStringLiteral("Narrator"), QStringLiteral("#1C9E75")};
    project.voices = {voice};
    qint64 order = 0;
    for (qsizetype t = 0; t < linesPerTab.size(); ++t) {
        ProjectTab tab{QUuid::createUuid(), QStringLiteral("Tab %1").arg(t + 1), {}};
        for (int i = 0; i < linesPerTab.at(t); ++i) {
            ProjectLine line(order++);
            line.setText(QStringLiteral("Line %1").arg(i + 1));
            line.setVoiceId(voice.id);
            project.lines.append(line);
            tab.lineIds.append(line.lineId());
        }
        project.tabs.append(tab);
    }
    project.activeTabId = project.tabs.first().id;
    return project;
}

// One project window's editor state: the document controller (with a fake
// clock and no waveform reading), a speech client without a key, the
// spotting service, recording playback and the editor's model.
struct EditorModelFixture {
    explicit EditorModelFixture(const Project &project)
        : controller(std::make_unique<ProjectController>(project, std::nullopt, clock,
                                                         [](const QString &, int) { return QList<float>(); })),
          service(std::make_unique<ElevenLabsService>(false)), daw(std::make_unique<DAWManager>()),
          model(std::make_unique<ScriptEditorModel>(*controller, *service, *daw, playback, clock))
    {
        model->setModifierSource([this] { return modifiers; });
    }

    ProjectController &store() { return *controller; }
    QList<QUuid> lineIds() const
    {
        QList<QUuid> ids;
        for (const ProjectLine &line : controller->scriptLines())
            ids << line.lineId();
        return ids;
    }
    QUuid lineAt(qsizetype index) const { return controller->scriptLines().at(index).lineId(); }
    QUuid tabAt(qsizetype index) const { return controller->project().tabs.at(index).id; }
    // The line now has generated audio (a file in its runtime state).
    void giveAudio(const QUuid &lineId, const QString &file)
    {
        LineRuntimeState state = controller->runtimeState(lineId).value_or(LineRuntimeState{});
        state.generatedAudioURL = file;
        controller->setRuntimeState(state, lineId);
    }
    void setText(const QUuid &lineId, const QString &text)
    {
        controller->updateLine(lineId, [&](ProjectLine &line) { line.setText(text); });
    }

    FakeClock clock;
    RecordingPlayback playback;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<ElevenLabsService> service;
    std::unique_ptr<DAWManager> daw;
    std::unique_ptr<ScriptEditorModel> model;
};

// The same in a real editor view, shown in a window of its own; over a
// project folder, a speech client and the window's playback controller
// when given. The editor's own keys and bar play through the recording
// stand-in, or through that controller as in a project window.
struct EditorViewFixture {
    enum class EditorPlayback { Recording, WindowsController };
    explicit EditorViewFixture(const Project &project, QSize size = QSize(900, 640),
                               const std::optional<QString> &folder = std::nullopt,
                               ElevenLabsService *client = nullptr, PlaybackController *playbackController = nullptr,
                               EditorPlayback editorPlayback = EditorPlayback::Recording)
        : controller(std::make_unique<ProjectController>(project, folder, clock,
                                                         [](const QString &, int) { return QList<float>(); })),
          service(client ? nullptr : std::make_unique<ElevenLabsService>(false)), daw(std::make_unique<DAWManager>())
    {
        ScriptEditorPlayback *keys = editorPlayback == EditorPlayback::Recording ? &playback : nullptr;
        view = new ScriptEditorView(ScriptEditorEnvironment{*controller, client ? *client : *service, *daw,
                                                            playbackController, keys, &clock});
        view->resize(size);
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(QTest::qWaitForWindowActive(view));
        settle();
    }
    ~EditorViewFixture() { delete view; }

    ScriptEditorModel &model() { return view->model(); }
    ProjectController &store() { return *controller; }
    // Lets the queued refreshes and focus moves happen.
    static void settle()
    {
        for (int turn = 0; turn < 4; ++turn)
            processPendingEvents();
    }
    // Moves the fake clock on and lets what fell due happen.
    void pass(std::chrono::milliseconds time)
    {
        clock.advance(time);
        settle();
    }

    FakeClock clock;
    RecordingPlayback playback;
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<ElevenLabsService> service;
    std::unique_ptr<DAWManager> daw;
    ScriptEditorView *view = nullptr;
};

} // namespace quillora::test
