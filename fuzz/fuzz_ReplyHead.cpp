// What a reply's head file says of its body: written by a process that may
// have been killed at any moment, or by anyone who can write to the caches
// folder. A head is read only when its counts can be added to a file's
// size, its texts are within their room, and a body is whole only when
// every byte it says came is in the file; a list of codings cut to its
// room never reads as a body as it was made.

#include "FuzzSupport.h"

#include "platform/net/HttpBodyFile.h"

#include <cstring>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qsizetype page = 4096;
    QByteArray head = bytesOf(data, size);
    require(!HttpBodyFile::readHead(head.left(page - 1)), "a short head is no head");
    head.resize(page, '\0');
    std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::readHead(head);
    if (!arrival)
        return 0;
    require(arrival->received >= 0 && arrival->prefixBytes >= 0 && arrival->prefixBytes <= page,
            "counts are lengths");
    require(!arrival->declaredLength || *arrival->declaredLength >= 0, "a declared length is a length");
    require(arrival->contentType.size() <= 512 && arrival->contentEncoding.size() <= 256 && arrival->tag.size() <= 256,
            "texts stay within their room");
    quint32 encodingLength = 0;
    std::memcpy(&encodingLength, head.constData() + 48, sizeof encodingLength);
    if (encodingLength > 256) {
        bool onlyIdentity = true;
        for (const QByteArray &coding : arrival->contentEncoding.split(','))
            onlyIdentity = onlyIdentity && (coding.trimmed().isEmpty() || coding.trimmed() == "identity");
        require(!onlyIdentity, "a list of codings cut to its room is not identity");
    }
    const qint64 end = arrival->prefixBytes + arrival->received;
    require(end >= arrival->received, "the body's end is past its start");
    arrival->fileSize = end - 1;
    require(!arrival->isWhole(), "a body missing its last byte is not whole");
    arrival->fileSize = end;
    const bool said = arrival->state == HttpBodyFile::Arrival::State::Whole
        || (arrival->state == HttpBodyFile::Arrival::State::Receiving && arrival->declaredLength
            && *arrival->declaredLength == arrival->received);
    require(arrival->isWhole() == said, "whole only as the head says");
    return 0;
}
