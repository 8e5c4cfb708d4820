#include "SidebarHarness.h"

#include "inspector/InspectorControls.h"
#include "platform/system/Breadcrumbs.h"
#include "platform/testing/CapturingTraceSink.h"
#include "support/LoopbackTlsServer.h"
#include "support/OutputCapture.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QClipboard>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

const QString userPath = QStringLiteral("/v1/user");

// Every text the sidebar offers to the eye, a screen reader or a tooltip.
QStringList everyShownText(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.append(root);
    for (QWidget *widget : std::as_const(widgets)) {
        texts << textOf(widget) << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip()
              << widget->windowTitle();
        if (auto *field = qobject_cast<QLineEdit *>(widget))
            texts << field->displayText();
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget))
            for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                texts << accessible->text(kind);
    }
    return texts;
}

struct AccountHarness : SidebarHarness {
    AccountHarness() { show(); }

    QLineEdit *keyField() const { return find<QLineEdit>(QStringLiteral("accountKeyField")); }
    QAbstractButton *connectButton() const { return button(QStringLiteral("accountConnectButton")); }
    bool entryFormShown() const { return keyField()->isVisible(); }
    std::optional<QString> errorLine() const
    {
        const auto *label = find<QLabel>(QStringLiteral("accountError"));
        return label->isVisible() ? std::optional(label->text()) : std::nullopt;
    }
    void type(const QString &key)
    {
        keyField()->setFocus();
        QTest::keyClicks(keyField(), key);
        settle();
    }
    void connectAndWait()
    {
        click(QStringLiteral("accountConnectButton"));
        QUILLORA_WAIT_FOR(!service->isLoading());
        settle();
    }
    // A window opened with a stored key while the service answers its
    // first `unanswered` account requests with nothing.
    void launchWithoutTheService(int unanswered)
    {
        storeKey(validKey.toUtf8());
        for (int each = 0; each < unanswered; ++each)
            server.enqueueReply("GET", userPath, ScriptedReply::htmlError(503));
        view.reset();
        service = makeService(true);
        show();
        QUILLORA_WAIT_FOR(service->errorMessage().has_value() && !service->isLoading());
        settle();
        QVERIFY(entryFormShown());
    }
};

// Stands in for the browser.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestAccountBoxView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void aValidKeyConnectsAndShowsTheAccount()
    {
        AccountHarness h;
        h.server.setCharacterCount(2500);
        QVERIFY(h.entryFormShown());
        QCOMPARE(h.keyField()->placeholderText(), QStringLiteral("Paste API key..."));
        QVERIFY(!h.connectButton()->isEnabled());
        QVERIFY(!h.errorLine());
        h.type(validKey);
        QVERIFY(h.connectButton()->isEnabled());

        // Connecting: the button waits with its spinner.
        h.server.setHolding(userPath, true);
        h.click(QStringLiteral("accountConnectButton"));
        QUILLORA_WAIT_FOR(h.server.heldCount(userPath) == 1);
        h.settle();
        QVERIFY(h.entryFormShown());
        QVERIFY(!h.connectButton()->isEnabled());
        QCOMPARE(h.connectButton()->findChildren<TextLine *>().first()->text(), QStringLiteral("Connecting..."));
        QVERIFY(h.view->findChild<BusyIndicator *>()->isVisible());
        h.server.stopHolding(userPath);
        QUILLORA_WAIT_FOR(h.service->isAuthenticated() && !h.service->isLoading());
        h.settle();

        QVERIFY(!h.entryFormShown());
        QCOMPARE(textOf(h.find("accountName")), QStringLiteral("John"));
        QCOMPARE(textOf(h.find("accountTier")), QStringLiteral("Creator"));
        QCOMPARE(textOf(h.find("accountCredits")), QStringLiteral("97,500 / 100,000 credits"));
        QVERIFY(!h.errorLine());
        // The key went out as typed, and the field still holds it.
        QCOMPARE(h.server.requests(userPath).last().header("xi-api-key"), std::optional(validKey.toUtf8()));
        QCOMPARE(h.view->model().apiKeyInput(), validKey);
        QCOMPARE(h.storedKey(), std::optional(validKey.toUtf8()));

        // The credits follow the client's usage estimate.
        h.service->applyLocalUsageEstimate(500, QStringLiteral("text-to-speech"));
        h.settle();
        QCOMPARE(textOf(h.find("accountCredits")), QStringLiteral("97,000 / 100,000 credits"));
    }

    void anInvalidKeyKeepsTheFieldAndShowsTheServicesMessage()
    {
        AccountHarness h;
        h.type(QStringLiteral("sk_not_a_key"));
        h.connectAndWait();
        QVERIFY(h.entryFormShown());
        QVERIFY(h.errorLine());
        QCOMPARE(*h.errorLine(), h.service->errorMessage().value());
        QCOMPARE(h.keyField()->text(), QStringLiteral("sk_not_a_key"));
        QVERIFY(h.connectButton()->isEnabled());
        QCOMPARE(h.find<QLabel>("accountError")->textFormat(), Qt::PlainText);
        // A new attempt clears the message while it runs.
        h.keyField()->clear();
        h.type(validKey);
        h.connectAndWait();
        QVERIFY(!h.entryFormShown());
        QVERIFY(!h.errorLine());
    }

    // A server whose certificate is not trusted (a network that intercepts
    // secure connections, a wrong address): the box says so and names the
    // server; the key stays in the field, and nothing blames it.
    void anUntrustedServerLeavesTheKeyAlone()
    {
        LoopbackTlsServer tls(LoopbackTlsServer::Options{LoopbackTlsServer::Offer::Http11Only, {}, 0});
        QVERIFY2(tls.start(), qPrintable(tls.problem()));
        AccountHarness h;
        h.preferences->setString(PreferenceKey::speechServiceBaseURL, tls.baseURL());
        h.view.reset();
        h.service = h.makeService();
        h.show();
        h.type(validKey);
        h.connectAndWait();
        QVERIFY(h.entryFormShown());
        QCOMPARE(h.keyField()->text(), validKey);
        QVERIFY(h.errorLine());
        QVERIFY2(h.errorLine()->contains(u"certificate of 127.0.0.1 isn't trusted"), qPrintable(*h.errorLine()));
        QVERIFY2(!h.errorLine()->contains(u"key", Qt::CaseInsensitive), qPrintable(*h.errorLine()));
        QVERIFY(!h.service->isKeyRefused());
        QVERIFY(h.connectButton()->isEnabled());
        QCOMPARE(tls.requests().size(), 0);
    }

    // A window opened while the service cannot be reached: the stored key
    // is not lost with the empty field. "Try Again" (button or Return) uses
    // it, and so does the client's own next try; the account and the voices
    // then come.
    void aLaunchWithoutTheServiceOffersTryAgainWithTheStoredKey()
    {
        AccountHarness h;
        h.launchWithoutTheService(2);
        QVERIFY(h.errorLine());
        // The server's failure in a user's words, its status kept.
        QCOMPARE(*h.errorLine(), QStringLiteral("ElevenLabs had a problem and couldn't answer. Please try again later. "
                                                "(HTTP error 503)"));
        QCOMPARE(h.keyField()->text(), QString());
        QVERIFY(h.connectButton()->isEnabled());
        QCOMPARE(h.connectButton()->findChildren<TextLine *>().first()->text(), QStringLiteral("Try Again"));
        QCOMPARE(h.connectButton()->accessibleName(), QStringLiteral("Try Again"));

        // Return in the empty field is the button's action: the stored key
        // again (the service still does not answer).
        h.keyField()->setFocus();
        QTest::keyClick(h.keyField(), Qt::Key_Return);
        QUILLORA_WAIT_FOR(!h.service->isLoading());
        h.settle();
        QCOMPARE(h.server.requestCount(userPath), 2);
        QCOMPARE(h.server.requests(userPath).last().header("xi-api-key"), std::optional(validKey.toUtf8()));
        QCOMPARE(h.service->apiKey(), validKey);
        QVERIFY(h.connectButton()->isEnabled());

        // Now it answers: a click connects with the stored key.
        h.connectAndWait();
        QVERIFY(h.service->isAuthenticated());
        QVERIFY(!h.entryFormShown());
        QCOMPARE(h.service->voices().size(), 2);

        // Typing a key of one's own brings Connect back.
        h.click(QStringLiteral("accountSignOutButton"));
        h.type(QStringLiteral("sk_other"));
        QCOMPARE(h.connectButton()->findChildren<TextLine *>().first()->text(), QStringLiteral("Connect"));
    }

    // The service stops taking the connected key (revoked): the first
    // request that hears so, a generation or a re-read of the account,
    // turns the box back to the key field with the refusal said there, and
    // a new key entered in it connects.
    void aKeyRefusedInUseLeadsBackToTheKeyField()
    {
        AccountHarness h;
        h.type(validKey);
        h.connectAndWait();
        QVERIFY(!h.entryFormShown());
        const QString newKey = QStringLiteral("sk_new_key_after_revoke");
        h.server.setAcceptedKeys({newKey});
        bool done = false;
        h.service->refreshAccount([&] { done = true; });
        QUILLORA_WAIT_FOR(done);
        h.settle();
        QVERIFY(h.entryFormShown());
        QCOMPARE(h.errorLine(), std::optional(QStringLiteral(
                                    "ElevenLabs no longer accepts this API key. Paste a valid key above and connect again.")));
        QCOMPARE(h.connectButton()->findChildren<TextLine *>().first()->text(), QStringLiteral("Connect"));

        // The user clicks into the field, replaces the key and presses Return.
        const QPoint inField = h.keyField()->rect().center();
        QTest::mousePress(h.keyField(), Qt::LeftButton, {}, inField);
        QTest::mouseRelease(h.keyField(), Qt::LeftButton, {}, inField);
        QVERIFY(h.keyField()->hasFocus());
        QTest::keyClick(h.keyField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(h.keyField(), newKey);
        QTest::keyClick(h.keyField(), Qt::Key_Return);
        QUILLORA_WAIT_FOR(!h.service->isLoading());
        h.settle();
        QVERIFY(h.service->isAuthenticated());
        QVERIFY(!h.entryFormShown());
        QVERIFY(!h.errorLine());
        QCOMPARE(h.server.requests(userPath).last().header("xi-api-key"), std::optional(newKey.toUtf8()));
    }

    // The service refused the stored key once (a 401 of a moment) and then
    // took it again: the next request with it that goes through, a
    // generation say, brings the account back into the box, without the
    // words about the key. The box follows what the service said last.
    void aKeyTheServiceTakesAgainBringsTheAccountBack()
    {
        AccountHarness h;
        h.storeKey(validKey.toUtf8());
        h.view.reset();
        h.service = h.makeService(true);
        h.show();
        QUILLORA_WAIT_FOR(h.service->isAuthenticated() && !h.service->isLoading());
        h.settle();
        QVERIFY(!h.entryFormShown());

        const QString speech = QStringLiteral("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM");
        h.server.enqueueReply("POST", speech, ScriptedReply::unauthorized());
        bool refused = false;
        h.service->post(speech, validKey, "application/json", R"({"text":"Hello."})",
                        [&](const ElevenLabsService::DataResult &reply) { refused = !reply; });
        QUILLORA_WAIT_FOR(refused);
        h.settle();
        QVERIFY(h.entryFormShown());
        QCOMPARE(h.keyField()->text(), QString());
        QCOMPARE(h.errorLine(), std::optional(QStringLiteral(
                                    "ElevenLabs no longer accepts this API key. Paste a valid key above and connect again.")));

        h.server.enqueueReply("POST", speech, ScriptedReply::json(200, QJsonObject()));
        bool taken = false;
        h.service->post(speech, validKey, "application/json", R"({"text":"Hello again."})",
                        [&](const ElevenLabsService::DataResult &reply) { taken = bool(reply); });
        QUILLORA_WAIT_FOR(taken);
        QUILLORA_WAIT_FOR(h.service->isAuthenticated() && !h.service->isLoading());
        h.settle();
        QVERIFY(!h.entryFormShown());
        QVERIFY(!h.errorLine());
        QVERIFY(!h.service->isKeyRefused());
        QCOMPARE(h.service->user()->firstName, QStringLiteral("John"));
    }

    // A stored key the service refuses at launch is not offered again as
    // "Try Again": only a new key can help.
    void aRefusedStoredKeyOffersNoTryAgain()
    {
        AccountHarness h;
        h.storeKey(validKey.toUtf8());
        h.server.setAcceptedKeys({});
        h.view.reset();
        h.service = h.makeService(true);
        h.show();
        QUILLORA_WAIT_FOR(h.service->errorMessage().has_value() && !h.service->isLoading());
        h.settle();
        QVERIFY(h.entryFormShown());
        QCOMPARE(h.errorLine(), std::optional(QStringLiteral("Invalid API key")));
        QCOMPARE(h.connectButton()->findChildren<TextLine *>().first()->text(), QStringLiteral("Connect"));
        QVERIFY(!h.connectButton()->isEnabled());
        h.keyField()->setFocus();
        QTest::keyClick(h.keyField(), Qt::Key_Return);
        h.settle();
        processPendingEvents();
        QCOMPARE(h.server.requestCount(userPath), 1);
    }

    // Left alone, the box connects once the service answers again.
    void theBoxConnectsByItselfWhenTheServiceReturns()
    {
        AccountHarness h;
        h.launchWithoutTheService(1);
        h.clock.advance(ElevenLabsService::firstReconnectDelay);
        QUILLORA_WAIT_FOR(h.service->isAuthenticated() && !h.service->isLoading());
        h.settle();
        QVERIFY(!h.entryFormShown());
        QVERIFY(!h.errorLine());
    }

    void aRateLimitedConnectReportsTheBusyService()
    {
        AccountHarness h;
        for (int i = 0; i < 4; ++i)
            h.server.enqueueReply("GET", userPath, ScriptedReply::rateLimited("1"));
        h.type(validKey);
        h.click(QStringLiteral("accountConnectButton"));
        while (h.service->isLoading()) {
            QUILLORA_WAIT_FOR(h.clock.activeTimerCount() > 0 || !h.service->isLoading());
            h.clock.advanceToNextTimer();
        }
        h.settle();
        QVERIFY(h.entryFormShown());
        QVERIFY(h.errorLine());
        QVERIFY2(h.errorLine()->startsWith(u"ElevenLabs is busy right now"), qPrintable(*h.errorLine()));
    }

    void signingOutEmptiesTheField()
    {
        AccountHarness h;
        h.type(validKey);
        h.connectAndWait();
        QVERIFY(!h.entryFormShown());
        QCOMPARE(h.button("accountSignOutButton")->toolTip(), QStringLiteral("Sign out"));
        h.click(QStringLiteral("accountSignOutButton"));
        QVERIFY(h.entryFormShown());
        QCOMPARE(h.keyField()->text(), QString());
        QVERIFY(!h.connectButton()->isEnabled());
        QCOMPARE(h.service->apiKey(), QString());
        QUILLORA_WAIT_FOR(!h.storedKey());
        QVERIFY(!h.errorLine());
    }

    void aKeyWithAControlCharacterNeverReachesAHeader_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::newRow("line break after") << validKey + u'\n';
        QTest::newRow("carriage return inside") << QStringLiteral("sk_ab\r\nX-Other: 1");
        QTest::newRow("tab") << validKey + u'\t';
        QTest::newRow("delete") << validKey + QChar(0x7f);
    }
    void aKeyWithAControlCharacterNeverReachesAHeader()
    {
        QFETCH(QString, pasted);
        AccountHarness h;
        // However it got into the field (a paste, a drop, a script).
        h.keyField()->setText(pasted);
        Q_EMIT h.keyField()->textEdited(pasted);
        h.settle();
        QTest::keyClick(h.keyField(), Qt::Key_Return);
        h.settle();
        QCOMPARE(h.errorLine(), std::optional(SidebarModel::refusedKeyMessage()));
        QVERIFY(!h.service->isLoading());
        QCOMPARE(h.service->apiKey(), QString());
        processPendingEvents();
        QCOMPARE(h.server.requestCount(userPath), 0);
        // Editing the key takes the message away.
        QTest::keyClick(h.keyField(), Qt::Key_Backspace);
        h.settle();
        QVERIFY(!h.errorLine());
    }

    void returnWithAnEmptyFieldDoesNothing()
    {
        AccountHarness h;
        h.keyField()->setFocus();
        QTest::keyClick(h.keyField(), Qt::Key_Return);
        h.settle();
        QVERIFY(!h.service->isLoading());
        QVERIFY(!h.errorLine());
        processPendingEvents();
        QCOMPARE(h.server.requestCount(userPath), 0);
    }

    void theKeyIsNeverEchoed()
    {
        ScopedTraceCapture capture;
        Breadcrumbs::clear();
        QByteArray printed;
        QStringList shown;
        {
            OutputCapture output;
            AccountHarness h;
            h.type(validKey);
            QCOMPARE(h.keyField()->echoMode(), QLineEdit::Password);
            shown << everyShownText(h.view.get());
            h.connectAndWait();
            shown << everyShownText(h.view.get());
            // Nor can it be taken out of the field.
            h.keyField()->selectAll();
            h.keyField()->copy();
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                shown << clipboard->text();
            h.click(QStringLiteral("accountSignOutButton"));
            shown << everyShownText(h.view.get());
            printed = output.standardOutput() + output.standardError();
        }
        QVERIFY(!shown.join(u'\n').contains(validKey));
        QVERIFY(!printed.contains(validKey.toUtf8()));
        for (const TraceEntry &entry : capture->entries())
            QVERIFY(!renderTraceEntry(entry, true).contains(validKey));
        for (const Breadcrumb &crumb : Breadcrumbs::recent())
            QVERIFY(!crumb.message.contains(validKey));
    }

    void theHelpLinkOpensTheGuidesPage()
    {
        AccountHarness h;
        UrlRecorder opened;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        h.click(QStringLiteral("accountHelpLink"));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://quillora.app/guide#connect-elevenlabs"))});
    }
};

QTEST_MAIN(TestAccountBoxView)
#include "tst_AccountBoxView.moc"
