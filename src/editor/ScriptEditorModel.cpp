/*
 * Keeps the script editor's view state and turns user actions into calls on the ProjectController.
 * That state covers the tab rename, tab and line drags, hover, focus, the audio-drop highlight and
 * notices. Each setter stores only a changed value and then emits its signal, so views update only
 * on real changes. projectChanged is watched twice: directly, to stop playback on a tab switch and
 * drop a rename whose tab is gone; and queued, to clear the audio-drop highlight once some line's
 * recording has changed. Generation goes through a queue whose steps reach the
 * LineGenerationPipeline via generateLineStep_, with QPointer guards so finished still runs if the
 * model or the pipeline is gone. Focus changes are deferred by queued calls or clock timers so
 * they land after the current event.
 */
#include "editor/ScriptEditorModel.h"

#include "daw/DAWManager.h"
#include "platform/formats/Graphemes.h"
#include "platform/system/Preferences.h"
#include "service/ElevenLabsService.h"
#include "tags/TagClassifier.h"

#include <QGuiApplication>
#include <QLocale>
#include <QStyleHints>

namespace quillora {

using namespace std::chrono_literals;

namespace {

// Returns whether the field changed, so callers emit only on a real change; an equal value leaves
// the field untouched.
template <typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Holds one entry per line in script order, so comparing two of these lists also notices lines
// added, removed or reordered.
QList<std::optional<QUuid>> activeSourceIds(const QList<ProjectLine> &lines)
{
    QList<std::optional<QUuid>> ids;
    ids.reserve(lines.size());
    for (const ProjectLine &line : lines)
        ids.append(line.activeSourceId());
    return ids;
}

} // namespace

ScriptEditorModel::ScriptEditorModel(ProjectController &store, ElevenLabsService &service, DAWManager &dawManager,
                                     ScriptEditorPlayback &playback, Clock &clock, QObject *parent)
    : QObject(parent), store_(&store), service_(&service), dawManager_(&dawManager), playback_(&playback),
      clock_(clock), pipeline_(new LineGenerationPipeline(&store, &service, this)),
      lineActions_(new ScriptLineActions(this)),
      modifiers_([] { return QGuiApplication::keyboardModifiers(); })
{
    pipeline_->setGenerateErrorTitle(tr("Generation Failed"));
    // The step holds a QPointer rather than the raw pipeline: if the pipeline has been destroyed,
    // finished is still called.
    const QPointer<LineGenerationPipeline> pipeline(pipeline_);
    generateLineStep_ = [pipeline](const QUuid &lineId, std::function<void()> finished) {
        if (pipeline)
            pipeline->generateLine(lineId, std::move(finished));
        else if (finished)
            finished();
    };

    // The rows' callbacks are swapped in once; every row holds this object.
    lineActions_->select = [this](const QUuid &lineId) { selectRow(lineId); };
    lineActions_->generate = [this](const QUuid &lineId) { generateRow(lineId); };

    // The settings window and other project windows write these too.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString &key) {
        if (key == QLatin1String(PreferenceKey::multiLineSpotOutputMode)) {
            emit multiLineSpotOutputModeChanged();
        } else if (key == QLatin1String(PreferenceKey::useAppleIntelligenceForTags)) {
            refreshTagClassification();
            emit useAppleIntelligenceForTagsChanged();
        }
    });

    // Seeded before connecting, so the first projectChanged is compared with the document as it
    // stood at construction rather than with nothing.
    lastActiveTabId_ = store.project().activeTabId;
    lastActiveSourceIds_ = activeSourceIds(store.scriptLines());
    connect(&store, &ProjectController::projectChanged, this, &ScriptEditorModel::activeTabMayHaveChanged);
    // One edit writes the document several times: the recordings are
    // compared once the edit is over.
    connect(&store, &ProjectController::projectChanged, this, &ScriptEditorModel::recordingsMayHaveChanged,
            Qt::QueuedConnection);
    // When no line is being edited any more, keyboard focus goes back to the line list if nothing
    // else holds it.
    connect(&store, &ProjectController::editingLineIdChanged, this, [this] {
        if (!store_->editingLineId())
            restoreLineListFocus();
    });
}

ScriptEditorModel::~ScriptEditorModel() = default;

std::chrono::milliseconds ScriptEditorModel::doubleClickInterval()
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // Falls back to 400 ms when the platform reports zero or a negative interval.
    return std::chrono::milliseconds(interval > 0 ? interval : 400);
}

// ---- State

void ScriptEditorModel::setEditingTabId(const std::optional<QUuid> &tabId)
{
    if (assignChanged(editingTabId_, tabId))
        emit editingTabIdChanged();
}

void ScriptEditorModel::setEditingTabName(const QString &name)
{
    if (assignChanged(editingTabName_, name))
        emit editingTabNameChanged();
}

void ScriptEditorModel::setDraggingTabId(const std::optional<QUuid> &tabId)
{
    if (!assignChanged(draggingTabId_, tabId))
        return;
    emit draggingTabIdChanged();
    // Only the change to "no drag" clears the insertion index and runs the disarm hook; setting
    // the same value again returns above without doing either.
    if (!draggingTabId_) {
        setTabInsertionIndex(std::nullopt);
        if (tabDragCleanup.disarm)
            tabDragCleanup.disarm();
    }
}

void ScriptEditorModel::setTabInsertionIndex(const std::optional<qsizetype> &index)
{
    if (assignChanged(tabInsertionIndex_, index))
        emit tabInsertionIndexChanged();
}

void ScriptEditorModel::setDraggingLineId(const std::optional<QUuid> &lineId)
{
    if (!assignChanged(draggingLineId_, lineId))
        return;
    emit draggingLineIdChanged();
    if (!draggingLineId_) {
        setLineInsertionIndex(std::nullopt);
        // Ending a line drag also stops any pending spring-load timer, so a timer started during
        // the drag cannot fire after it.
        cancelLineSpringLoad();
        if (lineDragCleanup.disarm)
            lineDragCleanup.disarm();
    }
}

void ScriptEditorModel::setLineInsertionIndex(const std::optional<qsizetype> &index)
{
    if (assignChanged(lineInsertionIndex_, index))
        emit lineInsertionIndexChanged();
}

void ScriptEditorModel::setLineSpringLoadedTabId(const std::optional<QUuid> &tabId)
{
    if (assignChanged(lineSpringLoadedTabId_, tabId))
        emit lineSpringLoadedTabIdChanged();
}

void ScriptEditorModel::setLineSpringLoadWorkItem(std::unique_ptr<ClockTimer> workItem)
{
    lineSpringLoadWorkItem_ = std::move(workItem);
}

void ScriptEditorModel::cancelLineSpringLoad()
{
    // The timer is stopped before it is released, and the spring-loaded tab is cleared with it.
    if (lineSpringLoadWorkItem_)
        lineSpringLoadWorkItem_->stop();
    lineSpringLoadWorkItem_.reset();
    setLineSpringLoadedTabId(std::nullopt);
}

void ScriptEditorModel::updateHoveredLine(const QUuid &lineId, bool isHovering)
{
    // Enter and leave can arrive in either order between neighbouring rows, so a leave clears the
    // hover only when it still names this row.
    if (isHovering) {
        if (assignChanged(hoveredLineId_, std::optional<QUuid>(lineId)))
            emit hoveredLineIdChanged();
    } else if (hoveredLineId_ == lineId) {
        // Left alone when the pointer already entered another row.
        hoveredLineId_.reset();
        emit hoveredLineIdChanged();
    }
}

void ScriptEditorModel::setDirectionAudioDropIsActive(bool active)
{
    if (assignChanged(directionAudioDropIsActive_, active))
        emit directionAudioDropChanged();
}

void ScriptEditorModel::setDirectionAudioDropTargetLineId(const std::optional<QUuid> &lineId)
{
    if (assignChanged(directionAudioDropTargetLineId_, lineId))
        emit directionAudioDropChanged();
}

bool ScriptEditorModel::showsLineInsertionIndicator(qsizetype index) const
{
    // True only during a line drag and at the one index where the drop would go, so the list shows
    // a single marker.
    return draggingLineId_ && lineInsertionIndex_ && *lineInsertionIndex_ == index;
}

void ScriptEditorModel::setShowCustomTagEditor(bool show)
{
    if (assignChanged(showCustomTagEditor_, show))
        emit showCustomTagEditorChanged();
}

void ScriptEditorModel::setShowDeliveryTips(bool show)
{
    if (assignChanged(showDeliveryTips_, show))
        emit showDeliveryTipsChanged();
}

void ScriptEditorModel::setTabRenameFieldFocused(bool focused)
{
    if (assignChanged(isTabRenameFieldFocused_, focused))
        emit isTabRenameFieldFocusedChanged();
}

void ScriptEditorModel::setScriptAreaFocused(bool focused)
{
    if (assignChanged(isScriptAreaFocused_, focused))
        emit isScriptAreaFocusedChanged();
}

// ---- Reactions to the document

void ScriptEditorModel::activeTabMayHaveChanged()
{
    const std::optional<QUuid> active = store_->project().activeTabId;
    // Compared with the last tab seen, because projectChanged fires on every edit. stop(true) also
    // resets the playback place. switchToTab updates lastActiveTabId_ itself, so a switch made
    // there does not stop playback a second time here.
    if (active != lastActiveTabId_) {
        lastActiveTabId_ = active;
        playback_->stop(true);
    }
    // A tab closed while its name was being edited takes the rename with it.
    if (editingTabId_) {
        const QList<ProjectTab> &tabs = store_->project().tabs;
        if (std::none_of(tabs.cbegin(), tabs.cend(), [&](const ProjectTab &tab) { return tab.id == *editingTabId_; }))
            setEditingTabId(std::nullopt);
    }
}

void ScriptEditorModel::recordingsMayHaveChanged()
{
    if (!store_)
        return;
    QList<std::optional<QUuid>> ids = activeSourceIds(store_->scriptLines());
    // Runs once per edit (queued); the highlight is cleared only when some line's active source id
    // actually differs.
    if (ids == lastActiveSourceIds_)
        return;
    lastActiveSourceIds_ = std::move(ids);
    // A line's recording changed: whatever audio drop was highlighted is over.
    setDirectionAudioDropIsActive(false);
    setDirectionAudioDropTargetLineId(std::nullopt);
}

// ---- Sheets and alerts

void ScriptEditorModel::dismissGenerateError()
{
    pipeline_->setGenerateError(std::nullopt);
    // Restores the title set at construction, so the next error starts from the default.
    pipeline_->setGenerateErrorTitle(tr("Generation Failed"));
}

void ScriptEditorModel::dismissSpotError()
{
    store_->setSpotError(std::nullopt);
}

void ScriptEditorModel::chooseTagCategory(TagCategory category)
{
    // Held as a copy: assignTagCategory may replace the pending request, and this request's id and
    // text are still needed afterwards.
    const std::optional<TagCategoryDialogRequest> request = store_->pendingTagCategoryDialog();
    if (!request)
        return;
    store_->assignTagCategory(category, request->tagText);
    // Filing the tag may have closed the question already and put up the
    // next one, which stays.
    const std::optional<TagCategoryDialogRequest> &open = store_->pendingTagCategoryDialog();
    if (open && open->id == request->id)
        store_->setPendingTagCategoryDialog(std::nullopt);
}

void ScriptEditorModel::cancelTagCategory()
{
    const std::optional<TagCategoryDialogRequest> request = store_->pendingTagCategoryDialog();
    if (!request)
        return;
    // Declining clears the pending request too.
    store_->declineTagCategory(request->tagText);
}

// ---- Preferences and classification

QString ScriptEditorModel::multiLineSpotOutputModeRaw()
{
    return Preferences::shared().multiLineSpotOutputMode();
}

bool ScriptEditorModel::useAppleIntelligenceForTags()
{
    return Preferences::shared().useAppleIntelligenceForTags();
}

bool ScriptEditorModel::tagClassificationEnabled()
{
    // The classifier reads the same stored opt-in, so one read answers for
    // both; the availability is asked only of users who opted in.
    if (!useAppleIntelligenceForTags())
        return false;
    TagClassifier &classifier = tagClassifier_ ? *tagClassifier_ : TagClassifier::shared();
    // Watches only the classifier in use. When that changes, every connection from the old one to
    // this object is dropped before connecting the new one, so one availability change never
    // triggers two refreshes.
    if (watchedClassifier_ != &classifier) {
        if (watchedClassifier_)
            disconnect(watchedClassifier_, nullptr, this, nullptr);
        watchedClassifier_ = &classifier;
        connect(&classifier, &TagClassifier::availabilityChanged, this,
                &ScriptEditorModel::refreshTagClassification);
    }
    return classifier.availability() == IntelligenceAvailability::Available;
}

void ScriptEditorModel::refreshTagClassification()
{
    const bool enabled = tagClassificationEnabled();
    // Acts only when the answer flips. The first answer is just recorded; later flips bump the
    // controller's tagClassificationVersion.
    if (lastTagClassificationEnabled_ == enabled)
        return;
    const bool changed = lastTagClassificationEnabled_.has_value();
    lastTagClassificationEnabled_ = enabled;
    if (changed)
        store_->setTagClassificationVersion(store_->tagClassificationVersion() + 1);
    // Each call queues a run with a new number, and a queued run whose number is no longer the
    // latest returns. E.g. two flips in one pass queue runs 3 and 4, and run 3 sees 4 and does
    // nothing. The opt-in is checked again when the run executes.
    const quint64 run = ++tagClassificationRun_;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (run != tagClassificationRun_ || !store_)
                return;
            if (tagClassificationEnabled())
                store_->classifyUnknownTags();
        },
        Qt::QueuedConnection);
}

// ---- Focus

void ScriptEditorModel::restoreLineListFocus()
{
    if (store_->editingLineId() || isTabRenameFieldFocused_ || store_->selectedLineIds().isEmpty())
        return;
    // Checked now and again after a queued hop, since editing or a rename may begin within the
    // same event; focusLineListIfIdle repeats the same conditions.
    QMetaObject::invokeMethod(this, &ScriptEditorModel::focusLineListIfIdle, Qt::QueuedConnection);
}

void ScriptEditorModel::focusLineListIfIdle()
{
    if (store_->editingLineId() || isTabRenameFieldFocused_ || store_->selectedLineIds().isEmpty())
        return;
    setScriptAreaFocused(true);
}

// ---- Selection queries

bool ScriptEditorModel::isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QList<ProjectLine> ScriptEditorModel::selectedLines() const
{
    // Follows scriptLines' order, so the result is in script order and leaves out selected ids
    // that scriptLines does not list.
    const QSet<QUuid> &selected = store_->selectedLineIds();
    QList<ProjectLine> lines;
    if (selected.isEmpty())
        return lines;
    for (const ProjectLine &line : store_->scriptLines())
        if (selected.contains(line.lineId()))
            lines.append(line);
    return lines;
}

qsizetype ScriptEditorModel::generatedSelectedCount() const
{
    qsizetype count = 0;
    for (const ProjectLine &line : selectedLines())
        count += store_->generatedAudioURL(line).has_value();
    return count;
}

qsizetype ScriptEditorModel::pendingGenerationCount() const
{
    qsizetype count = 0;
    for (const ProjectLine &line : selectedLines())
        count += !isBlank(line.text()) && !store_->generatedAudioURL(line);
    return count;
}

bool ScriptEditorModel::allSelectedLinesHaveAudio() const
{
    const QList<ProjectLine> lines = selectedLines();
    return !lines.isEmpty() && std::all_of(lines.cbegin(), lines.cend(), [this](const ProjectLine &line) {
        return store_->generatedAudioURL(line).has_value();
    });
}

bool ScriptEditorModel::isAnySelectedLineGenerating() const
{
    for (const ProjectLine &line : selectedLines()) {
        const std::optional<LineRuntimeState> state = store_->runtimeState(line.lineId());
        // A line with no runtime state counts as not generating.
        if (state && state->isGenerating)
            return true;
    }
    return false;
}

QList<PlaybackLine> ScriptEditorModel::selectedPlaybackLines() const
{
    QList<PlaybackLine> playable;
    for (const ProjectLine &line : selectedLines())
        if (const std::optional<QString> url = store_->generatedAudioURL(line))
            playable.append(PlaybackLine{line.lineId(), *url});
    return playable;
}

bool ScriptEditorModel::canPlayAll() const
{
    // Always true during Play All so the control can stop it. Otherwise at least two lines must be
    // selected and each must have audio, e.g. 3 selected with 2 generated gives false.
    if (playback_->isPlayingSequence())
        return true;
    const qsizetype playable = selectedPlaybackLines().size();
    return playable >= 2 && playable == selectedLines().size();
}

QList<QUuid> ScriptEditorModel::selectedLineIdsInScriptOrder() const
{
    const QList<ProjectLine> lines = selectedLines();
    QList<QUuid> ids;
    QList<QUuid> withoutAudio;
    // E.g. selected A (with audio), B and C give [B, C]; once all three have audio the result is
    // [A, B, C]. Both lists keep script order.
    for (const ProjectLine &line : lines) {
        ids.append(line.lineId());
        if (!store_->generatedAudioURL(line))
            withoutAudio.append(line.lineId());
    }
    // Lines without audio first; once every line has audio, all of them
    // (regenerating).
    return lines.isEmpty() || !withoutAudio.isEmpty() ? withoutAudio : ids;
}

// ---- Generation

void ScriptEditorModel::generateLineIfNotBlank(const QUuid &lineId, std::function<void()> finished)
{
    const std::optional<ProjectLine> line = store_ ? store_->line(lineId) : std::nullopt;
    // A line that no longer exists, or whose text is blank, is not generated, but finished is
    // still called.
    if (!line || isBlank(line->text())) {
        if (finished)
            finished();
        return;
    }
    generateLineStep_(lineId, std::move(finished));
}

void ScriptEditorModel::generateRow(const QUuid &lineId)
{
    const QPointer<ScriptEditorModel> self(this);
    // Queues a single line with the flag true, where the batch path passes false. The step goes
    // straight to generateLineStep_, without the blank check the batch path makes.
    generationQueue().enqueue({lineId}, true, [self](const QUuid &id, std::function<void()> finished) {
        if (self)
            self->generateLineStep_(id, std::move(finished));
        else if (finished)
            finished();
    });
}

namespace {

// How the alert names a line: its place in the tab and how it begins.
QString describedLine(qsizetype position, const QString &text)
{
    const QString trimmed = text.simplified();
    const qsizetype cut = graphemePrefixLength(trimmed, 30);
    if (cut >= trimmed.size())
        return ScriptEditorModel::tr("Line %1 (\u201C%2\u201D)").arg(QString::number(position), trimmed);
    // Cut after a whole word where there is one.
    QString opening = trimmed.first(cut);
    // Without a space after the first character, the opening stays at the full cut length.
    if (const qsizetype space = opening.lastIndexOf(u' '); space > 0)
        opening.truncate(space);
    return ScriptEditorModel::tr("Line %1 (\u201C%2\u2026\u201D)").arg(QString::number(position), opening);
}

} // namespace

void ScriptEditorModel::generateSelectedLines()
{
    const QList<QUuid> ids = selectedLineIdsInScriptOrder();
    if (ids.isEmpty())
        return;
    const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
    const QList<ProjectLine> lines = store_->scriptLines();
    QList<QUuid> queued;
    QStringList skipped;
    // index + 1 is the line's 1-based place among scriptLines, as the notice shows it.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const ProjectLine &line = lines.at(index);
        if (!wanted.contains(line.lineId()))
            continue;
        // A blank line is passed over when its turn comes, without a word.
        if (!isBlank(line.text()) && !store_->voice(line))
            skipped.append(describedLine(index + 1, line.text()));
        else
            queued.append(line.lineId());
    }
    if (!queued.isEmpty()) {
        const QPointer<ScriptEditorModel> self(this);
        generationQueue().enqueue(queued, false, [self](const QUuid &id, std::function<void()> finished) {
            if (self)
                self->generateLineIfNotBlank(id, std::move(finished));
            else if (finished)
                finished();
        });
    }
    if (skipped.isEmpty())
        return;
    // Names at most five lines and counts the rest, e.g. 7 skipped show five names plus “2 more
    // lines”, and 6 show five plus “1 more line”.
    constexpr qsizetype named = 5;
    QStringList shown = skipped.mid(0, named);
    if (const qsizetype more = skipped.size() - named; more > 0)
        shown.append(more == 1 ? tr("1 more line") : tr("%1 more lines").arg(more));
    // The names are joined with English conjunctions whatever the system locale is.
    const QString list = QLocale(QLocale::English).createSeparatedList(shown);
    Notice notice;
    notice.title = tr("Lines Without a Voice");
    notice.message = (skipped.size() == 1 ? tr("%1 has no voice and was not generated.")
                                          : tr("%1 have no voice and were not generated."))
                         .arg(list)
                     + u' ' + tr("Select a voice in the inspector to generate") + u'.';
    // Replaces any earlier notice outright.
    skippedLinesNotice_ = notice;
    emit skippedLinesNoticeChanged();
}

void ScriptEditorModel::dismissSkippedLinesNotice()
{
    if (!skippedLinesNotice_)
        return;
    skippedLinesNotice_.reset();
    emit skippedLinesNoticeChanged();
}

namespace {

// The menu names the window it means: another window's controller stops
// the command; none, or an object of another kind, does not.
bool isMeantFor(QObject *object, const ProjectController *store)
{
    // qobject_cast gives null both for nullptr and for an object that is no ProjectController, so
    // both count as meant for every editor.
    const auto *controller = qobject_cast<const ProjectController *>(object);
    return !controller || controller == store;
}

} // namespace

void ScriptEditorModel::handleGenerateSelectedLine(QObject *object)
{
    if (!isMeantFor(object, store_))
        return;
    // Counts only the selected lines that scriptLines lists. More than one takes the batch path
    // with its voice check and notice; exactly one goes straight to generateRow.
    const QSet<QUuid> &selected = store_->selectedLineIds();
    QList<QUuid> visible;
    for (const ProjectLine &line : store_->scriptLines())
        if (selected.contains(line.lineId()))
            visible.append(line.lineId());

    if (visible.size() > 1) {
        generateSelectedLines();
        return;
    }
    if (visible.size() == 1) {
        generateRow(visible.first());
        return;
    }
    // A single selected line of another tab still runs.
    if (selected.size() == 1)
        generateRow(*selected.cbegin());
}

void ScriptEditorModel::handleSplitSelectedLine(QObject *object)
{
    if (isMeantFor(object, store_))
        store_->splitLine();
}

void ScriptEditorModel::handleEscape()
{
    // The two drags are checked separately, so Escape ends whichever is running through its own
    // cleanup hook, passing the reason "escape".
    if (draggingLineId_ && lineDragCleanup.fire)
        lineDragCleanup.fire(QStringLiteral("escape"));
    if (draggingTabId_ && tabDragCleanup.fire)
        tabDragCleanup.fire(QStringLiteral("escape"));
}

// ---- Tabs

std::optional<qsizetype> ScriptEditorModel::currentTabIndex() const
{
    return store_->currentTabIndex();
}

bool ScriptEditorModel::canShowPreviousTab() const
{
    const std::optional<qsizetype> index = currentTabIndex();
    return index && *index >= 1;
}

bool ScriptEditorModel::canShowNextTab() const
{
    const std::optional<qsizetype> index = currentTabIndex();
    // Needs a current tab and at least one tab after it.
    return index && *index + 1 < store_->project().tabs.size();
}

void ScriptEditorModel::showPreviousTab()
{
    if (canShowPreviousTab())
        selectTab(store_->project().tabs.at(*currentTabIndex() - 1).id);
}

void ScriptEditorModel::showNextTab()
{
    if (canShowNextTab())
        selectTab(store_->project().tabs.at(*currentTabIndex() + 1).id);
}

void ScriptEditorModel::addTab()
{
    store_->addTab();
}

void ScriptEditorModel::closeTab(const QUuid &tabId)
{
    store_->closeTab(tabId);
}

void ScriptEditorModel::selectTab(const QUuid &tabId)
{
    if (editingTabId_) {
        // The typed name is taken as typed; only an empty one is refused.
        if (!editingTabName_.isEmpty())
            store_->renameTab(*editingTabId_, editingTabName_);
        setEditingTabId(std::nullopt);
    }
    switchToTab(tabId);
}

void ScriptEditorModel::switchToTab(const QUuid &tabId)
{
    if (store_->project().activeTabId != tabId) {
        playback_->stop(true);
        // Stopped once: the reaction to the switch has nothing more to do.
        lastActiveTabId_ = tabId;
    }
    store_->setSelectedTabId(tabId);
    // Also for the tab already active: a click selects its first line again.
    const QList<ProjectLine> lines = store_->scriptLines();
    if (!lines.isEmpty())
        store_->setSelectedLineIds({lines.first().lineId()});
}

void ScriptEditorModel::beginTabRename(const QUuid &tabId)
{
    const QList<ProjectTab> &tabs = store_->project().tabs;
    const auto tab = std::find_if(tabs.cbegin(), tabs.cend(), [&](const ProjectTab &each) { return each.id == tabId; });
    if (tab == tabs.cend())
        return;
    // Copied before the calls below, which change the controller's state and may leave the tab
    // reference stale.
    const QString name = tab->name;
    // Ends the editing of a line as a click on a row does.
    store_->flushTypingUndo();
    store_->setEditingLineId(std::nullopt);
    store_->normalizeSelection(std::nullopt, false);
    setEditingTabName(name);
    setEditingTabId(tabId);
    scheduleTabRenameFieldFocus();
}

void ScriptEditorModel::scheduleTabRenameFieldFocus()
{
    // Asks for focus 50 ms later and only if a rename is still open then; ending the rename in
    // between leaves the timer with nothing to do.
    clock_.singleShot(50ms, this, [this] {
        if (editingTabId_)
            setTabRenameFieldFocused(true);
    });
}

void ScriptEditorModel::endTabRename(const QUuid &tabId, bool commit)
{
    // An empty name is never committed, so the old name stays. Script-area focus comes back 100 ms
    // later, and only if no tab or line is being edited by then.
    if (commit && !editingTabName_.isEmpty())
        store_->renameTab(tabId, editingTabName_);
    setEditingTabId(std::nullopt);
    setTabRenameFieldFocused(false);
    clock_.singleShot(100ms, this, [this] { restoreScriptAreaFocusIfIdle(); });
}

void ScriptEditorModel::restoreScriptAreaFocusIfIdle()
{
    if (!editingTabId_ && !store_->editingLineId())
        setScriptAreaFocused(true);
}

void ScriptEditorModel::duplicateTabAndRename(const QUuid &tabId)
{
    store_->duplicateTab(tabId);
    if (const std::optional<QUuid> active = store_->project().activeTabId)
        beginTabRename(*active);
}

bool ScriptEditorModel::tabStripOverflowsFor(double availableWidth, double tabsRowWidth, bool overflowing)
{
    // The New Tab button (26) follows the chips after the row's spacing (6).
    const double available = availableWidth + (overflowing ? 128.0 : 0.0);
    // E.g. a 400-point row needs 432. When not overflowing, the strip switches to overflowing
    // below 432 available. While overflowing, 128 is added to what is available, so it switches
    // back once availableWidth reaches 304.
    const double required = tabsRowWidth + 6.0 + 26.0;
    return available < required;
}

void ScriptEditorModel::updateTabStripOverflow(double availableWidth)
{
    const bool overflowing = tabStripOverflowsFor(availableWidth, tabsRowWidth_, tabStripOverflows_);
    if (assignChanged(tabStripOverflows_, overflowing))
        emit tabStripOverflowsChanged();
}

std::optional<double> ScriptEditorModel::tabInsertionIndicatorX(const QHash<QUuid, QRectF> &tabFrames) const
{
    if (!draggingTabId_ || !tabInsertionIndex_)
        return std::nullopt;
    const QList<ProjectTab> &tabs = store_->project().tabs;
    qsizetype from = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i)
        if (tabs.at(i).id == *draggingTabId_)
            from = i;
    if (from < 0)
        return std::nullopt;
    // to counts places in the list before the move, from 0 to tabs.size(). The marker goes 3
    // points left of the tab now at to; past the end, or when that frame is missing, it goes 3
    // points right of the tab before it. E.g. dragging tab 0 to index 4 of four tabs puts it right
    // of tab 3.
    const qsizetype to = *tabInsertionIndex_;
    // Dropping right before or after itself leaves the tab where it is.
    if (to == from || to == from + 1)
        return std::nullopt;
    if (to >= 0 && to < tabs.size()) {
        if (const auto frame = tabFrames.constFind(tabs.at(to).id); frame != tabFrames.cend())
            return frame->left() - 3;
    }
    const qsizetype k = std::min<qsizetype>(tabs.size(), to);
    if (k > 0) {
        if (const auto frame = tabFrames.constFind(tabs.at(k - 1).id); frame != tabFrames.cend())
            return frame->right() + 3;
    }
    return std::nullopt;
}

// ---- The line list

void ScriptEditorModel::selectRow(const QUuid &lineId)
{
    // Shift toggles the row in the selection; otherwise the row becomes the only selected line.
    if (modifiers_() & Qt::ShiftModifier)
        store_->toggleLineSelection(lineId);
    else
        store_->selectLine(lineId);

    const QDateTime clicked = store_->textFieldLastClickedAt();
    // A click in the row's text field less than 200 ms before counts as going into the editor,
    // e.g. a field click at t and this call at t + 150 ms returns below.
    const bool intoTextEditor = clicked.isValid() && clicked.msecsTo(clock_.now()) < 200;
    if (intoTextEditor)
        return; // the text editor keeps the keyboard and the line its editing
    store_->flushTypingUndo();
    store_->setEditingLineId(std::nullopt);
    store_->normalizeSelection(std::nullopt, false);
    setScriptAreaFocused(true);
}

bool ScriptEditorModel::handleListKey(ListKey key, Qt::KeyboardModifiers modifiers)
{
    // While a line's text is edited its editor gets every key.
    if (store_->editingLineId())
        return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case ListKey::Space:
        // A space is left to the tab rename field while that field has focus.
        if (isTabRenameFieldFocused_)
            return false;
        toggleSelectionPlayback();
        return true;
    case ListKey::S:
        // Plain S only; with any modifier the key is reported unhandled so other shortcuts can
        // take it.
        if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        spotSelectedLines();
        return true;
    case ListKey::Return: {
        const QSet<QUuid> &selected = store_->selectedLineIds();
        // Editing starts only with exactly one line selected; with none or several, Return is left
        // unhandled.
        if (selected.size() != 1)
            return false;
        store_->setEditingLineId(*selected.cbegin());
        store_->normalizeSelection(std::nullopt, false);
        return true;
    }
    case ListKey::Tab:
        // Tab moves like the arrow keys, but Shift+Tab steps back instead of extending the
        // selection.
        shift ? store_->selectPreviousLine() : store_->selectNextLine();
        return true;
    case ListKey::Up:
        shift ? store_->extendSelectionUp() : store_->selectPreviousLine();
        return true;
    case ListKey::Down:
        shift ? store_->extendSelectionDown() : store_->selectNextLine();
        return true;
    }
    return false;
}

void ScriptEditorModel::toggleSelectionPlayback()
{
    if (playback_->isPlaying()) {
        // Stopping Play All keeps its place; stopping one line resets it.
        playback_->stop(!playback_->isPlayingSequence());
        return;
    }
    // One selected line plays alone if it has audio. Several play in sequence only when each has
    // audio. Anything else does nothing.
    const QList<ProjectLine> lines = selectedLines();
    if (lines.size() == 1) {
        if (const std::optional<QString> url = store_->generatedAudioURL(lines.first()))
            playback_->playLine(PlaybackLine{lines.first().lineId(), *url});
        return;
    }
    const QList<PlaybackLine> playable = selectedPlaybackLines();
    if (playable.size() >= 2 && playable.size() == lines.size())
        playback_->playAll(playable);
}

void ScriptEditorModel::spotSelectedLines()
{
    store_->spotSelectedLines(*dawManager_, currentSpotOutputMode());
}

void ScriptEditorModel::addLine()
{
    store_->addLine(*service_);
}

} // namespace quillora
