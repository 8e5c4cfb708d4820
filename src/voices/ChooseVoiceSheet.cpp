/*
 * Hosts a voice chooser as a fixed-size dialog: it stacks a header, a search row with three scope
 * segments, a filter row, a column header, the voice list, a footer and a credits strip over one
 * ChooseVoiceModel. Views write the model directly, while commands, keys and the two clear
 * confirmations go through ChooseVoiceSheetState, which holds the commit and cancel handlers. Each
 * model change schedules a refresh of the bars unless only the preview progress moved. Showing the
 * sheet loads the catalogue, and hiding it, or destroying it while shown, resets the previews.
 */
#include "voices/ChooseVoiceSheet.h"

#include "service/ElevenLabsService.h"
#include "ui/DialogPresenter.h"
#include "voices/ChooserControls.h"
#include "voices/ChooserPalette.h"
#include "voices/ElevenLabsVoiceCatalogService.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"
#include "voices/VoiceListView.h"
#include "voices/VoiceRowPainter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace quillora {

namespace {

using Entry = VoiceCatalogEntry;
using VoiceRowPainter::chooserFont;

// A one-pixel-high bar in the separator colour with no edge line, placed between the sheet's rows.
QWidget *divider(QWidget *parent)
{
    auto *line = new ChooserBar(ChooserPalette::separator, ChooserBar::None, parent);
    line->setFixedHeight(1);
    return line;
}

// A horizontal layout installed on bar, with the same margin on the left and right and the same
// margin on the top and bottom.
QHBoxLayout *rowLayout(QWidget *bar, int horizontal, int vertical, int spacing)
{
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(spacing);
    return layout;
}


} // namespace

ChooseVoiceSheet::ChooseVoiceSheet(std::unique_ptr<ChooseVoiceModel> vm, CommitHandler onCommit,
                                   CancelHandler onCancel, ElevenLabsService *service, QWidget *parent)
    : QDialog(parent),
      vm_(std::move(vm)),
      state_(std::make_unique<ChooseVoiceSheetState>(*vm_, std::move(onCommit), std::move(onCancel))),
      service_(service),
      barsRefresh_(this, [this] { refreshBars(); })
{
    setObjectName(QStringLiteral("chooseVoiceSheet"));
    setWindowTitle(tr("Choose Voice"));
    setAccessibleName(tr("Choose Voice"));
    // Fixed points: the chooser does not follow the application's UI scale.
    setFixedSize(sheetWidth, sheetHeight);
    setSizeGripEnabled(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeaderBar());
    column->addWidget(divider(this));
    column->addWidget(makeSearchRow());
    column->addWidget(divider(this));
    column->addWidget(makeFilterRow());
    header_ = new ColumnHeader(*state_, this);
    nameControl(header_, QStringLiteral("chooseVoiceColumnHeader"), tr("Sort columns"));
    column->addWidget(header_);
    list_ = new VoiceListView(*state_, this);
    nameControl(list_, QStringLiteral("chooseVoiceList"), tr("Voices"));
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);
    // The no-voices text is a child of the list's viewport rather than a layout item, so
    // placeNoVoices positions it by hand over the list.
    noVoices_ = new ChooserText(QString(), chooserFont(12, QFont::Medium), ChooserPalette::secondaryLabel,
                                list_->viewport());
    noVoices_->setObjectName(QStringLiteral("chooseVoiceNoVoices"));
    column->addWidget(makeFooterBar());
    column->addWidget(makeCreditsStrip());

    // The model emits previewProgressChanged before the changed() that follows it, so the flag
    // makes the next changed() skip the refresh; without it, every 30 ms progress tick would
    // rebuild the bars.
    connect(vm_.get(), &ChooseVoiceModel::previewProgressChanged, this, [this] { progressOnly_ = true; });
    connect(vm_.get(), &ChooseVoiceModel::changed, this, [this] {
        // std::exchange also clears the flag, so the next change that isn't about progress
        // refreshes again.
        if (std::exchange(progressOnly_, false))
            return;
        barsRefresh_.schedule();
    });
    // Only the flag turning true raises the alert; the state turning it back to false does nothing
    // here.
    connect(state_.get(), &ChooseVoiceSheetState::confirmClearRecentChanged, this, [this] {
        if (state_->confirmClearRecent())
            askClearRecent();
    });
    connect(state_.get(), &ChooseVoiceSheetState::confirmClearFavoritesChanged, this, [this] {
        if (state_->confirmClearFavorites())
            askClearFavorites();
    });
    // service_ may be null; refreshCredits then treats the connection as NotConnected.
    if (service_)
        connect(service_, &ElevenLabsService::connectionChanged, this, &ChooseVoiceSheet::refreshCredits);
    refreshBars();
    refreshCredits();
}

ChooseVoiceSheet::~ChooseVoiceSheet()
{
    // Going away while shown is disappearing too.
    if (isVisible())
        vm_->resetPreviews();
    // The list's viewport reports its own end to the filter, half-destroyed.
    list_->viewport()->removeEventFilter(this);
    // The children read the model and the sheet's state to the end.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Each call makes new favourites and recents stores and a catalogue over them. The handlers are
// built before the sheet exists, so they share a QPointer that is filled in right after; if the
// sheet is already gone, they close nothing.
QPointer<ChooseVoiceSheet> ChooseVoiceSheet::present(QWidget *parent, ElevenLabsService &service,
                                                     std::shared_ptr<VoicePreviewService> preview,
                                                     CommitHandler apply)
{
    auto favorites = std::make_shared<UserDefaultsFavoritesStore>();
    auto recents = std::make_shared<UserDefaultsRecentsStore>();
    auto catalog = std::make_shared<ElevenLabsVoiceCatalogService>(&service, favorites);
    // The handlers close the sheet they belong to, made right below.
    auto self = std::make_shared<QPointer<ChooseVoiceSheet>>();
    auto *sheet = new ChooseVoiceSheet(
        makeChooseVoiceModel(std::move(catalog), std::move(preview), std::move(favorites), std::move(recents)),
        [self, apply = std::move(apply)](const Entry &chosen) {
            // The chosen entry reaches apply before the sheet closes as accepted.
            if (apply)
                apply(chosen);
            if (*self)
                (*self)->done(QDialog::Accepted);
        },
        [self] {
            if (*self)
                (*self)->done(QDialog::Rejected);
        },
        &service, parent);
    *self = sheet;
    DialogPresenter::shared().presentDialog(sheet, {});
    return sheet;
}

// The close button cancels through the state, the same path that Cancel and reject() take.
QWidget *ChooseVoiceSheet::makeHeaderBar()
{
    auto *bar = new ChooserBar(ChooserPalette::windowBackground, ChooserBar::None, this);
    QHBoxLayout *layout = rowLayout(bar, 16, 8, 6);
    layout->addWidget(new ChooserText(tr("Choose Voice"), chooserFont(13, QFont::DemiBold), ChooserPalette::label, bar));
    layout->addStretch(1);
    auto *close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, 0.6, bar);
    nameControl(close, QStringLiteral("chooseVoiceCloseButton"), tr("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] { state_->cancel(); });
    layout->addWidget(close);
    return bar;
}

QWidget *ChooseVoiceSheet::makeSearchRow()
{
    auto *bar = new ChooserBar(ChooserPalette::windowBackground, ChooserBar::None, this);
    QHBoxLayout *layout = rowLayout(bar, 16, 10, 10);
    search_ = new ChooserSearchBox(*vm_, bar);
    layout->addWidget(search_, 1);

    auto *scopes = new QWidget(bar);
    auto *segments = new QHBoxLayout(scopes);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // positions, names, spoken and allScopes() are all indexed in step with scopes_, so their
    // orders must match segment for segment.
    const std::array<ScopeSegment::Position, 3> positions{ScopeSegment::Position::First,
                                                          ScopeSegment::Position::Middle,
                                                          ScopeSegment::Position::Last};
    const std::array<const char *, 3> names{"scopeAll", "scopeRecent", "scopeFavorites"};
    const std::array<QString, 3> spoken{tr("All voices"), tr("Recent voices"), tr("Favorite voices")};
    for (size_t index = 0; index < scopes_.size(); ++index) {
        auto *segment = new ScopeSegment(positions[index], scopes);
        nameControl(segment, QString::fromLatin1(names[index]), spoken[index]);
        const Entry::Scope scope = allScopes().at(qsizetype(index));
        connect(segment, &QAbstractButton::clicked, this, [this, scope] {
            vm_->setScope(scope);
            // Refreshes at once, so each segment's checked state and title match the new scope
            // right after the click, without waiting for the scheduled refresh.
            refreshBars();
        });
        segments->addWidget(segment);
        scopes_[index] = segment;
    }
    layout->addWidget(scopes, 0);
    return bar;
}

QWidget *ChooseVoiceSheet::makeFilterRow()
{
    auto *bar = new ChooserBar(ChooserPalette::filterBarBackground, ChooserBar::Bottom, this);
    QHBoxLayout *layout = rowLayout(bar, 16, 8, 8);
    struct Menu {
        FilterMenu menu;
        int width;
        const char *name;
    };
    // Fixed widths in points, like the rest of the sheet, so the menus keep their size whatever
    // they show.
    const Menu menus[] = {{FilterMenu::Language, 150, "languageFilterMenu"},
                          {FilterMenu::Gender, 118, "genderFilterMenu"},
                          {FilterMenu::UseCase, 140, "useCaseFilterMenu"},
                          {FilterMenu::Quality, 112, "qualityFilterMenu"}};
    for (const Menu &each : menus) {
        auto *button = new FilterMenuButton(*vm_, each.menu, each.width, bar);
        nameControl(button, QString::fromLatin1(each.name), filterMenuTitle(each.menu));
        layout->addWidget(button);
    }
    layout->addStretch(1);

    clearFilters_ = new ClearActionLink(tr("Clear filters"),
                                        tr("Reset language, gender, use case, and quality filters"), bar);
    nameControl(clearFilters_, QStringLiteral("clearFiltersLink"), tr("Clear filters"));
    // Clearing filters needs no confirmation, unlike recents and favourites, which only set a
    // confirm flag on the state and end in an alert.
    connect(clearFilters_, &QAbstractButton::clicked, this, [this] { vm_->clearFilters(); });
    // A middle dot at 55% of the secondary label's opacity; clearLinks decides when it shows,
    // along with each link.
    clearSeparator_ = new ChooserText(
        QStringLiteral("\u00B7"), chooserFont(12, QFont::Medium),
        [](const QPalette &palette) { return ChooserPalette::withOpacity(ChooserPalette::secondaryLabel(palette), 0.55); },
        bar);
    clearRecent_ = new ClearActionLink(tr("Clear recent"), tr("Clear recently used voices"), bar);
    nameControl(clearRecent_, QStringLiteral("clearRecentLink"), tr("Clear recent"));
    connect(clearRecent_, &QAbstractButton::clicked, this, [this] { state_->setConfirmClearRecent(true); });
    clearFavorites_ = new ClearActionLink(tr("Clear favorites"), tr("Remove all favorite voices"), bar);
    nameControl(clearFavorites_, QStringLiteral("clearFavoritesLink"), tr("Clear favorites"));
    connect(clearFavorites_, &QAbstractButton::clicked, this, [this] { state_->setConfirmClearFavorites(true); });
    auto *links = new QWidget(bar);
    auto *group = new QHBoxLayout(links);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    group->addWidget(clearFilters_);
    group->addWidget(clearSeparator_);
    group->addWidget(clearRecent_);
    group->addWidget(clearFavorites_);
    layout->addWidget(links);
    return bar;
}

QWidget *ChooseVoiceSheet::makeFooterBar()
{
    auto *bar = new ChooserBar(ChooserPalette::footerBackground, ChooserBar::Top, this);
    QHBoxLayout *layout = rowLayout(bar, 16, 10, 14);
    auto *legend = new QWidget(bar);
    auto *items = new QHBoxLayout(legend);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    items->addWidget(new LegendItem(Entry::Quality::Studio, false, tr("Multi-model"), legend));
    items->addWidget(new LegendItem(Entry::Quality::Hq, true, tr("High-fidelity preset"), legend));
    layout->addWidget(legend);
    layout->addStretch(1);

    auto *cancel = new FooterButton(FooterButton::Kind::Plain, bar);
    cancel->setText(tr("Cancel"));
    nameControl(cancel, QStringLiteral("chooseVoiceCancelButton"), tr("Cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { state_->cancel(); });
    layout->addWidget(cancel);

    // As the default button, it receives Return when keyPressEvent passes the key on to QDialog.
    useVoice_ = new FooterButton(FooterButton::Kind::Default, bar);
    useVoice_->setDefault(true);
    nameControl(useVoice_, QStringLiteral("useVoiceButton"), tr("Use voice"));
    connect(useVoice_, &QAbstractButton::clicked, this, [this] { state_->useVoice(); });
    layout->addWidget(useVoice_);
    return bar;
}

QWidget *ChooseVoiceSheet::makeCreditsStrip()
{
    auto *bar = new ChooserBar(ChooserPalette::creditsBackground, ChooserBar::None, this);
    QHBoxLayout *layout = rowLayout(bar, 16, 5, 6);
    layout->addWidget(new ChooserText(tr("Voices powered by ElevenLabs"), chooserFont(9.5), ChooserPalette::tertiaryLabel, bar));
    layout->addStretch(1);
    // Its text is set by refreshCredits from the application version and the connection.
    credits_ = new ChooserText(QString(), VoiceRowPainter::monospacedFont(9.5), ChooserPalette::tertiaryLabel, bar);
    credits_->setObjectName(QStringLiteral("chooseVoiceCreditsVersion"));
    layout->addWidget(credits_);
    return bar;
}

// Brings the scope segments, clear links and Use-voice button into line with the model; it runs at
// construction, after a scope click and on each scheduled refresh.
void ChooseVoiceSheet::refreshBars()
{
    for (size_t index = 0; index < scopes_.size(); ++index) {
        const Entry::Scope scope = allScopes().at(qsizetype(index));
        scopes_[index]->setText(scopeTabTitle(*vm_, scope));
        scopes_[index]->setChecked(vm_->scope() == scope);
        // Segment titles come from scopeTabTitle and can change width, so the layout must measure
        // them again.
        scopes_[index]->updateGeometry();
    }
    const ClearLinks links = clearLinks(*vm_);
    clearFilters_->setVisible(links.clearFilters);
    clearSeparator_->setVisible(links.separator);
    clearRecent_->setVisible(links.clearRecent);
    clearFavorites_->setVisible(links.clearFavorites);
    const UseVoiceButton button = useVoiceButton(*vm_);
    // The title is only replaced when it differs, which avoids a new layout pass on every refresh.
    if (useVoice_->text() != button.title) {
        useVoice_->setText(button.title);
        useVoice_->updateGeometry();
    }
    useVoice_->setEnabled(button.enabled);
    placeNoVoices();
}

void ChooseVoiceSheet::refreshCredits()
{
    // With no service, the credits and the empty-list text show the not-connected case.
    const ServiceConnection connection = service_ ? service_->connection() : ServiceConnection::NotConnected;
    credits_->setText(creditsVersionText(QCoreApplication::applicationVersion(), connection));
    noVoices_->setText(noVoicesText(connection));
    placeNoVoices();
}

// Called whenever the voices, the texts or the viewport size may have changed.
void ChooseVoiceSheet::placeNoVoices()
{
    // An empty list says why, in its top middle, until voices come.
    noVoices_->setVisible(vm_->voices().isEmpty());
    const QWidget *viewport = list_->viewport();
    // The text is centred and 24 points from the top, clamped to the viewport. For example, a
    // 300-wide hint in a 500-wide viewport sits at x = 100; a 600-wide hint is cut to 500 at x =
    // 0.
    const int width = std::min(noVoices_->sizeHint().width(), viewport->width());
    noVoices_->setGeometry((viewport->width() - width) / 2, 24, width, noVoices_->sizeHint().height());
}

void ChooseVoiceSheet::askClearRecent()
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = tr("Clear recent voices?");
    request.informativeText = tr("This won't affect your favorites.");
    // Button 0 is Cancel and doubles as the cancel button, so only an answer of
    // firstAlertButtonAnswer + 1 (the second button, "Clear") counts as yes. Any other answer, a
    // dismissal included, passes false.
    request.buttons = {{tr("Cancel"), QMessageBox::RejectRole}, {tr("Clear"), QMessageBox::DestructiveRole}};
    request.cancelButton = 0;
    // The alert can outlive the sheet, so the answer reaches the state only while the sheet still
    // exists.
    QPointer<ChooseVoiceSheet> self(this);
    DialogPresenter::shared().presentAlert(this, request, [self](int answer) {
        if (self)
            self->state_->answerClearRecent(answer == firstAlertButtonAnswer + 1);
    });
}

void ChooseVoiceSheet::askClearFavorites()
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = tr("Remove all favorites?");
    request.informativeText = tr("This will unfavorite all voices.");
    request.buttons = {{tr("Cancel"), QMessageBox::RejectRole}, {tr("Remove all"), QMessageBox::DestructiveRole}};
    // As with the recents alert, index 0 is Cancel, and only the second button ("Remove all")
    // answers yes.
    request.cancelButton = 0;
    QPointer<ChooseVoiceSheet> self(this);
    DialogPresenter::shared().presentAlert(this, request, [self](int answer) {
        if (self)
            self->state_->answerClearFavorites(answer == firstAlertButtonAnswer + 1);
    });
}

// The state sees the mapped keys first. An unhandled plain Return goes on to QDialog so the
// default button fires, and everything else is ignored and passes to the parent widget, so an
// unhandled Escape never reaches QDialog's own reject.
void ChooseVoiceSheet::keyPressEvent(QKeyEvent *event)
{
    ChooserKey key = ChooserKey::Other;
    switch (event->key()) {
    case Qt::Key_Escape:
        key = ChooserKey::Escape;
        break;
    case Qt::Key_Up:
        key = ChooserKey::Up;
        break;
    case Qt::Key_Down:
        key = ChooserKey::Down;
        break;
    case Qt::Key_Space:
        key = ChooserKey::Space;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = ChooserKey::Return;
        break;
    default:
        break;
    }
    // Command is Ctrl here.
    if (key != ChooserKey::Other
        && state_->handleKey(key, event->modifiers().testFlag(Qt::ControlModifier), event->isAutoRepeat())) {
        event->accept();
        return;
    }
    // Return without Ctrl reaches the default button ("Use voice").
    if (key == ChooserKey::Return && !event->modifiers().testFlag(Qt::ControlModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->ignore();
}

// Spontaneous show events come from the window system, such as restoring a minimised window; only
// the application's own show starts a load.
void ChooseVoiceSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        vm_->load();
}

void ChooseVoiceSheet::hideEvent(QHideEvent *event)
{
    // Likewise, only a real hide stops previews; minimising keeps a playing preview going.
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        vm_->resetPreviews();
}

// list_ is null until the constructor creates it, so events seen before then pass straight
// through.
bool ChooseVoiceSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (list_ && watched == list_->viewport() && event->type() == QEvent::Resize) {
        // The header's columns follow the viewport's width rather than the list's, so they stay
        // aligned with the rows whether or not a scroll bar takes space.
        header_->setGridWidth(list_->viewport()->width());
        placeNoVoices();
    }
    // The filter only observes; every event still reaches the viewport.
    return QDialog::eventFilter(watched, event);
}

// Escape and the window's close button end up here, but the sheet only closes when the state's
// cancel handler closes it, as present's handler does with done(Rejected).
void ChooseVoiceSheet::reject()
{
    state_->cancel();
}

} // namespace quillora
