#pragma once

#include <QObject>

namespace quillora {

// The Script menu's commands that the script editors carry out: the menu
// posts them here with the document controller of the window they are meant
// for (the active project window's, else that of the project window
// active last, else the application's fallback controller), and every open editor hears them. An
// editor acts only when the controller is its own or none is given, so only
// that window's editor responds. One per application; GUI thread only.
class ScriptEditorCommands : public QObject {
    Q_OBJECT

public:
    static ScriptEditorCommands &shared();

    // "Generate" (Ctrl+G).
    void postGenerateSelectedLine(QObject *object = nullptr) { emit generateSelectedLine(object); }
    // "Split into Sentences" (Ctrl+Shift+Return).
    void postSplitSelectedLine(QObject *object = nullptr) { emit splitSelectedLine(object); }

signals:
    void generateSelectedLine(QObject *object);
    void splitSelectedLine(QObject *object);
};

} // namespace quillora
