/*
 * Builds the voice row's text by splitting the cast name (or the display name when that is empty)
 * at its first " - ", and turns the voice's stripe hex text into a colour.
 */
#include "inspector/VoiceRowLabel.h"

#include "document/VoiceColors.h"

namespace quillora {

namespace {

const QString separator = QStringLiteral(" - ");

} // namespace

VoiceRowLabel VoiceRowLabel::of(const ProjectVoice &voice)
{
    const QString &label = voice.castName.isEmpty() ? voice.displayName : voice.castName;
    VoiceRowLabel row;
    const qsizetype cut = label.indexOf(separator);
    if (cut < 0) {
        row.primary = label;
    } else {
        row.primary = label.left(cut);
        // For "Ava - warm - UK" this gives primary "Ava" and secondary "warm - UK"; "Ava - "
        // leaves no secondary.
        const QString rest = label.mid(cut + separator.size());
        if (!rest.isEmpty())
            row.secondary = rest;
    }
    row.stripe = colorFromHex(voice.colorStripeHex);
    return row;
}

QString VoiceRowLabel::firstPart(const QString &name)
{
    const qsizetype cut = name.indexOf(separator);
    return cut < 0 ? name : name.left(cut);
}

} // namespace quillora
