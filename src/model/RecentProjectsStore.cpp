/*
 * Keeps the recently opened project folders in preferences as a compact JSON array, newest first
 * and capped at maxCount, and tracks for each project whether its folder can currently be found.
 * Recording an open or a move rewrites the list through persist, stores a fresh bookmark and marks
 * the entry available. resolveRecentsIfNeeded starts a numbered batch that resolves the remaining
 * entries one at a time in the background, each completion starting the next. resolvingBatch_
 * records which batch each entry waits for, so only that batch's result lands. Failures are
 * remembered by key and skipped until the entry is recorded again or the list is cleared.
 */
#include "model/RecentProjectsStore.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"
#include "platform/logging/SystemLogger.h"

#include <QUrl>

#include <algorithm>

namespace quillora {

namespace {

const SystemLogger &storeLog()
{
    static const SystemLogger logger(QStringLiteral("recent_projects"));
    return logger;
}

// The first four keys are read as required; "bookmark" and "version" are read as optional.
RecentProject readEntry(JsonValueReader &value)
{
    RecentProject entry;
    JsonObjectReader object = value.toObject();
    entry.projectId = object.uuid(u"project_id");
    entry.projectName = object.string(u"project_name");
    entry.path = object.string(u"path");
    entry.lastOpenedAt = object.date(u"last_opened_at");
    entry.bookmark = object.optionalString(u"bookmark");
    entry.version = object.optionalInteger(u"version");
    return entry;
}

// Uses the same key names that readEntry reads, and omits optional keys when they are absent. On a
// writer failure it gives nothing, and persist then leaves the stored preference as it was.
std::optional<QByteArray> encodeRecents(const QList<RecentProject> &recents)
{
    JsonWriter writer(JsonWriter::Style::Compact);
    writer.beginArray();
    for (const RecentProject &entry : recents) {
        writer.beginObject();
        writer.key("project_id").uuid(entry.projectId);
        writer.key("project_name").string(entry.projectName);
        writer.key("path").string(entry.path);
        writer.key("last_opened_at").date(entry.lastOpenedAt);
        if (entry.bookmark)
            writer.key("bookmark").string(*entry.bookmark);
        if (entry.version)
            writer.key("version").integer(*entry.version);
        writer.endObject();
    }
    writer.endArray();
    if (writer.failed())
        return std::nullopt;
    return writer.take();
}

RecentProjectResolution foundAt(const QString &folder, bool stale)
{
    return RecentProjectResolution{folder, stale, RecentProjectsStore::displayPath(folder)};
}

} // namespace

RecentProjectsStore::RecentProjectsStore(Preferences &preferences, std::shared_ptr<Bookmarks> bookmarks, Clock &clock,
                                         QObject *parent)
    : QObject(parent), preferences_(preferences), bookmarks_(std::move(bookmarks)), clock_(clock)
{
    // Loading in the constructor means the list and its pending states exist before anyone
    // connects to the signals.
    load();
}

RecentProjectsStore::~RecentProjectsStore()
{
    // Cancelling the token makes a resolve still queued in the background return nothing instead
    // of touching the bookmark.
    if (activeResolutionTask_)
        activeResolutionTask_->cancellation.cancel();
}

RecentProjectsStore &RecentProjectsStore::shared()
{
    // Lives for the whole run.
    static RecentProjectsStore *instance = new RecentProjectsStore();
    return *instance;
}

void RecentProjectsStore::load()
{
    const std::optional<QByteArray> stored = preferences_.data(PreferenceKey::recentProjects);
    // With nothing stored, the list stays empty and no states are set.
    if (!stored)
        return;
    recents_ = decodeStored(*stored);
    QHash<QUuid, RecentProjectResolutionState> states;
    for (const RecentProject &entry : std::as_const(recents_))
        states.insert(entry.projectId, RecentProjectResolutionState::pending());
    setResolutionStates(states);
}

QList<RecentProject> RecentProjectsStore::decodeStored(const QByteArray &stored)
{
    const auto parsed = parseJson(stored);
    // Text that is not JSON, or JSON that is not an array, gives an empty list.
    if (!parsed || !parsed->isArray())
        return {};
    const QJsonArray items = parsed->toArray();
    JsonDecoder decoder;
    QList<RecentProject> entries;
    QSet<QUuid> seen;
    // The loop stops at the first element that fails to decode, and the check below then discards
    // the whole list, not just that element.
    for (qsizetype i = 0; i < items.size() && !decoder.failed(); ++i) {
        JsonValueReader element = decoder.value(items.at(i), QStringLiteral("[%1]").arg(i));
        RecentProject entry = readEntry(element);
        // The list holds each project once; a repeat keeps the newer entry.
        if (!decoder.failed() && !seen.contains(entry.projectId)) {
            seen.insert(entry.projectId);
            entries.append(entry);
        }
    }
    if (decoder.failed())
        return {};
    // Only a foreign or damaged list holds more; each entry kept costs a
    // resolution in the background.
    if (entries.size() > maxCount)
        entries.resize(maxCount);
    return entries;
}

void RecentProjectsStore::setResolutionStates(QHash<QUuid, RecentProjectResolutionState> states)
{
    // Setting an identical map emits nothing, which avoids needless redraws.
    if (states == resolutionStates_)
        return;
    resolutionStates_ = std::move(states);
    emit resolutionStatesChanged();
}

void RecentProjectsStore::setState(const QUuid &projectId, const RecentProjectResolutionState &state)
{
    // Any state but `resolving` ends the entry's wait for a batch: a result
    // still on its way for it is then out of date.
    if (state.kind != RecentProjectResolutionState::Kind::Resolving)
        resolvingBatch_.remove(projectId);
    const auto current = resolutionStates_.constFind(projectId);
    // The batch wait above is dropped even when the state is unchanged, so an identical state
    // still stops a late batch result.
    if (current != resolutionStates_.constEnd() && *current == state)
        return;
    resolutionStates_.insert(projectId, state);
    emit resolutionStatesChanged();
}

RecentProjectResolutionState RecentProjectsStore::resolutionState(const RecentProject &entry) const
{
    // A project with no recorded state reads as pending.
    return resolutionStates_.value(entry.projectId, RecentProjectResolutionState::pending());
}

std::optional<std::pair<RecentProject, RecentProjectResolution>> RecentProjectsStore::mostRecentAvailableProject() const
{
    // The list is newest first, so this gives the most recently opened entry whose folder
    // resolved; pending, resolving and unavailable entries are passed over.
    for (const RecentProject &entry : recents_) {
        const RecentProjectResolutionState state = resolutionState(entry);
        if (state.kind == RecentProjectResolutionState::Kind::Available)
            return std::pair{entry, state.resolution};
    }
    return std::nullopt;
}

void RecentProjectsStore::persist(const QList<RecentProject> &recents)
{
    // Emits recentsChanged only on a real change. It then drops the states and batch waits of
    // projects no longer listed, and writes the list to preferences even when it is unchanged.
    if (recents != recents_) {
        recents_ = recents;
        emit recentsChanged();
    }
    QSet<QUuid> listed;
    for (const RecentProject &entry : recents)
        listed.insert(entry.projectId);
    QHash<QUuid, RecentProjectResolutionState> states;
    for (auto it = resolutionStates_.constBegin(); it != resolutionStates_.constEnd(); ++it) {
        if (listed.contains(it.key()))
            states.insert(it.key(), it.value());
    }
    for (auto it = resolvingBatch_.begin(); it != resolvingBatch_.end();)
        it = listed.contains(it.key()) ? std::next(it) : resolvingBatch_.erase(it);
    setResolutionStates(states);
    if (const auto bytes = encodeRecents(recents))
        preferences_.setData(PreferenceKey::recentProjects, *bytes);
}

RecentProject RecentProjectsStore::makeEntry(const QUuid &projectId, const QString &projectName,
                                             const QString &url) const
{
    RecentProject entry;
    entry.projectId = projectId;
    entry.projectName = projectName;
    // The path is kept as a percent-encoded file URL; folderPath turns it back into a path.
    entry.path = urlString(url);
    entry.lastOpenedAt = clock_.now();
    // The bookmark is absent when creation fails; resolve then falls back to the stored path.
    entry.bookmark = makeBookmark(url, *bookmarks_);
    entry.version = 2;
    return entry;
}

void RecentProjectsStore::recordOpen(const QUuid &projectId, const QString &projectName, const QString &url)
{
    const RecentProject entry = makeEntry(projectId, projectName, url);
    QList<RecentProject> updated = recents_;
    // Removing the old entry and prepending the new one moves a reopened project to the front: [A,
    // B, C] becomes [B, A, C] when B is opened. When the list is over the cap, the oldest entries
    // are dropped.
    updated.removeIf([&](const RecentProject &other) { return other.projectId == projectId; });
    updated.prepend(entry);
    if (updated.size() > maxCount)
        updated.resize(maxCount);
    persist(updated);
    // setState also ends any batch wait for this project, so a late result about its old location
    // is ignored.
    setState(projectId, RecentProjectResolutionState::available(foundAt(url, false)));
    // Clearing the failure key lets later batches try this entry again.
    failedResolutionKeys_.remove(failureKey(entry));
}

void RecentProjectsStore::updateLocation(const QUuid &projectId, const QString &url)
{
    const auto found = std::find_if(recents_.cbegin(), recents_.cend(),
                                    [&](const RecentProject &entry) { return entry.projectId == projectId; });
    // A project that is not listed is ignored, not added.
    if (found == recents_.cend())
        return;
    QList<RecentProject> updated = recents_;
    RecentProject &entry = updated[found - recents_.cbegin()];
    entry.path = urlString(url);
    entry.bookmark = makeBookmark(url, *bookmarks_);
    entry.version = 2;
    const RecentProject written = entry;
    persist(updated);
    setState(projectId, RecentProjectResolutionState::available(foundAt(url, false)));
    failedResolutionKeys_.remove(failureKey(written));
}

void RecentProjectsStore::remove(const QUuid &projectId)
{
    QList<RecentProject> updated = recents_;
    updated.removeIf([&](const RecentProject &entry) { return entry.projectId == projectId; });
    persist(updated);
    resolvingBatch_.remove(projectId);
    if (resolutionStates_.remove(projectId) > 0)
        emit resolutionStatesChanged();
}

QList<QUuid> RecentProjectsStore::projectsListedAt(const QString &folder) const
{
    // A folder reached through a link matches an entry stored under either its given path or its
    // resolved path; stored paths are only standardized, not resolved.
    const QString asGiven = FileSystem::standardizedPath(folder);
    const QString resolved = FileSystem::resolvingSymlinksInPath(asGiven);
    QList<QUuid> listed;
    for (const RecentProject &entry : recents_) {
        const std::optional<QString> path = folderPath(entry.path);
        if (!path)
            continue;
        const QString stored = FileSystem::standardizedPath(*path);
        if (stored == asGiven || stored == resolved)
            listed.append(entry.projectId);
    }
    return listed;
}

void RecentProjectsStore::clear()
{
    AudioDebugLogger::log(QStringLiteral("RecentProjects Clear Recent Projects invoked"));
    if (!recents_.isEmpty()) {
        recents_.clear();
        emit recentsChanged();
    }
    // The running batch is cancelled so that its results cannot bring states back. The preference
    // key is removed rather than written as an empty array.
    setResolutionStates({});
    failedResolutionKeys_.clear();
    resolvingBatch_.clear();
    if (activeResolutionTask_) {
        activeResolutionTask_->cancellation.cancel();
        activeResolutionTask_.reset();
    }
    preferences_.remove(PreferenceKey::recentProjects);
}

void RecentProjectsStore::resolveRecentsIfNeeded(const QString &reason)
{
    if (recents_.isEmpty())
        return;
    AudioDebugLogger::log(QStringLiteral("RecentProjects starting bookmark resolution batch reason=") + reason
                          + QStringLiteral(" count=") + QString::number(recents_.size()));

    using Kind = RecentProjectResolutionState::Kind;
    bool hasNewWork = false;
    for (const RecentProject &entry : std::as_const(recents_)) {
        // Entries that failed earlier in this run are marked unavailable with that reason and are
        // not retried.
        if (failedResolutionKeys_.contains(failureKey(entry))) {
            setState(entry.projectId,
                     RecentProjectResolutionState::unavailable(QStringLiteral("Skipped after earlier failure this launch")));
            AudioDebugLogger::log(QStringLiteral("RecentProjects skipped cached failed bookmark project=")
                                  + entry.projectName);
            continue;
        }
        const Kind kind = resolutionState(entry).kind;
        // Available and resolving entries are not new work. If only such entries remain, the
        // running batch is left to finish untouched.
        if (kind == Kind::Pending || kind == Kind::Unavailable)
            hasNewWork = true;
    }
    if (!hasNewWork)
        return;

    // The running batch is cancelled, so the entries still waiting for it
    // move to the new one; its late results are then dropped as stale.
    if (activeResolutionTask_)
        activeResolutionTask_->cancellation.cancel();
    // Batch numbers only grow, so the results of an older batch never match the batch an entry now
    // waits for.
    const ResolutionTask task{++batchCounter_, CancellationToken()};
    auto batch = std::make_shared<QList<RecentProject>>();
    for (const RecentProject &entry : std::as_const(recents_)) {
        if (failedResolutionKeys_.contains(failureKey(entry)))
            continue;
        // Only available entries are passed over, so entries still resolving in the cancelled
        // batch are taken into this one.
        if (resolutionState(entry).kind == Kind::Available)
            continue;
        setState(entry.projectId, RecentProjectResolutionState::resolving());
        resolvingBatch_.insert(entry.projectId, task.batch);
        batch->append(entry);
    }
    activeResolutionTask_ = task;
    // The batch list is shared so that it outlives this call; resolveNext walks it one index per
    // completion.
    resolveNext(batch, 0, task);
}

void RecentProjectsStore::resolveNext(std::shared_ptr<QList<RecentProject>> batch, qsizetype index,
                                      ResolutionTask task)
{
    // Cancellation ends the chain here; no further entries are sent to the background.
    if (index >= batch->size() || task.cancellation.isCancelled())
        return;
    const RecentProject entry = batch->at(index);
    // A project's folder may be on a mount that no longer answers.
    runInBackground(
        this, BackgroundPriority::OutsideFiles,
        [entry, bookmarks = bookmarks_, cancellation = task.cancellation]() -> std::optional<RecentProjectResolutionResult> {
            if (cancellation.isCancelled())
                return std::nullopt;
            return resolve(entry, *bookmarks);
        },
        [this, batch, index, task](std::optional<RecentProjectResolutionResult> result) {
            // A cancelled run gives nothing and applies nothing, but the chain still calls
            // resolveNext, which then stops at the cancellation check.
            if (result)
                applyResolutionResult(*result, batch->at(index), task.batch);
            resolveNext(batch, index + 1, task);
        });
}

void RecentProjectsStore::applyResolutionResult(const RecentProjectResolutionResult &result,
                                                const RecentProject &entry, quint64 batch)
{
    // A result for a project removed while it was resolving is dropped.
    const bool listed = std::any_of(recents_.cbegin(), recents_.cend(),
                                    [&](const RecentProject &other) { return other.projectId == entry.projectId; });
    if (!listed)
        return;
    // Only the batch the entry waits for may set its state: anything newer
    // (a record, an update, a later batch) has already said where it is.
    const auto waiting = resolvingBatch_.constFind(entry.projectId);
    if (waiting == resolvingBatch_.constEnd() || *waiting != batch)
        return;
    if (!result) {
        // Remembering the key makes later batches in this run skip the entry instead of retrying
        // it.
        failedResolutionKeys_.insert(failureKey(entry));
        setState(entry.projectId, RecentProjectResolutionState::unavailable(result.error()));
        AudioDebugLogger::log(QStringLiteral("RecentProjects bookmark resolution failed project=") + entry.projectName
                              + QStringLiteral(" reason=") + result.error()
                              + QStringLiteral("; keeping entry as unavailable"));
        return;
    }
    setState(entry.projectId, RecentProjectResolutionState::available(*result));
    AudioDebugLogger::log(QStringLiteral("RecentProjects bookmark resolution success project=") + entry.projectName
                          + QStringLiteral(" stale=")
                          + (result->bookmarkIsStale ? QStringLiteral("true") : QStringLiteral("false")));
}

RecentProjectResolutionResult RecentProjectsStore::resolve(const RecentProject &entry, Bookmarks &bookmarks)
{
    // Fallback order: with no bookmark, or an unresolvable one, or one whose target is not a
    // folder, an existing stored folder is used and marked stale. Invalid base64 fails without
    // trying the stored folder.
    const std::optional<QString> storedFolder = folderPath(entry.path);
    const auto storedFolderIfExisting = [&]() -> std::optional<QString> {
        if (storedFolder && FileSystem::isFolder(*storedFolder))
            return storedFolder;
        return std::nullopt;
    };

    if (!entry.bookmark || entry.bookmark->isEmpty()) {
        if (const auto folder = storedFolderIfExisting())
            return foundAt(*folder, true);
        return failure(QStringLiteral("Stored project folder no longer exists"));
    }

    const auto data = QByteArray::fromBase64Encoding(entry.bookmark->toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // Besides decoding errors, any non-ASCII character or a length not divisible by four is
    // rejected; for example, a six-character bookmark fails on length alone.
    bool ascii = true;
    for (const QChar c : *entry.bookmark)
        ascii = ascii && c.unicode() < 0x80;
    if (!data || !ascii || entry.bookmark->size() % 4 != 0)
        return failure(QStringLiteral("Stored bookmark is not valid base64"));

    const auto resolved = bookmarks.resolveBookmark(*data);
    if (!resolved) {
        if (const auto folder = storedFolderIfExisting())
            return foundAt(*folder, true);
        return failure(resolved.error().description());
    }
    // Access is held only around the folder check, and is released only when starting it
    // succeeded.
    const bool accessing = bookmarks.startAccessing(resolved->path);
    // This failure stands when neither the resolved target nor the stored folder is an existing
    // folder.
    RecentProjectResolutionResult result = failure(QStringLiteral("Resolved bookmark target no longer exists"));
    if (FileSystem::isFolder(resolved->path))
        result = foundAt(resolved->path, resolved->isStale);
    else if (const auto folder = storedFolderIfExisting())
        result = foundAt(*folder, true);
    if (accessing)
        bookmarks.stopAccessing(resolved->path);
    return result;
}

std::optional<QString> RecentProjectsStore::makeBookmark(const QString &url, Bookmarks &bookmarks)
{
    const auto data = bookmarks.createBookmark(url);
    if (!data) {
        storeLog().error(QStringLiteral("Failed to create bookmark for recent project folder ") + url
                         + QStringLiteral(": ") + data.error().description());
        return std::nullopt;
    }
    // Stored as Latin-1 base64 text, the form resolve decodes.
    return QString::fromLatin1(data->toBase64());
}

QString RecentProjectsStore::displayPath(const QString &url, const QString &homeFolder)
{
    // Entries resolved without a bookmark carry their stored URL; a person
    // reads the folder, never "file:".
    const QString folder = url.startsWith(u"file:") ? folderPath(url).value_or(url) : url;
    const QString parent = FileSystem::parentFolder(folder);
    const QString home = FileSystem::standardizedPath(homeFolder);
    if (home.isEmpty())
        return parent;
    if (parent == home)
        return QStringLiteral("~");
    if (home == u"/")
        return u'~' + parent;
    // The check for "/" after the prefix keeps /Users/ab from being shortened when home is
    // /Users/a.
    if (parent.startsWith(home) && parent.at(home.size()) == u'/')
        return u'~' + parent.mid(home.size());
    return parent;
}

QString RecentProjectsStore::failureKey(const RecentProject &entry)
{
    // Keying by bookmark when present means that a re-recorded entry with a new bookmark no longer
    // matches its old failure.
    if (entry.bookmark && !entry.bookmark->isEmpty())
        return QStringLiteral("bookmark:") + *entry.bookmark;
    return QStringLiteral("path:") + entry.path;
}

QString RecentProjectsStore::urlString(const QString &folderPath)
{
    // Full encoding turns spaces into %20, which folderPath decodes again.
    return QString::fromLatin1(QUrl::fromLocalFile(folderPath).toEncoded(QUrl::FullyEncoded));
}

std::optional<QString> RecentProjectsStore::folderPath(const QString &urlString)
{
    // A plain absolute path (a URL without a scheme, as older entries may
    // hold) is read as a relative URL: its path, percent escapes decoded,
    // spaces and stray "%" signs taken as they are.
    const bool plainPath = urlString.startsWith(u'/') && !urlString.startsWith(u"//");
    // Plain paths are parsed tolerantly, so "/a/My%20Project.qlv" becomes "/a/My Project.qlv".
    // Anything else must strictly be a file URL; "//host/x" has no scheme and is not a local file,
    // so it gives nothing.
    const QUrl url(urlString, plainPath ? QUrl::TolerantMode : QUrl::StrictMode);
    if (!url.isValid() || (plainPath ? !url.scheme().isEmpty() : !url.isLocalFile()))
        return std::nullopt;
    const QString path = plainPath ? url.path(QUrl::FullyDecoded) : url.toLocalFile();
    // Relative or empty paths are refused. The result is standardized so that it compares equal to
    // projectsListedAt's standardized folder.
    if (path.isEmpty() || !path.startsWith(u'/'))
        return std::nullopt;
    return FileSystem::standardizedPath(path);
}

} // namespace quillora
