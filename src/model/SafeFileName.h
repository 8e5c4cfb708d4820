#pragma once

#include <QString>
#include <QStringView>

namespace quillora {

// Reduces a stored media file name to a bare file name, so that a name read
// from a file can never reach outside the folder it is resolved in: the last
// path component (trailing slashes ignored). The result is empty when that
// component is empty, "." or "..", and when the name holds a control
// character (U+0000 to U+001F, U+007F to U+009F), which no name we write
// contains and which would cut or disguise the name in system calls and
// listings.
QString safeFileName(QStringView name);

} // namespace quillora
