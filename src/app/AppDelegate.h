#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "ui/DialogPresenter.h"

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace quillora {

class ProjectWindowController;

// What the process was started with.
struct LaunchOptions {
    // Project folders (or files) named on the command line.
    QStringList folders;
    // False for test and tool runs: no first window opens. An explicit
    // switch, never inferred from the environment.
    bool showFirstWindow = true;
};

// The launch sequence and the first window, the welcome window's return
// when the last project closes, and quitting with unsaved projects.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Before any window: tooltips wake after 300 ms.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching(const LaunchOptions &options);
    // Folders handed over by the system or by a second launch. They open one
    // per event-loop turn, so the window in use stays responsive; at most
    // `maximumPendingOpens` wait at a time, and the failures of one run of
    // opens are told in one alert once the last has been tried.
    static constexpr qsizetype maximumPendingOpens = 64;
    void openDocuments(const QStringList &locations);
    bool isOpeningDocuments() const { return openingDocuments_; }
    void showWelcomeIfEmptyState();
    // A second launch handed its folders over: opens them; with none, brings
    // the project windows forward, else the welcome window (whatever the
    // empty-state setting says: the user asked for a window).
    void handOver(const QStringList &folders);
    void applyAppearancePreference();

    // Quitting: with no unsaved project `reply(true)` at once; otherwise the
    // dirty windows are asked one after the other and `reply` gets the
    // outcome. The default reply quits the application.
    void requestQuit(std::function<void(bool)> reply = {});
    bool isResolvingTermination() const { return isResolvingTermination_; }

    bool openedDocumentDuringLaunch() const { return openedDocumentDuringLaunch_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showWelcomeAtLaunch();
    void runLaunchDecision();
    void runFirstRunSetupIfNeeded();
    // Shows the setup window; its ending (Continue or a close) brings the
    // welcome window.
    void showFirstRunSetup();
    void firstRunSetupCompleted();
    void showWelcome();
    void welcomeDismissed();
    bool deferWelcomeForActiveModalIfNeeded();
    void clearDeferredWelcomeModal();
    void deferredModalEnded();
    // A process with no window left and nothing under way has nothing to
    // offer the user: it quits (checked once the closing has settled).
    void quitIfNothingIsLeft();
    static bool anyWindowLeft();
    void openNextPending();
    void presentGatheredOpenFailures();

    struct Walk;
    void resolveTermination(std::shared_ptr<Walk> walk, qsizetype index);
    void finishTermination(std::shared_ptr<Walk> walk, bool quit);

    bool welcomeVisible_ = true;
    bool openedDocumentDuringLaunch_ = false;
    bool isResolvingTermination_ = false;
    bool watchingWindows_ = false;
    QPointer<QWidget> deferredWelcomeModalWindow_;

    struct OpenFailure {
        QString location;
        QString description;
        std::optional<QString> reason;
    };
    static AlertRequest openFailureAlert(const QList<OpenFailure> &failures, qsizetype skipped);
    QStringList pendingOpens_;
    bool openingDocuments_ = false;
    QList<OpenFailure> openFailures_;
    qsizetype skippedOpens_ = 0;
    // The open-failure alert while it is shown, with everything it tells.
    QPointer<QMessageBox> openFailureAlert_;
    QList<OpenFailure> shownOpenFailures_;
    QSet<QString> shownOpenFailureLocations_;
    qsizetype shownSkippedOpens_ = 0;
};

} // namespace quillora
