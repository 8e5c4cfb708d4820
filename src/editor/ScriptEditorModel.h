#pragma once

#include "document/LineGenerationPipeline.h"
#include "document/ProjectController.h"
#include "editor/ScriptLineActions.h"
#include "editor/ScriptEditorPlayback.h"
#include "model/SpotOutputMode.h"
#include "platform/system/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class DAWManager;
class ElevenLabsService;
class TagClassifier;

// What the script editor of one project window holds and decides, without
// a widget: the editor's own state (the tab being renamed, drag state,
// hover, focus requests, the sheets' flags), its generation queue, the
// callbacks every row shares, the selection queries, and the operations
// behind the tab strip, the chips, the line list's clicks and keys and the
// Script menu's commands. The widgets map it to Qt; the tests drive it
// directly.
//
// Every change goes through the window's ProjectController. GUI thread
// only; the delayed steps (a chip's single click, the rename field's focus,
// the list taking the keyboard back) run on the injected Clock and look at
// the state again when they fire.
class ScriptEditorModel : public QObject {
    Q_OBJECT

public:
    ScriptEditorModel(ProjectController &store, ElevenLabsService &service, DAWManager &dawManager,
                      ScriptEditorPlayback &playback, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~ScriptEditorModel() override;

    ProjectController &store() const { return *store_; }
    ElevenLabsService &service() const { return *service_; }
    DAWManager &dawManager() const { return *dawManager_; }
    ScriptEditorPlayback &playback() const { return *playback_; }
    Clock &clock() const { return clock_; }
    LineGenerationPipeline &pipeline() { return *pipeline_; }
    LineGenerationQueue &generationQueue() { return pipeline_->queue(); }
    ScriptLineActions &lineActions() { return *lineActions_; }

    // ---- Tab rename, tab and line drags, hover, drops
    const std::optional<QUuid> &editingTabId() const { return editingTabId_; }
    void setEditingTabId(const std::optional<QUuid> &tabId);
    const QString &editingTabName() const { return editingTabName_; }
    void setEditingTabName(const QString &name);

    const std::optional<QUuid> &draggingTabId() const { return draggingTabId_; }
    // Clearing it ends the tab drag: no insertion place, watchdog disarmed.
    void setDraggingTabId(const std::optional<QUuid> &tabId);
    const std::optional<qsizetype> &tabInsertionIndex() const { return tabInsertionIndex_; }
    void setTabInsertionIndex(const std::optional<qsizetype> &index);

    const std::optional<QUuid> &draggingLineId() const { return draggingLineId_; }
    // Clearing it ends the line drag: no insertion place, no pending
    // spring-loaded tab, watchdog disarmed.
    void setDraggingLineId(const std::optional<QUuid> &lineId);
    const std::optional<qsizetype> &lineInsertionIndex() const { return lineInsertionIndex_; }
    void setLineInsertionIndex(const std::optional<qsizetype> &index);
    const std::optional<QUuid> &lineSpringLoadedTabId() const { return lineSpringLoadedTabId_; }
    void setLineSpringLoadedTabId(const std::optional<QUuid> &tabId);
    // The delayed switch to a tab a dragged line hovers; cancelled by
    // cancelLineSpringLoad().
    void setLineSpringLoadWorkItem(std::unique_ptr<ClockTimer> workItem);
    bool hasLineSpringLoadWorkItem() const { return lineSpringLoadWorkItem_ != nullptr; }

    const std::optional<QUuid> &hoveredLineId() const { return hoveredLineId_; }
    // The pointer entered (or left) a row.
    void updateHoveredLine(const QUuid &lineId, bool isHovering);

    bool directionAudioDropIsActive() const { return directionAudioDropIsActive_; }
    void setDirectionAudioDropIsActive(bool active);
    const std::optional<QUuid> &directionAudioDropTargetLineId() const { return directionAudioDropTargetLineId_; }
    void setDirectionAudioDropTargetLineId(const std::optional<QUuid> &lineId);

    // The watchdogs that end a tab or line drag left hanging. The drag
    // support installs them; until then they do nothing.
    struct DragWatchdog {
        std::function<void(const QString &trigger)> fire;
        std::function<void()> disarm;
    };
    DragWatchdog tabDragCleanup;
    DragWatchdog lineDragCleanup;

    // ---- Sheets and alerts
    bool showCustomTagEditor() const { return showCustomTagEditor_; }
    void setShowCustomTagEditor(bool show);
    bool showDeliveryTips() const { return showDeliveryTips_; }
    void setShowDeliveryTips(bool show);
    // The generation alert shows while generateError() holds a message.
    QString generateErrorTitle() const { return pipeline_->generateErrorTitle(); }
    const std::optional<QString> &generateError() const { return pipeline_->generateError(); }
    // The generation alert was closed: the next error starts again from
    // "Generation Failed".
    void dismissGenerateError();
    // The "Spot Failed" alert was closed.
    void dismissSpotError();
    // The tag-category dialog's answers.
    void chooseTagCategory(TagCategory category);
    void cancelTagCategory();

    // ---- Stored preferences (shared with the settings window)
    static QString multiLineSpotOutputModeRaw();
    static bool useAppleIntelligenceForTags();
    // Whether tags without a category may be classified with the on-device
    // model right now.
    bool tagClassificationEnabled();
    // The classifier asked (TagClassifier::shared() unless set).
    void setTagClassifier(TagClassifier &classifier) { tagClassifier_ = &classifier; }
    // Looks at tagClassificationEnabled again; on the first call and on every
    // change, classifies the project's unknown tags on the next turn when
    // it is true. The editor calls it when shown, when its window becomes
    // active and whenever the stored opt-in changes; it runs again by itself
    // when the classifier's model changes availability. A change after the
    // first call redraws the rows, which then choose their editor again.
    void refreshTagClassification();

    // ---- Focus: what the widgets should do with the keyboard
    bool isTabRenameFieldFocused() const { return isTabRenameFieldFocused_; }
    void setTabRenameFieldFocused(bool focused);
    bool isScriptAreaFocused() const { return isScriptAreaFocused_; }
    void setScriptAreaFocused(bool focused);
    // The focus rules of the line list: the keyboard goes back to the list
    // (on the next turn, if still true then) when no line is edited, the
    // rename field has no focus and some line is selected.
    void restoreLineListFocus();
    void focusLineListIfIdle();

    // ---- Selection queries (read afresh on every call)
    QList<ProjectLine> selectedLines() const;
    qsizetype generatedSelectedCount() const;
    qsizetype pendingGenerationCount() const;
    bool allSelectedLinesHaveAudio() const;
    bool isAnySelectedLineGenerating() const;
    QList<PlaybackLine> selectedPlaybackLines() const;
    bool canPlayAll() const;
    QList<QUuid> selectedLineIdsInScriptOrder() const;

    // ---- Generation
    // The per-line step of lines queued together: a line deleted or emptied
    // since it was queued finishes without a request.
    void generateLineIfNotBlank(const QUuid &lineId, std::function<void()> finished);
    // The step that generates one line; the pipeline's unless a test sets one.
    using GenerateStep = std::function<void(const QUuid &lineId, std::function<void()> finished)>;
    void setGenerateLineStep(GenerateStep step) { generateLineStep_ = std::move(step); }
    // A row's Generate button: its line runs next, blank or not.
    void generateRow(const QUuid &lineId);
    // The bar's Generate and the menu's Generate of several lines: the
    // selected lines at the back of the queue, in script order (those
    // without audio, or all once each has audio). A line with text but no
    // voice is left out and named in skippedLinesNotice().
    void generateSelectedLines();
    // The alert that names the lines a Generate left out; shown while set.
    struct Notice {
        QString title;
        QString message;
        friend bool operator==(const Notice &, const Notice &) = default;
    };
    const std::optional<Notice> &skippedLinesNotice() const { return skippedLinesNotice_; }
    void dismissSkippedLinesNotice();

    // ---- Script menu commands (the object names the window meant)
    void handleGenerateSelectedLine(QObject *object);
    void handleSplitSelectedLine(QObject *object);
    // Escape reached the editor: fires the watchdog of a drag in progress.
    void handleEscape();

    // ---- Tabs
    std::optional<qsizetype> currentTabIndex() const;
    bool canShowPreviousTab() const;
    bool canShowNextTab() const;
    void showPreviousTab();
    void showNextTab();
    void addTab();
    void closeTab(const QUuid &tabId);
    // A click on a chip, a jump-menu choice, the arrows: a rename under way
    // takes its text first.
    void selectTab(const QUuid &tabId);
    void switchToTab(const QUuid &tabId);
    void beginTabRename(const QUuid &tabId);
    void endTabRename(const QUuid &tabId, bool commit);
    void duplicateTabAndRename(const QUuid &tabId);
    void scheduleTabRenameFieldFocus();
    void restoreScriptAreaFocusIfIdle();

    // The strip's compact form: the chips no longer fit beside the New Tab
    // button. `available` is the tabs area's width; while compact, 128 more
    // are allowed, so the strip does not flip back and forth at one width.
    static bool tabStripOverflowsFor(double availableWidth, double tabsRowWidth, bool overflowing);
    bool tabStripOverflows() const { return tabStripOverflows_; }
    double tabsRowWidth() const { return tabsRowWidth_; }
    void setTabsRowWidth(double width) { tabsRowWidth_ = width; }
    void updateTabStripOverflow(double availableWidth);
    // Where the tab insertion mark stands during a tab drag, in the strip's
    // coordinates, from the chips' frames; none when the drop would leave
    // the tab where it is.
    std::optional<double> tabInsertionIndicatorX(const QHash<QUuid, QRectF> &tabFrames) const;

    // ---- The line list
    // A click on a row (outside its text editor unless within 0.2 s of a
    // click into it): Shift adds or removes the line, else it alone is
    // selected; a click outside the editor ends editing and gives the list
    // the keyboard.
    void selectRow(const QUuid &lineId);
    // The modifier keys held right now (the application's; tests set one).
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { modifiers_ = std::move(source); }
    enum class ListKey { Space, S, Return, Tab, Up, Down };
    // A key pressed while the list has the keyboard; false passes it on.
    bool handleListKey(ListKey key, Qt::KeyboardModifiers modifiers);
    // Space: stops what plays, else plays the one selected line, else all
    // selected lines when each has audio.
    void toggleSelectionPlayback();
    // "s": the selected lines into the running DAW; failures go to the
    // controller's spotError.
    void spotSelectedLines();
    void addLine();
    bool showsLineInsertionIndicator(qsizetype index) const;
    void cancelLineSpringLoad();

    // The delay between the two clicks of a double click.
    static std::chrono::milliseconds doubleClickInterval();

signals:
    void editingTabIdChanged();
    void editingTabNameChanged();
    void draggingTabIdChanged();
    void tabInsertionIndexChanged();
    void draggingLineIdChanged();
    void lineInsertionIndexChanged();
    void lineSpringLoadedTabIdChanged();
    void hoveredLineIdChanged();
    void directionAudioDropChanged();
    void showCustomTagEditorChanged();
    void showDeliveryTipsChanged();
    void tabStripOverflowsChanged();
    void isTabRenameFieldFocusedChanged();
    void isScriptAreaFocusedChanged();
    // The stored preference changed, here or in any other window.
    void multiLineSpotOutputModeChanged();
    void useAppleIntelligenceForTagsChanged();
    void skippedLinesNoticeChanged();

private:
    void activeTabMayHaveChanged();
    void recordingsMayHaveChanged();
    static bool isBlank(const QString &text);

    QPointer<ProjectController> store_;
    ElevenLabsService *service_;
    DAWManager *dawManager_;
    ScriptEditorPlayback *playback_;
    Clock &clock_;
    LineGenerationPipeline *pipeline_;
    ScriptLineActions *lineActions_;
    GenerateStep generateLineStep_;
    TagClassifier *tagClassifier_ = nullptr;
    std::function<Qt::KeyboardModifiers()> modifiers_;

    std::optional<QUuid> editingTabId_;
    QString editingTabName_;
    std::optional<QUuid> draggingTabId_;
    std::optional<qsizetype> tabInsertionIndex_;
    double tabsRowWidth_ = 0;
    bool tabStripOverflows_ = false;
    std::optional<QUuid> draggingLineId_;
    std::optional<QUuid> hoveredLineId_;
    std::optional<qsizetype> lineInsertionIndex_;
    std::optional<QUuid> lineSpringLoadedTabId_;
    std::unique_ptr<ClockTimer> lineSpringLoadWorkItem_;
    bool directionAudioDropIsActive_ = false;
    std::optional<QUuid> directionAudioDropTargetLineId_;
    bool showCustomTagEditor_ = false;
    bool showDeliveryTips_ = false;
    bool isTabRenameFieldFocused_ = false;
    bool isScriptAreaFocused_ = false;
    std::optional<Notice> skippedLinesNotice_;

    // What the change reactions compare with.
    std::optional<QUuid> lastActiveTabId_;
    QList<std::optional<QUuid>> lastActiveSourceIds_;
    // The classification task: the value it was started for, and its
    // number (a newer one makes an older one do nothing).
    std::optional<bool> lastTagClassificationEnabled_;
    QPointer<TagClassifier> watchedClassifier_;
    quint64 tagClassificationRun_ = 0;
};

} // namespace quillora
