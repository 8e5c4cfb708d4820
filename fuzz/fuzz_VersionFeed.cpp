// The version feed that "Check for Updates…" reads: whatever it holds, a feed
// that reads names a release number that prints and reads back as itself.

#include "FuzzSupport.h"

#include "platform/formats/VersionFeed.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bytesOf(data, size);
    const auto feed = parseVersionFeed(body);
    if (!feed)
        return 0;
    require(body.size() <= maximumVersionFeedBytes, "a feed beyond the cap is refused");
    const ReleaseVersion &version = feed->latestVersion;
    require(!version.parts().isEmpty() && version.parts().size() <= 4, "one to four parts");
    const auto again = ReleaseVersion::parse(version.text());
    require(again && *again == version, "a release number reads back as itself");
    return 0;
}
