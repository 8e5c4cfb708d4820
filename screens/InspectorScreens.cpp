// The inspector sidebar in each selection state (no line, several lines, a
// line with a voice, an expressive line, a line without a voice) and each
// state of its account box (signed out, connecting, failed, connected), and
// its popovers and the "Save Preset As" alert. The account states are the
// real client's, talking to the loopback stand-in of the speech service.

#include "AccountSamples.h"
#include "ScreenTour.h"

#include "inspector/ModelSectionView.h"
#include "inspector/PresetSectionView.h"
#include "inspector/SavePresetAsDialog.h"
#include "inspector/SidebarView.h"
#include "inspector/VoiceSettingSliders.h"
#include "inspector/VoiceSettingsSectionView.h"
#include "service/ElevenLabsService.h"

#include <QApplication>
#include <QJsonArray>

#include <memory>

using namespace quillora;
using namespace quillora::screens;

namespace {


// A project of its own: a cast with stripes, presets, lines on each model,
// a few pronunciation entries.
struct InspectorSample {
    std::unique_ptr<ProjectController> controller;
    QList<QUuid> lines; // voiced, expressive, without voice, other
    ProjectPreset warm;
    ProjectPreset whisper;

    InspectorSample()
    {
        // The Project constructor seeds lines and a first tab. Clearing both leaves only the four
        // lines added below, and the tab must exist because tabs.first() is used on it here and in
        // the add lambda.
        Project project(QStringLiteral("The Lighthouse"));
        project.lines.clear();
        project.tabs.first().lineIds.clear();
        const ProjectVoice keeper{QUuid::createUuid(), QStringLiteral("21m00Tcm4TlvDq8ikWAM"),
                                  QStringLiteral("Harriet"), QStringLiteral("Harriet - keeper of the light"),
                                  QStringLiteral("#1C9E75")};
        const ProjectVoice boy{QUuid::createUuid(), QStringLiteral("AZnzlk1XvdvUeBnXmlld"), QStringLiteral("Ned"),
                               QString(), QStringLiteral("#3B59D1")};
        project.voices = {keeper, boy};

        // Each preset starts as a copy of the default and then gets a fresh id. Without that it
        // would share its id with the default preset that is also stored in project.presets.
        warm = ProjectPreset::defaultPreset();
        warm.id = QUuid::createUuid();
        warm.name = QStringLiteral("Warm narrator");
        warm.stability = 0.62;
        warm.style = 0.15;
        warm.voice = ProjectPresetVoice{keeper.elevenLabsVoiceId, keeper.displayName, keeper.castName,
                                        keeper.colorStripeHex};
        // Whisper's voice id is in neither cast voice, keeper or boy. The preset therefore names a
        // voice the project does not hold, and the preset-notice screen applies it.
        whisper = ProjectPreset::defaultPreset();
        whisper.id = QUuid::createUuid();
        whisper.name = QStringLiteral("Whispered aside (gone voice)");
        whisper.model = QStringLiteral("v3");
        whisper.mode = QStringLiteral("Creative");
        whisper.voice = ProjectPresetVoice{QStringLiteral("retired-voice"), QStringLiteral("Moira - soft Scots"),
                                           QString(), QStringLiteral("#D1546F")};
        ProjectPreset radio = ProjectPreset::defaultPreset();
        radio.id = QUuid::createUuid();
        radio.name = QStringLiteral("Radio drama, fast and bright");
        radio.model = QStringLiteral("Flash");
        radio.speed = 1.12;
        // The default preset comes first, followed by warm, whisper and radio. Radio is kept only
        // here, while warm and whisper stay as members so the screens can reach them.
        project.presets = {ProjectPreset::defaultPreset(), warm, whisper, radio};

        // The counter gives each added line the next order value: 0, 1, 2 and 3 for the four calls
        // below.
        qint64 order = 0;
        // Each call appends to project.lines, the first tab and the lines member in the same
        // order. Because of that, an index into lines equals the call's position: 0 voiced with
        // preset, 1 expressive, 2 no voice, 3 voice without preset.
        const auto add = [&](const QString &text, const std::optional<ProjectVoice> &voice,
                             const std::optional<ProjectPreset> &preset, std::optional<ProjectLineSettings> settings) {
            ProjectLine line(order++);
            line.setText(text);
            line.setVoiceId(voice ? std::optional(voice->id) : std::nullopt);
            line.setPresetId(preset ? std::optional(preset->id) : std::nullopt);
            line.setSettings(settings);
            project.lines.append(line);
            project.tabs.first().lineIds.append(line.lineId());
            lines.append(line.lineId());
        };
        ProjectLineSettings warmSettings = warm.settings();
        warmSettings.similarityBoost = 0.8;
        add(QStringLiteral("The light has burned every night for ninety years."), keeper, warm, warmSettings);
        ProjectLineSettings expressive = ProjectLineSettings::newLineDefaults();
        expressive.model = QStringLiteral("v3");
        expressive.mode = QStringLiteral("Natural");
        add(QStringLiteral("[whispers] Then who lit it tonight?"), boy, std::nullopt, expressive);
        add(QStringLiteral("Nobody answers."), std::nullopt, std::nullopt, std::nullopt);
        add(QStringLiteral("I always do."), keeper, std::nullopt, std::nullopt);

        // Three pronunciation entries, each with a fresh id. The third is stored disabled.
        for (const auto &[word, respelling, enabled] :
             {std::tuple{QStringLiteral("Ngaio"), QStringLiteral("NY-oh"), true},
              std::tuple{QStringLiteral("Siobhan"), QStringLiteral("shi-VAWN"), true},
              std::tuple{QStringLiteral("Aoife"), QStringLiteral("EE-fa"), false}}) {
            PronunciationEntry entry;
            entry.id = QUuid::createUuid();
            entry.spelling = word;
            entry.phoneticOverride = respelling;
            entry.isEnabled = enabled;
            project.pronunciations.append(entry);
        }
        // The controller is built only after every edit above. Changes made afterwards to the
        // local project would not reach it.
        controller = std::make_unique<ProjectController>(project);
    }

    // Indexes must be 0 to 3, since at() is used on the four-entry list. An empty list gives an
    // empty set, which clears the selection.
    void select(std::initializer_list<int> indexes)
    {
        QSet<QUuid> ids;
        for (int index : indexes)
            ids.insert(lines.at(index));
        controller->setSelectedLineIds(ids);
    }
};

// The sample is built on first use and never freed, so every inspector screen shares one
// controller. Each screen calls select, which replaces whatever selection the previous screen left
// behind.
InspectorSample &sample()
{
    static auto *made = new InspectorSample;
    return *made;
}

// The sidebar as a window gives it a column: a fixed height, so that the
// foot's link shows where it sits.
SidebarView *sidebar(ScreenContext &context, ElevenLabsService &service, std::initializer_list<int> selected,
                     const QString &typedKey = QString())
{
    // The selection is set before the view is constructed, so the new sidebar starts out showing
    // it.
    sample().select(selected);
    auto *view = new SidebarView(*sample().controller, service);
    view->setUiScale(context.uiScale);
    // The height scales with the UI. For example, a uiScale of 2 gives 720 × 2 = 1440.
    view->setFixedHeight(int(720 * context.uiScale));
    // An empty typedKey leaves the model's key field as it is.
    if (!typedKey.isEmpty())
        view->model().setApiKeyInput(typedKey);
    return view;
}

} // namespace

QUILLORA_SCREEN("inspector-no-line-signed-out", 280)
{
    // An empty selection shows the no-line state against the signed-out account.
    return sidebar(context, *AccountSamples::shared().signedOut, {});
}

QUILLORA_SCREEN("inspector-several-lines-connecting", 280)
{
    // Three lines are selected here: 0, 1 and 3.
    return sidebar(context, *AccountSamples::shared().connecting, {0, 1, 3}, sampleKey);
}

QUILLORA_SCREEN("inspector-voiced-line-connected", 280)
{
    return sidebar(context, *AccountSamples::shared().connected, {0}, sampleKey);
}

QUILLORA_SCREEN("inspector-expressive-line-failed", 280)
{
    // The expressive line is shown with the failed account and the key "sk_expired" typed in.
    return sidebar(context, *AccountSamples::shared().failed, {1}, QStringLiteral("sk_expired"));
}

QUILLORA_SCREEN("inspector-line-without-voice-refused-key", 280)
{
    // The sample key is typed with a trailing newline, and connect() is then called on the model.
    // The signed-out service's answer to that input is what the picture shows.
    SidebarView *view = sidebar(context, *AccountSamples::shared().signedOut, {2}, sampleKey + u'\n');
    view->model().connect();
    return view;
}

QUILLORA_SCREEN("inspector-preset-notice", 280)
{
    SidebarView *view = sidebar(context, *AccountSamples::shared().connected, {3}, sampleKey);
    view->model().applyPreset(sample().whisper, *sample().controller->line(sample().lines.at(3)));
    return view;
}

QUILLORA_SCREEN("inspector-preset-picker", 0)
{
    sample().select({0});
    // No sidebar view is made here, only its model. Parenting the model to the picker deletes it
    // together with the picker.
    auto *model = new SidebarModel(*sample().controller, *AccountSamples::shared().connected);
    auto *picker = new PresetPickerPopover(*model, nullptr, false);
    model->setParent(picker);
    picker->refresh(*sample().controller->line(sample().lines.at(0)), context.uiScale);
    return picker;
}

QUILLORA_SCREEN("inspector-model-tooltip", 0)
{
    auto *tooltip = new ModelTooltipPopover(nullptr, false);
    tooltip->setModel(QStringLiteral("v3"));
    return tooltip;
}

QUILLORA_SCREEN("inspector-slider-help", 0)
{
    // The help text is taken from the slider definition named "Similarity". The pointer from
    // named() is dereferenced directly.
    return new SliderHelpPopover(VoiceSettingSliders::named(QStringLiteral("Similarity"))->help, nullptr, false);
}

QUILLORA_SCREEN("inspector-save-preset-as", 0)
{
    return new SavePresetAsDialog(QStringLiteral("Lamp room, close"));
}
