// The row's text: which editor it shows (plain or tag-aware), binding that
// editor to the line's text and the document's selection, tag and editing
// callbacks, the editor's height, and entering and leaving editing.

#include "editor/ScriptLineView.h"

#include "document/ProjectController.h"
#include "editor/ScriptLineTextBinding.h"
#include "editor/ScriptLineViewParts.h"
#include "editor/ScriptTextView.h"
#include "platform/system/Preferences.h"
#include "tags/TagClassifier.h"
#include "tags/TagItem.h"

#include <QAbstractTextDocumentLayout>
#include <QTimer>

#include <algorithm>

namespace quillora {

using namespace ScriptLineViewParts;

namespace {

QString editorPlaceholder()
{
    return QStringLiteral("Type your script text here...");
}

} // namespace

namespace ScriptLineViewParts {

// True only when both hold: the tag preference is on and the classifier reports Available. Any
// other availability gives the plain editor even with the preference on.
bool isTagAwareEditorActive()
{
    return Preferences::shared().useAppleIntelligenceForTags() &&
           TagClassifier::shared().availability() == IntelligenceAvailability::Available;
}

// Measures without an editor widget. The lookup reaches the document through a QPointer, so a
// lookup that runs after the document is gone finds no category instead of calling into it. A
// negative width is clamped to 0 before it is passed on.
int editorTextHeight(ProjectController &store, const QString &text, bool tagAware, double scale, int width)
{
    QPointer<ProjectController> document(&store);
    const TagCategoryLookup lookup = [document](const QString &tag) -> std::optional<TagCategory> {
        return document ? document->tagCategory(tag) : std::nullopt;
    };
    return ScriptTextView::contentHeightFor(tagAware ? ScriptTextView::Mode::TagAware : ScriptTextView::Mode::Plain,
                                            text, ScriptTextView::defaultEditorFont(scale), scale, lookup,
                                            std::max(0, width));
}

} // namespace ScriptLineViewParts

// The first call builds the editor and wires it up; every later call only switches the existing
// editor's mode and returns early.
void ScriptLineView::chooseEditor(bool tagAware)
{
    const ScriptTextView::Mode mode = tagAware ? ScriptTextView::Mode::TagAware : ScriptTextView::Mode::Plain;
    tagAware_ = tagAware;
    if (editor_) {
        // The local model comes and goes while the user types: the same
        // editor shows the text another way, so no key typed meanwhile goes
        // astray and the keyboard, caret and selection stay where they are.
        static_cast<ScriptTextView *>(editor_)->setMode(mode);
        return;
    }
    editor_ = new ScriptTextView(mode, this);
    editor_->setObjectName(QStringLiteral("lineEditor"));
    editor_->textView()->setAccessibleName(QStringLiteral("Line text"));
    editor_->show();
    // The row filters the editor, its text view and that view's viewport, since mouse and key
    // events are delivered to the innermost widget under them.
    const auto filter = [this](QWidget *widget) { widget->installEventFilter(this); };
    filter(editor_);
    filter(editor_->textView());
    filter(editor_->textView()->viewport());
    connect(editor_->textView()->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] {
                // The text's height changed: the row's height follows.
                QTimer::singleShot(0, this, [this] {
                    // Deferred by a zero timer so the document layout has finished. Geometry is
                    // recomputed from state_ and the new text height at the current width. The row
                    // relayouts and repaints only when the height actually changed, so typing that
                    // wraps no new line costs nothing.
                    const int before = geometry_.height;
                    geometry_ = ScriptLineRowGeometry::compute(state_, width(), textHeightAt(width()), uiScale_);
                    if (geometry_.height != before) {
                        updateGeometry();
                        layoutChildren();
                        update();
                    }
                });
            });
}

void ScriptLineView::updateEditor()
{
    const std::optional<ProjectLine> found = store_->line(lineId_);
    // A missing line still gets an editor, bound to the placeholder line's id, so the row shows
    // empty text rather than no editor.
    const QUuid lineId = found ? found->lineId() : placeholderLine().lineId();
    // Every callback below captures QPointers to the document or the row, so one that fires after
    // either is destroyed does nothing.
    QPointer<ProjectController> document = store_;
    QPointer<ScriptLineView> row(this);

    ScriptTextViewParameters parameters;
    bindLineText(parameters, *store_, lineId);
    parameters.scriptLineID = lineId;
    parameters.placeholder = editorPlaceholder();
    parameters.font = ScriptTextView::defaultEditorFont(uiScale_);
    parameters.uiScale = uiScale_;
    parameters.isSelected = flags_.isSelected;
    // Editing needs both a real line and the document naming it as the editing line; the
    // placeholder never edits.
    parameters.isEditing = found && store_->editingLineId() == lineId;
    // Only a selected row pushes the document's stored selection range into its editor.
    if (flags_.isSelected) {
        if (const std::optional<TextRange> &range = store_->textSelectionRange())
            parameters.desiredSelectionRange = TextSpan{qsizetype(range->location), qsizetype(range->length)};
    }
    // The selection state is captured as it is at this call, so these parameters write selections
    // back only if the row was selected when they were made.
    const bool selected = flags_.isSelected;
    parameters.onSelectionChange = [document, selected](TextSpan span) {
        if (!document || !selected)
            return;
        // Negative values from the editor are clamped to 0 before conversion to unsigned, e.g. a
        // span {-1, 3} becomes {0, 3}.
        const TextRange range{quint64(std::max<qsizetype>(0, span.location)), quint64(std::max<qsizetype>(0, span.length))};
        document->setTextSelectionRange(range);
        // Only a non-empty range replaces the last non-empty selection, so collapsing to a caret
        // keeps the previous one.
        if (range.length > 0)
            document->setLastNonEmptySelection(range);
    };
    ScriptLineActions *actions = &actions_;
    parameters.onFocused = [actions, lineId] { actions->select(lineId); };
    parameters.onTextFieldClicked = [document] {
        if (document)
            document->setTextFieldLastClickedAt(document->clock().now());
    };
    parameters.onDoubleClick = [row] {
        if (row)
            row->beginEditing();
    };
    parameters.onEscapePressed = [row] {
        if (row)
            row->endEditing();
    };
    parameters.onTabPressed = [document] {
        if (document)
            document->selectNextLine();
    };
    parameters.onShiftTabPressed = [document] {
        if (document)
            document->selectPreviousLine();
    };
    parameters.onStressShortcut = [document, lineId] {
        // The stress shortcut inserts a STRESS tag only while this line is the one being edited;
        // on any other row it is ignored.
        if (!document || document->editingLineId() != lineId)
            return;
        document->insertTag(TagItem(QStringLiteral("STRESS"), QString(), TagCategory::Stress));
    };
    // The tag callbacks in either mode: the editor can turn to pills at any
    // moment, and only uses them then.
    parameters.tagClassificationVersion = store_->tagClassificationVersion();
    parameters.categoryForTag = [document](const QString &tag) -> std::optional<TagCategory> {
        return document ? document->tagCategory(tag) : std::nullopt;
    };
    parameters.hasCustomCategory = [document](const QString &tag) {
        return document && document->hasCustomCategory(tag);
    };
    parameters.onTagClassified = [document](const TagInstance &instance) {
        if (document)
            document->noteRenderedTagCategory(instance);
    };
    parameters.onTagDetected = [document](const QString &tag) {
        if (document)
            document->classifyTagIfNeeded(tag, true);
    };
    parameters.onCategorySelected = [document](const QString &tag, TagCategory category) {
        if (document)
            document->assignTagCategory(category, tag);
    };
    parameters.onRemoveFromCustomDatabase = [document](const QString &tag) {
        if (document)
            document->removeFromCustomDatabase(tag);
    };
    // Assumes chooseEditor has already created the editor.
    static_cast<ScriptTextView *>(editor_)->setParameters(parameters);
}

void ScriptLineView::beginEditing()
{
    if (!store_)
        return;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    // Editing cannot begin on a line that no longer exists.
    if (!found)
        return;
    actions_.select(lineId_);
    // store_ is checked again because actions_.select runs before it is next used.
    if (!store_)
        return;
    // selectLine runs only when the line is not already selected, so a multi-selection that
    // includes it is kept.
    if (!store_->selectedLineIds().contains(lineId_))
        store_->selectLine(lineId_);
    store_->setEditingLineId(lineId_);
    store_->normalizeSelection(std::nullopt, false);
}

void ScriptLineView::endEditing()
{
    if (!store_)
        return;
    // Pending typing undo is flushed while this line is still the editing line, before the editing
    // id is cleared.
    store_->flushTypingUndo();
    store_->setEditingLineId(std::nullopt);
    store_->normalizeSelection(std::nullopt, false);
}

} // namespace quillora
