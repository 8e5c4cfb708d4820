// The custom tag editor driven with keys and clicks: every change reaches
// the custom tag file through the controller, a relabelled tag is filed by
// the classifier once its label rests, and nothing overwrites another tag.

#include "document/ProjectController.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "TagClassifierFixture.h"
#include "support/EventWait.h"
#include "tags/CustomTagStore.h"
#include "tags/TagClassifier.h"
#include "tagviews/CustomTagEditorModel.h"
#include "tagviews/CustomTagEditorView.h"
#include "ui/SymbolIcons.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Each tag gets a fresh random id so rows never collide across tests. The two flags are passed as
// true, then false.
CustomTag customTag(const QString &label, const QString &category)
{
    return CustomTag{QUuid::createUuid(), label, category, true, false};
}

// Reads the custom tag file anew on every call, so tests check what was written to disk rather
// than the controller's copy. Returns nullopt when no stored tag has the id.
std::optional<CustomTag> fileTag(const QUuid &id)
{
    for (const CustomTag &tag : CustomTagStore::load())
        if (tag.id == id)
            return tag;
    return std::nullopt;
}

template <typename Widget>
QList<Widget *> live(const QWidget &in, const QString &name)
{
    // Widgets scheduled with deleteLater are destroyed first; without this, rows already removed
    // from the sheet would still be found and counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return in.findChildren<Widget *>(name);
}

} // namespace

// Inherits the fixture's classifier, scripted model, preferences and fake clock. init() rebuilds
// them for every test, so each test starts with its own empty data folder.
class TestCustomTagEditorView : public QObject, TagClassifierFixture {
    Q_OBJECT

    FaultInjectingFileOperations faults; // outlives the controllers
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<CustomTagEditorView> view;

    // Writes the given tags to the custom tag file before the controller and sheet exist, so both
    // start from them. The default empty list leaves the file empty.
    void open(const QList<CustomTag> &stored = {})
    {
        QVERIFY(CustomTagStore::save(stored));
        controller = makeController(Project(QStringLiteral("Show")));
        // The fake clock is passed so the label's resting wait runs only when a test advances it.
        view = std::make_unique<CustomTagEditorView>(*controller, nullptr, nullptr, &clock);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // Types into a label field a key at a time, `pause` apart.
    void type(QLineEdit *field, const QString &text, std::chrono::milliseconds pause)
    {
        // Sends one key per call and then moves the clock, so each keystroke is a separate edit.
        // With a pause of 0 ms, every key lands at the same fake instant.
        for (const QChar c : text) {
            QTest::keyClicks(field, QString(c));
            clock.advance(pause);
        }
    }

    // The newest row is taken to be the last label field found.
    QLineEdit *lastLabelField() const { return live<QLineEdit>(*view, QStringLiteral("customTagLabelField")).last(); }

    // The alerts shown on the sheet now.
    QList<QMessageBox *> shownAlerts() const
    {
        QList<QMessageBox *> shown;
        // An empty name matches every QMessageBox whatever its objectName. Only visible boxes are
        // kept, because a closed alert can remain a child until it is deleted.
        for (QMessageBox *box : live<QMessageBox>(*view, QString()))
            if (box->isVisible())
                shown.append(box);
        return shown;
    }

    static void press(QWidget *widget, Qt::Key key, const QString &text = {})
    {
        // Press and release go as two events carrying the given text, which is what a line edit
        // inserts.
        QTest::sendKeyEvent(QTest::KeyAction::Press, widget, key, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::KeyAction::Release, widget, key, text, Qt::NoModifier);
    }

    static void click(QWidget *widget)
    {
        // Press and release land at the widget's centre, so a button sees a complete click inside
        // its bounds.
        const QPoint centre = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, centre);
    }

private slots:
    // Icon themes are installed once for the whole run, before any sheet is built.
    void initTestCase() { SymbolIcons::installIconThemes(); }

    void init()
    {
        resetTagClassifier();
    }
    void cleanup()
    {
        // The view goes first because it was built on a reference to the controller.
        view.reset();
        controller.reset();
    }

    void addTagMakesBlankRowsThatAreNeverMerged()
    {
        open();
        // The sheet opens at a fixed 420 by 380 and shows its empty state while there are no rows;
        // the first added row hides it.
        QCOMPARE(view->size(), QSize(420, 380));
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("customTagsEmptyState"))->isVisible());
        auto *add = view->findChild<QAbstractButton *>(QStringLiteral("addCustomTagButton"));
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("customTagsEmptyState"))->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        const QList<QComboBox *> menus = live<QComboBox>(*view, QStringLiteral("customTagCategoryMenu"));
        QCOMPARE(menus.size(), 2);
        for (QComboBox *menu : menus) {
            QCOMPARE(menu->currentText(), QStringLiteral("Emotion"));
            QCOMPARE(menu->count(), 4); // never "STRESS"
            QCOMPARE(menu->width(), 100);
        }
        for (QCheckBox *box : live<QCheckBox>(*view, QStringLiteral("customTagEnabledCheckbox")))
            QVERIFY(box->isChecked());
        // Blank rows live only in the controller: the file stays empty while the controller lists
        // both.
        QVERIFY(CustomTagStore::load().isEmpty());
        QCOMPARE(controller->customTags().size(), 2);
    }

    // "Add Tag" hands the focus to the new row, so what is typed at once is
    // its label; a row left blank is never written, however the sheet
    // closes (Return in it does nothing), and is gone when it opens again.
    void aNewRowTakesTheFocusAndABlankOneIsNeverStored_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("Done") << "Done";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("title-bar close") << "close";
    }
    void aNewRowTakesTheFocusAndABlankOneIsNeverStored()
    {
        QFETCH(QString, closing);
        const CustomTag calm = customTag(QStringLiteral("calm"), QStringLiteral("Emotion"));
        open({calm});
        // The sheet must be the active window for the focus it hands to a new row to become the
        // application's focus widget. Activation is asynchronous, hence the retrying check.
        QApplication::setActiveWindow(view.get());
        QTRY_VERIFY(view->isActiveWindow());
        auto *add = view->findChild<QAbstractButton *>(QStringLiteral("addCustomTagButton"));

        click(add);
        // The focus may move only after the click's events are processed, so the check retries.
        QTRY_COMPARE(QApplication::focusWidget(), lastLabelField());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("soft")); // to the focus, as typed
        QCOMPARE(lastLabelField()->text(), QStringLiteral("soft"));
        // Each keystroke is saved, so the file already holds calm and soft without the sheet
        // closing.
        QCOMPARE(CustomTagStore::load().size(), 2);
        QCOMPARE(CustomTagStore::load().last().label, QStringLiteral("soft"));

        click(add);
        QLineEdit *blank = lastLabelField();
        QTRY_COMPARE(QApplication::focusWidget(), blank);
        // Return in a blank row neither closes the sheet nor stores the row: three rows in the
        // controller, two in the file.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(view->isVisible());
        QCOMPARE(controller->customTags().size(), 3);
        QCOMPARE(CustomTagStore::load().size(), 2);

        // The data row picks one of three ways to close the sheet: the Done button, Escape at the
        // focus, or close() as the title bar would.
        if (closing == u"Done")
            click(view->findChild<QAbstractButton *>(QStringLiteral("customTagsDoneButton")));
        else if (closing == u"Escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QVERIFY(view->close());
        // Closing can finish only after posted events run, so the check retries.
        QTRY_VERIFY(!view->isVisible());
        const QList<CustomTag> stored = CustomTagStore::load();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.first(), calm);
        QCOMPARE(stored.last().label, QStringLiteral("soft"));
        // After closing, the controller's list equals the file, so the blank row has been dropped
        // from memory too.
        QCOMPARE(controller->customTags(), stored);

        // A new sheet on the same controller shows only the two stored rows; nothing of the blank
        // row survives.
        view = std::make_unique<CustomTagEditorView>(*controller, nullptr, nullptr, &clock);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(live<QLineEdit>(*view, QStringLiteral("customTagLabelField")).size(), 2);
    }

    // More tags than the list shows: "Add Tag" scrolls the new row into view
    // as it takes the focus, so the user sees what they type, also when
    // the keys come before anything else has run.
    void aNewRowBelowTheListsEdgeIsScrolledIntoView()
    {
        QList<CustomTag> stored;
        // Nine stored tags make the list taller than its viewport, as the check below confirms
        // before any row is added.
        for (int number = 1; number <= 9; ++number)
            stored.append(customTag(QStringLiteral("tag %1").arg(number), QStringLiteral("Emotion")));
        open(stored);
        QApplication::setActiveWindow(view.get());
        QTRY_VERIFY(view->isActiveWindow());
        auto *list = view->findChild<QScrollArea *>(QStringLiteral("customTagList"));
        QVERIFY(list);
        // A field counts as in view only when its whole rectangle, mapped into viewport
        // coordinates, lies inside the viewport; a partly hidden field counts as out.
        const auto inView = [&](const QWidget *field) {
            const QRect frame(field->mapTo(list->viewport(), QPoint(0, 0)), field->size());
            return list->viewport()->rect().contains(frame);
        };
        QVERIFY(!inView(lastLabelField())); // the list is longer than it shows

        for (const QString &label : {QStringLiteral("hoarse"), QStringLiteral("breathless")}) {
            click(view->findChild<QAbstractButton *>(QStringLiteral("addCustomTagButton")));
            // Keys go straight to the focus right after the click, with no event processing in
            // between.
            QTest::keyClicks(QApplication::focusWidget(), label);
            QLineEdit *added = lastLabelField();
            QCOMPARE(added->text(), label);
            QVERIFY(added->hasFocus());
            QVERIFY(inView(added));
            // Checked again after queued events run, so a late layout or scroll must not push the
            // new row back out of view.
            processPendingEvents();
            QVERIFY(inView(added));
        }
        QCOMPARE(CustomTagStore::load().last().label, QStringLiteral("breathless"));
    }

    // Two windows' sheets side by side: a tag deleted in one goes from the
    // other at once, and a change made there never brings it back.
    void aTagDeletedInOneWindowStaysDeleted()
    {
        const CustomTag calm = customTag(QStringLiteral("calm"), QStringLiteral("Emotion"));
        const CustomTag tense = customTag(QStringLiteral("tense"), QStringLiteral("Vocal"));
        open({calm, tense});
        // A second controller for another project works on the same custom tag file, because both
        // use the data folder the fixture set.
        std::unique_ptr<ProjectController> secondController = makeController(Project(QStringLiteral("Other")));
        CustomTagEditorView second(*secondController, nullptr, nullptr, &clock);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));

        // Deleting the last row (tense) in the second sheet updates the file, and the first sheet
        // drops the row with no further events processed.
        click(live<QAbstractButton>(second, QStringLiteral("deleteCustomTagButton")).last());
        QCOMPARE(CustomTagStore::load(), QList<CustomTag>{calm});
        const QList<QLineEdit *> shown = live<QLineEdit>(*view, QStringLiteral("customTagLabelField"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->text(), QStringLiteral("calm"));

        // Unticking calm in the first sheet writes only calm, disabled; the tense that this sheet
        // no longer shows is not written back. The second controller and its box follow.
        click(live<QCheckBox>(*view, QStringLiteral("customTagEnabledCheckbox")).first());
        CustomTag disabled = calm;
        disabled.isEnabled = false;
        QCOMPARE(CustomTagStore::load(), QList<CustomTag>{disabled});
        QCOMPARE(secondController->customTags(), QList<CustomTag>{disabled});
        QVERIFY(!live<QCheckBox>(second, QStringLiteral("customTagEnabledCheckbox")).first()->isChecked());
    }

    void typingALabelNeverOverwritesAnotherTagAndFilesItOnceItRests()
    {
        optInToTheModel();
        const CustomTag whisper = customTag(QStringLiteral("whisper"), QStringLiteral("Character"));
        open({whisper});
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("addCustomTagButton")), Qt::LeftButton);
        const QUuid added = controller->customTags().last().id;
        QLineEdit *field = lastLabelField();

        type(field, QStringLiteral("whispers"), 200ms);
        // Each keystroke was saved; the tag that the label passed through
        // keeps its place, id and category.
        QCOMPARE(fileTag(whisper.id), whisper);
        QCOMPARE(fileTag(added)->label, QStringLiteral("whispers"));
        QCOMPARE(fileTag(added)->category, QStringLiteral("Emotion"));
        // One classification is pending; each keystroke restarts it rather than adding another.
        QCOMPARE(view->model().pendingClassificationCount(), 1);

        clock.advance(149ms); // 349 ms since the last key
        QCOMPARE(fileTag(added)->category, QStringLiteral("Emotion"));
        // The wait is 350 ms after the last key: at 349 ms the category is unchanged, and at 350
        // ms the tag is filed.
        clock.advance(1ms);
        const CustomTag filed = *fileTag(added);
        QCOMPARE(filed.category, QStringLiteral("Vocal")); // from the canonical map
        QVERIFY(filed.wasClassifiedByLLM);
        // The scripted model received no request, so the category came without asking it.
        QVERIFY(model->requests().isEmpty());
        QCOMPARE(fileTag(whisper.id), whisper);
        QCOMPARE(field->text(), QStringLiteral("whispers"));
        QCOMPARE(live<QComboBox>(*view, QStringLiteral("customTagCategoryMenu")).last()->currentText(),
                 QStringLiteral("Vocal"));

        // A label of spaces starts nothing and keeps the category.
        field->selectAll();
        // Selecting all and typing two spaces replaces the label with blanks. This cancels the
        // pending classification, and a second later the category is unchanged.
        QTest::keyClicks(field, QStringLiteral("  "));
        QCOMPARE(view->model().pendingClassificationCount(), 0);
        clock.advance(1s);
        QCOMPARE(fileTag(added)->category, QStringLiteral("Vocal"));
    }

    void aCategoryPickedByHandOutlivesLaterAnswers()
    {
        optInToTheModel();
        const CustomTag tag = customTag(QStringLiteral("hushed"), QStringLiteral("Emotion"));
        open({tag});
        QComboBox *menu = live<QComboBox>(*view, QStringLiteral("customTagCategoryMenu")).first();
        // setCurrentIndex alone does not emit activated, so the test emits it as a user's pick
        // would. Index 2 is Pacing, as the file then shows.
        menu->setCurrentIndex(2);
        emit menu->activated(2);
        QCOMPARE(fileTag(tag.id)->category, QStringLiteral("Pacing"));
        QVERIFY(view->model().manuallyOverriddenTagIds().contains(tag.id));

        QLineEdit *field = lastLabelField();
        field->selectAll();
        // The label changes and the full wait passes, yet the category stays Pacing because the
        // tag is in the manually overridden set.
        type(field, QStringLiteral("whispers"), 0ms);
        clock.advance(1s);
        QCOMPARE(fileTag(tag.id)->category, QStringLiteral("Pacing"));
        QCOMPARE(fileTag(tag.id)->label, QStringLiteral("whispers"));

        // Ticking the box never classifies and never changes the category.
        QCheckBox *box = live<QCheckBox>(*view, QStringLiteral("customTagEnabledCheckbox")).first();
        // Unticking writes isEnabled false and leaves the category and the pending count alone.
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(fileTag(tag.id)->isEnabled, false);
        QCOMPARE(fileTag(tag.id)->category, QStringLiteral("Pacing"));
        QCOMPARE(view->model().pendingClassificationCount(), 0);
    }

    void nothingIsClassifiedWithoutTheModelOrAfterTheSheetCloses()
    {
        // Opted out: no task at all.
        const CustomTag tag = customTag(QString(), QStringLiteral("Character"));
        open({tag});
        // The fixture leaves the preference unset and the model marked not eligible, so typing
        // queues nothing and the category stays Character.
        type(lastLabelField(), QStringLiteral("whispers"), 10ms);
        QCOMPARE(view->model().pendingClassificationCount(), 0);
        clock.advance(1s);
        QCOMPARE(fileTag(tag.id)->category, QStringLiteral("Character"));

        // Closing within the wait drops the classification.
        optInToTheModel();
        QLineEdit *field = lastLabelField();
        field->selectAll();
        type(field, QStringLiteral("whispering"), 10ms);
        QCOMPARE(view->model().pendingClassificationCount(), 1);
        // Done is clicked while a classification is pending. The view object still exists, but its
        // pending count drops to zero, and a second later nothing has been filed.
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("customTagsDoneButton")), Qt::LeftButton);
        QVERIFY(!view->isVisible());
        QCOMPARE(view->model().pendingClassificationCount(), 0);
        clock.advance(1s);
        QCOMPARE(fileTag(tag.id)->category, QStringLiteral("Character"));
    }

    void anAnswerForADeletedTagBringsNothingBack()
    {
        optInToTheModel();
        const CustomTag tag = customTag(QString(), QStringLiteral("Emotion"));
        open({tag});
        type(lastLabelField(), QStringLiteral("grumbles"), 0ms);
        // All keys land at once, so 350 ms later the wait is over and the model has a request.
        clock.advance(350ms);
        QCOMPARE(model->pendingCount(), 1); // the model is asked
        QTest::mouseClick(live<QAbstractButton>(*view, QStringLiteral("deleteCustomTagButton")).first(),
                          Qt::LeftButton);
        QVERIFY(CustomTagStore::load().isEmpty());
        // The reply arrives after the tag was deleted. processPendingEvents lets it be delivered,
        // and it must not recreate the tag in the file, the controller or the sheet.
        QVERIFY(model->replyToOldest(QStringLiteral("pacing")));
        processPendingEvents();
        QVERIFY(CustomTagStore::load().isEmpty());
        QVERIFY(controller->customTags().isEmpty());
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("customTagsEmptyState"))->isVisible());
    }

    void aStoredCategoryTheMenuDoesNotOfferSelectsNothing()
    {
        open({customTag(QStringLiteral("firm"), QStringLiteral("STRESS")),
              customTag(QStringLiteral("odd"), QStringLiteral("Whatever"))});
        for (QComboBox *menu : live<QComboBox>(*view, QStringLiteral("customTagCategoryMenu")))
            QCOMPARE(menu->currentIndex(), -1);
    }

    // A full disk: no change is kept, the sheet says so in one alert, and
    // closing the alert in any way leaves the sheet and the tags as they
    // are; once the disk takes writes again, changes are kept.
    void aChangeTheFileCannotTakeIsUndoneAndShownInAnAlert_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("close button") << "close";
    }
    void aChangeTheFileCannotTakeIsUndoneAndShownInAnAlert()
    {
        QFETCH(QString, closing);
        const CustomTag whisper = customTag(QStringLiteral("whisper"), QStringLiteral("Character"));
        open({whisper});
        // Earlier failures are cleared, then every exclusive create fails with ENOSPC, as on a
        // full disk.
        faults.stopFailing();
        faults.failAlways(FaultInjectingFileOperations::Operation::CreateExclusive, ENOSPC);
        // Faults are installed only after open, so the stored tag was written normally.
        controller->setFileOperations(faults);

        QLineEdit *field = lastLabelField();
        field->setFocus();
        // Focus and the cursor at the end make the key press append an s.
        field->setCursorPosition(int(field->text().size()));
        press(field, Qt::Key_S, QStringLiteral("s"));
        // The failed keystroke is rolled back everywhere: field, controller and file still hold
        // whisper.
        QCOMPARE(field->text(), QStringLiteral("whisper"));
        QCOMPARE(controller->customTags(), QList<CustomTag>{whisper});
        QCOMPARE(CustomTagStore::load(), QList<CustomTag>{whisper});
        QList<QMessageBox *> alerts = shownAlerts();
        QCOMPARE(alerts.size(), 1);
        QMessageBox *alert = alerts.first();
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QCOMPARE(alert->text(), QStringLiteral("Quillora couldn't save your custom tags."));
        QVERIFY(alert->informativeText().startsWith(QStringLiteral("Your change was not kept.")));
        // The alert's details name the file the tags could not be saved to.
        QVERIFY(alert->informativeText().contains(CustomTagStore::fileURL()));

        // Another change that fails meanwhile adds no second alert.
        press(field, Qt::Key_S, QStringLiteral("s"));
        QCOMPARE(shownAlerts().size(), 1);
        QCOMPARE(field->text(), QStringLiteral("whisper"));

        // A QPointer is used because closing may delete the alert; the check accepts either a null
        // guard or a hidden box.
        const QPointer<QMessageBox> guard(alert);
        if (closing == u"Return")
            press(alert, Qt::Key_Return);
        else if (closing == u"Escape")
            press(alert, Qt::Key_Escape);
        else
            QVERIFY(alert->close());
        QTRY_VERIFY(!guard || !guard->isVisible());
        QVERIFY(view->isVisible());
        QCOMPARE(controller->customTags(), QList<CustomTag>{whisper});
        QCOMPARE(CustomTagStore::load(), QList<CustomTag>{whisper});
        // Once the alert is gone, the controller no longer reports a save failure, which lets the
        // next failure raise its own alert.
        QCOMPARE(controller->customTagSaveFailure(), std::nullopt);

        // The next failure gets an alert of its own: a new tag's label that
        // cannot be written leaves its row blank.
        click(view->findChild<QAbstractButton *>(QStringLiteral("addCustomTagButton")));
        QLineEdit *added = lastLabelField();
        QVERIFY(added != field);
        // The new row's first letter cannot be written, so the row stays blank and one fresh alert
        // appears.
        press(added, Qt::Key_H, QStringLiteral("h"));
        QCOMPARE(added->text(), QString());
        alerts = shownAlerts();
        QCOMPARE(alerts.size(), 1);
        QVERIFY(alerts.first()->close());
        QTRY_COMPARE(shownAlerts().size(), 0);
        QCOMPARE(CustomTagStore::load(), QList<CustomTag>{whisper});

        // With writes allowed again, the same keystroke is kept in the field and the file, and no
        // alert is shown.
        faults.stopFailing();
        field->setFocus();
        field->setCursorPosition(int(field->text().size()));
        press(field, Qt::Key_S, QStringLiteral("s"));
        QCOMPARE(field->text(), QStringLiteral("whispers"));
        QCOMPARE(CustomTagStore::load().first().label, QStringLiteral("whispers"));
        QCOMPARE(shownAlerts().size(), 0);
        QVERIFY(view->isVisible());
    }
};

// The widgets need a QApplication, so the full test main is used here rather than the appless one.
QTEST_MAIN(TestCustomTagEditorView)
#include "tst_CustomTagEditorView.moc"
