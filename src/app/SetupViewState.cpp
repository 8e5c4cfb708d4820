/*
 * Maps each permission state to what the first-run page shows: the microphone row's status
 * control, and whether the model row appears, with which text and control. These are plain
 * functions with no state. Their strings are translated under the "SetupView" context.
 */
#include "app/SetupViewState.h"

#include <QCoreApplication>

namespace quillora::SetupViewState {

namespace {
// Looks the text up under the context "SetupView".
QString tr(const char *text)
{
    return QCoreApplication::translate("SetupView", text);
}
} // namespace

MicrophoneStatus microphoneStatus(bool granted)
{
    // Only two outcomes: the badge once access is granted, and the Grant Access button otherwise.
    return granted ? MicrophoneStatus::GrantedBadge : MicrophoneStatus::GrantAccessButton;
}

std::optional<IntelligenceRow> intelligenceRow(IntelligenceAvailability availability)
{
    // Only Available gets the ready text; a disabled model and a model that is not ready both get
    // the Open Settings button, with different descriptions.
    switch (availability) {
    case IntelligenceAvailability::Available:
        return IntelligenceRow{tr("Quillora can use a local language model to automatically categorize voice "
                                  "direction tags as you write. This runs on this computer."),
                               IntelligenceRow::Status::EnabledText};
    case IntelligenceAvailability::AppleIntelligenceDisabled:
        return IntelligenceRow{tr("Quillora can use a local language model to automatically categorize voice "
                                  "direction tags as you write. This runs on this computer. You can start a local "
                                  "model server, or skip and enable it later in Settings."),
                               IntelligenceRow::Status::OpenSettingsButton};
    case IntelligenceAvailability::ModelNotReady:
        return IntelligenceRow{tr("A local model server is running, but its model is not ready yet. You can keep "
                                  "using tags manually and try again later."),
                               IntelligenceRow::Status::OpenSettingsButton};
    // For these two states there is no row, and the page leaves the card out entirely.
    case IntelligenceAvailability::RequiresMacOSTahoe:
    case IntelligenceAvailability::DeviceNotEligible:
        return std::nullopt;
    }
    // Reached only by a value outside the listed enumerators; there is no row for it either.
    return std::nullopt;
}

} // namespace quillora::SetupViewState
