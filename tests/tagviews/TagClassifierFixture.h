#pragma once

// What the tag view tests share: a tag classifier over preferences and a
// scripted on-device model of their own, on a fake clock, with the custom
// tag file in a data folder that is made anew for every test.

#include "document/ProjectController.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "tags/TagClassifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace quillora::test {

class TagClassifierFixture {
protected:
    // A fresh data folder, preferences and classifier; the model is not
    // available until optInToTheModel().
    void resetTagClassifier()
    {
        classifier.reset();
        dataHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome->path()));
        defaults = std::make_unique<Preferences>(dataHome->filePath(QStringLiteral("prefs.ini")));
        model = std::make_unique<ScriptedLanguageModel>();
        model->setAvailability(LanguageModelAvailability::DeviceNotEligible);
        classifier = std::make_unique<TagClassifier>(*defaults, *model, clock);
    }

    void optInToTheModel()
    {
        defaults->setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
        model->setAvailability(LanguageModelAvailability::Available);
    }

    // A controller that asks this classifier.
    std::unique_ptr<ProjectController> makeController(const Project &project)
    {
        auto controller = std::make_unique<ProjectController>(project, std::nullopt, clock);
        controller->setTagClassifier(*classifier);
        return controller;
    }

    std::unique_ptr<QTemporaryDir> dataHome;
    std::unique_ptr<Preferences> defaults;
    std::unique_ptr<ScriptedLanguageModel> model;
    FakeClock clock;
    std::unique_ptr<TagClassifier> classifier;
};

} // namespace quillora::test
