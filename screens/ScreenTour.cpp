#include "ScreenTour.h"

namespace quillora::screens {

namespace {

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

} // namespace quillora::screens
