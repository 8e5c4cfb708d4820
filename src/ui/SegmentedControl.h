#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace quillora {

// A segmented picker: one choice among a few titled segments, side by side
// on one rounded track, the chosen one raised. Each segment is a button of
// its own (Tab reaches it, Space chooses it, screen readers name it).
// Segments keep the standard control font: the UI scale does not change it.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList &titles, QWidget *parent = nullptr);

    int currentIndex() const { return current_; }
    // Shows the choice; no signal.
    void setCurrentIndex(int index);
    QAbstractButton *segment(int index) const { return segments_.value(index); }
    int count() const { return int(segments_.size()); }

signals:
    // The user chose a segment (also the one already chosen).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QAbstractButton *> segments_;
    QButtonGroup group_;
    int current_ = 0;
};

} // namespace quillora
