// The pronunciation sheets driven as a user drives them: entries added,
// edited, disabled and deleted through the list sheet and the entry editor,
// then uploaded to the loopback stand-in of the speech service, whose
// received lexicon is read back by Python's XML parser; imports from other
// projects through the folder chooser.

#include "document/ProjectController.h"
#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "platform/testing/FakeClock.h"
#include "pronunciation/PhonemeTokenEditor.h"
#include "pronunciation/PronunciationEditorView.h"
#include "pronunciation/PronunciationEntryEditorView.h"
#include "service/ServiceTestFixture.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/TestFiles.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainButton.h"
#include "ui/SegmentedControl.h"
#include "ui/SymbolIcons.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;

namespace {

// The upload path that the loopback server records. It is used both to fetch the uploads and to
// count them.
const QString dictionaryPath = QStringLiteral("/v1/pronunciation-dictionaries/add-from-file");

// A project with the given name whose only content is these pronunciation entries.
Project showProject(const QString &name, const QList<PronunciationEntry> &entries = {})
{
    Project project(name);
    project.pronunciations = entries;
    return project;
}

// Each call makes a new random id. The creation time is fixed, so entries do not depend on any
// clock. The respelling goes into phoneticOverride, which the sheet shows in Simple mode.
PronunciationEntry simpleEntry(const QString &spelling, const QString &respelling)
{
    PronunciationEntry entry;
    entry.id = QUuid::createUuid();
    entry.spelling = spelling;
    entry.phoneticOverride = respelling;
    entry.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return entry;
}

// Where the user clicks: a control the sheet names.
template <typename Widget = QAbstractButton>
Widget *control(const QWidget *in, const QString &name, int index = 0)
{
    // Widgets a view replaced are gone first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Buttons in rows are picked by index in findChildren's order. The tests count on that order
    // following the list's rows, as when index 1 deletes the second word. An index past the end
    // gives nullptr, which click then rejects.
    const QList<Widget *> found = in->findChildren<Widget *>(name);
    return index < found.size() ? found.at(index) : nullptr;
}

// The token box's chips as shown (replaced chips wait for deletion).
int shownChips(const QWidget &editor)
{
    // Only visible chips are counted, because replaced chips still exist as children until they
    // are deleted.
    int shown = 0;
    for (const QWidget *chip : editor.findChildren<QWidget *>(QStringLiteral("phonemeChip")))
        shown += chip->isVisibleTo(&editor) ? 1 : 0;
    return shown;
}

void click(QAbstractButton *button)
{
    // A failed check here marks the test as failed and returns from this helper only. The calling
    // test goes on, but it has already failed.
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The words of the lexicon the stand-in received last, as Python's XML
// parser reads them: [element, text, alphabet] per child of each lexeme.
QJsonArray lastUploadedLexicon(const LoopbackSpeechService &server)
{
    const QList<RecordedRequest> uploads = server.requests(dictionaryPath);
    // With no upload the result is an empty array, so the comparison fails instead of reading a
    // missing request.
    if (uploads.isEmpty())
        return {};
    // The body is split with the boundary named in its Content-Type. If parsing fails there are no
    // parts and the lexicon stays empty. If there are several file parts, the last one is used.
    const auto parts = LoopbackSpeechService::parseMultipart(
        uploads.last().body, *LoopbackSpeechService::multipartBoundary(*uploads.last().header("Content-Type")));
    QByteArray lexicon;
    for (const FormPart &part : parts.value_or(QList<FormPart>{}))
        if (part.name == u"file")
            lexicon = part.body;
    // The script reads the lexicon from standard input. For each lexeme in the lexicon namespace
    // it lists every child as its tag without the namespace, its text or "", and its alphabet
    // attribute or "".
    const char *script =
        "import json, sys\n"
        "import xml.etree.ElementTree as ET\n"
        "ns = \"{http://www.w3.org/2005/01/pronunciation-lexicon}\"\n"
        "root = ET.fromstring(sys.stdin.buffer.read())\n"
        "words = []\n"
        "for lexeme in root.findall(ns + \"lexeme\"):\n"
        "    words.append([[child.tag[len(ns):], child.text or \"\", child.get(\"alphabet\", \"\")] for child in lexeme])\n"
        "sys.stdout.write(json.dumps(words))\n";
    // If Python fails, the run only logs a warning. The empty output then parses to an empty
    // array, and the comparison that follows fails.
    const ToolRun python = runTool(systemPython(), {QStringLiteral("-c"), QString::fromLatin1(script)}, lexicon);
    if (!python.succeeded())
        qWarning("%s", qPrintable(python.describe()));
    return QJsonDocument::fromJson(python.output).array();
}

// The grapheme always comes first, with an empty alphabet. For example, lexeme("colonel", "alias",
// "KER nel") gives [["grapheme","colonel",""],["alias","KER nel",""]].
QJsonArray lexeme(const QString &word, const QString &element, const QString &text, const QString &alphabet = {})
{
    return QJsonArray{QJsonArray{"grapheme", word, ""}, QJsonArray{element, text, alphabet}};
}

// Records the addresses handed to the desktop's URL opener.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every address passed to open, in the order it came.
    QList<QUrl> opened;

public slots:
    // setUrlHandler names this method by the string "open", so it must stay a slot with this name
    // and signature.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestPronunciationEditorView : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedDialogPresenter> presenter;
    // Holds the preferences file. init makes a new one for each test, so a stored choice such as
    // the editing mode never carries over from one test to the next.
    std::unique_ptr<QTemporaryDir> home;
    // Passed to every controller. No test moves it forward.
    FakeClock clock;

    // The entry editor the list sheet opened last.
    PronunciationEntryEditorView *openEditor() const
    {
        // Returns null when no dialog is waiting, and also when the last one is not an entry
        // editor, because qobject_cast then fails.
        if (presenter->pendingDialogs().empty())
            return nullptr;
        auto *editor = qobject_cast<PronunciationEntryEditorView *>(presenter->pendingDialogs().back().dialog.data());
        // Shown as the presenter of the application shows it.
        if (editor) {
            // The presenter receives the dialog without showing it. Showing it here matters
            // because click requires a visible button.
            editor->show();
            if (!QTest::qWaitForWindowExposed(editor))
                return nullptr;
        }
        return editor;
    }

    // Saves the open entry editor, which closes itself; the presenter then
    // reports the close as the real one does.
    void saveEditor(PronunciationEntryEditorView *editor)
    {
        // Clicking Save closes the editor, but the sheet only learns of the close through the
        // presenter. processPendingEvents then lets the list rebuild before the next check.
        click(control(editor, QStringLiteral("pronunciationEntrySaveButton")));
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        presenter->finishDialog(QDialog::Accepted);
        processPendingEvents();
    }

    // Makes the dictionary current and waits for its upload.
    bool upload(ProjectController &controller, ElevenLabsService &service)
    {
        // done stays empty until the callback runs. The result is false on a timeout or on a
        // failed outcome.
        std::optional<bool> done;
        controller.ensurePronunciationDictionary(service, [&](Outcome<ServiceError> outcome) { done = bool(outcome); });
        return waitUntil([&] { return done.has_value(); }) && *done;
    }

    static QStringList shownWords(const PronunciationEditorView &sheet)
    {
        // Only visible labels count, because labels of replaced rows wait for deletion. The words
        // come in findChildren's order.
        QStringList words;
        for (const ElidedLabel *word : sheet.findChildren<ElidedLabel *>(QStringLiteral("pronunciationWord")))
            if (word->isVisibleTo(&sheet))
                words << word->text();
        return words;
    }

private slots:
    // Installed once, before any test builds a view with icons.
    void initTestCase() { SymbolIcons::installIconThemes(); }

    void init()
    {
        // A new presenter and a new preferences file for each test, so no dialog or alert is left
        // over from an earlier test.
        presenter = ScriptedDialogPresenter::installShared();
        home = std::make_unique<QTemporaryDir>();
        Preferences::setShared(std::make_shared<Preferences>(home->filePath(QStringLiteral("prefs.ini"))));
    }
    void cleanup()
    {
        // Clears the shared objects so that the next init starts from nothing.
        DialogPresenter::setShared(nullptr);
        Preferences::setShared(nullptr);
    }

    void entriesAddedEditedAndDeletedReachTheUploadedLexicon()
    {
        // Provides the loopback server as f.server and a service already connected to it.
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        ProjectController controller(showProject(QStringLiteral("Show")), std::nullopt, clock);
        PronunciationEditorView sheet(controller);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // A project with no entries shows the empty state and no rows.
        QVERIFY(control<QWidget>(&sheet, QStringLiteral("pronunciationEmptyState")));

        // Add: a word and its respelling.
        click(control(&sheet, QStringLiteral("addPronunciationButton")));
        // The sheet counts as adding from the moment the editor opens until the editor is saved.
        QVERIFY(sheet.isAddingNew());
        PronunciationEntryEditorView *editor = openEditor();
        QVERIFY(editor);
        QCOMPARE(editor->parentWidget(), static_cast<QWidget *>(&sheet));
        QCOMPARE(editor->size(), QSize(520, 580));
        auto *save = control(editor, QStringLiteral("pronunciationEntrySaveButton"));
        // Save stays disabled until the word and the respelling are both filled in.
        QVERIFY(!save->isEnabled());
        QTest::keyClicks(control<QLineEdit>(editor, QStringLiteral("pronunciationWordField")), QStringLiteral("colonel"));
        QVERIFY(!save->isEnabled()); // no respelling yet
        QTest::keyClicks(control<QLineEdit>(editor, QStringLiteral("pronunciationAliasField")), QStringLiteral("KER nel"));
        QVERIFY(save->isEnabled());
        saveEditor(editor);
        QVERIFY(!sheet.isAddingNew());
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Add Pronunciation"));
        QCOMPARE(shownWords(sheet), QStringList{"colonel"});

        QVERIFY(upload(controller, *service));
        // Each entry is sent as typed and also with its first letter in upper case. Ngaio below is
        // already capitalised and is sent only once.
        QCOMPARE(lastUploadedLexicon(f.server),
                 (QJsonArray{lexeme("colonel", "alias", "KER nel"), lexeme("Colonel", "alias", "KER nel")}));

        // Edit: the same entry in Advanced mode, built from the library
        // and the stress badge.
        click(control(&sheet, QStringLiteral("editPronunciationButton")));
        editor = openEditor();
        QVERIFY(editor);
        QCOMPARE(sheet.editingEntry()->spelling, QStringLiteral("colonel"));
        QCOMPARE(control<QLineEdit>(editor, QStringLiteral("pronunciationWordField"))->text(), QStringLiteral("colonel"));
        // Advanced mode starts with no phonemes even for an entry that has a respelling, so Save
        // is disabled again.
        click(control(editor, QStringLiteral("advancedModeSegment")));
        save = control(editor, QStringLiteral("pronunciationEntrySaveButton"));
        QVERIFY(!save->isEnabled()); // no phonemes yet
        QVERIFY(control<QWidget>(editor, QStringLiteral("expressiveOnlyWarning"))->isVisible());
        click(control(editor, QStringLiteral("phonemeLibraryTab-Consonants")));
        click(control(editor, QStringLiteral("phonemeCell-K")));
        click(control(editor, QStringLiteral("phonemeLibraryTab-Vowels")));
        click(control(editor, QStringLiteral("phonemeCell-ER")));
        click(control(editor, QStringLiteral("phonemeLibraryTab-Consonants")));
        click(control(editor, QStringLiteral("phonemeCell-N")));
        click(control(editor, QStringLiteral("phonemeLibraryTab-Vowels")));
        click(control(editor, QStringLiteral("phonemeCell-AH")));
        click(control(editor, QStringLiteral("phonemeLibraryTab-Consonants")));
        click(control(editor, QStringLiteral("phonemeCell-L")));
        // Each vowel picked from the library gets stress 1. Consonants get none.
        QCOMPARE(editor->state().rawPhonemeText(), QStringLiteral("K ER1 N AH1 L"));
        // The second badge is AH's: 1 → 2 → 0.
        click(control(editor, QStringLiteral("stressBadge"), 1));
        click(control(editor, QStringLiteral("stressBadge"), 1));
        // ER keeps primary stress and is written in capitals. AH0 reads as uh, and the trailing L
        // joins its syllable.
        QCOMPARE(control<QLabel>(editor, QStringLiteral("soundsLike"))->text(), QStringLiteral("kER-nuhl"));
        QCOMPARE(control<ElidedLabel>(editor, QStringLiteral("rawPhonemesLine"))->text(),
                 QStringLiteral("K ER1 N AH0 L"));
        saveEditor(editor);
        QVERIFY(!sheet.editingEntry());
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Edit Pronunciation"));
        QVERIFY(controller.pronunciationDirty());
        QVERIFY(upload(controller, *service));
        // Phonemes are sent in a phoneme element with the x-arpabet alphabet, in place of the
        // alias.
        QCOMPARE(lastUploadedLexicon(f.server),
                 (QJsonArray{lexeme("colonel", "phoneme", "K ER1 N AH0 L", "x-arpabet"),
                             lexeme("Colonel", "phoneme", "K ER1 N AH0 L", "x-arpabet")}));

        // A second entry, then the first disabled: only the second is sent.
        click(control(&sheet, QStringLiteral("addPronunciationButton")));
        editor = openEditor();
        QTest::keyClicks(control<QLineEdit>(editor, QStringLiteral("pronunciationWordField")), QStringLiteral("Ngaio"));
        // The editing mode is a stored preference, and the edit above left it at Advanced, so
        // Simple is chosen before the respelling is typed.
        click(control(editor, QStringLiteral("simpleModeSegment")));
        QTest::keyClicks(control<QLineEdit>(editor, QStringLiteral("pronunciationAliasField")), QStringLiteral("NYE-oh"));
        saveEditor(editor);
        QCOMPARE(shownWords(sheet), (QStringList{"colonel", "Ngaio"}));
        // Box 0 belongs to colonel, the first row.
        click(control(&sheet, QStringLiteral("pronunciationEnabledCheckbox"), 0));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Disable Pronunciation"));
        QVERIFY(upload(controller, *service));
        QCOMPARE(lastUploadedLexicon(f.server), (QJsonArray{lexeme("Ngaio", "alias", "NYE-oh")}));

        // Delete: the row goes at once; with nothing enabled left, nothing
        // is uploaded and the dictionary is dropped.
        const int uploads = f.server.requestCount(dictionaryPath);
        click(control(&sheet, QStringLiteral("deletePronunciationButton"), 1));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Delete Pronunciation"));
        processPendingEvents();
        QCOMPARE(shownWords(sheet), QStringList{"colonel"});
        QVERIFY(upload(controller, *service));
        QCOMPARE(f.server.requestCount(dictionaryPath), uploads);
        QVERIFY(!controller.pronunciationDictionaryId());
        QVERIFY(f.server.problems().isEmpty());

        // Undo brings the row back in its place, and the list follows.
        controller.undoManager().undo();
        processPendingEvents();
        QCOMPARE(shownWords(sheet), (QStringList{"colonel", "Ngaio"}));
        // The first deletion removes colonel. Events are processed before the second lookup so
        // that it finds the rebuilt row, which is now at index 0.
        click(control(&sheet, QStringLiteral("deletePronunciationButton"), 0));
        processPendingEvents();
        click(control(&sheet, QStringLiteral("deletePronunciationButton"), 0));
        processPendingEvents();
        QVERIFY(control<QWidget>(&sheet, QStringLiteral("pronunciationEmptyState")));
    }

    // The sheet is a window of its own, out of reach of the project window's
    // menu: the Undo and Redo keys work in it all the same.
    void undoAndRedoKeysWorkWhileTheSheetIsOpen()
    {
        ProjectController controller(showProject(QStringLiteral("Show"),
                                                 {simpleEntry(QStringLiteral("colonel"), QStringLiteral("KER nel")),
                                                  simpleEntry(QStringLiteral("Ngaio"), QStringLiteral("NYE oh"))}),
                                     std::nullopt, clock);
        PronunciationEditorView sheet(controller);
        sheet.show();
        sheet.activateWindow();
        // The sheet must be the active window, because the key clicks below go wherever the
        // keyboard is.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        click(control(&sheet, QStringLiteral("deletePronunciationButton"), 0));
        processPendingEvents();
        QCOMPARE(shownWords(sheet), QStringList{QStringLiteral("Ngaio")});

        // Typed where the keyboard is, as the user types them.
        QWidget *const keyboard = nullptr;
        QTest::keyClick(keyboard, Qt::Key_Z, Qt::ControlModifier);
        processPendingEvents();
        QCOMPARE(shownWords(sheet), (QStringList{QStringLiteral("colonel"), QStringLiteral("Ngaio")}));
        QCOMPARE(controller.undoStateVersion(), 1);
        QTest::keyClick(keyboard, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        processPendingEvents();
        QCOMPARE(shownWords(sheet), QStringList{QStringLiteral("Ngaio")});
        QCOMPARE(controller.undoStateVersion(), 2);
    }

    void theListKeepsItsPlaceAndTheFocusThroughEveryChange()
    {
        QList<PronunciationEntry> entries;
        // Thirty rows are enough to make the list scroll, which the check on the bar's maximum
        // confirms.
        for (int i = 0; i < 30; ++i)
            entries << simpleEntry(QStringLiteral("word%1").arg(i), QStringLiteral("WERD %1").arg(i));
        ProjectController controller(showProject(QStringLiteral("Show"), entries), std::nullopt, clock);
        PronunciationEditorView sheet(controller);
        sheet.show();
        sheet.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        // QPointers become null if the list or the bar is destroyed, so the check below catches a
        // list that was rebuilt.
        const QPointer<QScrollArea> list = control<QScrollArea>(&sheet, QStringLiteral("pronunciationList"));
        QVERIFY(list);
        const QPointer<QScrollBar> bar = list->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        processPendingEvents();
        // The scrolled place that every change below must keep.
        const int place = bar->value();

        // The last row's box, clicked, then pressed with Space.
        const QPointer<QCheckBox> box = control<QCheckBox>(&sheet, QStringLiteral("pronunciationEnabledCheckbox"), 29);
        click(box);
        processPendingEvents();
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Disable Pronunciation"));
        // The same checkbox object is still there, so toggling a row updates it in place and does
        // not rebuild the list.
        QCOMPARE(control<QCheckBox>(&sheet, QStringLiteral("pronunciationEnabledCheckbox"), 29), box.data());
        QVERIFY(list && bar && box);
        QCOMPARE(bar->value(), place);
        QVERIFY(box->hasFocus());
        QVERIFY(!box->isChecked());
        QTest::keyClick(box, Qt::Key_Space);
        processPendingEvents();
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Enable Pronunciation"));
        QVERIFY(box->isChecked());
        QVERIFY(box->hasFocus());

        // Undo, an edit made elsewhere and a deletion keep the place too.
        controller.undoManager().undo();
        processPendingEvents();
        QVERIFY(!box->isChecked());
        // The change comes through the controller and not the sheet, as an edit from another
        // window would.
        PronunciationEntry changed = controller.project().pronunciations.at(28);
        changed.phoneticOverride = QStringLiteral("WORD");
        controller.updatePronunciation(changed);
        processPendingEvents();
        QCOMPARE(bar->value(), place);
        QVERIFY(box->hasFocus());
        // Deleting row 27 leaves the row that holds the focused box, row 29, in place.
        click(control(&sheet, QStringLiteral("deletePronunciationButton"), 27));
        processPendingEvents();
        QVERIFY(!shownWords(sheet).contains(QStringLiteral("word27")));
        // Only the room of the one row is gone.
        QVERIFY(bar->value() >= place - 60);
        // Undo puts word27 back at its old index.
        controller.undoManager().undo();
        processPendingEvents();
        QCOMPARE(shownWords(sheet).size(), 30);
        QCOMPARE(shownWords(sheet).at(27), QStringLiteral("word27"));
    }

    void aBlankWordOrAnEntryWithoutPronunciationIsNeverSaved()
    {
        ProjectController controller(showProject(QStringLiteral("Show")), std::nullopt, clock);
        // An editor for a new entry, built directly with no sheet and no presenter.
        PronunciationEntryEditorView editor(controller, std::nullopt);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto *save = control(&editor, QStringLiteral("pronunciationEntrySaveButton"));
        // Blanks alone do not count as a word, even when a respelling is present.
        QTest::keyClicks(control<QLineEdit>(&editor, QStringLiteral("pronunciationWordField")), QStringLiteral("  "));
        QTest::keyClicks(control<QLineEdit>(&editor, QStringLiteral("pronunciationAliasField")), QStringLiteral("kernel"));
        QVERIFY(!save->isEnabled());
        editor.save(); // refused even when asked directly
        QVERIFY(controller.project().pronunciations.isEmpty());
        // save refuses to write and does not accept the dialog, so the result stays Rejected.
        QCOMPARE(editor.result(), int(QDialog::Rejected));

        // Advanced: the raw field's text counts only once applied.
        QTest::keyClicks(control<QLineEdit>(&editor, QStringLiteral("pronunciationWordField")), QStringLiteral("cat"));
        QVERIFY(save->isEnabled());
        click(control(&editor, QStringLiteral("advancedModeSegment")));
        QVERIFY(!save->isEnabled());
        // This button opens the raw field. Pressed again, it applies the text and closes the
        // field.
        click(control(&editor, QStringLiteral("rawPhonemesEditButton")));
        auto *raw = control<QLineEdit>(&editor, QStringLiteral("rawPhonemesField"));
        QVERIFY(raw->isVisible());
        QTest::keyClicks(raw, QStringLiteral("K AE1 T"));
        // Return neither applies the text nor closes the dialog, which would otherwise take it as
        // pressing the default button.
        QTest::keyClick(raw, Qt::Key_Return); // Return applies nothing
        QVERIFY(!save->isEnabled());
        QVERIFY(editor.isVisible());
        click(control(&editor, QStringLiteral("rawPhonemesEditButton"))); // "Done"
        QVERIFY(save->isEnabled());
        // K AE1 T gives three chips.
        QCOMPARE(shownChips(editor), 3);
        // The IPA editor starts empty: tokens are never converted.
        click(control(&editor, QStringLiteral("ipaAlphabetSegment")));
        QVERIFY(!save->isEnabled());
        QCOMPARE(shownChips(editor), 0);
        click(control(&editor, QStringLiteral("switchToSimpleModeButton")));
        // The Simple respelling typed earlier is still there, so Save is enabled again, and the
        // mode is stored as the new preference.
        QVERIFY(save->isEnabled());
        QCOMPARE(Preferences::shared().string(PreferenceKey::pronunciationMode), QStringLiteral("simple"));
        // Cancel writes nothing.
        click(control(&editor, QStringLiteral("pronunciationEntryCancelButton")));
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        QVERIFY(controller.project().pronunciations.isEmpty());
        // Nothing was saved, so there is no undo step.
        QCOMPARE(controller.undoManager().undoStepCount(), 0);
    }

    void importFromAProjectWithOverlappingWords()
    {
        QTemporaryDir folders;
        const QString own = folders.filePath(QStringLiteral("Own.qlv"));
        const QString other = folders.filePath(QStringLiteral("Other Show.qlv"));
        QVERIFY(ProjectStore::createProject(own, QStringLiteral("Own"), showProject(QStringLiteral("Own"))));
        // " COLONEL " matches the existing colonel once blanks and case are ignored, and "ngaio"
        // matches "Ngaio" within the same import. Both are skipped. The blank word is dropped
        // without being counted, so the message says 1 added and 2 skipped.
        QVERIFY(ProjectStore::createProject(
            other, QStringLiteral("Other Show"),
            showProject(QStringLiteral("Other Show"),
                        {simpleEntry(QStringLiteral(" COLONEL "), QStringLiteral("x")),
                         simpleEntry(QStringLiteral("Ngaio"), QStringLiteral("NYE-oh")),
                         simpleEntry(QStringLiteral("ngaio"), QStringLiteral("again")),
                         simpleEntry(QStringLiteral("  "), QStringLiteral("blank"))})));
        ProjectController controller(showProject(QStringLiteral("Own"), {simpleEntry(QStringLiteral("colonel"),
                                                                                     QStringLiteral("KER nel"))}),
                                     own, clock);
        PronunciationEditorView sheet(controller);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        click(control(&sheet, QStringLiteral("importPronunciationsButton")));
        QCOMPARE(presenter->pendingDialogs().size(), 1u);
        // The import's chooser is the only dialog waiting. It picks folders, because a project
        // here is a directory.
        auto *panel = qobject_cast<QFileDialog *>(presenter->pendingDialogs().front().dialog.data());
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Import Pronunciation Entries"));
        QCOMPARE(panel->fileMode(), QFileDialog::Directory);
        // Setting the directory is how the chosen location reaches the sheet once the dialog is
        // accepted.
        panel->setDirectory(other);
        presenter->finishDialog(QDialog::Accepted);

        QCOMPARE(presenter->pendingAlerts().size(), 1u);
        const AlertRequest &alert = presenter->pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("Import Complete"));
        QCOMPARE(alert.informativeText, QStringLiteral("Added 1 entry from \u201COther Show\u201D. Skipped 2 entries "
                                                       "that already exist in this project."));
        // The sheet keeps the notice until the alert is answered.
        QCOMPARE(sheet.importNotice()->title, QStringLiteral("Import Complete"));
        presenter->answerAlert(0);
        QVERIFY(!sheet.importNotice());
        processPendingEvents();
        QCOMPARE(shownWords(sheet), (QStringList{"colonel", "Ngaio"}));
        // The whole import is a single undo step, so one undo removes every added entry.
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Import Pronunciations"));
        controller.undoManager().undo();
        processPendingEvents();
        QCOMPARE(shownWords(sheet), QStringList{"colonel"});

        // A cancelled chooser does nothing.
        click(control(&sheet, QStringLiteral("importPronunciationsButton")));
        // A rejected chooser leads to no import and no alert.
        presenter->finishDialog(QDialog::Rejected);
        QVERIFY(presenter->pendingAlerts().empty());
    }

    // Whatever the chosen item holds, an import is whole or nothing, and a
    // refusal says why in the store's own words.
    void aRefusedImportChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("projectFile"); // empty: no project file at all
        QTest::addColumn<QString>("message");
        // Each row holds the contents of project.json and the alert text the refusal must show. An
        // empty row is built in the test below, and "-" means no file is written at all.
        QTest::newRow("newer schema") << QByteArray(R"({"schema_version": 999})")
                                      << "This project was created with a newer version of Quillora.";
        QTest::newRow("not JSON") << QByteArray("{\"pronunciations\": [") << "Couldn't open this project. The file may be corrupted.";
        QTest::newRow("an entry of the wrong shape") << QByteArray() << "Couldn't open this project. The file may be corrupted.";
        QTest::newRow("no project") << QByteArray("-") << "This project's file is missing.";
    }
    void aRefusedImportChangesNothing()
    {
        QFETCH(QByteArray, projectFile);
        QFETCH(QString, message);
        QTemporaryDir folders;
        const QString other = folders.filePath(QStringLiteral("Other.qlv"));
        QVERIFY(QDir().mkpath(other));
        // The first entry is valid and the second is an array, which is not an entry, so the file
        // as a whole must be refused.
        if (projectFile.isEmpty()) {
            // A valid project whose second entry is not an entry: nothing of
            // the first may arrive.
            const auto encoded = encodeProject(
                showProject(QStringLiteral("Other"), {simpleEntry(QStringLiteral("Ngaio"), QStringLiteral("NYE-oh"))}));
            QVERIFY(encoded);
            QJsonObject document = QJsonDocument::fromJson(*encoded).object();
            QJsonArray entries = document[u"pronunciations"].toArray();
            // The array [1, 2] is added after the valid entry.
            entries.append(QJsonArray{1, 2});
            document[u"pronunciations"] = entries;
            projectFile = QJsonDocument(document).toJson();
        }
        if (projectFile != "-")
            QVERIFY(writeFileBytes(other + QStringLiteral("/project.json"), projectFile));
        ProjectController controller(showProject(QStringLiteral("Own"), {simpleEntry(QStringLiteral("colonel"),
                                                                                     QStringLiteral("KER nel"))}),
                                     std::nullopt, clock);
        const QList<PronunciationEntry> before = controller.project().pronunciations;
        PronunciationEditorView sheet(controller);
        // The location is imported directly, without going through the chooser.
        sheet.importFromLocation(other);
        QCOMPARE(presenter->pendingAlerts().size(), 1u);
        QCOMPARE(presenter->pendingAlerts().front().request.text, QStringLiteral("Couldn't Import"));
        QCOMPARE(presenter->pendingAlerts().front().request.informativeText, message);
        // Nothing was added and no undo step was recorded, so a refused import leaves the project
        // as it was.
        QCOMPARE(controller.project().pronunciations, before);
        QCOMPARE(controller.undoManager().undoStepCount(), 0);
    }

    void theOpenProjectIsRefusedAsItsOwnSource()
    {
        QTemporaryDir folders;
        const QString own = folders.filePath(QStringLiteral("Own.qlv"));
        QVERIFY(ProjectStore::createProject(own, QStringLiteral("Own"), showProject(QStringLiteral("Own"))));
        ProjectController controller(showProject(QStringLiteral("Own")), own, clock);
        PronunciationEditorView sheet(controller);
        // The project is refused as its own source because its path is the controller's own
        // project path.
        sheet.importFromLocation(own);
        QCOMPARE(presenter->pendingAlerts().front().request.informativeText,
                 QStringLiteral("Choose a different project. This is the project you are editing."));
    }

    void theGuideLinkOpensThePronunciationSection()
    {
        UrlRecorder recorder;
        // Sends every https address opened through QDesktopServices to the recorder instead of the
        // desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        ProjectController controller(showProject(QStringLiteral("Show")), std::nullopt, clock);
        PronunciationEditorView sheet(controller);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.size(), QSize(480, 420));
        click(control(&sheet, QStringLiteral("pronunciationGuideLink")));
        // The handler is removed before the checks, because a failed check returns at once and
        // would leave it in place.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(recorder.opened.size(), 1);
        QCOMPARE(recorder.opened.first().fragment(), QStringLiteral("pronunciation"));
        QCOMPARE(recorder.opened.first().path(), QStringLiteral("/guide"));
    }
};

// Widgets are shown, so this test needs a full GUI application.
QTEST_MAIN(TestPronunciationEditorView)
#include "tst_PronunciationEditorView.moc"
