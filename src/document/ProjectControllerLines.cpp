// The active tab, the lines it shows, and in-place line updates.

#include "document/ProjectController.h"

#include <algorithm>

namespace quillora {

// Line id -> line (of a repeated id, the later line).
QHash<QUuid, ProjectLine> ProjectController::lineMap(const QList<ProjectLine> &lines)
{
    QHash<QUuid, ProjectLine> map;
    map.reserve(lines.size());
    for (const ProjectLine &line : lines)
        map.insert(line.lineId(), line); // a repeated id: the later line wins
    return map;
}

std::optional<qsizetype> ProjectController::currentTabIndex() const
{
    if (!project_.activeTabId)
        return std::nullopt;
    const QList<ProjectTab> &tabs = project_.tabs;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id == *project_.activeTabId)
            return i;
    }
    return std::nullopt;
}

std::optional<ProjectTab> ProjectController::currentTab() const
{
    if (const auto index = currentTabIndex())
        return project_.tabs.at(*index);
    return std::nullopt;
}

void ProjectController::setTabs(const QList<ProjectTab> &tabs)
{
    changeProject([&](Project &project) { project.tabs = tabs; });
    if (project_.activeTabId && !currentTabIndex()) {
        const std::optional<QUuid> first =
            tabs.isEmpty() ? std::nullopt : std::optional<QUuid>(tabs.first().id);
        changeProject([&](Project &project) { project.activeTabId = first; });
        revalidateSelection();
    }
    touchModifiedAt();
    markDirty();
}

void ProjectController::setSelectedTabId(const std::optional<QUuid> &tabId)
{
    if (tabId == project_.activeTabId)
        return;
    // Pending typing becomes its own step before the switch.
    if (editingLineId_) {
        flushTypingUndo();
        setEditingLineId(std::nullopt);
        normalizeSelection(std::nullopt, false);
    }
    changeProject([&](Project &project) { project.activeTabId = tabId; });
    touchModifiedAt();
    markDirty();
    syncProjectSelection();
    revalidateSelection();
}

QList<ProjectLine> ProjectController::scriptLines() const
{
    const auto index = currentTabIndex();
    if (!index)
        return {};
    if (scriptLinesCache_)
        return *scriptLinesCache_;
    const QList<QUuid> &ids = project_.tabs.at(*index).lineIds;
    const QList<ProjectLine> &lines = project_.lines;
    // Every rebuild leaves the document's lines as the tabs' lines in tab
    // order, so the tab's lines are usually one run of them.
    if (const auto run = lineRun(ids)) {
        scriptLinesCache_ = QList<ProjectLine>(lines.cbegin() + *run, lines.cbegin() + *run + ids.size());
        return *scriptLinesCache_;
    }
    // One pass over the project's lines finds the tab's lines (the later of
    // two lines with one id wins, as in the line map).
    QHash<QUuid, qsizetype> positions;
    positions.reserve(ids.size());
    for (const QUuid &id : ids)
        positions.insert(id, -1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto found = positions.find(lines.at(i).lineId());
        if (found != positions.end())
            *found = i;
    }
    QList<ProjectLine> result;
    result.reserve(ids.size());
    for (const QUuid &id : ids) {
        const qsizetype position = positions.value(id, -1);
        if (position >= 0)
            result.append(lines.at(position));
    }
    scriptLinesCache_ = result;
    return result;
}

// Where the tab's lines stand as one run in the document's lines, in
// the tab's order; none when they do not.
std::optional<qsizetype> ProjectController::lineRun(const QList<QUuid> &ids) const
{
    const QList<ProjectLine> &lines = project_.lines;
    if (ids.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    while (start < lines.size() && lines.at(start).lineId() != ids.first())
        ++start;
    if (lines.size() - start < ids.size())
        return std::nullopt;
    for (qsizetype i = 1; i < ids.size(); ++i) {
        if (lines.at(start + i).lineId() != ids.at(i))
            return std::nullopt;
    }
    // A later line with one of the run's ids would be the one shown (line
    // ids are unique once a project is open: the file reader renumbers
    // repeated ones and every rebuild keeps one line per id).
    const qsizetype after = start + ids.size();
    if (after == lines.size())
        return start;
    const QSet<QUuid> runIds(ids.cbegin(), ids.cend());
    for (qsizetype i = after; i < lines.size(); ++i) {
        if (runIds.contains(lines.at(i).lineId()))
            return std::nullopt;
    }
    return start;
}

void ProjectController::setScriptLines(const QList<ProjectLine> &lines)
{
    storeActiveTabLines(lines, {});
}

// Makes the list the active tab's lines, with the lines of `dropped`
// taken out of the project whatever tab lists them.
void ProjectController::storeActiveTabLines(const QList<ProjectLine> &lines, const QSet<QUuid> &dropped)
{
    const auto index = currentTabIndex();
    if (!index)
        return;
    QHash<QUuid, ProjectLine> map = lineMap(project_.lines);
    for (const QUuid &id : dropped)
        map.remove(id);
    QList<QUuid> ids;
    ids.reserve(lines.size());
    for (const ProjectLine &line : lines) {
        map.insert(line.lineId(), line);
        ids.append(line.lineId());
    }
    QList<ProjectTab> tabs = project_.tabs;
    tabs[*index].lineIds = std::move(ids);
    setTabs(tabs);
    rebuildLines(map);
    touchModifiedAt();
    markDirty();
}

void ProjectController::rebuildLines(const QHash<QUuid, ProjectLine> &lineMap)
{
    QList<ProjectLine> collected;
    collected.reserve(lineMap.size());
    for (const ProjectTab &tab : std::as_const(project_.tabs)) {
        for (const QUuid &id : tab.lineIds) {
            const auto found = lineMap.constFind(id);
            if (found == lineMap.cend())
                continue;
            collected.append(found.value());
            if (collected.constLast().order() != collected.size() - 1)
                collected.last().setOrder(collected.size() - 1);
        }
    }
    changeProject([&](Project &project) { project.lines = std::move(collected); });
    normalizeSelection(std::nullopt, true);
}

std::optional<qsizetype> ProjectController::indexOfLine(const QUuid &lineId) const
{
    const QList<ProjectLine> lines = scriptLines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).lineId() == lineId)
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> ProjectController::positionOfLine(const QUuid &lineId) const
{
    const QList<ProjectLine> &lines = project_.lines;
    const auto cached = linePositions_.constFind(lineId);
    if (cached != linePositions_.cend() && *cached < lines.size() && lines.at(*cached).lineId() == lineId)
        return *cached;
    if (cached == linePositions_.cend() && linePositionsWrite_ == projectWrites_)
        return std::nullopt; // nothing changed since the map was made
    linePositions_.clear();
    linePositions_.reserve(lines.size());
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        linePositions_.insert(lines.at(i).lineId(), i); // the first line with an id wins
    linePositionsWrite_ = projectWrites_;
    const auto found = linePositions_.constFind(lineId);
    if (found == linePositions_.cend())
        return std::nullopt;
    return *found;
}

// Positions in project().lines of the given ids that name a line.
QHash<QUuid, qsizetype> ProjectController::positionsOfLines(const QList<QUuid> &lineIds) const
{
    // Each id from the position index, which is built at most once here.
    QHash<QUuid, qsizetype> positions;
    positions.reserve(lineIds.size());
    for (const QUuid &id : lineIds) {
        if (const auto position = positionOfLine(id))
            positions.insert(id, *position);
    }
    return positions;
}

std::optional<ProjectLine> ProjectController::line(const QUuid &lineId) const
{
    if (const auto position = positionOfLine(lineId))
        return project_.lines.at(*position);
    return std::nullopt;
}

void ProjectController::updateLine(const QUuid &lineId, const std::function<void(ProjectLine &)> &mutation)
{
    const auto position = positionOfLine(lineId);
    if (!position)
        return;
    changeProject([&](Project &project) { mutation(project.lines[*position]); });
    renumberLines();
    touchModifiedAt();
    markDirty();
}

void ProjectController::setText(const QString &text, const QUuid &lineId)
{
    updateLine(lineId, [&](ProjectLine &line) { line.setText(text); });
}

void ProjectController::clearActiveTakeId(const QUuid &lineId)
{
    updateLine(lineId, [](ProjectLine &line) { line.setActiveTakeId(std::nullopt); });
}

void ProjectController::clearActiveSourceId(const QUuid &lineId)
{
    updateLine(lineId, [](ProjectLine &line) { line.setActiveSourceId(std::nullopt); });
}

} // namespace quillora
