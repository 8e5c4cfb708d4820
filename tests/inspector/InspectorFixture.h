#pragma once

// What the inspector's tests stand on: a project with one tab of lines,
// its controller on a fake clock, and the window's speech-service client
// over the loopback stand-in (signed out unless a test connects it).

#include "document/ProjectController.h"
#include "inspector/SidebarModel.h"
#include "service/ServiceTestFixture.h"
#include "support/EventWait.h"

#include <QtTest>

#include <memory>

namespace quillora::test {

struct InspectorFixture : ServiceTestFixture {
    Project project{QStringLiteral("Show")};
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<ElevenLabsService> service;
    QList<QUuid> lineIds;

    // Lines with these texts in the one tab; the first is selected.
    explicit InspectorFixture(const QStringList &texts = {QStringLiteral("One"), QStringLiteral("Two"),
                                                          QStringLiteral("Three")})
    {
        project.lines.clear();
        project.tabs.first().lineIds.clear();
        qint64 order = 0;
        for (const QString &text : texts) {
            ProjectLine line(order++);
            line.setText(text);
            line.setSettings(std::nullopt);
            project.lines.append(line);
            project.tabs.first().lineIds.append(line.lineId());
            lineIds.append(line.lineId());
        }
        service = makeService();
    }

    // Makes the controller over the project as the test has set it up.
    ProjectController &open()
    {
        controller = std::make_unique<ProjectController>(project, std::nullopt, clock);
        return *controller;
    }

    // Replaces the client by one connected to the stand-in.
    void signIn(qint64 characterCount = 1000)
    {
        service = connectedService(characterCount);
        QVERIFY(service);
    }

    ProjectLine line(qsizetype index) const { return *controller->line(lineIds.at(index)); }
    ProjectLineSettings settings(qsizetype index) const
    {
        return line(index).effectiveSettings(controller->project());
    }
    void select(std::initializer_list<qsizetype> indexes)
    {
        QSet<QUuid> ids;
        for (qsizetype index : indexes)
            ids.insert(lineIds.at(index));
        controller->setSelectedLineIds(ids);
    }

    // Ends the turn (closing its undo step) and names the latest step.
    QString lastStep()
    {
        processPendingEvents();
        return controller->undoManager().undoActionName();
    }
    qsizetype steps()
    {
        processPendingEvents();
        return controller->undoManager().undoStepCount();
    }
    void undo()
    {
        processPendingEvents();
        controller->undoManager().undo();
        processPendingEvents();
    }
};

inline ProjectPreset preset(const QString &name, const QString &model = QStringLiteral("v2"), double stability = 0.5,
                            std::optional<ProjectPresetVoice> voice = std::nullopt)
{
    ProjectPreset made;
    made.id = QUuid::createUuid();
    made.name = name;
    made.model = model;
    made.mode = QStringLiteral("Natural");
    made.stability = stability;
    made.similarityBoost = 0.75;
    made.style = 0.1;
    made.speed = 1.0;
    made.voice = std::move(voice);
    return made;
}

} // namespace quillora::test
