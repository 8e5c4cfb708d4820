#pragma once

// What every test of the speech-service client sets up: preferences that
// point the client at a loopback stand-in of the service, an in-memory
// keychain, an empty breadcrumb trail, clocks that move only when told (one
// for retries and usage re-reads, one for transfer time-outs), and a caches
// folder of its own (tests run side by side in one environment).

#include "platform/files/OrderedDiskWork.h"
#include "platform/system/Breadcrumbs.h"
#include "platform/system/Keychain.h"
#include "platform/system/Preferences.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeKeychain.h"
#include "service/ElevenLabsService.h"
#include "service/KeychainHelper.h"
#include "support/EventWait.h"
#include "support/LoopbackSpeechService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace quillora::test {

inline const QString validKey = QStringLiteral("sk_3f9a1c7e5b2d4f60a8c1e9b7d5f3a2c4e6b8d0f1a3c5e7b9");

// The voice the generation and preview tests speak with.
inline const QString voiceId = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
inline const QString ttsPath = QStringLiteral("/v1/text-to-speech/") + voiceId;

// What the client says of a reply cut short, and of one that showed no end.
inline const QString cutOffText = QStringLiteral("The connection to the server closed before the whole reply arrived.");
inline const QString unprovenText =
    QStringLiteral("The server's reply came without a sign of where it ended, so it could be incomplete.");

// Stores the output format the generation requests read.
inline void storeSettings(const OutputFormatSettings &settings)
{
    Preferences &preferences = Preferences::shared();
    preferences.setString(PreferenceKey::audioFormat, rawValue(settings.format));
    preferences.setString(PreferenceKey::mp3Quality, rawValue(settings.mp3Quality));
    preferences.setString(PreferenceKey::wavBitDepth, rawValue(settings.wavBitDepth));
    preferences.setString(PreferenceKey::wavSampleRate, rawValue(settings.wavSampleRate));
}

// "METHOD /target" for every request the stand-in saw, in order.
inline QStringList targets(const LoopbackSpeechService &server)
{
    QStringList list;
    for (const RecordedRequest &request : server.requests())
        list.append(QString::fromUtf8(request.method + ' ' + request.target));
    return list;
}

struct ServiceTestFixture {
    QTemporaryDir dir;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    LoopbackSpeechService server;
    FakeClock clock;
    // The clients' transfer time-outs: still unless a test moves it.
    FakeClock transferClock;
    QByteArray previousCacheHome;

    ServiceTestFixture()
    {
        server.listen();
        server.setAcceptedKeys({validKey});
        previousCacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
        preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
        preferences->setString(PreferenceKey::speechServiceBaseURL, server.baseURL());
        Preferences::setShared(preferences);
        Keychain::setShared(keychain);
        Breadcrumbs::clear();
    }

    ~ServiceTestFixture()
    {
        Preferences::setShared(nullptr);
        Keychain::setShared(nullptr);
        qputenv("XDG_CACHE_HOME", previousCacheHome);
    }

    // The files now in the client's caches folder, by name.
    // What the caches folder holds once the disk thread has done what it
    // was asked (a reply's file goes there after its completion).
    QStringList cachedFiles() const
    {
        OrderedDiskWork::drain();
        return QDir(StandardLocations::cachesFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // `transport`: the process's own when null.
    std::unique_ptr<ElevenLabsService> makeService(bool loadStoredKey = false, HttpTransport *transport = nullptr)
    {
        auto service = std::make_unique<ElevenLabsService>(loadStoredKey, transport, &clock);
        service->setTransferClock(&transferClock);
        return service;
    }

    // Moves the transfer clock on by `step` until `arrived` holds, giving
    // the transfer a moment between steps; false after `steps` steps.
    bool advanceTransfersUntil(std::chrono::milliseconds step, const std::function<bool()> &arrived, int steps = 20)
    {
        for (int i = 0; i < steps; ++i) {
            if (waitUntil(arrived, 100))
                return true;
            transferClock.advance(step);
        }
        return waitUntil(arrived);
    }

    // A client connected to the stand-in, whose account has used `count`
    // characters; none when it could not connect. The requests of the
    // connection are cleared from the stand-in's record.
    std::unique_ptr<ElevenLabsService> connectedService(qint64 count = 1000, HttpTransport *transport = nullptr)
    {
        server.setCharacterCount(count);
        auto client = makeService(false, transport);
        client->setApiKey(validKey);
        bool done = false;
        client->connect(true, [&] { done = true; });
        if (!waitUntil([&] { return done; }) || !client->isAuthenticated())
            return nullptr;
        server.clearRequests();
        return client;
    }

    std::optional<QByteArray> storedKey() const
    {
        return keychain->item(QString::fromLatin1(KeychainHelper::service), ElevenLabsService::keychainKey());
    }
    void storeKey(const QByteArray &key)
    {
        keychain->setItem(QString::fromLatin1(KeychainHelper::service), ElevenLabsService::keychainKey(), key);
    }
};

// The outcome of an asynchronous call, once it arrived.
template <typename T>
struct Arrival {
    std::optional<T> value;
    bool arrived() const { return value.has_value(); }
    auto setter()
    {
        return [this](T result) { value = std::move(result); };
    }
};

// The take formats tests ask for: WAV asks for raw PCM at 44.1 kHz, MP3 for
// MP3.
inline OutputFormatSettings takeFormat(bool pcm)
{
    OutputFormatSettings settings;
    settings.format = pcm ? OutputAudioFormat::Wav : OutputAudioFormat::Mp3;
    settings.wavSampleRate = WAVSampleRate::Rate44100;
    settings.wavBitDepth = WAVBitDepth::Bit16;
    settings.mp3Quality = MP3Quality::Kbps128;
    return settings;
}

} // namespace quillora::test
