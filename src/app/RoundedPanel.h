#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace quillora {

// A rounded rectangle behind its child widgets: the cards of the settings
// form and of the setup page. Colours are taken from the palette in force
// each time it paints, so a change of appearance recolours it.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    using ColorOf = std::function<QColor(const QPalette &)>;

    RoundedPanel(double cornerRadius, ColorOf fill, ColorOf stroke, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double cornerRadius_;
    ColorOf fill_;
    ColorOf stroke_;
};

} // namespace quillora
