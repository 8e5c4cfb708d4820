#pragma once

#include "editor/StandInLineRow.h"

namespace quillora {

// The row the line list realises for each visible line, and the flags it
// is pointed at a line with.
using ScriptLineRow = StandInLineRow;
using ScriptLineRowFlags = StandInLineRow::Flags;

} // namespace quillora
