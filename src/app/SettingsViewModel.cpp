/*
 * Stands behind the settings form: reads and writes the preferences, turns the device monitor's
 * lists into picker rows, passes on the last routing error and the permission checker's state, and
 * emits changed whenever something the form shows may differ. Each source can be injected through
 * SettingsSources and otherwise falls back to the shared instance. appeared() refreshes devices
 * and availability and starts the checker's polling, and disappeared() stops it. Device list
 * signals are folded into one comparison on a later turn, which logs pickers that fall back to
 * System Default, once per missing stored UID.
 */
#include "app/SettingsViewModel.h"

#include "app/Appearance.h"
#include "audio/AudioDeviceMonitor.h"
#include "audio/InputDeviceSelection.h"
#include "audio/OutputRoutingDiagnostics.h"
#include "daw/DAWManager.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"
#include "service/OutputFormatSettings.h"
#include "tags/TagClassifier.h"

#include <QCoreApplication>

namespace quillora {

namespace {

// Translations made here share the "SettingsView" context with the form's own strings.
QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsView", text);
}

QStringList uidsOf(const QList<AudioDeviceInfo> &devices)
{
    // Order is kept, so two lists holding the same devices in another order compare unequal.
    QStringList uids;
    uids.reserve(devices.size());
    for (const AudioDeviceInfo &device : devices)
        uids.append(device.uid);
    return uids;
}

const char *deviceKey(DeviceDirection direction)
{
    return direction == DeviceDirection::Input ? PreferenceKey::inputDeviceUID : PreferenceKey::outputDeviceUID;
}

QString mp3QualityTitle(MP3Quality quality)
{
    switch (quality) {
    case MP3Quality::Kbps64:
        return tr("64 kbps");
    case MP3Quality::Kbps128:
        return tr("128 kbps");
    case MP3Quality::Kbps192:
        return tr("192 kbps");
    }
    // Reached only for a value outside the three cases, which gets an empty title.
    return {};
}

QString bitDepthTitle(WAVBitDepth depth)
{
    // Any depth other than Bit16 is titled 24-bit.
    return depth == WAVBitDepth::Bit16 ? tr("16-bit") : tr("24-bit");
}

QString sampleRateTitle(WAVSampleRate rate)
{
    // Any rate other than Rate44100 is titled 48 kHz.
    return rate == WAVSampleRate::Rate44100 ? tr("44.1 kHz") : tr("48 kHz");
}

template <typename Enum>
QList<ChoiceRow> rowsOf(const QList<Enum> &cases, QString (*title)(Enum))
{
    // One row per case in the order given: the title, rawValue() as the tag the preferences store,
    // and no symbol.
    QList<ChoiceRow> rows;
    for (const Enum value : cases)
        rows.append({title(value), rawValue(value), {}});
    return rows;
}

} // namespace

SettingsViewModel::SettingsViewModel(DAWManager &dawManager, SettingsSources sources, QObject *parent)
    : QObject(parent),
      dawManager_(dawManager),
      preferences_(sources.preferences ? *sources.preferences : Preferences::shared()),
      monitor_(sources.deviceMonitor ? *sources.deviceMonitor : AudioDeviceMonitor::shared()),
      diagnostics_(sources.routingDiagnostics ? *sources.routingDiagnostics : OutputRoutingDiagnostics::shared()),
      sources_(sources),
      checker_(new PermissionChecker(sources.permissions, this)),
      intelligenceAvailability_(checker_->intelligenceAvailability()),
      inputUIDs_(uidsOf(monitor_.inputDevices())),
      outputUIDs_(uidsOf(monitor_.outputDevices()))
{
    // Both monitor signals go to the same handler, which folds them into one check.
    connect(&monitor_, &AudioDeviceMonitor::inputDevicesChanged, this, &SettingsViewModel::deviceListsChanged);
    connect(&monitor_, &AudioDeviceMonitor::outputDevicesChanged, this, &SettingsViewModel::deviceListsChanged);
    connect(&diagnostics_, &OutputRoutingDiagnostics::lastRoutingErrorMessageChanged, this,
            &SettingsViewModel::changed);
    connect(&dawManager_, &DAWManager::connectedDAWChanged, this, &SettingsViewModel::changed);
    connect(checker_, &PermissionChecker::microphoneGrantedChanged, this, &SettingsViewModel::changed);
    // The model's state is learnt in the background: the form follows it
    // while it is open.
    connect(checker_, &PermissionChecker::intelligenceAvailabilityChanged, this,
            [this](IntelligenceAvailability availability) {
                intelligenceAvailability_ = availability;
                emit changed();
            });
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::appeared()
{
    AudioDebugLogger::log(QStringLiteral("SettingsView appearing"));
    // The device lists are read afresh, and any picker whose stored device is missing is logged,
    // before the form shows.
    monitor_.refresh(QStringLiteral("SettingsView.onAppear"));
    logUnavailablePickerFallbacks(QStringLiteral("SettingsView.onAppear"));
    // Availability is read again directly instead of waiting for the checker's polling; changed is
    // emitted only when it differs from the value held, while the theme is re-applied every time.
    const IntelligenceAvailability availability = currentIntelligenceAvailability(
        sources_.permissions.languageModelSystem());
    const bool availabilityChanged = availability != intelligenceAvailability_;
    intelligenceAvailability_ = availability;
    applyAppearance();
    checker_->startPolling();
    if (availabilityChanged)
        emit changed();
}

void SettingsViewModel::disappeared()
{
    checker_->stopPolling();
}

// --- Appearance

const QList<ChoiceRow> &SettingsViewModel::appearanceRows()
{
    // Built on the first call and shared by every caller; the tags are what the preferences store,
    // and Auto, Light, Dark is the segment order.
    static const QList<ChoiceRow> rows{{tr("Auto"), QStringLiteral("auto"), {}},
                                       {tr("Light"), QStringLiteral("light"), {}},
                                       {tr("Dark"), QStringLiteral("dark"), {}}};
    return rows;
}

QString SettingsViewModel::appearance() const
{
    return preferences_.appearance();
}

void SettingsViewModel::setAppearance(const QString &tag)
{
    // Choosing the theme already stored writes nothing and applies nothing.
    if (tag == appearance())
        return;
    preferences_.setString(PreferenceKey::appearance, tag);
    applyAppearance();
    emit changed();
}

void SettingsViewModel::applyAppearance() const
{
    quillora::applyAppearance(appearance());
}

// --- Audio devices

QString SettingsViewModel::storedDeviceUID(DeviceDirection direction) const
{
    return direction == DeviceDirection::Input ? preferences_.inputDeviceUID() : preferences_.outputDeviceUID();
}

bool SettingsViewModel::isUnavailable(DeviceDirection direction, const QString &uid) const
{
    // An empty UID is the System Default choice, which is never unavailable.
    if (uid.isEmpty())
        return false;
    return direction == DeviceDirection::Input ? !monitor_.hasInputDevice(uid) : !monitor_.hasOutputDevice(uid);
}

QList<ChoiceRow> SettingsViewModel::deviceRows(DeviceDirection direction) const
{
    const bool input = direction == DeviceDirection::Input;
    // System Default comes first with an empty tag and a symbol; each monitored device follows in
    // monitor order, tagged by its UID. Two output devices give three rows.
    QList<ChoiceRow> rows{{tr("System Default"), QString(),
                           input ? QStringLiteral("mic") : QStringLiteral("speaker.wave.2")}};
    for (const AudioDeviceInfo &device : input ? monitor_.inputDevices() : monitor_.outputDevices())
        rows.append({device.name, device.uid, {}});
    return rows;
}

QString SettingsViewModel::deviceSelection(DeviceDirection direction) const
{
    const QString uid = storedDeviceUID(direction);
    // A stored device the monitor does not list shows as System Default, but the preference is
    // left as it is, so the device is selected again once it returns.
    return isUnavailable(direction, uid) ? QString() : uid;
}

void SettingsViewModel::chooseDevice(DeviceDirection direction, const QString &tag)
{
    // Compared with the stored UID, not the shown one: if stored device X is missing, the picker
    // shows System Default, and choosing it stores the empty tag, since it differs from X.
    if (tag == storedDeviceUID(direction))
        return;
    preferences_.setString(deviceKey(direction), tag);
    if (direction == DeviceDirection::Input) {
        logSelectedInputDevice(QStringLiteral("SettingsView input picker changed"), monitor_.inputDevices());
        logUnavailablePickerFallbacks(QStringLiteral("input picker changed"));
    } else {
        // Only an output choice asks the monitor to recheck the selected output's availability; an
        // input choice is logged against the current input list.
        monitor_.refreshSelectedOutputAvailability(QStringLiteral("SettingsView output picker changed"));
        logUnavailablePickerFallbacks(QStringLiteral("output picker changed"));
    }
    emit changed();
}

void SettingsViewModel::outputPickerTapped()
{
    monitor_.refresh(QStringLiteral("output picker tapped"));
}

std::optional<QString> SettingsViewModel::routingFailureMessage() const
{
    return diagnostics_.lastRoutingErrorMessage();
}

void SettingsViewModel::logUnavailablePickerFallbacks(const QString &reason, std::optional<DeviceDirection> only)
{
    const auto check = [&](DeviceDirection direction, std::optional<QString> &lastLogged, const QString &label) {
        const QString uid = storedDeviceUID(direction);
        if (!isUnavailable(direction, uid)) {
            lastLogged.reset();
            return;
        }
        // Each missing UID is logged once while it stays missing; becoming available clears the
        // record, so a later loss is logged again.
        if (lastLogged == uid)
            return;
        AudioDebugLogger::log(label + QStringLiteral(" picker showing System Default; persisted UID ") + uid
                              + QStringLiteral(" is currently unavailable, reason=") + reason);
        lastLogged = uid;
    };
    // With no direction both pickers are checked; Input checks only the input picker and Output
    // only the output one.
    if (only != DeviceDirection::Output)
        check(DeviceDirection::Input, lastLoggedUnavailableInputPickerUID_, QStringLiteral("Input"));
    if (only != DeviceDirection::Input)
        check(DeviceDirection::Output, lastLoggedUnavailableOutputPickerUID_, QStringLiteral("Output"));
}

void SettingsViewModel::deviceListsChanged()
{
    // The form is told at once; only the comparison and the logging wait.
    emit changed();
    // A refresh replaces both lists one after the other; the lists are
    // compared once both are in, on the next turn.
    if (listCheckScheduled_)
        return;
    listCheckScheduled_ = true;
    // Queued, the lambda runs on a later turn of the event loop, after both lists have been
    // replaced; listCheckScheduled_ keeps a second signal in the same turn from queuing another
    // check.
    QMetaObject::invokeMethod(
        this,
        [this] {
            listCheckScheduled_ = false;
            const QStringList inputs = uidsOf(monitor_.inputDevices());
            const QStringList outputs = uidsOf(monitor_.outputDevices());
            const bool inputsChanged = inputs != inputUIDs_;
            const bool outputsChanged = outputs != outputUIDs_;
            inputUIDs_ = inputs;
            outputUIDs_ = outputs;
            // A device that goes can change both lists in one turn (a sink
            // and its monitor source): each picker then names its own list.
            const bool both = inputsChanged && outputsChanged;
            // If both lists changed, the input check covers Input only and the output check Output
            // only, so each picker is logged once with its own reason; if one list changed, both
            // pickers are checked under that reason.
            if (inputsChanged)
                logUnavailablePickerFallbacks(QStringLiteral("input device list changed"),
                                              both ? std::optional(DeviceDirection::Input) : std::nullopt);
            if (outputsChanged)
                logUnavailablePickerFallbacks(QStringLiteral("output device list changed"),
                                              both ? std::optional(DeviceDirection::Output) : std::nullopt);
        },
        Qt::QueuedConnection);
}

// --- Output format

const QList<ChoiceRow> &SettingsViewModel::formatRows()
{
    static const QList<ChoiceRow> rows{{tr("MP3"), QStringLiteral("mp3"), {}}, {tr("WAV"), QStringLiteral("wav"), {}}};
    return rows;
}

const QList<ChoiceRow> &SettingsViewModel::mp3QualityRows()
{
    // Rows follow the order of allMP3Qualities(); like the other row lists, they are built on
    // first use and kept.
    static const QList<ChoiceRow> rows = rowsOf(allMP3Qualities(), &mp3QualityTitle);
    return rows;
}

const QList<ChoiceRow> &SettingsViewModel::wavBitDepthRows()
{
    static const QList<ChoiceRow> rows = rowsOf(allWAVBitDepths(), &bitDepthTitle);
    return rows;
}

const QList<ChoiceRow> &SettingsViewModel::wavSampleRateRows()
{
    static const QList<ChoiceRow> rows = rowsOf(allWAVSampleRates(), &sampleRateTitle);
    return rows;
}

QString SettingsViewModel::audioFormat() const { return preferences_.audioFormat(); }
QString SettingsViewModel::mp3Quality() const { return preferences_.mp3Quality(); }
QString SettingsViewModel::wavBitDepth() const { return preferences_.wavBitDepth(); }
QString SettingsViewModel::wavSampleRate() const { return preferences_.wavSampleRate(); }

void SettingsViewModel::setStoredString(const char *key, const QString &current, const QString &value)
{
    // An unchanged value writes nothing and emits nothing.
    if (value == current)
        return;
    preferences_.setString(key, value);
    emit changed();
}

void SettingsViewModel::setAudioFormat(const QString &tag)
{
    setStoredString(PreferenceKey::audioFormat, audioFormat(), tag);
}

void SettingsViewModel::setMp3Quality(const QString &tag)
{
    setStoredString(PreferenceKey::mp3Quality, mp3Quality(), tag);
}

void SettingsViewModel::setWavBitDepth(const QString &tag)
{
    setStoredString(PreferenceKey::wavBitDepth, wavBitDepth(), tag);
}

void SettingsViewModel::setWavSampleRate(const QString &tag)
{
    setStoredString(PreferenceKey::wavSampleRate, wavSampleRate(), tag);
}

bool SettingsViewModel::showsMP3Controls() const
{
    // Only the exact tag "mp3" counts; any other stored value, empty included, shows the WAV
    // controls.
    return audioFormat() == u"mp3";
}

bool SettingsViewModel::showsDAWTip() const
{
    // The tip needs WAV and a connected DAW; connectedDAWChanged is forwarded as changed, so the
    // form follows a DAW connecting or leaving.
    return !showsMP3Controls() && dawManager_.connectedDAW().has_value();
}

QString SettingsViewModel::wavPlanCaption()
{
    return tr("WAV output requires an ElevenLabs Pro plan or higher. Lower-tier plans only support MP3 output. If "
              "your plan doesn't support WAV, generation will fall back to the highest available MP3 quality.");
}

QString SettingsViewModel::dawTipCaption()
{
    return tr("Tip: For best results, match your DAW session's sample rate and bit depth.");
}

// --- Permissions

bool SettingsViewModel::microphoneGranted() const
{
    return checker_->microphoneGranted();
}

void SettingsViewModel::requestMicrophone()
{
    checker_->requestMicrophone();
}

bool SettingsViewModel::useAppleIntelligenceForTags() const
{
    return preferences_.useAppleIntelligenceForTags();
}

void SettingsViewModel::setUseAppleIntelligenceForTags(bool use)
{
    if (use == useAppleIntelligenceForTags())
        return;
    preferences_.setBoolean(PreferenceKey::useAppleIntelligenceForTags, use);
    // Only turning the option on prewarms the classifier: the injected one when set, otherwise the
    // shared one.
    if (use)
        (sources_.tagClassifier ? *sources_.tagClassifier : TagClassifier::shared()).prewarmIfEnabled();
    emit changed();
}

bool SettingsViewModel::intelligenceToggleEnabled() const
{
    // Enabled only when the model is available; every other availability leaves the box disabled,
    // with the reason given by the note.
    return intelligenceAvailability_ == IntelligenceAvailability::Available;
}

std::optional<QString> SettingsViewModel::intelligenceNote() const
{
    const LanguageModelSystem &models = sources_.permissions.languageModelSystem();
    switch (intelligenceAvailability_) {
    case IntelligenceAvailability::Available:
        // Which model answers, since an empty choice takes the server's first.
        if (const QString model = models.modelName(); !model.isEmpty())
            return tr("Uses the model %1.").arg(model);
        return std::nullopt;
    case IntelligenceAvailability::RequiresMacOSTahoe:
        return tr("Requires a newer version of the operating system.");
    case IntelligenceAvailability::AppleIntelligenceDisabled:
        return tr("Requires the local language model to be enabled.");
    case IntelligenceAvailability::DeviceNotEligible:
        // Here and below, each message names the server address when it is not empty and leaves it
        // out otherwise.
        if (const QString address = models.serverAddress(); !address.isEmpty())
            return tr("No local model server is answering at %1. Start one, such as Ollama or llama-server, to "
                      "categorize tags.")
                .arg(address);
        return tr("No local model server is answering. Start one, such as Ollama or llama-server, to categorize "
                  "tags.");
    case IntelligenceAvailability::ModelNotReady:
        // Until the first look, "not ready" is only assumed: nothing is
        // known of the server yet.
        if (!models.isAvailabilityKnown()) {
            if (const QString address = models.serverAddress(); !address.isEmpty())
                return tr("Looking for a local model server at %1...").arg(address);
            return tr("Looking for a local model server...");
        }
        if (const QString address = models.serverAddress(); !address.isEmpty())
            return tr("The local model server at %1 has no model ready yet.").arg(address);
        return tr("The local model server has no model ready yet.");
    }
    // Reached only for a value outside the listed cases, which shows no note.
    return std::nullopt;
}

QString SettingsViewModel::intelligenceDescription()
{
    return tr("When enabled, voice direction tags you type will be automatically categorized by a language model "
              "on a local model server. Runs on this computer: nothing leaves it.");
}

} // namespace quillora
