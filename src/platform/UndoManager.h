#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace quillora {

// An undo history in the manner of a document undo manager: callers register
// closures that put something back, grouped into steps; undoing a step runs
// its closures in reverse order, and whatever they register meanwhile becomes
// the redo step (and, while redoing, the next undo step again), so undo and
// redo alternate without limit.
//
// Grouping by event (on by default): the first registration at grouping level
// 0 opens a group that closes at the end of the current event-loop turn (a
// queued call on this object), so everything registered while one user event
// is handled is one step. The step is named by the last setActionName() of
// the turn. While undoing or redoing, the step that collects the registrations
// keeps the name of the step being undone or redone; setActionName() is then
// ignored.
//
// No limit on the number of steps. GUI thread only.
class UndoManager : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool groupsByEvent) { groupsByEvent_ = groupsByEvent; }

    // How many groups are open (including the one of the current event).
    int groupingLevel() const { return groupingLevel_; }
    void beginUndoGrouping();
    // Closes the innermost group; closing the outermost one makes it a step.
    void endUndoGrouping();

    // Registers one closure. It runs only while `target` (when given) lives.
    // Outside undo and redo a registration clears the redo steps.
    void registerUndo(QObject *target, Action action);
    // Names the step being built (shown as "Undo <name>").
    void setActionName(const QString &name);

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo <name>" or "Undo"; "Redo <name>" or "Redo".
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;
    bool isUndoing() const { return mode_ == Mode::Undoing; }
    bool isRedoing() const { return mode_ == Mode::Redoing; }

    // Undoes (redoes) the latest step. An open group of the current event is
    // closed first; with a group opened by a caller still open, nothing runs.
    void undo();
    void redo();

    // Forgets every step.
    void removeAllActions();

    qsizetype undoStepCount() const { return qsizetype(undoSteps_.size()); }
    qsizetype redoStepCount() const { return qsizetype(redoSteps_.size()); }

signals:
    // Something a menu shows changed: a step was added, undone or redone, or
    // the name of the open step changed.
    void stateChanged();

private:
    struct Registration {
        QPointer<QObject> target;
        bool hasTarget = false;
        Action action;
    };
    struct Step {
        QString actionName;
        std::vector<Registration> registrations;
    };
    enum class Mode { Normal, Undoing, Redoing };

    void openEventGroup();
    void closeEventGroup();
    void runLatest(std::vector<Step> &steps, Mode mode, const char *refusal);
    void run(Step &step, Mode mode);
    std::vector<Step> &destination();

    bool groupsByEvent_ = true;
    int groupingLevel_ = 0;
    bool eventGroupOpen_ = false;
    bool eventGroupClosePending_ = false;
    Mode mode_ = Mode::Normal;
    Step open_;
    std::vector<Step> undoSteps_;
    std::vector<Step> redoSteps_;
};

} // namespace quillora
