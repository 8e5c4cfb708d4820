/*
 * Qt Test cases for SetupWindowController, the first-run setup window. The cases cover deciding
 * whether setup is due, showing the page and letting its checker poll, granting the microphone,
 * showing or hiding the model row by availability, opening system settings with a fallback, and
 * ending setup through Continue or a window close. Each case builds a fresh controller with make()
 * over fakes that init() resets: microphone authorization, a scripted language model, a recording
 * settings-pages stub, a fake clock and a Preferences file of its own. The checker's readings are
 * driven by advancing the FakeClock and then processing pending events.
 */
#include "app/AccentButton.h"
#include "app/SetupView.h"
#include "app/SetupViewState.h"
#include "app/SetupWindowController.h"
#include "platform/system/Preferences.h"
#include "platform/system/SystemSettingsPages.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "support/EventWait.h"
#include "ui/UiScale.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Remembers the pages asked for; the pages in `failing` cannot be opened.
class SettingsPages final : public SystemSettingsPages {
public:
    // Every call is recorded in order, failing ones included, so the fallback test can compare the
    // whole sequence of pages asked for.
    QList<Page> opened;
    QList<Page> failing;

    // Returning false for a page in failing is what makes the controller take its fallback path.
    bool open(Page page) override
    {
        opened.append(page);
        return !failing.contains(page);
    }
};

} // namespace

class TestSetupWindowController : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // The path is kept so a second Preferences can be opened on the same file to check what
    // reached the disk.
    QString preferencesFile;
    std::unique_ptr<Preferences> preferences;
    FakeMicrophoneAuthorization microphone;
    ScriptedLanguageModel models;
    SettingsPages systemSettings;
    FakeClock clock;
    std::unique_ptr<SetupWindowController> controller;
    // Counts onComplete calls. A setup that ended once must leave exactly 1.
    int completions = 0;

    // Replacing the unique_ptr destroys any earlier controller. The new one shares the test's
    // fakes and the current Preferences, and its completion handler bumps completions.
    SetupWindowController &make()
    {
        controller = std::make_unique<SetupWindowController>(
            PermissionSources{&microphone, &models, &systemSettings, &clock}, preferences.get());
        controller->onComplete = [this] { ++completions; };
        return *controller;
    }

    // Looks a child up by object name anywhere under the window. A null result is how the tests
    // assert that a button, badge or row is not there.
    template <typename T = QWidget>
    T *control(const QString &name)
    {
        return controller->window()->findChild<T *>(name);
    }

private slots:
    // The folder lives as long as the test object, so the static counter gives every case and
    // every data row its own file (p1.ini, p2.ini, …). That way no stored flag leaks from one row
    // into the next.
    void init()
    {
        static int file = 0;
        preferencesFile = folder.filePath(QStringLiteral("p%1.ini").arg(++file));
        preferences = std::make_unique<Preferences>(preferencesFile);
        microphone.status = MicrophoneAuthorization::NotDetermined;
        microphone.grantOnRequest = true;
        microphone.requestCount = 0;
        models.setRequiresNewerOperatingSystem(false);
        // DeviceNotEligible is the default, so the model row stays absent unless a case sets
        // another availability.
        models.setAvailability(LanguageModelAvailability::DeviceNotEligible);
        systemSettings.opened.clear();
        systemSettings.failing.clear();
        completions = 0;
        UiScale::shared().reload();
    }

    // The controller is handed a raw Preferences pointer, so it is destroyed here before init()
    // replaces the Preferences it points to.
    void cleanup() { controller.reset(); }

    // An invalid QVariant means nothing is stored for the flag. Only a stored boolean true stops
    // setup from being due; a string or false counts as unfinished. In "already authorised"
    // nothing is stored, yet the flag ends up true, so the check itself records completion.
    void setupIsDueOnlyBeforeItEndedAndWhileTheMicrophoneIsNotAuthorised_data()
    {
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<int>("microphoneStatus");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("flagAfter");
        QTest::newRow("first launch") << QVariant() << 0 << true << false;
        QTest::newRow("refused before") << QVariant() << 2 << true << false;
        QTest::newRow("completed") << QVariant(true) << 0 << false << true;
        QTest::newRow("flag of another type") << QVariant(QStringLiteral("later")) << 0 << true << false;
        QTest::newRow("stored false") << QVariant(false) << 1 << true << false;
        QTest::newRow("already authorised") << QVariant() << 3 << false << true;
    }
    void setupIsDueOnlyBeforeItEndedAndWhileTheMicrophoneIsNotAuthorised()
    {
        QFETCH(QVariant, flag);
        QFETCH(int, microphoneStatus);
        QFETCH(bool, due);
        QFETCH(bool, flagAfter);
        // A bool goes through setBoolean, and any other valid value is stored as a string to give
        // the key the wrong type. An invalid variant leaves the key unset.
        if (flag.typeId() == QMetaType::Bool)
            preferences->setBoolean(PreferenceKey::hasCompletedFirstRunSetup, flag.toBool());
        else if (flag.isValid())
            preferences->setString(PreferenceKey::hasCompletedFirstRunSetup, flag.toString());
        microphone.status = microphoneStatus;
        QCOMPARE(make().shouldShowFirstRunSetup(), due);
        QCOMPARE(preferences->hasCompletedFirstRunSetup(), flagAfter);
        // What is stored is on disk for the next launch.
        QCOMPARE(Preferences(preferencesFile).hasCompletedFirstRunSetup(), flagAfter);
        // Asking whether setup is due must neither show the window nor request microphone access.
        QVERIFY(!controller->window()->isVisible());
        QCOMPARE(microphone.requestCount, 0);
    }

    void theMicrophoneRowTurnsGrantedWhileShown()
    {
        // The capture collects trace messages for the rest of the case. The first one must come
        // from show(), and the page's appearance must also be traced.
        ScopedTraceCapture capture;
        make().show();
        QVERIFY(controller->window()->isVisible());
        QVERIFY(controller->page());
        QCOMPARE(capture->messages().first(), QStringLiteral("SetupView appearing from SetupWindowController.show"));
        QVERIFY(capture->messages().contains(QStringLiteral("SetupView .onAppear fired")));
        // Polling starts as soon as the window is shown.
        QVERIFY(controller->page()->checker().isPolling());
        processPendingEvents();

        auto *grant = control<AccentButton>(QStringLiteral("grantMicrophoneButton"));
        QVERIFY(grant);
        QCOMPARE(grant->text(), QStringLiteral("Grant Access"));
        QVERIFY(!control(QStringLiteral("microphoneGrantedBadge")));
        // grantOnRequest was set in init(), so this single request grants access.
        QTest::mouseClick(grant, Qt::LeftButton);
        QCOMPARE(microphone.requestCount, 1);
        // The row changes at the checker's next reading.
        processPendingEvents();
        QVERIFY(control(QStringLiteral("grantMicrophoneButton")));
        clock.advance(1500ms);
        processPendingEvents();
        QVERIFY(!control(QStringLiteral("grantMicrophoneButton")));
        QVERIFY(control(QStringLiteral("microphoneGrantedBadge"))->isVisible());
        // No model on this device: no row for it.
        QVERIFY(!control(QStringLiteral("intelligenceRow")));
    }

    // An empty description means no model row is expected at all. The status column names the
    // widget expected inside the row. "old system" shows that a newer-OS requirement hides the row
    // even when a model is available.
    void theModelsRowFollowsItsAvailability_data()
    {
        QTest::addColumn<LanguageModelAvailability>("availability");
        QTest::addColumn<bool>("requiresNewerSystem");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("status");
        QTest::newRow("available")
            << LanguageModelAvailability::Available << false
            << "Quillora can use a local language model to automatically categorize voice direction tags as you "
               "write. This runs on this computer."
            << "intelligenceEnabledText";
        QTest::newRow("switched off")
            << LanguageModelAvailability::AppleIntelligenceNotEnabled << false
            << "Quillora can use a local language model to automatically categorize voice direction tags as you "
               "write. This runs on this computer. You can start a local model server, or skip and enable it later "
               "in Settings."
            << "openIntelligenceSettingsButton";
        QTest::newRow("preparing") << LanguageModelAvailability::ModelNotReady << false
                                   << "A local model server is running, but its model is not ready yet. You can "
                                      "keep using tags manually and try again later."
                                   << "openIntelligenceSettingsButton";
        QTest::newRow("old system") << LanguageModelAvailability::Available << true << QString() << QString();
        QTest::newRow("not eligible") << LanguageModelAvailability::DeviceNotEligible << false << QString()
                                      << QString();
    }
    void theModelsRowFollowsItsAvailability()
    {
        QFETCH(LanguageModelAvailability, availability);
        QFETCH(bool, requiresNewerSystem);
        QFETCH(QString, description);
        QFETCH(QString, status);
        models.setAvailability(availability);
        models.setRequiresNewerOperatingSystem(requiresNewerSystem);
        make().show();
        processPendingEvents();
        QWidget *row = control(QStringLiteral("intelligenceRow"));
        // The row must exist exactly when a description is expected.
        QCOMPARE(row != nullptr, !description.isEmpty());
        if (!row)
            return;
        QCOMPARE(control<QLabel>(QStringLiteral("intelligenceDescription"))->text(), description);
        QVERIFY(row->findChild<QWidget *>(status));
        if (status == u"intelligenceEnabledText")
            QCOMPARE(control<QLabel>(status)->text(), QStringLiteral("A local model is ready. \u2713"));
    }

    // The opened column is the expected call sequence. When the specific page fails, the Overview
    // page is asked for next.
    void openSettingsFallsBackToTheSettingsTopLevel_data()
    {
        QTest::addColumn<bool>("pageOpens");
        QTest::addColumn<QList<SystemSettingsPages::Page>>("opened");
        QTest::newRow("page opens") << true << QList{SystemSettingsPages::Page::AppleIntelligence};
        QTest::newRow("page fails") << false
                                    << QList{SystemSettingsPages::Page::AppleIntelligence,
                                             SystemSettingsPages::Page::Overview};
    }
    void openSettingsFallsBackToTheSettingsTopLevel()
    {
        QFETCH(bool, pageOpens);
        QFETCH(QList<SystemSettingsPages::Page>, opened);
        if (!pageOpens)
            systemSettings.failing.append(SystemSettingsPages::Page::AppleIntelligence);
        // ModelNotReady gives the row its open-settings button, as the availability data above
        // expects.
        models.setAvailability(LanguageModelAvailability::ModelNotReady);
        make().show();
        processPendingEvents();
        QTest::mouseClick(control(QStringLiteral("openIntelligenceSettingsButton")), Qt::LeftButton);
        QCOMPARE(systemSettings.opened, opened);
    }

    void continueEndsSetupOnce()
    {
        make().show();
        // The spy is attached after show(), so it counts only the emission caused by ending setup.
        QSignalSpy willClose(controller.get(), &SetupWindowController::setupWindowWillClose);
        // A QPointer is used because the page outlives the click, with its checker already
        // stopped, and is gone only after pending events run.
        QPointer<SetupView> page = controller->page();
        QTest::mouseClick(control(QStringLiteral("continueButton")), Qt::LeftButton);
        QCOMPARE(completions, 1);
        QCOMPARE(willClose.size(), 1);
        QVERIFY(!controller->window()->isVisible());
        QVERIFY(!controller->page());
        QVERIFY(!controller->isCompleting);
        QVERIFY(page && !page->checker().isPolling());
        processPendingEvents();
        QVERIFY(!page);
        // No fake-clock timers may survive, so the stopped checker left nothing scheduled.
        QCOMPARE(clock.activeTimerCount(), 0);

        // Shown again: a new page with a new checker.
        controller->show();
        QVERIFY(controller->page());
        QVERIFY(controller->page()->checker().isPolling());
        QCOMPARE(completions, 1);
    }

    void closingTheWindowEndsSetupLikeContinue()
    {
        make().show();
        QSignalSpy willClose(controller.get(), &SetupWindowController::setupWindowWillClose);
        // A user close takes the same path as Continue: one completion, one willClose, and the
        // page dropped.
        controller->window()->close();
        QCOMPARE(completions, 1);
        QCOMPARE(willClose.size(), 1);
        QVERIFY(!controller->page());
    }

    void aCloseHeldByTheCallerDoesNotEndSetup()
    {
        make().show();
        QSignalSpy willClose(controller.get(), &SetupWindowController::setupWindowWillClose);
        // With isCompleting set by the caller, the close still emits willClose and drops the page.
        // onComplete does not run, and the first-run flag stays unstored.
        controller->isCompleting = true;
        controller->window()->close();
        controller->isCompleting = false;
        QCOMPARE(willClose.size(), 1);
        QVERIFY(!controller->page());
        QCOMPARE(completions, 0);
        QVERIFY(!preferences->hasCompletedFirstRunSetup());
    }

    void theWindowIsCentredOnEveryShowAndNeverResized()
    {
        make().show();
        QWidget *window = controller->window();
        // Equal minimum and maximum sizes keep the 480×470 window from being resized, and the
        // title is left empty.
        QCOMPARE(window->size(), QSize(480, 470));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->windowTitle().isEmpty());
        const QPoint centred = window->pos();
        // Moving the window off-centre and calling show() again must keep the same page and put
        // the window back at the centred position.
        window->move(centred + QPoint(50, 40));
        // Shown while on screen: the same page, centred again.
        SetupView *page = controller->page();
        controller->show();
        QCOMPARE(controller->page(), page);
        QCOMPARE(window->pos(), centred);
        // The latest completion is the one that runs.
        int replaced = 0;
        // The handler set by make() is replaced. finishSetup() must call only the current one, so
        // completions stays at 0.
        controller->onComplete = [&] { ++replaced; };
        controller->finishSetup();
        QCOMPARE(replaced, 1);
        QCOMPARE(completions, 0);
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file is included below
// for its slots to be registered.
QTEST_MAIN(TestSetupWindowController)
#include "tst_SetupWindowController.moc"
