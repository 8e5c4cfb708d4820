#pragma once

// What the window tests share: private preferences, a scripted dialog
// presenter, project folders in a temporary folder, and a clean slate of
// windows after each test.

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "model/RecentProjectsStore.h"
#include "platform/Preferences.h"
#include "ui/SymbolIcons.h"
#include "ui/testing/ScriptedDialogPresenter.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

namespace quillora::testing {

class ProjectWindowFixture {
public:
    ProjectWindowFixture()
    {
        // One preferences file for the whole run: the shared recent-projects
        // store keeps the preferences it was made with.
        static QTemporaryDir preferencesFolder;
        static const std::shared_ptr<Preferences> shared =
            std::make_shared<Preferences>(preferencesFolder.filePath(QStringLiteral("preferences.ini")));
        preferences = shared;
        Preferences::setShared(preferences);
        for (const char *key : {"hasCompletedFirstRunSetup", "newProjectLocationSelection",
                                "newProjectRecentLocationPaths", "showWelcomeOnEmptyState"})
            preferences->remove(key);
        RecentProjectsStore::shared().clear();
        presenter = ScriptedDialogPresenter::installShared();
        SymbolIcons::installIconThemes();
    }

    ~ProjectWindowFixture()
    {
        closeEverything();
        DialogPresenter::setShared(nullptr);
    }

    static void closeEverything()
    {
        const QList<ProjectWindowController *> open = ProjectWindowController::openControllers();
        for (ProjectWindowController *controller : open)
            delete controller;
        delete WelcomeWindowController::existing();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A saved project folder "<name>" in the temporary folder.
    StoredProject makeProject(const QString &name)
    {
        auto created = ProjectStore::createProject(folder.filePath(name), name, Project(name));
        if (!created)
            qFatal("could not make the test project");
        return *created;
    }

    // Opens and answers true when a window is on screen.
    static bool open(const QString &location)
    {
        std::optional<bool> result;
        ProjectWindowController::openProject(location, [&result](bool opened) { result = opened; });
        return result.value_or(false);
    }

    static ProjectWindowController *openController(const QString &folderPath)
    {
        for (ProjectWindowController *controller : ProjectWindowController::openControllers())
            if (controller->folderURL() == folderPath)
                return controller;
        return nullptr;
    }

    QTemporaryDir folder;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
};

} // namespace quillora::testing
