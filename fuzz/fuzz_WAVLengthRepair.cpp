// The WAV length repair, as a file left behind by a killed writer (or any
// file the user's project holds under a recording's name) reaches it: it
// changes no byte but the two sizes, leaves the RIFF size within the file,
// and a file it has told of is told of alike, and left alone, from then on.

#include "FuzzSupport.h"

#include "platform/audiofiles/WAVLengthRepair.h"

#include <QFile>
#include <QtEndian>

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
    require(qint64(qFromLittleEndian<quint32>(after.constData() + 4)) <= qint64(after.size()) - 8,
            "the RIFF size claims no byte past the end of the file");

    const std::optional<WAVLength> again = repairWAVLength(path);
    require(again && again->frames == length->frames && again->sampleRate == length->sampleRate,
            "a file told of is told of alike");
    const QByteArray settled = contents(path);
    require(repairWAVLength(path) && contents(path) == settled, "a told file is left as it is");
    return 0;
}
