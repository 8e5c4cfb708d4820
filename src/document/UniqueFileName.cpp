#include "document/UniqueFileName.h"

#include "model/SafeFileName.h"
#include "platform/files/FileSystem.h"

namespace quillora {

QString uniqueFileName(const QString &wanted, const QString &folder)
{
    // Only a bare name that the project's own reading accepts is ever stored.
    QString component = safeFileName(wanted);
    if (component.isEmpty())
        component = QStringLiteral("audio.wav");
    const QString extension = FileSystem::pathExtension(component);
    const QString stem = FileSystem::lastComponentWithoutExtension(component);
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    QString candidate = component;
    // Anything at the name takes it, a dangling link too: a copy renamed
    // over it would replace the link.
    for (qint64 counter = 1; FileSystem::itemType(prefix + candidate) != ItemType::Missing; ++counter) {
        candidate = stem + u'-' + QString::number(counter);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
    }
    return candidate;
}

} // namespace quillora
