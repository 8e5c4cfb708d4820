// Tab commands: add, close, switch, move, rename and duplicate.

#include "document/ProjectController.h"

#include <algorithm>

namespace quillora {

namespace {

// A linear search that returns the first tab with the id, or nullopt.
std::optional<qsizetype> indexOfTab(const QList<ProjectTab> &tabs, const QUuid &tabId)
{
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id == tabId)
            return i;
    }
    return std::nullopt;
}

} // namespace

// The snapshot is taken before any change, so one Undo removes both the new line and the tab. The
// name counts tabs: with two tabs it is "Script 3", even if that name is already in use.
void ProjectController::addTab()
{
    StoreUndoSnapshot before = captureUndoSnapshot();
    const qsizetype number = project_.tabs.size() + 1;
    const ProjectLine line(project_.lines.size());
    changeProject([&](Project &project) { project.lines.append(line); });
    renumberLines();
    touchModifiedAt();
    markDirty();

    const ProjectTab tab{QUuid::createUuid(), QStringLiteral("Script %1").arg(number), {line.lineId()}};
    setTabs(QList<ProjectTab>(project_.tabs) << tab);
    setSelectedTabId(tab.id);
    setSelectedLineIds({line.lineId()});
    // As with Add Line: what is typed next is the new line's text, not the
    // list's shortcuts.
    setEditingLineId(line.lineId());
    registerUndo(std::move(before), QStringLiteral("Add Tab"));
}

void ProjectController::closeTab(const QUuid &tabId)
{
    // The last remaining tab cannot be closed.
    if (project_.tabs.size() <= 1)
        return;
    const auto index = indexOfTab(project_.tabs, tabId);
    if (!index)
        return;
    {
        const QList<QUuid> &leaving = project_.tabs.at(*index).lineIds;
        // Recordings on the tab's lines are ended before the undo snapshot is taken.
        endRecordingsOfLeavingLines(QSet<QUuid>(leaving.cbegin(), leaving.cend()));
    }
    StoreUndoSnapshot before = captureUndoSnapshot();
    const QList<QUuid> &closedIds = project_.tabs.at(*index).lineIds;
    const QSet<QUuid> removed(closedIds.cbegin(), closedIds.cend());
    const bool wasActive = project_.activeTabId == tabId;
    // Typing in progress on a line about to be removed is flushed before its editor is closed.
    if (editingLineId_ && removed.contains(*editingLineId_)) {
        flushTypingUndo();
        setEditingLineId(std::nullopt);
        normalizeSelection(std::nullopt, false);
    }

    QList<ProjectTab> tabs = project_.tabs;
    tabs.removeAt(*index);
    setTabs(tabs);
    // The lines' audio files and runtime states stay: undo brings them back.
    changeProject([&](Project &project) {
        project.lines.removeIf([&](const ProjectLine &line) { return removed.contains(line.lineId()); });
    });
    renumberLines();
    touchModifiedAt();
    markDirty();

    if (wasActive) {
        // The tab that took the closed one's place becomes active, or the new last tab when the
        // last was closed. Closing index 2 of three tabs gives min(2, 1) = 1.
        const ProjectTab &next = project_.tabs.at(std::min(*index, project_.tabs.size() - 1));
        const QList<QUuid> nextLines = next.lineIds;
        setSelectedTabId(next.id);
        const std::optional<QUuid> first =
            nextLines.isEmpty() ? std::nullopt : std::optional<QUuid>(nextLines.first());
        setSelectedLineIds(first ? QSet<QUuid>{*first} : QSet<QUuid>());
        setSelectionAnchorId(first);
        setSelectionFocusId(first);
    }
    registerUndo(std::move(before), QStringLiteral("Close Tab"));
}

// Stops at the last tab, with no wrap. The first line of the newly shown tab is selected, and
// normalize clears an anchor, focus or editing line left from the old tab.
void ProjectController::selectNextTab()
{
    const auto index = currentTabIndex();
    if (!index || *index + 1 >= project_.tabs.size())
        return;
    setSelectedTabId(project_.tabs.at(*index + 1).id);
    const QList<ProjectLine> lines = scriptLines();
    if (!lines.isEmpty())
        setSelectedLineIds({lines.first().lineId()});
    normalizeSelection(std::nullopt, false);
}

void ProjectController::selectPreviousTab()
{
    const auto index = currentTabIndex();
    if (!index || *index == 0)
        return;
    setSelectedTabId(project_.tabs.at(*index - 1).id);
    const QList<ProjectLine> lines = scriptLines();
    if (!lines.isEmpty())
        setSelectedLineIds({lines.first().lineId()});
    normalizeSelection(std::nullopt, false);
}

// toOffset is an insertion gap: 0 is before the first tab and size is after the last, and values
// are clamped to that range. The gaps on either side of the tab itself mean no move and return
// false. Moving tab 0 to gap 3 of four tabs calls move(0, 2), since taking the tab out shifts
// later positions down by one.
bool ProjectController::moveTab(const QUuid &tabId, qsizetype toOffset)
{
    const auto from = indexOfTab(project_.tabs, tabId);
    if (!from)
        return false;
    const qsizetype destination = std::clamp<qsizetype>(toOffset, 0, project_.tabs.size());
    if (destination == *from || destination == *from + 1)
        return false;
    StoreUndoSnapshot before = captureUndoSnapshot();
    QList<ProjectTab> tabs = project_.tabs;
    tabs.move(*from, destination < *from ? destination : destination - 1);
    setTabs(tabs);
    registerUndo(std::move(before), QStringLiteral("Move Tab"));
    return true;
}

// An unknown id or an unchanged name changes nothing and registers no undo step.
void ProjectController::renameTab(const QUuid &tabId, const QString &name)
{
    const auto index = indexOfTab(project_.tabs, tabId);
    if (!index || project_.tabs.at(*index).name == name)
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    QList<ProjectTab> tabs = project_.tabs;
    tabs[*index].name = name;
    setTabs(tabs);
    registerUndo(std::move(before), QStringLiteral("Rename Tab"));
}

// Each of the tab's lines is copied, given an empty runtime state and appended to the end of
// project_.lines. The new tab goes right after the source tab. Ids with no line in the project are
// skipped, so the copy can hold fewer lines than the source.
void ProjectController::duplicateTab(const QUuid &tabId)
{
    const auto index = indexOfTab(project_.tabs, tabId);
    if (!index)
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    const ProjectTab source = project_.tabs.at(*index);
    const QHash<QUuid, qsizetype> positions = positionsOfLines(source.lineIds);

    // Copies start without audio: takes and recordings are neither shared
    // nor copied, and no file is touched.
    QList<ProjectLine> copies;
    copies.reserve(source.lineIds.size());
    for (const QUuid &id : source.lineIds) {
        const auto position = positions.constFind(id);
        if (position == positions.cend())
            continue;
        const ProjectLine copy = copyWithoutAudio(project_.lines.at(*position));
        setRuntimeState(LineRuntimeState(), copy.lineId());
        copies.append(copy);
    }
    changeProject([&](Project &project) { project.lines.append(copies); });
    renumberLines();
    touchModifiedAt();
    markDirty();

    ProjectTab duplicate{QUuid::createUuid(), source.name + QStringLiteral(" copy"), {}};
    duplicate.lineIds.reserve(copies.size());
    for (const ProjectLine &copy : std::as_const(copies))
        duplicate.lineIds.append(copy.lineId());
    QList<ProjectTab> tabs = project_.tabs;
    tabs.insert(*index + 1, duplicate);
    setTabs(tabs);
    setSelectedTabId(duplicate.id);
    // The first copied line is selected, or nothing for an empty copy. Normalize then clears an
    // anchor, focus or editing line not shown in the new tab.
    setSelectedLineIds(copies.isEmpty() ? QSet<QUuid>() : QSet<QUuid>{copies.first().lineId()});
    normalizeSelection(std::nullopt, false);
    registerUndo(std::move(before), QStringLiteral("Duplicate Tab"));
}

} // namespace quillora
