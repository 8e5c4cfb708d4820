/*
 * Turns each update a line editor's owner hands it into a plan for rendering, history clearing and
 * focus moves. planUpdate records the flush version and editing flag it sees, and didRender
 * records what a render left, so later updates compare against both.
 */
#include "editor/ScriptTextEditorState.h"

namespace quillora {

ScriptTextEditorState::Plan ScriptTextEditorState::planUpdate(const Update &update)
{
    Plan plan;
    if (update.typingFlushVersion != seenTypingFlushVersion) {
        seenTypingFlushVersion = update.typingFlushVersion;
        plan.clearTypingHistory = true;
    }
    // Changed text always renders; with the same text, only a new tag classification or font size
    // renders, and it keeps the selection.
    if (update.modelText != currentPlainText)
        plan.render = update.hasDesiredSelection ? Render::ApplyingDesiredSelection : Render::PreservingSelection;
    else if (update.tagClassificationVersion != renderedTagClassificationVersion
             || update.fontPointSize != renderedFontPointSize)
        plan.render = Render::PreservingSelection;

    // Edges only: two updates with isEditing true in a row give Focus::Take, then
    // Focus::Unchanged.
    const bool began = update.isEditing && !wasEditing;
    const bool ended = !update.isEditing && wasEditing;
    wasEditing = update.isEditing;
    plan.reportTypingBaseline = began;
    plan.focus = began ? Focus::Take : ended ? Focus::Resign : Focus::Unchanged;
    return plan;
}

void ScriptTextEditorState::didRender(const QString &text, qint64 tagClassificationVersion, double fontPointSize)
{
    currentPlainText = text;
    renderedTagClassificationVersion = tagClassificationVersion;
    renderedFontPointSize = fontPointSize;
}

} // namespace quillora
