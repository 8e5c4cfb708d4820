/*
 * Drives PermissionChecker against fakes: a microphone authorisation, a scripted language model, a
 * recorder of opened system settings pages, and a clock. Four fakes live as members, and init
 * resets the fields the tests change. Each checker a test builds reads from these members, so
 * changing a fake mid-test is how the tests stand in for the user acting outside the application.
 * The tests cover how a microphone status reads and is traced, the state of a new checker,
 * refreshing by timer tick and by application activation while polling, and what a microphone
 * request does when it is refused.
 */
#include "app/PermissionChecker.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/RecordingSystemSettingsPages.h"
#include "platform/testing/ScriptedLanguageModel.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace std::chrono_literals;

class TestPermissionChecker : public QObject {
    Q_OBJECT

    FakeMicrophoneAuthorization microphone;
    ScriptedLanguageModel models;
    RecordingSystemSettingsPages settings;
    // The polling timer runs on this clock. `advance` fires its ticks, and `activeTimerCount`
    // shows whether a timer exists.
    FakeClock clock;

    PermissionSources sources() { return {&microphone, &models, &settings, &clock}; }

    // Emits the application-state signal as the system would when the application becomes active;
    // a polling checker re-checks on it.
    static void becomeActive() { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); }

private slots:
    // The fakes outlive each test function, so what one test changed would otherwise reach the
    // next.
    void init()
    {
        microphone.status = MicrophoneAuthorization::NotDetermined;
        microphone.grantOnRequest = true;
        microphone.requestCount = 0;
        settings.opened.clear();
        models.setRequiresNewerOperatingSystem(false);
        models.setAvailability(LanguageModelAvailability::Available);
    }

    void onlyAnAuthorisedMicrophoneCountsAsGranted_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("granted");
        QTest::newRow("not determined") << 0 << "notDetermined" << false;
        QTest::newRow("restricted") << 1 << "restricted" << false;
        QTest::newRow("denied") << 2 << "denied" << false;
        QTest::newRow("authorised") << 3 << "authorized" << true;
        // A status value outside the four known ones is reported as unknown with its number, and
        // it is never granted.
        QTest::newRow("from a newer system") << 7 << "unknown(7)" << false;
    }
    void onlyAnAuthorisedMicrophoneCountsAsGranted()
    {
        QFETCH(int, status);
        QFETCH(QString, word);
        QFETCH(bool, granted);
        microphone.status = status;
        ScopedTraceCapture capture;
        QCOMPARE(PermissionChecker::currentMicrophoneGranted(microphone), granted);
        // Exactly two trace lines are expected: the system call with its caller, then the result.
        QCOMPARE(capture->messages(),
                 (QStringList{"AVCaptureDevice.authorizationStatus(for: .audio) from "
                              "PermissionChecker.currentMicrophoneGranted",
                              "Microphone status read: " + word + ", granted=" + (granted ? "true" : "false")}));
        // Reading never asks the user.
        QCOMPARE(microphone.requestCount, 0);
    }

    void aNewCheckerKnowsTheModelButNotYetTheMicrophone()
    {
        microphone.status = MicrophoneAuthorization::Authorized;
        models.setAvailability(LanguageModelAvailability::ModelNotReady);
        PermissionChecker checker(sources());
        // The microphone is authorised, yet a new checker reports it as not granted. The model's
        // availability, by contrast, is already known.
        QVERIFY(!checker.microphoneGranted());
        QCOMPARE(checker.intelligenceAvailability(), IntelligenceAvailability::ModelNotReady);
        QVERIFY(!checker.isPolling());
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void pollsEveryIntervalAndOnActivationWhileStarted()
    {
        PermissionChecker checker(sources());
        QSignalSpy granted(&checker, &PermissionChecker::microphoneGrantedChanged);
        QSignalSpy availability(&checker, &PermissionChecker::intelligenceAvailabilityChanged);
        ScopedTraceCapture capture;
        checker.startPolling();
        // Starting a second time still leaves a single timer.
        checker.startPolling();
        QVERIFY(checker.isPolling());
        QCOMPARE(clock.activeTimerCount(), 1);
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("SetupView state updated")).size(), 2);

        // Allowed in the system settings: seen at the next tick.
        microphone.status = MicrophoneAuthorization::Authorized;
        // One millisecond short of the interval, the change is not seen yet; the final millisecond
        // fires the tick.
        clock.advance(PermissionChecker::pollingInterval - 1ms);
        QVERIFY(!checker.microphoneGranted());
        clock.advance(1ms);
        QVERIFY(checker.microphoneGranted());
        QCOMPARE(granted.size(), 1);
        QVERIFY(capture->messages().contains(QStringLiteral("SetupView 1.5s timer tick - re-checking permissions")));
        QCOMPARE(capture->messages().last(), QStringLiteral("SetupView state updated: microphone=true"));

        // The model finished preparing: seen on returning to the application.
        models.setAvailability(LanguageModelAvailability::ModelNotReady);
        // The first full interval after this reads ModelNotReady, which is the first availability
        // notification.
        clock.advance(PermissionChecker::pollingInterval);
        QCOMPARE(checker.intelligenceAvailability(), IntelligenceAvailability::ModelNotReady);
        models.setAvailability(LanguageModelAvailability::Available);
        capture->clear();
        // Activation alone picks up Available, without waiting for a tick; that is the second
        // notification.
        becomeActive();
        QCOMPARE(checker.intelligenceAvailability(), IntelligenceAvailability::Available);
        QCOMPARE(availability.size(), 2);
        QCOMPARE(capture->messages().first(),
                 QStringLiteral("SetupView didBecomeActive notification fired - re-checking permissions"));
        // Unchanged facts notify nobody.
        clock.advance(10 * PermissionChecker::pollingInterval);
        QCOMPARE(granted.size(), 1);
        QCOMPARE(availability.size(), 2);

        checker.stopPolling();
        // Stopping a second time is harmless and leaves no timer.
        checker.stopPolling();
        QVERIFY(!checker.isPolling());
        QCOMPARE(clock.activeTimerCount(), 0);
        capture->clear();
        becomeActive();
        // Once stopped, neither activations nor elapsed intervals re-check anything.
        clock.advance(10 * PermissionChecker::pollingInterval);
        QVERIFY(capture->messages().isEmpty());
    }

    void aRefusedRequestOpensThePrivacyPage_data()
    {
        QTest::addColumn<bool>("grant");
        QTest::addColumn<QList<SystemSettingsPages::Page>>("opened");
        QTest::newRow("granted") << true << QList<SystemSettingsPages::Page>{};
        QTest::newRow("refused")
            << false
            << QList{SystemSettingsPages::Page::MicrophonePrivacy};
    }
    void aRefusedRequestOpensThePrivacyPage()
    {
        QFETCH(bool, grant);
        QFETCH(QList<SystemSettingsPages::Page>, opened);
        microphone.grantOnRequest = grant;
        PermissionChecker checker(sources());
        ScopedTraceCapture capture;
        // The request is made once; on a refusal the checker also opens the microphone privacy
        // page.
        checker.requestMicrophone();
        QCOMPARE(microphone.requestCount, 1);
        QCOMPARE(settings.opened, opened);
        QCOMPARE(capture->messages(),
                 QStringList{"AVCaptureDevice.requestAccess(for: .audio) from PermissionChecker.requestMicrophone"});
        // The answer reaches the checker only at its next refresh.
        QVERIFY(!checker.microphoneGranted());
    }
};

QTEST_MAIN(TestPermissionChecker)
#include "tst_PermissionChecker.moc"
