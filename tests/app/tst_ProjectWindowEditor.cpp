// The script editor as a project window has it: the application's menu
// command and the sheets it installs, shown by the application's own
// presenter and driven with the keyboard and the mouse. Add Line and New Tab
// start the new line in editing; the tag category question never takes the
// keys the user types, files the tag the user chooses and declines it on
// Cancel.

#include "../editor/EditorFixture.h"
#include "../tagviews/TagClassifierFixture.h"
#include "../windows/ProjectWindowFixture.h"

#include "app/Application.h"
#include "app/ProjectWindowViews.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "editor/ScriptTextView.h"
#include "daw/DAWManager.h"
#include "editor/ScriptEditorSheets.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptTabChip.h"
#include "editor/ScriptTabStrip.h"
#include "platform/system/Preferences.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"
#include "tags/CustomTagStore.h"
#include "tagviews/CustomTagEditorView.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/AlertCard.h"
#include "ui/DialogPresenter.h"
#include "ui/UiScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

using namespace quillora;
using namespace quillora::test;
using quillora::testing::ProjectWindowFixture;

namespace {

Project projectWithLine(const QString &text)
{
    Project project(QStringLiteral("Show"));
    project.lines.first().setText(text);
    return project;
}

} // namespace

class TestProjectWindowEditor : public QObject, TagClassifierFixture {
    Q_OBJECT

    // One editor as a project window shows it, over a controller that asks
    // the fixture's classifier.
    struct Editor {
        std::unique_ptr<ProjectController> controller;
        ElevenLabsService service{false};
        DAWManager daw;
        SilentEditorPlayback playback;
        std::unique_ptr<ScriptEditorView> view;

        explicit Editor(std::unique_ptr<ProjectController> made) : controller(std::move(made))
        {
            view = std::make_unique<ScriptEditorView>(
                ScriptEditorEnvironment{*controller, service, daw, nullptr, &playback, nullptr});
            view->resize(700, 500);
            view->show();
            view->activateWindow();
        }
        ~Editor() { view.reset(); }

        TagCategoryPickerDialog *picker() const { return shownPicker(*view); }
    };

    std::unique_ptr<Editor> open(const QString &text)
    {
        auto editor = std::make_unique<Editor>(makeController(projectWithLine(text)));
        if (!QTest::qWaitForWindowExposed(editor->view.get()))
            return nullptr;
        processPendingEvents();
        return editor;
    }

    static QAbstractButton *category(QWidget *picker, const QString &name)
    {
        return picker->findChild<QAbstractButton *>(QStringLiteral("tagCategory-") + name);
    }

    // The category question the editor shows now, if any.
    static TagCategoryPickerDialog *shownPicker(const ScriptEditorView &editor)
    {
        auto *shown = qobject_cast<TagCategoryPickerDialog *>(editor.tagCategoryQuestion());
        return shown && shown->isVisible() ? shown : nullptr;
    }

    static void click(QWidget *widget)
    {
        QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
        QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // A saved project of `count` lines ("Line 1"...) in a project window,
    // shown and active, with the keyboard in its line list.
    static ProjectWindowController *openLines(ProjectWindowFixture &fixture, int count)
    {
        const QString folder = fixture.folder.filePath(QStringLiteral("Lines"));
        if (!ProjectStore::createProject(folder, QStringLiteral("Lines"), editorProject({count})))
            return nullptr;
        if (!ProjectWindowFixture::open(folder))
            return nullptr;
        ProjectWindowController *window = ProjectWindowFixture::openController(folder);
        if (!window)
            return nullptr;
        window->window()->show();
        QApplication::setActiveWindow(window->window());
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        if (!waitUntil([&] { return window->window()->isActiveWindow() && editor->lineList()->hasFocus(); }))
            return nullptr;
        return window;
    }

    // A window of `count` lines where " now" was typed at the end of the
    // first line when `typing`; otherwise the list has the keyboard.
    static ProjectWindowController *openTypingOrNot(ProjectWindowFixture &fixture, int count, bool typing)
    {
        ProjectWindowController *window = openLines(fixture, count);
        if (!window || !typing)
            return window;
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        const QUuid first = window->controller().scriptLines().first().lineId();
        editAtEnd(*editor, first);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" now"));
        return window->controller().line(first)->text() == u"Line 1 now" ? window : nullptr;
    }

    // Where a widget lies in its window (the tag question's card lies in
    // the window, over the editor and whatever is beside it).
    static QRect inWindow(const QWidget *widget)
    {
        return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    }

    // The text view of a line's row (realised).
    static ScriptTextEdit *lineEditor(ScriptEditorView &editor, const QUuid &lineId)
    {
        LineRowSlot *slot = editor.lineList()->slotFor(lineId);
        return slot && slot->row()->editor() ? slot->row()->editor()->textView() : nullptr;
    }

    // Clicks into a line's text and puts the caret at its end.
    static void editAtEnd(ScriptEditorView &editor, const QUuid &lineId)
    {
        QWidget *viewport = lineEditor(editor, lineId)->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        processPendingEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    }

    // A key pressed and released where the keyboard is, as typed.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyPress(static_cast<QWidget *>(nullptr), key, modifiers);
        QTest::keyRelease(static_cast<QWidget *>(nullptr), key, modifiers);
    }

    // The model the application's own classifier asks: the windows'
    // controllers and rows use that classifier, which keeps the model it
    // was first made with.
    std::shared_ptr<ScriptedLanguageModel> applicationModel = std::make_shared<ScriptedLanguageModel>();

    // While it lives, the user has opted in and the model is there, so rows
    // show tags as pills and a typed tag nothing knows goes to the model.
    // Made once the application is (it reads the preferences), and gone
    // before it.
    struct OptedIn {
        explicit OptedIn(ScriptedLanguageModel &model)
        {
            Preferences::shared().setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
            model.setAvailability(LanguageModelAvailability::Available);
        }
        ~OptedIn() { Preferences::shared().setBoolean(PreferenceKey::useAppleIntelligenceForTags, false); }
    };

    // A project window of `count` lines ("Line 1"...) for a user who opted
    // into the model, shown and active.
    struct TagWindow {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        OptedIn optedIn;
        ProjectWindowController *window = nullptr;
        ScriptEditorView *editor = nullptr;

        TagWindow(ScriptedLanguageModel &model, int count) : optedIn(model)
        {
            window = openLines(fixture, count);
            editor = window ? window->window()->findChild<ScriptEditorView *>() : nullptr;
        }
        ProjectController &controller() const { return window->controller(); }
    };

    // Types " [grumbles]" at the end of the first line, where the keyboard
    // then is, and fails the model's answer: the user is to be asked.
    void typeATagTheModelCannotFile(ScriptEditorView &editor, ProjectController &controller)
    {
        editAtEnd(editor, controller.scriptLines().first().lineId());
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" [grumbles]"));
        QTRY_VERIFY(applicationModel->pendingCount() > 0);
        while (applicationModel->pendingCount() > 0)
            QVERIFY(applicationModel->replyToOldest(
                failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, {}})));
        QVERIFY(controller.pendingTagCategoryDialog());
    }

private slots:
    void initTestCase() { LanguageModelSystem::setShared(applicationModel); }
    void cleanupTestCase() { LanguageModelSystem::setShared(nullptr); }

    void init()
    {
        resetTagClassifier();
        applicationModel->setAvailability(LanguageModelAvailability::DeviceNotEligible);
        // The application's own presenter and sheets.
        DialogPresenter::setShared(nullptr);
        installProjectWindowViews();
    }
    void cleanup() { ScriptEditorSheets::setShared({}); }

    void addLineFromTheMenuStartsEditingTheNewLine()
    {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Lines"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowFixture::openController(stored.folder);
        QVERIFY(window);
        window->window()->show();
        QApplication::setActiveWindow(window->window());
        QTRY_VERIFY(window->window()->isActiveWindow());
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        QVERIFY(editor);
        QTRY_VERIFY(editor->lineList()->hasFocus());
        ProjectController &controller = window->controller();
        const qsizetype before = controller.scriptLines().size();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(controller.scriptLines().size(), before + 1);
        const QUuid added = controller.scriptLines().last().lineId();
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{added});
        QCOMPARE(controller.editingLineId(), std::optional(added));
        QTRY_VERIFY(editor->lineList()->slotFor(added)
                    && editor->lineList()->slotFor(added)->row()->editor()->textView()->hasFocus());

        // What is typed is the line's, never the list's shortcuts ("s"
        // spots, Space plays).
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s o"));
        QCOMPARE(controller.line(added)->text(), QStringLiteral("s o"));
        QVERIFY(fixture.presenter->pendingAlerts().empty());
    }

    void keysTypedRightAfterANewLineGoToIt_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("typing");
        QTest::newRow("Add Line, typing in a line") << "Add Line" << 3 << true;
        QTest::newRow("Add Line, the list has the keyboard") << "Add Line" << 3 << false;
        QTest::newRow("Add Line, the list has the keyboard, the new line below its edge") << "Add Line" << 60 << false;
        QTest::newRow("New Tab's + button, typing in a line") << "+" << 2 << true;
        QTest::newRow("New Tab's + button, the list has the keyboard") << "+" << 2 << false;
        QTest::newRow("Ctrl+T, typing in a line") << "Ctrl+T" << 2 << true;
        QTest::newRow("Ctrl+T, the list has the keyboard") << "Ctrl+T" << 2 << false;
    }
    // Keys typed right after Add Line or New Tab, before anything else ran
    // (a loaded machine, a quick typist), are the new line's, never the
    // line the user was typing in nor the list's shortcuts ("s" spots,
    // Space plays).
    void keysTypedRightAfterANewLineGoToIt()
    {
        QFETCH(QString, command);
        QFETCH(int, lines);
        QFETCH(bool, typing);
        ProjectWindowFixture fixture;
        QuilloraApp app;
        ProjectWindowController *window = openTypingOrNot(fixture, lines, typing);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ProjectController &controller = window->controller();
        const QUuid first = controller.scriptLines().first().lineId();
        const QString firstText = controller.line(first)->text();

        // Each key goes to the widget that has the keyboard at that moment,
        // with no turn of the event loop in between.
        if (command == u"Add Line") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(controller.scriptLines().size(), lines + 1);
        } else {
            if (command == u"+")
                click(editor->tabBar()->newTabButton());
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
            QCOMPARE(controller.tabs().size(), 2);
            QCOMPARE(controller.scriptLines().size(), 1);
        }
        // A new tab's line is its only one; Add Line's is the last.
        const QUuid added = controller.scriptLines().last().lineId();
        QVERIFY(added != first);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Then"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("who"));
        processPendingEvents();
        QCOMPARE(controller.line(first)->text(), firstText);
        QCOMPARE(controller.line(added)->text(), QStringLiteral("Then who"));
        QCOMPARE(controller.editingLineId(), std::optional(added));
        QVERIFY(lineEditor(*editor, added)->hasFocus());
        QVERIFY(fixture.presenter->pendingAlerts().empty());
    }

    void undoRightAfterAddLineTakesTheLineAway_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::newRow("added from the list") << false;
        QTest::newRow("added while typing in a line") << true;
    }
    // The new line's editor has the keyboard, with nothing of its own to
    // undo: Ctrl+Z takes back the Add Line, then the typing before it.
    void undoRightAfterAddLineTakesTheLineAway()
    {
        QFETCH(bool, typing);
        ProjectWindowFixture fixture;
        QuilloraApp app;
        ProjectWindowController *window = openTypingOrNot(fixture, 2, typing);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ProjectController &controller = window->controller();
        const QUuid first = controller.scriptLines().first().lineId();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(controller.scriptLines().size(), 3);
        const QUuid added = controller.scriptLines().last().lineId();
        QTRY_VERIFY(lineEditor(*editor, added) && lineEditor(*editor, added)->hasFocus());
        processPendingEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(controller.scriptLines().size(), 2);
        QCOMPARE(controller.line(first)->text(), typing ? QStringLiteral("Line 1 now") : QStringLiteral("Line 1"));
        if (typing) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(controller.line(first)->text(), QStringLiteral("Line 1"));
        }
    }

    // Move Line to the top while the list is scrolled a little: the moved
    // line is scrolled into view whole, as a selected line is.
    void aLineMovedWithTheKeyboardIsScrolledIntoView()
    {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        ProjectWindowController *window = openLines(fixture, 30);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ScriptLineListView *list = editor->lineList();
        ProjectController &controller = window->controller();
        const QUuid moved = controller.scriptLines().at(1).lineId();
        controller.selectLine(moved);
        processPendingEvents();
        // The first line half out of view at the top.
        const QRect top = *list->rowFrame(controller.scriptLines().first().lineId());
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + top.top() + top.height() / 2);
        processPendingEvents();
        const auto inView = [&] {
            const std::optional<QRect> frame = list->rowFrame(moved);
            return frame && frame->top() >= 0 && frame->bottom() < list->viewport()->height();
        };
        QVERIFY(inView());
        QVERIFY(list->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        processPendingEvents();
        QCOMPARE(controller.scriptLines().first().lineId(), moved);
        QVERIFY(inView());
        // Down again, and back: it stays in view.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        processPendingEvents();
        QCOMPARE(controller.scriptLines().at(1).lineId(), moved);
        QVERIFY(inView());
    }

    // Text typed, then Move Line straight away: Undo takes back the move
    // alone, then the typing; Redo brings back each in turn. Every state
    // the user saw can be reached.
    void typingAndAMoveRightAfterItAreTwoUndoSteps()
    {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        ProjectWindowController *window = openLines(fixture, 3);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ProjectController &controller = window->controller();
        const QUuid line = controller.scriptLines().at(1).lineId();
        editAtEnd(*editor, line);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" more"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        processPendingEvents();
        const auto state = [&] {
            return std::pair(controller.line(line)->text(), controller.indexOfLine(line).value_or(-1));
        };
        QCOMPARE(state(), std::pair(QStringLiteral("Line 2 more"), qsizetype(0)));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Move Line"));

        const auto press = [](Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, modifiers);
            processPendingEvents();
        };
        press(Qt::ControlModifier);
        QCOMPARE(state(), std::pair(QStringLiteral("Line 2 more"), qsizetype(1)));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Typing"));
        press(Qt::ControlModifier);
        QCOMPARE(state(), std::pair(QStringLiteral("Line 2"), qsizetype(1)));
        press(Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state(), std::pair(QStringLiteral("Line 2 more"), qsizetype(1)));
        press(Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state(), std::pair(QStringLiteral("Line 2 more"), qsizetype(0)));
    }

    void aTagQuestionNeverTakesTheKeys_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("typing on in the same line") << "stay";
        QTest::newRow("a click into another line's text") << "click";
        QTest::newRow("Add Line") << "add";
        QTest::newRow("renaming the tab") << "rename";
        QTest::newRow("the keyboard into the card and back") << "card";
    }
    // A tag nothing knows is typed (the user has not opted into the model),
    // so the user is asked; meanwhile the user goes on typing: in the same
    // line, in another line clicked into, in a line just added or in the
    // tab's name. Keys follow each other with no turn of the event loop in
    // between and go wherever the keyboard is, as typed keys do. Every key
    // reaches what the user types into; the question shows throughout and
    // is answered with a click, which leaves the keyboard where it was.
    void aTagQuestionNeverTakesTheKeys()
    {
        QFETCH(QString, move);
        ProjectWindowFixture fixture;
        QuilloraApp app;
        OptedIn optedIn(*applicationModel);
        ProjectWindowController *window = openLines(fixture, 3);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ProjectController &controller = window->controller();
        const QUuid first = controller.scriptLines().at(0).lineId();
        const QUuid second = controller.scriptLines().at(1).lineId();
        const QUuid tabId = *controller.project().activeTabId;
        QWidget *const keyboard = nullptr;
        const auto type = [](const QString &text) { QTest::keyClicks(static_cast<QWidget *>(nullptr), text); };

        typeATagTheModelCannotFile(*editor, controller);

        // Where the keys go, and what it holds afterwards.
        std::function<QString()> typedText;
        QString expected;
        if (move == u"stay") {
            typedText = [&] { return controller.line(first)->text(); };
            expected = QStringLiteral("Line 1 [grumbles]");
        } else if (move == u"click") {
            QWidget *viewport = lineEditor(*editor, second)->viewport();
            QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
            QTest::keyClick(keyboard, Qt::Key_End);
            typedText = [&] { return controller.line(second)->text(); };
            expected = QStringLiteral("Line 2");
        } else if (move == u"add") {
            QTest::keyClick(keyboard, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
            const QUuid added = controller.scriptLines().last().lineId();
            typedText = [&controller, added] { return controller.line(added)->text(); };
        } else if (move == u"rename") {
            ScriptTabChip *chip = editor->tabBar()->chipFor(tabId);
            QTest::mouseDClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            QTRY_VERIFY(chip->renameField()->hasFocus());
            QTest::keyClick(keyboard, Qt::Key_A, Qt::ControlModifier);
            typedText = [chip] { return chip->renameField()->text(); };
        } else {
            // F6 and F6 again: the keys typed next are the line's again.
            QWidget *line = QApplication::focusWidget();
            press(Qt::Key_F6);
            QVERIFY(shownPicker(*editor)->isAncestorOf(QApplication::focusWidget()));
            press(Qt::Key_F6);
            QCOMPARE(QApplication::focusWidget(), line);
            typedText = [&] { return controller.line(first)->text(); };
            expected = QStringLiteral("Line 1 [grumbles]");
        }
        const QString firstPart = QStringLiteral(" Chapter one - the long road");
        type(firstPart);
        expected += firstPart;
        processPendingEvents();
        QCOMPARE(typedText(), expected);
        QWidget *typedInto = QApplication::focusWidget();
        QVERIFY(typedInto && window->window()->isAncestorOf(typedInto));
        QPointer<TagCategoryPickerDialog> picker = shownPicker(*editor);
        QVERIFY(picker);
        QVERIFY(window->window()->isActiveWindow());

        click(category(picker, QStringLiteral("Pacing")));
        const QString secondPart = QStringLiteral(" and then several more words");
        type(secondPart);
        expected += secondPart;
        processPendingEvents();
        QCOMPARE(typedText(), expected);
        QCOMPARE(QApplication::focusWidget(), typedInto);
        QVERIFY(!picker || !picker->isVisible());
        QCOMPARE(controller.tagCategory(QStringLiteral("grumbles")), TagCategory::Pacing);
        if (move == u"rename") {
            QTest::keyClick(keyboard, Qt::Key_Return);
            processPendingEvents();
            QCOMPARE(controller.project().tabs.first().name, expected);
        }
        QVERIFY(fixture.presenter->pendingAlerts().empty());
    }

    // The question lies over the line list's lower right, and moves up off
    // the line of text being typed when that is down there.
    void theQuestionKeepsClearOfTheLineBeingTyped()
    {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        OptedIn optedIn(*applicationModel);
        ProjectWindowController *window = openLines(fixture, 30);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ProjectController &controller = window->controller();
        ScriptLineListView *list = editor->lineList();
        const auto caretLine = [&] {
            QWidget *keyboard = QApplication::focusWidget();
            const QRect caret = keyboard->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            return QRect(keyboard->mapTo(keyboard->window(), QPoint(0, caret.top())),
                         QSize(keyboard->width(), caret.height()));
        };
        typeATagTheModelCannotFile(*editor, controller);
        QVERIFY(shownPicker(*editor));
        TagCategoryPickerDialog *picker = shownPicker(*editor);
        QCOMPARE(picker->parentWidget(), window->window());
        const QRect area = inWindow(list);
        const QRect lowest = picker->geometry();
        QVERIFY(area.contains(lowest));
        QVERIFY(lowest.bottom() > area.center().y());
        QVERIFY(!lowest.intersects(caretLine()));

        // The lowest line the list shows whole: clicked into and typed in.
        std::optional<QUuid> low;
        for (const ProjectLine &line : controller.scriptLines()) {
            const std::optional<QRect> frame = list->rowFrame(line.lineId());
            if (frame && frame->top() >= 0 && frame->bottom() < list->viewport()->height())
                low = line.lineId();
        }
        QVERIFY(low);
        editAtEnd(*editor, *low);
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" on"));
        processPendingEvents();
        QCOMPARE(controller.line(*low)->text().right(3), QStringLiteral(" on"));
        QCOMPARE(shownPicker(*editor), picker);
        QVERIFY(caretLine().intersects(lowest));
        QVERIFY(area.contains(picker->geometry()));
        QVERIFY(!picker->geometry().intersects(caretLine()));
    }

    void aKeyboardOnlyUserAnswersTheQuestion_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("answer"); // a category, "declined" or "open"
        QTest::addColumn<bool>("editing");   // the line is still being typed in afterwards
        const int f6 = Qt::Key_F6;
        QTest::newRow("F6, Tab twice, Return") << QList<int>{f6, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}
                                               << "Pacing" << true;
        QTest::newRow("F6, Down three times, Up, Space")
            << QList<int>{f6, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Space} << "Pacing" << true;
        QTest::newRow("F6, Backtab round to Cancel, Return")
            << QList<int>{f6, Qt::Key_Backtab, Qt::Key_Return} << "declined" << true;
        QTest::newRow("F6, Tab round the card, Return")
            << QList<int>{f6, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}
            << "Emotion" << true;
        QTest::newRow("F6, Escape") << QList<int>{f6, Qt::Key_Escape} << "declined" << true;
        QTest::newRow("Escape ends the editing, Escape cancels")
            << QList<int>{Qt::Key_Escape, Qt::Key_Escape} << "declined" << false;
        QTest::newRow("Escape ends the editing only") << QList<int>{Qt::Key_Escape} << "open" << false;
        QTest::newRow("F6 and F6 again") << QList<int>{f6, f6} << "open" << true;
    }
    // The question is answered from the keyboard alone: F6 moves the
    // keyboard into the card (the card says so), Tab, Backtab and the arrows
    // go round its buttons, Return or Space presses one and Escape cancels;
    // Escape also cancels it once no line is being edited, the first Escape
    // having ended the editing. Afterwards the keyboard is back in the line
    // typed into.
    void aKeyboardOnlyUserAnswersTheQuestion()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, answer);
        QFETCH(bool, editing);
        TagWindow opened(*applicationModel, 3);
        QVERIFY(opened.window);
        ScriptEditorView *editor = opened.editor;
        ProjectController &controller = opened.controller();
        const QUuid first = controller.scriptLines().first().lineId();
        typeATagTheModelCannotFile(*editor, controller);
        QPointer<TagCategoryPickerDialog> picker = shownPicker(*editor);
        QVERIFY(picker);
        QVERIFY(picker->findChild<QLabel *>(QStringLiteral("tagCategoryKeyboardHint"))->text().contains(u"F6"));
        QWidget *line = QApplication::focusWidget();
        QCOMPARE(line, lineEditor(*editor, first));

        for (const int key : keys) {
            press(Qt::Key(key));
            processPendingEvents();
        }
        if (answer == u"open") {
            QVERIFY(picker && picker->isVisible());
            QVERIFY(controller.pendingTagCategoryDialog());
        } else {
            QVERIFY(!picker || !picker->isVisible());
            QVERIFY(!controller.pendingTagCategoryDialog());
        }
        if (answer == u"declined")
            QVERIFY(controller.declinedTagCategoryKeys().contains(QStringLiteral("grumbles")));
        else if (answer != u"open")
            QCOMPARE(controller.tagCategory(QStringLiteral("grumbles")), parseTagCategory(answer));
        else
            QCOMPARE(controller.tagCategory(QStringLiteral("grumbles")), std::nullopt);
        QCOMPARE(controller.editingLineId(), editing ? std::optional(first) : std::nullopt);
        if (!editing)
            return;
        // The keyboard is the line's again: the next keys are typed there.
        QCOMPARE(QApplication::focusWidget(), line);
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" then"));
        QCOMPARE(controller.line(first)->text(), QStringLiteral("Line 1 [grumbles] then"));
    }

    // The tag question and an alert that came by itself at once, while the
    // user types (keys sent as the window system sends them): the two lie
    // apart, in one column clear of the line, and take no key; F6 goes into
    // the question (it came first), on to the alert and back to the line.
    // Once a first Escape ended the editing, Escape cancels the question
    // (the window's first card), the next one reaches the alert, and Return
    // answers it there.
    void aTagQuestionAndAnAlertShareTheKeys()
    {
        TagWindow opened(*applicationModel, 3);
        QVERIFY(opened.window);
        DialogPresenter::setShared(nullptr); // the application's own alerts
        ScriptEditorView *editor = opened.editor;
        ProjectController &controller = opened.controller();
        QWindow *window = opened.window->window()->windowHandle();
        const auto key = [window](Qt::Key pressed) {
            QTest::keyPress(window, pressed);
            QTest::keyRelease(window, pressed);
            processPendingEvents();
        };
        const QUuid first = controller.scriptLines().first().lineId();
        typeATagTheModelCannotFile(*editor, controller);
        QPointer<TagCategoryPickerDialog> picker = shownPicker(*editor);
        QVERIFY(picker);
        AlertRequest failure;
        failure.text = QStringLiteral("Generation Failed");
        failure.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
        failure.cancelButton = 0;
        failure.comesByItself = true;
        std::optional<int> answered;
        DialogPresenter::shared().presentAlert(editor, failure, [&](int answer) { answered = answer; });
        QTRY_COMPARE(shownAlertCards(opened.window->window()).size(), 1);
        AlertCard *card = shownAlertCards(opened.window->window()).constFirst();
        ScriptTextEdit *line = lineEditor(*editor, first);
        QCOMPARE(QApplication::focusWidget(), line);
        for (const QChar typed : QStringLiteral(" on and on"))
            QTest::keyClick(window, typed.toLatin1());
        processPendingEvents();
        QCOMPARE(controller.line(first)->text(), QStringLiteral("Line 1 [grumbles] on and on"));
        const QRect typedText = inWindow(line).intersected(inWindow(editor->lineList()->viewport()));
        QVERIFY(!picker->geometry().intersects(card->geometry()));
        QVERIFY(!picker->geometry().intersects(typedText));
        QVERIFY(!card->geometry().intersects(typedText));
        QVERIFY(!answered);

        key(Qt::Key_F6);
        QVERIFY(picker->hasKeyboard());
        key(Qt::Key_F6);
        QVERIFY(card->hasKeyboard());
        key(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), line);

        key(Qt::Key_Escape);
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QVERIFY(picker && picker->isVisible());
        key(Qt::Key_Escape);
        QVERIFY(!picker || !picker->isVisible());
        QVERIFY(controller.declinedTagCategoryKeys().contains(QStringLiteral("grumbles")));
        QVERIFY(!card->hasKeyboard());
        key(Qt::Key_Escape);
        QVERIFY(card->hasKeyboard());
        QVERIFY(!answered);
        key(Qt::Key_Return);
        QTRY_COMPARE(answered, std::optional(firstAlertButtonAnswer));
        QVERIFY(editor->lineList()->hasFocus());
    }

    // The keyboard moved into the card and then away by a click into
    // another line: the keys typed there are the line's, Space and Return
    // included, and Tab does not go back into the card.
    void theKeyboardLeavesTheCardWithAClick()
    {
        TagWindow opened(*applicationModel, 3);
        QVERIFY(opened.window);
        ScriptEditorView *editor = opened.editor;
        ProjectController &controller = opened.controller();
        const QUuid second = controller.scriptLines().at(1).lineId();
        typeATagTheModelCannotFile(*editor, controller);
        QPointer<TagCategoryPickerDialog> picker = shownPicker(*editor);
        press(Qt::Key_F6);
        QVERIFY(picker->isAncestorOf(QApplication::focusWidget()));

        editAtEnd(*editor, second);
        QCOMPARE(QApplication::focusWidget(), lineEditor(*editor, second));
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Return, Qt::Key_A})
            press(key);
        processPendingEvents();
        QCOMPARE(controller.line(second)->text(), QStringLiteral("Line 2 \na"));
        QVERIFY(picker && picker->isVisible());
        QVERIFY(controller.pendingTagCategoryDialog());
        QVERIFY(!picker->isAncestorOf(QApplication::focusWidget()));
    }

    // The tag filed another way while its question is open (the pill's
    // "Change category" calls the same): the question goes, so a later
    // click on it cannot undo the choice; a question waiting behind it then
    // shows, and survives the answer of the one before.
    void theQuestionGoesWhenItsTagIsFiledAnotherWay()
    {
        std::unique_ptr<Editor> editor = open(QStringLiteral("[grumbles] [hums] no"));
        QVERIFY(editor);
        ProjectController &controller = *editor->controller;
        controller.classifyTagIfNeeded(QStringLiteral("[grumbles]"), true);
        QTRY_VERIFY(editor->picker());
        controller.classifyTagIfNeeded(QStringLiteral("[hums]"), true);
        controller.classifyTagIfNeeded(QStringLiteral("[purrs]"), true);
        processPendingEvents();
        QPointer<TagCategoryPickerDialog> picker = editor->picker();
        QCOMPARE(picker->request().tagText, QStringLiteral("grumbles"));

        controller.assignTagCategory(TagCategory::Character, QStringLiteral("[Grumbles]"));
        processPendingEvents();
        QVERIFY(!picker || !picker->isVisible());
        QCOMPARE(controller.tagCategory(QStringLiteral("grumbles")), TagCategory::Character);
        QTRY_VERIFY(editor->picker());
        QPointer<TagCategoryPickerDialog> next = editor->picker();
        QCOMPARE(next->request().tagText, QStringLiteral("hums"));

        // Answered on its card: the one after it still comes.
        click(category(next, QStringLiteral("Vocal")));
        processPendingEvents();
        QCOMPARE(controller.tagCategory(QStringLiteral("hums")), TagCategory::Vocal);
        QCOMPARE(controller.tagCategory(QStringLiteral("grumbles")), TagCategory::Character);
        QTRY_VERIFY(editor->picker());
        QCOMPARE(editor->picker()->request().tagText, QStringLiteral("purrs"));
    }

    void theQuestionKeepsClearOfEveryRowOfAWrappedLine_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");   // of the window
        QTest::addColumn<int>("rows");     // of text the line typed in wraps onto
        // The line: "low" (under the card), "middle" of the list, or
        // "across" (its first row above the card, the rows typed on under it).
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("caretOnFirstRow"); // else at the end of the text
        QTest::newRow("scale 1.5, 1000 by 900, 3 rows low") << 1.5 << QSize(1000, 900) << 3 << "low" << false;
        QTest::newRow("scale 1.5, 1000 by 700, 3 rows low") << 1.5 << QSize(1000, 700) << 3 << "low" << false;
        QTest::newRow("scale 1.5, 1000 by 700, 6 rows low") << 1.5 << QSize(1000, 700) << 6 << "low" << false;
        QTest::newRow("scale 1.0, 1000 by 700, 5 rows in mid-list")
            << 1.0 << QSize(1000, 700) << 5 << "middle" << false;
        QTest::newRow("scale 1.0, 1000 by 700, 8 rows across the card, caret on the first")
            << 1.0 << QSize(1000, 700) << 8 << "across" << true;
    }
    // A line typed low in the list, or in its middle, wraps onto several
    // rows: the question keeps clear of all of them, not only of the
    // caret's (with the caret on a row the card would not cover, but on a
    // line whose other rows it would), outside the list where it fits
    // nowhere inside; also once F6 moved the keyboard into the card, and
    // once the first Escape ended the editing and gave the keyboard to the
    // list.
    void theQuestionKeepsClearOfEveryRowOfAWrappedLine()
    {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        QFETCH(int, rows);
        QFETCH(QString, where);
        QFETCH(bool, caretOnFirstRow);
        UiScale::shared().setStoredValue(scale);
        const auto restore = qScopeGuard([] { UiScale::shared().setStoredValue(1.0); });
        TagWindow opened(*applicationModel, 30);
        QVERIFY(opened.window);
        QWidget *shownWindow = opened.window->window();
        shownWindow->resize(size);
        processPendingEvents();
        QCOMPARE(shownWindow->size(), size);
        ScriptEditorView *editor = opened.editor;
        ProjectController &controller = opened.controller();
        ScriptLineListView *list = editor->lineList();
        typeATagTheModelCannotFile(*editor, controller);
        QPointer<TagCategoryPickerDialog> picker = shownPicker(*editor);
        QVERIFY(picker);
        const QRect lowest = picker->geometry();
        const QRect shown = inWindow(list->viewport());

        // The lowest line the list shows whole under the card, the lowest
        // whose text starts two rows clear above it, or the one nearest the
        // list's middle.
        std::optional<QUuid> typedIn;
        int nearest = std::numeric_limits<int>::max();
        for (const ProjectLine &line : controller.scriptLines()) {
            const std::optional<QRect> frame = list->rowFrame(line.lineId());
            if (!frame || frame->top() < 0 || frame->bottom() >= list->viewport()->height())
                continue;
            if (where == u"low" && frame->top() + shown.top() < lowest.bottom()) {
                typedIn = line.lineId();
            } else if (where == u"across") {
                const ScriptTextEdit *text = lineEditor(*editor, line.lineId());
                if (text
                    && inWindow(text).top() + 2 * QFontMetrics(text->document()->defaultFont()).lineSpacing()
                           < lowest.top())
                    typedIn = line.lineId();
            } else if (where == u"middle") {
                const int off = std::abs(frame->center().y() - list->viewport()->height() / 2);
                if (off < nearest) {
                    nearest = off;
                    typedIn = line.lineId();
                }
            }
        }
        QVERIFY(typedIn);
        editAtEnd(*editor, *typedIn);
        ScriptTextEdit *field = lineEditor(*editor, *typedIn);
        const QFontMetrics metrics(field->document()->defaultFont());
        QString words;
        while (metrics.horizontalAdvance(words) < (rows - 0.7) * field->viewport()->width())
            words += QStringLiteral(" and on");
        QTest::keyClicks(static_cast<QWidget *>(nullptr), words);
        processPendingEvents();
        QTRY_VERIFY(field->height() >= rows * metrics.lineSpacing());
        QVERIFY(controller.line(*typedIn)->text().endsWith(words));
        const auto clearOfTheLine = [&] {
            // Every row of the line as far as the list shows it; the card
            // whole in the window.
            const QRect typed = inWindow(field).intersected(inWindow(list->viewport()));
            return picker && !typed.isEmpty() && !picker->geometry().intersects(typed)
                   && shownWindow->rect().contains(picker->geometry());
        };
        if (where == u"low")
            QVERIFY(inWindow(field).intersects(lowest));
        if (caretOnFirstRow) {
            QTest::keyClick(shownWindow->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
            QTRY_COMPARE(field->textCursor().position(), 0);
            // Where the card first came it would cover rows of the line,
            // though not the caret's. (With the caret on the last row, as
            // above, a card that went by the caret's row alone would move or
            // stay just as one that goes by every row.)
            const QRect caret = field->cursorRect();
            const int caretTop = field->viewport()->mapTo(shownWindow, caret.topLeft()).y();
            const QRect caretRow(QPoint(inWindow(field).left(), caretTop), QSize(field->width(), caret.height()));
            QVERIFY(!caretRow.intersects(lowest));
            QVERIFY(inWindow(field).intersected(inWindow(list->viewport())).intersects(lowest));
        }
        QTRY_VERIFY(clearOfTheLine());

        press(Qt::Key_F6);
        QVERIFY(picker->isAncestorOf(QApplication::focusWidget()));
        processPendingEvents();
        QVERIFY(clearOfTheLine());
        press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), field);
        press(Qt::Key_Escape);
        processPendingEvents();
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QVERIFY(list->hasFocus());
        QVERIFY(clearOfTheLine());
        QVERIFY(picker->isVisible());
    }

    void keysTypedWhileTheModelComesAndGoesAllReachTheLine_data()
    {
        QTest::addColumn<int>("turns"); // between keys; -1 for every pending event
        QTest::newRow("no event processing between keys") << 0;
        QTest::newRow("one event-loop turn between keys") << 1;
        QTest::newRow("every pending event between keys") << -1;
    }
    // The local model goes and comes back while a line is typed (the rows
    // then show tags as pills or as text): every key reaches the line, and
    // the keyboard, caret and selection stay where they were.
    void keysTypedWhileTheModelComesAndGoesAllReachTheLine()
    {
        QFETCH(int, turns);
        TagWindow opened(*applicationModel, 3);
        QVERIFY(opened.window);
        ScriptEditorView *editor = opened.editor;
        ProjectController &controller = opened.controller();
        const QUuid first = controller.scriptLines().first().lineId();
        const auto view = [&] {
            return qobject_cast<ScriptTextView *>(editor->lineList()->slotFor(first)->row()->editor());
        };
        bool available = true;
        const auto flip = [&] {
            available = !available;
            applicationModel->setAvailability(available ? LanguageModelAvailability::Available
                                                        : LanguageModelAvailability::DeviceNotEligible);
            applicationModel->announceAvailabilityChange();
        };
        // The application's classifier outlives the test: it is left with
        // the model there, however the test ends.
        const auto comeBack = qScopeGuard([&] {
            if (!available)
                flip();
        });
        const auto pump = [turns] {
            if (turns < 0)
                processPendingEvents();
            for (int turn = 0; turn < turns; ++turn)
                QCoreApplication::processEvents();
        };
        QTRY_COMPARE(view()->mode(), ScriptTextView::Mode::TagAware);
        controller.setText(QStringLiteral("Line 1 [whispers]"), first);
        editAtEnd(*editor, first);
        QPointer<ScriptTextEdit> field = lineEditor(*editor, first);
        QVERIFY(field->hasFocus());

        const QString typed = QStringLiteral(" dn1fastword [sighs] on");
        int flips = 0;
        for (qsizetype at = 0; at < typed.size(); ++at) {
            QTest::keyClick(static_cast<QWidget *>(nullptr), typed.at(at).toLatin1());
            if (at % 3 == 1) {
                flip();
                ++flips;
            }
            pump();
        }
        processPendingEvents();
        QCOMPARE(controller.line(first)->text(), QStringLiteral("Line 1 [whispers]") + typed);
        QCOMPARE(lineEditor(*editor, first), field.data());
        QVERIFY(field && field->hasFocus());
        const qsizetype end = controller.line(first)->text().size();
        QCOMPARE(view()->sourceSelectedRange(), (TextSpan{end, 0}));

        // A selection made backwards over "on", then the model flips: the
        // selection holds, growing on from where it began.
        press(Qt::Key_Left, Qt::ShiftModifier);
        press(Qt::Key_Left, Qt::ShiftModifier);
        const auto before = view()->mode();
        flip();
        processPendingEvents();
        QVERIFY(view()->mode() != before);
        QCOMPARE(view()->sourceSelectedRange(), (TextSpan{end - 2, 2}));
        press(Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(view()->sourceSelectedRange(), (TextSpan{end - 3, 3}));
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" off"));
        processPendingEvents();
        QCOMPARE(controller.line(first)->text(), QStringLiteral("Line 1 [whispers] dn1fastword [sighs] off"));
        QCOMPARE(controller.editingLineId(), std::optional(first));
        QVERIFY(flips > 0);
        if (!available) {
            flip();
            processPendingEvents();
        }
        QCOMPARE(view()->mode(), ScriptTextView::Mode::TagAware);
        QCOMPARE(QApplication::focusWidget(), field.data());
    }

    void aChosenCategoryFilesTheTagAndReachesTheClassifier()
    {
        std::unique_ptr<Editor> editor = open(QStringLiteral("[grumbles] no"));
        QVERIFY(editor);
        ProjectController &controller = *editor->controller;
        // Nothing knows the tag and the user did not opt in: the controller
        // asks, and the editor shows the picker over itself.
        controller.classifyTagIfNeeded(QStringLiteral("[grumbles]"), true);
        QUILLORA_WAIT_FOR(controller.pendingTagCategoryDialog());
        QTRY_VERIFY(editor->picker());
        QPointer<TagCategoryPickerDialog> picker = editor->picker();
        QCOMPARE(picker->request(), *controller.pendingTagCategoryDialog());
        QCOMPARE(picker->parentWidget(), editor->view.get());
        QVERIFY(picker->message().contains(QStringLiteral("[grumbles]")));

        // Keys answer nothing until the keyboard is moved into the card:
        // they stay the editor's.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Space})
            QTest::keyClick(static_cast<QWidget *>(nullptr), key);
        processPendingEvents();
        QVERIFY(picker && picker->isVisible());
        QVERIFY(controller.pendingTagCategoryDialog());
        QVERIFY(!picker->isAncestorOf(QApplication::focusWidget()));

        // Meanwhile another answer for the tag came into the cache.
        classifier->cacheCategory(TagCategory::Emotion, QStringLiteral("grumbles"));
        const qint64 version = controller.tagClassificationVersion();
        click(category(picker, QStringLiteral("Pacing")));
        processPendingEvents();
        QTRY_VERIFY(!picker || !picker->isVisible());
        QVERIFY(!controller.pendingTagCategoryDialog());
        QVERIFY(controller.tagClassificationVersion() > version);
        QCOMPARE(controller.tagCategory(QStringLiteral("[Grumbles]")), TagCategory::Pacing);
        QVERIFY(!classifier->cache().contains(QStringLiteral("grumbles")));
        bool filed = false;
        for (const CustomTag &tag : CustomTagStore::load())
            filed = filed || (tag.label == QStringLiteral("grumbles") && tag.category == QStringLiteral("Pacing")
                              && !tag.wasClassifiedByLLM);
        QVERIFY(filed);

        // Any later classification of the tag answers the choice at once.
        std::optional<Result<TagCategory, TagClassifierError>> answer;
        classifier->classify(QStringLiteral("grumbles"), std::nullopt, false, this,
                             [&](Result<TagCategory, TagClassifierError> result) { answer = result; });
        QVERIFY(answer && *answer);
        QCOMPARE(**answer, TagCategory::Pacing);
        QVERIFY(model->requests().isEmpty());
    }

    void cancellingThePickerDeclinesTheTag()
    {
        std::unique_ptr<Editor> editor = open(QStringLiteral("[hums] no"));
        QVERIFY(editor);
        ProjectController &controller = *editor->controller;
        controller.setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("hums")});
        QTRY_VERIFY(editor->picker());
        QPointer<TagCategoryPickerDialog> picker = editor->picker();
        click(picker->findChild<QAbstractButton *>(QStringLiteral("tagCategoryCancelButton")));
        processPendingEvents();
        QVERIFY(!picker || !picker->isVisible());
        QVERIFY(!controller.pendingTagCategoryDialog());
        QVERIFY(controller.declinedTagCategoryKeys().contains(QStringLiteral("hums")));
        // Nothing is filed without a choice.
        QVERIFY(CustomTagStore::load().isEmpty());
        QCOMPARE(controller.tagCategory(QStringLiteral("hums")), std::nullopt);

        // The next request is shown again.
        controller.setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("purrs")});
        QTRY_VERIFY(editor->picker());
        QCOMPARE(editor->picker()->request().tagText, QStringLiteral("purrs"));
    }

    // The tag palette's "Custom" chip opens the application's custom tag
    // sheet over the editor, and the sheet works: a tag added and typed
    // there is filed and offered in the palette.
    void theCustomChipOpensTheCustomTagSheet()
    {
        Project project = projectWithLine(QStringLiteral("Hello"));
        ProjectLineSettings settings = ProjectLineSettings::newLineDefaults();
        settings.model = QStringLiteral("v3"); // the model whose lines take tags
        project.lines.first().setSettings(settings);
        Editor editor(makeController(project));
        QVERIFY(QTest::qWaitForWindowExposed(editor.view.get()));
        processPendingEvents();
        auto *chip = editor.view->findChild<QAbstractButton *>(QStringLiteral("customTagsButton"));
        QVERIFY(chip);
        QTRY_VERIFY(chip->isVisible());
        const QPoint centre = chip->rect().center();
        QTest::mousePress(chip, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(chip, Qt::LeftButton, Qt::NoModifier, centre);

        QTRY_VERIFY(editor.view->customTagEditorSheet() && editor.view->customTagEditorSheet()->isVisible());
        QPointer<CustomTagEditorView> sheet = qobject_cast<CustomTagEditorView *>(editor.view->customTagEditorSheet());
        QVERIFY(sheet);
        QApplication::setActiveWindow(sheet);
        QTRY_VERIFY(sheet->isActiveWindow());
        auto *add = sheet->findChild<QAbstractButton *>(QStringLiteral("addCustomTagButton"));
        QTest::mousePress(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
        QTest::mouseRelease(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hushed"));
        const QList<CustomTag> filed = CustomTagStore::load();
        QCOMPARE(filed.size(), 1);
        QCOMPARE(filed.first().label, QStringLiteral("hushed"));
        QCOMPARE(editor.controller->customTags(), filed);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTRY_VERIFY(!editor.view->customTagEditorSheet());
        QVERIFY(!editor.view->model().showCustomTagEditor());
        QCOMPARE(CustomTagStore::load(), filed);
    }

    void aNewerRequestTakesThePlaceOfTheShownOne()
    {
        std::unique_ptr<Editor> editor = open(QStringLiteral("[grumbles] no"));
        QVERIFY(editor);
        ProjectController &controller = *editor->controller;
        controller.setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("first")});
        QTRY_VERIFY(editor->picker());
        QPointer<TagCategoryPickerDialog> first = editor->picker();
        const TagCategoryDialogRequest newer{QUuid::createUuid(), QStringLiteral("second")};
        controller.setPendingTagCategoryDialog(newer);
        processPendingEvents();
        QTRY_VERIFY(!first || !first->isVisible());
        QTRY_VERIFY(editor->picker());
        QCOMPARE(editor->picker()->request(), newer);

        click(editor->picker()->findChild<QAbstractButton *>(QStringLiteral("tagCategoryCancelButton")));
        processPendingEvents();
        QVERIFY(!controller.pendingTagCategoryDialog());
        QVERIFY(controller.declinedTagCategoryKeys().contains(QStringLiteral("second")));
        QVERIFY(!controller.declinedTagCategoryKeys().contains(QStringLiteral("first")));
    }
};

QTEST_MAIN(TestProjectWindowEditor)
#include "tst_ProjectWindowEditor.moc"
