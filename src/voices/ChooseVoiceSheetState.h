#pragma once

#include "service/ElevenLabsService.h"
#include "voices/ChooseVoiceModel.h"
#include "voices/VoiceCatalogEntry.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace quillora {

// What the voice chooser's widgets show and do, worked out from its model
// without a display: the sheet's own state (the keyboard focus mark and the
// two confirmation flags), its keys, the row callbacks, the sort step, and
// the texts and states of the scope tabs, filter menus, clear links, footer
// and rows. The widgets only map this to Qt.

// --- The column grid shared by the header and every row: 16 points of
// padding at each side, 12 between cells; column 3 (the voice) takes what
// the fixed columns leave.
struct ChooserColumn {
    double x = 0;
    double width = 0;

    double right() const { return x + width; }
};
enum class ChooserColumnIndex { SelectionBox, Star, Voice, GenderAge, Language, UseCase, Quality, Preview };
using ChooserColumns = std::array<ChooserColumn, 8>;
ChooserColumns chooserColumns(double width);
inline const ChooserColumn &column(const ChooserColumns &columns, ChooserColumnIndex index)
{
    return columns[size_t(index)];
}

// The three buttons of a row of that size: the selection box (the 20-point
// area of its column, as high as the 14-point square), the star and the
// preview button (22 by 22, the star centred in its column, the preview
// button at the trailing edge of its own), all centred vertically.
struct VoiceRowButtons {
    QRectF selectionBox;
    QRectF star;
    QRectF preview;
};
VoiceRowButtons voiceRowButtons(double width, double height);
// What a click at `point` of a row reaches: one of its buttons, or the row
// (everywhere else, padding included). A dimmed row's buttons take nothing.
enum class VoiceRowPart { Row, SelectionBox, Star, Preview };
VoiceRowPart voiceRowPartAt(double width, double height, QPointF point, bool dimmed = false);

// --- Keys the sheet handles for its whole content (Command is Ctrl here).
enum class ChooserKey { Escape, Up, Down, Space, Return, Other };

// --- The scope tabs: "All 37", "Recent 2", "Favorites 5".
QString scopeTabTitle(const ChooseVoiceModel &vm, VoiceCatalogEntry::Scope scope);

// --- The four filter menus.
enum class FilterMenu { Language, Gender, UseCase, Quality };
// "Language", "Gender", "Use case", "Quality".
QString filterMenuTitle(FilterMenu menu);
// The items after "Any" and the divider, in the menu's order.
QStringList filterMenuItems(FilterMenu menu);
// "Any", or the text of the chosen value.
QString filterMenuValue(const ChooseVoiceModel &vm, FilterMenu menu);
// Sets the menu's filter: none for "Any", else the item at that position.
void chooseFilterMenuItem(ChooseVoiceModel &vm, FilterMenu menu, std::optional<int> item);
// The item the menu's filter holds (none while "Any").
std::optional<int> filterMenuChosenItem(const ChooseVoiceModel &vm, FilterMenu menu);

// --- The clear links group of the filter row.
struct ClearLinks {
    bool clearFilters = false;
    bool separator = false;
    bool clearRecent = false;
    bool clearFavorites = false;

    friend bool operator==(const ClearLinks &, const ClearLinks &) = default;
};
ClearLinks clearLinks(const ChooseVoiceModel &vm);

// --- The footer's default button.
struct UseVoiceButton {
    QString title;
    bool enabled = false;
};
UseVoiceButton useVoiceButton(const ChooseVoiceModel &vm);

// --- The version and connection note of the credits strip: the running
// application's version ("Quillora 0.1.0", the name alone when it has
// none) and the account's state as it is now.
using ServiceConnection = ElevenLabsService::Connection;
QString creditsVersionText(const QString &applicationVersion, ServiceConnection connection);
// What the list says while the catalogue holds no voice.
QString noVoicesText(ServiceConnection connection);

// --- Rows.
// "Female", "Male".
QString genderText(VoiceCatalogEntry::Gender gender);
// "Female · 30s".
QString genderAgeText(const VoiceCatalogEntry &voice);
// "Studio", "HQ".
QString qualityText(VoiceCatalogEntry::Quality quality);

// What one voice row shows.
struct VoiceRowState {
    VoiceCatalogEntry voice;
    bool selected = false;
    bool dimmed = false;
    bool playing = false;
    bool loading = false;
    bool hasError = false;
    bool focused = false;
    // The played fraction of this row's preview; 0 unless it is playing.
    double previewProgress = 0;

    friend bool operator==(const VoiceRowState &, const VoiceRowState &) = default;
};
VoiceRowState voiceRowState(const ChooseVoiceModel &vm, const std::optional<QString> &focusedRowID,
                            const VoiceCatalogEntry &voice);

// The strip under the row of the playing voice.
struct InlinePlayerState {
    bool selected = false;
    int sampleRateHz = 44100;
    QString voiceName;

    friend bool operator==(const InlinePlayerState &, const InlinePlayerState &) = default;
};
InlinePlayerState inlinePlayerState(const ChooseVoiceModel &vm, const VoiceCatalogEntry &voice);
// "44.1" for 44100, "48" for 48000: whole kilohertz without a decimal
// point when within a thousandth, else one decimal.
QString sampleRateText(int sampleRateHz);
// "· 44.1 kHz mono · Aria".
QString inlinePlayerDetail(const InlinePlayerState &player);

// The glyph of a row's preview button: the first that holds.
enum class PreviewGlyph { Spinner, Warning, Pause, Play };
PreviewGlyph previewGlyph(const VoiceRowState &row);
// The progress bar's width in a row of that width (padding included).
double progressBarWidth(double rowWidth, double previewProgress);
// "Preview failed. Click to retry." while the last attempt failed.
QString previewButtonToolTip(const VoiceRowState &row);

// What the list shows, in order: one row per listed voice, and the player
// strip right under the row of the voice whose preview plays.
struct VoiceListItem {
    enum class Kind { Voice, Player };
    Kind kind = Kind::Voice;
    VoiceCatalogEntry voice;

    friend bool operator==(const VoiceListItem &, const VoiceListItem &) = default;
};
QList<VoiceListItem> voiceListItems(const QList<VoiceCatalogEntry> &visible, const std::optional<QString> &playingID);

// The sheet's own state and behaviour. GUI thread.
class ChooseVoiceSheetState : public QObject {
    Q_OBJECT

public:
    using CommitHandler = std::function<void(const VoiceCatalogEntry &)>;
    using CancelHandler = std::function<void()>;

    ChooseVoiceSheetState(ChooseVoiceModel &vm, CommitHandler onCommit, CancelHandler onCancel,
                          QObject *parent = nullptr);

    ChooseVoiceModel &vm() const { return vm_; }

    // The row that carries the keyboard focus mark (not the system's
    // keyboard focus). Nothing clears it when the list changes.
    const std::optional<QString> &focusedRowID() const { return focusedRowID_; }
    void setFocusedRowID(const std::optional<QString> &voiceID);
    bool confirmClearRecent() const { return confirmClearRecent_; }
    void setConfirmClearRecent(bool shown);
    bool confirmClearFavorites() const { return confirmClearFavorites_; }
    void setConfirmClearFavorites(bool shown);

    // A key pressed anywhere in the sheet; whether it was handled (an
    // unhandled press goes on to the rest of the window). Only Escape acts
    // on the auto-repeat of a held key.
    bool handleKey(ChooserKey key, bool commandHeld, bool autoRepeat);
    // Moves the selection and the focus mark by one listed row; the first or
    // the last row when neither names a listed voice.
    void moveSelection(int step);

    // The row callbacks.
    void select(const QString &voiceID);
    void toggleSelect(const QString &voiceID);
    void toggleStar(const QString &voiceID);
    void togglePlay(const QString &voiceID);

    // A click on a column's title.
    void sortBy(ChooseVoiceModel::SortKey key);

    // The footer and the close button.
    void useVoice();
    void cancel();

    // The confirmations' answers.
    void answerClearRecent(bool clear);
    void answerClearFavorites(bool remove);

signals:
    void focusedRowIDChanged();
    void confirmClearRecentChanged();
    void confirmClearFavoritesChanged();

private:
    // Commits the selection; false when no entry came back.
    bool commit();

    ChooseVoiceModel &vm_;
    CommitHandler onCommit_;
    CancelHandler onCancel_;
    std::optional<QString> focusedRowID_;
    bool confirmClearRecent_ = false;
    bool confirmClearFavorites_ = false;
};

} // namespace quillora
