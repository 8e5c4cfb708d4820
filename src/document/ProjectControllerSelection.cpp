// Selected lines, the editing line, and the ends of a keyboard range.
// Selecting is no edit: nothing here registers undo or marks the document
// dirty (a repaired active tab excepted, which goes through setSelectedTabId).

#include "document/ProjectController.h"

namespace quillora {

// The set is stored with a signal only if it changed, but it is mirrored into the document's
// selection on every call.
void ProjectController::setSelectedLineIds(const QSet<QUuid> &lineIds)
{
    assign(selectedLineIds_, lineIds, &ProjectController::selectedLineIdsChanged);
    syncProjectSelection();
}

// The active line is set only when exactly one line is selected, and two or more clear it. The
// stored id list follows the set's hash order, not the script order.
void ProjectController::syncProjectSelection()
{
    const QList<QUuid> ids(selectedLineIds_.cbegin(), selectedLineIds_.cend());
    const std::optional<QUuid> active = ids.size() == 1 ? std::optional<QUuid>(ids.first()) : std::nullopt;
    changeProjectKeepingLines([&](Project &project) {
        project.selection.selectedLineIds = ids;
        project.selection.activeLineId = active;
    });
}

void ProjectController::setEditingLineId(const std::optional<QUuid> &lineId)
{
    assign(editingLineId_, lineId, &ProjectController::editingLineIdChanged);
}

void ProjectController::setSelectionAnchorId(const std::optional<QUuid> &lineId)
{
    assign(selectionAnchorId_, lineId, &ProjectController::selectionAnchorIdChanged);
}

void ProjectController::setSelectionFocusId(const std::optional<QUuid> &lineId)
{
    assign(selectionFocusId_, lineId, &ProjectController::selectionFocusIdChanged);
}

// isSharedWith holds only while scriptLines() hands back the very list cached last time, so any
// rebuild of that list forces a new set. An empty list is never served from the cache, since two
// empty lists can count as shared without being the same list.
QSet<QUuid> ProjectController::visibleLineIds() const
{
    const QList<ProjectLine> lines = scriptLines();
    // Kept while the tab's cached line list is the one it was made from.
    if (visibleLineIdsSource_.isSharedWith(lines) && !lines.isEmpty())
        return visibleLineIdsCache_;
    QSet<QUuid> ids;
    ids.reserve(lines.size());
    for (const ProjectLine &line : lines)
        ids.insert(line.lineId());
    visibleLineIdsSource_ = lines;
    visibleLineIdsCache_ = ids;
    return ids;
}

// contains(set) tests that every selected id is visible, so the selection is written, and the
// document synced, only when something must go. Unlike normalizeSelection, this leaves the tab and
// the editing line alone and never picks a new selection.
void ProjectController::revalidateSelection()
{
    const QSet<QUuid> visible = visibleLineIds();
    if (!visible.contains(selectedLineIds_))
        setSelectedLineIds(QSet<QUuid>(selectedLineIds_).intersect(visible));
    if (selectionAnchorId_ && !visible.contains(*selectionAnchorId_))
        setSelectionAnchorId(std::nullopt);
    if (selectionFocusId_ && !visible.contains(*selectionFocusId_))
        setSelectionFocusId(std::nullopt);
}

// First a missing active tab is repaired with the first tab, or none. Everything is then trimmed
// to the visible lines. If nothing stays selected, a visible preferred line becomes the single
// selection, anchor and focus. Failing that, and only when asked, the first visible line does.
void ProjectController::normalizeSelection(const std::optional<QUuid> &preferredLineId, bool selectFirstIfEmpty)
{
    if (!currentTabIndex()) {
        setSelectedTabId(project_.tabs.isEmpty() ? std::nullopt
                                                 : std::optional<QUuid>(project_.tabs.first().id));
    }
    const QSet<QUuid> visible = visibleLineIds();
    // This writes unconditionally, so the document's selection is synced even when nothing was
    // trimmed.
    setSelectedLineIds(QSet<QUuid>(selectedLineIds_).intersect(visible));
    if (editingLineId_ && !visible.contains(*editingLineId_))
        setEditingLineId(std::nullopt);
    if (selectionAnchorId_ && !visible.contains(*selectionAnchorId_))
        setSelectionAnchorId(std::nullopt);
    if (selectionFocusId_ && !visible.contains(*selectionFocusId_))
        setSelectionFocusId(std::nullopt);

    if (selectedLineIds_.isEmpty() && preferredLineId && visible.contains(*preferredLineId)) {
        setSelectedLineIds({*preferredLineId});
        setSelectionAnchorId(preferredLineId);
        setSelectionFocusId(preferredLineId);
        return;
    }
    if (selectFirstIfEmpty && selectedLineIds_.isEmpty()) {
        const QList<ProjectLine> lines = scriptLines();
        if (!lines.isEmpty()) {
            const QUuid first = lines.first().lineId();
            setSelectedLineIds({first});
            setSelectionAnchorId(first);
            setSelectionFocusId(first);
        }
    }
}

// The editing line survives only when it is the line selected. If lineId is not shown in the
// active tab, the final normalize trims everything, leaving no selection at all.
void ProjectController::selectLine(const QUuid &lineId)
{
    setSelectedLineIds({lineId});
    setSelectionAnchorId(lineId);
    setSelectionFocusId(lineId);
    if (editingLineId_ != lineId)
        setEditingLineId(std::nullopt);
    normalizeSelection(std::nullopt, false);
}

// remove returns false for an absent id, so this one call removes a selected id or adds an
// unselected one. Anchor and focus stay where they were.
void ProjectController::toggleLineSelection(const QUuid &lineId)
{
    QSet<QUuid> selection = selectedLineIds_;
    if (!selection.remove(lineId))
        selection.insert(lineId);
    setSelectedLineIds(selection);
    setEditingLineId(std::nullopt);
    normalizeSelection(std::nullopt, false);
}

namespace {

// The line the plain arrow keys move from: the focus, else a selected line.
std::optional<QUuid> movementStart(const std::optional<QUuid> &focus, const QSet<QUuid> &selection)
{
    if (focus)
        return focus;
    // This takes whichever id the set yields first, which is not necessarily the topmost selected
    // line.
    if (!selection.isEmpty())
        return *selection.cbegin();
    return std::nullopt;
}

} // namespace

// One line down (+1) or up (-1), for the plain and the Shift arrow keys.
void ProjectController::moveSelection(qsizetype step)
{
    // The arrow keys do nothing while a line's text is being edited.
    if (editingLineId_)
        return;
    const auto start = movementStart(selectionFocusId_, selectedLineIds_);
    if (!start)
        return;
    const auto index = indexOfLine(*start);
    const QList<ProjectLine> lines = scriptLines();
    // No wrap-around: at either end the selection stays as it is.
    if (!index || *index + step < 0 || *index + step >= lines.size())
        return;
    // Moving collapses any range. From focus at index 3 with step -1, the line at index 2 becomes
    // the only selected line and both range ends.
    const QUuid target = lines.at(*index + step).lineId();
    setSelectedLineIds({target});
    setSelectionAnchorId(target);
    setSelectionFocusId(target);
    setEditingLineId(std::nullopt);
}

void ProjectController::selectNextLine()
{
    moveSelection(1);
}

void ProjectController::selectPreviousLine()
{
    moveSelection(-1);
}

// Without an anchor, some selected line becomes both anchor and focus. With nothing selected, both
// stay empty and the key does nothing. The focus then moves one line and the selection becomes
// everything between anchor and focus, so moving back toward the anchor shrinks it.
void ProjectController::extendSelection(qsizetype step)
{
    if (editingLineId_)
        return;
    if (!selectionAnchorId_) {
        const std::optional<QUuid> anchor =
            selectedLineIds_.isEmpty() ? std::nullopt : std::optional<QUuid>(*selectedLineIds_.cbegin());
        setSelectionAnchorId(anchor);
        setSelectionFocusId(anchor);
    }
    if (!selectionFocusId_)
        return;
    const auto index = indexOfLine(*selectionFocusId_);
    const QList<ProjectLine> lines = scriptLines();
    if (!index || *index + step < 0 || *index + step >= lines.size())
        return;
    setSelectionFocusId(lines.at(*index + step).lineId());
    selectAnchorToFocusRange();
}

void ProjectController::extendSelectionDown()
{
    extendSelection(1);
}

void ProjectController::extendSelectionUp()
{
    extendSelection(-1);
}

void ProjectController::selectAnchorToFocusRange()
{
    if (!selectionAnchorId_ || !selectionFocusId_)
        return;
    const auto anchor = indexOfLine(*selectionAnchorId_);
    const auto focus = indexOfLine(*selectionFocusId_);
    if (!anchor || !focus)
        return;
    const QList<ProjectLine> lines = scriptLines();
    QSet<QUuid> range;
    for (qsizetype i = std::min(*anchor, *focus); i <= std::max(*anchor, *focus); ++i)
        range.insert(lines.at(i).lineId());
    setSelectedLineIds(range);
    setEditingLineId(std::nullopt);
}

// The anchor goes on the first line and the focus on the last, so a following extendSelectionUp
// shrinks the range from the bottom.
void ProjectController::selectAllLines()
{
    if (editingLineId_)
        return;
    const QList<ProjectLine> lines = scriptLines();
    if (lines.isEmpty())
        return;
    QSet<QUuid> all;
    all.reserve(lines.size());
    for (const ProjectLine &line : lines)
        all.insert(line.lineId());
    setSelectedLineIds(all);
    setSelectionAnchorId(lines.first().lineId());
    setSelectionFocusId(lines.last().lineId());
}

} // namespace quillora
