/*
 * Keeps the rows the voice list shows in step with the chooser's model, building them with
 * `voiceListItems` from the visible voices and the playing voice's id. Changes of the chooser's
 * model are gathered by `scheduled_` into one `refresh` per event-loop turn. That refresh resets
 * the model only when the order of listed voice ids differs; otherwise it moves the player row
 * with remove and insert signals and repaints every row. `rowByVoice_` maps each voice id to its
 * voice row and is rebuilt by `indexRows` after every change to `items_`. Progress ticks and focus
 * moves repaint single rows and never rebuild the list.
 */
#include "voices/VoiceListModel.h"

#include <QCoreApplication>

namespace quillora {

namespace {

// Compares only the Voice items, by id and in order, and skips Player items, so a list whose
// player strip moved counts as the same. Example: [A, player, B] and [A, B, player] give true; [A,
// B] and [A] give false, because the second list runs out first.
bool sameVoices(const QList<VoiceListItem> &a, const QList<VoiceListItem> &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < a.size() && a[i].kind != VoiceListItem::Kind::Voice)
            ++i;
        while (j < b.size() && b[j].kind != VoiceListItem::Kind::Voice)
            ++j;
        // Once either list is exhausted, the two match only if both are.
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i].voice.id != b[j].voice.id)
            return false;
        ++i;
        ++j;
    }
}

// The index of the first Player item, or -1 when nothing plays.
qsizetype playerRow(const QList<VoiceListItem> &items)
{
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (items[row].kind == VoiceListItem::Kind::Player)
            return row;
    }
    return -1;
}

} // namespace

VoiceListModel::VoiceListModel(ChooseVoiceSheetState &sheet, QObject *parent)
    : QAbstractListModel(parent), sheet_(sheet), scheduled_(this, [this] { refresh(); })
{
    ChooseVoiceModel &vm = sheet_.vm();
    // Sets `progressOnly_` so that the `changed()` which follows a progress change is swallowed
    // rather than queueing a full refresh; only the playing voice's row repaints.
    connect(&vm, &ChooseVoiceModel::previewProgressChanged, this, [this] {
        progressOnly_ = true;
        repaintVoice(sheet_.vm().playingID());
    });
    connect(&vm, &ChooseVoiceModel::changed, this, [this] {
        if (progressOnly_) {
            progressOnly_ = false;
            return;
        }
        // Several changes within one turn still give a single refresh.
        scheduled_.schedule();
    });
    // Repaints the row that lost the focus mark, then the row that gained it. `focusedRowID_`
    // holds the old id, because the sheet only reports the new one.
    connect(&sheet_, &ChooseVoiceSheetState::focusedRowIDChanged, this, [this] {
        repaintVoice(focusedRowID_);
        focusedRowID_ = sheet_.focusedRowID();
        repaintVoice(focusedRowID_);
    });
    focusedRowID_ = sheet_.focusedRowID();
    // Built directly, outside begin/endResetModel, while the model is still being constructed.
    items_ = voiceListItems(vm.visibleVoices(), vm.playingID());
    indexRows();
}

int VoiceListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant VoiceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const VoiceListItem &listed = items_.at(index.row());
    switch (role) {
    case KindRole:
        return int(listed.kind);
    case VoiceIDRole:
        return listed.voice.id;
    case Qt::DisplayRole:
        // The player row's text is the translated "Preview" followed by the same detail text the
        // delegate paints.
        if (listed.kind == VoiceListItem::Kind::Player)
            return QCoreApplication::translate("ChooseVoiceSheet", "Preview") + QLatin1Char(' ')
                + inlinePlayerDetail(playerState(index.row()));
        return listed.voice.name;
    case Qt::AccessibleTextRole:
        // What a screen reader says for a row: every column of it.
        if (listed.kind == VoiceListItem::Kind::Voice)
            return QStringList{listed.voice.name, listed.voice.description, genderAgeText(listed.voice),
                               displayName(listed.voice.language), rawValue(listed.voice.useCase),
                               qualityText(listed.voice.quality)}
                .join(QStringLiteral(", "));
        // Player rows give their display text to screen readers.
        return data(index, Qt::DisplayRole);
    default:
        return {};
    }
}

VoiceRowState VoiceListModel::rowState(int row) const
{
    // `row` must be a valid index into `items_`. The focused id is read fresh from the sheet, not
    // from `focusedRowID_`.
    return voiceRowState(sheet_.vm(), sheet_.focusedRowID(), items_.at(row).voice);
}

InlinePlayerState VoiceListModel::playerState(int row) const
{
    return inlinePlayerState(sheet_.vm(), items_.at(row).voice);
}

int VoiceListModel::rowOfVoice(const QString &voiceID) const
{
    // Also -1 for a player row's voice, because `indexRows` maps Voice items only.
    return rowByVoice_.value(voiceID, -1);
}

void VoiceListModel::refreshNow()
{
    refresh();
}

void VoiceListModel::refresh()
{
    const ChooseVoiceModel &vm = sheet_.vm();
    QList<VoiceListItem> next = voiceListItems(vm.visibleVoices(), vm.playingID());
    // A different set or order of voice ids resets the model. The view keeps its scroll position
    // across the reset.
    if (!sameVoices(items_, next)) {
        beginResetModel();
        items_ = std::move(next);
        indexRows();
        endResetModel();
        return;
    }
    // The same voices in the same order: move the player strip if it moved,
    // and repaint (entries may have changed their favourite flag).
    const qsizetype oldPlayer = playerRow(items_);
    const qsizetype newPlayer = playerRow(next);
    // The player has moved if its row changed, or if its row holds another voice's strip. Example:
    // voices A, B, C with A playing give [A, P, B, C], player row 1; when B plays the list becomes
    // [A, B, P, C], player row 2. Row 1 is removed, leaving [A, B, C], then P is inserted at 2.
    // The index taken from `next` is valid in `items_` because the voice items match in order.
    if (oldPlayer != newPlayer || (oldPlayer >= 0 && items_[oldPlayer].voice.id != next[newPlayer].voice.id)) {
        if (oldPlayer >= 0) {
            beginRemoveRows({}, int(oldPlayer), int(oldPlayer));
            items_.removeAt(oldPlayer);
            endRemoveRows();
        }
        if (newPlayer >= 0) {
            beginInsertRows({}, int(newPlayer), int(newPlayer));
            items_.insert(newPlayer, next[newPlayer]);
            endInsertRows();
        }
    }
    // Taken whole even when the rows already line up, so that fields other than the id, such as
    // the favourite flag, are current.
    items_ = std::move(next);
    indexRows();
    repaintAll();
}

void VoiceListModel::indexRows()
{
    // Rebuilt from scratch. A repeated id would keep only its last row, since `insert` replaces.
    rowByVoice_.clear();
    rowByVoice_.reserve(items_.size());
    for (qsizetype row = 0; row < items_.size(); ++row) {
        if (items_[row].kind == VoiceListItem::Kind::Voice)
            rowByVoice_.insert(items_[row].voice.id, int(row));
    }
}

void VoiceListModel::repaintVoice(const std::optional<QString> &voiceID)
{
    // No id (nothing playing, nothing focused) repaints nothing.
    if (!voiceID)
        return;
    const int row = rowOfVoice(*voiceID);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void VoiceListModel::repaintAll()
{
    // Skipped on an empty list, where `index(0)` would be invalid.
    if (!items_.isEmpty())
        emit dataChanged(index(0), index(int(items_.size()) - 1));
}

} // namespace quillora
