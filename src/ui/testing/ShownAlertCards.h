#pragma once

#include <QList>

class QWidget;

namespace quillora {

class AlertCard;

// The alert cards on screen (alerts that came by themselves), in the order
// they came: in `window`, or in every window.
QList<AlertCard *> shownAlertCards(const QWidget *window = nullptr);

} // namespace quillora
