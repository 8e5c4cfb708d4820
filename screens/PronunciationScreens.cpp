// The pronunciation sheets: the list (with entries and empty), the entry
// editor in its modes and alphabets, the folder chooser of the import and
// its result alert.

#include "SampleProject.h"
#include "ScreenTour.h"

#include "document/ProjectController.h"
#include "platform/system/Clock.h"
#include "pronunciation/PronunciationEditorView.h"
#include "pronunciation/PronunciationEntryEditorView.h"
#include "pronunciation/PronunciationImportNotice.h"
#include "ui/DialogPresenter.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>

using namespace quillora;
using namespace quillora::screens;

namespace {

// Each call gets a fresh id and the current UTC time, so equal arguments still give distinct
// entries. The alphabet defaults to none and the entry to enabled.
PronunciationEntry entry(const QString &spelling, const QString &override, PronunciationMode mode,
                         std::optional<PhonemeAlphabet> alphabet = std::nullopt, bool enabled = true)
{
    PronunciationEntry made;
    made.id = QUuid::createUuid();
    made.spelling = spelling;
    made.phoneticOverride = override;
    made.mode = mode;
    made.alphabet = alphabet;
    made.isEnabled = enabled;
    made.createdAt = QDateTime::currentDateTimeUtc();
    return made;
}

const PronunciationEntry &colonel()
{
    // Built once, so the list's copy in dictionaryProject() and the entry handed to the CMU editor
    // screen carry the same id.
    static const PronunciationEntry made = entry(QStringLiteral("colonel"), QStringLiteral("K ER1 N AH0 L"),
                                                 PronunciationMode::Advanced, PhonemeAlphabet::Cmu);
    return made;
}

const PronunciationEntry &marbenti()
{
    // Built once, like colonel(), so the IPA editor opens the entry the list also holds.
    static const PronunciationEntry made = entry(QStringLiteral("Marbenti"), QStringLiteral("\u02C8m \u0251 r b \u025B n t i"),
                                                 PronunciationMode::Advanced, PhonemeAlphabet::Ipa);
    return made;
}

// A project of its own, so the tour's pictures never change the sample.
ProjectController &dictionaryProject()
{
    // Built on first use only, so every pronunciation screen asking for it shares one controller
    // and one set of entries.
    static ProjectController *controller = [] {
        Project project(QStringLiteral("The Lighthouse"));
        // Five entries for the list's cases: a simple one, the CMU and the IPA advanced ones, a
        // disabled one with a long override, and one with an empty spelling and override.
        project.pronunciations = {
            entry(QStringLiteral("Ngaio"), QStringLiteral("NYE-oh"), PronunciationMode::Simple),
            colonel(),
            marbenti(),
            entry(QStringLiteral("Worcestershire"), QStringLiteral("WUSS-ter-sher, as the locals say it on a slow day"),
                  PronunciationMode::Simple, std::nullopt, false),
            entry(QString(), QString(), PronunciationMode::Simple),
        };
        return new ProjectController(project, std::nullopt, Clock::system());
    }();
    return *controller;
}

ProjectController &emptyProject()
{
    // A second project made from a name alone, for the screens that start from an empty list.
    static ProjectController *controller =
        new ProjectController(Project(QStringLiteral("Untitled")), std::nullopt, Clock::system());
    return *controller;
}

void clickChild(QWidget *view, const QString &name, int index = 0)
{
    // Buttons are found by object name. If fewer than index + 1 match, nothing is clicked, and the
    // editor stays in its first state.
    const QList<QAbstractButton *> found = view->findChildren<QAbstractButton *>(name);
    if (index < found.size())
        found.at(index)->click();
}

} // namespace

QUILLORA_SCREEN("pronunciation-list", 0)
{
    return new PronunciationEditorView(dictionaryProject());
}

QUILLORA_SCREEN("pronunciation-list-empty", 0)
{
    return new PronunciationEditorView(emptyProject());
}

QUILLORA_SCREEN("pronunciation-entry-new", 0)
{
    return new PronunciationEntryEditorView(emptyProject(), std::nullopt);
}

QUILLORA_SCREEN("pronunciation-entry-simple", 0)
{
    // The first entry of the list is the simple "Ngaio" one.
    return new PronunciationEntryEditorView(dictionaryProject(), dictionaryProject().project().pronunciations.first());
}

QUILLORA_SCREEN("pronunciation-entry-cmu", 0)
{
    auto *editor = new PronunciationEntryEditorView(dictionaryProject(), colonel());
    // The click selects the Diphthongs tab of the phoneme library, which must exist once the
    // editor is built.
    clickChild(editor, QStringLiteral("phonemeLibraryTab-Diphthongs"));
    return editor;
}

QUILLORA_SCREEN("pronunciation-entry-ipa-raw", 0)
{
    auto *editor = new PronunciationEntryEditorView(dictionaryProject(), marbenti());
    // The raw-phoneme edit button is clicked before the Stress tab is chosen.
    clickChild(editor, QStringLiteral("rawPhonemesEditButton"));
    clickChild(editor, QStringLiteral("phonemeLibraryTab-Stress"));
    return editor;
}

QUILLORA_SCREEN("pronunciation-import-panel", 0)
{
    auto *sheet = new PronunciationEditorView(emptyProject());
    sheet->importFromProject();
    // The presenter showed the chooser as a sheet of the list; the picture
    // is of the chooser alone.
    QFileDialog *panel = sheet->findChild<QFileDialog *>();
    if (panel) {
        panel->hide();
        // With no parent and Qt::Window, the chooser becomes a top-level window, so deleting the
        // list below does not delete it.
        panel->setParent(nullptr, Qt::Window);
        panel->setDirectory(QDir::tempPath());
        panel->resize(640, 420);
    }
    // The list only served to open the chooser. If no QFileDialog was found, panel is null and the
    // screen returns null.
    delete sheet;
    return panel;
}

QUILLORA_SCREEN("pronunciation-import-alert", 0)
{
    // A sample import result; the title and message are worded by importNotice() from the name
    // "Demo Reel" and the counts 3 and 2.
    const ImportNotice notice = importNotice(ProjectController::PronunciationImport{QStringLiteral("Demo Reel"), 3, 2});
    AlertRequest request;
    request.icon = QMessageBox::Information;
    request.text = notice.title;
    request.informativeText = notice.message;
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    return WidgetDialogPresenter::makeMessageBox(nullptr, request);
}
