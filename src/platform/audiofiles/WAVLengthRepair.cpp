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

    // Whole frames only, and no more than the RIFF sizes can tell.
    const quint64 largest = 0xFFFFFFFFull - quint64(dataStart - 8) - 1;
    const quint64 present = std::min(quint64(std::max<qint64>(fileSize - dataStart, 0)), largest);
    const quint64 dataBytes = present - present % blockAlign;
    const quint32 riffSize = quint32(quint64(dataStart - 8) + dataBytes + (dataBytes & 1));
    if (declaredData != dataBytes || qFromLittleEndian<quint32>(bytes + 4) != riffSize) {
        if (!writeSizeAt(fd, quint32(dataBytes), dataStart - 4) || !writeSizeAt(fd, riffSize, 4)
            || ::fdatasync(fd) != 0)
            return std::nullopt;
    }
    return WAVLength{qint64(dataBytes / blockAlign), int(sampleRate)};
}

} // namespace quillora
