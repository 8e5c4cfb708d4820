#pragma once

#include "document/TextRange.h"
#include "editor/ScriptEditorModel.h"
#include "ui/ApplicationHooks.h"
#include "ui/DialogPresenter.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QVBoxLayout;

namespace quillora {

class DAWManager;
class ElevenLabsService;
class PlaybackController;
class ProjectController;
class ScriptLineListView;
class ScriptTabStrip;
class EditorDragAndDrop;
class SelectionActionBar;
class TagPaletteView;
class InWindowCard;
class WindowCards;

// Where the window's cards go (the tag category question and the alerts
// that came by themselves, one column placed as one card), in the
// coordinates of the widget they lie in: over the line list's lower right;
// where that hides the text of the line being typed (every row of it that
// shows), above that text or below it inside the list, else outside the
// list anywhere in `room` (the window) above, below or beside it; where it
// fits nowhere clear of the whole text, clear of the caret's row.
struct TagQuestionPlacement {
    static constexpr int margin = 16;

    QRect list;
    QRect room;
    QSize card;
    // The text of the line (or field) being typed, as far as it shows.
    std::optional<QRect> typed;
    // The caret's row of that text, across the text's width.
    std::optional<QRect> caretRow;

    QRect place() const;
};

// What a project window gives its script editor.
struct ScriptEditorEnvironment {
    ProjectController &store;
    ElevenLabsService &service;
    DAWManager &dawManager;
    // The window's playback controller; the rows play through it.
    PlaybackController *playbackController = nullptr;
    // What the editor's own keys and tab switches use of playback: the
    // window's controller when none is given (tests give a stand-in).
    ScriptEditorPlayback *playback = nullptr;
    Clock *clock = nullptr;
};

// The main editing surface of a project window: the tab strip, a divider,
// the line list, the place of the tag palette and the bar for the selected
// lines, stacked top to bottom. It presents the "Custom Tags" sheet, the
// tag category question (a card over the line list that never takes the
// keyboard) and the generation, "Spot Failed" and "Export Failed" alerts,
// carries out the Script menu's Generate and Split commands meant for its
// window, and hands Escape to the drag watchdogs.
//
// Each editor has its own generation queue, callbacks and drag state (its
// ScriptEditorModel), so two windows generate and drag independently.
class ScriptEditorView : public QWidget {
    Q_OBJECT

public:
    explicit ScriptEditorView(const ScriptEditorEnvironment &environment, QWidget *parent = nullptr);
    ~ScriptEditorView() override;

    ScriptEditorModel &model() { return *model_; }
    ScriptTabStrip *tabBar() const { return tabBar_; }
    ScriptLineListView *lineList() const { return lineList_; }
    // The bar for the selected lines, with its frame (paddings, background,
    // the divider along its top).
    QWidget *selectionActionBar() const { return selectionBar_; }

    TagPaletteView *tagPalette() const { return tagPalette_; }
    SelectionActionBar *selectionActionBarContent() const { return selectionBarContent_; }
    // Tab and line drags and the drop targets of the strip and the list.
    EditorDragAndDrop &dragAndDrop() const { return *dragAndDrop_; }

    // The sheet and the question shown now, if any.
    QDialog *customTagEditorSheet() const { return customTagSheet_; }
    QWidget *tagCategoryQuestion() const { return tagCategoryQuestion_; }

    // The question about a recording that writing cut short: keep what was
    // recorded as the line's direction audio, or discard it.
    static AlertRequest interruptedRecordingAlert(const ProjectController::InterruptedRecording &recording);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The selection of the selected line's editor when it has the window's
    // focus; none otherwise.
    std::optional<TextRange> focusedLineEditorSelection() const;
    void presentCustomTagEditor();
    // Shows the controller's pending category question at once, whatever
    // the user is typing; closes the card of one answered or replaced.
    void presentTagCategoryDialog();
    // The window's cards (the question's, the alerts') at the line list's
    // lower right, or where they hide nothing of the text being typed
    // (TagQuestionPlacement).
    void placeCards();
    void layCards(const QList<InWindowCard *> &cards);
    // The cards of the window the editor is in, told how this editor places
    // them and when Escape may reach them.
    WindowCards &windowCards();
    // The text field whose text the card keeps clear of: the line last
    // typed into while its row shows (the keyboard may have gone into the
    // card or back to the list), or the other field typed into.
    QWidget *typedText() const;
    // Escape reaches the window's first card (the question cancels, an
    // alert takes the keyboard) while no key of it can be meant for
    // something else: no line is being edited, no drag runs and the
    // keyboard is in no text field (inside a card, the card has it).
    void updateCardEscape();
    bool escapeMayReachCards() const;
    // The keyboard moved: the card follows the field now typed into.
    void followKeyboard(QWidget *now);
    void followEditingLine();
    void presentGenerateError();
    void presentSpotError();
    void presentExportError();
    void presentAudioStoreFailure();
    // Asks whether to keep a recording that writing cut short.
    void presentInterruptedRecording();
    void presentCustomTagSaveFailure();
    void presentPlaybackFailure(const QString &message);
    void presentSkippedLinesNotice();
    // A warning (or another kind) with one "OK" button; `closed` runs when
    // it closes. A failure of work that went on in the background comes by
    // itself (AlertRequest::comesByItself).
    AlertTextsUpdate presentErrorAlert(const QString &title, const QString &message, std::function<void()> closed,
                                       QMessageBox::Icon icon = QMessageBox::Warning, bool comesByItself = true);
    // A failure's alert, once while it stands: `shown` marks it on screen,
    // `dismiss` clears the failure when the alert closes.
    void presentFailureOnce(const std::optional<QString> &message, const QString &title, bool &shown,
                            std::function<void()> dismiss);

    std::unique_ptr<ScriptEditorPlayback> ownPlayback_;
    ScriptEditorModel *model_;
    ScriptTabStrip *tabBar_;
    ScriptLineListView *lineList_;
    QVBoxLayout *tagToolbarSlot_;
    QWidget *selectionBar_;
    QHBoxLayout *selectionBarLayout_;
    TagPaletteView *tagPalette_;
    SelectionActionBar *selectionBarContent_;
    EditorDragAndDrop *dragAndDrop_;
    QPointer<QDialog> customTagSheet_;
    QPointer<QWidget> tagCategoryQuestion_;
    QUuid tagCategoryQuestionRequest_;
    QPointer<WindowCards> cards_;
    // The last text field of this editor the keyboard was in, and the line
    // it belongs to (none: the tab's name field). Rows are re-pointed as the
    // list scrolls, so a line's field is found through its line.
    QPointer<QWidget> typedField_;
    std::optional<QUuid> typedLine_;
    // A line is being edited (as the controller last said).
    bool editingLine_ = false;
    bool generateAlertShown_ = false;
    // New texts for the generation alert while it shows.
    AlertTextsUpdate generateAlertTexts_;
    bool spotAlertShown_ = false;
    bool exportAlertShown_ = false;
    bool audioStoreAlertShown_ = false;
    bool interruptedRecordingAlertShown_ = false;
    bool customTagAlertShown_ = false;
    bool playbackAlertShown_ = false;
    bool skippedLinesAlertShown_ = false;
    // The keyboard's and the input method's moves, which also come while
    // this editor, its window or its controller is being destroyed. Last,
    // so they end before any other member goes.
    ApplicationHooks hooks_;
};

} // namespace quillora
