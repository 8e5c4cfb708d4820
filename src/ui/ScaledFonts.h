#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace quillora {

// The fonts of one view, given in design points and multiplied by the UI
// scale: each widget is remembered with its size, so a change of the scale
// re-applies them all (the views keep their other sizes).
class ScaledFonts {
public:
    explicit ScaledFonts(double scale = 1.0) : scale_(scale) {}

    double scale() const { return scale_; }

    // The application font, or its monospaced design, at points × scale.
    QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospaced = false) const;
    // Gives the widget that font now and after every change of the scale.
    void assign(QWidget *widget, double points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
    void setScale(double scale);

private:
    struct Assigned {
        QPointer<QWidget> widget;
        double points;
        QFont::Weight weight;
        bool monospaced;
    };
    double scale_;
    QList<Assigned> assigned_;
};

} // namespace quillora
