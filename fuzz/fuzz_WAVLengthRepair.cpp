// The WAV length repair, as a file left behind by a killed writer (or any
// file the user's project holds under a recording's name) reaches it: it
// changes no byte but the two sizes, leaves the RIFF size within the file
// and around the data chunk, never touches a finished file, and a file it
// has told of is told of alike, and left alone, from then on.

#include "FuzzSupport.h"

#include "platform/audiofiles/WAVLengthRepair.h"

#include <QFile>
#include <QtEndian>

#include <optional>
#include <utility>

using namespace quillora;
using namespace quillora::fuzz;

namespace {

QString workFolder;

QByteArray contents(const QString &path)
{
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "the file can be read back");
    return file.readAll();
}

// Where the data chunk of a RIFF WAVE form starts and the size it states,
// found by walking its chunks from the first; none without one.
std::optional<std::pair<qint64, quint32>> dataChunk(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || QByteArrayView(bytes).sliced(8, 4) != "WAVE")
        return std::nullopt;
    for (qint64 at = 12; at + 8 <= bytes.size();) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (QByteArrayView(bytes).sliced(at, 4) == "data")
            return std::pair{at + 8, size};
        at += 8 + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

quint32 riffSize(const QByteArray &bytes)
{
    return qFromLittleEndian<quint32>(bytes.constData() + 4);
}

// A finished file: its data chunk whole, and its RIFF size ending with the
// file, whatever follows the data inside it.
bool isFinishedWAV(const QByteArray &bytes)
{
    const auto data = dataChunk(bytes);
    return data && data->first + qint64(data->second) <= bytes.size() && 8 + qint64(riffSize(bytes)) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    workFolder = makeWorkFolder("wavlength");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    const QString path = workFolder + QStringLiteral("/recording.wav");
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
            "the input is written");
    file.close();

    const std::optional<WAVLength> length = repairWAVLength(path);
    const QByteArray after = contents(path);
    require(after.size() == bytes.size(), "the file keeps its length");
    if (isFinishedWAV(bytes))
        require(after == bytes, "a finished file is left byte for byte");
    if (!length) {
        require(after == bytes, "a file that is not told of is left alone");
        return 0;
    }
    require(length->frames >= 0 && length->sampleRate > 0, "a length is frames at a rate");
    // Only the RIFF size and the data chunk's size (four bytes somewhere
    // after it) may change.
    qsizetype firstOther = -1;
    for (qsizetype at = 0; at < after.size(); ++at) {
        if (after[at] == bytes[at] || (at >= 4 && at < 8))
            continue;
        if (firstOther < 0)
            firstOther = at;
        require(at < firstOther + 4 && firstOther >= 16, "only the two sizes change");
    }
    require(qint64(riffSize(after)) <= qint64(after.size()) - 8, "the RIFF size claims no byte past the end of the file");
    const auto told = dataChunk(after);
    require(told && 8 + qint64(riffSize(after)) >= told->first + qint64(told->second),
            "the RIFF size holds the data chunk told of");

    const std::optional<WAVLength> again = repairWAVLength(path);
    require(again && again->frames == length->frames && again->sampleRate == length->sampleRate,
            "a file told of is told of alike");
    const QByteArray settled = contents(path);
    require(repairWAVLength(path) && contents(path) == settled, "a told file is left as it is");
    return 0;
}
