#pragma once

#include <memory>

namespace quillora {

// The pages of the system's settings that Quillora sends the user to, such as
// the privacy page where microphone access is granted. Plain Linux has no
// such pages and no permission to grant there: its layer opens nothing.
class SystemSettingsPages {
public:
    enum class Page { MicrophonePrivacy, AppleIntelligence, Overview };

    virtual ~SystemSettingsPages() = default;
    // Opens the page; false when the system has none.
    virtual bool open(Page page) = 0;

    static SystemSettingsPages &shared();
    // Replaces the shared instance (tests); nullptr restores the system one.
    static void setShared(std::shared_ptr<SystemSettingsPages> instance);
};

class LinuxSystemSettingsPages final : public SystemSettingsPages {
public:
    bool open(Page) override { return false; }
};

} // namespace quillora
