// The tag category picker on its own: four categories and Cancel, only the
// choice reported, and nothing in it that takes the keyboard until the
// user moves it there. As a
// project window's editor shows it, for the controller's pending request and
// while the user types: tests/app/tst_ProjectWindowEditor.

#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/PlainButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace quillora;

namespace {

QStringList categoryButtons(const QWidget &dialog)
{
    QStringList names;
    for (const PlainButton *button : dialog.findChildren<PlainButton *>())
        if (button->objectName().startsWith(u"tagCategory-"))
            names << button->text();
    return names;
}

void click(QWidget *button)
{
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

class TestTagCategoryPicker : public QObject {
    Q_OBJECT

private slots:
    void offersFourCategoriesAndReportsOnlyTheChoice()
    {
        QList<TagCategory> chosen;
        int cancels = 0;
        const TagCategoryDialogRequest request{QUuid::createUuid(), QStringLiteral("<b>loud</b> *x* [y]")};
        TagCategoryPickerDialog dialog(request, [&](TagCategory category) { chosen.append(category); },
                                       [&] { ++cancels; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(categoryButtons(dialog), (QStringList{"Emotion", "Vocal", "Pacing", "Character"}));
        QCOMPARE(dialog.width(), 360);
        // The tag as typed, never as markup.
        auto *message = dialog.findChild<QLabel *>(QStringLiteral("tagCategoryPickerMessage"));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(message->text(),
                 QStringLiteral("Quillora couldn't classify [<b>loud</b> *x* [y]]. Pick where it should live."));
        // It comes while the user types: neither it nor anything in it may
        // take the keyboard, not even by Tab, until the user moves it there
        // with the key the card names.
        QCOMPARE(dialog.focusPolicy(), Qt::NoFocus);
        for (const QWidget *child : dialog.findChildren<QWidget *>())
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));

        click(dialog.findChild<QAbstractButton *>(QStringLiteral("tagCategory-Pacing")));
        QCOMPARE(chosen, QList<TagCategory>{TagCategory::Pacing});
        QCOMPARE(cancels, 0);
        QVERIFY(dialog.isVisible()); // the presenter closes it, not the dialog

        click(dialog.findChild<QAbstractButton *>(QStringLiteral("tagCategoryCancelButton")));
        QCOMPARE(cancels, 1);
        QCOMPARE(chosen.size(), 1);
        QVERIFY(dialog.isVisible());
    }

    // From the keyboard, once F6 moved it in: Return presses the focused
    // button, Escape is one cancel and no choice; F6 again gives the
    // keyboard back, and the buttons take no focus once it is gone.
    void answersTheKeyboardOnceItIsMovedIn()
    {
        QWidget window;
        auto *typed = new QLineEdit(&window);
        QList<TagCategory> chosen;
        int cancels = 0;
        auto *dialog = new TagCategoryPickerDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("x")},
                                                   [&](TagCategory category) { chosen.append(category); },
                                                   [&] { ++cancels; }, &window);
        dialog->move(0, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        typed->setFocus();
        const auto press = [](Qt::Key key) {
            QTest::keyPress(static_cast<QWidget *>(nullptr), key);
            QTest::keyRelease(static_cast<QWidget *>(nullptr), key);
        };

        press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("tagCategory-Emotion"));
        press(Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        QVERIFY(chosen.isEmpty());
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        QCOMPARE(chosen, QList<TagCategory>{TagCategory::Vocal});
        QCOMPARE(cancels, 1);

        press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), typed);
        for (const QWidget *child : dialog->findChildren<QWidget *>())
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
        press(Qt::Key_Space);
        press(Qt::Key_Return);
        press(Qt::Key_Escape);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(cancels, 1);
        QCOMPARE(typed->text(), QStringLiteral(" "));
    }

    // The card goes (its window stays) while one of its buttons has the
    // keyboard: the keyboard's move as that button goes finds the card's
    // own parts gone before it, and changes nothing of them.
    void goesWhileItHasTheKeyboard()
    {
        QWidget window;
        auto *typed = new QLineEdit(&window);
        QPointer<TagCategoryPickerDialog> dialog = new TagCategoryPickerDialog(
            TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("x")}, [](TagCategory) {}, [] {}, &window);
        dialog->move(0, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        typed->setFocus();
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_F6);
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));

        delete dialog.data();
        QVERIFY(!dialog);
        typed->setFocus();
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("on"));
        QCOMPARE(typed->text(), QStringLiteral("on"));
    }
};

QTEST_MAIN(TestTagCategoryPicker)
#include "tst_TagCategoryPicker.moc"
