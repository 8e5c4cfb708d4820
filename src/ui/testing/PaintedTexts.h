#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QWidget;

namespace quillora {

// A text as a widget tree paints it, caught from the painting itself: the
// run of glyphs, where it would stand whole (in the root's coordinates) and
// what of that the clip in force lets through (the widget's visible part,
// narrowed by any clip its painter sets).
struct PaintedText {
    QString text;
    QRectF whole;
    QRectF shown;

    // Some of the text falls left or right of what is shown. A text scrolled
    // out above or below (a list's rows) is not cut across.
    bool isCutAcross() const
    {
        return !shown.isEmpty() && (shown.left() > whole.left() + 0.5 || shown.right() < whole.right() - 0.5);
    }
    // Shown to its last pixel, across and up and down.
    bool isWhole() const { return shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(whole); }
    // Shown at all.
    bool isShown() const { return !shown.isEmpty(); }
};

// Every text `root` and its shown children paint at their present sizes.
QList<PaintedText> paintedTexts(QWidget *root);

} // namespace quillora
