// Taking the selected lines' takes out of the project: spotting them into a
// DAW, and the export as one file or as one file per line.

#include "document/ProjectController.h"

#include "daw/DAWManager.h"
#include "model/SpotOutputMode.h"
#include "platform/system/Background.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/logging/SystemLogger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

namespace quillora {

namespace {

// The lines and their files of (line, file) pairs, in order.
std::pair<QList<ProjectLine>, QStringList> unzipped(const QList<std::pair<ProjectLine, QString>> &pairs)
{
    std::pair<QList<ProjectLine>, QStringList> out;
    for (const auto &[line, file] : pairs) {
        out.first.append(line);
        out.second.append(file);
    }
    return out;
}

// The export's own copy: written beside the target and renamed over it, so
// the target is whole or untouched. Copying a file onto itself is refused
// (replacing it would lose the very audio being exported).
Outcome<QString> exportCopy(const QString &source, const QString &target)
{
    const QString realSource = FileSystem::resolvingSymlinksInPath(source);
    if (realSource == FileSystem::resolvingSymlinksInPath(target))
        return failure(QCoreApplication::translate("ProjectController", "The file is the audio being exported."));
    if (auto copied = copyFileDurably(realSource, target); !copied)
        return failure(copied.error().description());
    return {};
}

} // namespace

QString ProjectController::missingExportAudioText()
{
    return tr("A selected line has no generated audio to export, or its audio file is gone. Generate the line "
              "(again), then export.");
}

QList<std::pair<ProjectLine, QString>> ProjectController::selectedLineAudio(bool *missingAudio)
{
    QList<std::pair<ProjectLine, QString>> pairs;
    *missingAudio = false;
    const QList<ProjectLine> lines = scriptLines();
    for (const ProjectLine &line : lines) {
        if (!selectedLineIds_.contains(line.lineId()))
            continue;
        const std::optional<QString> audio = generatedAudioURL(line);
        // The state remembers where the take was; the file may have been
        // deleted since.
        if (!audio || FileSystem::itemType(*audio) == ItemType::Missing)
            *missingAudio = true;
        else
            pairs.append({line, *audio});
    }
    return pairs;
}

void ProjectController::spotSelectedLines(DAWManager &dawManager, SpotOutputMode mode)
{
    bool missing = false;
    const QList<std::pair<ProjectLine, QString>> pairs = selectedLineAudio(&missing);
    if (pairs.isEmpty() && !missing) {
        setSpotError(tr("No lines selected."));
        return;
    }
    if (missing) {
        setSpotError(tr("No generated audio to spot. Generate audio first."));
        return;
    }
    QList<ProjectLine> lines;
    QList<DAWSpotItem> lineClips;
    for (const auto &[line, file] : pairs) {
        lines.append(line);
        lineClips.append({file, clipName(line)});
    }
    if (mode == SpotOutputMode::Individual || lineClips.size() < 2) {
        if (auto spotted = dawManager.spotSelection(lineClips, mode, {}); !spotted)
            setSpotError(spotted.error().description());
        return;
    }
    // The join takes as long as the audio is: it runs in the background, and
    // the DAW manager spots its file when it is there (if the manager is
    // still there).
    QStringList files;
    for (const DAWSpotItem &clip : lineClips)
        files.append(clip.filePath);
    runInBackground(
        this, BackgroundPriority::UserInitiated,
        [files]() -> Result<QString, QString> {
            // The DAW may read the joined file after the spot: it stays in
            // the stitched-audio folder, which the next launch empties.
            const auto joined = concatenateAudio(files, false);
            if (!joined)
                return failure(joined.error().description());
            return *joined;
        },
        [this, manager = QPointer<DAWManager>(&dawManager), lineClips, mode,
         name = clipNameForLines(lines)](const Result<QString, QString> &joined) {
            // A joined file nobody was handed goes now, not at the next
            // launch; one a DAW took stays for it to read.
            const auto dropJoined = [&joined] {
                if (joined)
                    (void)FileSystem::removeFile(*joined);
            };
            if (!manager) {
                dropJoined();
                return;
            }
            const auto join = [&](const QList<DAWSpotItem> &) -> Result<DAWSpotItem, QString> {
                if (!joined)
                    return failure(joined.error());
                return DAWSpotItem{*joined, name};
            };
            if (auto spotted = manager->spotSelection(lineClips, mode, join); !spotted) {
                setSpotError(spotted.error().description());
                dropJoined();
            }
        });
}

void ProjectController::exportConcatenated(const ExportFileChooser &chooseFile, const ExportFolderChooser &chooseFolder)
{
    bool missing = false;
    const QList<std::pair<ProjectLine, QString>> pairs = selectedLineAudio(&missing);
    if (missing)
        setExportError(missingExportAudioText());
    if (pairs.isEmpty() || missing)
        return;
    if (pairs.size() > 1 && currentSpotOutputMode() == SpotOutputMode::Individual) {
        exportClips(pairs, chooseFolder);
        return;
    }
    const auto [lines, files] = unzipped(pairs);
    const QString suggested =
        (pairs.size() == 1 ? clipName(lines.first()) : clipNameForLines(lines)) + QStringLiteral(".wav");
    const std::optional<QString> target = chooseFile ? chooseFile(suggested) : std::nullopt;
    if (!target)
        return;
    // The join and the copy take as long as the audio is: both run in the
    // background, which also removes the joined file, so no file of ours
    // outlives the work even when the controller goes first. The destination
    // may be a slow or hung mount, so the work goes where such work waits.
    struct Ended {
        std::optional<QString> joinFailure;
        std::optional<QString> copyFailure;
    };
    runInBackground(
        this, BackgroundPriority::OutsideFiles,
        [files, target = *target] {
            Ended ended;
            if (files.size() == 1) {
                if (auto copied = exportCopy(files.first(), target); !copied)
                    ended.copyFailure = copied.error();
                return ended;
            }
            const auto joined = concatenateAudio(files, true);
            if (!joined) {
                ended.joinFailure = joined.error().description();
                return ended;
            }
            if (auto copied = exportCopy(*joined, target); !copied)
                ended.copyFailure = copied.error();
            (void)FileSystem::removeFile(*joined);
            return ended;
        },
        [this](const Ended &ended) {
            if (ended.joinFailure) {
                concatenationLogger().error(QStringLiteral("Export concatenation failed: ") + *ended.joinFailure);
                setExportError(tr("Could not prepare export audio: ") + *ended.joinFailure);
            } else if (ended.copyFailure) {
                setExportError(tr("Export failed: ") + *ended.copyFailure);
            }
            emit exportFinished();
        });
}

std::optional<ProjectController::ExportPlan> ProjectController::exportPlan()
{
    bool missing = false;
    const QList<std::pair<ProjectLine, QString>> pairs = selectedLineAudio(&missing);
    // Said, not swallowed: a take file deleted outside Quillora leaves the
    // user with nothing to export and no idea why.
    if (missing)
        setExportError(missingExportAudioText());
    if (pairs.isEmpty() || missing)
        return std::nullopt;
    if (pairs.size() == 1)
        return ExportPlan{false, 1, clipName(pairs.first().first) + QStringLiteral(".wav")};
    if (currentSpotOutputMode() == SpotOutputMode::Individual)
        return ExportPlan{true, pairs.size(), {}};
    QList<ProjectLine> lines;
    for (const auto &pair : pairs)
        lines.append(pair.first);
    return ExportPlan{false, pairs.size(), clipNameForLines(lines) + QStringLiteral(".wav")};
}

void ProjectController::exportClips(const QList<std::pair<ProjectLine, QString>> &clips,
                                    const ExportFolderChooser &chooseFolder)
{
    const std::optional<QString> folder = chooseFolder ? chooseFolder(clips.size()) : std::nullopt;
    if (!folder)
        return;
    // Names are chosen here, the copies are made in the background (where
    // work on the user's files waits, as the export of one file).
    QList<std::pair<QString, QString>> copies; // source, name in the folder
    QSet<QString> used;
    for (const auto &[line, source] : clips) {
        const QString base = clipName(line);
        QString candidate = clipFileName(base, source);
        for (int counter = 2; used.contains(candidate.toLower())
                              || FileSystem::itemType(FileSystem::childPath(*folder, candidate)) != ItemType::Missing;
             ++counter)
            candidate = clipFileName(base + u' ' + QString::number(counter), source);
        used.insert(candidate.toLower());
        copies.append({source, candidate});
    }
    runInBackground(
        this, BackgroundPriority::OutsideFiles,
        [copies, folder = *folder] {
            QStringList failed;
            for (const auto &[source, name] : copies) {
                if (!exportCopy(source, FileSystem::childPath(folder, name)))
                    failed.append(name);
            }
            return failed;
        },
        [this](const QStringList &failed) {
            if (!failed.isEmpty())
                setExportError(tr("Export failed for: ") + failed.join(QStringLiteral(", ")));
            emit exportFinished();
        });
}

} // namespace quillora
