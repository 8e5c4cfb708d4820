#pragma once

#include "document/ProjectController.h"
#include "model/Project.h"
#include "model/ProjectStore.h"

#include <QElapsedTimer>

#include <algorithm>

namespace quillora::bench {

// The project of a long production: 5,000 lines in 20 tabs with 2 takes a
// line (several MB as a project file); `lineCount` lines instead for a
// project that is larger still, `tabCount` tabs for longer or shorter tabs,
// `takesPerLine` takes (the last one active).
Project makeLargeProject(int lineCount = 5000, int tabCount = 20, int takesPerLine = 2);

// That project as a project folder at `folder`; prints why when it cannot be
// made.
std::optional<StoredProject> createLargeProjectFolder(const QString &folder, int lineCount = 5000,
                                                      int tabCount = 20, int takesPerLine = 2);

// A take as the service's audio becomes one: a 48 kHz 24-bit mono WAV file
// of `seconds` of a tone that swells and fades.
bool writeTake(const QString &path, double seconds);

// Every line's active take as a file of its own: hard links of one take.
bool linkActiveTakes(const StoredProject &stored, const QString &take);

// The large project as `name` in `parent` (a folder that outlives it), every
// line's active take a `takeSeconds` take of its own (hard links of one
// take written beside it); prints why when it cannot be made.
std::optional<StoredProject> createLargeProjectWithTakes(const QString &parent, const QString &name, int lineCount,
                                                         int tabCount, int takesPerLine, double takeSeconds);

// Processor time of the calling thread so far, in ms: what the GUI thread
// spends whatever else the machine runs.
double threadProcessorMilliseconds();

// Gives every line of the controller's project the runtime state of a line
// with audio: its active take's file and a 200-bar waveform of its own, as
// extraction leaves them.
void giveEveryLineAWaveform(ProjectController &controller, const QString &folder);

// The best time of `rounds` runs of `step`, in seconds; -1 when a run fails.
template <typename Step>
double bestSeconds(int rounds, Step step)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!step())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace quillora::bench
