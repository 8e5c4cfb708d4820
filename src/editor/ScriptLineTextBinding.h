#pragma once

#include "editor/ScriptTextView.h"

#include <QUuid>

namespace quillora {

class ProjectController;

// The part of a line editor's parameters that ties it to one line of the
// document: the text both ways and the typing undo. A row fills the rest
// (selection, focus, tag callbacks) and calls this on every update.
//
// The typing baseline first turns typing still pending into its "Typing"
// undo step, then starts a new run: a render clears the editor's own history,
// and what was typed before it must stay undoable through the document.
void bindLineText(ScriptTextFieldParameters &parameters, ProjectController &controller, const QUuid &lineId);

} // namespace quillora
