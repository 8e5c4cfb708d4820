#pragma once

#include <QString>

namespace quillora {

// What a line editor remembers of its last render, and what it does when its
// owner hands it new parameters: the decisions of an update without the
// widgets, so that they can be tested as a table.
struct ScriptTextEditorState {
    // The source text the editor holds; follows every user edit at once.
    QString currentPlainText;
    qint64 renderedTagClassificationVersion = -1;
    double renderedFontPointSize = 0;
    qint64 seenTypingFlushVersion = 0;
    bool wasEditing = false;

    // The parameters of an update that matter to its decisions.
    struct Update {
        QString modelText;
        qint64 tagClassificationVersion = 0;
        double fontPointSize = 0;
        qint64 typingFlushVersion = 0;
        bool hasDesiredSelection = false;
        bool isEditing = false;
    };

    enum class Render {
        None,
        // Keep the selection where it is in the source text.
        PreservingSelection,
        // Select the owner's desired source range.
        ApplyingDesiredSelection,
    };
    enum class Focus { Unchanged, Take, Resign };

    struct Plan {
        // The owner turned typing into undo steps: drop the editor's own.
        bool clearTypingHistory = false;
        Render render = Render::None;
        // Editing began: report a typing baseline (before taking focus).
        bool reportTypingBaseline = false;
        // Moves on the next event-loop turn, after the update.
        Focus focus = Focus::Unchanged;

        friend bool operator==(const Plan &, const Plan &) = default;
    };

    // The plan of one update; records the flush version and the editing
    // state it saw. A change of the desired selection alone, or of the UI
    // scale alone, renders nothing.
    Plan planUpdate(const Update &update);

    // What a render leaves behind.
    void didRender(const QString &text, qint64 tagClassificationVersion, double fontPointSize);
};

} // namespace quillora
