#pragma once

#include "editor/ScriptLineView.h"

namespace quillora {

// The row the line list realises for each visible line, and the flags it
// is pointed at a line with.
using ScriptLineRow = ScriptLineView;
using ScriptLineRowFlags = ScriptLineView::Flags;

} // namespace quillora
