// The application shell's windows: the settings form (MP3 with the devices
// connected; WAV with a running DAW, an unplugged stored microphone and a
// routing failure) and the first-run setup page (nothing granted yet;
// everything granted).

#include "ScreenTour.h"

#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"
#include "app/SetupView.h"
#include "audio/AudioDeviceMonitor.h"
#include "audio/OutputRoutingDiagnostics.h"
#include "daw/DAWManager.h"
#include "daw/DAWSpotTypes.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeAudioHardware.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/FakeRunningApplications.h"
#include "platform/testing/RecordingSystemSettingsPages.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "tags/TagClassifier.h"

#include <QVBoxLayout>

#include <cmath>

using namespace quillora;
using namespace quillora::screens;

namespace {

// The devices of a small studio, the same for every picture.
std::shared_ptr<FakeAudioHardware> studioDevices()
{
    // Built once by the immediately invoked lambda; every picture gets this same pointer. The MP3
    // form's stored input and output UIDs name devices here, while the WAV form's "unplugged-mic"
    // matches none of them.
    static const std::shared_ptr<FakeAudioHardware> hardware = [] {
        auto devices = std::make_shared<FakeAudioHardware>();
        devices->addDevice(FakeAudioHardware::input(1, QStringLiteral("builtin-mic"), QStringLiteral("MacBook Pro Microphone")));
        devices->addDevice(FakeAudioHardware::input(2, QStringLiteral("usb-interface-in"),
                                                    QStringLiteral("Scarlett 2i2 USB")));
        devices->addDevice(FakeAudioHardware::output(3, QStringLiteral("usb-interface-out"),
                                                     QStringLiteral("Scarlett 2i2 USB")));
        devices->addDevice(FakeAudioHardware::output(4, QStringLiteral("builtin-speakers"),
                                                     QStringLiteral("MacBook Pro Speakers")));
        return devices;
    }();
    return hardware;
}

// What a picture's permissions answer; lives as long as the tour.
struct Permissions {
    FakeMicrophoneAuthorization microphone;
    ScriptedLanguageModel models;
    RecordingSystemSettingsPages settings;
    FakeClock clock;

    // The sources hold raw pointers into this object, so they stay valid only as long as it lives;
    // the statics in `permissions` keep it alive to the end of the process.
    PermissionSources sources() { return {&microphone, &models, &settings, &clock}; }
};

// There are two objects, one for each `granted` value, and every call resets the microphone status
// and model availability. A picture therefore sees only what its own call set. For example,
// "settings" and "setup-granted" share `grantedState` but get DeviceNotEligible and Available.
Permissions &permissions(bool granted, LanguageModelAvailability availability)
{
    static Permissions grantedState;
    static Permissions refusedState;
    Permissions &state = granted ? grantedState : refusedState;
    // Not granted means NotDetermined rather than a refusal, which matches a first run where
    // nothing has been asked yet.
    state.microphone.status = granted ? MicrophoneAuthorization::Authorized : MicrophoneAuthorization::NotDetermined;
    state.models.setAvailability(availability);
    return state;
}

// The form as the window shows it, at the window's content size.
QWidget *settingsWindow(ScreenContext &context, Permissions &state, bool wav)
{
    // The preferences are shared by every picture, so each call writes every key the form reads,
    // for both formats, instead of inheriting what the previous picture left.
    Preferences &preferences = Preferences::shared();
    preferences.setString(PreferenceKey::appearance, context.dark ? QStringLiteral("dark") : QStringLiteral("light"));
    preferences.setString(PreferenceKey::audioFormat, wav ? QStringLiteral("wav") : QStringLiteral("mp3"));
    preferences.setString(PreferenceKey::inputDeviceUID, wav ? QStringLiteral("unplugged-mic")
                                                             : QStringLiteral("usb-interface-in"));
    preferences.setString(PreferenceKey::outputDeviceUID, QStringLiteral("usb-interface-out"));
    preferences.setBoolean(PreferenceKey::useAppleIntelligenceForTags, wav);

    AudioHardware::setShared(studioDevices());
    // A new list is made on each call: the MP3 picture gets an empty one, and the WAV picture gets
    // a single running DAW.
    auto running = std::make_shared<FakeRunningApplications>();
    if (wav)
        running->setApplications({FakeRunningApplications::application(bundleIdentifier(DAWType::ProTools), 7)});
    RunningApplications::setShared(running);

    auto *window = new QWidget;
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);
    auto *dawManager = new DAWManager(window);
    auto *monitor = new AudioDeviceMonitor(false, state.clock, window);
    auto *diagnostics = new OutputRoutingDiagnostics(window);
    // A routing failure is recorded only for WAV, before the view is made.
    if (wav)
        diagnostics->recordRoutingFailure(
            QStringLiteral("The output device \u201CScarlett 2i2 USB\u201D could not be opened (the device is busy)."),
            QStringLiteral("RoutedAudioPlayer.start"));
    auto *classifier = new TagClassifier(preferences, state.models, state.clock, window);
    SettingsSources sources;
    sources.deviceMonitor = monitor;
    sources.routingDiagnostics = diagnostics;
    sources.tagClassifier = classifier;
    sources.permissions = state.sources();
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view is made without a parent; adding it to the layout reparents it to `window`, so
    // deleting the window deletes the view.
    auto *view = new SettingsView(*dawManager, sources);
    layout->addWidget(view);
    // As the settings window is: its width, and the form's own height.
    const int width = int(std::lround(SettingsWindowController::contentWidth * context.uiScale));
    window->setFixedSize(width, view->preferredHeight(width));
    // The form's height settles once its fonts and rows are polished; the
    // window follows it there, as the real one does.
    QObject::connect(view, &SettingsView::preferredHeightChanged, window,
                     [window, view, width] { window->setFixedSize(width, view->preferredHeight(width)); });
    return window;
}

QWidget *setupWindow(Permissions &state)
{
    auto *window = new QWidget;
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The empty lambda means finishing setup does nothing in the tour.
    auto *page = new SetupView([] {}, state.sources());
    // As the checker's first reading finds them.
    page->checker().refresh();
    layout->addWidget(page);
    return window;
}

} // namespace

QUILLORA_SCREEN("settings", 0)
{
    // Everything granted, with the language model reported as not eligible, in the MP3 form.
    return settingsWindow(context, permissions(true, LanguageModelAvailability::DeviceNotEligible), false);
}

QUILLORA_SCREEN("settings-wav", 0)
{
    // Nothing granted and the model available, in the WAV form, with its unplugged microphone and
    // routing failure.
    return settingsWindow(context, permissions(false, LanguageModelAvailability::Available), true);
}

QUILLORA_SCREEN("setup", 0)
{
    // The first-run page with nothing granted, and a model that is not ready yet.
    return setupWindow(permissions(false, LanguageModelAvailability::ModelNotReady));
}

QUILLORA_SCREEN("setup-granted", 0)
{
    return setupWindow(permissions(true, LanguageModelAvailability::Available));
}
