// A note of audio under way (it lies in a project folder, which may come
// from anyone): a note is read only when every field is sound, its working
// file is a plain name directly in the caches folder or in the project's
// working folder, its stored file a plain name, one of them at least, the
// project it names a real identifier when it names one, and what is read
// writes back to the same note.

#include "FuzzSupport.h"

#include "model/AudioUnderWay.h"
#include "model/ProjectStore.h"

#include <cmath>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString caches = QStringLiteral("/home/user/.cache/Quillora");
    const QString project = QStringLiteral("/home/user/Projects/Show");
    const QString working = ProjectStore::workingAudioFolder(project);
    const std::optional<AudioUnderWayNote> note = AudioUnderWay::decode(bytesOf(data, size), caches, project);
    if (!note)
        return 0;
    require(qint64(size) <= AudioUnderWay::maximumNoteSize, "a note is bounded");
    require(!note->lineId.isNull(), "a note names its line");
    require(!note->projectId || !note->projectId->isNull(), "a project named is a project");
    require(!note->file.isEmpty() || !note->storedName.isEmpty(), "a note names its audio");
    const auto plain = [](const QString &name) {
        return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
    };
    if (!note->file.isEmpty()) {
        const QString &folder = note->fileInProject ? working : caches;
        require(note->file.startsWith(folder + u'/'), "the file lies in the caches or the project's working folder");
        require(plain(note->file.sliced(folder.size() + 1)), "the file is a plain name");
    }
    require(!note->fileInProject || !note->file.isEmpty(), "a file in the project is named");
    require(note->storedName.isEmpty() || plain(note->storedName), "the stored file is a plain name");
    require(std::isfinite(note->durationSeconds) && note->durationSeconds >= 0, "a duration is a length");
    require(note->characterCount >= 0, "a count is a count");
    const std::optional<AudioUnderWayNote> again = AudioUnderWay::decode(AudioUnderWay::encode(*note), caches, project);
    require(again && *again == *note, "a note read writes back as itself");
    return 0;
}
