/*
 * Walks the application's top-level windows, or only `window` when one is given, and keeps the
 * visible AlertCard entries among the cards each window holds, in the cards' order.
 */
#include "ui/testing/ShownAlertCards.h"

#include "ui/AlertCard.h"

#include <QApplication>

namespace quillora {

QList<AlertCard *> shownAlertCards(const QWidget *window)
{
    QList<AlertCard *> shown;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (window && top != window)
            continue;
        if (const WindowCards *cards = WindowCards::existing(top))
            for (InWindowCard *card : cards->cards())
                if (auto *alert = qobject_cast<AlertCard *>(card); alert && alert->isVisible())
                    shown.append(alert);
    }
    return shown;
}

} // namespace quillora
