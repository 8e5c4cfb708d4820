#pragma once

#include "app/SettingsViewModel.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace quillora {

// A segmented control: one checkable segment per row, at most one of them
// on. A value that matches no row shows no segment on. Each segment is a
// button of its own, named "segment-<tag>", with the row's title as its
// accessible name.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QWidget *parent = nullptr);

    void setSegments(const QList<ChoiceRow> &rows, double scale);
    void setSelection(const QString &tag);
    // The tag of the segment that is on; empty when none is.
    QString selection() const;
    QAbstractButton *segment(const QString &tag) const;

signals:
    // The user turned a segment on.
    void chosen(const QString &tag);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<ChoiceRow> rows_;
    QList<QAbstractButton *> segments_;
    double scale_ = 1.0;
};

} // namespace quillora
