#pragma once

#include "platform/system/SoftwareUpdater.h"

#include <QObject>

#include <memory>


namespace quillora {

class Preferences;
struct AlertRequest;

// The application's updater, started when made, and the part that tells the
// user how each check ended (an alert). Nothing is ever downloaded or run.
//
// GUI thread only.
class UpdaterController : public QObject {
    Q_OBJECT

public:
    // Over the version feed of the preferences (the shared ones when null);
    // `currentVersion` is this release's number.
    explicit UpdaterController(const QString &currentVersion, Preferences *preferences = nullptr,
                               QObject *parent = nullptr);
    // Over a given updater (tests); it must outlive the controller.
    explicit UpdaterController(SoftwareUpdater &updater, QObject *parent = nullptr);
    ~UpdaterController() override;

    SoftwareUpdater &updater() { return *updater_; }

    // The alert that tells how a check ended.
    static AlertRequest alertFor(const UpdateCheckOutcome &outcome);

private:
    void report(const UpdateCheckOutcome &outcome);

    std::unique_ptr<SoftwareUpdater> ownUpdater_;
    SoftwareUpdater *updater_;
};

} // namespace quillora
