#pragma once

#include <QString>

namespace quillora {

// A name for a new file in `folder` that no entry of the folder has: the
// last path component of `wanted` ("audio.wav" when that is empty), else
// the same with "-1", "-2", ... before its extension. Nothing is reserved:
// the name is free only until someone writes it.
QString uniqueFileName(const QString &wanted, const QString &folder);

} // namespace quillora
