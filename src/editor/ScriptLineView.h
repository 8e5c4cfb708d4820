#pragma once

#include "editor/LineDirectionRecorder.h"
#include "editor/RowPaintedButton.h"
#include "editor/ScriptLineActions.h"
#include "editor/ScriptLineRowState.h"
#include "editor/ScriptLinePlayback.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class CoalescedRefresh;
class ElevenLabsService;
class LineRuntimeObserver;
class MultiFileDragSourceView;
class PlaybackController;
class ProjectController;
class ScriptTextContainer;
class ScriptTextView;
class WaveformBarsView;

// The vertical places of a row's parts at a width, the same for the
// widget and for the list that measures rows it has not made. All in
// device-independent pixels from the row's top.
struct ScriptLineRowGeometry {
    struct Band {
        int top = 0;
        int height = 0;
        bool shown = false;
        int bottom() const { return top + height; }

        friend bool operator==(const Band &, const Band &) = default;
    };
    int contentLeft = 0;
    int contentWidth = 0;
    Band header;
    Band editor;
    Band directionStrip; // caption and the strip's row
    Band recordButton;
    Band generateRow;
    Band status;
    int captionHeight = 0; // of "DIRECTION" and "GENERATED"
    int height = 0;

    // The text view's width inside the editor frame.
    int textWidth() const;
    static ScriptLineRowGeometry compute(const ScriptLineRowState &state, int width, int textHeight, double uiScale);

    friend bool operator==(const ScriptLineRowGeometry &, const ScriptLineRowGeometry &) = default;
};

// The row of one script line: voice stripe, header (voice button, direction
// mode), text editor, direction section (DIRECTION strip and record button),
// Generate button with the take chip, and the status area (generating
// placeholder, GENERATED strip with seeking and drag-out, or the voice
// hint). It keeps no copy of the line: every refresh reads the controller,
// every change goes back through it. Rows are realised only near the
// viewport and re-pointed with setLine(); a row listens only to its own
// line's runtime signal.
class ScriptLineView : public QWidget {
    Q_OBJECT

public:
    struct Flags {
        bool isSelected = false;
        bool isDragGhost = false;
        bool isDirectionAudioDropActive = false;
        bool isDirectionAudioDropTargeted = false;

        friend bool operator==(const Flags &, const Flags &) = default;
    };

    // The window's playback controller (none: the row plays nothing).
    ScriptLineView(ProjectController &store, ElevenLabsService &service, PlaybackController *playback,
                   ScriptLineActions &actions, QWidget *parent = nullptr);
    // A row over another playback (tests).
    ScriptLineView(ProjectController &store, ElevenLabsService &service, ScriptLinePlayback *playback,
                   ScriptLineActions &actions, QWidget *parent = nullptr);
    ~ScriptLineView() override;

    // Points the row at a line (or the same line with new flags). A row
    // pointed elsewhere while it records hands the recording to the line it
    // was made for.
    void setLine(const QUuid &lineId, const Flags &flags);
    const QUuid &lineId() const { return lineId_; }
    const Flags &flags() const { return flags_; }

    // The row's height for a line at a width, without a widget.
    static int heightFor(ProjectController &store, const QUuid &lineId, int width, double uiScale);

    // How the row makes its recorder on the first recording (tests give a
    // stand-in); the actions' factory, else the application's recorder,
    // unless set.
    void setRecorderFactory(LineDirectionRecorderFactory factory) { recorderFactory_ = std::move(factory); }
    LineDirectionRecorder *recorder() const { return recorder_.get(); }

    // The files a drag from the GENERATED strip's handle offers: a copy of
    // the line's audio (or of the selected lines' audio joined) in the
    // drag-out folder; nothing when there is none or the copy failed.
    QStringList makeDragExportFiles();

    // What the row shows now.
    const ScriptLineRowState &state() const { return state_; }
    const ScriptLineRowGeometry &geometry() const { return geometry_; }
    ScriptTextContainer *editor() const { return editor_; }
    QWidget *takeHistory() const { return takeHistory_; }
    // Applies a voice chosen in the voice chooser to the line it was opened
    // for.
    static void applyChosenVoice(ProjectController &store, ElevenLabsService &service, const QUuid &lineId,
                                 const ChosenVoice &voice);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Refreshes now instead of on the next event-loop turn.
    void refreshNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void followPlayback();
    void scheduleRefresh();
    void refresh();
    void layoutChildren();
    // The height of the line's text in the row `width` wide: from the
    // editor's document where it is laid out at that width, else from the
    // line's text as heightFor measures it. Never the height the editor
    // last reported, which lags behind its width.
    int textHeightAt(int width) const;
    ScriptLineRowInputs readInputs();
    void chooseEditor(bool tagAware);
    void updateEditor();
    void releaseRecorder(bool handOver);
    // Tells the document that this row's recording no longer runs here.
    void endRecordingRegistration();

    // Actions.
    void toggleDirectionMode();
    void toggleDirectionRecording();
    void toggleDirectionPlayback();
    void removeDirectionAudio();
    void generate();
    void toggleTakeHistory();
    void toggleGeneratedPlayback();
    void seekGenerated(double x, double width);
    void openVoiceChooser();
    void beginEditing();
    void endEditing();

    QPointer<ProjectController> store_;
    ElevenLabsService &service_;
    std::unique_ptr<ScriptLinePlayback> ownPlayback_;
    QPointer<ScriptLinePlayback> playback_;
    ScriptLineActions &actions_;
    LineDirectionRecorderFactory recorderFactory_;
    std::unique_ptr<LineDirectionRecorder> recorder_;
    // The document's key for the recording under way, while one runs.
    std::optional<quint64> recordingKey_;
    QUuid lineId_;
    Flags flags_;
    ScriptLineRowState state_;
    ScriptLineRowGeometry geometry_;
    QColor voiceColor_;
    bool playbackWasCurrent_ = false;
    bool sequenceWasPlaying_ = false;
    bool tagAware_ = false;
    // The line is the one being edited (its field's border shows it).
    bool isEditing_ = false;
    double uiScale_ = 1.0;
    std::unique_ptr<CoalescedRefresh> refresh_;
    LineRuntimeObserver *runtime_ = nullptr;

    RowPaintedButton *voiceButton_ = nullptr;
    RowPaintedButton *modeButton_ = nullptr;
    ScriptTextContainer *editor_ = nullptr;
    RowPaintedButton *directionPlayButton_ = nullptr;
    WaveformBarsView *directionWaveform_ = nullptr;
    RowPaintedButton *removeDirectionButton_ = nullptr;
    RowPaintedButton *recordButton_ = nullptr;
    RowPaintedButton *generateButton_ = nullptr;
    RowPaintedButton *takeChip_ = nullptr;
    // The line's last generation failed: a mark beside the button.
    QWidget *failureMark_ = nullptr;
    RowPaintedButton *generatedPlayButton_ = nullptr;
    WaveformBarsView *generatedWaveform_ = nullptr;
    MultiFileDragSourceView *dragHandle_ = nullptr;
    QPointer<QWidget> takeHistory_;
    QTimer *spinner_ = nullptr;
};

} // namespace quillora
