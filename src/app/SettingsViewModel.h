#pragma once

#include "app/PermissionChecker.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillora {

class AudioDeviceMonitor;
class DAWManager;
class OutputRoutingDiagnostics;
class Preferences;
class TagClassifier;

enum class DeviceDirection { Input, Output };

// One row of a picker or one segment of a segmented control: what it shows
// and the value it stands for.
struct ChoiceRow {
    QString title;
    QString tag;
    QString symbol; // a symbol name, or empty

    friend bool operator==(const ChoiceRow &, const ChoiceRow &) = default;
};

// Where the settings form reads and writes; each null member stands for the
// process-wide instance.
struct SettingsSources {
    Preferences *preferences = nullptr;
    AudioDeviceMonitor *deviceMonitor = nullptr;
    OutputRoutingDiagnostics *routingDiagnostics = nullptr;
    TagClassifier *tagClassifier = nullptr;
    PermissionSources permissions;
};

// What the settings form shows and does, without a display: the stored
// preferences it edits (written at once, read afresh), the device pickers
// with their fallback to "System Default" for a stored device that is not
// connected and the trace lines of choices and fallbacks, the output-format
// controls, and the permission rows. The form's widgets only map this to Qt.
//
// GUI thread only.
class SettingsViewModel : public QObject {
    Q_OBJECT

public:
    // `dawManager` (the settings window's own) must outlive the model.
    explicit SettingsViewModel(DAWManager &dawManager, SettingsSources sources = {}, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    PermissionChecker &permissionChecker() { return *checker_; }

    // --- The form on screen
    // Refreshes the device lists, traces the fallbacks, reads the model's
    // availability afresh, applies the theme and starts the permission
    // checker.
    void appeared();
    void disappeared();

    // --- Appearance
    static const QList<ChoiceRow> &appearanceRows();
    QString appearance() const; // as stored; "auto" when absent
    void setAppearance(const QString &tag);
    // Puts the stored theme in force for the whole application.
    void applyAppearance() const;

    // --- Audio devices
    // "System Default" first, then the monitor's devices in its order.
    QList<ChoiceRow> deviceRows(DeviceDirection direction) const;
    // The stored UID, or "" (System Default) when that device is not connected.
    QString deviceSelection(DeviceDirection direction) const;
    // Stores the chosen row's tag as it is ("" for System Default).
    void chooseDevice(DeviceDirection direction, const QString &tag);
    // The output picker was opened: both lists are read afresh.
    void outputPickerTapped();
    // The last failure to route playback; shown under the pickers.
    std::optional<QString> routingFailureMessage() const;
    // Traces, once per stretch of unavailability, a stored device that the
    // picker shows as "System Default".
    // `only`: check that picker alone (else both).
    void logUnavailablePickerFallbacks(const QString &reason, std::optional<DeviceDirection> only = std::nullopt);

    // --- Output format
    static const QList<ChoiceRow> &formatRows();
    static const QList<ChoiceRow> &mp3QualityRows();
    static const QList<ChoiceRow> &wavBitDepthRows();
    static const QList<ChoiceRow> &wavSampleRateRows();
    QString audioFormat() const;
    QString mp3Quality() const;
    QString wavBitDepth() const;
    QString wavSampleRate() const;
    void setAudioFormat(const QString &tag);
    void setMp3Quality(const QString &tag);
    void setWavBitDepth(const QString &tag);
    void setWavSampleRate(const QString &tag);
    // The quality picker for "mp3"; bit depth, sample rate and the plan
    // caption for any other stored value.
    bool showsMP3Controls() const;
    // The sample-rate tip, with the WAV controls while a DAW runs.
    bool showsDAWTip() const;

    // --- Permissions
    bool microphoneGranted() const;
    void requestMicrophone();
    bool useAppleIntelligenceForTags() const;
    // Turning it on prepares the on-device model when it can be used.
    void setUseAppleIntelligenceForTags(bool use);
    IntelligenceAvailability intelligenceAvailability() const { return intelligenceAvailability_; }
    bool intelligenceToggleEnabled() const;
    // Why the toggle is disabled; none while the model is available.
    std::optional<QString> intelligenceNote() const;

    static QString wavPlanCaption();
    static QString dawTipCaption();
    static QString intelligenceDescription();

signals:
    // Something the form shows may have changed.
    void changed();

private:
    QString storedDeviceUID(DeviceDirection direction) const;
    bool isUnavailable(DeviceDirection direction, const QString &uid) const;
    void setStoredString(const char *key, const QString &current, const QString &value);
    void deviceListsChanged();

    DAWManager &dawManager_;
    Preferences &preferences_;
    AudioDeviceMonitor &monitor_;
    OutputRoutingDiagnostics &diagnostics_;
    SettingsSources sources_;
    PermissionChecker *checker_;
    IntelligenceAvailability intelligenceAvailability_;
    std::optional<QString> lastLoggedUnavailableInputPickerUID_;
    std::optional<QString> lastLoggedUnavailableOutputPickerUID_;
    QStringList inputUIDs_;
    QStringList outputUIDs_;
    bool listCheckScheduled_ = false;
};

} // namespace quillora
