/*
 * Exercises how UndoManager groups undo registrations into steps. Register holds a value whose set
 * records a closure that sets the previous value back, so undoing registers the redo through the
 * same code; CommandTarget turns posted events into commands so a test can drive whole event-loop
 * turns. By default registrations made during one turn join an open group that closes when the
 * turn ends, which processPendingEvents brings about. endEventGroup, the caller's own groups and
 * setGroupsByEvent change where steps split, and main runs every case under
 * UndoGroupingApplication so events reach targets through its delivery.
 */
#include "platform/system/UndoManager.h"
#include "support/EventWait.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;

namespace {

// A value with its own undo: each set registers the way back to the previous
// value, so undo and redo go through the same code.
struct Register {
    UndoManager &manager;
    // Owner the undo closures are registered against; a closure whose owner has been destroyed is
    // never run.
    QObject *target;
    QString value;
    // Action name set after each registration; a step takes the last name set while it was open.
    QString name;

    void set(const QString &next)
    {
        // Kept before overwriting so the closure can restore it; undoing calls set again, which
        // registers the way forward as the redo.
        const QString previous = value;
        value = next;
        manager.registerUndo(target, [this, previous] { set(previous); });
        // Named after registering, so the name goes to the step that registration just opened or
        // joined.
        manager.setActionName(name);
    }
};

// Stands in for a view: each event it is handed runs one command.
class CommandTarget : public QObject {
public:
    // Run for every key or User event; it must be set before such an event arrives, as event calls
    // it without a check.
    std::function<void(QEvent::Type)> command;

protected:
    bool event(QEvent *event) override
    {
        // Key presses stand for user input and User events for other work; both are consumed here,
        // every other event goes on to QObject.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::User) {
            command(event->type());
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace

class TestUndoManager : public QObject {
    Q_OBJECT

private slots:
    void endingTheEventGroupSplitsOneTurnIntoSteps()
    {
        UndoManager manager;
        QObject target;
        Register a{manager, &target, QStringLiteral("a0"), QStringLiteral("Typing")};
        Register b{manager, &target, QStringLiteral("b0"), QStringLiteral("Move Line")};
        a.set(QStringLiteral("a1"));
        // Ends this turn's group early, so the next registration starts a second step within the
        // same turn.
        manager.endEventGroup();
        QCOMPARE(manager.groupingLevel(), 0);
        b.set(QStringLiteral("b1"));
        // A caller's own group is never cut.
        manager.beginUndoGrouping();
        // With the caller's group open on top of the event group the level stays 2: endEventGroup
        // does not cut into a group the caller began.
        manager.endEventGroup();
        QCOMPARE(manager.groupingLevel(), 2);
        manager.endUndoGrouping();
        // The end of the turn closes the remaining event group, leaving two steps, the later named
        // by b.
        processPendingEvents();
        QCOMPARE(manager.undoStepCount(), 2);
        QCOMPARE(manager.undoActionName(), QStringLiteral("Move Line"));

        manager.undo();
        QCOMPARE(b.value, QStringLiteral("b0"));
        // Undo takes back only the last step; a's change lies in the earlier one.
        QCOMPARE(a.value, QStringLiteral("a1"));
        manager.undo();
        QCOMPARE(a.value, QStringLiteral("a0"));
        manager.redo();
        QCOMPARE(a.value, QStringLiteral("a1"));
        QCOMPARE(b.value, QStringLiteral("b0"));
    }

    void registrationsOfOneEventTurnAreOneStepNamedByTheLastName()
    {
        UndoManager manager;
        QObject target;
        Register a{manager, &target, QStringLiteral("a0"), QStringLiteral("Typing")};
        Register b{manager, &target, QStringLiteral("b0"), QStringLiteral("Add Line")};
        a.set(QStringLiteral("a1"));
        b.set(QStringLiteral("b1"));
        // The turn's first registration opened an event group that is already undoable and named
        // before the turn ends.
        QCOMPARE(manager.groupingLevel(), 1);
        QVERIFY(manager.canUndo());
        QCOMPARE(manager.undoActionName(), QStringLiteral("Add Line"));
        processPendingEvents();
        QCOMPARE(manager.groupingLevel(), 0);
        // Both registrations of that turn make up one step.
        QCOMPARE(manager.undoStepCount(), 1);

        a.set(QStringLiteral("a2")); // the next turn: its own step
        processPendingEvents();
        QCOMPARE(manager.undoStepCount(), 2);
        // The new step carries a's name, the last set within it.
        QCOMPARE(manager.undoActionName(), QStringLiteral("Typing"));

        manager.undo();
        QCOMPARE(a.value, QStringLiteral("a1"));
        manager.undo();
        QCOMPARE(a.value, QStringLiteral("a0"));
        // Undoing the first step reverses a and b together.
        QCOMPARE(b.value, QStringLiteral("b0"));
        QVERIFY(!manager.canUndo());
        // The step that collected the registrations made while undoing keeps
        // the undone step's name, whatever the closures named.
        QCOMPARE(manager.redoActionName(), QStringLiteral("Add Line"));
    }

    void undoAndRedoAlternateWithoutLimit()
    {
        UndoManager manager;
        QObject target;
        Register a{manager, &target, QStringLiteral("old"), QStringLiteral("Rename")};
        a.set(QStringLiteral("new"));
        processPendingEvents();
        for (int round = 0; round < 3; ++round) {
            // A fresh spy each round: one undo and one redo must emit stateChanged exactly twice
            // in all.
            QSignalSpy changes(&manager, &UndoManager::stateChanged);
            QVERIFY(manager.canUndo());
            manager.undo();
            QCOMPARE(a.value, QStringLiteral("old"));
            // isUndoing is true only while undo is running the closures.
            QVERIFY(manager.isUndoing() == false);
            QVERIFY(!manager.canUndo());
            QVERIFY(manager.canRedo());
            QCOMPARE(manager.redoActionName(), QStringLiteral("Rename"));
            manager.redo();
            QCOMPARE(a.value, QStringLiteral("new"));
            QVERIFY(!manager.canRedo());
            QCOMPARE(manager.undoActionName(), QStringLiteral("Rename"));
            QCOMPARE(changes.count(), 2);
        }
    }

    void closuresSeeWhetherTheManagerIsUndoingOrRedoing()
    {
        UndoManager manager;
        QObject target;
        QStringList seen;
        // Logs the manager's mode and registers itself again, so undo leaves a redo and redo
        // leaves the next undo.
        std::function<void()> step = [&] {
            seen << (manager.isUndoing() ? QStringLiteral("undoing")
                                         : manager.isRedoing() ? QStringLiteral("redoing") : QStringLiteral("normal"));
            manager.registerUndo(&target, step);
        };
        manager.registerUndo(&target, step);
        processPendingEvents();
        manager.undo();
        manager.redo();
        // Just two entries: registering does not run the closure, only undo and redo do.
        QCOMPARE(seen, (QStringList{QStringLiteral("undoing"), QStringLiteral("redoing")}));
    }

    void aNewRegistrationDropsTheRedoSteps()
    {
        UndoManager manager;
        QObject target;
        Register a{manager, &target, QStringLiteral("0"), QStringLiteral("Edit")};
        a.set(QStringLiteral("1"));
        processPendingEvents();
        manager.undo();
        QVERIFY(manager.canRedo());
        // A new registration outside undo and redo clears everything that could have been redone.
        a.set(QStringLiteral("2"));
        QVERIFY(!manager.canRedo());
    }

    void undoInTheSameTurnClosesTheOpenStepFirst()
    {
        UndoManager manager;
        QObject target;
        Register a{manager, &target, QStringLiteral("0"), QStringLiteral("Edit")};
        a.set(QStringLiteral("1"));
        a.set(QStringLiteral("2"));
        // Undo in the same turn first closes the open step holding both sets, so a single undo
        // goes from 2 back to 0.
        manager.undo();
        QCOMPARE(a.value, QStringLiteral("0"));
        processPendingEvents(); // the pending close finds nothing open
        // The undone step now waits on the redo side, and no undo step is left.
        QCOMPARE(manager.undoStepCount(), 0);
        QCOMPARE(manager.redoStepCount(), 1);
    }

    void withoutEventGroupingEachRegistrationOrGroupIsAStep()
    {
        UndoManager manager;
        // Without event grouping nothing opens by itself, so each registration outside a caller's
        // group is a step of its own.
        manager.setGroupsByEvent(false);
        QObject target;
        Register a{manager, &target, QStringLiteral("0"), QStringLiteral("Edit")};
        a.set(QStringLiteral("1"));
        a.set(QStringLiteral("2"));
        QCOMPARE(manager.undoStepCount(), 2);
        manager.beginUndoGrouping();
        a.set(QStringLiteral("3"));
        a.set(QStringLiteral("4"));
        manager.endUndoGrouping();
        // The explicit group around two sets adds one step, making three.
        QCOMPARE(manager.undoStepCount(), 3);
        manager.undo();
        QCOMPARE(a.value, QStringLiteral("2"));
        manager.beginUndoGrouping();
        // Undo with a caller's group open logs this warning and changes nothing.
        QTest::ignoreMessage(QtWarningMsg, "UndoManager::undo with an open group");
        manager.undo(); // refused while a caller's group is open
        QCOMPARE(a.value, QStringLiteral("2"));
        manager.endUndoGrouping();
        manager.undo();
        QCOMPARE(a.value, QStringLiteral("1"));
    }

    void severalUndosAndRedosKeepTheRedoHistoryInOrder()
    {
        UndoManager manager;
        QObject target;
        Register a{manager, &target, QStringLiteral("0"), QStringLiteral("Edit")};
        a.set(QStringLiteral("1"));
        processPendingEvents();
        a.set(QStringLiteral("2"));
        processPendingEvents();
        manager.undo();
        manager.undo();
        QCOMPARE(a.value, QStringLiteral("0"));
        // Two undos leave two redo steps; redo takes them back in order, 0 to 1 and then 1 to 2.
        QCOMPARE(manager.redoStepCount(), 2);
        manager.redo();
        QCOMPARE(a.value, QStringLiteral("1"));
        QVERIFY(manager.canRedo());
        manager.redo();
        QCOMPARE(a.value, QStringLiteral("2"));
        QVERIFY(!manager.canRedo());
        QCOMPARE(manager.undoStepCount(), 2);
    }

    void eachQueuedUserInputEventIsAStepOfItsOwn()
    {
        // Two key commands queued before the first is handled (a quick
        // typist), each delivered through the application's notify().
        UndoManager manager;
        QObject owner;
        Register a{manager, &owner, QStringLiteral("0"), QStringLiteral("Move Line")};
        CommandTarget view;
        int presses = 0;
        view.command = [&](QEvent::Type) { a.set(QString::number(++presses)); };
        // Both key presses are queued before either is handled, yet each handling becomes its own
        // step.
        QCoreApplication::postEvent(&view, new QEvent(QEvent::KeyPress));
        QCoreApplication::postEvent(&view, new QEvent(QEvent::KeyPress));
        processPendingEvents();
        QCOMPARE(presses, 2);
        QCOMPARE(manager.groupingLevel(), 0);
        QCOMPARE(manager.undoStepCount(), 2);
        manager.undo();
        // One undo takes back only the second press.
        QCOMPARE(a.value, QStringLiteral("1"));
    }

    void anEventSentWhileAnInputEventIsHandledBelongsToIt()
    {
        // A handler passing a key on to another object (or work queued before
        // the key and not yet closed) makes no step of its own.
        UndoManager manager;
        QObject owner;
        Register a{manager, &owner, QStringLiteral("0"), QStringLiteral("Edit")};
        CommandTarget inner;
        inner.command = [&](QEvent::Type) { a.set(a.value + u'i'); };
        CommandTarget outer;
        outer.command = [&](QEvent::Type) {
            a.set(a.value + u'o');
            QEvent forwarded(QEvent::KeyPress);
            // A key sent synchronously during outer's handling runs inside it, so all three sets
            // share outer's one step.
            QCoreApplication::sendEvent(&inner, &forwarded);
            a.set(a.value + u'o');
        };
        QCoreApplication::postEvent(&outer, new QEvent(QEvent::KeyPress));
        processPendingEvents();
        QCOMPARE(a.value, QStringLiteral("0oio"));
        QCOMPARE(manager.undoStepCount(), 1);
    }

    void otherWorkIsGroupedByTheTurnAndEndsBeforeTheNextInput()
    {
        UndoManager manager;
        QObject owner;
        Register a{manager, &owner, QStringLiteral(""), QStringLiteral("Edit")};
        CommandTarget view;
        view.command = [&](QEvent::Type type) { a.set(a.value + (type == QEvent::User ? u'w' : u'k')); };
        // Work not started by input: one step for the turn.
        QCoreApplication::postEvent(&view, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&view, new QEvent(QEvent::User));
        processPendingEvents();
        QCOMPARE(manager.undoStepCount(), 1);
        // A key right behind such work does not join its step.
        QCoreApplication::postEvent(&view, new QEvent(QEvent::User));
        // The key right behind a User event splits off: the work before it closes as its own step
        // and the key gets another, three steps in all.
        QCoreApplication::postEvent(&view, new QEvent(QEvent::KeyPress));
        processPendingEvents();
        QCOMPARE(a.value, QStringLiteral("wwwk"));
        QCOMPARE(manager.undoStepCount(), 3);
    }

    void closuresOfADestroyedTargetDoNotRun()
    {
        UndoManager manager;
        auto target = std::make_unique<QObject>();
        int runs = 0;
        manager.registerUndo(target.get(), [&] { ++runs; });
        processPendingEvents();
        // Destroying the target before undo means its closure never runs, and nothing is left to
        // redo.
        target.reset();
        manager.undo();
        QCOMPARE(runs, 0);
        QVERIFY(!manager.canRedo());
    }
};

// The application delivers every event through an UndoEventScope, as
// Quillora's does.
int main(int argc, char *argv[])
{
    // QTEST_SET_MAIN_SOURCE_PATH and qExec stand in for QTEST_MAIN, which would build a plain
    // application without this grouping.
    UndoGroupingApplication<QCoreApplication> application(argc, argv);
    TestUndoManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_UndoManager.moc"
