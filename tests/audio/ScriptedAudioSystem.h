#pragma once

#include "audio/AudioDeviceInfo.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeAudioHardware.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quillora::test {

// A scripted audio system for one test: the shared audio hardware is a
// FakeAudioHardware and the shared preferences live in a temporary folder,
// both put back when this goes.
struct ScriptedAudioSystem {
    QTemporaryDir folder;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<FakeAudioHardware> hardware = std::make_shared<FakeAudioHardware>();

    ScriptedAudioSystem()
        : preferences(std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini"))))
    {
        Preferences::setShared(preferences);
        AudioHardware::setShared(hardware);
    }
    ~ScriptedAudioSystem()
    {
        AudioHardware::setShared(nullptr);
        Preferences::setShared(nullptr);
    }
    QString preferencesFile() const { return folder.filePath(QStringLiteral("preferences.ini")); }
};

inline QStringList uidsOf(const QList<AudioDeviceInfo> &devices)
{
    QStringList uids;
    for (const AudioDeviceInfo &device : devices)
        uids << device.uid;
    return uids;
}

} // namespace quillora::test
