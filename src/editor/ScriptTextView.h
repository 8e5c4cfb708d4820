#pragma once

#include "document/PlainTextSelectionProviding.h"
#include "editor/ScriptTextEdit.h"
#include "editor/ScriptTextEditorState.h"
#include "tags/TagDisplayMapping.h"
#include "tags/TagInstance.h"

#include <QFont>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QMenu;

namespace quillora {

// What the owner (a line row) hands a line editor on every update, in the
// order the row's table gives them. The plain editor takes these; the
// tag-aware one the extension below.
struct ScriptTextFieldParameters : ScriptTextEditCallbacks {
    // The line's source text: read on every update, written on every edit.
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
    QString placeholder;
    QFont font;
    bool isSelected = false;
    bool isEditing = false;
    // A source range to select when the model's text is pushed in.
    std::optional<TextSpan> desiredSelectionRange;
    // The selection while the view has the focus, in source coordinates.
    std::function<void(TextSpan)> onSelectionChange;
    // The view took the focus while the row is not selected.
    std::function<void()> onFocused;
    // Typing: the editor keeps its own undo history of what is typed; the
    // document turns typing into undo steps from baselines. A change of the
    // flush version clears the editor's history; the baseline is reported
    // whenever the model's text is pushed in (which clears it too) and when
    // editing begins.
    qint64 typingFlushVersion = 0;
    std::function<void()> onTypingBaseline;
};

struct ScriptTextViewParameters : ScriptTextFieldParameters {
    QUuid scriptLineID;
    double uiScale = 1.0;
    // A change re-renders with the categories the lookup now gives.
    qint64 tagClassificationVersion = 0;
    TagCategoryLookup categoryForTag;
    std::function<bool(const QString &)> hasCustomCategory;
    std::function<void(const TagInstance &)> onTagClassified;
    std::function<void(const QString &)> onTagDetected;
    std::function<void(const QString &, TagCategory)> onCategorySelected;
    std::function<void(const QString &)> onRemoveFromCustomDatabase;
};

class ScriptTextView;

// The text view of the tag-aware editor: its typing history is its own
// document's, copying writes the selection's source text (pills as their
// tags), pasting is always plain text, and a right-click on a pill offers
// the pill's menu.
class TagRenderingTextEdit : public ScriptTextEdit, public PlainTextSelectionProviding {
    Q_OBJECT
    Q_INTERFACES(quillora::PlainTextSelectionProviding)

public:
    explicit TagRenderingTextEdit(QWidget *parent = nullptr) : ScriptTextEdit(parent) {}
    void setCoordinator(ScriptTextView *coordinator) { coordinator_ = coordinator; }

    TextRange sourceSelectedRange() const override;
    // The display position of the pill under a point of the viewport, if any.
    std::optional<qsizetype> pillPositionAt(const QPoint &viewportPoint) const;

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<ScriptTextView> coordinator_;
};

// The editor of one script line's text that shows every tag of a known
// category as a pill, while the line keeps its plain text. Parameters arrive
// with setParameters(); edits go back through `setText` as source text.
class ScriptTextView : public ScriptTextContainer {
    Q_OBJECT

public:
    enum class Mode { TagAware, Plain };

    explicit ScriptTextView(QWidget *parent = nullptr) : ScriptTextView(Mode::TagAware, parent) {}
    ScriptTextView(Mode mode, QWidget *parent);

    Mode mode() const { return mode_; }
    // Shows the same text with pills or without, in this view: whoever types
    // in it keeps the keyboard, the text, the caret and the selection.
    void setMode(Mode mode);

    // Applies new parameters: renders when the model's text differs from the
    // editor's (or the classification version or font size changed), clears
    // the typing history on a new flush version, moves the focus when
    // editing begins or ends (on the next event-loop turn).
    void setParameters(const ScriptTextViewParameters &parameters);

    TagRenderingTextEdit *textEdit() const { return textEdit_; }
    const ScriptTextViewParameters &parameters() const { return parameters_; }
    const ScriptTextEditorState &state() const { return state_; }
    const QList<DisplaySegment> &segments() const { return segments_; }

    // The view's selection in source coordinates.
    TextSpan sourceSelectedRange() const;

    // The menu of a pill: "Change category" and "Remove from custom
    // database"; none at a position without a pill. The caller owns it.
    QMenu *menuForPill(qsizetype displayPosition, QWidget *parent = nullptr);

    // The font a row edits in: "iA Writer Quattro S" at 14 × scale, else the
    // application font at that size.
    static QFont defaultEditorFont(double uiScale);

    // The height an editor of `mode` asks for when it shows the source text
    // at `width` (the text view's width), laid out as the editor lays it out
    // but without a widget: what a list measures rows with before it makes
    // them. Pills only in the tag-aware mode, for the tags `categoryForTag`
    // knows.
    static int contentHeightFor(Mode mode, const QString &source, const QFont &font, double uiScale,
                                const TagCategoryLookup &categoryForTag, double width);

protected:
    void applyParameters(const ScriptTextViewParameters &parameters);

private:
    void renderModelText(bool preservingSelection);
    void textChanged();
    void selectionChanged();
    void updatePlaceholderVisibility();
    void selectSource(qsizetype anchor, qsizetype position);
    bool tagAware() const { return mode_ == Mode::TagAware; }

    Mode mode_;
    TagRenderingTextEdit *textEdit_;
    ScriptTextViewParameters parameters_;
    ScriptTextEditorState state_;
    QList<DisplaySegment> segments_;
    QTextCharFormat plainFormat_;
    bool isUpdatingFromModel_ = false;
};

} // namespace quillora
