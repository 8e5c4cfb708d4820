#include "platform/system/UndoManager.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <vector>

namespace quillora {

namespace {

// Per thread: the event loop level of each event delivery under way, and the
// managers whose event group is open.
struct EventDeliveries {
    std::vector<int> loopLevels;
    std::vector<QPointer<UndoManager>> openGroups;
};

EventDeliveries &eventDeliveries()
{
    thread_local EventDeliveries deliveries;
    return deliveries;
}

} // namespace

UndoManager::UndoManager(QObject *parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::openEventGroup()
{
    ++groupingLevel_;
    eventGroupOpen_ = true;
    std::vector<QPointer<UndoManager>> &open = eventDeliveries().openGroups;
    std::erase_if(open, [](const QPointer<UndoManager> &manager) { return manager.isNull(); });
    if (std::find(open.cbegin(), open.cend(), this) == open.cend())
        open.emplace_back(this);
    if (!eventGroupClosePending_) {
        eventGroupClosePending_ = true;
        QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
    }
}

void UndoManager::beginUndoGrouping()
{
    // A caller's group inside an event's handling nests in the event's group,
    // as a registration would.
    if (groupsByEvent_ && groupingLevel_ == 0 && mode_ == Mode::Normal)
        openEventGroup();
    ++groupingLevel_;
}

void UndoManager::endUndoGrouping()
{
    if (groupingLevel_ == 0) {
        qWarning("UndoManager::endUndoGrouping without an open group");
        return;
    }
    if (--groupingLevel_ > 0)
        return;
    eventGroupOpen_ = false;
    Step step = std::move(open_);
    open_ = Step{};
    if (!step.registrations.empty()) {
        destination().push_back(std::move(step));
        emit stateChanged();
    }
}

void UndoManager::endEventGroup()
{
    if (mode_ == Mode::Normal && eventGroupOpen_ && groupingLevel_ == 1)
        endUndoGrouping();
}

std::vector<UndoManager::Step> &UndoManager::destination()
{
    return mode_ == Mode::Undoing ? redoSteps_ : undoSteps_;
}

void UndoManager::closeEventGroup()
{
    eventGroupClosePending_ = false;
    if (!eventGroupOpen_)
        return;
    if (groupingLevel_ != 1) {
        // A caller's own group is still open; it closes into the event's group
        // and that group at the end of a later turn.
        eventGroupClosePending_ = true;
        QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
        return;
    }
    endUndoGrouping();
}

void UndoManager::registerUndo(QObject *target, Action action)
{
    if (mode_ == Mode::Normal && !redoSteps_.empty()) {
        redoSteps_.clear();
        emit stateChanged();
    }
    const bool ownGroup = groupingLevel_ == 0 && !groupsByEvent_;
    if (ownGroup)
        ++groupingLevel_;
    else if (groupingLevel_ == 0)
        openEventGroup();
    open_.registrations.push_back(Registration{QPointer<QObject>(target), target != nullptr, std::move(action)});
    if (ownGroup)
        endUndoGrouping();
}

void UndoManager::setActionName(const QString &name)
{
    if (mode_ != Mode::Normal)
        return;
    if (groupingLevel_ > 0)
        open_.actionName = name;
    else if (!undoSteps_.empty())
        undoSteps_.back().actionName = name;
    else
        return;
    emit stateChanged();
}

bool UndoManager::canUndo() const
{
    return !undoSteps_.empty() || (mode_ == Mode::Normal && !open_.registrations.empty());
}

bool UndoManager::canRedo() const
{
    return !redoSteps_.empty();
}

QString UndoManager::undoActionName() const
{
    if (mode_ == Mode::Normal && !open_.registrations.empty())
        return open_.actionName;
    return undoSteps_.empty() ? QString() : undoSteps_.back().actionName;
}

QString UndoManager::redoActionName() const
{
    return redoSteps_.empty() ? QString() : redoSteps_.back().actionName;
}

void UndoManager::undo()
{
    runLatest(undoSteps_, Mode::Undoing, "UndoManager::undo with an open group");
}

void UndoManager::redo()
{
    runLatest(redoSteps_, Mode::Redoing, "UndoManager::redo with an open group");
}

void UndoManager::runLatest(std::vector<Step> &steps, Mode mode, const char *refusal)
{
    if (mode_ != Mode::Normal)
        return;
    if (eventGroupOpen_ && groupingLevel_ == 1)
        endUndoGrouping();
    if (groupingLevel_ != 0) {
        qWarning("%s", refusal);
        return;
    }
    if (steps.empty())
        return;
    Step step = std::move(steps.back());
    steps.pop_back();
    run(step, mode);
}

void UndoManager::run(Step &step, Mode mode)
{
    mode_ = mode;
    groupingLevel_ = 1;
    open_ = Step{step.actionName, {}};
    for (auto it = step.registrations.rbegin(); it != step.registrations.rend(); ++it) {
        if (it->hasTarget && !it->target)
            continue;
        it->action();
    }
    groupingLevel_ = 0;
    Step inverse = std::move(open_);
    open_ = Step{};
    // The inverse step goes to the other stack: redo after an undo, undo
    // after a redo.
    if (!inverse.registrations.empty())
        destination().push_back(std::move(inverse));
    mode_ = Mode::Normal;
    emit stateChanged();
}

bool UndoEventScope::isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Ends every open event group of the thread that no caller's own group
// keeps open (those end at the end of a later turn, as before).
void UndoEventScope::closeOpenEventGroups()
{
    std::vector<QPointer<UndoManager>> managers;
    managers.swap(eventDeliveries().openGroups);
    for (const QPointer<UndoManager> &manager : managers) {
        if (manager)
            manager->closeEventGroupOfInput();
    }
}

UndoEventScope::UndoEventScope(const QEvent *event)
{
    EventDeliveries &deliveries = eventDeliveries();
    const QThread *thread = QThread::currentThread();
    const int loopLevel = thread ? thread->loopLevel() : 0;
    // A delivery inside another one (a handler sending an event) belongs to
    // that one; one from an event loop started meanwhile (a modal dialog's)
    // is an event of its own.
    const bool outermost = deliveries.loopLevels.empty() || deliveries.loopLevels.back() < loopLevel;
    deliveries.loopLevels.push_back(loopLevel);
    userInput_ = outermost && event && isUserInput(event->type());
    if (userInput_)
        closeOpenEventGroups();
}

UndoEventScope::~UndoEventScope()
{
    eventDeliveries().loopLevels.pop_back();
    if (userInput_)
        closeOpenEventGroups();
}

void UndoManager::closeEventGroupOfInput()
{
    if (!eventGroupOpen_)
        return;
    if (groupingLevel_ != 1) {
        eventDeliveries().openGroups.emplace_back(this);
        return;
    }
    endUndoGrouping();
}

void UndoManager::removeAllActions()
{
    undoSteps_.clear();
    redoSteps_.clear();
    open_.registrations.clear();
    emit stateChanged();
}

} // namespace quillora
