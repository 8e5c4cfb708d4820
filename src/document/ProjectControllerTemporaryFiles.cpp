// The launch clean-up of audio files left outside project folders by a crash
// or a forced quit.

#include "document/ProjectControllerTemporaryFiles.h"

#include "model/AudioUnderWay.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/TemporaryLeftovers.h"

#include <QRegularExpression>

namespace quillora {

namespace {

constexpr qint64 ageLimitSeconds = 604800; // 7 days

// Strictly before the cut-off; an item whose date cannot be read is never old.
bool isOld(const QString &path, const QDateTime &cutoff)
{
    const std::optional<timespec> modified = FileSystem::modificationTime(path);
    if (!modified)
        return false;
    const qint64 milliseconds = qint64(modified->tv_sec) * 1000 + modified->tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC) < cutoff;
}

} // namespace

void ProjectTemporaryAudio::cleanUpTemporaryAudio(const Clock &clock)
{
    const QDateTime cutoff = clock.now().addSecs(-ageLimitSeconds);

    // Only our own private temporary folder is looked at: nothing of anyone
    // else's is ever touched.
    if (const auto temporary = StandardLocations::privateTemporaryFolder()) {
        (void)FileSystem::removeItem(*temporary + QStringLiteral("/QuilloraDirectionAudioUndo"));
        const QString drag = *temporary + QStringLiteral("/QuilloraDrag");
        // Copies a killed process was making.
        (void)TemporaryLeftovers::removeAbandonedTemporaryFiles(drag);
        if (const auto items = FileSystem::folderEntries(drag)) {
            for (const QString &name : *items) {
                const QString item = drag + u'/' + name;
                if (isOld(item, cutoff))
                    (void)FileSystem::removeItem(item);
            }
        }
    }

    // The speech client's and the recorder's working files in our caches
    // folder, named with a fresh UUID each: replies as they came
    // ("<kind>_reply_<UUID>.<ext>" with their ".head" beside them), their
    // conversions, sources written from memory ("<kind>_src_<UUID>.<ext>"),
    // previews and recordings.
    static const QRegularExpression workingFile(QRegularExpression::anchoredPattern(QStringLiteral(
        "(tts|sts|voice_preview|direction|padded)_(src_|reply_)?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
        "[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.[A-Za-z0-9]{1,5}(\\.head)?")));
    const QString caches = StandardLocations::cachesFolder();
    // With no other Quillora using the folder, whatever of ours nothing
    // names is left over from a process that ended: it goes now, not once
    // it is a week old.
    const bool onlyOurs = StandardLocations::isCachesFolderOnlyOurs();
    // Replies and other working files a killed process was writing, and
    // registrations it was writing.
    (void)TemporaryLeftovers::removeAbandonedTemporaryFiles(caches);
    (void)TemporaryLeftovers::removeAbandonedTemporaryFiles(AudioUnderWay::registryFolder(caches));
    // A file a project's note names is under way there (a crash cut it
    // off): it stays until that project has been offered it.
    // One whose note is gone keeps it only as long as any working file is
    // kept.
    const QSet<QString> noted = AudioUnderWay::notedFiles(caches, cutoff);
    if (const auto items = FileSystem::folderEntries(caches)) {
        for (const QString &name : *items) {
            // A reply's head goes with its reply.
            const QString owner = name.endsWith(QStringLiteral(".head")) ? name.chopped(5) : name;
            if (!workingFile.match(name).hasMatch() || noted.contains(FileSystem::childPath(caches, owner)))
                continue;
            const QString item = caches + u'/' + name;
            if (FileSystem::itemType(item) == ItemType::RegularFile && (onlyOurs || isOld(item, cutoff)))
                (void)FileSystem::removeFile(item);
        }
    }
}

} // namespace quillora
