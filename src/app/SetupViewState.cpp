#include "app/SetupViewState.h"

#include <QCoreApplication>

namespace quillora::SetupViewState {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("SetupView", text);
}
} // namespace

MicrophoneStatus microphoneStatus(bool granted)
{
    return granted ? MicrophoneStatus::GrantedBadge : MicrophoneStatus::GrantAccessButton;
}

std::optional<IntelligenceRow> intelligenceRow(IntelligenceAvailability availability)
{
    switch (availability) {
    case IntelligenceAvailability::Available:
        return IntelligenceRow{tr("Quillora can use Apple Intelligence to automatically categorize voice direction "
                                  "tags as you write. This runs locally on your Mac."),
                               IntelligenceRow::Status::EnabledText};
    case IntelligenceAvailability::AppleIntelligenceDisabled:
        return IntelligenceRow{tr("Quillora can use Apple Intelligence to automatically categorize voice direction "
                                  "tags as you write. This runs locally on your Mac. You can enable this in System "
                                  "Settings, or skip and enable it later in Settings."),
                               IntelligenceRow::Status::OpenSettingsButton};
    case IntelligenceAvailability::ModelNotReady:
        return IntelligenceRow{tr("Apple Intelligence is enabled, but the local model is still preparing. You can "
                                  "keep using tags manually and try again later."),
                               IntelligenceRow::Status::OpenSettingsButton};
    case IntelligenceAvailability::RequiresMacOSTahoe:
    case IntelligenceAvailability::DeviceNotEligible:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quillora::SetupViewState
