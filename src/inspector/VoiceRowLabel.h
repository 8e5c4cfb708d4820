#pragma once

#include "model/Project.h"

#include <QColor>
#include <QString>

#include <optional>

namespace quillora {

// What the inspector's voice row shows of a project voice: the cast name
// (the display name when that is empty) split at the first " - " into a
// name and a description, and the voice's stripe colour.
struct VoiceRowLabel {
    QString primary;
    std::optional<QString> secondary; // none when empty
    std::optional<QColor> stripe;     // none for stripe text that is no colour

    static VoiceRowLabel of(const ProjectVoice &voice);
    // The part of a voice name before its first " - " (all of it without one).
    static QString firstPart(const QString &name);

    friend bool operator==(const VoiceRowLabel &, const VoiceRowLabel &) = default;
};

} // namespace quillora
