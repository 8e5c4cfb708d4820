/*
 * Converts UUIDs to and from their stored text. Writing upper-cases QUuid's brace-free text.
 * Reading checks the four hyphen positions and each hex digit, packing pairs into 16 bytes.
 */
#include "platform/formats/UuidText.h"

namespace quillora {

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuidText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    uchar bytes[16];
    int n = 0;
    // i moves one place at a hyphen and two per byte, so the 32 digits fill exactly 16 bytes.
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        int pair = 0;
        for (int k = 0; k < 2; ++k, ++i) {
            const char16_t c = text[i].unicode();
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return std::nullopt;
            pair = pair * 16 + digit;
        }
        bytes[n++] = uchar(pair);
    }
    // Bytes 0–3, 4–5 and 6–7 go high byte first into data1, data2 and data3, and the last eight
    // into data4. Reading uuidText's output therefore gives back the same QUuid.
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8],
                 bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

} // namespace quillora
