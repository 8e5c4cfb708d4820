// The tag category picker on its own: four categories, Cancel and Escape,
// and only the choice reported. As a project window's editor shows it, for
// the controller's pending request: tests/app/tst_EditorSheets.

#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/PlainButton.h"

#include <QLabel>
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

        QTest::mouseClick(dialog.findChild<QAbstractButton *>(QStringLiteral("tagCategory-Pacing")), Qt::LeftButton);
        QCOMPARE(chosen, QList<TagCategory>{TagCategory::Pacing});
        QCOMPARE(cancels, 0);
        QVERIFY(dialog.isVisible()); // the presenter closes it, not the dialog

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::mouseClick(dialog.findChild<QAbstractButton *>(QStringLiteral("tagCategoryCancelButton")),
                          Qt::LeftButton);
        QCOMPARE(cancels, 2);
        QCOMPARE(chosen.size(), 1);
        QTest::keyClick(&dialog, Qt::Key_Return); // no default button
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(cancels, 2);
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(TestTagCategoryPicker)
#include "tst_TagCategoryPicker.moc"
