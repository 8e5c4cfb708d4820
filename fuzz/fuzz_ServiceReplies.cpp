// The speech service's replies: the first byte picks the HTTP status, the
// rest is the body. Every reply is checked as the request core checks it,
// and read as the account, the voice list and the dictionary upload read
// theirs; an error always has words for the user.

#include "FuzzSupport.h"

#include "service/ElevenLabsModels.h"
#include "service/ElevenLabsService.h"

#include <QDateTime>

#include <iterator>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int statuses[] = {200, 204, 301, 400, 401, 402, 403, 404, 409, 422, 429, 500, 502, 503};
    const QByteArray body = bytesOf(data + 1, size - 1);
    ServiceResponse response;
    response.statusCode = statuses[data[0] % std::size(statuses)];
    const QDateTime now(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);
    for (const std::optional<QByteArray> &sent : {std::optional(body), std::optional<QByteArray>()}) {
        const auto checked = ElevenLabsService::validate(response, sent, now);
        require(checked.has_value() == (*response.statusCode < 300), "only a 2xx reply is a success");
        if (!checked) {
            require(!checked.error().description().isEmpty(), "a failed reply has words for the user");
            require(!checked.error().namesOutputFormat() || checked.error().kind() == ElevenLabsError::Kind::HttpError,
                    "only a refusal of the request names the output format");
        }
    }
    ElevenLabsUser::decode(body);
    VoicesResponse::decode(body);
    PronunciationDictionaryLocator::decodeUploadReply(body);
    ElevenLabsService::missingPermissionName(QString::fromUtf8(body));
    ElevenLabsService::serviceMessage(body);
    return 0;
}
