/*
 * Binds a line editor's parameters to one line: each closure looks the line up by id through a
 * guarded controller pointer, and the typing baseline flushes pending typing before it begins a
 * new run.
 */
#include "editor/ScriptLineTextBinding.h"

#include "document/ProjectController.h"

#include <QPointer>

namespace quillora {

void bindLineText(ScriptTextFieldParameters &parameters, ProjectController &controller, const QUuid &lineId)
{
    // The closures can outlive the controller; the guard becomes null then, and each closure
    // returns nothing or does nothing.
    QPointer<ProjectController> document(&controller);
    parameters.text = [document, lineId] {
        if (!document)
            return QString();
        const std::optional<ProjectLine> line = document->line(lineId);
        return line ? line->text() : QString();
    };
    parameters.setText = [document, lineId](const QString &text) {
        if (document)
            document->setText(text, lineId);
    };
    parameters.typingFlushVersion = controller.typingFlushVersion();
    parameters.onTypingBaseline = [document, lineId] {
        if (!document)
            return;
        document->flushTypingUndo();
        document->beginTyping(lineId);
    };
}

} // namespace quillora
