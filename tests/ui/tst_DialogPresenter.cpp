#include "ui/AlertCard.h"
#include "ui/DialogPresenter.h"
#include "ui/UiScale.h"
#include "ui/testing/ScriptedDialogPresenter.h"
#include "ui/testing/ShownAlertCards.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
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

// Recovered audio, as the opening of a project finds it: "Discard" destroys
// it, so only a deliberate choice may answer it.
AlertRequest recoveryComingByItself()
{
    AlertRequest request;
    request.text = QStringLiteral("Recover Unstored Audio?");
    request.informativeText = QStringLiteral("Quillora didn't quit cleanly.");
    request.buttons = {{QStringLiteral("Add to Project"), QMessageBox::AcceptRole},
                       {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
    request.comesByItself = true;
    return request;
}

// A window whose text field has the keyboard, and a button beside it.
struct TypingWindow {
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    QPushButton *other = new QPushButton(QStringLiteral("Other"), &window);

    TypingWindow()
    {
        window.resize(500, 400);
        other->move(0, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
    bool ready()
    {
        return QTest::qWaitForWindowActive(window.windowHandle()) && QTest::qWaitFor([this] { return field->hasFocus(); });
    }
};

// Keys as the window system sends them: to `window` (by default the one
// that has the keyboard), and from there where Qt routes a real key.
void typeInto(QWindow *window, const QString &text)
{
    for (const QChar key : text)
        QTest::keyClick(window, key.toLatin1());
}

void pressIn(QWindow *window, Qt::Key key)
{
    QTest::keyPress(window, key);
    QTest::keyRelease(window, key);
}

void pressKey(Qt::Key key)
{
    pressIn(QGuiApplication::focusWindow(), key);
}

void click(QWidget *widget, QPoint at = {})
{
    if (at.isNull())
        at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

AlertCard *shownCard(const QWidget *window)
{
    const QList<AlertCard *> shown = shownAlertCards(window);
    return shown.size() == 1 ? shown.constFirst() : nullptr;
}

// A question card of a window's own (as the tag question is): Escape from
// outside cancels it.
class QuestionCard final : public InWindowCard {
public:
    explicit QuestionCard(QWidget *parent) : InWindowCard(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto *answer = new QPushButton(QStringLiteral("Answer"), this);
        answer->setAutoDefault(false);
        layout->addWidget(answer);
        setKeyboardButtons({answer});
        setFixedWidth(200);
    }
    void escapeFromOutside() override { ++cancels; }
    int cancels = 0;

protected:
    void cancelFromKeyboard() override { ++cancels; }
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

    void anAlertThatComesByItselfTakesNoKey_data()
    {
        QTest::addColumn<QList<int>>("keys"); // once the typing is done
        QTest::addColumn<QString>("click");   // then: "", "close", "Discard" or "face"
        QTest::addColumn<int>("answer");
        const int f6 = Qt::Key_F6;
        QTest::newRow("F6, Return") << QList<int>{f6, Qt::Key_Return} << "" << firstAlertButtonAnswer;
        QTest::newRow("F6, Tab, Return") << QList<int>{f6, Qt::Key_Tab, Qt::Key_Return} << ""
                                         << firstAlertButtonAnswer + 1;
        QTest::newRow("F6, Escape") << QList<int>{f6, Qt::Key_Escape} << "" << alertDismissedAnswer;
        QTest::newRow("its close button") << QList<int>{} << "close" << alertDismissedAnswer;
        QTest::newRow("a click on Discard") << QList<int>{} << "Discard" << firstAlertButtonAnswer + 1;
        QTest::newRow("a click on its face, then F6, Return") << QList<int>{} << "face" << firstAlertButtonAnswer;
    }
    // An alert comes by itself while the user types, and they go on typing
    // with pauses between: keys already on their way to the window as it
    // comes, and every key after, Space, Return and Escape among them, go
    // where the user types, and the keyboard stays there. The alert waits,
    // unanswered, in the window, until the user moves the keyboard into it
    // or clicks one of its buttons; then it is answered as any alert, and
    // the keyboard goes back to the field. A click on its face moves the
    // keyboard nowhere.
    void anAlertThatComesByItselfTakesNoKey()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, click);
        QFETCH(int, answer);
        TypingWindow typing;
        QVERIFY(typing.ready());
        QWindow *typedIn = typing.window.windowHandle();
        typeInto(typedIn, QStringLiteral("abc"));
        // Told after the window went, should a check end the case first.
        const auto answered = std::make_shared<std::optional<int>>();
        DialogPresenter::shared().presentAlert(&typing.window, recoveryComingByItself(),
                                               [answered](int chosen) { *answered = chosen; });
        typeInto(typedIn, QStringLiteral(" de"));
        for (const QString &run : {QStringLiteral(" fg"), QStringLiteral(" hi"), QStringLiteral(" jk")}) {
            QCoreApplication::processEvents();
            typeInto(QGuiApplication::focusWindow(), run);
        }
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_L})
            pressKey(key);
        QCoreApplication::processEvents();
        QCOMPARE(typing.field->text(), QStringLiteral("abc de fg hi jk l"));
        QVERIFY(!*answered);
        AlertCard *card = shownCard(&typing.window);
        QVERIFY(card);
        QCOMPARE(card->text(), recoveryComingByItself().text);
        QCOMPARE(QGuiApplication::focusWindow(), typedIn);
        QVERIFY(typing.field->hasFocus());
        QVERIFY(!card->hasKeyboard());

        for (const int key : keys)
            pressKey(Qt::Key(key));
        if (click == u"close")
            ::click(card->closeButton());
        else if (click == u"Discard")
            ::click(card->buttons().at(1));
        else if (click == u"face")
            ::click(card, QPoint(4, 4));
        if (click == u"face") {
            QVERIFY(!card->hasKeyboard());
            QVERIFY(typing.field->hasFocus());
            pressKey(Qt::Key_Space);
            QVERIFY(!*answered);
            QCOMPARE(typing.field->text(), QStringLiteral("abc de fg hi jk l "));
            pressKey(Qt::Key_Backspace);
            pressKey(Qt::Key_F6);
            QVERIFY(card->hasKeyboard());
            pressKey(Qt::Key_Return);
        }
        QTRY_COMPARE(*answered, std::optional(answer));
        QTRY_VERIFY(shownAlertCards().isEmpty());
        QVERIFY(typing.field->hasFocus());
        typeInto(QGuiApplication::focusWindow(), QStringLiteral("!"));
        QCOMPARE(typing.field->text(), QStringLiteral("abc de fg hi jk l!"));
    }

    void aClickAimedWhereTheCardCameTakesNoKey_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("downAsItCame"); // the button was already down as the card came
        QTest::addColumn<QString>("how");       // the card is answered afterwards
        QTest::addColumn<int>("answer");
        const QList<std::pair<const char *, int>> answers = {
            {"F6, Return", firstAlertButtonAnswer},
            {"F6, Escape", alertDismissedAnswer},
            {"Escape, Return", firstAlertButtonAnswer},
            {"its close button", alertDismissedAnswer},
            {"Add to Project", firstAlertButtonAnswer},
            {"Discard", firstAlertButtonAnswer + 1},
        };
        for (const double scale : {1.0, 1.5})
            for (const bool down : {true, false})
                for (const auto &[how, answer] : answers)
                    QTest::addRow("%.1f, %s, answered with %s", scale,
                                  down ? "button down as it came" : "pressed once it was there", how)
                        << scale << down << QString::fromLatin1(how) << answer;
    }
    // The user types in one field and aims a click at the text lying where
    // the card comes: the press, a move and the release come through the
    // window as the window system sends them, with the card arriving while
    // the button is down or just before the press. The press takes the
    // keyboard nowhere: the Space and letters typed next go where the
    // keyboard went with that press (the text aimed at) or stayed (the
    // field), and none answers the card. It is answered afterwards in each
    // way there is, and the keyboard is back where it was.
    void aClickAimedWhereTheCardCameTakesNoKey()
    {
        QFETCH(double, scale);
        QFETCH(bool, downAsItCame);
        QFETCH(QString, how);
        QFETCH(int, answer);
        UiScale::shared().setStoredValue(scale);
        const auto restore = qScopeGuard([] { UiScale::shared().setStoredValue(1.0); });
        TypingWindow typing;
        auto *aimed = new QPlainTextEdit(&typing.window);
        aimed->setGeometry(100, 150, 390, 240);
        aimed->show();
        QVERIFY(typing.ready());
        QWindow *typedIn = typing.window.windowHandle();
        typeInto(typedIn, QStringLiteral("abc"));

        // Told after the window went, should a check end the case first.
        const auto answered = std::make_shared<std::optional<int>>();
        const auto present = [&] {
            DialogPresenter::shared().presentAlert(&typing.window, recoveryComingByItself(),
                                                   [answered](int chosen) { *answered = chosen; });
            QCoreApplication::processEvents();
            return shownCard(&typing.window);
        };
        // Where the click lands: on the card's face (no button of it), over
        // the text aimed at.
        const auto onFace = [&](const AlertCard *card) {
            for (int y = card->height() - 4; y > 0; y -= 3)
                for (int x = 4; x < card->width(); x += 7) {
                    const QPoint at = card->mapTo(&typing.window, QPoint(x, y));
                    QWidget *under = card->childAt(x, y);
                    if (aimed->geometry().contains(at) && (!under || qobject_cast<QLabel *>(under)))
                        return at;
                }
            return QPoint();
        };
        AlertCard *card = nullptr;
        QPoint at;
        QWidget *keyboardAfter = nullptr;
        if (downAsItCame) {
            at = aimed->geometry().center() + QPoint(0, 60);
            QTest::mousePress(typedIn, Qt::LeftButton, {}, at);
            card = present();
            QVERIFY(card);
            QVERIFY(card->geometry().contains(at));
            keyboardAfter = aimed;
        } else {
            card = present();
            QVERIFY(card);
            at = onFace(card);
            QVERIFY(!at.isNull());
            QTest::mousePress(typedIn, Qt::LeftButton, {}, at);
            keyboardAfter = typing.field;
        }
        QTest::mouseMove(typedIn, at + QPoint(2, 1));
        QTest::mouseRelease(typedIn, Qt::LeftButton, {}, at + QPoint(2, 1));
        QCoreApplication::processEvents();
        QVERIFY(!card->hasKeyboard());
        QCOMPARE(QApplication::focusWidget(), keyboardAfter);

        pressKey(Qt::Key_Space);
        QCoreApplication::processEvents();
        typeInto(QGuiApplication::focusWindow(), QStringLiteral("de"));
        pressKey(Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!*answered);
        QVERIFY(card->isVisible());
        QVERIFY(!card->hasKeyboard());
        if (downAsItCame) {
            QCOMPARE(aimed->toPlainText(), QStringLiteral(" de\n"));
            QCOMPARE(typing.field->text(), QStringLiteral("abc"));
        } else {
            QCOMPARE(typing.field->text(), QStringLiteral("abc de"));
            QVERIFY(aimed->toPlainText().isEmpty());
        }

        if (how.startsWith(u"F6")) {
            pressKey(Qt::Key_F6);
            QVERIFY(card->hasKeyboard());
            pressKey(how.endsWith(u"Return") ? Qt::Key_Return : Qt::Key_Escape);
        } else if (how.startsWith(u"Escape")) {
            // From where nothing else takes Escape: a button of the window.
            WindowCards::of(&typing.window).setEscapeGate(&typing.window, [] {
                return !QApplication::focusWidget()->testAttribute(Qt::WA_InputMethodEnabled);
            });
            pressKey(Qt::Key_Escape);
            QVERIFY(!card->hasKeyboard());
            ::click(typing.other);
            keyboardAfter = typing.other;
            pressKey(Qt::Key_Escape);
            QVERIFY(card->hasKeyboard());
            QVERIFY(!*answered);
            pressKey(Qt::Key_Return);
        } else if (how == u"its close button") {
            ::click(card->closeButton());
        } else {
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *button : card->buttons())
                if (button->text() == how)
                    chosen = button;
            QVERIFY(chosen);
            ::click(chosen);
        }
        QTRY_COMPARE(*answered, std::optional(answer));
        QTRY_VERIFY(shownAlertCards().isEmpty());
        QCOMPARE(QApplication::focusWidget(), keyboardAfter);
    }

    // Escape reaches an alert where its window lets it (the script editor
    // does while no line is being edited and the keyboard is in no text
    // field), and no further: only a key pressed there answers it. A window
    // that says nothing keeps Escape for itself.
    void escapeReachesAnAlertWhereItsWindowLetsIt()
    {
        TypingWindow typing;
        QVERIFY(typing.ready());
        std::optional<int> answered;
        DialogPresenter::shared().presentAlert(&typing.window, recoveryComingByItself(),
                                               [&](int chosen) { answered = chosen; });
        AlertCard *card = shownCard(&typing.window);
        QVERIFY(card);
        typing.other->setFocus();
        pressKey(Qt::Key_Escape);
        QVERIFY(!card->hasKeyboard());

        WindowCards::of(&typing.window).setEscapeGate(&typing.window, [&typing] { return !typing.field->hasFocus(); });
        typing.field->setFocus();
        pressKey(Qt::Key_Escape);
        QVERIFY(!card->hasKeyboard());
        typing.other->setFocus();
        pressKey(Qt::Key_Escape);
        QVERIFY(card->hasKeyboard());
        QCOMPARE(QApplication::focusWidget(), card->buttons().constFirst());
        QVERIFY(!answered);
        pressKey(Qt::Key_Return);
        QTRY_COMPARE(answered, std::optional(firstAlertButtonAnswer));
        QCOMPARE(QApplication::focusWidget(), typing.other);
    }

    // A question card of the window's own and an alert at once: they lie
    // apart, and F6 goes into the one that came first, on to the other and
    // back to the field, each once; Escape from outside them goes to the
    // first only.
    void theCardsOfAWindowShareItsKeys()
    {
        TypingWindow typing;
        QVERIFY(typing.ready());
        auto *question = new QuestionCard(&typing.window);
        question->show();
        std::optional<int> answered;
        DialogPresenter::shared().presentAlert(&typing.window, recoveryComingByItself(),
                                               [&](int chosen) { answered = chosen; });
        AlertCard *card = shownCard(&typing.window);
        QVERIFY(card);
        QCOMPARE(WindowCards::existing(&typing.window)->cards(), (QList<InWindowCard *>{question, card}));
        QVERIFY(!question->geometry().intersects(card->geometry()));
        QVERIFY(typing.window.rect().contains(card->geometry()));

        pressKey(Qt::Key_F6);
        QVERIFY(question->hasKeyboard());
        pressKey(Qt::Key_F6);
        QVERIFY(card->hasKeyboard());
        QVERIFY(!question->hasKeyboard());
        pressKey(Qt::Key_F6);
        QVERIFY(typing.field->hasFocus());
        typeInto(QGuiApplication::focusWindow(), QStringLiteral("x"));
        QCOMPARE(typing.field->text(), QStringLiteral("x"));

        WindowCards::of(&typing.window).setEscapeGate(&typing.window, [] { return true; });
        typing.other->setFocus();
        pressKey(Qt::Key_Escape);
        QCOMPARE(question->cancels, 1);
        QVERIFY(!card->hasKeyboard());
        QVERIFY(!answered);
        delete question;
        pressKey(Qt::Key_Escape);
        QVERIFY(card->hasKeyboard());
        pressKey(Qt::Key_Escape);
        QTRY_COMPARE(answered, std::optional(alertDismissedAnswer));
    }

    // Two windows, each with an alert that came by itself: F6 and the
    // answer in one leave the other's alert as it is.
    void eachWindowKeepsItsOwnAlert()
    {
        TypingWindow first;
        TypingWindow second;
        QVERIFY(second.ready());
        std::optional<int> firstAnswer;
        std::optional<int> secondAnswer;
        DialogPresenter::shared().presentAlert(&first.window, recoveryComingByItself(),
                                               [&](int chosen) { firstAnswer = chosen; });
        DialogPresenter::shared().presentAlert(&second.window, recoveryComingByItself(),
                                               [&](int chosen) { secondAnswer = chosen; });
        AlertCard *firstCard = shownCard(&first.window);
        AlertCard *secondCard = shownCard(&second.window);
        QVERIFY(firstCard && secondCard);

        pressKey(Qt::Key_F6);
        QVERIFY(secondCard->hasKeyboard());
        QApplication::setActiveWindow(&first.window);
        QVERIFY(QTest::qWaitForWindowActive(first.window.windowHandle()));
        QTRY_VERIFY(first.field->hasFocus());
        pressKey(Qt::Key_F6);
        QVERIFY(firstCard->hasKeyboard());
        pressKey(Qt::Key_Escape);
        QTRY_COMPARE(firstAnswer, std::optional(alertDismissedAnswer));
        QVERIFY(!secondAnswer);
        QVERIFY(secondCard->isVisible());
        QVERIFY(first.field->hasFocus());
        ::click(secondCard->closeButton());
        QTRY_COMPARE(secondAnswer, std::optional(alertDismissedAnswer));
    }

    // Alerts that come by themselves to one window show one at a time, in
    // the order they came; one still unanswered takes new texts (more
    // failures told as they come), and those that remain when the window
    // goes are answered as closed without a choice.
    void alertCardsOfAWindowShowOneAtATime()
    {
        auto typing = std::make_unique<TypingWindow>();
        QVERIFY(typing->ready());
        QList<int> answers;
        AlertRequest first = recoveryComingByItself();
        first.text = QStringLiteral("Generation Failed");
        const AlertTextsUpdate firstTexts = DialogPresenter::shared().presentAlert(
            &typing->window, first, [&](int chosen) { answers.append(chosen); });
        DialogPresenter::shared().presentAlert(&typing->window, recoveryComingByItself(),
                                               [&](int chosen) { answers.append(chosen); });
        DialogPresenter::shared().presentAlert(typing->field, recoveryComingByItself(),
                                               [&](int chosen) { answers.append(chosen); });
        AlertCard *card = shownCard(&typing->window);
        QVERIFY(card);
        QCOMPARE(card->text(), first.text);
        firstTexts(QStringLiteral("Generation Failed"), QStringLiteral("2 lines weren't generated."));
        QCOMPARE(card->informativeText(), QStringLiteral("2 lines weren't generated."));

        ::click(card->buttons().constFirst());
        QTRY_VERIFY(shownCard(&typing->window) && shownCard(&typing->window) != card);
        QCOMPARE(answers, QList<int>{firstAlertButtonAnswer});
        firstTexts(QStringLiteral("Too late"), QString()); // answered: nothing changes
        QCOMPARE(shownCard(&typing->window)->text(), QStringLiteral("Recover Unstored Audio?"));

        typing.reset();
        QTRY_COMPARE(answers, (QList<int>{firstAlertButtonAnswer, alertDismissedAnswer, alertDismissedAnswer}));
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
