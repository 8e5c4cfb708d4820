/*
 * Builds the localized tip lists of the delivery tips panel and splits a tip's body into plain and
 * code runs. Titles and bodies are translated in the DeliveryTipsView context through a local tr.
 * The general list is built once; model tips are built on every call. "v3" gets its own four tips,
 * and every other value gets the single break-tag tip. deliveryTipTextParts scans for backticks
 * that are whole characters and pairs them in order.
 */
#include "tagviews/DeliveryTips.h"

#include "platform/formats/Graphemes.h"

#include <QCoreApplication>

namespace quillora {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DeliveryTipsView", text);
}

DeliveryTip tip(const char *title, const char *body)
{
    DeliveryTip made;
    made.title = tr(title);
    made.body = tr(body);
    return made;
}

} // namespace

const QList<DeliveryTip> &DeliveryTip::generalTips()
{
    // As a function-local static, the list and its generated ids are made once on first call, and
    // the language makes that initialisation thread-safe.
    static const QList<DeliveryTip> tips{
        tip("Voice choice.", "Pick a voice whose range includes what you need."),
        tip("Punctuation.", "Commas (,) pause briefly. Periods (.) stop fully. Em-dashes (\u2014) break elegantly. "
                            "Ellipses (...) add hesitation."),
        tip("Stack punctuation.", "Chain em-dashes (\u2014\u2014 \u2014\u2014) or extra periods (. . . .) to stretch "
                                  "a pause."),
        tip("ALL CAPS.", "One or two key words, never whole sentences."),
        tip("Narration cues.", "\"She said quietly\" nudges delivery. Trim from the rendered audio."),
    };
    return tips;
}

QList<DeliveryTip> DeliveryTip::modelTips(const QString &model)
{
    if (model == QLatin1String("v3"))
        return {
            tip("Audio tags.", "Inline directives like `[whispers]`, `[laughs]`, `[sighs]` direct the performance."),
            tip("Longer prompts.", "Under 250 characters can be inconsistent. Add context if a line feels off."),
            tip("Expect to regenerate.", "Alpha model. Generate a few takes and pick your favorite."),
            tip("Phoneme rules.",
                "For exact pronunciation of tricky words, add Advanced entries in the Pronunciation editor."),
        };
    // Any other value, including "v2", "Flash" and an empty string, gets this one tip.
    return {tip("Break tags.", "`<break time=\"2s\" />` for an exact pause up to 3 seconds.")};
}

QString DeliveryTip::modelName(const QString &model)
{
    if (model == QLatin1String("v3"))
        return tr("Expressive");
    if (model == QLatin1String("Flash"))
        return tr("Draft");
    return tr("Standard");
}

QString DeliveryTip::modelOnlyLabel(const QString &model)
{
    // The suffix is translated on its own; "v3" gives "EXPRESSIVE ONLY" untranslated.
    return modelName(model).toUpper() + tr(" ONLY");
}

QList<DeliveryTipTextPart> deliveryTipTextParts(const QString &body)
{
    // Cut only at character boundaries, so a backtick that begins a
    // combining sequence stays with its marks.
    QList<DeliveryTipTextPart> parts;
    const auto isBacktickAt = [&](qsizetype at) {
        // Both sides must be boundaries: a backtick followed by a combining mark is part of a
        // larger character and is skipped.
        return body.at(at) == u'`' && isGraphemeBoundary(body, at) && isGraphemeBoundary(body, at + 1);
    };
    const auto nextBacktick = [&](qsizetype from) -> qsizetype {
        for (qsizetype at = from; at < body.size(); ++at)
            if (isBacktickAt(at))
                return at;
        return -1;
    };
    qsizetype rest = 0;
    while (rest < body.size()) {
        const qsizetype open = nextBacktick(rest);
        if (open < 0) {
            parts.append({body.sliced(rest), false});
            break;
        }
        if (open > rest)
            parts.append({body.sliced(rest, open - rest), false});
        const qsizetype close = nextBacktick(open + 1);
        if (close < 0) {
            // An unmatched backtick and everything after it stay plain: "a `b" gives "a " and then
            // "`b", both plain.
            parts.append({body.sliced(open), false});
            break;
        }
        // The backticks themselves are dropped, so "``" gives one empty code run.
        parts.append({body.sliced(open + 1, close - open - 1), true});
        rest = close + 1;
    }
    return parts;
}

} // namespace quillora
