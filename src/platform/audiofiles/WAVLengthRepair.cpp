#include "platform/audiofiles/WAVLengthRepair.h"

#include "platform/audiofiles/PositionedFileIO.h"

#include <QByteArray>
#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

// The chunks before the samples are looked for in this much of the file.
constexpr qint64 headerSearchBytes = 64 * 1024;

bool writeSizeAt(int fd, quint32 value, qint64 offset)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return writeWholeAt(fd, bytes, 4, offset);
}

// Where the chunks from `at` end when they end with the file: each a
// four-character name and a size, the last one's pad byte possibly missing.
// Nothing at all from `at` (or only a missing pad byte) ends there too.
// None when what follows reads as no such chunks (samples written past a
// stale size).
std::optional<qint64> wholeChunksEnd(int fd, qint64 at, qint64 fileSize)
{
    while (at < fileSize) {
        char header[8];
        if (at + 8 > fileSize || !readWholeAt(fd, header, 8, at))
            return std::nullopt;
        for (const char c : QByteArrayView(header, 4))
            if (c < 0x20 || c > 0x7E)
                return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(header + 4);
        at += 8 + qint64(size);
        if (at > fileSize)
            return std::nullopt;
        if (at == fileSize)
            return fileSize;
        at += size & 1;
    }
    return at == fileSize || at == fileSize + 1 ? std::optional(fileSize) : std::nullopt;
}

} // namespace

std::optional<WAVLength> repairWAVLength(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const qint64 fileSize = status.st_size;
    QByteArray head(qsizetype(std::min(fileSize, headerSearchBytes)), Qt::Uninitialized);
    if (head.size() < 12 || !readWholeAt(fd, head.data(), head.size(), 0))
        return std::nullopt;
    const char *bytes = head.constData();
    if (QByteArrayView(bytes, 4) != "RIFF" || QByteArrayView(bytes + 8, 4) != "WAVE")
        return std::nullopt;

    quint16 format = 0;
    quint32 sampleRate = 0;
    quint16 blockAlign = 0;
    qint64 dataStart = 0;
    quint32 declaredData = 0;
    for (qint64 at = 12; at + 8 <= head.size();) {
        const QByteArrayView id(bytes + at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes + at + 4);
        if (id == "data") {
            dataStart = at + 8;
            declaredData = size;
            break;
        }
        if (id == "fmt ") {
            if (size < 16 || at + 8 + 16 > head.size())
                return std::nullopt;
            format = qFromLittleEndian<quint16>(bytes + at + 8);
            sampleRate = qFromLittleEndian<quint32>(bytes + at + 12);
            blockAlign = qFromLittleEndian<quint16>(bytes + at + 20);
        }
        at += 8 + qint64(size) + (size & 1);
    }
    // Integer or float samples (plain or in the extensible form), where a
    // block is one frame; compressed formats count otherwise.
    const bool linear = format == 1 || format == 3 || format == 0xFFFE;
    if (!linear || dataStart == 0 || blockAlign == 0 || sampleRate == 0 || sampleRate > 0x7FFFFFFF)
        return std::nullopt;

    // A data chunk that its file holds whole and a RIFF size that ends with
    // the file: a finished file, whatever lies after the data inside it (a
    // chunk of any name, zeros). A writer cut short never leaves one: it
    // writes both sizes at once and its data chunk last, so the samples it
    // wrote since lie past its RIFF size.
    const quint32 statedRIFF = qFromLittleEndian<quint32>(bytes + 4);
    if (qint64(declaredData) <= fileSize - dataStart && 8 + qint64(statedRIFF) == fileSize)
        return WAVLength{qint64(declaredData / blockAlign), int(sampleRate)};

    // A data chunk that its file holds whole, followed by nothing, its pad
    // byte or chunks that end with the file (a LIST), was written out: its
    // samples are the ones it counts, and only a stale RIFF size is set
    // right. Anything else is a writer that stopped part way, whose samples
    // run from the data chunk's start to the end of the file.
    const std::optional<qint64> chunksEnd =
        wholeChunksEnd(fd, dataStart + qint64(declaredData) + (declaredData & 1), fileSize);
    if (qint64(declaredData) <= fileSize - dataStart && chunksEnd) {
        const quint32 riffSize = quint32(std::min<qint64>(*chunksEnd, 8 + qint64(0xFFFFFFFFu)) - 8);
        if (statedRIFF != riffSize
            && (!writeSizeAt(fd, riffSize, 4) || ::fdatasync(fd) != 0))
            return std::nullopt;
        return WAVLength{qint64(declaredData / blockAlign), int(sampleRate)};
    }

    // Whole frames only, and no more than the RIFF sizes can tell; the pad
    // byte of an odd length is counted only where the file has it.
    const quint64 largest = 0xFFFFFFFFull - quint64(dataStart - 8) - 1;
    const quint64 present = std::min(quint64(std::max<qint64>(fileSize - dataStart, 0)), largest);
    const quint64 dataBytes = present - present % blockAlign;
    const bool padded = (dataBytes & 1) && dataBytes < present;
    const quint32 riffSize = quint32(quint64(dataStart - 8) + dataBytes + (padded ? 1 : 0));
    if (declaredData != dataBytes || statedRIFF != riffSize) {
        if (!writeSizeAt(fd, quint32(dataBytes), dataStart - 4) || !writeSizeAt(fd, riffSize, 4)
            || ::fdatasync(fd) != 0)
            return std::nullopt;
    }
    return WAVLength{qint64(dataBytes / blockAlign), int(sampleRate)};
}

} // namespace quillora
