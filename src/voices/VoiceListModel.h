#pragma once

#include "ui/WidgetSupport.h"
#include "voices/ChooseVoiceSheetState.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

namespace quillora {

// The voice list as an item model: one item per listed voice (scope,
// filters, search, sort), and the player strip right under the playing
// voice's item. A list of thousands of voices stays fluid because the view
// paints only the items in sight; the model works the list out again once
// per event-loop turn after the chooser's state changed, and a change that
// keeps the listed voices (selection, preview state, favourites, focus mark)
// only repaints. The preview's progress repaints the playing item alone.
// GUI thread.
class VoiceListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // VoiceListItem::Kind as an int
        VoiceIDRole,
    };

    explicit VoiceListModel(ChooseVoiceSheetState &sheet, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const VoiceListItem &item(int row) const { return items_.at(row); }
    VoiceRowState rowState(int row) const;
    InlinePlayerState playerState(int row) const;
    // The row of the voice's own item; -1 when it is not listed.
    int rowOfVoice(const QString &voiceID) const;

    // Works the list out at once instead of at the end of the turn.
    void refreshNow();

private:
    void refresh();
    void repaintVoice(const std::optional<QString> &voiceID);
    void repaintAll();
    void indexRows();

    ChooseVoiceSheetState &sheet_;
    QList<VoiceListItem> items_;
    QHash<QString, int> rowByVoice_;
    std::optional<QString> focusedRowID_;
    CoalescedRefresh scheduled_;
    // Set by a change of the preview's progress alone, which needs no new
    // list (the model announces `changed()` right after it).
    bool progressOnly_ = false;
};

} // namespace quillora
