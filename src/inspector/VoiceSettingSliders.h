#pragma once

#include "model/ProjectLine.h"

#include <QList>
#include <QString>

namespace quillora {

// One slider of the inspector's SETTINGS section: which of a line's four
// voice settings it edits, over which range, and what it shows when no
// line is selected. The label doubles as the slider's key.
struct VoiceSettingSlider {
    QString label;
    double ProjectLineSettings::*field;
    double minimum;
    double maximum;
    double noLineValue;
    // Stability and Speed mean nothing to the expressive model.
    bool shownForExpressiveModel;
    QString help;
};

namespace VoiceSettingSliders {

// Stability, Similarity, Style, Speed.
const QList<VoiceSettingSlider> &all();
// The slider with the label; nullptr for none.
const VoiceSettingSlider *named(const QString &label);
// A value as the slider's header shows it: two decimals.
QString formatted(double value);

} // namespace VoiceSettingSliders

} // namespace quillora
