// The tag category picker on its own and as the script editor shows it for
// the controller's pending request: the user's choice files the tag, and
// from then on the classifier answers with it.

#include "document/ProjectController.h"
#include "platform/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "TagClassifierFixture.h"
#include "support/EventWait.h"
#include "tags/CustomTagStore.h"
#include "tags/TagClassifier.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/PlainButton.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;

namespace {

Project projectWithLine(const QString &text)
{
    Project project(QStringLiteral("Show"));
    project.lines.first().setText(text);
    return project;
}

QStringList categoryButtons(const QWidget &dialog)
{
    QStringList names;
    for (const PlainButton *button : dialog.findChildren<PlainButton *>())
        if (button->objectName().startsWith(u"tagCategory-"))
            names << button->text();
    return names;
}

} // namespace

class TestTagCategoryPicker : public QObject, TagClassifierFixture {
    Q_OBJECT

    std::shared_ptr<ScriptedDialogPresenter> presenter;

    TagCategoryPickerDialog *shownPicker() const
    {
        if (presenter->pendingDialogs().empty())
            return nullptr;
        return qobject_cast<TagCategoryPickerDialog *>(presenter->pendingDialogs().back().dialog.data());
    }

private slots:
    void init()
    {
        resetTagClassifier();
        presenter = ScriptedDialogPresenter::installShared();
    }
    void cleanup() { DialogPresenter::setShared(nullptr); }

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

    void theChoiceFilesTheTagAndReachesTheClassifier()
    {
        auto controller = makeController(projectWithLine(QStringLiteral("[grumbles] no")));
        QWidget editor;
        TagCategoryPickerPresenter picker(&editor, *controller);
        QVERIFY(presenter->pendingDialogs().empty());

        // Nothing knows the tag and the user did not opt in: the controller
        // asks, and the editor shows the picker.
        controller->classifyTagIfNeeded(QStringLiteral("[grumbles]"), true);
        QUILLORA_WAIT_FOR(controller->pendingTagCategoryDialog());
        TagCategoryPickerDialog *dialog = shownPicker();
        QVERIFY(dialog);
        QCOMPARE(dialog->request(), *controller->pendingTagCategoryDialog());
        QCOMPARE(dialog->request().tagText, QStringLiteral("grumbles"));
        QCOMPARE(dialog->parentWidget(), &editor);

        // Meanwhile another answer for the tag came into the cache.
        classifier->cacheCategory(TagCategory::Emotion, QStringLiteral("grumbles"));
        const qint64 version = controller->tagClassificationVersion();
        dialog->show();
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("tagCategory-Pacing")), Qt::LeftButton);
        QVERIFY(!controller->pendingTagCategoryDialog());
        QVERIFY(!picker.dialog());
        QVERIFY(!dialog->isVisible());
        QVERIFY(controller->tagClassificationVersion() > version);
        QCOMPARE(controller->tagCategory(QStringLiteral("[Grumbles]")), TagCategory::Pacing);
        QVERIFY(!classifier->cache().contains(QStringLiteral("grumbles")));
        bool filed = false;
        for (const CustomTag &tag : CustomTagStore::load())
            filed = filed || (tag.label == QStringLiteral("grumbles") && tag.category == QStringLiteral("Pacing")
                              && !tag.wasClassifiedByLLM);
        QVERIFY(filed);

        // Any later classification of the tag answers the choice at once.
        std::optional<Result<TagCategory, TagClassifierError>> answer;
        classifier->classify(QStringLiteral("grumbles"), std::nullopt, false, this,
                             [&](Result<TagCategory, TagClassifierError> result) { answer = result; });
        QVERIFY(answer && *answer);
        QCOMPARE(**answer, TagCategory::Pacing);
        QVERIFY(model->requests().isEmpty());
    }

    void cancelDeclinesAndANewerRequestReplacesTheShownOne()
    {
        auto controller = makeController(projectWithLine(QStringLiteral("[grumbles] no")));
        QWidget editor;
        TagCategoryPickerPresenter picker(&editor, *controller);
        controller->setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("first")});
        TagCategoryPickerDialog *dialog = shownPicker();
        QVERIFY(dialog);
        const TagCategoryDialogRequest newer{QUuid::createUuid(), QStringLiteral("second")};
        controller->setPendingTagCategoryDialog(newer);
        QCOMPARE(presenter->pendingDialogs().size(), 1u);
        QCOMPARE(dialog->request(), newer);
        QVERIFY(dialog->message().contains(QStringLiteral("[second]")));

        dialog->show();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!controller->pendingTagCategoryDialog());
        QVERIFY(controller->declinedTagCategoryKeys().contains(QStringLiteral("second")));
        QVERIFY(!controller->declinedTagCategoryKeys().contains(QStringLiteral("first")));
        QVERIFY(!picker.dialog());
    }

    void aCloseFromOutsideOnlyClearsTheRequest()
    {
        auto controller = makeController(projectWithLine(QStringLiteral("[grumbles] no")));
        QWidget editor;
        TagCategoryPickerPresenter picker(&editor, *controller);
        controller->setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("hums")});
        QVERIFY(shownPicker());
        presenter->finishDialog(QDialog::Rejected); // the sheet went away
        QVERIFY(!controller->pendingTagCategoryDialog());
        QVERIFY(controller->declinedTagCategoryKeys().isEmpty());
        QVERIFY(CustomTagStore::load().isEmpty());

        // The next request is shown again.
        controller->setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("hums")});
        QCOMPARE(presenter->pendingDialogs().size(), 1u);
        QVERIFY(picker.dialog());
    }
};

QTEST_MAIN(TestTagCategoryPicker)
#include "tst_TagCategoryPicker.moc"
