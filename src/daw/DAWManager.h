#pragma once

#include "daw/DAWSpotTypes.h"
#include "daw/LogicProSpotter.h"
#include "daw/ProToolsSpotter.h"
#include "model/SpotOutputMode.h"
#include "platform/Result.h"
#include "platform/system/RunningApplications.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

namespace quillora {

class Clock;

// The spotting service: knows which supported DAW runs, follows programs
// starting and quitting, and hands files to that DAW's sender. One lives in
// the application, one in each project window and one in the settings
// window; they share nothing (each sender asks for automation permission on
// its own first spot). GUI thread only; spotting runs synchronously on it.
class DAWManager : public QObject {
    Q_OBJECT

public:
    using SpotError = quillora::SpotError;

    // Joins the audio of several lines into one clip: the joined file and
    // the region name of the lines together, or the description of why the
    // join failed.
    using JoinClips = std::function<Result<DAWSpotItem, QString>(const QList<DAWSpotItem> &lineClips)>;

    // Detects the running DAW at once and then follows the running
    // applications of RunningApplications::shared().
    explicit DAWManager(QObject *parent = nullptr);
    // The clock dates the copies staged for Logic Pro.
    explicit DAWManager(Clock &clock, QObject *parent = nullptr);
    ~DAWManager() override;

    // The DAW spots go to: Pro Tools when it runs (also when Logic Pro runs
    // too), else Logic Pro when it runs, else none.
    std::optional<DAWType> connectedDAW() const { return connectedDAW_; }

    // Looks again for a running DAW. Never fails: a failed look-up means
    // the DAW does not run.
    void refreshConnectedDAW();

    // Spots the items one after the other from start position 0 into the
    // connected DAW. No DAW: noDAWRunning (also for an empty list); an empty
    // list: noAudioFile. The sender's failures pass through unchanged; the
    // items before a failed one stay in the DAW. The manager trusts
    // connectedDAW: a DAW that quit since is found out by its sender.
    Outcome<SpotFailure> spot(const QList<DAWSpotItem> &items);

    // Spots one file at start position 0 with the connected DAW's sender;
    // noDAWRunning without one.
    Outcome<SpotFailure> spotFile(const QString &filePath, const QString &regionName);

    // The spot command for the selected lines: `lineClips` holds one item
    // per line in script order (its audio file and its clip name). One line
    // is spotted alone, in either mode. Several lines: Individual spots them
    // back to back; Continuous first asks `join` for one joined clip (a
    // failure of the join sends nothing) and spots that alone.
    Outcome<SpotFailure> spotSelection(const QList<DAWSpotItem> &lineClips, SpotOutputMode mode,
                                       const JoinClips &join);

    // The Pro Tools sender, for spotting one file at a start position of
    // one's own.
    ProToolsSpotter &proToolsBridge() { return proToolsBridge_; }

signals:
    void connectedDAWChanged();

private:
    void startObservingWorkspace();
    void setConnectedDAW(std::optional<DAWType> daw);

    std::optional<DAWType> connectedDAW_;
    QMetaObject::Connection launchObserver_;
    QMetaObject::Connection terminateObserver_;
    ProToolsSpotter proToolsBridge_;
    LogicProSpotter logicSpotter_;
};

} // namespace quillora
