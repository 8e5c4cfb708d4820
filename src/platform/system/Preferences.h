#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace quillora {

// Every preference key of the application. No default is registered with
// the store: each reader below supplies the key's one default.
namespace PreferenceKey {
inline constexpr auto appearance = "appearance";
inline constexpr auto inputDeviceUID = "inputDeviceUID";
inline constexpr auto outputDeviceUID = "outputDeviceUID";
inline constexpr auto audioFormat = "audioFormat";
inline constexpr auto mp3Quality = "mp3Quality";
inline constexpr auto wavBitDepth = "wavBitDepth";
inline constexpr auto wavSampleRate = "wavSampleRate";
inline constexpr auto useAppleIntelligenceForTags = "useAppleIntelligenceForTags";
inline constexpr auto uiScale = "uiScale";
inline constexpr auto hasCompletedFirstRunSetup = "hasCompletedFirstRunSetup";
inline constexpr auto showWelcomeOnEmptyState = "showWelcomeOnEmptyState";
inline constexpr auto initialToolTipDelay = "NSInitialToolTipDelay";
inline constexpr auto newProjectLocationSelection = "newProjectLocationSelection";
inline constexpr auto newProjectRecentLocationPaths = "newProjectRecentLocationPaths";
// Scheme and host of the speech service's API; tests point it at their
// loopback stand-in.
inline constexpr auto speechServiceBaseURL = "speechServiceBaseURL";
// Address of the version feed that "Check for Updates…" reads; empty (the
// default) means no feed, and then nothing is ever asked.
inline constexpr auto updateFeedURL = "updateFeedURL";
// Where crash reports go; empty (the default) means nowhere.
inline constexpr auto crashReporterEndpoint = "crashReporterEndpoint";
// The local model server that classifies tags (a loopback address), and the
// model it is asked for; an empty name means the server's first model.
inline constexpr auto languageModelServerURL = "languageModelServerURL";
inline constexpr auto languageModelName = "languageModelName";
// Keys kept by their owning areas; listed here so that no key is reused.
inline constexpr auto recentProjects = "recentProjects";
inline constexpr auto pendingInputRouteRestoreDeviceUID = "pendingInputRouteRestoreDeviceUID";
inline constexpr auto pendingInputRouteTargetDeviceUID = "pendingInputRouteTargetDeviceUID";
inline constexpr auto multiLineSpotOutputMode = "multiLineSpotOutputMode";
inline constexpr auto voiceFavorites = "voiceFavorites";
inline constexpr auto voiceRecents = "voiceRecents";
inline constexpr auto tagClassificationCache = "tagClassificationCache";
inline constexpr auto pronunciationMode = "pronunciationMode";
} // namespace PreferenceKey

// Announces every change of a stored preference, whichever window or thread
// wrote it: `changed(key)` is emitted by the writing thread once the new value
// is stored (only when it differs from the old one). Observers connect with a
// context object of their own thread and are called there.
class PreferenceChanges : public QObject {
    Q_OBJECT

public:
    static PreferenceChanges &shared();

signals:
    void changed(const QString &key);

private:
    PreferenceChanges() = default;
};

// The user's preferences: one typed layer over QSettings. Strings, Booleans,
// numbers, string lists and data are stored in their own forms; a write is on
// disk when the setter returns, so a crash right after it loses nothing.
// Thread-safe.
class Preferences {
public:
    enum class Appearance { Auto, Light, Dark };

    // Over the user's own settings file ("Quillora/Quillora" in the user's
    // configuration folder).
    Preferences();
    // Over the given INI file (tests and tools).
    explicit Preferences(const QString &iniFile);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // The process-wide store; setShared() replaces it (tests), nullptr restores.
    static Preferences &shared();
    static void setShared(std::shared_ptr<Preferences> preferences);

    // --- Generic readers: the stored value, or the reader's default when the
    // key is absent. A Bool that is present but cannot be read as one reads as
    // false; a number that cannot be read reads as 0.
    bool contains(const char *key) const;
    std::optional<QString> string(const char *key) const;
    QString string(const char *key, const QString &absentDefault) const;
    bool boolean(const char *key, bool absentDefault = false) const;
    double number(const char *key, double absentDefault) const;
    std::optional<qint64> integer(const char *key) const;
    QStringList stringList(const char *key) const;
    std::optional<QByteArray> data(const char *key) const;
    // A dictionary with its values as stored; nullopt when the key is absent
    // or holds something else.
    std::optional<QVariantMap> dictionary(const char *key) const;

    // Each answers whether the value is on disk. When it is not (a full
    // disk, a settings file that cannot be written) the value holds only
    // until the process ends; the failure is printed, and the first of a run
    // of failures goes to the write-failure handler.
    bool setString(const char *key, const QString &value);
    bool setBoolean(const char *key, bool value);
    bool setNumber(const char *key, double value);
    bool setInteger(const char *key, qint64 value);
    bool setStringList(const char *key, const QStringList &value);
    bool setData(const char *key, const QByteArray &value);
    bool setDictionary(const char *key, const QVariantMap &value);
    bool remove(const char *key);
    // Told the settings file's path when writing starts to fail (again after
    // a write that succeeded); called on the writing thread.
    static void setWriteFailureHandler(std::function<void(const QString &settingsFile)> handler);

    // --- The table's keys with their defaults.
    QString appearance() const;              // "auto"
    Appearance appearanceMode() const;       // unknown values behave as Auto
    QString inputDeviceUID() const;          // "" = system default input
    QString outputDeviceUID() const;         // "" = system default output
    QString audioFormat() const;             // "mp3"
    QString mp3Quality() const;              // "192"
    QString wavBitDepth() const;             // "24"
    QString wavSampleRate() const;           // "48000"
    bool useAppleIntelligenceForTags() const; // false
    double uiScale() const;                  // 1.0, as stored (not clamped)
    bool hasCompletedFirstRunSetup() const;  // false
    bool showWelcomeOnEmptyState() const;    // true when absent
    std::optional<qint64> initialToolTipDelay() const; // absent: the toolkit's own
    QString newProjectLocationSelection() const; // "default"
    QStringList newProjectRecentLocationPaths() const; // empty
    QString multiLineSpotOutputMode() const; // "continuous"
    QString speechServiceBaseURL() const;    // "https://api.elevenlabs.io"
    QString updateFeedURL() const;           // "" = no update feed
    QString crashReporterEndpoint() const;   // "" = reports go nowhere
    QString languageModelServerURL() const;  // "http://127.0.0.1:11434"
    QString languageModelName() const;       // "" = the server's first model

    // The readers of a stored device choice: nullopt for an absent key and
    // for the empty string alike (both mean the system default device).
    std::optional<QString> persistedString(const char *key) const;
    std::optional<QString> persistedInputDeviceUID() const;
    std::optional<QString> persistedOutputDeviceUID() const;

private:
    bool write(const char *key, const QVariant &value);

    mutable std::mutex mutex_;
    bool lastWriteFailed_ = false;
    std::unique_ptr<QSettings> settings_;
};

} // namespace quillora
