#include "ui/DialogPresenter.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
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
