#pragma once

#include "tags/TagClassifier.h"

#include <QString>

#include <optional>

namespace quillora {

// What the first-run setup page shows for each permission, by state.
namespace SetupViewState {

// The microphone row's status control.
enum class MicrophoneStatus { GrantAccessButton, GrantedBadge };
MicrophoneStatus microphoneStatus(bool granted);

// The on-device model's row: shown only where the model could be used.
struct IntelligenceRow {
    enum class Status { EnabledText, OpenSettingsButton };
    QString description;
    Status status = Status::OpenSettingsButton;
};
std::optional<IntelligenceRow> intelligenceRow(IntelligenceAvailability availability);

} // namespace SetupViewState

} // namespace quillora
