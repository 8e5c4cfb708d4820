#pragma once

#include "app/SettingsViewModel.h"

#include <QComboBox>
#include <QList>

namespace quillora {

// A pop-up picker over choice rows, identified by their tags. A value that
// matches no row shows no row chosen. Titles are plain text.
class ChoicePicker : public QComboBox {
    Q_OBJECT

public:
    explicit ChoicePicker(QWidget *parent = nullptr);

    // Rebuilds the rows only when they differ from those shown.
    void setRows(const QList<ChoiceRow> &rows, double scale);
    void setSelection(const QString &tag);
    // The tag of the row shown; empty when none is.
    QString selection() const;
    const QList<ChoiceRow> &rows() const { return rows_; }

    void showPopup() override;
    void hidePopup() override;

signals:
    // The user chose a row.
    void chosen(const QString &tag);
    // The user is opening the list, before it shows.
    void popupAboutToShow();
    // The list closed (chosen from or not).
    void popupHidden();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void rebuildKeepingChoice();

    QList<ChoiceRow> rows_;
    double scale_ = 1.0;
};

} // namespace quillora
