#pragma once

#include <QStringView>

#include <unicode/ubrk.h>

namespace quillora {

// This thread's ICU break iterator of the kind (opening one loads its rules,
// so each thread keeps one of each kind), set to `text`; null when ICU
// fails. Valid until the next call for the same kind on this thread; the
// text must outlive its use.
UBreakIterator *threadBreakIterator(UBreakIteratorType type, QStringView text);

} // namespace quillora
