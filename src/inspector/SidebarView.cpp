/*
 * Builds the inspector sidebar's widgets around a SidebarModel it owns and keeps them in step with
 * that model. The constructor lays out a scrolling column (account box, divider, then either a
 * placeholder or the VOICE, PRESET, MODEL and SETTINGS blocks) above a fixed pronunciation link.
 * Changes from the controller, the service, the UI scale and the palette all go through
 * scheduleRefresh. The model's viewStateChanged also runs syncPresentations at once, which opens
 * or closes the voice chooser, the pronunciation list and the save-as dialog. The chooser and the
 * list are opened through presenters set from outside. refresh rebuilds every child's text, scale
 * and visibility from the model each time it runs.
 */
#include "inspector/SidebarView.h"

#include "ui/Divider.h"

#include "inspector/AccountBoxView.h"
#include "inspector/InspectorControls.h"
#include "inspector/ModelSectionView.h"
#include "inspector/PresetSectionView.h"
#include "inspector/SavePresetAsDialog.h"
#include "inspector/VoiceSectionView.h"
#include "inspector/VoiceSettingsSectionView.h"
#include "service/ElevenLabsService.h"
#include "ui/DialogPresenter.h"
#include "ui/NotificationCenter.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "voices/VoiceCatalogEntry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

// account_ and each section view are handed *model_, so model_ has to be declared before them in
// the class; members are initialised in declaration order, not in the order of this list.
SidebarView::SidebarView(ProjectController &store, ElevenLabsService &service, QWidget *parent, Clock &clock)
    : QWidget(parent), model_(std::make_unique<SidebarModel>(store, service, clock)),
      uiScale_(UiScale::shared().value()), refresher_(this, [this] { refresh(); }), scroll_(new QScrollArea),
      account_(new AccountBoxView(*model_)), placeholder_(new QWidget),
      placeholderSymbol_(new InspectorSymbol(QString())), placeholderCaption_(new TextLine), sections_(new QWidget),
      voiceBlock_(new SectionBlock(QStringLiteral("VOICE"), 0)),
      presetBlock_(new SectionBlock(QStringLiteral("PRESET"), 2)),
      modelBlock_(new SectionBlock(QStringLiteral("MODEL"), 2)),
      settingsBlock_(new SectionBlock(QStringLiteral("SETTINGS"), 2)), voice_(new VoiceSectionView(*model_)),
      preset_(new PresetSectionView(*model_)), modelSection_(new ModelSectionView(*model_)),
      settings_(new VoiceSettingsSectionView(*model_)), pronunciationLink_(new PaintedButton),
      pronunciationSymbol_(new InspectorSymbol(QStringLiteral("text.book.closed"))),
      pronunciationTitle_(new TextLine), pronunciationCount_(new TextLine)
{
    setObjectName(QStringLiteral("inspectorSidebar"));
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    // The scrolling part: the account box, a divider, the selection's
    // content.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    account_->setObjectName(QStringLiteral("accountBox"));
    column->addWidget(account_);
    column->addWidget(new Divider);

    auto *placeholderLayout = new QVBoxLayout(placeholder_);
    placeholderLayout->setContentsMargins(0, 40, 0, 40);
    placeholderLayout->setSpacing(8);
    placeholderSymbol_->setColor(colorOf(&SystemColors::quaternaryLabel));
    placeholderLayout->addWidget(placeholderSymbol_, 0, Qt::AlignHCenter);
    placeholderCaption_->setColor(colorOf(&SystemColors::secondaryLabel));
    placeholderCaption_->setAlignment(Qt::AlignCenter);
    placeholderCaption_->setObjectName(QStringLiteral("selectionPlaceholderCaption"));
    placeholderLayout->addWidget(placeholderCaption_);
    placeholder_->setObjectName(QStringLiteral("selectionPlaceholder"));
    column->addWidget(placeholder_);

    auto *sectionColumn = new QVBoxLayout(sections_);
    sectionColumn->setContentsMargins(0, 12, 0, 12);
    sectionColumn->setSpacing(18);
    voiceBlock_->content()->addWidget(voice_);
    presetBlock_->content()->addWidget(preset_);
    modelBlock_->content()->addWidget(modelSection_);
    settingsBlock_->content()->addWidget(settings_);
    for (SectionBlock *block : {voiceBlock_, presetBlock_, modelBlock_, settingsBlock_})
        sectionColumn->addWidget(block);
    sections_->setObjectName(QStringLiteral("lineSections"));
    column->addWidget(sections_);
    column->addStretch(1);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the content fills its own background, so the colour painted in
    // paintEvent shows through the whole scrolling part.
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll_->setWidget(content);
    frame->addWidget(scroll_, 1);
    frame->addWidget(new Divider);

    // The way into the pronunciation list, always in view.
    pronunciationLink_->row()->setContentsMargins(12, 8, 12, 8);
    pronunciationLink_->row()->setSpacing(6);
    pronunciationLink_->row()->addWidget(pronunciationSymbol_);
    pronunciationTitle_->setText(tr("Pronunciation"));
    pronunciationLink_->row()->addWidget(pronunciationTitle_);
    pronunciationLink_->row()->addStretch(1);
    pronunciationCount_->setColor(colorOf(&SystemColors::secondaryLabel));
    pronunciationCount_->setObjectName(QStringLiteral("pronunciationCount"));
    pronunciationCount_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    pronunciationLink_->row()->addWidget(pronunciationCount_);
    nameControl(pronunciationLink_, QStringLiteral("pronunciationLink"), tr("Pronunciation"));
    // A click only sets the model's flag; the list itself opens when viewStateChanged reaches
    // syncPresentations.
    QObject::connect(pronunciationLink_, &QAbstractButton::clicked, model_.get(),
                     &SidebarModel::showPronunciationList);
    frame->addWidget(pronunciationLink_);

    // Redraw once per turn on whatever changed; open what was asked for at once.
    QObject::connect(&store, &ProjectController::projectChanged, this, [this] { scheduleRefresh(); });
    QObject::connect(&store, &ProjectController::selectedLineIdsChanged, this, [this] { scheduleRefresh(); });
    for (auto signal : {&ElevenLabsService::isAuthenticatedChanged, &ElevenLabsService::isLoadingChanged,
                        &ElevenLabsService::userChanged, &ElevenLabsService::errorMessageChanged,
                        &ElevenLabsService::voicesChanged, &ElevenLabsService::apiKeyChanged})
        QObject::connect(&service, signal, this, [this] { scheduleRefresh(); });
    // Presentations are synced in the same turn, before the deferred refresh redraws the widgets.
    QObject::connect(model_.get(), &SidebarModel::viewStateChanged, this, [this] {
        syncPresentations();
        scheduleRefresh();
    });
    // setUiScale ignores a value equal to the current one, so repeated announcements of the same
    // scale cause no redraw.
    QObject::connect(&UiScale::shared(), &UiScale::changed, this, &SidebarView::setUiScale);
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
                     [this](const QString &name, QObject *object) {
                         // Only openVoiceBrowser is handled here; the model checks whether the
                         // posted object is this window's controller and whether exactly one line
                         // is selected.
                         if (name == QLatin1String(Notification::openVoiceBrowser))
                             model_->handleOpenVoiceBrowser(object);
                     });
    // One synchronous pass fills every child before the first show, without waiting for a
    // scheduled refresh.
    refresh();
}

SidebarView::~SidebarView()
{
    // The sheets belong to the window; a sidebar that goes first leaves
    // none of them behind.
    delete voiceChooser_.data();
    delete pronunciationList_.data();
}

void SidebarView::setUiScale(double uiScale)
{
    // Exact comparison: only a scale that really differs schedules a redraw, e.g. 1.0 then 1.0
    // does nothing.
    if (uiScale_ == uiScale)
        return;
    uiScale_ = uiScale;
    scheduleRefresh();
}

void SidebarView::setVoiceChooserPresenter(VoiceChooserPresenter presenter)
{
    voiceChooserPresenter_ = std::move(presenter);
}

void SidebarView::setPronunciationListPresenter(PronunciationListPresenter presenter)
{
    pronunciationListPresenter_ = std::move(presenter);
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The background is resolved against the current palette on every paint, so it follows light
    // and dark changes without extra state.
    painter.fillRect(rect(), AppPalette::sidebarBackground().resolved(palette()));
}

void SidebarView::changeEvent(QEvent *event)
{
    // Children take their colours and fonts during refresh, so a palette change reruns it; the
    // event still reaches QWidget afterwards.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        scheduleRefresh();
    QWidget::changeEvent(event);
}

// Reads everything from the model on each call and keeps no copy of the selection, so any number
// of scheduled refreshes gives the same result.
void SidebarView::refresh()
{
    const double scale = uiScale_;
    account_->refresh(scale);

    const SidebarContent content = model_->content();
    placeholder_->setVisible(content != SidebarContent::OneLine);
    sections_->setVisible(content == SidebarContent::OneLine);
    if (content == SidebarContent::OneLine) {
        // OneLine is taken to mean selectedLine() holds a value; it is dereferenced without a
        // check.
        const ProjectLine line = *model_->selectedLine();
        for (SectionBlock *block : {voiceBlock_, presetBlock_, modelBlock_, settingsBlock_})
            block->setUiScale(scale);
        voice_->refresh(line, scale);
        preset_->refresh(line, scale);
        // The model section receives the line's effective settings, computed against the current
        // project, while the voice and preset sections take the line itself.
        modelSection_->refresh(line.effectiveSettings(model_->store()->project()), scale);
        settings_->refresh(scale);
    } else {
        const bool several = content == SidebarContent::SeveralLines;
        placeholderSymbol_->setSymbol(several ? QStringLiteral("text.line.last.and.arrowtriangle.forward")
                                              : QStringLiteral("sidebar.squares.leading"));
        // The placeholder symbol is 24 points at scale 1; at a scale of 1.5 it is drawn at 36.
        placeholderSymbol_->setPoints(24 * scale);
        placeholderCaption_->setText(several ? SidebarModel::severalLinesCaption(model_->selectedLineCount())
                                             : tr("Select a line to edit"));
        placeholderCaption_->setTextFont(designFont(12, scale));
        // Nothing of a line is open while no single line is shown.
        for (InspectorPopover *popover : findChildren<InspectorPopover *>())
            popover->hide();
    }

    pronunciationSymbol_->setPoints(11 * scale);
    pronunciationTitle_->setTextFont(designFont(11, scale));
    // The count is recomputed on every refresh, so pronunciation edits show up through
    // projectChanged.
    pronunciationCount_->setText(SidebarModel::pronunciationCountText(model_->pronunciationCount()));
    pronunciationCount_->setTextFont(designFont(10, scale));
}

// Compares each model flag with whether a sheet is currently held, and opens or closes to match.
// It runs on every viewStateChanged, so a repeated call with nothing changed takes no branch.
void SidebarView::syncPresentations()
{
    SidebarModel &model = *model_;
    // Callbacks from sheets and dialogs may fire after the sidebar and its model are gone; each
    // one checks this guard before touching the model.
    const QPointer<SidebarModel> guarded(model_.get());

    if (model.showVoiceSheet() && !voiceChooser_) {
        if (voiceChooserPresenter_) {
            VoiceChooserRequest request;
            request.parent = window();
            request.service = model.service();
            request.commit = [guarded](const VoiceCatalogEntry &entry) {
                if (guarded)
                    guarded->applyChosenVoice(entry);
            };
            request.cancel = [guarded] {
                if (guarded)
                    guarded->closeVoiceChooser();
            };
            // The presenter may return nothing, which the check below handles by resetting the
            // model's flag.
            voiceChooser_ = voiceChooserPresenter_(request);
        }
        // Nothing to show it with: nothing is open.
        if (!voiceChooser_)
            model.closeVoiceChooser();
    } else if (!model.showVoiceSheet() && voiceChooser_) {
        // The pointer is cleared before close() so that, if closing reaches the model and triggers
        // another sync pass, that pass finds no sheet held and does not close it again.
        QPointer<QWidget> sheet = voiceChooser_;
        voiceChooser_.clear();
        sheet->close();
    }

    if (model.showPronunciationEditor() && !pronunciationList_) {
        if (pronunciationListPresenter_) {
            PronunciationListRequest request;
            request.parent = window();
            // The list gets the window's controller through the model, which returns null once the
            // controller is gone.
            request.controller = model.store();
            request.closed = [guarded] {
                if (guarded)
                    guarded->closePronunciationList();
            };
            pronunciationList_ = pronunciationListPresenter_(request);
        }
        // With no presenter, or a presenter that opened nothing, the flag is reset so the model
        // does not claim an open list.
        if (!pronunciationList_)
            model.closePronunciationList();
    } else if (!model.showPronunciationEditor() && pronunciationList_) {
        QPointer<QWidget> sheet = pronunciationList_;
        pronunciationList_.clear();
        sheet->close();
    }

    // saveAsShown_ keeps a second dialog from opening while showSaveAsAlert stays true during the
    // first; nothing here closes the dialog when the flag turns false.
    if (model.showSaveAsAlert() && !saveAsShown_) {
        saveAsShown_ = true;
        auto *dialog = new SavePresetAsDialog(model.newPresetName(), window());
        // Each edit of the name goes to the model as it is typed, so confirmSaveAs works from
        // newPresetName rather than reading it back from the dialog.
        QObject::connect(dialog, &SavePresetAsDialog::nameEdited, model_.get(), &SidebarModel::setNewPresetName);
        DialogPresenter::shared().presentDialog(dialog, [this, guarded](int result) {
            if (!guarded)
                return;
            // Reset before the model call, because confirmSaveAs or cancelSaveAs may change view
            // state and run a new sync pass that has to see no dialog shown.
            saveAsShown_ = false;
            if (result == QDialog::Accepted)
                guarded->confirmSaveAs();
            else
                guarded->cancelSaveAs();
        });
    }
}

} // namespace quillora
