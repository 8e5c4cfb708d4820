/*
 * Works out, without any widget, what the voice chooser shows and how it reacts: the column grid
 * and row hit areas, the texts of tabs, filter menus, clear links, footer, credits and rows, and
 * the ordered list of rows with the player strip. The free functions read a ChooseVoiceModel and
 * return plain values that the widgets map to Qt; chooseFilterMenuItem is the only one of them
 * that writes to the model. ChooseVoiceSheetState keeps the focus mark and two confirmation flags,
 * emitting a signal only when one really changes, and turns keys and row callbacks into model
 * calls. Choosing and cancelling leave through the handlers given at construction, so the state
 * itself closes nothing.
 */
#include "voices/ChooseVoiceSheetState.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

using Entry = VoiceCatalogEntry;

// Translates under the "ChooseVoiceSheet" context, so every text here is looked up in the same
// context as the sheet's own texts.
QString tr(const char *text)
{
    return QCoreApplication::translate("ChooseVoiceSheet", text);
}

constexpr double gridPadding = 16;
constexpr double gridSpacing = 12;
// Column widths; 0 marks the voice column, which takes the rest.
constexpr std::array<double, 8> columnWidths{20, 22, 0, 96, 78, 124, 130, 28};

// The quality menu lists HQ before Studio, the reverse of the cases' order.
constexpr std::array<Entry::Quality, 2> qualityMenuOrder{Entry::Quality::Hq, Entry::Quality::Studio};

} // namespace

// Worked through for the sheet's 920 points: the fixed widths sum to 498, so the voice column gets
// 920 - 32 - 7 * 12 - 498 = 306 points and starts at x = 16 + 20 + 12 + 22 + 12 = 82.
ChooserColumns chooserColumns(double width)
{
    double fixed = 0;
    for (double each : columnWidths)
        fixed += each;
    // Clamped at zero, so on a very narrow row the voice column vanishes and the fixed columns
    // keep their widths, running past the right edge instead of shrinking.
    const double flexible =
        std::max(0.0, width - 2 * gridPadding - gridSpacing * double(columnWidths.size() - 1) - fixed);
    ChooserColumns columns;
    double x = gridPadding;
    for (size_t index = 0; index < columnWidths.size(); ++index) {
        // Only the voice column's width is zero, so only it takes the flexible share.
        const double each = columnWidths[index] > 0 ? columnWidths[index] : flexible;
        columns[index] = ChooserColumn{x, each};
        x += each + gridSpacing;
    }
    return columns;
}

VoiceRowButtons voiceRowButtons(double width, double height)
{
    const ChooserColumns columns = chooserColumns(width);
    const double middle = height / 2;
    const ChooserColumn &box = column(columns, ChooserColumnIndex::SelectionBox);
    const ChooserColumn &star = column(columns, ChooserColumnIndex::Star);
    const ChooserColumn &preview = column(columns, ChooserColumnIndex::Preview);
    VoiceRowButtons buttons;
    buttons.selectionBox = QRectF(box.x, middle - 7, box.width, 14);
    // The star column is 22 wide, so the centring offset is zero at the current widths; it matters
    // only if that width changes.
    buttons.star = QRectF(star.x + (star.width - 22) / 2, middle - 11, 22, 22);
    // The preview column is 28 wide, so the button sits 6 points in from the column's left edge,
    // flush with its right.
    buttons.preview = QRectF(preview.right() - 22, middle - 11, 22, 22);
    return buttons;
}

VoiceRowPart voiceRowPartAt(double width, double height, QPointF point, bool dimmed)
{
    // Checked before building any rectangle, so a dimmed row reports every click as the row
    // itself.
    if (dimmed)
        return VoiceRowPart::Row;
    const VoiceRowButtons buttons = voiceRowButtons(width, height);
    if (buttons.selectionBox.contains(point))
        return VoiceRowPart::SelectionBox;
    if (buttons.star.contains(point))
        return VoiceRowPart::Star;
    if (buttons.preview.contains(point))
        return VoiceRowPart::Preview;
    return VoiceRowPart::Row;
}

QString scopeTabTitle(const ChooseVoiceModel &vm, Entry::Scope scope)
{
    switch (scope) {
    case Entry::Scope::All:
        // Counts the whole catalogue, not the filtered list, so the tab number stays put while
        // filters narrow the rows.
        return tr("All ") + QString::number(vm.voices().size());
    case Entry::Scope::Recent:
        return tr("Recent ") + QString::number(vm.recentCount());
    case Entry::Scope::Favorites:
        return tr("Favorites ") + QString::number(vm.favoriteCount());
    }
    return {};
}

QString filterMenuTitle(FilterMenu menu)
{
    switch (menu) {
    case FilterMenu::Language:
        return tr("Language");
    case FilterMenu::Gender:
        return tr("Gender");
    case FilterMenu::UseCase:
        return tr("Use case");
    case FilterMenu::Quality:
        return tr("Quality");
    }
    return {};
}

// Each menu's item order is the order of its case list, and filterMenuChosenItem and
// chooseFilterMenuItem index that same list, so an item's position is the case's position.
QStringList filterMenuItems(FilterMenu menu)
{
    QStringList items;
    switch (menu) {
    case FilterMenu::Language:
        for (Entry::LanguageCode language : allLanguageCodes())
            items << displayName(language);
        break;
    case FilterMenu::Gender:
        for (Entry::Gender gender : allGenders())
            items << genderText(gender);
        break;
    case FilterMenu::UseCase:
        // Use cases show their raw value as it stands, untranslated and not capitalised.
        for (Entry::UseCase useCase : allUseCases())
            items << rawValue(useCase);
        break;
    case FilterMenu::Quality:
        for (Entry::Quality quality : qualityMenuOrder)
            items << qualityText(quality);
        break;
    }
    return items;
}

std::optional<int> filterMenuChosenItem(const ChooseVoiceModel &vm, FilterMenu menu)
{
    switch (menu) {
    case FilterMenu::Language:
        if (vm.filterLanguage())
            return int(allLanguageCodes().indexOf(*vm.filterLanguage()));
        break;
    case FilterMenu::Gender:
        if (vm.filterGender())
            return int(allGenders().indexOf(*vm.filterGender()));
        break;
    case FilterMenu::UseCase:
        if (vm.filterUseCase())
            return int(allUseCases().indexOf(*vm.filterUseCase()));
        break;
    case FilterMenu::Quality:
        if (vm.filterQuality())
            return int(std::find(qualityMenuOrder.cbegin(), qualityMenuOrder.cend(), *vm.filterQuality())
                       - qualityMenuOrder.cbegin());
        break;
    }
    return std::nullopt;
}

QString filterMenuValue(const ChooseVoiceModel &vm, FilterMenu menu)
{
    const std::optional<int> chosen = filterMenuChosenItem(vm, menu);
    // QList::value gives an empty string rather than failing when the index lies outside the
    // items.
    return chosen ? filterMenuItems(menu).value(*chosen) : tr("Any");
}

// Example for Quality: item 0 sets HQ, 1 sets Studio, and 2 or none clears the filter.
void chooseFilterMenuItem(ChooseVoiceModel &vm, FilterMenu menu, std::optional<int> item)
{
    // Picks the item's value from a list of cases; none for "Any" or an item
    // past the end.
    auto pick = [&item](const auto &cases) {
        using Case = std::decay_t<decltype(*std::begin(cases))>;
        // The lambda is generic so one check serves both the QList case lists and the std::array
        // of qualities.
        if (!item || *item < 0 || *item >= int(std::size(cases)))
            return std::optional<Case>();
        return std::optional<Case>(*(std::begin(cases) + *item));
    };
    switch (menu) {
    case FilterMenu::Language:
        vm.setFilterLanguage(pick(allLanguageCodes()));
        break;
    case FilterMenu::Gender:
        vm.setFilterGender(pick(allGenders()));
        break;
    case FilterMenu::UseCase:
        vm.setFilterUseCase(pick(allUseCases()));
        break;
    case FilterMenu::Quality:
        vm.setFilterQuality(pick(qualityMenuOrder));
        break;
    }
}

ClearLinks clearLinks(const ChooseVoiceModel &vm)
{
    ClearLinks links;
    links.clearFilters = vm.hasActiveFilters();
    // The clear-recent link shows only on the Recent tab and only while there is something to
    // clear; favourites follow the same rule on their tab.
    links.clearRecent = vm.scope() == Entry::Scope::Recent && vm.recentCount() > 0;
    links.clearFavorites = vm.scope() == Entry::Scope::Favorites && vm.favoriteCount() > 0;
    // The separator appears only between two visible links, never beside the filters link alone.
    links.separator = links.clearFilters && (links.clearRecent || links.clearFavorites);
    return links;
}

// Searches the whole catalogue, so a selection hidden by the current filters still gives its name;
// an ID found nowhere leaves the name empty while the button stays enabled.
UseVoiceButton useVoiceButton(const ChooseVoiceModel &vm)
{
    if (!vm.selectedID())
        return {tr("Use voice"), false};
    QString name;
    for (const Entry &entry : vm.voices()) {
        if (entry.id == *vm.selectedID()) {
            name = entry.name;
            break;
        }
    }
    return {tr("Use ") + name, true};
}

QString creditsVersionText(const QString &applicationVersion, ServiceConnection connection)
{
    // The note tells the connection as it is: the chooser also opens while
    // the account is signed out or the service is away, and then lists no
    // voices.
    const QString name = applicationVersion.isEmpty() ? QStringLiteral("Quillora")
                                                      : QStringLiteral("Quillora ") + applicationVersion;
    QString state;
    switch (connection) {
    case ServiceConnection::Connected:
        state = tr("API connected");
        break;
    case ServiceConnection::Connecting:
        state = tr("API connecting\u2026");
        break;
    case ServiceConnection::NotConnected:
        state = tr("API not connected");
        break;
    }
    return name + QStringLiteral(" \u00B7 ") + state;
}

QString noVoicesText(ServiceConnection connection)
{
    switch (connection) {
    case ServiceConnection::Connected:
        return tr("No voices: this ElevenLabs account has none.");
    case ServiceConnection::Connecting:
        return tr("No voices yet: connecting to ElevenLabs\u2026");
    case ServiceConnection::NotConnected:
        break;
    }
    // NotConnected falls through to this return, which also covers any value outside the three
    // cases.
    return tr("No voices: ElevenLabs isn't connected. Connect your API key in the inspector.");
}

QString genderText(Entry::Gender gender)
{
    QString text = rawValue(gender);
    // Only the first character is upper-cased; an empty raw value stays empty.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString genderAgeText(const Entry &voice)
{
    return genderText(voice.gender) + QStringLiteral(" \u00B7 ") + voice.age;
}

QString qualityText(Entry::Quality quality)
{
    return quality == Entry::Quality::Hq ? tr("HQ") : tr("Studio");
}

VoiceRowState voiceRowState(const ChooseVoiceModel &vm, const std::optional<QString> &focusedRowID,
                            const Entry &voice)
{
    VoiceRowState row;
    row.voice = voice;
    // An empty optional never equals an ID, so with nothing selected, playing or loading, every
    // row reads false for that flag.
    row.selected = vm.selectedID() == voice.id;
    row.playing = vm.playingID() == voice.id;
    row.loading = vm.loadingPreviewID() == voice.id;
    row.hasError = vm.previewErrorIDs().contains(voice.id);
    row.focused = focusedRowID == voice.id;
    // Progress is kept only for the playing row, so other rows draw no bar.
    row.previewProgress = row.playing ? vm.previewProgress() : 0;
    return row;
}

InlinePlayerState inlinePlayerState(const ChooseVoiceModel &vm, const Entry &voice)
{
    InlinePlayerState player;
    player.selected = vm.selectedID() == voice.id;
    // Takes the current preview's rate and name whichever voice they belong to; without preview
    // info it falls back to 44100 Hz and this row's own name.
    if (const std::optional<PreviewPlaybackInfo> &info = vm.currentPreviewInfo()) {
        player.sampleRateHz = info->sampleRateHz;
        player.voiceName = info->voiceName;
    } else {
        player.sampleRateHz = 44100;
        player.voiceName = voice.name;
    }
    return player;
}

QString sampleRateText(int sampleRateHz)
{
    // Example: 44100 gives 44.1, 0.1 away from 44, so it prints "44.1"; 48000 gives exactly 48 and
    // prints "48".
    const double kilohertz = double(sampleRateHz) / 1000.0;
    const double rounded = std::round(kilohertz); // halves away from zero
    // Compared in double arithmetic as it stands: 44999 Hz lies just within
    // the thousandth and reads "45".
    if (std::abs(kilohertz - rounded) < 0.001)
        return QString::number(qint64(rounded));
    return QString::asprintf("%.1f", kilohertz);
}

QString inlinePlayerDetail(const InlinePlayerState &player)
{
    return QStringLiteral("\u00B7 ") + sampleRateText(player.sampleRateHz) + tr(" kHz mono \u00B7 ")
        + player.voiceName;
}

PreviewGlyph previewGlyph(const VoiceRowState &row)
{
    if (row.loading)
        return PreviewGlyph::Spinner;
    if (row.hasError)
        return PreviewGlyph::Warning;
    if (row.playing)
        return PreviewGlyph::Pause;
    return PreviewGlyph::Play;
}

double progressBarWidth(double rowWidth, double previewProgress)
{
    // NaN counts as nothing played.
    const double fraction = previewProgress >= 1 ? 1 : (previewProgress > 0 ? previewProgress : 0);
    // Example: a 880-point row at 0.25 gets a 220-point bar; values above 1 fill the row and
    // negatives draw nothing.
    return rowWidth * fraction;
}

QString previewButtonToolTip(const VoiceRowState &row)
{
    return row.hasError ? tr("Preview failed. Click to retry.") : QString();
}

QList<VoiceListItem> voiceListItems(const QList<Entry> &visible, const std::optional<QString> &playingID)
{
    QList<VoiceListItem> items;
    // One extra slot for the single player strip the loop may add.
    items.reserve(visible.size() + 1);
    for (const Entry &voice : visible) {
        items.append({VoiceListItem::Kind::Voice, voice});
        // The strip goes right after its voice's row, so the list view can draw it under that row.
        if (playingID == voice.id)
            items.append({VoiceListItem::Kind::Player, voice});
    }
    return items;
}

// --- The sheet's state

ChooseVoiceSheetState::ChooseVoiceSheetState(ChooseVoiceModel &vm, CommitHandler onCommit, CancelHandler onCancel,
                                             QObject *parent)
    : QObject(parent), vm_(vm), onCommit_(std::move(onCommit)), onCancel_(std::move(onCancel))
{
}

void ChooseVoiceSheetState::setFocusedRowID(const std::optional<QString> &voiceID)
{
    // Setting the same value emits nothing, so listeners refresh only on a real change; the two
    // confirmation setters follow the same pattern.
    if (focusedRowID_ == voiceID)
        return;
    focusedRowID_ = voiceID;
    emit focusedRowIDChanged();
}

void ChooseVoiceSheetState::setConfirmClearRecent(bool shown)
{
    if (confirmClearRecent_ == shown)
        return;
    confirmClearRecent_ = shown;
    emit confirmClearRecentChanged();
}

void ChooseVoiceSheetState::setConfirmClearFavorites(bool shown)
{
    if (confirmClearFavorites_ == shown)
        return;
    confirmClearFavorites_ = shown;
    emit confirmClearFavoritesChanged();
}

bool ChooseVoiceSheetState::handleKey(ChooserKey key, bool commandHeld, bool autoRepeat)
{
    if (key == ChooserKey::Escape) {
        // Reported as handled even when no cancel handler was given, so Escape never reaches the
        // rest of the window.
        cancel();
        return true;
    }
    if (autoRepeat)
        return false;
    switch (key) {
    case ChooserKey::Up:
        moveSelection(-1);
        return true;
    case ChooserKey::Down:
        moveSelection(1);
        return true;
    case ChooserKey::Space: {
        // Space plays the row with the focus mark, else the selected one; with neither the key
        // goes on unhandled.
        const std::optional<QString> target = focusedRowID_ ? focusedRowID_ : vm_.selectedID();
        if (!target)
            return false;
        vm_.togglePlay(*target);
        return true;
    }
    case ChooserKey::Return:
        // Plain Return is left to the window; Ctrl+Return counts as handled only when a voice was
        // actually committed.
        return commandHeld && commit();
    case ChooserKey::Escape:
    case ChooserKey::Other:
        break;
    }
    return false;
}

void ChooseVoiceSheetState::moveSelection(int step)
{
    const QList<Entry> visible = vm_.visibleVoices();
    if (visible.isEmpty())
        return;
    const std::optional<QString> current = focusedRowID_ ? focusedRowID_ : vm_.selectedID();
    // Without a listed current row, moving down starts at the first row and moving up at the last.
    qsizetype target = step >= 1 ? 0 : visible.size() - 1;
    if (current) {
        const auto found = std::find_if(visible.cbegin(), visible.cend(),
                                        [&current](const Entry &entry) { return entry.id == *current; });
        if (found != visible.cend())
            target = std::clamp<qsizetype>((found - visible.cbegin()) + step, 0, visible.size() - 1);
    }
    const QString id = visible.at(target).id;
    // Selection and focus mark always move together, so the next step starts from the row just
    // reached.
    vm_.setSelectedID(id);
    setFocusedRowID(id);
}

void ChooseVoiceSheetState::select(const QString &voiceID)
{
    vm_.setSelectedID(voiceID);
    setFocusedRowID(voiceID);
}

void ChooseVoiceSheetState::toggleSelect(const QString &voiceID)
{
    if (vm_.selectedID() == voiceID) {
        // Deselecting clears the focus mark only when it sits on this row, so a mark elsewhere
        // survives.
        vm_.setSelectedID(std::nullopt);
        if (focusedRowID_ == voiceID)
            setFocusedRowID(std::nullopt);
        return;
    }
    select(voiceID);
}

void ChooseVoiceSheetState::toggleStar(const QString &voiceID)
{
    vm_.toggleFavorite(voiceID);
}

void ChooseVoiceSheetState::togglePlay(const QString &voiceID)
{
    vm_.togglePlay(voiceID);
}

void ChooseVoiceSheetState::sortBy(ChooseVoiceModel::SortKey key)
{
    // Clicking the current sort column flips its direction; a new column always starts ascending.
    if (vm_.sortKey() == key) {
        vm_.setSortAscending(!vm_.sortAscending());
        return;
    }
    vm_.setSortKey(key);
    vm_.setSortAscending(true);
}

void ChooseVoiceSheetState::useVoice()
{
    commit();
}

void ChooseVoiceSheetState::cancel()
{
    if (onCancel_)
        onCancel_();
}

bool ChooseVoiceSheetState::commit()
{
    // The model decides what is committed; when it returns nothing, the commit handler is not
    // called and the caller sees false.
    const std::optional<Entry> chosen = vm_.commitSelection();
    if (!chosen)
        return false;
    if (onCommit_)
        onCommit_(*chosen);
    return true;
}

void ChooseVoiceSheetState::answerClearRecent(bool clear)
{
    // The confirmation is dismissed first, whatever the answer, so a refusal only hides it.
    setConfirmClearRecent(false);
    if (clear)
        vm_.clearRecents();
}

void ChooseVoiceSheetState::answerClearFavorites(bool remove)
{
    setConfirmClearFavorites(false);
    if (remove)
        vm_.clearFavorites();
}

} // namespace quillora
