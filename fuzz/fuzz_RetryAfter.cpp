// The "Retry-After" header of a rate-limited reply: a number of seconds or
// an HTTP date; whatever it holds, the wait read from it is never negative.

#include "FuzzSupport.h"

#include "service/ElevenLabsService.h"

#include <QDateTime>

#include <cmath>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ServiceResponse response;
    response.statusCode = 429;
    response.headers.append({QByteArray("Retry-After"), bytesOf(data, size)});
    const QDateTime now(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const std::optional<double> seconds = ElevenLabsService::parseRetryAfter(response, now);
    if (seconds)
        require(!std::isnan(*seconds) && *seconds >= 0, "a wait is never negative");
    return 0;
}
