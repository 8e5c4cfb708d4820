#pragma once

// A chooser's model over scripted services and stores of its own: the
// catalogue and the previews answer when the test says, favourites and
// recents live in preferences in a temporary folder, and timers run on a
// clock that moves only when told.

#include "ChooserFakes.h"

#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "voices/ChooseVoiceModel.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"

#include <QTemporaryDir>

#include <memory>

namespace quillora::test {

inline VoiceCatalogEntry chooserEntry(const QString &id, const QString &name, const QString &description,
                                      VoiceCatalogEntry::Gender gender, const QString &age,
                                      VoiceCatalogEntry::LanguageCode language, VoiceCatalogEntry::UseCase useCase,
                                      VoiceCatalogEntry::Quality quality, bool favorite = false)
{
    return VoiceCatalogEntry{id, name, description, gender, age, language, useCase, quality, favorite};
}

// Five voices in the catalogue's order; by name they read Aria, Bram, Cleo,
// Nova, Zed.
inline QList<VoiceCatalogEntry> chooserCatalogue()
{
    using E = VoiceCatalogEntry;
    return {
        chooserEntry("v-nova", "Nova", "Bright conversational read", E::Gender::Female, "30s", E::LanguageCode::EnUS,
                     E::UseCase::Conversational, E::Quality::Studio, true),
        chooserEntry("v-bram", "Bram", "Gravelly game villain", E::Gender::Male, "40s", E::LanguageCode::EnGB,
                     E::UseCase::Character, E::Quality::Hq),
        chooserEntry("v-aria", "Aria", "Calm narrator for documentaries", E::Gender::Female, "20s",
                     E::LanguageCode::DeDE, E::UseCase::Narration, E::Quality::Hq),
        chooserEntry("v-zed", "Zed", "Late-night radio", E::Gender::Male, "60s", E::LanguageCode::JaJP,
                     E::UseCase::Conversational, E::Quality::Studio),
        chooserEntry("v-cleo", "Cleo", "Clear and crisp", E::Gender::Female, "40s", E::LanguageCode::ArMS,
                     E::UseCase::Conversational, E::Quality::Hq, true),
    };
}

struct ChooserFixture {
    QTemporaryDir dir;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
    std::shared_ptr<ScriptedCatalog> catalog = std::make_shared<ScriptedCatalog>();
    std::shared_ptr<ScriptedPreviewService> preview = std::make_shared<ScriptedPreviewService>();
    std::shared_ptr<UserDefaultsFavoritesStore> favorites =
        std::make_shared<UserDefaultsFavoritesStore>(preferences.get());
    std::shared_ptr<UserDefaultsRecentsStore> recents = std::make_shared<UserDefaultsRecentsStore>(10, preferences.get());
    FakeClock clock;

    std::unique_ptr<ChooseVoiceModel> makeModel()
    {
        return std::make_unique<ChooseVoiceModel>(catalog, preview, favorites, recents, clock);
    }

    // A model whose catalogue has been loaded.
    std::unique_ptr<ChooseVoiceModel> loadedModel(const QList<VoiceCatalogEntry> &entries = chooserCatalogue())
    {
        std::unique_ptr<ChooseVoiceModel> model = makeModel();
        model->load();
        catalog->answer(entries);
        return model;
    }
};

} // namespace quillora::test
