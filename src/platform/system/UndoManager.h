#pragma once

#include <QEvent>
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
// 0 opens a group. A group opened while a user input event (a key, a click,
// a shortcut, ...) is delivered closes when that event's delivery ends, so
// what one user event registers is one step and two quick key commands are
// two, even when both events were queued before the first was handled. Any
// other group closes at the end of the current event-loop turn (a queued call
// on this object). Knowing where an input event ends takes the application's
// notify(): the application object is an UndoGroupingApplication (without
// it, every group closes at the end of its turn). The step is named by the
// last setActionName() of the group. While undoing or redoing, the step that
// collects the registrations keeps the name of the step being undone or
// redone; setActionName() is then ignored.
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
    // Ends the current event's group now: what it holds becomes a step, and
    // what the same event registers next starts another. Nothing while a
    // caller's own group is open, or while undoing or redoing.
    void endEventGroup();

    // Registers one closure. It runs only while `target` (when given) lives.
    // Outside undo and redo a registration clears the redo steps.
    void registerUndo(QObject *target, Action action);
    // Names the step being built.
    void setActionName(const QString &name);

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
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
    friend class UndoEventScope;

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
    // Closes the event group at the end of a user input event; one a
    // caller's own group keeps open waits for the end of its turn.
    void closeEventGroupOfInput();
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

// The delivery of one event, as the undo managers of its thread see it: an
// outermost delivery of a user input event (none other is under way in the
// same event loop) first closes the event groups still open from earlier
// work, and closes the groups opened while it is delivered when it ends.
class UndoEventScope {
public:
    explicit UndoEventScope(const QEvent *event);
    ~UndoEventScope();
    UndoEventScope(const UndoEventScope &) = delete;
    UndoEventScope &operator=(const UndoEventScope &) = delete;

    // Whether events of the type come from the user's hands.
    static bool isUserInput(QEvent::Type type);

private:
    static void closeOpenEventGroups();

    bool userInput_ = false;
};

// An application type (QCoreApplication, QGuiApplication, QApplication) whose
// every event delivery is an UndoEventScope.
template <typename Application>
class UndoGroupingApplication : public Application {
public:
    using Application::Application;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const UndoEventScope scope(event);
        return Application::notify(receiver, event);
    }
};

} // namespace quillora
