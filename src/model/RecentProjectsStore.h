#pragma once

#include "platform/system/Background.h"
#include "platform/files/Bookmarks.h"
#include "platform/system/Clock.h"
#include "platform/system/Preferences.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

namespace quillora {

// One entry of the recent-projects list, as stored.
struct RecentProject {
    QUuid projectId;
    QString projectName;
    QString path; // the folder as a percent-encoded file URL
    QDateTime lastOpenedAt;
    std::optional<QString> bookmark; // Base64 bookmark data of the folder
    std::optional<qint64> version;   // 2 when written here; kept as read

    friend bool operator==(const RecentProject &, const RecentProject &) = default;
};

// A folder found for an entry.
struct RecentProjectResolution {
    QString url; // the folder to open (a path)
    // The stored bookmark should be made again: the folder was found by a
    // stale bookmark or through the stored path.
    bool bookmarkIsStale = false;
    // The folder holding the project, the home folder shown as "~".
    QString displayPath;

    friend bool operator==(const RecentProjectResolution &, const RecentProjectResolution &) = default;
};

// Where an entry stands in this run.
struct RecentProjectResolutionState {
    enum class Kind { Available, Unavailable, Pending, Resolving };
    Kind kind = Kind::Pending;
    RecentProjectResolution resolution; // Available
    QString reason;                     // Unavailable

    static RecentProjectResolutionState available(RecentProjectResolution resolution)
    {
        return {Kind::Available, std::move(resolution), {}};
    }
    static RecentProjectResolutionState unavailable(QString reason) { return {Kind::Unavailable, {}, std::move(reason)}; }
    static RecentProjectResolutionState pending() { return {}; }
    static RecentProjectResolutionState resolving() { return {Kind::Resolving, {}, {}}; }

    friend bool operator==(const RecentProjectResolutionState &, const RecentProjectResolutionState &) = default;
};

// The outcome of resolving one entry: the folder, or why there is none.
using RecentProjectResolutionResult = Result<RecentProjectResolution, QString>;

// The recently opened project folders, newest first, at most 20, kept in the
// preference "recentProjects" with a bookmark of each folder. Checking where
// the folders are now runs in the background, one entry after the other, and
// each outcome arrives as a change of the entry's state.
//
// GUI thread only, except resolve(), which runs on a pool thread and touches
// no state of the store. A result is applied only while its entry is still
// waiting for that very batch: one that a newer record, update, removal or
// batch has overtaken is dropped.
class RecentProjectsStore : public QObject {
    Q_OBJECT

public:
    static constexpr int maxCount = 20;

    explicit RecentProjectsStore(Preferences &preferences = Preferences::shared(),
                                 std::shared_ptr<Bookmarks> bookmarks = Bookmarks::shared(),
                                 Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~RecentProjectsStore() override;

    // The application's one store, made on first use on the GUI thread.
    static RecentProjectsStore &shared();

    const QList<RecentProject> &recents() const { return recents_; }
    const QHash<QUuid, RecentProjectResolutionState> &resolutionStates() const { return resolutionStates_; }
    RecentProjectResolutionState resolutionState(const RecentProject &entry) const;
    std::optional<std::pair<RecentProject, RecentProjectResolution>> mostRecentAvailableProject() const;

    void recordOpen(const QUuid &projectId, const QString &projectName, const QString &url);
    void updateLocation(const QUuid &projectId, const QString &url);
    void remove(const QUuid &projectId);
    void clear();
    // The projects whose entries name that folder, as stored or with the
    // folder's links resolved (the entries' own folders are not looked at).
    QList<QUuid> projectsListedAt(const QString &folder) const;
    // Starts a background batch for the entries that need one; `reason` is
    // only traced.
    void resolveRecentsIfNeeded(const QString &reason);
    // Replaces and stores the list.
    void persist(const QList<RecentProject> &recents);

    // Whether a batch is current (started and neither replaced nor cleared).
    bool hasActiveResolutionTask() const { return activeResolutionTask_.has_value(); }

    // Where the entry's folder is now. Any thread.
    static RecentProjectResolutionResult resolve(const RecentProject &entry, Bookmarks &bookmarks);
    // Base64 bookmark data of the folder; nothing (and an error in the
    // store's log) when it cannot be made.
    static std::optional<QString> makeBookmark(const QString &url, Bookmarks &bookmarks);
    // The folder that contains the project, with the home folder shown as
    // "~" when it is the home folder or lies in it (whole path components).
    static QString displayPath(const QString &url, const QString &homeFolder = QDir::homePath());
    static QString failureKey(const RecentProject &entry);

    // The list in its stored form: empty when it does not read, the first
    // maxCount entries (each project once) when it holds more.
    static QList<RecentProject> decodeStored(const QByteArray &stored);

    // The stored form of a folder path and back (a file URL; a plain
    // absolute path, a URL without a scheme, is read as well).
    static QString urlString(const QString &folderPath);
    static std::optional<QString> folderPath(const QString &urlString);

signals:
    void recentsChanged();
    void resolutionStatesChanged();

private:
    struct ResolutionTask {
        quint64 batch = 0;
        CancellationToken cancellation;
    };

    void load();
    void setResolutionStates(QHash<QUuid, RecentProjectResolutionState> states);
    void setState(const QUuid &projectId, const RecentProjectResolutionState &state);
    void applyResolutionResult(const RecentProjectResolutionResult &result, const RecentProject &entry, quint64 batch);
    void resolveNext(std::shared_ptr<QList<RecentProject>> batch, qsizetype index, ResolutionTask task);
    RecentProject makeEntry(const QUuid &projectId, const QString &projectName, const QString &url) const;

    Preferences &preferences_;
    std::shared_ptr<Bookmarks> bookmarks_;
    Clock &clock_;
    QList<RecentProject> recents_;
    QHash<QUuid, RecentProjectResolutionState> resolutionStates_;
    QSet<QString> failedResolutionKeys_;
    std::optional<ResolutionTask> activeResolutionTask_;
    // The batch each `resolving` entry waits for.
    QHash<QUuid, quint64> resolvingBatch_;
    quint64 batchCounter_ = 0;
};

} // namespace quillora
