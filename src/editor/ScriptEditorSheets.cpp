/*
 * Keeps one process-wide ScriptEditorSheets in a function-local static; setShared overwrites it by
 * move, so references from shared() then see the new factories.
 */
#include "editor/ScriptEditorSheets.h"

namespace quillora {

namespace {

ScriptEditorSheets &installed()
{
    static ScriptEditorSheets sheets;
    return sheets;
}

} // namespace

const ScriptEditorSheets &ScriptEditorSheets::shared()
{
    return installed();
}

void ScriptEditorSheets::setShared(ScriptEditorSheets sheets)
{
    installed() = std::move(sheets);
}

} // namespace quillora
