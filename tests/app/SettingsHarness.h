#pragma once

#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"
#include "audio/AudioDeviceMonitor.h"
#include "audio/OutputRoutingDiagnostics.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/RecordingSystemSettingsPages.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "tags/TagClassifier.h"
#include "ui/UiScale.h"

#include <QTemporaryDir>

#include <memory>

namespace quillora::test {

// One settings window over a test's own preferences (made the shared ones),
// device monitor, routing record, permissions, language model and clock. The
// audio hardware and the running applications are whatever the test made
// shared before.
struct SettingsHarness {
    QTemporaryDir folder;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini")));
    FakeClock clock;
    FakeMicrophoneAuthorization microphone;
    ScriptedLanguageModel models;
    RecordingSystemSettingsPages systemSettings;
    OutputRoutingDiagnostics diagnostics;
    std::unique_ptr<AudioDeviceMonitor> monitor;
    std::unique_ptr<TagClassifier> classifier;
    std::unique_ptr<SettingsWindowController> controller;

    SettingsHarness()
    {
        Preferences::setShared(preferences);
        UiScale::shared().reload();
        models.setAvailability(LanguageModelAvailability::Available);
    }
    ~SettingsHarness()
    {
        controller.reset();
        classifier.reset();
        monitor.reset();
        Preferences::setShared(nullptr);
    }

    // Made on first use, after the test has set what it needs.
    SettingsWindowController &windowController()
    {
        if (!controller) {
            monitor = std::make_unique<AudioDeviceMonitor>(true, clock);
            classifier = std::make_unique<TagClassifier>(*preferences, models, clock);
            SettingsSources sources;
            sources.preferences = preferences.get();
            sources.deviceMonitor = monitor.get();
            sources.routingDiagnostics = &diagnostics;
            sources.tagClassifier = classifier.get();
            sources.permissions = {&microphone, &models, &systemSettings, &clock};
            controller = std::make_unique<SettingsWindowController>(sources);
        }
        return *controller;
    }

    SettingsView &open()
    {
        windowController().show();
        return *controller->view();
    }

    template <typename T>
    T *control(const QString &name)
    {
        return controller->window()->findChild<T *>(name);
    }
};

} // namespace quillora::test
