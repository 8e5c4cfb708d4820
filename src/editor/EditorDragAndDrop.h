#pragma once

#include "document/ProjectControllerError.h"
#include "model/Project.h"
#include "platform/system/Clock.h"
#include "platform/logging/SystemLogger.h"

#include <QHash>
#include <QMimeData>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QDrag;
class QDragMoveEvent;
class QDropEvent;
class QWidget;
class QWindow;

namespace quillora {

class ScriptEditorModel;
class ScriptLineListView;
class ScriptTabStrip;

// ---- The reorder payload of tab and line drags

// The drag type of tab and line drags: the dragged tab's or line's id as
// upper-case UUID text in UTF-8, nothing else.
inline const QString reorderMimeType = QStringLiteral("com.quillora.reorder");

// Made only by our own drags, so a drop target can tell a payload from this
// process (an instance of this class) from bytes another program offers
// under the same type (Qt hands those over as its own QMimeData).
// It lists no format, so other programs are never offered the id (a drop
// within this process reads the bytes from the instance itself).
class ReorderMimeData : public QMimeData {
    Q_OBJECT

public:
    explicit ReorderMimeData(const QUuid &id);

    QStringList formats() const override { return {}; }
};

QMimeData *makeReorderMimeData(const QUuid &id);
// The id a drop carries, only when the payload was made by this process and
// its bytes are one UUID; none for anything else.
std::optional<QUuid> ownReorderPayload(const QMimeData *mimeData);

// ---- Where a drop would land

// The gap a dragged line would take at height y of the list: before the
// first framed row whose middle lies below y, else after the last framed row
// (at most the line count); the line count when no row has a frame.
qsizetype lineInsertionIndexForY(double y, const QList<ProjectLine> &lines, const QHash<QUuid, QRectF> &rowFrames);
// The gap a dragged tab would take at x in the strip: before the first
// framed chip whose middle lies right of x, else the tab count.
qsizetype tabInsertionIndexForX(double x, const QList<ProjectTab> &tabs, const QHash<QUuid, QRectF> &tabFrames);

// Audio files that may be dropped on a row as direction audio.
bool isImportableAudioFileName(const QString &path);
// The one local audio file a drop offers, if it offers exactly that.
std::optional<QString> droppedAudioFile(const QMimeData *mimeData);
// The alert's message for a dropped file that could not be imported: a
// fixed text by the kind of failure, never the failure's own words.
QString droppedAudioImportMessage(const ProjectControllerError &error);

// ---- The watchdog of a drag whose end is never reported

// Armed when a tab or line drag starts: a mouse press anywhere in the
// application, a release (after 0.25 s, room for the drop to finish first),
// Escape, the application or a window losing focus, or 30 s without a new
// arming end the drag unless it has ended already. Every deferred cancel
// carries the arming it was scheduled for, so it never ends a later drag.
// It only watches events, never consumes one. GUI thread only.
class DragCleanupController : public QObject {
    Q_OBJECT

public:
    enum class Kind { Tab, Line };
    DragCleanupController(ScriptEditorModel &model, Kind kind, Clock &clock, QObject *parent = nullptr);
    ~DragCleanupController() override;

    static constexpr std::chrono::milliseconds timeout{30000};
    static constexpr std::chrono::milliseconds releaseDeferral{250};

    void arm();
    void disarm();
    bool isArmed() const { return armed_; }
    // Schedules the cancel step for the current arming: after `delay`, or
    // on the next turn.
    void fire(const QString &trigger, bool forced, std::chrono::milliseconds delay = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void forceCancel(const QString &trigger, bool forced, quint64 arming);
    std::optional<QUuid> draggingId() const;
    bool insertionIndexIsEmpty() const;

    ScriptEditorModel &model_;
    Kind kind_;
    Clock &clock_;
    SystemLogger logger_;
    bool armed_ = false;
    quint64 arming_ = 0;
    std::unique_ptr<ClockTimer> timeout_;
    QList<QMetaObject::Connection> observers_;
    QPointer<QWindow> keyWindow_;
};

// ---- The drags and drop targets of one script editor

// Starts tab drags (from a chip) and line drags (from a row's handle), and
// is the drop target of the tab strip (tabs reordered, lines dropped onto a
// tab: spring-loaded after 0.75 s, copied with Alt) and of the line list
// (lines reordered or copied, audio files dropped onto a row as direction
// audio). Writes the editor's drag state only through its model.
class EditorDragAndDrop : public QObject {
    Q_OBJECT

public:
    // `view` is the editor holding `tabs` and `lines`: the drags' source
    // and the owner of this object.
    EditorDragAndDrop(QWidget &view, ScriptEditorModel &model, ScriptTabStrip &tabs, ScriptLineListView &lines,
                      Clock &clock);
    ~EditorDragAndDrop() override;

    static constexpr std::chrono::milliseconds springLoadDelay{750};

    DragCleanupController &lineWatchdog() { return *lineWatchdog_; }

    // Runs a prepared drag; QDrag::exec (blocking) unless a test sets one.
    using DragPerformer = std::function<void(QDrag *drag)>;
    void setDragPerformer(DragPerformer performer) { performer_ = std::move(performer); }
    // The modifier keys held right now (the application's; tests set them).
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { modifiers_ = std::move(source); }

    // The drag of a line (its handle) or a tab (its chip) begins.
    void beginLineDrag(const QUuid &lineId);
    void beginTabDrag(const QUuid &tabId);
    // What the drag shows under the pointer.
    QPixmap lineDragPreview(const QUuid &lineId) const;
    // A tab's: its name on a small rounded chip.
    QPixmap tabDragPreview(const QUuid &tabId) const;

    // The drop targets' handlers, in the widgets' own coordinates; public
    // so tests can hand them synthesised events.
    void listDragMove(QDragMoveEvent *event, bool entering);
    void listDragLeave();
    void listDrop(QDropEvent *event);
    void stripDragMove(QDragMoveEvent *event, bool entering);
    void stripDragLeave();
    void stripDrop(QDropEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::KeyboardModifiers modifiers() const;
    bool wantsCopy(const QDropEvent *event) const;
    std::optional<QUuid> lineAt(const QPoint &viewportPosition) const;
    std::optional<QUuid> tabAt(const QPointF &stripPosition) const;
    QHash<QUuid, QRectF> rowFrames() const;
    void enterTab(const std::optional<QUuid> &tabId);
    void springLoad(const QUuid &tabId);
    void runDrag(QDrag *drag);
    void dragEnded(SystemLogger &logger, bool tab);
    void endDirectionAudioHighlight();

    QWidget &view_;
    ScriptEditorModel &model_;
    ScriptTabStrip &tabs_;
    ScriptLineListView &lines_;
    Clock &clock_;
    SystemLogger lineLogger_;
    SystemLogger tabLogger_;
    std::unique_ptr<DragCleanupController> tabWatchdog_;
    std::unique_ptr<DragCleanupController> lineWatchdog_;
    DragPerformer performer_;
    std::function<Qt::KeyboardModifiers()> modifiers_;
    std::optional<QUuid> hoveredTabId_;
    // A press on a chip or a handle that may become a drag.
    struct Press {
        QPointer<QObject> source;
        QPointF globalPosition;
        QUuid id;
        bool isTab = false;
    };
    std::optional<Press> press_;
};

} // namespace quillora
