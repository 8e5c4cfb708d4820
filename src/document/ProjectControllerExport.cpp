// Taking the selected lines' takes out of the project: the clips for spotting
// into a DAW, and the export as one file or as one file per line.

#include "document/ProjectController.h"

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/Graphemes.h"
#include "platform/Preferences.h"
#include "platform/SystemLogger.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace quillora {

namespace {

// ---- Clip names of lines: the readable base names of spotted clips and
// exported files (at most 60 characters, safe as file names).

QString firstCharacters(const QString &text, qsizetype count)
{
    QString out;
    QStringView rest(text);
    for (qsizetype i = 0; i < count && !rest.isEmpty(); ++i) {
        const qsizetype length = firstGraphemeLength(rest);
        out += rest.first(length);
        rest = rest.sliced(length);
    }
    return out;
}

QString cleanedClipName(const QString &base, qsizetype keep)
{
    static const QRegularExpression forbidden(QStringLiteral("[/\\\\:?\"<>|*]"));
    QString name = QString(base).remove(forbidden).simplified();
    name = firstCharacters(name, std::max<qsizetype>(0, std::min<qsizetype>(60, keep)));
    while (name.toUtf8().size() > 180)
        name.chop(lastGraphemeLength(name));
    return name.trimmed();
}

QString clipNameOfLine(const Project &project, const ProjectLine &line)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"));
    const QStringList words = line.text().split(separators, Qt::SkipEmptyParts).mid(0, 4);
    qsizetype position = 1;
    for (const ProjectTab &tab : project.tabs) {
        if (const qsizetype index = tab.lineIds.indexOf(line.lineId()); index >= 0) {
            position = index + 1;
            break;
        }
    }
    QString speaker = QStringLiteral("Voice");
    for (const ProjectVoice &voice : project.voices) {
        if (line.voiceId() && voice.id == *line.voiceId()) {
            speaker = voice.castName;
            break;
        }
    }
    const QString base = words.isEmpty() ? speaker : speaker + QStringLiteral(" - ") + words.join(u' ');
    const QString suffix = u'.' + QString::number(position).rightJustified(2, u'0');
    return cleanedClipName(base, 60 - suffix.size()) + suffix;
}

QString clipNameOfLines(const Project &project, const QList<ProjectLine> &scriptLines, const QList<ProjectLine> &lines)
{
    QString tabName = QStringLiteral("Script");
    for (const ProjectTab &tab : project.tabs) {
        if (project.activeTabId && tab.id == *project.activeTabId) {
            tabName = tab.name;
            break;
        }
    }
    QSet<QUuid> wanted;
    for (const ProjectLine &line : lines)
        wanted.insert(line.lineId());
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < scriptLines.size(); ++i) {
        if (wanted.contains(scriptLines.at(i).lineId()))
            positions.append(i + 1);
    }
    const QString suffix = !positions.isEmpty() && positions.size() == lines.size()
        ? QStringLiteral(" - Lines %1-%2").arg(positions.first()).arg(positions.last())
        : QStringLiteral(" - %1 Lines").arg(lines.size());
    return cleanedClipName(tabName, 60 - suffix.size()) + suffix;
}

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

QList<std::pair<ProjectLine, QString>> ProjectController::selectedLineAudio(bool *missingAudio)
{
    QList<std::pair<ProjectLine, QString>> pairs;
    *missingAudio = false;
    const QList<ProjectLine> lines = scriptLines();
    for (const ProjectLine &line : lines) {
        if (!selectedLineIds_.contains(line.lineId()))
            continue;
        const std::optional<QString> audio = generatedAudioURL(line);
        if (!audio)
            *missingAudio = true;
        else
            pairs.append({line, *audio});
    }
    return pairs;
}

std::optional<ProjectController::SpotRequest> ProjectController::prepareSpot(bool individual)
{
    bool missing = false;
    const QList<std::pair<ProjectLine, QString>> pairs = selectedLineAudio(&missing);
    if (pairs.isEmpty() && !missing) {
        setSpotError(tr("No lines selected."));
        return std::nullopt;
    }
    if (missing) {
        setSpotError(tr("No generated audio to spot. Generate audio first."));
        return std::nullopt;
    }
    if (pairs.size() == 1)
        return SpotRequest{{{pairs.first().second, clipNameOfLine(project_, pairs.first().first)}}, true};
    if (individual) {
        SpotRequest request{{}, false};
        for (const auto &[line, file] : pairs)
            request.clips.append({file, clipNameOfLine(project_, line)});
        return request;
    }
    const auto [lines, files] = unzipped(pairs);
    const auto joined = concatenateAudio(files, false);
    if (!joined) {
        setSpotError(tr("Could not prepare continuous audio: ") + joined.error().description());
        return std::nullopt;
    }
    return SpotRequest{{{*joined, clipNameOfLines(project_, scriptLines(), lines)}}, true};
}

void ProjectController::exportConcatenated(const ExportFileChooser &chooseFile, const ExportFolderChooser &chooseFolder)
{
    bool missing = false;
    const QList<std::pair<ProjectLine, QString>> pairs = selectedLineAudio(&missing);
    if (pairs.isEmpty() || missing)
        return;
    QString source;
    QString suggested;
    // The joined file is this export's own, removed once copied.
    std::optional<QString> joinedFile;
    if (pairs.size() == 1) {
        source = pairs.first().second;
        suggested = clipNameOfLine(project_, pairs.first().first) + QStringLiteral(".wav");
    } else {
        if (Preferences::shared().multiLineSpotOutputMode() == u"individual") {
            exportClips(pairs, chooseFolder);
            return;
        }
        const auto [lines, files] = unzipped(pairs);
        const auto joined = concatenateAudio(files, true);
        if (!joined) {
            concatenationLogger().error(QStringLiteral("Export concatenation failed: ") + joined.error().description());
            setSpotError(tr("Could not prepare export audio: ") + joined.error().description());
            return;
        }
        joinedFile = *joined;
        source = *joined;
        suggested = clipNameOfLines(project_, scriptLines(), lines) + QStringLiteral(".wav");
    }
    const std::optional<QString> target = chooseFile ? chooseFile(suggested) : std::nullopt;
    if (target) {
        if (auto copied = exportCopy(source, *target); !copied)
            setSpotError(tr("Export failed: ") + copied.error());
    }
    if (joinedFile)
        (void)FileSystem::removeFile(*joinedFile);
}

void ProjectController::exportClips(const QList<std::pair<ProjectLine, QString>> &clips,
                                    const ExportFolderChooser &chooseFolder)
{
    const std::optional<QString> folder = chooseFolder ? chooseFolder(clips.size()) : std::nullopt;
    if (!folder)
        return;
    QSet<QString> used;
    QStringList failed;
    for (const auto &[line, source] : clips) {
        QString extension = FileSystem::pathExtension(source);
        if (extension.isEmpty())
            extension = QStringLiteral("wav");
        const QString base = clipNameOfLine(project_, line);
        QString candidate = base + u'.' + extension;
        for (int counter = 2; used.contains(candidate.toLower())
                              || FileSystem::itemType(*folder + u'/' + candidate) != ItemType::Missing;
             ++counter)
            candidate = base + u' ' + QString::number(counter) + u'.' + extension;
        used.insert(candidate.toLower());
        if (!exportCopy(source, *folder + u'/' + candidate))
            failed.append(candidate);
    }
    if (!failed.isEmpty())
        setSpotError(tr("Export failed for: ") + failed.join(QStringLiteral(", ")));
}

} // namespace quillora
