/*
 * Keeps the tour's views in one list that add() fills and views() returns; stackedColumn stacks
 * widgets 8 points apart with no margins.
 */
#include "ScreenTour.h"

#include <QVBoxLayout>
#include <QWidget>

namespace quillora::screens {

namespace {

// A function-local static, so the list exists before the first static Registration anywhere calls
// add().
QList<ScreenView> &registered()
{
    static QList<ScreenView> views;
    return views;
}

} // namespace

void ScreenTour::add(ScreenView view)
{
    registered().append(std::move(view));
}

const QList<ScreenView> &ScreenTour::views()
{
    return registered();
}

QWidget *stackedColumn(const QList<QWidget *> &children)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *child : children)
        layout->addWidget(child);
    return box;
}

} // namespace quillora::screens
