// Audio that a process which ended (a crash, a kill) left noted for this
// project, taken on once the user chose to add it.

#include "document/ProjectController.h"

#include "model/ProjectStore.h"

#include "platform/audiofiles/WAVLengthRepair.h"
#include "platform/files/FileSystem.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"
#include "service/AudioReply.h"
#include "service/ElevenLabsService.h"
#include "service/OutputFormatSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

struct ConvertedReply {
    std::optional<QString> file; // the WAV file made beside it
    bool notAudio = false;       // else a failure may pass (a full disk)
};

// Whether the note names a reply the speech client kept as it came
// ("<label>_reply_<UUID>.<ext>", its head beside it), in our caches folder
// or the project's working folder (abandoned() found it only there).
bool isReplyFile(const AudioUnderWayNote &note)
{
    return AudioUnderWay::namesReply(note)
        && (note.fileInProject
            || FileSystem::standardizedPath(FileSystem::parentFolder(note.file))
                == FileSystem::standardizedPath(StandardLocations::cachesFolder()));
}

// Such a reply converted as the client would have, beside it; none for any
// other file. Only a reply that came whole is converted (the opening
// dropped any other already): cut to what came, then converted.
std::optional<ConvertedReply> convertedReply(const AudioUnderWayNote &note, const QString &projectFolder)
{
    if (!isReplyFile(note))
        return std::nullopt;
    const QString &file = note.file;
    // "<label>_reply_<UUID>.<ext>": the label names its conversion.
    const QString label = FileSystem::lastComponent(file).section(u'_', 0, 0);
    const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file);
    if (!arrival || !arrival->isWhole() || !HttpBodyFile::cutToArrival(file, *arrival))
        return ConvertedReply{std::nullopt, bool(!arrival || !arrival->isWhole())};
    const OutputFormatSettings format = OutputFormatSettings::current();
    const bool wav = format.format == OutputAudioFormat::Wav;
    const double rate = wav && format.wavSampleRate == WAVSampleRate::Rate48000 ? 48000 : 44100;
    const int depth = wav && format.wavBitDepth == WAVBitDepth::Bit24 ? 24 : 16;
    // Beside it, else (no room there) in the project's working folder.
    (void)ProjectStore::createWorkingAudioFolder(projectFolder);
    const auto converted =
        ElevenLabsService::convertReplyFile(file, label, FileSystem::parentFolder(file),
                                            ProjectStore::workingAudioFolder(projectFolder), rate, depth);
    if (converted)
        return ConvertedReply{*converted};
    const AudioFileError *error = converted.error().fileError();
    return ConvertedReply{std::nullopt,
                          !error || error->operation == AudioFileError::Operation::Open
                              || error->operation == AudioFileError::Operation::Read};
}

// Whether the reply in the file is the audio it was asked for, by the same
// check the client makes of a reply as it comes. Read where it lies.
bool replyIsAudio(const QString &file, const HttpBodyFile::Arrival &arrival)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    const qint64 end = arrival.prefixBytes + arrival.received;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < end)
        return false;
    const bool pcm = arrival.tag.startsWith("pcm_");
    if (arrival.received == 0)
        return checkAudioBody({}, arrival.contentType, arrival.contentEncoding, pcm).has_value();
    void *mapped = ::mmap(nullptr, size_t(end), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return false;
    const auto unmapped = qScopeGuard([mapped, end] { ::munmap(mapped, size_t(end)); });
    const QByteArrayView body(static_cast<const char *>(mapped) + arrival.prefixBytes, qsizetype(arrival.received));
    return checkAudioBody(body, arrival.contentType, arrival.contentEncoding, pcm).has_value();
}

} // namespace

QList<AudioUnderWay::Found> ProjectController::JudgedAudio::lostFound() const
{
    QList<AudioUnderWay::Found> found;
    for (const LostReply &reply : lost)
        found.append(reply.found);
    return found;
}

ProjectController::JudgedAudio ProjectController::judgeAudioUnderWay(const QList<AudioUnderWay::Found> &found)
{
    using Why = LostReply::Why;
    JudgedAudio judged;
    for (const AudioUnderWay::Found &item : found) {
        // Named before its file was made, and no file of it is there: the
        // request may or may not have left, and nothing of a reply was kept.
        if (item.audioMissing) {
            judged.lost.append({item, Why::NothingKept});
            continue;
        }
        if (!isReplyFile(item.note)) {
            judged.offered.append(item);
            continue;
        }
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(item.note.file);
        if (arrival && arrival->isWhole()) {
            if (replyIsAudio(item.note.file, *arrival))
                judged.offered.append(item);
            else
                judged.lost.append({item, Why::NotAudio});
            continue;
        }
        // What became of it, by what its head says.
        Why why = Why::PartCame;
        if (!arrival) // no head to read: its body file alone, empty or not
            why = QFileInfo(item.note.file).size() > 0 ? Why::PartKept : Why::NothingCame;
        else if (arrival->state == HttpBodyFile::Arrival::State::NotSent)
            why = Why::NotSent;
        else if (arrival->received == 0)
            why = Why::NothingCame;
        else if (arrival->state == HttpBodyFile::Arrival::State::Cut)
            why = Why::PartKept;
        judged.lost.append({item, why});
    }
    return judged;
}

QList<AudioUnderWay::Found> ProjectController::recoverAudioUnderWay(const QList<AudioUnderWay::Found> &found)
{
    QList<AudioUnderWay::Found> gone;
    QList<AudioUnderWay::Found> present;
    for (const AudioUnderWay::Found &item : found) {
        // Audio already on its line (a recovered snapshot held it) is not
        // added twice.
        if (documentHoldsAudio(item.note)) {
            AudioUnderWay::remove(item.notePath);
            continue;
        }
        if (FileSystem::itemType(item.note.file) == ItemType::RegularFile) {
            present.append(item);
        } else {
            AudioUnderWay::remove(item.notePath);
            gone.append(item);
        }
    }
    addLinesForRecoveredAudio(present);

    const std::optional<QString> folder = projectFolderURL();
    for (const AudioUnderWay::Found &item : std::as_const(present)) {
        const AudioUnderWayNote &note = item.note;
        const std::optional<ProjectLine> owner = line(note.lineId);
        if (!owner)
            continue; // no tab to take it: its note stays for the next opening
        // This controller's from now on, on disk too: another Quillora that
        // opens the project meanwhile leaves it alone, and a crash before it
        // is stored, or before a durable record holds it, leaves it to be
        // offered again.
        AudioUnderWayNote owned = note;
        owned.owner = RecoveryManager::lockRecord(::getpid());
        if (!project_.projectId.isNull())
            owned.projectId = project_.projectId;
        std::optional<QString> rewritten;
        if (folder) {
            if (auto written = AudioUnderWay::write(*folder, owned, item.notePath, *fileOperations_))
                rewritten = *written;
        }
        AudioNote noted{rewritten ? owned : note, nullptr};
        noted.disk = std::make_shared<project_controller::AudioNoteOnDisk>(
            AudioUnderWay::noteIdOf(item.notePath).value_or(uuidText(QUuid::createUuid())));
        noted.disk->path = rewritten ? *rewritten : item.notePath;
        // A reply's files go once a note names its conversion.
        if (isReplyFile(note))
            noted.disk->replyFile = note.file;
        audioNotes_.insert(note.file, noted);
        const bool generated = note.kind == AudioUnderWayNote::Kind::Generated;
        const auto storedNames = [this, generated, &note] {
            QSet<QString> names;
            if (const std::optional<ProjectLine> on = line(note.lineId)) {
                if (generated)
                    for (const Take &take : on->takes())
                        names.insert(take.filename);
                else
                    for (const SourceRecording &recording : on->sourceRecordings())
                        names.insert(recording.filename);
            }
            return names;
        };
        const QSet<QString> before = storedNames();
        // Whatever the project file does not hold yet stays offered after a
        // "Don't Save".
        const auto remember = qScopeGuard([&] {
            for (const QString &name : storedNames() - before)
                recoveredAudio_.insert({generated, name});
        });
        if (note.kind == AudioUnderWayNote::Kind::Recording) {
            // The length is what the file holds: the recorder brought its
            // header up to date only now and then, and the samples written
            // since are kept whole.
            double seconds = note.durationSeconds;
            if (const std::optional<WAVLength> length = repairWAVLength(note.file)) {
                seconds = length->seconds();
            } else if (seconds <= 0) {
                if (const auto measured = AudioImporter::durationSeconds(note.file))
                    seconds = *measured;
            }
            attachRecording(note.lineId, note.file, seconds, true, true);
            continue;
        }
        std::optional<GenerationRequestContext> context;
        if (note.voiceId)
            context = GenerationRequestContext{*note.voiceId, note.presetId, owner->effectiveSettings(project_),
                                               note.characterCount, clipName(*owner)};
        // A reply killed before its conversion is converted now.
        QString file = note.file;
        if (const std::optional<ConvertedReply> converted = folder ? convertedReply(note, *folder) : std::nullopt) {
            if (!converted->file) {
                // A reply that is no audio (the service's words) is nothing
                // to keep; one that could not be converted now is offered
                // again once this process has ended.
                if (converted->notAudio) {
                    forgetAudioNote(note.file);
                    (void)FileSystem::removeFile(note.file);
                } else {
                    audioNotes_.remove(note.file);
                }
                continue;
            }
            generationReplyConverted(note.file, converted->file);
            file = *converted->file;
        }
        storeUnstoredAudio(false);
        storeGeneratedTake(UnstoredAudio{note.lineId, AudioKind::Generated, file, context, note.characterCount, 0,
                                         nullptr, QString()},
                           true);
    }
    return gone;
}

void ProjectController::addLinesForRecoveredAudio(const QList<AudioUnderWay::Found> &found)
{
    if (project_.tabs.isEmpty())
        return;
    const auto knownVoice = [this](const QUuid &id) {
        return std::any_of(project_.voices.cbegin(), project_.voices.cend(),
                           [&id](const ProjectVoice &voice) { return voice.id == id; });
    };
    const auto knownPreset = [this](const QUuid &id) {
        return std::any_of(project_.presets.cbegin(), project_.presets.cend(),
                           [&id](const ProjectPreset &preset) { return preset.id == id; });
    };
    // The line keeps the id the note names, so that every note of it
    // (a recording and a take, say) lands on the one new line.
    QList<ProjectLine> added;
    for (const AudioUnderWay::Found &item : found) {
        const AudioUnderWayNote &note = item.note;
        if (line(note.lineId) || std::any_of(added.cbegin(), added.cend(), [&note](const ProjectLine &line) {
                return line.lineId() == note.lineId;
            }))
            continue;
        ProjectLine fresh(0);
        fresh.setLineId(note.lineId);
        if (note.voiceId && knownVoice(*note.voiceId))
            fresh.setVoiceId(note.voiceId);
        if (note.presetId && knownPreset(*note.presetId))
            fresh.setPresetId(note.presetId);
        added.append(fresh);
    }
    if (added.isEmpty())
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    QHash<QUuid, ProjectLine> map = lineMap(project_.lines);
    QList<ProjectTab> tabs = project_.tabs;
    for (const ProjectLine &fresh : std::as_const(added)) {
        map.insert(fresh.lineId(), fresh);
        tabs.first().lineIds.append(fresh.lineId());
    }
    setTabs(tabs);
    rebuildLines(map);
    registerUndo(std::move(before), added.size() == 1 ? tr("Add Line") : tr("Add Lines"));
}

} // namespace quillora
