/*
 * Gives the menu and every editor one shared instance to post to and listen on.
 */
#include "editor/ScriptEditorCommands.h"

#include "ui/WidgetSupport.h"

namespace quillora {

ScriptEditorCommands &ScriptEditorCommands::shared()
{
    return applicationObject<ScriptEditorCommands>();
}

} // namespace quillora
