#pragma once

#include "tagviews/DeliveryTips.h"
#include "ui/ScaledFonts.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace quillora {

// The delivery tips panel: advice on writing for the speech model, a card
// of the tips that hold for the given model only, a card of those that hold
// for every model, and links to the user guide and to the speech service's
// prompting guide. A fixed 320 by 480; only fonts follow the UI scale.
class DeliveryTipsView : public QWidget {
    Q_OBJECT

public:
    explicit DeliveryTipsView(const QString &model, QWidget *parent = nullptr);

    const QString &model() const { return model_; }
    // The paragraph of one tip as rich text: the title, a space and the
    // body's runs, code runs in the monospaced font (all texts escaped).
    QString tipHtml(const DeliveryTip &tip) const;

signals:
    // The close button: the popover that holds the panel closes.
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void fillTipTexts();
    void setUiScale(double scale);

    QString model_;
    ScaledFonts fonts_;
    QList<std::pair<QLabel *, const DeliveryTip *>> tipLabels_;
    QList<DeliveryTip> modelTips_;
};

// Shows the panel in a popover under `anchor` (the editor's delivery-tips
// button), or over it where the screen ends; it closes on its close button,
// a click outside or Escape.
QWidget *showDeliveryTipsPopover(QWidget *anchor, const QString &model);

} // namespace quillora
