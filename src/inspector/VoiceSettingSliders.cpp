/*
 * Defines the four SETTINGS sliders once, in display order, and looks one up by label; the list
 * lives in a function-local static, so the references and pointers handed out stay valid for the
 * program's life.
 */
#include "inspector/VoiceSettingSliders.h"

namespace quillora::VoiceSettingSliders {

// Each entry gives label, settings member, minimum, maximum, no-line value, expressive flag and
// help; Stability and Speed carry false, so they are hidden for the expressive model, and Speed
// alone ranges 0.7 to 1.2.
const QList<VoiceSettingSlider> &all()
{
    // The labels are keys as well as texts, and the help texts are shown as
    // written.
    static const QList<VoiceSettingSlider> made{
        {QStringLiteral("Stability"), &ProjectLineSettings::stability, 0.0, 1.0, 0.5, false,
         QStringLiteral("Controls voice consistency vs. expressiveness. Lower values produce more emotional, "
                        "dynamic delivery; higher values produce steadier, more predictable output.")},
        {QStringLiteral("Similarity"), &ProjectLineSettings::similarityBoost, 0.0, 1.0, 0.75, true,
         QStringLiteral("Controls how closely the AI matches the original voice. Higher values increase fidelity, "
                        "but may reproduce artifacts if the source audio is low quality.")},
        {QStringLiteral("Style"), &ProjectLineSettings::style, 0.0, 1.0, 0.0, true,
         QStringLiteral("Amplifies the stylistic characteristics of the original speaker. Higher values "
                        "exaggerate the voice's natural speaking style.")},
        {QStringLiteral("Speed"), &ProjectLineSettings::speed, 0.7, 1.2, 1.0, false,
         QStringLiteral("Adjusts the pace of generated speech. Values below 1.0 slow the voice down; values above "
                        "1.0 speed it up. Extreme values may reduce quality.")},
    };
    return made;
}

const VoiceSettingSlider *named(const QString &label)
{
    // A linear scan over the four entries; an unknown label, including a wrong case, gives
    // nullptr.
    for (const VoiceSettingSlider &slider : all())
        if (slider.label == label)
            return &slider;
    return nullptr;
}

QString formatted(double value)
{
    // Always two decimals: 0.5 shows as "0.50" and 1 as "1.00".
    return QString::asprintf("%.2f", value);
}

} // namespace quillora::VoiceSettingSliders
