/*
 * Builds the "Check for Updates…" menu action on top of a view model that copies the updater's
 * can-check flag. The view model reads the flag once and then follows the updater's change signal.
 * The action takes its enabled state from the view model and follows its signal, and triggering
 * the action starts a check.
 */
#include "app/CheckForUpdatesView.h"

#include "platform/system/SoftwareUpdater.h"

#include <QAction>
#include <QCoreApplication>

namespace quillora {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(SoftwareUpdater &updater, QObject *parent) : QObject(parent)
{
    setCanCheckForUpdates(updater.canCheckForUpdates());
    connect(&updater, &SoftwareUpdater::canCheckForUpdatesChanged, this,
            &CheckForUpdatesViewModel::setCanCheckForUpdates);
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool canCheck)
{
    // Equal values are dropped, so canCheckForUpdatesChanged fires only on a real change.
    if (canCheck == canCheckForUpdates_)
        return;
    canCheckForUpdates_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

CheckForUpdatesView::CheckForUpdatesView(SoftwareUpdater &updater, QObject *parent)
    : QObject(parent),
      updater_(updater),
      viewModel_(new CheckForUpdatesViewModel(updater, this)),
      action_(new QAction(QCoreApplication::translate("CheckForUpdatesView", "Check for Updates\u2026"), this))
{
    action_->setObjectName(QStringLiteral("checkForUpdatesAction"));
    action_->setMenuRole(QAction::ApplicationSpecificRole);
    // Set before connecting, since the view model's signal reports only later changes.
    action_->setEnabled(viewModel_->canCheckForUpdates());
    connect(viewModel_, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, action_, &QAction::setEnabled);
    connect(action_, &QAction::triggered, this, [this] { updater_.checkForUpdates(); });
}

} // namespace quillora
