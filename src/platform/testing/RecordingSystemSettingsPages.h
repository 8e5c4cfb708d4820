#pragma once

#include "platform/system/SystemSettingsPages.h"

#include <QList>

namespace quillora {

// Records every page a caller asked to open.
class RecordingSystemSettingsPages final : public SystemSettingsPages {
public:
    QList<Page> opened;
    bool open(Page page) override
    {
        opened << page;
        return true;
    }
};

} // namespace quillora
