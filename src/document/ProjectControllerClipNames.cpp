// Clip names: the readable base names of audio made from lines.

#include "document/ProjectController.h"

#include "platform/files/FileSystem.h"
#include "platform/formats/Graphemes.h"

#include <algorithm>


namespace quillora {

namespace {

constexpr qsizetype maximumClipNameLength = 60; // characters, suffix included
constexpr qsizetype maximumBaseBytes = 180;      // UTF-8, before the suffix

// The first `count` user-perceived characters (all of a shorter text).
QStringView leadingCharacters(QStringView text, qsizetype count)
{
    return text.first(graphemePrefixLength(text, count));
}

// Letters, marks and digits make words; everything else separates them.
bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other:
    case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The shared cleaning step of both kinds of clip name: characters that file
// systems or DAWs refuse (and control characters) dropped, white space runs
// made one blank, at most 60 characters and 180 UTF-8 bytes, trimmed.
QString sanitizedClipName(const QString &name)
{
    QString joined;
    joined.reserve(name.size());
    bool blank = false;
    for (QChar c : name) {
        // White space first: a tab or a line break is a blank here, not a
        // control character to leave out.
        if (c.isSpace()) {
            blank = !joined.isEmpty();
            continue;
        }
        if (FileSystem::isLeftOutOfFileNames(c))
            continue;
        if (blank)
            joined.append(u' ');
        blank = false;
        joined.append(c);
    }
    // Whole characters are dropped from the end until the name fits its
    // bytes, so a cut never splits one.
    const QStringView kept = leadingCharacters(joined, maximumClipNameLength);
    return kept.first(graphemePrefixLengthWithinUtf8(kept, maximumBaseBytes)).trimmed().toString();
}

// The cleaned base cut so that base and suffix fit 60 characters together.
QString clipNameWithSuffix(const QString &base, const QString &suffix)
{
    const qsizetype room = std::max<qsizetype>(0, maximumClipNameLength - graphemeCount(suffix));
    return leadingCharacters(sanitizedClipName(base), room).trimmed().toString() + suffix;
}

// The first four words of a line's text.
QString leadingWords(const QString &text)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < text.size() && words.size() < 4;) {
        // One code point: a surrogate pair, or one unit.
        const qsizetype units =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const char32_t c = units == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (isAlphanumeric(c)) {
            word.append(QStringView(text).sliced(i, units));
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
        i += units;
    }
    if (!word.isEmpty() && words.size() < 4)
        words.append(word);
    return words.join(u' ');
}

} // namespace

QString ProjectController::clipName(const ProjectLine &line) const
{
    qsizetype position = 1;
    for (const ProjectTab &tab : project_.tabs) {
        const qsizetype index = tab.lineIds.indexOf(line.lineId());
        if (index >= 0) {
            position = index + 1;
            break;
        }
    }
    const QString suffix = QString::asprintf(".%02lld", qlonglong(position));
    const std::optional<ProjectVoice> found = voice(line);
    const QString speaker = found ? found->castName : QStringLiteral("Voice");
    const QString words = leadingWords(line.text());
    const QString base = words.isEmpty() ? speaker : speaker + QStringLiteral(" - ") + words;
    return clipNameWithSuffix(base, suffix);
}

QString ProjectController::clipNameForLines(const QList<ProjectLine> &lines) const
{
    const std::optional<ProjectTab> tab = currentTab();
    const QString tabName = tab ? tab->name : QStringLiteral("Script");

    QSet<QUuid> wanted;
    for (const ProjectLine &line : lines)
        wanted.insert(line.lineId());
    QList<qsizetype> positions;
    const QList<ProjectLine> inTab = scriptLines();
    for (qsizetype i = 0; i < inTab.size(); ++i) {
        if (wanted.contains(inTab.at(i).lineId()))
            positions.append(i + 1);
    }

    QString suffix;
    if (!positions.isEmpty() && positions.size() == lines.size())
        suffix = QStringLiteral(" - Lines %1-%2").arg(positions.first()).arg(positions.last());
    else
        suffix = QStringLiteral(" - %1 Lines").arg(lines.size());
    return clipNameWithSuffix(tabName, suffix);
}

QString ProjectController::clipFileName(const QString &clipName, const QString &audioFile)
{
    const QString extension = FileSystem::pathExtension(audioFile);
    return clipName + u'.' + (extension.isEmpty() ? QStringLiteral("wav") : extension);
}

} // namespace quillora
