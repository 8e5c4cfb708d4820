#pragma once

#include "document/LineRuntimeState.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quillora {

// Reads waveforms on the utility pool for one owner. Jobs wait in one queue
// that a few pool tasks drain (never more at once than the pool has
// threads), and what they read goes back in bulk: one queued reply carries
// everything finished since the owner last took its results. So opening a
// project of many lines costs a handful of pool tasks and few events, not
// one of each per line. Jobs asked for in a hurry (a row being shown) go
// before the others, the latest asked first.
//
// A pool task hands its thread back to the pool now and then (it queues a
// successor), so other utility work is never held up behind a long queue.
// Owner's thread only, but for the extractor, which runs on pool threads.
class WaveformExtractionQueue {
public:
    using Extractor = std::function<QList<float>(const QString &path, int barCount)>;

    struct Job {
        WaveformExtractionKey key;
        QString path;
        // A file the document names is read only when it is a regular file
        // itself (a link in its place is not followed); a file the runtime
        // recorded is read whatever kind of item is there.
        bool followsLinks = false;
    };

    struct Result {
        WaveformExtractionKey key;
        QString path;
        // Whether the file was there to be read; bars are empty when it was
        // not, or when it gave none.
        bool found = false;
        QList<float> bars;
    };

    using Deliver = std::function<void(const QList<Result> &results)>;

    // `deliver` runs on the owner's thread and only while the owner (a
    // QObject) lives.
    WaveformExtractionQueue(QObject *owner, Extractor extractor, int barCount, Deliver deliver);
    // Drops the jobs not started; those reading finish, and their results go
    // nowhere.
    ~WaveformExtractionQueue();
    WaveformExtractionQueue(const WaveformExtractionQueue &) = delete;
    WaveformExtractionQueue &operator=(const WaveformExtractionQueue &) = delete;

    // Queues jobs; at most one per key may wait (the caller keeps track).
    void add(QList<Job> jobs, bool hurried);
    // Moves the waiting job of the key before every other (nothing when it is
    // being read or was never queued).
    void hurry(const WaveformExtractionKey &key);
    // Drops every job not started yet.
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace quillora
