/*
 * Tracks which supported DAW is running and routes spot requests to its sender. The constructor
 * detects the DAW at once, then re-runs detection through queued connections whenever an
 * application launches or quits. connectedDAWChanged is emitted only when the result differs. Spot
 * calls check connectedDAW_ first, then go to logicSpotter_, which already reports a SpotFailure,
 * or to proToolsBridge_, whose SpotError is wrapped.
 */
#include "daw/DAWManager.h"

#include "daw/AppleEventHelpers.h"
#include "platform/system/Clock.h"

namespace quillora {

DAWManager::DAWManager(QObject *parent) : DAWManager(Clock::system(), parent) {}

DAWManager::DAWManager(Clock &clock, QObject *parent) : QObject(parent), logicSpotter_(clock)
{
    // Detection runs before observing starts, so connectedDAW() is valid as soon as the
    // constructor returns.
    refreshConnectedDAW();
    startObservingWorkspace();
}

DAWManager::~DAWManager() = default;

void DAWManager::refreshConnectedDAW()
{
    // allDAWTypes lists ProTools first, so it wins when both run; the loop returns at the first
    // match.
    for (const DAWType type : allDAWTypes) {
        if (runningDAWApplication(type)) {
            setConnectedDAW(type);
            return;
        }
    }
    setConnectedDAW(std::nullopt);
}

void DAWManager::setConnectedDAW(std::optional<DAWType> daw)
{
    // Equal values, including none to none, emit nothing, so launches of unrelated programs stay
    // silent.
    if (connectedDAW_ == daw)
        return;
    connectedDAW_ = daw;
    emit connectedDAWChanged();
}

void DAWManager::startObservingWorkspace()
{
    // Every program that starts or quits may be a DAW; the look-up runs on a
    // later turn of the event loop, never inside a spot, and not at all once
    // the manager is gone.
    RunningApplications &directory = RunningApplications::shared();
    launchObserver_ = connect(&directory, &RunningApplications::applicationLaunched, this,
                              &DAWManager::refreshConnectedDAW, Qt::QueuedConnection);
    terminateObserver_ = connect(&directory, &RunningApplications::applicationTerminated, this,
                                 &DAWManager::refreshConnectedDAW, Qt::QueuedConnection);
}

Outcome<SpotFailure> DAWManager::spot(const QList<DAWSpotItem> &items)
{
    if (!connectedDAW_)
        return failure(SpotFailure(SpotError::noDAWRunning()));
    if (items.isEmpty())
        return failure(SpotFailure(SpotError::noAudioFile()));
    if (*connectedDAW_ == DAWType::Logic)
        return logicSpotter_.spot(items);
    if (auto spotted = proToolsBridge_.spot(items); !spotted)
        return failure(SpotFailure(spotted.error()));
    return {};
}

Outcome<SpotFailure> DAWManager::spotFile(const QString &filePath, const QString &regionName)
{
    if (!connectedDAW_)
        return failure(SpotFailure(SpotError::noDAWRunning()));
    if (*connectedDAW_ == DAWType::Logic)
        return logicSpotter_.spot(filePath, regionName, 0);
    if (auto spotted = proToolsBridge_.spot(filePath, regionName, 0); !spotted)
        return failure(SpotFailure(spotted.error()));
    return {};
}

Outcome<SpotFailure> DAWManager::spotSelection(const QList<DAWSpotItem> &lineClips, SpotOutputMode mode,
                                               const JoinClips &join)
{
    // A single line goes to spotFile even in Continuous mode, so join is never called for it.
    if (lineClips.size() == 1)
        return spotFile(lineClips.first().filePath, lineClips.first().regionName);
    // An empty selection reaches spot(), which reports noDAWRunning or noAudioFile. join runs only
    // for two or more lines in Continuous mode.
    if (mode == SpotOutputMode::Individual || lineClips.isEmpty())
        return spot(lineClips);
    const Result<DAWSpotItem, QString> joined = join(lineClips);
    // A join failure gets the preparation prefix, and nothing reaches the DAW.
    if (!joined)
        return failure(SpotFailure::preparation(joined.error()));
    return spotFile(joined->filePath, joined->regionName);
}

} // namespace quillora
