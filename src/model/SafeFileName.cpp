/*
 * Reduces a stored name to its last path component, and refuses any name that would leave the
 * folder or hide its true text.
 */
#include "model/SafeFileName.h"

namespace quillora {

QString safeFileName(QStringView name)
{
    qsizetype end = name.size();
    while (end > 0 && name[end - 1] == u'/')
        --end;
    const QStringView trimmed = name.first(end);
    // For "a/b//", end stops at 3 and trimmed is "a/b", so last is "b"; when there is no slash,
    // lastIndexOf gives -1 and the slice starts at 0.
    const QStringView last = trimmed.sliced(trimmed.lastIndexOf(u'/') + 1);
    if (last.isEmpty() || last == u"." || last == u"..")
        return {};
    for (const QChar c : last) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return {};
    }
    return last.toString();
}

} // namespace quillora
