/*
 * Gives a cancelled preview its own translated text; a failure keeps the text it was made with.
 */
#include "voices/VoicePreviewService.h"

#include <QCoreApplication>

namespace quillora {

QString VoicePreviewError::description() const
{
    if (cancelled_)
        return QCoreApplication::translate("VoicePreviewService", "The preview was cancelled.");
    return description_;
}

} // namespace quillora
