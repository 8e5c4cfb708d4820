/*
 * Edits one script line's source text and shows each tag of a known category as a pill, an object
 * character in the text edit's document. The model's text comes in through applyParameters, which
 * asks ScriptTextEditorState for a plan; when that plan calls for a render, renderModelText
 * rebuilds the whole document from a tag display plan. The user's edits go out through
 * textChanged, which reads the document back as source text and hands it to setText. Display and
 * source positions differ wherever one pill stands for a whole tag, so selections, copies and the
 * pill menu are mapped through TagDisplayDocument. TagRenderingTextEdit is the inner edit and
 * passes its selection and menu queries to its ScriptTextView, and contentHeightFor measures the
 * same layout without a widget.
 */
#include "editor/ScriptTextView.h"

#include "editor/TagDisplayDocument.h"
#include "tags/ParsedTag.h"
#include "tags/TagItem.h"
#include "ui/WidgetSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

namespace quillora {

// ---- TagRenderingTextEdit

TextRange TagRenderingTextEdit::sourceSelectedRange() const
{
    // With no coordinator there is no source mapping, so an empty range is returned rather than
    // display positions.
    if (!coordinator_)
        return TextRange{};
    const TextSpan span = coordinator_->sourceSelectedRange();
    // Converts the coordinator's span, whose ends were mapped from display to source indexes, into
    // the unsigned TextRange the selection interface uses.
    return TextRange{quint64(span.location), quint64(span.length)};
}

std::optional<qsizetype> TagRenderingTextEdit::pillPositionAt(const QPoint &viewportPoint) const
{
    // A point left of or above the viewport hits nothing.
    if (viewportPoint.x() < 0 || viewportPoint.y() < 0)
        return std::nullopt;
    const QTextDocument &text = *document();
    // hitTest works in document coordinates, so the scroll offsets are added to the viewport
    // point.
    const QPointF documentPoint = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = text.documentLayout()->hitTest(documentPoint, Qt::FuzzyHit);
    if (hit < 0)
        return std::nullopt;
    // The character under the point: the hit is the nearest caret position,
    // which lies after the character when the point is in its right half.
    QTextCursor caret(document());
    caret.setPosition(hit);
    // characterCount includes the document's closing paragraph separator, so valid characters run
    // from 0 to length - 1.
    const qsizetype length = text.characterCount() - 1;
    // For example, a click in the right half of the character at 3 hits caret position 4, and the
    // point lies left of that caret's rectangle, so character 3 is tested.
    qsizetype character = hit > 0 && viewportPoint.x() < cursorRect(caret).left() ? hit - 1 : hit;
    if (character >= length)
        return std::nullopt;
    // The character itself is tried first and then the one before it, so a click just past a
    // pill's edge still finds that pill.
    if (TagDisplayDocument::pillAt(text, character))
        return character;
    if (character > 0 && TagDisplayDocument::pillAt(text, character - 1))
        return character - 1;
    return std::nullopt;
}

QMimeData *TagRenderingTextEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    // Under QTextEdit's contract, the caller of createMimeDataFromSelection takes ownership of
    // this object.
    auto *payload = new QMimeData;
    // The line's own text: a pill is its tag, never an object character.
    payload->setText(TagDisplayDocument::sourceText(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    return payload;
}

void TagRenderingTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (coordinator_) {
        // A right-click on a pill is consumed even when no menu comes back, as in the plain mode,
        // so the standard edit menu never opens over a pill.
        if (const std::optional<qsizetype> pill = pillPositionAt(event->pos())) {
            if (QMenu *menu = coordinator_->menuForPill(*pill, this)) {
                // Nothing else holds the menu, so it deletes itself once closed; popup returns at
                // once.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(event->globalPos());
            }
            event->accept();
            return;
        }
    }
    // Anywhere off a pill, the right-click opens the standard edit menu.
    ScriptTextEdit::contextMenuEvent(event);
}

// ---- ScriptTextView

ScriptTextView::ScriptTextView(Mode mode, QWidget *parent)
    : ScriptTextContainer(new TagRenderingTextEdit, parent), mode_(mode),
      textEdit_(static_cast<TagRenderingTextEdit *>(textView()))
{
    // The coordinator is set before any event can reach the edit, so selection queries and
    // right-clicks map through this view from the start.
    textEdit_->setCoordinator(this);
    // The pill handler is registered on the editor's own document so that the pill attachments
    // inserted by renderModelText have a handler there.
    TagPillObjectHandler::registerWith(textEdit_->document());

    // Reads the parameters in force when it fires (the other callbacks are
    // handed on with every update).
    textEdit_->onBecomeFirstResponder = [this] {
        if (!parameters_.isSelected && parameters_.onFocused)
            parameters_.onFocused();
    };

    // Every document change, including those made by a render, goes through textChanged, which
    // uses isUpdatingFromModel_ to tell them apart.
    connect(textEdit_, &QTextEdit::textChanged, this, [this] { textChanged(); });
    // Both caret moves and selection changes feed selectionChanged, which reports only while the
    // edit has the focus.
    connect(textEdit_, &QTextEdit::cursorPositionChanged, this, [this] { selectionChanged(); });
    connect(textEdit_, &QTextEdit::selectionChanged, this, [this] { selectionChanged(); });
    // Typing right after a pill must not take the pill's format.
    connect(textEdit_, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat &format) {
        if (format.objectType() != QTextFormat::NoObject && !textEdit_->textCursor().hasSelection())
            textEdit_->setCurrentCharFormat(plainFormat_);
    });
    // The placeholder is set from the state's text before any parameters arrive.
    updatePlaceholderVisibility();
}

QFont ScriptTextView::defaultEditorFont(double uiScale)
{
    return designFont(QStringLiteral("iA Writer Quattro S"), 14, uiScale);
}

namespace {

// How a line editor's document lays out its blocks: its text option and the
// width its frame takes from the text's width.
struct PlainLayout {
    // The wrapping and alignment options a configured document lays its text out with.
    QTextOption option;
    // The width the document's frame takes from the text width: the left and right margins, plus
    // the border, padding and document margin on both sides.
    double inset = 0;

    static const PlainLayout &shared()
    {
        // Built once from a throwaway document configured exactly as an editor's, so every
        // measurement shares one set of figures.
        static const PlainLayout layout = [] {
            QTextDocument probe;
            ScriptTextEdit::configureDocument(&probe);
            const QTextFrameFormat frame = probe.rootFrame()->frameFormat();
            return PlainLayout{probe.defaultTextOption(), frame.leftMargin() + frame.rightMargin() +
                                                              2 * (frame.border() + frame.padding() +
                                                                   probe.documentMargin())};
        }();
        return layout;
    }
};

// The height the editor's document gives text without pills, laid out as
// its layout does (each block on its own, every line with its leading) but
// without building a document: measuring a long script's rows is mostly
// this.
double plainTextHeight(QStringView source, const QFont &font, double width)
{
    const PlainLayout &plain = PlainLayout::shared();
    // Clamped so that a width narrower than the insets lays out at zero rather than at a negative
    // width.
    const double lineWidth = std::max(0.0, width - plain.inset);
    double height = 0;
    const auto layOut = [&](QStringView block) {
        QTextLayout layout(block.toString(), font);
        layout.setTextOption(plain.option);
        layout.beginLayout();
        // Lines are made until the block's text is used up; each takes the full width and counts
        // its leading, as the document's layout does.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            height += line.height();
        }
        layout.endLayout();
    };
    qsizetype start = 0;
    // Each character TagDisplayDocument treats as a block break ends one block; the break itself
    // is not measured.
    for (qsizetype at = 0; at < source.size(); ++at) {
        if (TagDisplayDocument::isBlockBreak(source[at])) {
            layOut(source.sliced(start, at - start));
            start = at + 1;
        }
    }
    // The text after the last break is laid out even when it is empty, so a trailing break still
    // adds a block.
    layOut(source.sliced(start));
    return height;
}

} // namespace

int ScriptTextView::contentHeightFor(Mode mode, const QString &source, const QFont &font, double uiScale,
                                     const TagCategoryLookup &categoryForTag, double width)
{
    // A tab's width depends on where the document's layout places it, which
    // a lone layout does not know; such rare text goes through a document.
    const bool plainLayoutServes = !source.contains(u'\t');
    // The plain mode passes an empty lookup, so its plan has no pills and only a tab keeps it off
    // the fast path.
    const TagDisplayPlan plan = planTagDisplay(source, parseTags(source),
                                               mode == Mode::TagAware ? categoryForTag : TagCategoryLookup());
    // Only text with no pills and no tab is measured without a document; anything else is built
    // the way the editor builds it.
    if (plan.pills.isEmpty() && plainLayoutServes)
        return ScriptTextEdit::contentHeightForTextHeight(plainTextHeight(source, font, width));

    QTextDocument text;
    // The document is only measured and then dropped, so it keeps no undo history.
    text.setUndoRedoEnabled(false);
    ScriptTextEdit::configureDocument(&text);
    TagPillObjectHandler::registerWith(&text);
    text.setDefaultFont(font);
    // The width first and the text in one edit: the text is laid out once,
    // at that width, when the edit ends.
    text.setTextWidth(std::max(0.0, width));
    QTextCursor cursor(&text);
    cursor.beginEditBlock();
    // A default palette, since no widget exists here to take one from.
    const QPalette colours;
    // Pills are made as renderModelText makes them, with the same font, scale and source slice, so
    // they take the same room as in the editor.
    TagDisplayDocument::insert(cursor, source, plan, QTextCharFormat(), [&](const PlannedPill &pill) {
        return TagPillAttachment(pill.tag.tagText, pill.category, font, uiScale, colours,
                                 source.sliced(pill.tag.fullRange.location, pill.tag.fullRange.length));
    });
    cursor.endEditBlock();
    // contentHeightOf turns the laid-out document into the height an editor asks for.
    return ScriptTextEdit::contentHeightOf(text);
}

void ScriptTextView::setMode(Mode mode)
{
    // The same mode needs no new render.
    if (mode == mode_)
        return;
    mode_ = mode;
    // The selection is kept through source coordinates, so the caret stays on the same source
    // character when pills appear or vanish.
    renderModelText(true);
}

void ScriptTextView::setParameters(const ScriptTextViewParameters &parameters)
{
    // applyParameters is protected so that ScriptTextField can pass its smaller parameter set
    // through it.
    applyParameters(parameters);
}

void ScriptTextView::applyParameters(const ScriptTextViewParameters &parameters)
{
    parameters_ = parameters;
    // Slicing assignment hands the callback part of the parameters to the text edit, which gets
    // every callback again on each update.
    static_cast<ScriptTextEditCallbacks &>(*textEdit_) = parameters_;
    QTextDocument *text = textEdit_->document();
    // Set only when it differs, since a new default font makes the document lay itself out again.
    if (text->defaultFont() != parameters_.font)
        text->setDefaultFont(parameters_.font);
    placeholderLabel()->setFont(parameters_.font);
    placeholderLabel()->setText(parameters_.placeholder);

    ScriptTextEditorState::Update update;
    update.modelText = parameters_.text ? parameters_.text() : QString();
    // The plain editor draws no pills: only a new text renders it.
    update.tagClassificationVersion =
        tagAware() ? parameters_.tagClassificationVersion : state_.renderedTagClassificationVersion;
    // Passing back the rendered size keeps a font change in the plain mode from planning a render.
    update.fontPointSize = tagAware() ? parameters_.font.pointSizeF() : state_.renderedFontPointSize;
    update.typingFlushVersion = parameters_.typingFlushVersion;
    update.hasDesiredSelection = parameters_.desiredSelectionRange.has_value();
    update.isEditing = parameters_.isEditing;
    // planUpdate compares this update with what was last rendered and returns the render, history,
    // baseline and focus steps to take.
    const ScriptTextEditorState::Plan plan = state_.planUpdate(update);

    // The history is cleared before any render, so the render's own clearing follows it.
    if (plan.clearTypingHistory)
        text->clearUndoRedoStacks();
    if (plan.render != ScriptTextEditorState::Render::None)
        renderModelText(plan.render == ScriptTextEditorState::Render::PreservingSelection);
    // Height and placeholder are brought up to date on every update, whether or not it rendered.
    updateHeight();
    updatePlaceholderVisibility();

    textEdit_->setAllowsEditing(parameters_.isEditing);
    if (plan.reportTypingBaseline && parameters_.onTypingBaseline)
        parameters_.onTypingBaseline();
    // A guard pointer, since the view may be gone before the queued call runs.
    QPointer<ScriptTextEdit> view(textEdit_);
    if (plan.focus == ScriptTextEditorState::Focus::Take) {
        // A zero timer with textEdit_ as its context runs on a later event-loop turn, and only
        // while the edit still exists.
        QTimer::singleShot(0, textEdit_, [view] {
            if (view)
                view->setFocus(Qt::OtherFocusReason);
        });
    } else if (plan.focus == ScriptTextEditorState::Focus::Resign) {
        QTimer::singleShot(0, textEdit_, [view] {
            // The focus is cleared only if the view still holds it, so a focus taken elsewhere in
            // the meantime is left alone.
            if (view && view->hasFocus())
                view->clearFocus();
        });
    }
}

void ScriptTextView::renderModelText(bool preservingSelection)
{
    // The selection in source coordinates, from its anchor to the caret, so
    // that one made backwards goes on growing from where it began.
    std::optional<std::pair<qsizetype, qsizetype>> restore;
    // Anchor and caret are mapped back to source indexes from the document now shown, before it is
    // replaced.
    if (preservingSelection) {
        const QTextCursor cursor = textEdit_->textCursor();
        const QTextDocument &shown = *textEdit_->document();
        restore = std::pair(TagDisplayDocument::sourceIndexForDisplayIndex(shown, cursor.anchor()),
                            TagDisplayDocument::sourceIndexForDisplayIndex(shown, cursor.position()));
    } else if (const std::optional<TextSpan> &desired = parameters_.desiredSelectionRange) {
        restore = std::pair(desired->location, desired->end());
    }

    const QString source = parameters_.text ? parameters_.text() : QString();
    const TagDisplayPlan plan =
        planTagDisplay(source, parseTags(source), tagAware() ? parameters_.categoryForTag : TagCategoryLookup());

    // Set for the whole rebuild, so textChanged and selectionChanged treat the document's signals
    // as the model's own and report nothing back.
    isUpdatingFromModel_ = true;
    QTextDocument *text = textEdit_->document();
    // The model's text is no edit of the user's: no undo step, and the
    // history of what was typed before refers to a text that is gone.
    text->setUndoRedoEnabled(false);
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    // The whole old content goes, and the new content is inserted in the same edit block.
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    const QFont font = parameters_.font;
    const double scale = parameters_.uiScale;
    const QPalette colours = palette();
    // Inserts plain runs in plainFormat_ and a pill for each planned pill; the second callback
    // reports each pill's classification with the line's id.
    TagDisplayDocument::insert(
        cursor, source, plan, plainFormat_,
        [&](const PlannedPill &pill) {
            return TagPillAttachment(pill.tag.tagText, pill.category, font, scale, colours,
                                     source.sliced(pill.tag.fullRange.location, pill.tag.fullRange.length));
        },
        [this](const PlannedPill &pill) {
            if (parameters_.onTagClassified)
                parameters_.onTagClassified(
                    TagInstance{parameters_.scriptLineID, pill.tag.tagText, pill.tag.normalizedKey, pill.category});
        });
    cursor.endEditBlock();
    // Undo is turned back on for the user's typing, starting from an empty history.
    text->setUndoRedoEnabled(true);
    text->clearUndoRedoStacks();

    // Every render reports a typing baseline, since the rendered text is the new starting point.
    if (parameters_.onTypingBaseline)
        parameters_.onTypingBaseline();

    // The segments are kept so that selectSource can map source indexes to display indexes.
    segments_ = plan.segments;
    // Records what was rendered, so that the next planUpdate can tell whether the text,
    // classification version or font size has changed.
    state_.didRender(source, parameters_.tagClassificationVersion, parameters_.font.pointSizeF());
    // New text is typed in the plain format (set on a caret: on a selection
    // it would restyle the selected pills).
    textEdit_->setTextCursor(QTextCursor(text));
    textEdit_->setCurrentCharFormat(plainFormat_);
    // The selection is restored after the caret is reset, so it replaces that caret.
    if (restore)
        selectSource(restore->first, restore->second);
    // Cleared only after the selection is set, so the cursor moves made here are not reported as
    // the user's.
    isUpdatingFromModel_ = false;
    updatePlaceholderVisibility();
    updateHeight();
}

void ScriptTextView::selectSource(qsizetype anchor, qsizetype position)
{
    // The length of the current source text bounds the mapping, together with the last render's
    // segments.
    const qsizetype length = state_.currentPlainText.size();
    QTextCursor cursor(textEdit_->document());
    // The anchor is set first and the position second with KeepAnchor, so a backwards selection
    // keeps its direction.
    cursor.setPosition(int(displayIndexForSourceIndex(segments_, length, anchor)));
    cursor.setPosition(int(displayIndexForSourceIndex(segments_, length, position)), QTextCursor::KeepAnchor);
    textEdit_->setTextCursor(cursor);
}

void ScriptTextView::textChanged()
{
    // Changes made by a render report nothing; only the placeholder and the height follow them.
    if (isUpdatingFromModel_) {
        updatePlaceholderVisibility();
        updateHeight();
        return;
    }
    const QTextDocument &text = *textEdit_->document();
    // Pills are read back as their tag text, so setText always receives source text.
    const QString source = TagDisplayDocument::sourceText(text);
    state_.currentPlainText = source;
    if (parameters_.setText)
        parameters_.setText(source);
    if (tagAware()) {
        const QUuid lineId = parameters_.scriptLineID;
        const QList<RenderedAttachmentTag> rendered =
            TagDisplayDocument::renderedAttachmentTags(text, [this, lineId](const TagPillAttachment &pill) {
                if (parameters_.onTagClassified)
                    parameters_.onTagClassified(
                        TagInstance{lineId, pill.tagText(), TagItem::canonicalKey(pill.tagText()), pill.category()});
            });
        // A tag just typed or pasted is text until the next render turns it
        // into a pill; it is reported on every edit until then.
        for (const ParsedTag &tag : tagsNotShownAsPills(parseTags(source), rendered))
            if (parameters_.onTagDetected)
                parameters_.onTagDetected(tag.tagText);
    }
    updatePlaceholderVisibility();
    updateHeight();
}

void ScriptTextView::selectionChanged()
{
    // Caret moves made by code on an unfocused editor go unreported.
    if (isUpdatingFromModel_ || !textEdit_->hasFocus() || !parameters_.onSelectionChange)
        return;
    parameters_.onSelectionChange(sourceSelectedRange());
}

void ScriptTextView::updatePlaceholderVisibility()
{
    setPlaceholderVisible(state_.currentPlainText.isEmpty());
}

TextSpan ScriptTextView::sourceSelectedRange() const
{
    const QTextCursor cursor = textEdit_->textCursor();
    const QTextDocument &text = *textEdit_->document();
    // selectionStart and selectionEnd are ordered, so the span runs forward whatever direction the
    // selection was made in.
    return TextSpan::between(TagDisplayDocument::sourceIndexForDisplayIndex(text, cursor.selectionStart()),
                             TagDisplayDocument::sourceIndexForDisplayIndex(text, cursor.selectionEnd()));
}

QMenu *ScriptTextView::menuForPill(qsizetype displayPosition, QWidget *parent)
{
    const std::optional<TagPillAttachment> pill = TagDisplayDocument::pillAt(*textEdit_->document(), displayPosition);
    // The plain mode offers no menu even where a pill is still found.
    if (!pill || !tagAware())
        return nullptr;
    const QString tagText = pill->tagText();
    // The actions may fire after the view is gone, so each checks this guard first.
    QPointer<ScriptTextView> self(this);

    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("tagPillMenu"));
    QMenu *categories = menu->addMenu(tr("Change category"));
    categories->setObjectName(QStringLiteral("changeCategoryMenu"));
    // The four categories offered, with the pill's current category checked.
    for (const TagCategory category : {TagCategory::Emotion, TagCategory::Vocal, TagCategory::Pacing,
                                       TagCategory::Character}) {
        QAction *item = categories->addAction(rawValue(category));
        item->setCheckable(true);
        item->setChecked(category == pill->category());
        connect(item, &QAction::triggered, this, [self, tagText, category] {
            if (self && self->parameters_.onCategorySelected)
                self->parameters_.onCategorySelected(tagText, category);
        });
    }
    QAction *remove = menu->addAction(tr("Remove from custom database"));
    remove->setObjectName(QStringLiteral("removeFromCustomDatabase"));
    // Enabled only when a hasCustomCategory callback exists and reports a custom category for this
    // tag.
    remove->setEnabled(parameters_.hasCustomCategory && parameters_.hasCustomCategory(tagText));
    connect(remove, &QAction::triggered, this, [self, tagText] {
        if (self && self->parameters_.onRemoveFromCustomDatabase)
            self->parameters_.onRemoveFromCustomDatabase(tagText);
    });
    return menu;
}

} // namespace quillora
