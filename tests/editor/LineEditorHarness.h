/*
 * Puts one line of a small single-tab project into a real line editor inside a plain window and
 * drives it the way a row does. The constructor builds the project from the given texts, keeps the
 * id of the line at lineIndex, and routes three controller signals into one refresh object whose
 * action is apply. apply hands the editor a fresh set of parameters built by parameters(), whose
 * callbacks write into the public counters and lists that tests read afterwards. startEditing,
 * moveCaret and applicationUndo are the steps tests take, and settle lets the queued work run
 * between them.
 */
#pragma once

#include "document/ProjectController.h"
#include "editor/ScriptLineTextBinding.h"
#include "editor/ScriptTextField.h"
#include "editor/ScriptTextView.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QtTest>

#include <memory>

namespace quillora::test {

// One line of a project in a real line editor, wired the way a row wires
// it: the editor's parameters are rebuilt from the controller once per
// event-loop turn after any change, tags known by a small table, and every
// callback counted.
template <typename Editor = ScriptTextView>
class LineEditorHarness {
public:
    // lineIndex has to name one of lineTexts; project.lines.at is given it unchecked, and an empty
    // list leaves no line to pick.
    explicit LineEditorHarness(const QStringList &lineTexts, int lineIndex = 0)
    {
        Project project(QStringLiteral("Harness"));
        // Whatever the Project constructor put in lines and tabs is dropped, so the one tab holds
        // exactly the given texts, in order.
        project.lines.clear();
        project.tabs.clear();
        ProjectTab tab{QUuid::createUuid(), QStringLiteral("Script"), {}};
        qint64 order = 0;
        for (const QString &text : lineTexts) {
            ProjectLine line(order++);
            line.setText(text);
            project.lines.append(line);
            tab.lineIds.append(line.lineId());
        }
        project.tabs.append(tab);
        project.activeTabId = tab.id;
        lineId = project.lines.at(lineIndex).lineId();
        controller = std::make_unique<ProjectController>(project, std::nullopt, clock,
                                                         [](const QString &, int) { return QList<float>(); });
        window.resize(480, 200);
        editor = new Editor(&window);
        editor->setGeometry(10, 10, 460, 40);
        // All three signals go through the same refresh object rather than calling apply directly.
        const auto schedule = [this] { refresh.schedule(); };
        QObject::connect(controller.get(), &ProjectController::projectChanged, &window, schedule);
        QObject::connect(controller.get(), &ProjectController::typingFlushVersionChanged, &window, schedule);
        QObject::connect(controller.get(), &ProjectController::tagClassificationVersionChanged, &window, schedule);
        // Applied before the window is shown, so the editor already has its text and font when it
        // is first exposed.
        apply();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    ScriptTextEdit *textEdit() const { return editor->textEdit(); }
    QString lineText() const { return controller->line(lineId)->text(); }

    // The parameters as a row builds them now.
    ScriptTextViewParameters parameters()
    {
        ScriptTextViewParameters made;
        // The binding fills the text and its typing callbacks first; the fields below are set
        // after it, and onTypingBaseline is wrapped further down rather than replaced, so the
        // binding's own baseline still runs.
        bindLineText(made, *controller, lineId);
        made.scriptLineID = lineId;
        made.placeholder = QStringLiteral("Type your script text here...");
        made.font = ScriptTextView::defaultEditorFont(1.0);
        made.uiScale = 1.0;
        made.isSelected = isSelected;
        made.isEditing = isEditing;
        made.desiredSelectionRange = desiredSelection;
        made.tagClassificationVersion = controller->tagClassificationVersion();
        made.categoryForTag = [this](const QString &tagText) -> std::optional<TagCategory> {
            // The tag is lowered before lookup, so "Whispers" and "whispers" are both Vocal; any
            // tag outside the set gets no category.
            return known.contains(tagText.toLower()) ? std::optional(TagCategory::Vocal) : std::nullopt;
        };
        // Unlike categoryForTag, custom is matched on the exact text, case included.
        made.hasCustomCategory = [this](const QString &tagText) { return custom.contains(tagText); };
        made.onTagClassified = [this](const TagInstance &tag) { classified.append(tag); };
        made.onTagDetected = [this](const QString &tagText) { detected.append(tagText); };
        made.onCategorySelected = [this](const QString &tagText, TagCategory category) {
            chosenCategories.append({tagText, category});
        };
        made.onRemoveFromCustomDatabase = [this](const QString &tagText) { removed.append(tagText); };
        made.onSelectionChange = [this](TextSpan range) { selections.append(range); };
        made.onFocused = [this] { ++focused; };
        made.onTextFieldClicked = [this] { ++clicks; };
        made.onDoubleClick = [this] { ++beginEditingRequests; };
        made.onEscapePressed = [this] {
            ++escapes;
            // As the row does: typing becomes an undo step, editing ends.
            controller->flushTypingUndo();
            isEditing = false;
            refresh.schedule();
        };
        made.onTabPressed = [this] { ++tabs; };
        made.onShiftTabPressed = [this] { ++shiftTabs; };
        made.onStressShortcut = [this] { ++stressShortcuts; };
        // Copied out before the field is replaced; calling made.onTypingBaseline inside the new
        // lambda would call the lambda itself.
        const std::function<void()> baseline = made.onTypingBaseline;
        made.onTypingBaseline = [this, baseline] {
            ++baselines;
            baseline();
        };
        return made;
    }

    void apply()
    {
        // A ScriptTextField is given its own parameter type, cast from the built
        // ScriptTextViewParameters; a ScriptTextView takes them as they are.
        if constexpr (std::is_same_v<Editor, ScriptTextField>)
            editor->setParameters(static_cast<const ScriptTextFieldParameters &>(parameters()));
        else
            editor->setParameters(parameters());
    }
    // Lets queued refreshes and focus moves happen.
    void settle()
    {
        processPendingEvents();
        processPendingEvents();
    }
    void startEditing()
    {
        // Editing is switched on through the parameters, as a row does it, and the editor is
        // expected to take focus by itself once events have run.
        isEditing = true;
        apply();
        settle();
        QVERIFY(textEdit()->hasFocus());
    }
    void moveCaret(QTextCursor::MoveOperation operation, int times = 1,
                   QTextCursor::MoveMode mode = QTextCursor::MoveAnchor)
    {
        QTextCursor cursor = textEdit()->textCursor();
        // times repeats the move; KeepAnchor extends the selection instead of moving the caret
        // alone.
        cursor.movePosition(operation, mode, times);
        textEdit()->setTextCursor(cursor);
    }
    // The application's Undo: the focused editor's history first, then the
    // document's (its pending typing turned into a step first).
    void applicationUndo()
    {
        // When the focused editor had something to undo, the document's history is left alone.
        if (FocusedTextEditor::undo())
            return;
        // Without the flush, text typed since the last step would not yet be on the document's
        // undo stack.
        controller->flushTypingUndo();
        controller->undoManager().undo();
    }

    FakeClock clock;
    std::unique_ptr<ProjectController> controller;
    QUuid lineId;
    QWidget window;
    Editor *editor = nullptr;
    // Declared after the window and controller, so it is built with a live window and destroyed
    // before either of them.
    CoalescedRefresh refresh{&window, [this] { apply(); }};

    bool isSelected = true;
    bool isEditing = false;
    std::optional<TextSpan> desiredSelection;
    // Kept lower-case because categoryForTag lowers the tag before looking it up.
    QSet<QString> known{QStringLiteral("whispers"), QStringLiteral("laughs"), QStringLiteral("x")};
    QSet<QString> custom;

    // Each of these is written only by the matching callback built in parameters().
    QList<TagInstance> classified;
    QStringList detected;
    QList<std::pair<QString, TagCategory>> chosenCategories;
    QStringList removed;
    QList<TextSpan> selections;
    int focused = 0;
    int clicks = 0;
    int beginEditingRequests = 0;
    int escapes = 0;
    int tabs = 0;
    int shiftTabs = 0;
    int stressShortcuts = 0;
    int baselines = 0;
};

} // namespace quillora::test
