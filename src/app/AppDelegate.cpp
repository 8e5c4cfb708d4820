#include "app/AppDelegate.h"

#include "app/Appearance.h"
#include "app/PermissionChecker.h"
#include "app/SetupView.h"
#include "app/SetupWindowController.h"
#include "audio/AudioRecorder.h"
#include "document/ProjectController.h"
#include "model/RecoveryManager.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/audio/MicrophoneAuthorization.h"
#include "platform/system/Preferences.h"
#include "platform/logging/StandardOutput.h"
#include "tags/TagClassifier.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/WidgetSupport.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace quillora {

struct AppDelegate::Walk {
    QList<QPointer<ProjectWindowController>> controllers;
    // Windows whose changes the user chose not to save: dropped only once
    // the quit really goes ahead, so a cancelled quit leaves them dirty.
    QList<QPointer<ProjectWindowController>> discarded;
    std::function<void(bool)> reply;
};

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const LaunchOptions &options)
{
    welcomeVisible_ = true;
    AudioDebugLogger::log(QStringLiteral("App launch - applicationDidFinishLaunching"));
    AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("application launch"));
    applyAppearancePreference();
    QTimer::singleShot(0, this, [] { TagClassifier::shared().prewarmIfEnabled(); });
    if (!options.showFirstWindow)
        return;
    if (!watchingWindows_) {
        watchingWindows_ = true;
        qApp->installEventFilter(this);
    }
    if (!options.folders.isEmpty())
        openDocuments(options.folders);
    StandardOutput::printLine(QStringLiteral("[QuilloraApp] applicationDidFinishLaunching openedDocumentDuringLaunch=") +
                              (openedDocumentDuringLaunch_ ? QStringLiteral("true") : QStringLiteral("false")));
    QTimer::singleShot(0, this, [this] {
        runLaunchDecision();
        showWelcomeAtLaunch();
    });
}

void AppDelegate::applicationWillFinishLaunching()
{
    Preferences::shared().setInteger(PreferenceKey::initialToolTipDelay, 300);
    installToolTipDelay();
    welcomeVisible_ = true;
}

void AppDelegate::applyAppearancePreference()
{
    applyAppearance(Preferences::shared().appearance());
}

void AppDelegate::showWelcomeAtLaunch()
{
    if (!openedDocumentDuringLaunch_)
        showWelcome();
}

void AppDelegate::runLaunchDecision()
{
    if (openedDocumentDuringLaunch_ || !ProjectWindowController::openControllers().isEmpty())
        return;
    runFirstRunSetupIfNeeded();
}

void AppDelegate::runFirstRunSetupIfNeeded()
{
    Preferences &preferences = Preferences::shared();
    if (preferences.hasCompletedFirstRunSetup())
        return;
    // Setup has nothing to ask for once the microphone may be used (on a
    // desktop without a permission system, always): it counts as done.
    if (PermissionChecker::currentMicrophoneGranted(MicrophoneAuthorization::shared())) {
        preferences.setBoolean(PreferenceKey::hasCompletedFirstRunSetup, true);
        return;
    }
    if (WelcomeWindowController *welcome = WelcomeWindowController::existing())
        welcome->close();
    showFirstRunSetup();
}

void AppDelegate::showFirstRunSetup()
{
    SetupWindowController &setup = SetupWindowController::shared();
    QPointer<AppDelegate> self(this);
    setup.onComplete = [self] {
        if (self)
            self->firstRunSetupCompleted();
    };
    setup.show();
}

void AppDelegate::firstRunSetupCompleted()
{
    Preferences::shared().setBoolean(PreferenceKey::hasCompletedFirstRunSetup, true);
    showWelcome();
}

void AppDelegate::showWelcome()
{
    if (!welcomeVisible_ || deferWelcomeForActiveModalIfNeeded())
        return;
    if (SetupWindowController::shared().shouldShowFirstRunSetup()) {
        showFirstRunSetup();
        return;
    }
    StandardOutput::printLine(QStringLiteral("[QuilloraApp] Showing welcome at launch"));
    WelcomeWindowController &welcome = WelcomeWindowController::shared();
    QPointer<AppDelegate> self(this);
    welcome.onDismiss = [self] {
        if (self)
            self->welcomeDismissed();
    };
    welcome.showIfAppropriate();
}

void AppDelegate::welcomeDismissed()
{
    welcomeVisible_ = false;
    if (!ProjectWindowController::openControllers().isEmpty())
        ProjectWindowController::bringAllProjectWindowsToFront();
}

void AppDelegate::showWelcomeIfEmptyState()
{
    if (!Preferences::shared().showWelcomeOnEmptyState()) {
        quitIfNothingIsLeft();
        return;
    }
    welcomeVisible_ = true;
    showWelcome();
}

void AppDelegate::handOver(const QStringList &folders)
{
    if (!folders.isEmpty()) {
        openDocuments(folders);
        return;
    }
    if (!ProjectWindowController::openControllers().isEmpty()) {
        ProjectWindowController::bringAllProjectWindowsToFront();
        return;
    }
    welcomeVisible_ = true;
    showWelcome();
}

bool AppDelegate::anyWindowLeft()
{
    if (!ProjectWindowController::openControllers().isEmpty() || QApplication::activeModalWidget())
        return true;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
            return true;
    }
    return false;
}

void AppDelegate::quitIfNothingIsLeft()
{
    // Two turns later: a window that closes often makes way for another
    // (the welcome window after the last project, a project after the open
    // panel), shown from a queued call of its own.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        QTimer::singleShot(0, self, [self] {
            if (!self || self->isResolvingTermination_ || anyWindowLeft())
                return;
            AudioDebugLogger::log(QStringLiteral("No window left: quitting"));
            self->requestQuit();
        });
    });
}

bool AppDelegate::deferWelcomeForActiveModalIfNeeded()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return false;
    if (modal == deferredWelcomeModalWindow_) {
        AudioDebugLogger::log(QStringLiteral("Welcome launch still deferred for active modal ") + modal->windowTitle());
        return true;
    }
    clearDeferredWelcomeModal();
    deferredWelcomeModalWindow_ = modal;
    AudioDebugLogger::log(QStringLiteral("Welcome launch deferred because modal window is active: ") +
                          modal->windowTitle());
    modal->installEventFilter(this);
    connect(modal, &QObject::destroyed, this, &AppDelegate::deferredModalEnded);
    return true;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watchingWindows_ && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow() && !event->spontaneous())
        quitIfNothingIsLeft();
    // A modal window that is only hidden ends the wait as well as one that
    // closes: the welcome window never waits for a window nobody can see.
    if (watched == deferredWelcomeModalWindow_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        QTimer::singleShot(0, this, &AppDelegate::deferredModalEnded);
    return QObject::eventFilter(watched, event);
}

void AppDelegate::clearDeferredWelcomeModal()
{
    if (deferredWelcomeModalWindow_) {
        deferredWelcomeModalWindow_->removeEventFilter(this);
        disconnect(deferredWelcomeModalWindow_, nullptr, this, nullptr);
    }
    deferredWelcomeModalWindow_ = nullptr;
}

void AppDelegate::deferredModalEnded()
{
    if (!deferredWelcomeModalWindow_ && !sender())
        return;
    AudioDebugLogger::log(QStringLiteral("Deferred welcome modal will close"));
    clearDeferredWelcomeModal();
    // Folders given hold the welcome window back only while they open: a
    // queue that opened nothing (its failure told in this very alert) leaves
    // the welcome window, never a process without a window.
    if (welcomeVisible_ && !openingDocuments_ && ProjectWindowController::openControllers().isEmpty()) {
        AudioDebugLogger::log(QStringLiteral("Deferred welcome display resuming after modal closed"));
        showWelcome();
    } else {
        AudioDebugLogger::log(QStringLiteral("Deferred welcome display cancelled after modal closed"));
    }
}

void AppDelegate::openDocuments(const QStringList &locations)
{
    QStringList quoted;
    for (const QString &location : locations)
        quoted.append(QLatin1Char('"') + location + QLatin1Char('"'));
    StandardOutput::printLine(QStringLiteral("[QuilloraApp] application open URLs: [") + quoted.join(QStringLiteral(", ")) +
                              QLatin1Char(']'));
    openedDocumentDuringLaunch_ = true;
    // The folders take the setup window's place without ending setup: it
    // comes again with the next welcome.
    if (SetupWindowController *setup = existingApplicationObject<SetupWindowController>())
        setup->closeWithoutCompleting();
    const qsizetype room = std::max<qsizetype>(0, maximumPendingOpens - pendingOpens_.size());
    pendingOpens_.append(locations.first(std::min(room, locations.size())));
    skippedOpens_ += std::max<qsizetype>(0, locations.size() - room);
    if (!openingDocuments_)
        openNextPending();
}

void AppDelegate::openNextPending()
{
    if (pendingOpens_.isEmpty()) {
        openingDocuments_ = false;
        presentGatheredOpenFailures();
        // Nothing opened (a failure, a question closed without an answer):
        // the user is offered the welcome window rather than left with no
        // window at all.
        if (ProjectWindowController::openControllers().isEmpty()) {
            welcomeVisible_ = true;
            showWelcome();
        }
        return;
    }
    openingDocuments_ = true;
    const QString location = pendingOpens_.takeFirst();
    QPointer<AppDelegate> self(this);
    // An open that fails at once reports here; one that fails later (after
    // a question to the user) has its own alert, as the user is there.
    ProjectWindowController::OpenFailureCollector collector(
        [self, location](const QString &description, const std::optional<QString> &reason) {
            if (self)
                self->openFailures_.append({location, description, reason});
        });
    ProjectWindowController::openProject(location, [self](bool opened) {
        if (!self)
            return;
        if (opened) {
            if (WelcomeWindowController *welcome = WelcomeWindowController::existing())
                welcome->close();
            self->welcomeVisible_ = false;
            ProjectWindowController::bringAllProjectWindowsToFront();
        }
        // The next open waits for the next turn: never a chain of calls as
        // deep as the list, and input in between is handled.
        QTimer::singleShot(0, self.data(), &AppDelegate::openNextPending);
    });
}

void AppDelegate::presentGatheredOpenFailures()
{
    const QList<OpenFailure> failures = std::exchange(openFailures_, {});
    const qsizetype skipped = std::exchange(skippedOpens_, 0);
    if (failures.isEmpty() && skipped == 0)
        return;
    // Failures that come in while the alert is up (from any number of
    // hand-overs) join it: one alert, never one more per connection. A
    // folder handed over again is listed once.
    for (const OpenFailure &failure : failures) {
        if (shownOpenFailureLocations_.contains(failure.location))
            continue;
        shownOpenFailureLocations_.insert(failure.location);
        shownOpenFailures_.append(failure);
    }
    shownSkippedOpens_ += skipped;
    const AlertRequest request = openFailureAlert(shownOpenFailures_, shownSkippedOpens_);
    if (openFailureAlert_) {
        openFailureAlert_->setText(request.text);
        openFailureAlert_->setInformativeText(request.informativeText);
        return;
    }
    QMessageBox *box = WidgetDialogPresenter::makeMessageBox(nullptr, request);
    box->setObjectName(QStringLiteral("openFailureAlert"));
    openFailureAlert_ = box;
    QPointer<AppDelegate> self(this);
    DialogPresenter::shared().presentDialog(box, [self](int) {
        if (!self)
            return;
        self->shownOpenFailures_.clear();
        self->shownOpenFailureLocations_.clear();
        self->shownSkippedOpens_ = 0;
        self->openFailureAlert_ = nullptr;
    });
}

AlertRequest AppDelegate::openFailureAlert(const QList<OpenFailure> &failures, qsizetype skipped)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    if (failures.size() == 1 && skipped == 0) {
        const OpenFailure &failure = failures.constFirst();
        request.text = failure.description;
        // Which folder it was: the hand-over may have named it without the
        // user watching.
        request.informativeText = QStringLiteral("\u201C%1\u201D").arg(failure.location);
        if (failure.reason && !failure.reason->isEmpty())
            request.informativeText += QStringLiteral("\n\n") + *failure.reason;
    } else {
        constexpr qsizetype listed = 5;
        request.text = QStringLiteral("Some projects couldn't be opened.");
        QStringList lines;
        for (qsizetype index = 0; index < std::min(listed, failures.size()); ++index) {
            const OpenFailure &failure = failures.at(index);
            lines.append(QStringLiteral("\u201C%1\u201D: %2").arg(failure.location, failure.description));
        }
        if (failures.size() > listed)
            lines.append(QStringLiteral("%1 more couldn't be opened.").arg(failures.size() - listed));
        if (skipped > 0)
            lines.append(QStringLiteral("%1 more weren't opened: at most %2 open at a time.")
                             .arg(skipped)
                             .arg(maximumPendingOpens));
        request.informativeText = lines.join(QLatin1Char('\n'));
    }
    return request;
}

// ---- Quitting

void AppDelegate::requestQuit(std::function<void(bool)> reply)
{
    if (!reply)
        reply = [](bool quit) {
            if (quit)
                QCoreApplication::quit();
        };
    if (isResolvingTermination_)
        return;
    auto walk = std::make_shared<Walk>();
    walk->reply = std::move(reply);
    for (ProjectWindowController *controller : ProjectWindowController::openControllers()) {
        // What is being recorded, and takes on their way into the project,
        // are kept before the save questions.
        controller->controller().finishRecordingsUnderWay();
        controller->controller().finishStoringTakes();
        if (controller->controller().hasUnsavedChanges() || controller->controller().isGenerationUnderWay())
            walk->controllers.append(controller);
    }
    if (walk->controllers.isEmpty()) {
        finishTermination(walk, true);
        return;
    }
    isResolvingTermination_ = true;
    resolveTermination(walk, 0);
}

void AppDelegate::resolveTermination(std::shared_ptr<Walk> walk, qsizetype index)
{
    if (index >= walk->controllers.size()) {
        // A window that became dirty while the others were asked is asked
        // too, so no edit is lost by quitting.
        for (ProjectWindowController *controller : ProjectWindowController::openControllers()) {
            if ((controller->controller().hasUnsavedChanges() && !walk->discarded.contains(controller))
                || controller->controller().isGenerationUnderWay()) {
                walk->controllers.append(controller);
                resolveTermination(walk, index);
                return;
            }
        }
        finishTermination(walk, true);
        return;
    }
    ProjectWindowController *controller = walk->controllers.at(index);
    // A take that arrived while another window was asked is on its line
    // before this one is asked about saving.
    if (controller)
        controller->controller().finishStoringTakes();
    const bool generating = controller && controller->controller().isGenerationUnderWay();
    if (!controller
        || (!generating && (!controller->controller().hasUnsavedChanges() || walk->discarded.contains(controller)))) {
        resolveTermination(walk, index + 1);
        return;
    }
    QPointer<AppDelegate> self(this);
    QPointer<ProjectWindowController> asked(controller);
    // A line under way is waited for first; its take then makes the window
    // one to ask about saving, at the same place in the walk.
    const auto afterGeneration = [self, asked, walk, index](bool finished) {
        if (!self)
            return;
        // A failed line calls the quit off (the window says so).
        if (!asked || !finished) {
            self->finishTermination(walk, false);
            return;
        }
        self->resolveTermination(walk, index);
    };
    if (generating && controller->isClosingAfterGeneration()) {
        // Its close already waits for the line: the quit waits in its place.
        controller->finishGenerationThen(true, afterGeneration);
        return;
    }
    // A window that already shows a sheet (its own close question, a save
    // panel, an alert) cannot take the save question as well: the quit stops.
    if (!controller->window() || controller->closeConfirmationPresented()
        || DialogPresenter::shared().showsSheet(controller->window())) {
        finishTermination(walk, false);
        return;
    }
    controller->setCloseConfirmationPresented(true);
    controller->showProjectWindow();
    if (generating) {
        controller->presentGenerationQuestion(true, [self, asked, walk, afterGeneration](int answer) {
            if (!self)
                return;
            if (asked)
                asked->setCloseConfirmationPresented(false);
            if (!asked || answer != firstAlertButtonAnswer) {
                self->finishTermination(walk, false);
                return;
            }
            asked->finishGenerationThen(true, afterGeneration);
        });
        return;
    }
    controller->presentSaveChangesAlert([self, asked, walk, index](int answer) {
        if (!self)
            return;
        if (!asked) {
            self->finishTermination(walk, false);
            return;
        }
        asked->handleSaveChangesResponse(answer, [self, asked, walk, index, answer](bool goOn) {
            if (!goOn) {
                self->finishTermination(walk, false);
                return;
            }
            if (answer == 1001)
                walk->discarded.append(asked);
            self->resolveTermination(walk, index + 1);
        });
    });
}

void AppDelegate::finishTermination(std::shared_ptr<Walk> walk, bool quit)
{
    isResolvingTermination_ = false;
    if (quit) {
        for (const QPointer<ProjectWindowController> &discarded : std::as_const(walk->discarded))
            if (discarded)
                discarded->discardChanges();
        for (ProjectWindowController *controller : ProjectWindowController::openControllers())
            if (RecoveryManager *recovery = controller->controller().recoveryManager())
                recovery->finish();
    }
    walk->reply(quit);
}

} // namespace quillora
