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

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

PronunciationEditorView::PronunciationEditorView(ProjectController &controller, QWidget *parent)
    : QDialog(parent),
      controller_(&controller),
      fonts_(UiScale::shared().value()),
      refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("pronunciationEditor"));
    setWindowTitle(tr("Pronunciation"));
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

    connect(&controller, &ProjectController::projectChanged, this, [this] { refresh_.schedule(); });
    connect(&UiScale::shared(), &UiScale::changed, this, &PronunciationEditorView::setUiScale);
    refresh();
}

PronunciationEditorView *PronunciationEditorView::present(ProjectController &controller, QWidget *window)
{
    auto *sheet = new PronunciationEditorView(controller, window);
    DialogPresenter::shared().presentDialog(sheet, {});
    return sheet;
}

void PronunciationEditorView::refresh()
{
    if (!controller_)
        return;
    const QList<PronunciationEntry> &entries = controller_->project().pronunciations;
    if (shownEntries_ == entries)
        return;
    shownEntries_ = entries;
    rebuildBody(entries);
}

void PronunciationEditorView::rebuildBody(const QList<PronunciationEntry> &entries)
{
    if (body_) {
        bodyHolder_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    if (entries.isEmpty()) {
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("pronunciationEmptyState"));
        auto *empty = new QVBoxLayout(body_);
        empty->setSpacing(8);
        empty->addStretch(1);
        auto *symbol = new SymbolView(QStringLiteral("text.book.closed"),
                                      SystemColors::quaternaryLabel, body_);
        fonts_.assign(symbol, 28);
        empty->addWidget(symbol, 0, Qt::AlignHCenter);
        QLabel *text = makePlainTextLabel(tr("No pronunciation entries yet"), body_);
        fonts_.assign(text, 12);
        setForegroundColor(text, SystemColors::secondaryLabel);
        empty->addWidget(text, 0, Qt::AlignHCenter);
        empty->addStretch(1);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("pronunciationList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(16, 6, 16, 6);
        rows->setSpacing(6);
        for (const PronunciationEntry &entry : entries)
            rows->addWidget(makeRow(entry, list));
        rows->addStretch(1);
        scroll->setWidget(list);
        body_ = scroll;
    }
    bodyHolder_->addWidget(body_);
}

QWidget *PronunciationEditorView::makeRow(const PronunciationEntry &entry, QWidget *parent)
{
    auto *row = new RoundedFrame(RoundedShape{SystemColors::controlBackground, SystemColors::separator, 1, 8},
                                 parent);
    row->setObjectName(QStringLiteral("pronunciationRow"));
    row->setAccessibleName(entry.spelling);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    const QUuid id = entry.id;

    auto *enabled = new QCheckBox(row);
    nameControl(enabled, QStringLiteral("pronunciationEnabledCheckbox"), tr("Enabled"));
    enabled->setChecked(entry.isEnabled);
    // The row is filled with the base colour the box would be drawn in;
    // the window's colour keeps an empty box visible in either appearance.
    setForegroundColor(enabled, SystemColors::windowBackground, QPalette::Base);
    // The controller flips the stored flag; the row follows the project.
    connect(enabled, &QAbstractButton::clicked, this, [this, id] {
        if (controller_)
            controller_->togglePronunciation(id);
    });
    layout->addWidget(enabled);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *word = new ElidedLabel(entry.spelling.isEmpty() ? QStringLiteral("\u2014") : entry.spelling, row);
    word->setObjectName(QStringLiteral("pronunciationWord"));
    fonts_.assign(word, 11, QFont::Medium);
    setForegroundColor(word, withOpacity(paletteRole(QPalette::WindowText), entry.isEnabled ? 1.0 : 0.5));
    texts->addWidget(word);

    auto *kind = new QHBoxLayout;
    kind->setSpacing(4);
    const bool advanced = entry.mode == PronunciationMode::Advanced;
    auto *badge = new RoundedFrame(
        RoundedShape{advanced ? adaptiveColor(AppPalette::accentWash())
                              : PaletteColor(SystemColors::quaternaryFill),
                     {}, 0, 3},
        row);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(5, 1, 5, 1);
    QLabel *badgeText = makePlainTextLabel(advanced ? tr("Phoneme") : tr("Alias"), badge);
    badgeText->setObjectName(QStringLiteral("pronunciationKind"));
    fonts_.assign(badgeText, 9, QFont::Medium);
    setForegroundColor(badgeText,
                       advanced ? fixedColor(AppPalette::accent()) : PaletteColor(SystemColors::secondaryLabel));
    badgeLayout->addWidget(badgeText);
    kind->addWidget(badge);
    const std::optional<QString> detail = advanced ? entry.phonemeText() : entry.aliasText();
    if (detail && !detail->isEmpty()) {
        auto *detailText = new ElidedLabel(*detail, row);
        detailText->setObjectName(QStringLiteral("pronunciationDetail"));
        fonts_.assign(detailText, 10, QFont::Normal, advanced);
        setForegroundColor(detailText, SystemColors::secondaryLabel);
        kind->addWidget(detailText, 1);
    } else {
        kind->addStretch(1);
    }
    texts->addLayout(kind);
    layout->addLayout(texts, 1);

    auto *edit = new PlainButton(QString(), row);
    nameControl(edit, QStringLiteral("editPronunciationButton"), tr("Edit %1").arg(entry.spelling));
    edit->setSymbol(QStringLiteral("pencil"));
    fonts_.assign(edit, 10);
    edit->setForeground(SystemColors::secondaryLabel);
    connect(edit, &QAbstractButton::clicked, this, [this, entry] { editEntry(entry); });
    layout->addWidget(edit);

    auto *remove = new PlainButton(QString(), row);
    nameControl(remove, QStringLiteral("deletePronunciationButton"), tr("Delete %1").arg(entry.spelling));
    remove->setSymbol(QStringLiteral("minus.circle"));
    fonts_.assign(remove, 12);
    remove->setForeground(SystemColors::secondaryLabel);
    connect(remove, &QAbstractButton::clicked, this, [this, id] {
        if (controller_)
            controller_->deletePronunciation(id);
    });
    layout->addWidget(remove);
    return row;
}

void PronunciationEditorView::addEntry()
{
    if (!controller_ || isAddingNew_ || editingEntry_)
        return;
    isAddingNew_ = true;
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
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        QLabel *message = makePlainTextLabel(tr("Choose the project whose pronunciation entries you want to copy"),
                                             panel);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (controller_ && controller_->projectURL())
        panel->setDirectory(QFileInfo(*controller_->projectURL()).absolutePath());
    else
        panel->setDirectory(QDir::homePath());
    const QPointer<PronunciationEditorView> self(this);
    const QPointer<QFileDialog> chooser(panel);
    DialogPresenter::shared().presentDialog(panel, [self, chooser](int result) {
        if (!self || !chooser || result != QDialog::Accepted)
            return;
        const QStringList chosen = chooser->selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return;
        self->importFromLocation(chosen.first());
    });
}

void PronunciationEditorView::importFromLocation(const QString &location)
{
    if (!controller_)
        return;
    const auto imported = controller_->importPronunciations(QFileInfo(location).absoluteFilePath());
    const ImportNotice notice = quillora::importNotice(imported);
    importNotice_ = notice;
    AlertRequest alert;
    alert.icon = imported ? QMessageBox::Information : QMessageBox::Warning;
    alert.text = notice.title;
    alert.informativeText = notice.message;
    alert.buttons = {{tr("OK"), QMessageBox::AcceptRole}};
    alert.cancelButton = 0;
    const QPointer<PronunciationEditorView> self(this);
    DialogPresenter::shared().presentAlert(this, alert, [self](int) {
        if (self)
            self->importNotice_.reset();
    });
}

void PronunciationEditorView::setUiScale(double scale)
{
    fonts_.setScale(scale);
}

} // namespace quillora
