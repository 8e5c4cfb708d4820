#pragma once

#include <QObject>

class QAction;

namespace quillora {

class SoftwareUpdater;

// Mirrors whether the updater can start a check now. Starts false, takes the
// updater's value at once and follows every change.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT

public:
    explicit CheckForUpdatesViewModel(SoftwareUpdater &updater, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return canCheckForUpdates_; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool canCheck);

    bool canCheckForUpdates_ = false;
};

// The "Check for Updates…" menu item: enabled only while the updater can
// start a check; choosing it starts one. The menu adds action().
class CheckForUpdatesView : public QObject {
    Q_OBJECT

public:
    // `updater` must outlive the view.
    explicit CheckForUpdatesView(SoftwareUpdater &updater, QObject *parent = nullptr);

    QAction *action() const { return action_; }
    CheckForUpdatesViewModel &viewModel() { return *viewModel_; }

private:
    SoftwareUpdater &updater_;
    CheckForUpdatesViewModel *viewModel_;
    QAction *action_;
};

} // namespace quillora
