#pragma once

// Stand-ins for the voice chooser's catalogue and preview player: each
// request waits until the test answers it, in any order, and every call is
// recorded. And the ids of a list of entries, as the tests compare them.

#include "voices/VoiceCatalogService.h"
#include "voices/VoicePreviewService.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <functional>

namespace quillora::test {

inline QStringList ids(const QList<VoiceCatalogEntry> &entries)
{
    QStringList out;
    for (const VoiceCatalogEntry &entry : entries)
        out << entry.id;
    return out;
}

class ScriptedCatalog final : public VoiceCatalogService {
public:
    void fetchVoices(FetchCompletion done) override { pending.push_back(std::move(done)); }

    // Answers the oldest waiting fetch.
    void answer(FetchResult result)
    {
        FetchCompletion done = std::move(pending.front());
        pending.pop_front();
        done(std::move(result));
    }

    std::deque<FetchCompletion> pending;
};

class ScriptedPreviewService final : public VoicePreviewService {
public:
    struct Request {
        QString voiceID;
        QString voiceName;
        CancellationToken cancellation;
        std::function<void()> onCompletion;
        std::function<void(PlayResult)> started;
    };

    void play(const QString &voiceID, const QString &voiceName, const CancellationToken &cancellation,
              std::function<void()> onCompletion, std::function<void(PlayResult)> started) override
    {
        log << QStringLiteral("play ") + voiceID;
        requests.append({voiceID, voiceName, cancellation, std::move(onCompletion), std::move(started)});
    }
    void stop() override { log << QStringLiteral("stop"); }
    double currentProgress() const override { return progress; }
    void clearCache() override { log << QStringLiteral("clearCache"); }

    // The request for the voice made last.
    Request &request(const QString &voiceID)
    {
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            if (requests[i].voiceID == voiceID)
                return requests[i];
        }
        qFatal("no preview was requested for that voice");
    }
    void sound(const QString &voiceID, int sampleRateHz = 48000)
    {
        Request &r = request(voiceID);
        r.started(PreviewPlaybackInfo{sampleRateHz, r.voiceName});
    }
    void fail(const QString &voiceID, const QString &description)
    {
        request(voiceID).started(failure(VoicePreviewError::failed(description)));
    }
    void finishNaturally(const QString &voiceID) { request(voiceID).onCompletion(); }

    QStringList log;
    QList<Request> requests;
    double progress = 0;
};

} // namespace quillora::test
