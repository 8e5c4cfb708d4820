#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace quillora {

// One piece of writing advice of the delivery tips panel. A pair of
// backticks in the body encloses a code run.
struct DeliveryTip {
    QUuid id = QUuid::createUuid();
    QString title;
    QString body;

    // The five tips that hold for every model, made once per run (their ids
    // stay the same).
    static const QList<DeliveryTip> &generalTips();
    // The tips of one model value ("v3", "v2", "Flash"; compared exactly),
    // made anew on every call.
    static QList<DeliveryTip> modelTips(const QString &model);
    // "Expressive" for "v3", "Draft" for "Flash", "Standard" for anything else.
    static QString modelName(const QString &model);
    // The model's name in upper case followed by " ONLY".
    static QString modelOnlyLabel(const QString &model);
};

// One run of a tip's body: plain text, or the text between two backticks.
struct DeliveryTipTextPart {
    QString text;
    bool isCode = false;

    friend bool operator==(const DeliveryTipTextPart &, const DeliveryTipTextPart &) = default;
};

// The body cut into runs at backticks (whole characters): a backtick
// without a partner stays visible in a plain run; two adjacent backticks
// give an empty code run; an empty body gives no runs.
QList<DeliveryTipTextPart> deliveryTipTextParts(const QString &body);

} // namespace quillora
