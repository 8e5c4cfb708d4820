#pragma once

#include "platform/system/SoftwareUpdater.h"

namespace quillora {

// An updater a test drives: it says whether a check may start, counts the
// checks asked for, and reports the outcome the test gives.
class ScriptedSoftwareUpdater final : public SoftwareUpdater {
public:
    int checkCount = 0;

    bool canCheckForUpdates() const override { return canCheck_; }
    void checkForUpdates() override
    {
        if (canCheck_)
            ++checkCount;
    }

    void setCanCheckForUpdates(bool canCheck)
    {
        if (canCheck == canCheck_)
            return;
        canCheck_ = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    }
    void finishCheck(const UpdateCheckOutcome &outcome) { emit checkFinished(outcome); }

private:
    bool canCheck_ = false;
};

} // namespace quillora
