#include "platform/testing/FakeClock.h"
#include "ui/DialogPresenter.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace quillora;

namespace {

AlertRequest saveAlert()
{
    AlertRequest request;
    request.text = QStringLiteral("Save <b>\"Show\"</b>?");
    request.informativeText = QStringLiteral("<i>Changes</i> will be lost.");
    request.buttons = {{QStringLiteral("Save"), QMessageBox::AcceptRole},
                       {QStringLiteral("Don't Save"), QMessageBox::DestructiveRole},
                       {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    request.cancelButton = 2;
    return request;
}

QMessageBox *openMessageBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// A failure of work in the background, told with one OK button.
AlertRequest failureComingByItself()
{
    AlertRequest request;
    request.text = QStringLiteral("Generation Failed");
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    request.comesByItself = true;
    return request;
}

// While it lives, the application's presenter times pauses in typing by
// `clock`.
struct PausesOnAFakeClock {
    FakeClock clock;
    PausesOnAFakeClock() { DialogPresenter::setShared(std::make_shared<WidgetDialogPresenter>(clock)); }
    ~PausesOnAFakeClock() { DialogPresenter::setShared(nullptr); }
};

// A window whose text field has the keyboard.
struct TypingWindow {
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);

    TypingWindow()
    {
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
    bool ready()
    {
        return QTest::qWaitForWindowActive(window.windowHandle()) && QTest::qWaitFor([this] { return field->hasFocus(); });
    }
};

} // namespace

class TestDialogPresenter : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { DialogPresenter::setShared(nullptr); }

    void anAlertIsShownWithoutBlockingAndAnswersByButtonOrder()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(&window, saveAlert(), [&](int chosen) { answer = chosen; });
        // Returned at once; the alert is a sheet of the window.
        QVERIFY(!answer);
        QMessageBox *box = openMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->parentWidget(), &window);
        // Outside texts are never markup.
        for (QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QStringLiteral("Save <b>\"Show\"</b>?"));

        QAbstractButton *dontSave = nullptr;
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("Don't Save"))
                dontSave = button;
        QVERIFY(dontSave);
        QTest::mouseClick(dontSave, Qt::LeftButton);
        QTRY_COMPARE(answer, std::optional(1001));
    }

    void escapeAnswersTheCancelButton()
    {
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(nullptr, saveAlert(), [&](int chosen) { answer = chosen; });
        QMessageBox *box = openMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QPointer<QMessageBox> alive(box);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_COMPARE(answer, std::optional(1002));
        QTRY_VERIFY(!alive);
    }

    void closingAnAlertWithoutAChoiceChoosesNoButton_data()
    {
        QTest::addColumn<bool>("withEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }

    // Without a harmless cancel button, neither Escape nor the window's
    // close button may pick one of the buttons (QMessageBox would take a
    // lone destructive one).
    void closingAnAlertWithoutAChoiceChoosesNoButton()
    {
        QFETCH(bool, withEscape);
        AlertRequest request;
        request.text = QStringLiteral("Recover?");
        request.buttons = {{QStringLiteral("Recover"), QMessageBox::AcceptRole},
                           {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(nullptr, request, [&](int chosen) { answer = chosen; });
        QMessageBox *box = openMessageBox();
        QVERIFY(box);
        if (withEscape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
        QTRY_COMPARE(answer, std::optional(alertDismissedAnswer));

        // The scripted presenter closes alerts the same way.
        const std::shared_ptr<ScriptedDialogPresenter> scripted = ScriptedDialogPresenter::installShared();
        DialogPresenter::shared().presentAlert(nullptr, request, [&](int chosen) { answer = chosen; });
        scripted->dismissAlert();
        QCOMPARE(answer, std::optional(alertDismissedAnswer));
        DialogPresenter::shared().presentAlert(nullptr, saveAlert(), [&](int chosen) { answer = chosen; });
        scripted->dismissAlert();
        QCOMPARE(answer, std::optional(1002));
    }

    // The blocked window was clicked while its alert is up, and the window
    // manager made it the active one: Escape still reaches the alert.
    void escapeReachesTheAlertAfterItsWindowWasClicked()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(&window, saveAlert(), [&](int chosen) { answer = chosen; });
        QMessageBox *box = openMessageBox();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowActive(box));

        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        window.windowHandle()->requestActivate();
        // The window system's activation arrives.
        QCoreApplication::processEvents();
        QTRY_VERIFY(box->isActiveWindow());
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        QTRY_COMPARE(answer, std::optional(firstAlertButtonAnswer + 2)); // Cancel
    }

    // Two alerts for one window (a crash-protection warning and a storage
    // failure, say) never stack: the second waits until the first is
    // answered, and a dialog waits its turn the same way.
    void alertsOnOneWindowShowOneAfterTheOther()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AlertRequest first;
        first.text = QStringLiteral("This window's changes aren't protected from a crash.");
        first.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
        first.cancelButton = 0;
        AlertRequest second = first;
        second.text = QStringLiteral("Generated Audio Not Stored");
        QList<int> answers;
        DialogPresenter::shared().presentAlert(&window, first, [&](int answer) { answers.append(answer); });
        DialogPresenter::shared().presentAlert(&window, saveAlert(), [&](int answer) { answers.append(answer); });
        auto *inside = new QWidget(&window); // an alert raised by a view of the window
        DialogPresenter::shared().presentAlert(inside, second, [&](int answer) { answers.append(answer); });
        QPointer<QDialog> dialog(new QDialog(&window));
        std::optional<int> dialogResult;
        DialogPresenter::shared().presentDialog(dialog, [&](int result) { dialogResult = result; });
        const auto shownTexts = [] {
            QStringList texts;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    texts.append(box->text());
            return texts;
        };

        // One at a time, in the order they came; Return answers the first.
        QCOMPARE(shownTexts(), QStringList{first.text});
        QVERIFY(!dialog->isVisible());
        QMessageBox *box = openMessageBox();
        QVERIFY(QTest::qWaitForWindowActive(box));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(shownTexts(), QStringList{saveAlert().text});
        QCOMPARE(answers, QList<int>{firstAlertButtonAnswer});

        // Escape answers the next, its title-bar close the one after.
        QTest::keyClick(openMessageBox(), Qt::Key_Escape);
        QTRY_COMPARE(shownTexts(), QStringList{second.text});
        QCOMPARE(openMessageBox()->parentWidget(), inside);
        openMessageBox()->close();
        QTRY_VERIFY(shownTexts().isEmpty());
        QCOMPARE(answers, (QList<int>{firstAlertButtonAnswer, firstAlertButtonAnswer + 2, firstAlertButtonAnswer}));

        // Then the dialog.
        QTRY_VERIFY(dialog && dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_COMPARE(dialogResult, std::optional(int(QDialog::Rejected)));
    }

    // A window that closes with alerts still waiting answers them as closed
    // without a choice: nothing is chosen for the user.
    void alertsStillWaitingWhenTheirWindowGoesAreAnsweredAsClosed()
    {
        auto window = std::make_unique<QWidget>();
        window->show();
        std::optional<int> first;
        std::optional<int> waiting;
        std::optional<int> waitingDialog;
        DialogPresenter::shared().presentAlert(window.get(), saveAlert(), [&](int answer) { first = answer; });
        AlertRequest recover;
        recover.text = QStringLiteral("Recover?");
        recover.buttons = {{QStringLiteral("Recover"), QMessageBox::AcceptRole},
                           {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
        DialogPresenter::shared().presentAlert(window.get(), recover, [&](int answer) { waiting = answer; });
        DialogPresenter::shared().presentDialog(new QDialog(window.get()),
                                                [&](int result) { waitingDialog = result; });
        QVERIFY(openMessageBox());
        window.reset();
        QTRY_COMPARE(waiting, std::optional(alertDismissedAnswer));
        QTRY_COMPARE(waitingDialog, std::optional(int(QDialog::Rejected)));
    }

    void anAlertThatComesByItselfWaitsForAPauseInTyping_data()
    {
        QTest::addColumn<bool>("byItself");
        QTest::addColumn<QString>("typed"); // just before it comes
        QTest::addColumn<bool>("waits");
        QTest::newRow("by itself, while letters are typed") << true << "letters" << true;
        QTest::newRow("by itself, right after a command") << true << "command" << false;
        QTest::newRow("by itself, nothing typed") << true << "" << false;
        QTest::newRow("asked for, while letters are typed") << false << "letters" << false;
    }
    // An alert that comes by itself while the user types shows once no key
    // has come for a pause in typing, each key starting the pause anew; one
    // the user asked for, or one that comes while nobody types, shows at
    // once. Meanwhile it counts as the window's sheet.
    void anAlertThatComesByItselfWaitsForAPauseInTyping()
    {
        QFETCH(bool, byItself);
        QFETCH(QString, typed);
        QFETCH(bool, waits);
        PausesOnAFakeClock pauses;
        FakeClock &clock = pauses.clock;
        TypingWindow typing;
        QVERIFY(typing.ready());
        if (typed == u"letters")
            QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("abc"));
        else if (typed == u"command")
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_S, Qt::ControlModifier);
        AlertRequest request = failureComingByItself();
        request.comesByItself = byItself;
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(&typing.window, request, [&](int chosen) { answer = chosen; });
        const auto closeIt = [&answer] {
            openMessageBox()->close();
            QTRY_COMPARE(answer, std::optional(firstAlertButtonAnswer));
        };
        if (!waits) {
            QVERIFY(openMessageBox());
            closeIt();
            return;
        }
        QVERIFY(!openMessageBox());
        QVERIFY(DialogPresenter::shared().showsSheet(&typing.window));

        const std::chrono::milliseconds almost = WidgetDialogPresenter::typingPause - std::chrono::milliseconds(1);
        clock.advance(almost);
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("def"));
        clock.advance(almost);
        QCoreApplication::processEvents();
        QVERIFY(!openMessageBox());
        QCOMPARE(typing.field->text(), QStringLiteral("abcdef"));
        clock.advance(std::chrono::milliseconds(1));
        QMessageBox *box = openMessageBox();
        QVERIFY(box);
        QCOMPARE(box->text(), request.text);
        QCOMPARE(box->parentWidget(), &typing.window);
        QVERIFY(!answer);
        closeIt();
    }

    // The alert shows after a pause and the user types on at that moment,
    // before anyone could read it: those keys are the field's, Space
    // included, and the alert goes back to waiting, unanswered. Once it has
    // been on screen a while, keys answer it.
    void keysTypedAsAnAlertShowsGoWhereTheUserTyped()
    {
        PausesOnAFakeClock pauses;
        FakeClock &clock = pauses.clock;
        TypingWindow typing;
        QVERIFY(typing.ready());
        QWidget *const keyboard = nullptr;
        QTest::keyClicks(keyboard, QStringLiteral("abc"));
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(&typing.window, failureComingByItself(),
                                               [&](int chosen) { answer = chosen; });
        clock.advance(WidgetDialogPresenter::typingPause);
        QMessageBox *box = openMessageBox();
        QVERIFY(box);
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle()); // the alert has the keyboard

        QTest::keyClick(keyboard, Qt::Key_Space);
        QVERIFY(typing.field->hasFocus());
        QTest::keyClick(keyboard, Qt::Key_D);
        QCOMPARE(typing.field->text(), QStringLiteral("abc d"));
        QVERIFY(!openMessageBox());
        QVERIFY(DialogPresenter::shared().showsSheet(&typing.window));
        QCoreApplication::processEvents();
        QVERIFY(!answer);

        clock.advance(WidgetDialogPresenter::typingPause);
        box = openMessageBox();
        QVERIFY(box);
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle()); // the alert has the keyboard
        clock.advance(WidgetDialogPresenter::firstMoment);
        QTest::keyClick(keyboard, Qt::Key_Return);
        QTRY_COMPARE(answer, std::optional(firstAlertButtonAnswer));
        QCOMPARE(typing.field->text(), QStringLiteral("abc d"));
    }

    // Its window goes while it waits for a pause: it is answered as closed
    // without a choice, as are the alerts waiting behind a sheet.
    void anAlertWaitingForAPauseIsAnsweredAsClosedWhenItsWindowGoes()
    {
        PausesOnAFakeClock pauses;
        FakeClock &clock = pauses.clock;
        auto typing = std::make_unique<TypingWindow>();
        QVERIFY(typing->ready());
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("abc"));
        AlertRequest recover = failureComingByItself();
        recover.buttons = {{QStringLiteral("Add to Project"), QMessageBox::AcceptRole},
                           {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
        recover.cancelButton.reset();
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(typing->field, recover, [&](int chosen) { answer = chosen; });
        QVERIFY(!openMessageBox());
        typing.reset();
        QTRY_COMPARE(answer, std::optional(alertDismissedAnswer));
        clock.advance(WidgetDialogPresenter::typingPause);
        QVERIFY(!openMessageBox());
    }

    void aDialogIsOpenedAndDeletedWhenItFinishes()
    {
        QPointer<QDialog> dialog(new QDialog);
        std::optional<int> result;
        DialogPresenter::shared().presentDialog(dialog, [&](int finished) { result = finished; });
        QVERIFY(dialog->isVisible());
        dialog->accept();
        QCOMPARE(result, std::optional(int(QDialog::Accepted)));
        QTRY_VERIFY(!dialog);
    }

    void theScriptedPresenterAnswersWhenTheTestSays()
    {
        const std::shared_ptr<ScriptedDialogPresenter> scripted = ScriptedDialogPresenter::installShared();
        std::optional<int> answer;
        DialogPresenter::shared().presentAlert(nullptr, saveAlert(), [&](int chosen) { answer = chosen; });
        QCOMPARE(scripted->pendingAlerts().size(), std::size_t(1));
        QCOMPARE(scripted->pendingAlerts().front().request.buttons.at(1).title, QStringLiteral("Don't Save"));
        QVERIFY(!openMessageBox());
        QVERIFY(!answer);
        scripted->answerAlert(2);
        QCOMPARE(answer, std::optional(1002));
        QVERIFY(scripted->pendingAlerts().empty());

        scripted->setAutomaticAlertAnswer(0);
        DialogPresenter::shared().presentAlert(nullptr, saveAlert(), [&](int chosen) { answer = chosen; });
        QCOMPARE(answer, std::optional(1000));
        QCOMPARE(scripted->alertHistory().size(), std::size_t(2));

        QPointer<QDialog> dialog(new QDialog);
        std::optional<int> result;
        DialogPresenter::shared().presentDialog(dialog, [&](int finished) { result = finished; });
        QVERIFY(!dialog->isVisible());
        scripted->finishDialog(QDialog::Rejected);
        QCOMPARE(result, std::optional(int(QDialog::Rejected)));
        QTRY_VERIFY(!dialog);
    }
};

QTEST_MAIN(TestDialogPresenter)
#include "tst_DialogPresenter.moc"
