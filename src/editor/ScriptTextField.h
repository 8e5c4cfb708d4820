#pragma once

#include "editor/ScriptTextView.h"

namespace quillora {

// The plain line editor: the line's text with its tags as ordinary
// characters. It shares the tag-aware editor's machinery with no pills, no
// tag reports and no pill menu; only a new model text renders it. A row
// keeps one editor and turns it plain or tag-aware in place
// (ScriptTextView::setMode), never swapping it under the user's keys.
class ScriptTextField : public ScriptTextView {
    Q_OBJECT

public:
    explicit ScriptTextField(QWidget *parent = nullptr) : ScriptTextView(Mode::Plain, parent) {}

    void setParameters(const ScriptTextFieldParameters &parameters)
    {
        ScriptTextViewParameters all;
        static_cast<ScriptTextFieldParameters &>(all) = parameters;
        applyParameters(all);
    }
};

} // namespace quillora
