// The script editor as a project window has it: the application's menu
// command and the sheets it installs, shown by the application's own
// presenter and driven with the keyboard and the mouse. Add Line starts the
// new line in editing; the tag category picker files the tag the user
// chooses, declines it on Cancel or Escape, and a close from outside only
// drops the request.

#include "../editor/EditorFixture.h"
#include "../tagviews/TagClassifierFixture.h"
#include "../windows/ProjectWindowFixture.h"

#include "app/Application.h"
#include "app/ProjectWindowViews.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "daw/DAWManager.h"
#include "editor/ScriptEditorSheets.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptTabStrip.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"
#include "tags/CustomTagStore.h"
#include "tagviews/CustomTagEditorView.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/DialogPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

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

        TagCategoryPickerDialog *picker() const
        {
            auto *shown = qobject_cast<TagCategoryPickerDialog *>(view->tagCategorySheet());
            return shown && shown->isVisible() ? shown : nullptr;
        }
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

private slots:
    void init()
    {
        resetTagClassifier();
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

    void keysTypedRightAfterAddLineGoToTheNewLine_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("typing");
        QTest::newRow("typing in a line") << 3 << true;
        QTest::newRow("the list has the keyboard") << 3 << false;
        QTest::newRow("the list has the keyboard, the new line below its edge") << 60 << false;
    }
    // Keys typed right after Add Line, before anything else ran (a loaded
    // machine, a quick typist), are the new line's, never the line the
    // user was typing in nor the list's shortcuts.
    void keysTypedRightAfterAddLineGoToTheNewLine()
    {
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
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(controller.scriptLines().size(), lines + 1);
        const std::optional<QUuid> added = controller.editingLineId();
        QVERIFY(added && *added != first);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Then"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("who"));
        processPendingEvents();
        QCOMPARE(controller.line(first)->text(), firstText);
        QCOMPARE(controller.line(*added)->text(), QStringLiteral("Then who"));
        QVERIFY(lineEditor(*editor, *added)->hasFocus());
        QVERIFY(fixture.presenter->pendingAlerts().empty());
    }

    void keysTypedRightAfterNewTabGoToItsLine_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("typing");
        QTest::newRow("the + button, the list has the keyboard") << "button" << false;
        QTest::newRow("the + button while typing in a line") << "button" << true;
        QTest::newRow("Ctrl+T, the list has the keyboard") << "keys" << false;
        QTest::newRow("Ctrl+T while typing in a line") << "keys" << true;
    }
    // New Tab, then keys at once (no turn of the event loop in between):
    // they are the new tab's line's text, never the list's shortcuts ("s"
    // spots, Space plays) nor the line the user left.
    void keysTypedRightAfterNewTabGoToItsLine()
    {
        QFETCH(QString, how);
        QFETCH(bool, typing);
        ProjectWindowFixture fixture;
        QuilloraApp app;
        ProjectWindowController *window = openTypingOrNot(fixture, 2, typing);
        QVERIFY(window);
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        ProjectController &controller = window->controller();
        const QUuid first = controller.scriptLines().first().lineId();
        const QString firstText = controller.line(first)->text();

        if (how == u"button") {
            QAbstractButton *plus = editor->tabBar()->newTabButton();
            QTest::mousePress(plus, Qt::LeftButton, {}, plus->rect().center());
            QTest::mouseRelease(plus, Qt::LeftButton, {}, plus->rect().center());
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
        }
        QCOMPARE(controller.tabs().size(), 2);
        const QUuid added = controller.scriptLines().first().lineId();
        QVERIFY(added != first);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("so"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("it begins"));
        processPendingEvents();
        QCOMPARE(controller.line(added)->text(), QStringLiteral("so it begins"));
        QCOMPARE(controller.line(first)->text(), firstText);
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

        // Return chooses nothing: there is no default button.
        QTest::keyClick(picker, Qt::Key_Return);
        processPendingEvents();
        QVERIFY(picker && picker->isVisible());
        QVERIFY(controller.pendingTagCategoryDialog());

        // Meanwhile another answer for the tag came into the cache.
        classifier->cacheCategory(TagCategory::Emotion, QStringLiteral("grumbles"));
        const qint64 version = controller.tagClassificationVersion();
        QTest::mouseClick(category(picker, QStringLiteral("Pacing")), Qt::LeftButton);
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

    void closingThePickerWithoutAChoice_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("declines");
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("Cancel") << "cancel" << true;
        QTest::newRow("the title-bar close") << "close" << false;
    }
    void closingThePickerWithoutAChoice()
    {
        QFETCH(QString, how);
        QFETCH(bool, declines);
        std::unique_ptr<Editor> editor = open(QStringLiteral("[hums] no"));
        QVERIFY(editor);
        ProjectController &controller = *editor->controller;
        controller.setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("hums")});
        QTRY_VERIFY(editor->picker());
        QPointer<TagCategoryPickerDialog> picker = editor->picker();
        if (how == u"escape")
            QTest::keyClick(picker, Qt::Key_Escape);
        else if (how == u"cancel")
            QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("tagCategoryCancelButton")),
                              Qt::LeftButton);
        else
            picker->close();
        processPendingEvents();
        QTRY_VERIFY(!picker || !picker->isVisible());
        QVERIFY(!controller.pendingTagCategoryDialog());
        QCOMPARE(controller.declinedTagCategoryKeys().contains(QStringLiteral("hums")), declines);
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

        QTest::keyClick(editor->picker(), Qt::Key_Escape);
        processPendingEvents();
        QVERIFY(!controller.pendingTagCategoryDialog());
        QVERIFY(controller.declinedTagCategoryKeys().contains(QStringLiteral("second")));
        QVERIFY(!controller.declinedTagCategoryKeys().contains(QStringLiteral("first")));
    }
};

QTEST_MAIN(TestProjectWindowEditor)
#include "tst_ProjectWindowEditor.moc"
