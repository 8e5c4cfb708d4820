#pragma once

#include <QWidget>

namespace quillora {

// A one-point line across its parent in the separator colour, between the
// parts of a sheet.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillora
