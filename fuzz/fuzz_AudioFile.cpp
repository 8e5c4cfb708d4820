// Audio files through the audio-file layer, as downloads and recordings
// reach it: recognised by content, opened, read to the end, and (when small
// enough to be a reply) converted as a take is.

#include "FuzzSupport.h"

#include "platform/audiofiles/AudioFile.h"
#include "service/ElevenLabsService.h"

#include <QFile>

using namespace quillora;
using namespace quillora::fuzz;

namespace {

QString workFolder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    workFolder = makeWorkFolder("audio");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    recognizedAudioContainer(bytes);
    recognizedAudioContainer(bytes, true);

    const QString source = workFolder + QStringLiteral("/input");
    const QString output = workFolder + QStringLiteral("/output.wav");
    QFile file(source);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
            "the input is written");
    file.close();

    const std::shared_ptr<AudioFiles> files = AudioFiles::shared();
    auto reader = files->openForReading(source);
    if (reader) {
        const AudioFormat format = (*reader)->processingFormat();
        require(format.channelCount > 0, "an opened file has channels");
        require(isAudioSampleRate(format.sampleRate), "an opened file has a rate audio uses");
        // Every frame takes at least a bit: a stated length is one the file
        // can hold.
        require((*reader)->length().value_or(0) <= qint64(size) * 8, "a stated length fits the file");
        std::optional<AudioBuffer> buffer = AudioBuffer::make(format, 4096);
        qint64 frames = 0;
        // Compressed audio can hold far more than its size: a few seconds'
        // worth is enough to go through every decoding step.
        while (buffer && frames < 1'000'000) {
            const auto read = (*reader)->read(*buffer);
            if (!read || *read == 0)
                break;
            require(*read <= buffer->frameCapacity(), "a read fits its buffer");
            frames += *read;
        }
        reader->reset();
        // A reply is converted to a take; a source of a very low rate makes a
        // long take, so only what a reply could be is converted here.
        if (size <= 16384 && format.sampleRate >= 4000) {
            QFile::remove(output);
            ElevenLabsService::convertAudioFile(source, output, 48000, 24);
            QFile::remove(output);
        }
    }
    QFile::remove(source);
    return 0;
}
