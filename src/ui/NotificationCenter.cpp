/*
 * Gives out the application's notification centre through applicationObject and re-emits each post
 * as posted, for its listeners.
 */
#include "ui/NotificationCenter.h"

#include "ui/WidgetSupport.h"

namespace quillora {

NotificationCenter &NotificationCenter::shared()
{
    return applicationObject<NotificationCenter>();
}

void NotificationCenter::post(const QString &name, QObject *object)
{
    emit posted(name, object);
}

} // namespace quillora
