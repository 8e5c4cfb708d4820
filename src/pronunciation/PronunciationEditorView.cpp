/*
 * Shows the project's pronunciation entries as a modal sheet and sends every change to the project
 * controller, never to the list itself. The constructor builds a header, an introduction, a body
 * holder, a footer and Undo/Redo shortcuts, then connects the controller's projectChanged to a
 * coalesced refresh. refresh() compares the project's entries with the last list shown and, only
 * when they differ, calls updateBody(). updateBody() swaps the empty state in or out, builds the
 * scroll area once, and keeps one EntryRow per entry id, updating it in place and moving it to the
 * stored position. The add, edit and import flows open further dialogs, and a guarded pointer to
 * the sheet lets their callbacks do nothing once the sheet is gone.
 */
#include "pronunciation/PronunciationEditorView.h"

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "pronunciation/PronunciationEntryEditorView.h"
#include "ui/WidgetSupport.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/Divider.h"
#include "ui/ElidedLabel.h"
#include "ui/HelpLinks.h"
#include "ui/PlainButton.h"
#include "ui/RoundedFrame.h"
#include "ui/SymbolView.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace quillora {

// controller_ is a QPointer, so every use below first checks that the controller still exists.
// fonts_ starts at the current UI scale, and refresh_ wraps refresh() so that projectChanged can
// schedule it.
PronunciationEditorView::PronunciationEditorView(ProjectController &controller, QWidget *parent)
    : QDialog(parent),
      controller_(&controller),
      fonts_(UiScale::shared().value()),
      refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("pronunciationEditor"));
    setWindowTitle(tr("Pronunciation"));
    // The size stays fixed: setUiScale() rescales only the fonts, so larger text is elided or
    // scrolls within these 480 by 420 pixels.
    setFixedSize(480, 420);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // 1. Header.
    auto *header = new QHBoxLayout;
    QLabel *title = makePlainTextLabel(tr("Pronunciation"), this);
    fonts_.assign(title, 13, QFont::DemiBold);
    header->addWidget(title);
    header->addStretch(1);
    auto *done = new PlainButton(tr("Done"), this);
    nameControl(done, QStringLiteral("pronunciationDoneButton"), tr("Done"));
    fonts_.assign(done, 12, QFont::Medium);
    done->setForeground(fixedColor(AppPalette::accent()));
    // Done only accepts the dialog; entries are already stored by the controller as each one
    // changes, so there is nothing to commit here.
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addWidget(padded(header, 16, 12, this));
    layout->addWidget(new Divider(this));

    // 3. Introduction.
    auto *intro = new QVBoxLayout;
    intro->setSpacing(4);
    QLabel *introText = makePlainTextLabel(
        tr("Customize how ElevenLabs pronounces specific words. Simple mode uses respelling (all models); Advanced "
           "mode uses phoneme tags (Expressive model only)."),
        this);
    introText->setWordWrap(true);
    fonts_.assign(introText, 11);
    setForegroundColor(introText, SystemColors::secondaryLabel);
    intro->addWidget(introText);
    auto *learnMore = new PlainButton(tr("Learn more in the user guide"), this);
    nameControl(learnMore, QStringLiteral("pronunciationGuideLink"), tr("Learn more in the user guide"));
    fonts_.assign(learnMore, 11);
    learnMore->setForeground(fixedColor(AppPalette::accent()));
    learnMore->setLinkCursor(true);
    connect(learnMore, &QAbstractButton::clicked, this, [] { HelpLinks::open(HelpLinks::pronunciation()); });
    intro->addWidget(learnMore, 0, Qt::AlignLeft);
    layout->addWidget(padded(intro, 16, 8, this));

    // 4. Body: the list or the empty state, chosen on refresh.
    bodyHolder_ = new QVBoxLayout;
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 gives the body all the height left over after the header, introduction and
    // footer; updateBody() places the empty state and the list in this holder.
    layout->addLayout(bodyHolder_, 1);
    layout->addWidget(new Divider(this));

    // 6. Footer.
    auto *footer = new QHBoxLayout;
    auto *import = new PlainButton(tr("Import from Project\u2026"), this);
    nameControl(import, QStringLiteral("importPronunciationsButton"), tr("Import from Project\u2026"));
    import->setSymbol(QStringLiteral("square.and.arrow.down"));
    fonts_.assign(import, 12);
    import->setForeground(fixedColor(AppPalette::accent()));
    import->setPadding(QMargins(0, 10, 0, 10));
    import->setToolTip(tr("Copy the pronunciation entries of another project into this one. Words already listed "
                          "here are skipped."));
    connect(import, &QAbstractButton::clicked, this, &PronunciationEditorView::importFromProject);
    footer->addWidget(import);
    footer->addStretch(1);
    auto *add = new PlainButton(tr("Add Entry"), this);
    nameControl(add, QStringLiteral("addPronunciationButton"), tr("Add Entry"));
    add->setSymbol(QStringLiteral("plus.circle"));
    fonts_.assign(add, 12);
    add->setForeground(fixedColor(AppPalette::accent()));
    add->setPadding(QMargins(0, 10, 0, 10));
    connect(add, &QAbstractButton::clicked, this, &PronunciationEditorView::addEntry);
    footer->addWidget(add);
    layout->addWidget(padded(footer, 16, 0, this));

    // The application's Undo and Redo are shortcuts of the project
    // window's menu, which this sheet's own window does not reach: the sheet
    // answers the same keys for its project (the list follows the change).
    const auto shortcut = [this](const QString &name, const QString &keys, void (ProjectController::*run)(bool),
                                 bool (*textEditorFirst)()) {
        // Each shortcut is a QAction owned by the sheet. Qt::WindowShortcut makes its keys fire
        // anywhere in this dialog's window.
        auto *action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(QKeySequence(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, run, textEditorFirst] {
            // Whatever the given FocusedTextEditor function returns is passed on to the
            // controller's undo or redo command. The controller may be gone by the time the key is
            // pressed, hence the check.
            if (controller_)
                (controller_->*run)(textEditorFirst());
        });
        addAction(action);
    };
    shortcut(QStringLiteral("pronunciationUndo"), QStringLiteral("Ctrl+Z"), &ProjectController::runUndoCommand,
             &FocusedTextEditor::undo);
    shortcut(QStringLiteral("pronunciationRedo"), QStringLiteral("Ctrl+Shift+Z"), &ProjectController::runRedoCommand,
             &FocusedTextEditor::redo);

    // The handler schedules through refresh_ rather than calling refresh() directly, so the list
    // is brought up to date by the coalescing helper.
    connect(&controller, &ProjectController::projectChanged, this, [this] { refresh_.schedule(); });
    connect(&UiScale::shared(), &UiScale::changed, this, &PronunciationEditorView::setUiScale);
    // The first refresh always builds the body: shownEntries_ is still empty, and an empty
    // optional never equals a list, not even an empty one.
    refresh();
}

PronunciationEditorView *PronunciationEditorView::present(ProjectController &controller, QWidget *window)
{
    // The sheet is parented to the window and returned, so the caller can reach its view state
    // afterwards.
    auto *sheet = new PronunciationEditorView(controller, window);
    DialogPresenter::shared().presentDialog(sheet, {});
    return sheet;
}

void PronunciationEditorView::refresh()
{
    if (!controller_)
        return;
    const QList<PronunciationEntry> &entries = controller_->project().pronunciations;
    // An unchanged list skips updateBody() entirely. For example, a projectChanged caused by some
    // other part of the project leaves the rows untouched.
    if (shownEntries_ == entries)
        return;
    shownEntries_ = entries;
    updateBody(entries);
}

// One entry's row. It stays the same widget while its entry exists, whatever
// changes in the entry, so a click or a key press on it keeps its place.
class PronunciationEditorView::EntryRow : public RoundedFrame {
public:
    // The row keeps only the entry id for the toggle and delete actions, so a click acts on the
    // entry by id even after its fields have changed.
    EntryRow(PronunciationEditorView &sheet, const QUuid &id, QWidget *parent)
        : RoundedFrame(RoundedShape{SystemColors::controlBackground, SystemColors::separator, 1, 8}, parent)
    {
        setObjectName(QStringLiteral("pronunciationRow"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(8);

        // The checkbox is not tied to entry_: a click asks the controller to toggle, and the next
        // showEntry() sets the box from the stored flag.
        enabled_ = new QCheckBox(this);
        nameControl(enabled_, QStringLiteral("pronunciationEnabledCheckbox"), tr("Enabled"));
        // The row is filled with the base colour the box would be drawn in;
        // the window's colour keeps an empty box visible in either appearance.
        setForegroundColor(enabled_, SystemColors::windowBackground, QPalette::Base);
        // The controller flips the stored flag; the row follows the project.
        connect(enabled_, &QAbstractButton::clicked, &sheet, [&sheet, id] {
            if (sheet.controller_)
                sheet.controller_->togglePronunciation(id);
        });
        layout->addWidget(enabled_);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        word_ = new ElidedLabel(QString(), this);
        word_->setObjectName(QStringLiteral("pronunciationWord"));
        sheet.fonts_.assign(word_, 11, QFont::Medium);
        texts->addWidget(word_);

        auto *kind = new QHBoxLayout;
        kind->setSpacing(4);
        badge_ = new RoundedFrame(RoundedShape{}, this);
        auto *badgeLayout = new QHBoxLayout(badge_);
        badgeLayout->setContentsMargins(5, 1, 5, 1);
        badgeText_ = makePlainTextLabel(QString(), badge_);
        badgeText_->setObjectName(QStringLiteral("pronunciationKind"));
        sheet.fonts_.assign(badgeText_, 9, QFont::Medium);
        badgeLayout->addWidget(badgeText_);
        kind->addWidget(badge_);
        // One detail label per kind: a respelling in the text face, phonemes
        // in the monospaced one.
        for (const bool monospaced : {false, true}) {
            auto *detail = new ElidedLabel(QString(), this);
            detail->setObjectName(QStringLiteral("pronunciationDetail"));
            sheet.fonts_.assign(detail, 10, QFont::Normal, monospaced);
            setForegroundColor(detail, SystemColors::secondaryLabel);
            kind->addWidget(detail, 1);
            (monospaced ? phonemeDetail_ : aliasDetail_) = detail;
        }
        kindStretch_ = new QWidget(this);
        kindStretch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        kind->addWidget(kindStretch_, 1);
        texts->addLayout(kind);
        layout->addLayout(texts, 1);

        edit_ = new PlainButton(QString(), this);
        edit_->setObjectName(QStringLiteral("editPronunciationButton"));
        edit_->setSymbol(QStringLiteral("pencil"));
        sheet.fonts_.assign(edit_, 10);
        edit_->setForeground(SystemColors::secondaryLabel);
        // The entry as it is when the button is clicked.
        connect(edit_, &QAbstractButton::clicked, &sheet, [this, &sheet] { sheet.editEntry(entry_); });
        layout->addWidget(edit_);

        remove_ = new PlainButton(QString(), this);
        remove_->setObjectName(QStringLiteral("deletePronunciationButton"));
        remove_->setSymbol(QStringLiteral("minus.circle"));
        sheet.fonts_.assign(remove_, 12);
        remove_->setForeground(SystemColors::secondaryLabel);
        connect(remove_, &QAbstractButton::clicked, &sheet, [&sheet, id] {
            if (sheet.controller_)
                sheet.controller_->deletePronunciation(id);
        });
        layout->addWidget(remove_);
    }

    // Fills the row from an entry. After the first call, it repaints nothing unless the entry
    // differs from the one shown last, apart from the checkbox.
    void showEntry(const PronunciationEntry &entry)
    {
        // A click flips the box at once; it shows the stored flag.
        enabled_->setChecked(entry.isEnabled);
        // shown_ forces the first fill, even when the new entry compares equal to the
        // default-constructed entry_.
        if (shown_ && entry_ == entry)
            return;
        shown_ = true;
        entry_ = entry;
        setAccessibleName(entry.spelling);
        // An empty spelling shows an em dash, so the row never has a blank word line.
        word_->setText(entry.spelling.isEmpty() ? QStringLiteral("\u2014") : entry.spelling);
        // A disabled entry's word is drawn at half opacity of the window text colour; an enabled
        // one at full opacity.
        setForegroundColor(word_, withOpacity(paletteRole(QPalette::WindowText), entry.isEnabled ? 1.0 : 0.5));

        const bool advanced = entry.mode == PronunciationMode::Advanced;
        badge_->setShape(RoundedShape{advanced ? adaptiveColor(AppPalette::accentWash())
                                               : PaletteColor(SystemColors::quaternaryFill),
                                      {}, 0, 3});
        badgeText_->setText(advanced ? tr("Phoneme") : tr("Alias"));
        setForegroundColor(badgeText_,
                           advanced ? fixedColor(AppPalette::accent()) : PaletteColor(SystemColors::secondaryLabel));
        // A missing text and an empty text count alike as no detail. For example, an Advanced
        // entry whose phonemeText() is empty hides both detail labels and shows kindStretch_
        // instead.
        const std::optional<QString> detail = advanced ? entry.phonemeText() : entry.aliasText();
        const bool hasDetail = detail && !detail->isEmpty();
        ElidedLabel *shown = advanced ? phonemeDetail_ : aliasDetail_;
        ElidedLabel *other = advanced ? aliasDetail_ : phonemeDetail_;
        shown->setText(hasDetail ? *detail : QString());
        shown->setVisible(hasDetail);
        other->setVisible(false);
        // Both detail labels stretch. When neither is visible, this spacer takes their place,
        // which keeps the badge at the left edge.
        kindStretch_->setVisible(!hasDetail);

        edit_->setAccessibleName(tr("Edit %1").arg(entry.spelling));
        remove_->setAccessibleName(tr("Delete %1").arg(entry.spelling));
    }

private:
    // Routes the row's strings through PronunciationEditorView's translation context, so they are
    // translated alongside the sheet's own strings.
    static QString tr(const char *text) { return PronunciationEditorView::tr(text); }

    // The entry last shown. showEntry() compares against it, and the edit button hands it on.
    PronunciationEntry entry_;
    bool shown_ = false;
    QCheckBox *enabled_;
    ElidedLabel *word_;
    RoundedFrame *badge_;
    QLabel *badgeText_;
    // Set in the constructor's loop: false gives the alias label and true the phoneme label.
    ElidedLabel *aliasDetail_ = nullptr;
    ElidedLabel *phonemeDetail_ = nullptr;
    QWidget *kindStretch_;
    PlainButton *edit_;
    PlainButton *remove_;
};

void PronunciationEditorView::updateBody(const QList<PronunciationEntry> &entries)
{
    // The empty state, made while there is nothing to list.
    if (entries.isEmpty() && !emptyState_) {
        // The empty state is created lazily and destroyed as soon as entries appear, so it exists
        // only while the list is empty.
        emptyState_ = new QWidget(this);
        emptyState_->setObjectName(QStringLiteral("pronunciationEmptyState"));
        auto *empty = new QVBoxLayout(emptyState_);
        empty->setSpacing(8);
        empty->addStretch(1);
        auto *symbol = new SymbolView(QStringLiteral("text.book.closed"), SystemColors::quaternaryLabel, emptyState_);
        fonts_.assign(symbol, 28);
        empty->addWidget(symbol, 0, Qt::AlignHCenter);
        QLabel *text = makePlainTextLabel(tr("No pronunciation entries yet"), emptyState_);
        fonts_.assign(text, 12);
        setForegroundColor(text, SystemColors::secondaryLabel);
        empty->addWidget(text, 0, Qt::AlignHCenter);
        empty->addStretch(1);
        // On later transitions this widget goes in after list_ in the holder, and list_ is hidden
        // while there are no entries, so only the empty state shows.
        bodyHolder_->addWidget(emptyState_);
    } else if (!entries.isEmpty() && emptyState_) {
        bodyHolder_->removeWidget(emptyState_);
        emptyState_->hide();
        // hide() removes it from view at once. The deletion waits for the event loop, so a signal
        // still being delivered on it cannot reach a deleted object.
        emptyState_->deleteLater();
        emptyState_ = nullptr;
    }

    // The list, made once and kept: its scroll position outlives every change.
    if (!list_) {
        list_ = new QScrollArea(this);
        list_->setObjectName(QStringLiteral("pronunciationList"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setWidgetResizable(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(list_);
        rows_ = new QVBoxLayout(content);
        rows_->setContentsMargins(16, 6, 16, 6);
        rows_->setSpacing(6);
        // The trailing stretch keeps the rows packed at the top. Rows are inserted at indexes
        // before it, so it always stays last.
        rows_->addStretch(1);
        list_->setWidget(content);
        bodyHolder_->addWidget(list_);
    }

    // Rows of entries that are gone go; a row with the focus hands it on first.
    QSet<QUuid> ids;
    for (const PronunciationEntry &entry : entries)
        ids.insert(entry.id);
    for (auto row = rowsById_.begin(); row != rowsById_.end();) {
        if (ids.contains(row.key())) {
            ++row;
            continue;
        }
        rows_->removeWidget(row.value());
        row.value()->hide();
        row.value()->deleteLater();
        // erase() returns the next iterator, so removing during the loop does not skip or revisit
        // rows.
        row = rowsById_.erase(row);
    }
    // The others are updated in place and put in the stored order (also as
    // children, so that the order of the widgets is the order shown).
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const PronunciationEntry &entry = entries.at(index);
        EntryRow *row = rowsById_.value(entry.id);
        if (!row) {
            // A new row is a child of the scroll area's content widget, the same widget that rows_
            // lays out.
            row = new EntryRow(*this, entry.id, list_->widget());
            rowsById_.insert(entry.id, row);
        }
        row->showEntry(entry);
        // A row is moved only when it is out of place. For example, rows [A, B, stretch] with the
        // new order [B, A]: at index 0, B sits at 1, so it is moved to 0, giving [B, A, stretch];
        // at index 1, A is already at 1 and stays.
        if (rows_->indexOf(row) != index) {
            rows_->removeWidget(row);
            rows_->insertWidget(int(index), row);
        }
        // Raising each row in entry order leaves the last entry on top, so the children end up in
        // stored order.
        row->raise();
        row->setVisible(true);
    }
    list_->setVisible(!entries.isEmpty());
}

void PronunciationEditorView::addEntry()
{
    // Only one entry editor at a time: while an add or an edit is open, further Add and Edit
    // clicks are ignored.
    if (!controller_ || isAddingNew_ || editingEntry_)
        return;
    isAddingNew_ = true;
    // The callback may run after this sheet has been destroyed. The QPointer turns it into a no-op
    // in that case.
    const QPointer<PronunciationEditorView> self(this);
    PronunciationEntryEditorView::present(*controller_, std::nullopt, this, [self] {
        if (self)
            self->isAddingNew_ = false;
    });
}

void PronunciationEditorView::editEntry(const PronunciationEntry &entry)
{
    if (!controller_ || isAddingNew_ || editingEntry_)
        return;
    // editingEntry_ keeps the entry as it was when editing began, and the view state exposes it
    // until the callback resets it.
    editingEntry_ = entry;
    const QPointer<PronunciationEditorView> self(this);
    PronunciationEntryEditorView::present(*controller_, entry, this, [self] {
        if (self)
            self->editingEntry_.reset();
    });
}

void PronunciationEditorView::importFromProject()
{
    auto *panel = new QFileDialog(this, tr("Import Pronunciation Entries"));
    panel->setObjectName(QStringLiteral("importPronunciationsPanel"));
    // A project is a folder: the user picks it (or opens it and picks it from
    // inside), never a file of another kind.
    panel->setOptions(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, tr("Import"));
    // The message goes on a new last row spanning every column of the dialog's grid. If the layout
    // is not a grid, the message is left out.
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        QLabel *message = makePlainTextLabel(tr("Choose the project whose pronunciation entries you want to copy"),
                                             panel);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Starts in the folder that holds the current project, so its sibling projects are visible. An
    // unsaved project starts in the home folder.
    if (controller_ && controller_->projectURL())
        panel->setDirectory(QFileInfo(*controller_->projectURL()).absolutePath());
    else
        panel->setDirectory(QDir::homePath());
    const QPointer<PronunciationEditorView> self(this);
    const QPointer<QFileDialog> chooser(panel);
    DialogPresenter::shared().presentDialog(panel, [self, chooser](int result) {
        // Both the sheet and the chooser are checked, since either may be gone by the time the
        // result arrives. Cancelling imports nothing.
        if (!self || !chooser || result != QDialog::Accepted)
            return;
        const QStringList chosen = chooser->selectedFiles();
        // Only the first selected folder is imported; an empty selection or an empty path does
        // nothing.
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return;
        self->importFromLocation(chosen.first());
    });
}

void PronunciationEditorView::importFromLocation(const QString &location)
{
    if (!controller_)
        return;
    // The path is made absolute before the controller reads it. The result decides both the notice
    // text and the icon of the alert below.
    const auto imported = controller_->importPronunciations(QFileInfo(location).absoluteFilePath());
    const ImportNotice notice = quillora::importNotice(imported);
    // The notice stays readable through importNotice() while the alert is showing, and is cleared
    // once the alert returns.
    importNotice_ = notice;
    AlertRequest alert;
    alert.icon = imported ? QMessageBox::Information : QMessageBox::Warning;
    alert.text = notice.title;
    alert.informativeText = notice.message;
    alert.buttons = {{tr("OK"), QMessageBox::AcceptRole}};
    // The only button, OK at index 0, also answers Escape.
    alert.cancelButton = 0;
    const QPointer<PronunciationEditorView> self(this);
    DialogPresenter::shared().presentAlert(this, alert, [self](int) {
        if (self)
            self->importNotice_.reset();
    });
}

void PronunciationEditorView::setUiScale(double scale)
{
    // Only the fonts follow the new scale; the fixed size set in the constructor does not change.
    fonts_.setScale(scale);
}

} // namespace quillora
