// Structural edits of the active tab: add, cut, paste, duplicate, delete,
// split and reorder lines, and copy or move a line into another tab.

#include "document/ProjectController.h"
#include "document/VoiceColors.h"

#include "document/SentenceSplitter.h"
#include "model/ScriptLinePasteboard.h"
#include "service/ElevenLabsService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// The application's clipboard; none in a process without a GUI.
QClipboard *generalPasteboard()
{
    // qobject_cast on the core instance gives null for a plain QCoreApplication, so clipboard() is
    // only asked for under a QGuiApplication; cutLines and pasteLines give up when this returns
    // null.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Where the line with the id stands in the list.
std::optional<qsizetype> indexIn(const QList<ProjectLine> &lines, const QUuid &lineId)
{
    // A straight scan in list order, so of two lines with one id the earlier is found.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).lineId() == lineId)
            return i;
    }
    return std::nullopt;
}

} // namespace

// The line under a new id, without takes, recordings or active ones.
ProjectLine ProjectController::copyWithoutAudio(const ProjectLine &line)
{
    ProjectLine copy = line;
    // The fresh id lets the copy and the original both survive lineMap, which keeps one line per
    // id.
    copy.setLineId(QUuid::createUuid());
    copy.setTakes({});
    copy.setSourceRecordings({});
    copy.setActiveTakeId(std::nullopt);
    copy.setActiveSourceId(std::nullopt);
    return copy;
}

// Does nothing without an active tab. Each line that leaves gets its runtime state cleared, and
// storeActiveTabLines then takes it out of the project, whatever tab lists it.
void ProjectController::setActiveTabLines(const QList<ProjectLine> &lines)
{
    const auto index = currentTabIndex();
    if (!index)
        return;
    // Lines that leave the tab leave the project, with their runtime state.
    // A command changes a few places of a long tab: only the part between
    // the unchanged start and end can hold lines that left.
    const QList<QUuid> &old = project_.tabs.at(*index).lineIds;
    // Example: old A B C D and new A X D give head 1 (A) and tail 1 (D); the middle holds B C
    // before and X after, so kept is {X} and dropped is {B, C}.
    qsizetype head = 0;
    while (head < old.size() && head < lines.size() && old.at(head) == lines.at(head).lineId())
        ++head;
    qsizetype tail = 0;
    // Both bounds subtract head so tail never counts a place head already matched: old A B A
    // against new A gives head 1 and tail 0.
    while (tail < old.size() - head && tail < lines.size() - head
           && old.at(old.size() - 1 - tail) == lines.at(lines.size() - 1 - tail).lineId())
        ++tail;
    QSet<QUuid> kept;
    for (qsizetype i = head; i < lines.size() - tail; ++i)
        kept.insert(lines.at(i).lineId());
    QSet<QUuid> dropped;
    for (qsizetype i = head; i < old.size() - tail; ++i) {
        if (!kept.contains(old.at(i)))
            dropped.insert(old.at(i));
    }
    // A line the tab listed twice stays when it keeps one of its places.
    const qsizetype outside = head + tail;
    // Only lines in head or tail can rescue a dropped id, since the middle was already checked
    // through kept.
    if (!dropped.isEmpty() && outside > 0) {
        // Maps 0..outside-1 onto the new list: first the head places, then the tail ones. With 5
        // lines, head 2 and tail 1, i = 2 maps to 5 - 3 + 2 = 4, the last line.
        const auto outsideIndex = [&](qsizetype i) { return i < head ? i : lines.size() - outside + i; };
        // Both branches leave the same set; the product only decides between testing each dropped
        // id against every outside place and removing each outside id once.
        if (dropped.size() * outside <= 65536) {
            dropped.removeIf([&](const QUuid &id) {
                for (qsizetype i = 0; i < outside; ++i) {
                    if (lines.at(outsideIndex(i)).lineId() == id)
                        return true;
                }
                return false;
            });
        } else {
            for (qsizetype i = 0; i < outside; ++i)
                dropped.remove(lines.at(outsideIndex(i)).lineId());
        }
    }
    for (const QUuid &id : std::as_const(dropped))
        setRuntimeState(std::nullopt, id);
    storeActiveTabLines(lines, dropped);
}

// Only appends the id to the tab; the caller puts the line into the project's lines first, as
// addLine does.
void ProjectController::insertLineIntoActiveTab(const ProjectLine &line)
{
    const auto index = currentTabIndex();
    if (!index)
        return;
    QList<ProjectTab> tabs = project_.tabs;
    tabs[*index].lineIds.append(line.lineId());
    setTabs(tabs);
}

// The project voice of the service's selected voice, added to the cast
// with the next palette colour when new; none without a selected voice.
std::optional<QUuid> ProjectController::castVoiceForSelectedServiceVoice(const ElevenLabsService &elevenLabsService)
{
    const std::optional<QString> &serviceVoiceId = elevenLabsService.selectedVoiceId();
    // Without a selected voice no colour is drawn and the new line gets no voice.
    if (!serviceVoiceId)
        return std::nullopt;
    // The colour is drawn (and the palette moves on) even for a voice the
    // cast already has.
    const QColor color = nextVoiceColor();
    const QString &name = elevenLabsService.selectedVoiceName();
    return addVoice(*serviceVoiceId, name, name, colorHexString(color)).id;
}

void ProjectController::addLine(const ElevenLabsService &elevenLabsService)
{
    // Taken before any change, so undoing restores the project as it was before the line came.
    StoreUndoSnapshot before = captureUndoSnapshot();
    std::optional<ProjectLine> templateLine;
    // The template is the only selected line; with none or several, the tab's last line serves,
    // and with an empty tab there is none.
    if (selectedLineIds_.size() == 1)
        templateLine = line(*selectedLineIds_.cbegin());
    if (!templateLine) {
        const QList<ProjectLine> lines = scriptLines();
        if (!lines.isEmpty())
            templateLine = lines.last();
    }

    ProjectLine added(project_.lines.size());
    const QList<ProjectPreset> &presets = project_.presets;
    // Preset: the one named "Default", else the first preset, else the line keeps its own.
    const auto defaultPreset = std::find_if(presets.cbegin(), presets.cend(), [](const ProjectPreset &preset) {
        return preset.name == QLatin1String("Default");
    });
    if (defaultPreset != presets.cend())
        added.setPresetId(defaultPreset->id);
    else if (!presets.isEmpty())
        added.setPresetId(presets.first().id);
    // With a template the new line takes its voice and its effective settings as its own; only
    // without one is the service asked for a voice.
    if (templateLine) {
        added.setVoiceId(templateLine->voiceId());
        added.setSettings(templateLine->effectiveSettings(project_));
    } else {
        added.setVoiceId(castVoiceForSelectedServiceVoice(elevenLabsService));
    }

    // The line enters the project's lines before its id enters the tab, so the tab never lists an
    // id the project lacks.
    changeProject([&](Project &project) { project.lines.append(added); });
    renumberLines();
    touchModifiedAt();
    markDirty();
    insertLineIntoActiveTab(added);
    selectLine(added.lineId());
    // Typing goes into the new line, not to the list's shortcuts.
    setEditingLineId(added.lineId());
    registerUndo(std::move(before), QStringLiteral("Add Line"));
}

// In the tab's order, not the order of selection; selected ids outside the active tab are left
// out.
QList<ProjectLine> ProjectController::selectedLinesInOrder() const
{
    QList<ProjectLine> selected;
    for (const ProjectLine &line : scriptLines()) {
        if (selectedLineIds_.contains(line.lineId()))
            selected.append(line);
    }
    return selected;
}

bool ProjectController::cutLines()
{
    const QList<ProjectLine> lines = selectedLinesInOrder();
    QClipboard *pasteboard = generalPasteboard();
    if (lines.isEmpty() || !pasteboard)
        return false;
    // If the write fails the unique_ptr frees the data and nothing is deleted; on success the
    // clipboard takes ownership through release().
    auto data = std::make_unique<QMimeData>();
    if (!ScriptLinePasteboard::write(lines, project_.projectId, *data))
        return false;
    pasteboard->setMimeData(data.release());
    deleteSelectedLines(QStringLiteral("Cut Lines"));
    return true;
}

bool ProjectController::pasteLines()
{
    const QClipboard *pasteboard = generalPasteboard();
    const QMimeData *data = pasteboard ? pasteboard->mimeData() : nullptr;
    if (!data)
        return false;
    const std::optional<ScriptLinePasteboard::Payload> payload = ScriptLinePasteboard::read(*data);
    // Lines copied from another project are never pasted.
    if (!payload || payload->projectId != project_.projectId || payload->lines.isEmpty())
        return false;
    return pasteLines(payload->lines);
}

bool ProjectController::pasteLines(const QList<ProjectLine> &lines)
{
    if (lines.isEmpty())
        return false;
    StoreUndoSnapshot before = captureUndoSnapshot();
    QList<ProjectLine> tabLines = scriptLines();
    // After the last selected line in the tab, else at its end. Example: tab A B C with A and B
    // selected gives 2, so pasting P and Q yields A B P Q C.
    qsizetype insertAt = tabLines.size();
    for (qsizetype i = tabLines.size() - 1; i >= 0; --i) {
        if (selectedLineIds_.contains(tabLines.at(i).lineId())) {
            insertAt = i + 1;
            break;
        }
    }
    QList<QUuid> copyIds;
    copyIds.reserve(lines.size());
    for (const ProjectLine &line : lines) {
        const ProjectLine copy = ScriptLinePasteboard::makePastedCopy(line);
        copyIds.append(copy.lineId());
        // After each append the index grows by one, keeping the pasted lines in their clipboard
        // order.
        tabLines.insert(insertAt + copyIds.size() - 1, copy);
    }
    setActiveTabLines(tabLines);
    // The pasted lines become the selection, anchored on the first and focused on the last.
    selectAfterMove(copyIds);
    registerUndo(std::move(before), QStringLiteral("Paste Lines"));
    return true;
}

void ProjectController::duplicateSelectedLines()
{
    // Only a single selected line is duplicated; a wider selection does nothing.
    if (selectedLineIds_.size() == 1)
        duplicateLine(*selectedLineIds_.cbegin());
}

void ProjectController::duplicateLine(const QUuid &lineId)
{
    QList<ProjectLine> lines = scriptLines();
    const auto index = indexIn(lines, lineId);
    if (!index)
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    const ProjectLine copy = copyWithoutAudio(lines.at(*index));
    setRuntimeState(LineRuntimeState(), copy.lineId());
    // The copy sits right after its original.
    lines.insert(*index + 1, copy);
    setActiveTabLines(lines);
    selectLine(copy.lineId());
    registerUndo(std::move(before), QStringLiteral("Duplicate Line"));
}

// Puts a blank line in place of every line of the active tab.
void ProjectController::replaceActiveTabWithBlankLine()
{
    // Keeps the tab from ever being empty when every line goes; setActiveTabLines drops all the
    // old lines with it.
    const ProjectLine blank(0);
    setActiveTabLines({blank});
    setSelectedLineIds({blank.lineId()});
    setSelectionAnchorId(blank.lineId());
    setSelectionFocusId(blank.lineId());
    setEditingLineId(std::nullopt);
}

void ProjectController::deleteSelectedLines(const QString &actionName)
{
    if (selectedLineIds_.isEmpty())
        return;
    // Runs before the tab is read, even when no selected line turns out to be in it.
    endRecordingsOfLeavingLines(selectedLineIds_);
    const QList<ProjectLine> lines = scriptLines();
    QList<ProjectLine> remaining;
    remaining.reserve(lines.size());
    std::optional<qsizetype> lastSelected;
    // One pass splits the tab: lastSelected ends on the highest index of a selected line.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (selectedLineIds_.contains(lines.at(i).lineId()))
            lastSelected = i;
        else
            remaining.append(lines.at(i));
    }
    if (!lastSelected)
        return; // no selected line is in this tab: nothing to delete
    StoreUndoSnapshot before = captureUndoSnapshot();
    if (remaining.isEmpty()) {
        replaceActiveTabWithBlankLine();
        registerUndo(std::move(before), actionName);
        return;
    }
    // The line after the last deleted one, else the last that remains.
    const qsizetype after = *lastSelected + 1;
    const QUuid select = after < lines.size() && !selectedLineIds_.contains(lines.at(after).lineId())
        ? lines.at(after).lineId()
        : remaining.last().lineId();
    setActiveTabLines(remaining);
    setSelectedLineIds({select});
    setSelectionAnchorId(select);
    setSelectionFocusId(select);
    setEditingLineId(std::nullopt);
    normalizeSelection(select, true);
    registerUndo(std::move(before), actionName);
}

void ProjectController::deleteLine(const QUuid &lineId)
{
    QList<ProjectLine> lines = scriptLines();
    const auto index = indexIn(lines, lineId);
    if (!index)
        return;
    endRecordingsOfLeavingLines({lineId});
    // Read again so the steps below work on the tab as it stands once its recordings have ended.
    lines = scriptLines();
    StoreUndoSnapshot before = captureUndoSnapshot();
    // A tab of one line gets a blank line instead, so below there are at least two lines and a
    // neighbour exists.
    if (lines.size() == 1) {
        replaceActiveTabWithBlankLine();
        registerUndo(std::move(before), QStringLiteral("Delete Line"));
        return;
    }
    // The line before, or for the first line the second: index 3 gives index 2, index 0 gives
    // index 1.
    const QUuid neighbour = lines.at(*index > 0 ? *index - 1 : 1).lineId();
    QSet<QUuid> selection = selectedLineIds_;
    selection.remove(lineId);
    setSelectedLineIds(selection);
    // Whether the deleted line was all that was selected is decided before
    // the tab changes: rebuilding the tab fills an empty selection with its
    // first line, where the neighbour belongs.
    const bool selectionEmptied = selection.isEmpty();
    lines.removeAt(*index);
    setActiveTabLines(lines);
    if (selectionEmptied) {
        setSelectedLineIds({neighbour});
        setSelectionAnchorId(neighbour);
        setSelectionFocusId(neighbour);
    }
    if (editingLineId_ == lineId)
        setEditingLineId(std::nullopt);
    normalizeSelection(neighbour, true);
    registerUndo(std::move(before), QStringLiteral("Delete Line"));
}

void ProjectController::splitLine()
{
    // Splits only a single selected line with non-blank text that yields at least two sentences.
    if (selectedLineIds_.size() != 1)
        return;
    QList<ProjectLine> lines = scriptLines();
    const auto index = indexIn(lines, *selectedLineIds_.cbegin());
    if (!index)
        return;
    const QString text = lines.at(*index).text().trimmed();
    if (text.isEmpty())
        return;
    const QStringList pieces = splitIntoSentences(text);
    if (pieces.size() < 2)
        return;
    // The line gives way to its sentences; its audio leaves with it.
    endRecordingsOfLeavingLines({lines.at(*index).lineId()});
    lines = scriptLines();
    StoreUndoSnapshot before = captureUndoSnapshot();
    const ProjectLine original = lines.at(*index);

    // The new lines keep the line's voice, preset and notes, and its
    // effective settings as their own; its audio leaves with it.
    const ProjectLineSettings settings = original.effectiveSettings(project_);
    lines.removeAt(*index);
    // Each sentence takes the original's place in turn: a line of two sentences at index 2 becomes
    // lines at 2 and 3, each under a fresh id.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        ProjectLine piece = copyWithoutAudio(original);
        piece.setText(pieces.at(i));
        piece.setSettings(settings);
        lines.insert(*index + i, piece);
    }
    // The first sentence is selected and no line stays in editing.
    const QUuid first = lines.at(*index).lineId();
    setActiveTabLines(lines);
    setSelectedLineIds({first});
    setSelectionAnchorId(first);
    setSelectionFocusId(first);
    setEditingLineId(std::nullopt);
    registerUndo(std::move(before), QStringLiteral("Split Line"));
}

void ProjectController::moveSelectedLine(qsizetype step)
{
    if (selectedLineIds_.size() != 1)
        return;
    QList<ProjectLine> lines = scriptLines();
    const auto index = indexIn(lines, *selectedLineIds_.cbegin());
    // A move past either end does nothing: index 0 with step -1 returns before any undo step.
    if (!index || *index + step < 0 || *index + step >= lines.size())
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    // A swap with the neighbour, so a step of more than one would trade two lines rather than
    // shift the ones between.
    lines.swapItemsAt(*index, *index + step);
    setActiveTabLines(lines);
    registerUndo(std::move(before), QStringLiteral("Move Line"));
}

void ProjectController::moveSelectedLinesUp()
{
    moveSelectedLine(-1);
}

void ProjectController::moveSelectedLinesDown()
{
    moveSelectedLine(1);
}

bool ProjectController::copyOrMoveLine(const QUuid &lineId, qsizetype toIndex, const QUuid &inTab, bool copy)
{
    const QList<ProjectTab> &tabs = project_.tabs;
    // The source is the first tab listing the line; the target must match inTab; without either,
    // nothing changes.
    const auto sourceTab = std::find_if(tabs.cbegin(), tabs.cend(),
                                        [&](const ProjectTab &tab) { return tab.lineIds.contains(lineId); });
    const auto targetTab =
        std::find_if(tabs.cbegin(), tabs.cend(), [&](const ProjectTab &tab) { return tab.id == inTab; });
    if (sourceTab == tabs.cend() || targetTab == tabs.cend())
        return false;
    const std::optional<ProjectLine> moved = line(lineId);
    if (!moved)
        return false;
    const qsizetype source = sourceTab - tabs.cbegin();
    const qsizetype target = targetTab - tabs.cbegin();

    StoreUndoSnapshot before = captureUndoSnapshot();
    QList<ProjectTab> newTabs = project_.tabs;
    QHash<QUuid, ProjectLine> map = lineMap(project_.lines);

    QUuid inserted = lineId;
    qsizetype insertAt = toIndex;
    // A copy only joins the map here; rebuildLines below puts it into the project's lines.
    if (copy) {
        const ProjectLine pasted = ScriptLinePasteboard::makePastedCopy(*moved);
        map.insert(pasted.lineId(), pasted);
        inserted = pasted.lineId();
    } else {
        const qsizetype current = newTabs.at(source).lineIds.indexOf(lineId);
        // A move takes every place of the id out of the source tab.
        newTabs[source].lineIds.removeAll(lineId);
        // Removing the line shifts later places down by one. Example: moving A in A B C D from 0
        // to index 3 inserts at 2, giving B C A D, A landing before D.
        if (source == target && current < toIndex)
            insertAt = toIndex - 1;
    }
    QList<QUuid> &targetIds = newTabs[target].lineIds;
    // Out-of-range indexes land at the nearer end of the target tab.
    targetIds.insert(std::clamp<qsizetype>(insertAt, 0, targetIds.size()), inserted);
    // A line dropped onto its own place (also past either end) stays.
    if (!copy && newTabs == project_.tabs) {
        normalizeSelection(lineId, false);
        return true;
    }

    setTabs(newTabs);
    setSelectedTabId(inTab);
    // Rebuilding from the map puts the project's lines back in tab order, the target tab's new
    // place included.
    rebuildLines(map);
    selectAfterMove({inserted});
    registerUndo(std::move(before), copy ? QStringLiteral("Copy Line") : QStringLiteral("Move Line"));
    return true;
}

void ProjectController::selectAfterMove(const QList<QUuid> &lineIds)
{
    // An empty list clears the selection, its anchor and its focus; otherwise the anchor is the
    // first id and the focus the last.
    setSelectedLineIds(QSet<QUuid>(lineIds.cbegin(), lineIds.cend()));
    setSelectionAnchorId(lineIds.isEmpty() ? std::nullopt : std::optional<QUuid>(lineIds.first()));
    setSelectionFocusId(lineIds.isEmpty() ? std::nullopt : std::optional<QUuid>(lineIds.last()));
    setEditingLineId(std::nullopt);
    normalizeSelection(lineIds.isEmpty() ? std::nullopt : std::optional<QUuid>(lineIds.first()), true);
}

} // namespace quillora
