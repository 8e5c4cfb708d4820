/*
 * Reads and writes the user's preferences through one QSettings object guarded by a mutex, with
 * one process-wide instance. Each typed reader takes the lock, fetches the raw QVariant and turns
 * it into its type. It falls back to the caller's default only when the key is absent. Every
 * setter funnels into write(), which stores the value and syncs it to disk at once. write() then
 * emits PreferenceChanges::changed for a real change and reports the first failure of a run to a
 * handler shared by every instance.
 */
#include "platform/system/Preferences.h"

#include "platform/SharedInstance.h"
#include "platform/files/TemporaryLeftovers.h"
#include "platform/logging/StandardOutput.h"

#include <QSettings>
#include <QVariant>

namespace quillora {

namespace {

// A function-local static, built on first use, so the slot exists even for a caller that asks
// during static initialisation.
SharedInstance<Preferences> &preferencesInstance()
{
    static SharedInstance<Preferences> instance;
    return instance;
}

// Keys are decoded as Latin-1, so each byte of the key becomes one character.
QString keyString(const char *key)
{
    return QString::fromLatin1(key);
}

// A Bool as the user-defaults store reads one: Booleans, numbers and the
// texts "true"/"yes"/"1" and "false"/"no"/"0"; anything else is unreadable.
std::optional<bool> readBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Any nonzero number counts as true: 2 and 0.5 read as true, 0 and 0.0 as false.
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes" || text == u"1")
            return true;
        if (text == u"false" || text == u"no" || text == u"0")
            return false;
        // Text that is none of the six words but parses as a number follows the numeric rule, so "
        // 2.5 " reads as true and "0.00" as false, while "maybe" is unreadable.
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return number != 0.0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

PreferenceChanges &PreferenceChanges::shared()
{
    // Never destroyed: writes may come late in the process's exit.
    static PreferenceChanges *changes = new PreferenceChanges;
    return *changes;
}

// The native store for the user scope, with organisation and application name both "Quillora".
Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Quillora"), QStringLiteral("Quillora")))
{
}

Preferences::Preferences(const QString &iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

Preferences::~Preferences() = default;

Preferences &Preferences::shared()
{
    return preferencesInstance().get([] { return std::make_shared<Preferences>(); });
}

void Preferences::setShared(std::shared_ptr<Preferences> preferences)
{
    preferencesInstance().set(std::move(preferences));
}

bool Preferences::contains(const char *key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(keyString(key));
}

std::optional<QString> Preferences::string(const char *key) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    if (!value.isValid())
        return std::nullopt;
    // A list or data is not a string, whatever it converts to.
    switch (value.typeId()) {
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QByteArray:
        return std::nullopt;
    default:
        // Any other stored type is converted, so a stored 42 or true reads as the text "42" or
        // "true".
        return value.toString();
    }
}

QString Preferences::string(const char *key, const QString &absentDefault) const
{
    // Also falls back to absentDefault when the value is a list, map or data, since string(key)
    // answers nullopt for those too.
    return string(key).value_or(absentDefault);
}

bool Preferences::boolean(const char *key, bool absentDefault) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    if (!value.isValid())
        return absentDefault;
    // A present but unreadable value gives false whatever absentDefault says: with absentDefault
    // true, a stored "maybe" still reads as false.
    return readBool(value).value_or(false);
}

double Preferences::number(const char *key, double absentDefault) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    if (!value.isValid())
        return absentDefault;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A present value that does not convert, such as the text "abc", reads as 0.0 rather than
    // absentDefault.
    return ok ? number : 0.0;
}

std::optional<qint64> Preferences::integer(const char *key) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // Present but unconvertible reads as 0, not nullopt, so nullopt means only that the key is
    // absent.
    return ok ? std::optional<qint64>(number) : std::optional<qint64>(0);
}

QStringList Preferences::stringList(const char *key) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    // Accepts a native string list, a list whose every item is a string, or a single string; a
    // list with even one non-string item, such as ["a", 3], yields an empty list as a whole.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QString)
                return {};
            out.append(item.toString());
        }
        return out;
    }
    // QSettings stores a one-element list as a plain value in INI files.
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    // An absent key or any other type gives an empty list, which cannot be told apart from a
    // stored empty one.
    return {};
}

std::optional<QByteArray> Preferences::data(const char *key) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    // Only a value stored as bytes counts; a string is not converted to data.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QVariantMap> Preferences::dictionary(const char *key) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(keyString(key));
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

namespace {
// A lock of its own, apart from each instance's mutex_, since one handler serves every Preferences
// object.
std::mutex failureHandlerMutex;
std::function<void(const QString &)> &failureHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}
} // namespace

void Preferences::setWriteFailureHandler(std::function<void(const QString &settingsFile)> handler)
{
    std::lock_guard lock(failureHandlerMutex);
    failureHandler() = std::move(handler);
}

// Stores value under key, or removes the key when value is invalid, and answers whether the result
// reached the disk. Store and sync run under mutex_; the change signal and the failure handler run
// after it is released.
bool Preferences::write(const char *key, const QVariant &value)
{
    const QString name = keyString(key);
    bool firstFailure = false;
    bool changed = false;
    bool written = false;
    QString file;
    {
        std::lock_guard lock(mutex_);
        // QSettings keeps the first error for good: after a failed write a
        // fresh one over the same file, holding what this one holds in
        // memory, tells whether the next write lands.
        if (settings_->status() != QSettings::NoError) {
            // The fresh object reads the file as it is now, and the two loops make it mirror
            // memory: keys found only on disk are dropped, and every key held in memory is copied
            // across.
            auto fresh = std::make_unique<QSettings>(settings_->fileName(), settings_->format());
            const QStringList kept = settings_->allKeys();
            for (const QString &stale : fresh->allKeys()) {
                if (!kept.contains(stale))
                    fresh->remove(stale);
            }
            for (const QString &keptName : kept)
                fresh->setValue(keptName, settings_->value(keptName));
            settings_ = std::move(fresh);
        }
        const QVariant old = settings_->value(name);
        // An invalid value means removal, so removing an absent key (both invalid) or writing an
        // equal value leaves changed false and emits nothing, while writing "dark" over "light"
        // sets it.
        changed = old.isValid() != value.isValid() || (value.isValid() && old != value);
        if (value.isValid())
            settings_->setValue(name, value);
        else
            settings_->remove(name);
        // The write waits on QSettings' lock file: one that a process killed
        // while writing left would hold it (and the window) for half a minute.
        TemporaryLeftovers::removeAbandonedLockFile(settings_->fileName() + QStringLiteral(".lock"));
        settings_->sync();
        // A full disk or a folder that cannot be written: the value lives
        // only in memory and would be gone at the next launch.
        written = settings_->status() == QSettings::NoError;
        // Only the switch from success to failure counts as first: for the results fail, fail, ok,
        // fail, the handler is called on the first and fourth writes only.
        firstFailure = !written && !lastWriteFailed_;
        lastWriteFailed_ = !written;
        if (!written)
            file = settings_->fileName();
    }
    // Outside the lock: an observer may read the preferences at once. The
    // value is in force (in memory) even when it could not be written.
    if (changed)
        emit PreferenceChanges::shared().changed(name);
    if (written)
        return true;
    // Printed on every failed write, unlike the handler call below.
    StandardOutput::printLine(QStringLiteral("[Preferences] Failed to write the settings file: ") + file);
    if (firstFailure) {
        // The handler is copied under its lock and called after the lock is released, so a handler
        // that calls setWriteFailureHandler does not block on the same mutex.
        std::function<void(const QString &)> handler;
        {
            std::lock_guard lock(failureHandlerMutex);
            handler = failureHandler();
        }
        if (handler)
            handler(file);
    }
    return false;
}

// Each setter hands its value to write() as a QVariant of that C++ type, which is the form
// QSettings stores.
bool Preferences::setString(const char *key, const QString &value) { return write(key, value); }
bool Preferences::setBoolean(const char *key, bool value) { return write(key, value); }
bool Preferences::setNumber(const char *key, double value) { return write(key, value); }
bool Preferences::setInteger(const char *key, qint64 value) { return write(key, value); }
bool Preferences::setStringList(const char *key, const QStringList &value) { return write(key, value); }
bool Preferences::setData(const char *key, const QByteArray &value) { return write(key, value); }
bool Preferences::setDictionary(const char *key, const QVariantMap &value) { return write(key, value); }
// An invalid QVariant tells write() to remove the key.
bool Preferences::remove(const char *key) { return write(key, QVariant()); }

QString Preferences::appearance() const
{
    return string(PreferenceKey::appearance, QStringLiteral("auto"));
}

// An exact, case-sensitive match on the stored text, so "Dark" or "sepia" fall through to Auto.
Preferences::Appearance Preferences::appearanceMode() const
{
    const QString value = appearance();
    if (value == u"light")
        return Appearance::Light;
    if (value == u"dark")
        return Appearance::Dark;
    return Appearance::Auto;
}

QString Preferences::inputDeviceUID() const { return string(PreferenceKey::inputDeviceUID, QString()); }
QString Preferences::outputDeviceUID() const { return string(PreferenceKey::outputDeviceUID, QString()); }
QString Preferences::audioFormat() const { return string(PreferenceKey::audioFormat, QStringLiteral("mp3")); }
QString Preferences::mp3Quality() const { return string(PreferenceKey::mp3Quality, QStringLiteral("192")); }
QString Preferences::wavBitDepth() const { return string(PreferenceKey::wavBitDepth, QStringLiteral("24")); }
QString Preferences::wavSampleRate() const { return string(PreferenceKey::wavSampleRate, QStringLiteral("48000")); }
bool Preferences::useAppleIntelligenceForTags() const { return boolean(PreferenceKey::useAppleIntelligenceForTags, false); }
double Preferences::uiScale() const { return number(PreferenceKey::uiScale, 1.0); }
bool Preferences::hasCompletedFirstRunSetup() const { return boolean(PreferenceKey::hasCompletedFirstRunSetup, false); }
bool Preferences::showWelcomeOnEmptyState() const { return boolean(PreferenceKey::showWelcomeOnEmptyState, true); }
std::optional<qint64> Preferences::initialToolTipDelay() const { return integer(PreferenceKey::initialToolTipDelay); }

QString Preferences::newProjectLocationSelection() const
{
    return string(PreferenceKey::newProjectLocationSelection, QStringLiteral("default"));
}

QStringList Preferences::newProjectRecentLocationPaths() const
{
    return stringList(PreferenceKey::newProjectRecentLocationPaths);
}

QString Preferences::multiLineSpotOutputMode() const
{
    return string(PreferenceKey::multiLineSpotOutputMode, QStringLiteral("continuous"));
}

QString Preferences::speechServiceBaseURL() const
{
    return string(PreferenceKey::speechServiceBaseURL, QStringLiteral("https://api.elevenlabs.io"));
}

QString Preferences::updateFeedURL() const
{
    return string(PreferenceKey::updateFeedURL, QString());
}

QString Preferences::crashReporterEndpoint() const
{
    return string(PreferenceKey::crashReporterEndpoint, QString());
}

QString Preferences::languageModelServerURL() const
{
    return string(PreferenceKey::languageModelServerURL, QStringLiteral("http://127.0.0.1:11434"));
}

QString Preferences::languageModelName() const
{
    return string(PreferenceKey::languageModelName, QString());
}

// Built on string(key), so a list, map or data stored under the key also yields nullopt.
std::optional<QString> Preferences::persistedString(const char *key) const
{
    std::optional<QString> value = string(key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> Preferences::persistedInputDeviceUID() const
{
    return persistedString(PreferenceKey::inputDeviceUID);
}

std::optional<QString> Preferences::persistedOutputDeviceUID() const
{
    return persistedString(PreferenceKey::outputDeviceUID);
}

} // namespace quillora
