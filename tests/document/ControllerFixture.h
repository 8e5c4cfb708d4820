#pragma once

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"

#include "platform/system/Background.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <QtTest>

#include <memory>

namespace quillora::test {

// A project whose tabs hold lines with the given texts, orders running
// through the tabs; the first tab is active.
inline Project projectWithTabs(const QList<QStringList> &tabs)
{
    Project project(QStringLiteral("Show"));
    project.lines.clear();
    project.tabs.clear();
    qint64 order = 0;
    for (qsizetype t = 0; t < tabs.size(); ++t) {
        ProjectTab tab{QUuid::createUuid(), QStringLiteral("Script %1").arg(t + 1), {}};
        for (const QString &text : tabs.at(t)) {
            ProjectLine line(order++);
            line.setText(text);
            project.lines.append(line);
            tab.lineIds.append(line.lineId());
        }
        project.tabs.append(tab);
    }
    project.activeTabId = project.tabs.first().id;
    return project;
}

// The texts of lines, in order.
inline QStringList texts(const QList<ProjectLine> &lines)
{
    QStringList out;
    for (const ProjectLine &line : lines)
        out << line.text();
    return out;
}

// The id of the line with the text (the first one).
inline QUuid idOf(const Project &project, const QString &text)
{
    for (const ProjectLine &line : project.lines) {
        if (line.text() == text)
            return line.lineId();
    }
    return {};
}

// A take or recording with a file name, and a made-up date.
inline Take takeNamed(const QString &filename)
{
    Take take;
    take.id = QUuid::createUuid();
    take.filename = filename;
    take.generatedAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    take.voiceId = QUuid::createUuid();
    return take;
}

inline SourceRecording recordingNamed(const QString &filename)
{
    return SourceRecording{QUuid::createUuid(), filename, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC), 1.5};
}

// A project folder on disk in a temporary folder.
struct ProjectFolder {
    QTemporaryDir parent;
    QString path = parent.filePath(QStringLiteral("Show.qlv"));

    bool create(const Project &project)
    {
        return ProjectStore::createProject(path, QStringLiteral("Show"), project).has_value();
    }
    QString generated(const QString &name) const { return path + QStringLiteral("/Audio Files/Generated/") + name; }
    QString recording(const QString &name) const { return path + QStringLiteral("/Audio Files/Recordings/") + name; }
};

// Stands in for the waveform reader on the pool threads: answers the bars
// set for a file (none: the extraction fails), records every call, and while
// holding keeps each call waiting until the test releases its file, so that
// results can come back in any order.
class FakeWaveformExtractor {
public:
    ~FakeWaveformExtractor()
    {
        releaseAll();
        backgroundPool(BackgroundPriority::Utility).waitForDone();
    }

    ProjectController::WaveformExtractor function() const
    {
        return [state = state_](const QString &path, int barCount) {
            QMutexLocker lock(&state->mutex);
            state->calls.append(path);
            state->barCounts.append(barCount);
            // Wakes a test waiting on the event loop for this call.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            while (state->holding && state->released.value(path) == 0)
                state->changed.wait(&state->mutex);
            if (state->released.value(path) > 0)
                --state->released[path];
            return state->bars.value(path);
        };
    }

    void setBars(const QString &path, const QList<float> &bars)
    {
        QMutexLocker lock(&state_->mutex);
        state_->bars.insert(path, bars);
    }
    void setHolding(bool holding)
    {
        QMutexLocker lock(&state_->mutex);
        state_->holding = holding;
        state_->changed.wakeAll();
    }
    // Lets one held (or later) call for the file answer.
    void release(const QString &path)
    {
        QMutexLocker lock(&state_->mutex);
        ++state_->released[path];
        state_->changed.wakeAll();
    }
    void releaseAll() { setHolding(false); }
    QStringList calls() const
    {
        QMutexLocker lock(&state_->mutex);
        return state_->calls;
    }
    QList<int> barCounts() const
    {
        QMutexLocker lock(&state_->mutex);
        return state_->barCounts;
    }

private:
    struct State {
        QMutex mutex;
        QWaitCondition changed;
        QHash<QString, QList<float>> bars;
        QHash<QString, int> released;
        bool holding = false;
        QStringList calls;
        QList<int> barCounts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace quillora::test

namespace quillora::test {

// What a command must leave when it finds nothing to do: no undo step,
// nothing dirty, the same tabs, active tab and lines.
struct UnchangedDocument {
    explicit UnchangedDocument(const ProjectController &controller)
        : tabs(controller.project().tabs), activeTabId(controller.project().activeTabId),
          lines(controller.project().lines), dirty(controller.hasUnsavedChanges())
    {
    }
    bool holds(ProjectController &current) const
    {
        return !current.undoManager().canUndo() && current.hasUnsavedChanges() == dirty
            && current.project().tabs == tabs && current.project().activeTabId == activeTabId
            && current.project().lines == lines;
    }

    QList<ProjectTab> tabs;
    std::optional<QUuid> activeTabId;
    QList<ProjectLine> lines;
    bool dirty = false;
};

// Ends the event-loop turn, which closes the turn's undo step, and names
// that step.
inline QString stepName(ProjectController &controller)
{
    processPendingEvents();
    return controller.undoManager().undoActionName();
}

// The names of the tabs, in order.
inline QStringList tabNames(const QList<ProjectTab> &tabs)
{
    QStringList names;
    for (const ProjectTab &tab : tabs)
        names << tab.name;
    return names;
}

} // namespace quillora::test
