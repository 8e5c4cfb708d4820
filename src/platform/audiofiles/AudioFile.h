#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillora {

// Audio files as the rest of Quillora sees them: a reader that decodes any
// audio file we accept (WAV, MP3, M4A/AAC, AIFF, ...) into blocks of samples,
// a writer of integer-PCM WAV files, and a sample-rate converter between two
// processing formats. Samples always move as 32-bit floats, one array per
// channel ("processing format"), whatever the file holds.
//
// Every object here belongs to one thread at a time; none of them shares
// state with another, so conversions may run side by side on pool threads.

struct AudioFileError {
    enum class Operation {
        SaveBytes,  // writing bytes (a download, a recording) to a file as they are
        LoadBytes,  // reading a file's bytes as they are
        Open,       // opening an audio file for reading
        Read,       // decoding samples
        Create,     // creating an audio file for writing
        Write,      // writing samples
        Convert,    // converting between sample rates
    };
    Operation operation = Operation::Open;
    QString path;   // the file concerned (empty for Convert)
    QString reason; // the system's or the decoder's own words
    int errorCode = 0; // the system's errno when a system call failed, else 0

    QString description() const;
    bool operator==(const AudioFileError &) const = default;
};

// The sample rates audio uses, from telephone speech to the highest studio
// rates. A file or a conversion outside them is refused before any work: a
// header claiming 553 MHz or 1 Hz would otherwise cost gigabytes.
constexpr double lowestAudioSampleRate = 1000;
constexpr double highestAudioSampleRate = 768000;
inline bool isAudioSampleRate(double rate)
{
    return rate >= lowestAudioSampleRate && rate <= highestAudioSampleRate;
}

// Sample rate and channel count of a block of float samples.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool operator==(const AudioFormat &) const = default;
};

// A block of float samples, one array per channel, of a fixed capacity. Its
// memory is taken once when it is made; reading and converting only change
// its frameLength.
class AudioBuffer {
public:
    // None when the format or the capacity cannot make a buffer (no channels,
    // no frames, or more memory than a block may take).
    static std::optional<AudioBuffer> make(const AudioFormat &format, qint64 frameCapacity);

    const AudioFormat &format() const { return format_; }
    qint64 frameCapacity() const { return capacity_; }
    qint64 frameLength() const { return length_; }
    void setFrameLength(qint64 frames) { length_ = std::clamp<qint64>(frames, 0, capacity_); }
    float *channel(int index) { return samples_.data() + index * capacity_; }
    const float *channel(int index) const { return samples_.data() + index * capacity_; }
    // Sets the whole capacity to zero samples (the frame length is unchanged).
    void fillWithSilence();

private:
    AudioBuffer(const AudioFormat &format, qint64 capacity);

    AudioFormat format_;
    qint64 capacity_ = 0;
    qint64 length_ = 0;
    std::vector<float> samples_;
};

// The output settings of a WAV file: little-endian integer PCM.
struct WAVFileSettings {
    double sampleRate = 44100; // written as the nearest whole number of hertz
    int channelCount = 1;
    int bitDepth = 16;         // 8 (unsigned samples), 16, 24 or 32

    friend bool operator==(const WAVFileSettings &, const WAVFileSettings &) = default;
};

// A run of stored sample bytes in a file.
struct StoredSampleRange {
    QString path;
    qint64 offset = 0;
    qint64 byteCount = 0;
};

// Reads an audio file from its start to its end in blocks.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;
    // The file's own sample rate and channel count.
    virtual AudioFormat processingFormat() const = 0;
    // The container the file turned out to be (FFmpeg's demuxer names:
    // "wav", "mp3", "aiff", "mov,mp4,m4a,3gp,3g2,mj2", ...).
    virtual QString containerName() const = 0;
    // The file's length in frames when the file states it exactly before any
    // decoding: uncompressed samples (WAV, AIFF) whose container gives their
    // count. Compressed audio (MP3, AAC) states only an estimate, and a cut
    // short or still-growing file may state none: then nothing, and the
    // length is what reading to the end hands out.
    virtual std::optional<qint64> length() const = 0;
    // The bits per sample as the file stores them, when it stores linear PCM
    // (integer or floating-point samples, as WAV and AIFF do); nothing for
    // compressed or companded audio (MP3, AAC, A-law, ...).
    virtual std::optional<int> linearPCMBitDepth() const = 0;
    // The length when it is exact, else what the container says the audio
    // lasts (compressed audio: close, but not to the frame); nothing when
    // neither is known.
    virtual std::optional<qint64> estimatedLength() const = 0;
    // Frames handed out so far.
    virtual qint64 framePosition() const = 0;
    // Whether every frame of the file has been handed out.
    virtual bool isAtEnd() const = 0;
    // Reads up to the buffer's capacity (its format must be the processing
    // format) and sets its frame length; 0 frames at the end of the file.
    virtual Result<qint64, AudioFileError> read(AudioBuffer &buffer) = 0;
    // Makes `frame` the next frame read (and framePosition()). Exact for
    // uncompressed samples; compressed audio lands where the container's
    // index allows and is then decoded up to the frame, as far as the
    // decoded frames say where they lie. A failure leaves the position
    // undefined: read again only after a successful seek.
    virtual Outcome<AudioFileError> seek(qint64 frame) = 0;

    // A WAV file whose samples are stored the way our writer writes them
    // (interleaved little-endian integers, 8-bit unsigned) can hand them
    // over as stored, undecoded: its layout, else nothing.
    virtual std::optional<WAVFileSettings> storedSampleLayout() const = 0;
    // The next whole frames as stored (a block of the file's own choosing),
    // replacing what `bytes` held; 0 frames at the end. Only for a file with
    // a stored layout, and not mixed with read().
    virtual Result<qint64, AudioFileError> readStoredFrames(QByteArray &bytes) = 0;
    // Where all of those stored samples lie in the file, when the reader can
    // vouch for it (the data chunk of a plain RIFF file, whole and as long as
    // the file states), so that they can be copied without being read here.
    virtual std::optional<StoredSampleRange> storedSampleRange() const = 0;
};

// Writes an integer-PCM WAV file (the 44-byte header, then the samples).
// The header's sizes are filled in by finish(); a writer destroyed without
// finish() leaves a file whose header claims no samples.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    virtual AudioFormat processingFormat() const = 0;
    // Writes the buffer's frames; float samples beyond [-1, 1) are clipped.
    virtual Outcome<AudioFileError> write(const AudioBuffer &buffer) = 0;
    // The file's own sample layout (its rate as written).
    virtual WAVFileSettings storedSampleLayout() const = 0;
    // Writes whole frames already in that layout, as they are.
    virtual Outcome<AudioFileError> writeStoredFrames(QByteArrayView bytes) = 0;
    // Appends whole frames in that layout straight from a file, copied in the
    // kernel where the file system can.
    virtual Outcome<AudioFileError> writeStoredRange(const StoredSampleRange &range) = 0;
    // Brings the header up to date with the samples written so far and
    // flushes everything to the disk, so that a file left behind by a crash
    // or a kill opens with those samples. Writing may go on afterwards.
    virtual Outcome<AudioFileError> synchronize() = 0;
    // Completes the header and closes the file.
    virtual Outcome<AudioFileError> finish() = 0;
};

// Where readers and writers come from. Tests put a double in place of the
// real one (FFmpeg decoding, our own WAV writer) to make any step fail.
class AudioFiles {
public:
    virtual ~AudioFiles() = default;
    // Opens a file whose content FFmpeg recognises as audio by its content
    // alone (the file's name plays no part), with at least one audio stream.
    // Only a regular file is opened: a FIFO or device is refused at once,
    // never waited on.
    virtual Result<std::unique_ptr<AudioFileReader>, AudioFileError> openForReading(const QString &path) = 0;
    // Creates a new WAV file; an existing file at `path` is an error.
    virtual Result<std::unique_ptr<AudioFileWriter>, AudioFileError> createWAV(const QString &path,
                                                                               const WAVFileSettings &settings) = 0;

    // The process-wide instance. Held by the caller for the length of its
    // work, since conversions run on pool threads while a test may replace
    // it; setShared(nullptr) restores the real one.
    static std::shared_ptr<AudioFiles> shared();
    static void setShared(std::shared_ptr<AudioFiles> files);
};

// The length in frames of the audio file at `path`: what the file states
// exactly (AudioFileReader::length()), else the frames that reading it to
// its end yields (compressed audio, a WAV cut short).
Result<qint64, AudioFileError> audioFileFrameLength(AudioFiles &files, const QString &path);
// The frames that decoding the whole file yields, whatever it states: a
// file that does not decode to its end fails.
Result<qint64, AudioFileError> audioFileDecodedFrameLength(AudioFiles &files, const QString &path);

// The 44-byte header of an integer-PCM WAV file whose samples take
// `dataByteCount` bytes: "RIFF", the chunk size, "WAVE", the "fmt " chunk
// (format 1, the channels, the rate, byte rate and block align, the bits per
// sample) and the "data" chunk's head. All fields are little-endian. A data
// chunk of odd length is followed by one pad byte, which the chunk size
// counts (RIFF's rule) and the data size does not. None when a field cannot
// hold its value (more than 4,294,967,259 bytes of samples, a byte rate
// beyond 32 bits, no channels, or bits that are not whole bytes).
std::optional<QByteArray> wavFileHeader(quint64 dataByteCount, quint32 sampleRate, quint16 channelCount,
                                        quint16 bitsPerSample);

// The container that FFmpeg recognises in the first bytes of a file, going by
// the content alone (FFmpeg's demuxer names, as containerName()), or none
// when nothing is recognised well enough to open. With onlyWhenCertain, only
// a recognition stronger than a matching file extension would be counts
// (for telling whether arbitrary bytes are some container at all). Looks at
// the first MiB, besides an ID3v2 tag in front.
std::optional<QString> recognizedAudioContainer(const QByteArray &bytes, bool onlyWhenCertain = false);

// Whether the bytes are an MP3 stream ending where a frame ends: after an
// ID3v2 tag, nothing but whole layer III frames of one version and rate,
// then at most an ID3v1 tag. A stream cut off part way through its last
// frame is not.
bool isWholeMP3Stream(const QByteArray &bytes);
// Whether the bytes begin as an MP3 stream does (after an ID3v2 tag, whole
// layer III frames one after another as far as the first MiB goes), however
// they end: the start of an MP3 file is one.
bool startsAsMP3Stream(const QByteArray &bytes);

// Converts blocks of float samples from one sample rate and channel count to
// another, pulling its input through a callback.
class AudioConverter {
public:
    enum class InputStatus { HaveData, NoDataNow, EndOfStream };
    enum class OutputStatus { HaveData, InputRanDry, EndOfStream, Error };
    // Answers whether input is there; with HaveData, points `input` at a
    // buffer in the input format holding the frames to convert.
    using InputBlock = std::function<InputStatus(const AudioBuffer *&input)>;

    static Result<std::unique_ptr<AudioConverter>, AudioFileError> make(const AudioFormat &input,
                                                                        const AudioFormat &output);
    ~AudioConverter();

    // Fills `output` (in the output format) with as many frames as it can
    // make from what `inputBlock` gives during this call. EndOfStream once
    // the input ended and everything held back has been handed out.
    OutputStatus convert(AudioBuffer &output, const InputBlock &inputBlock, AudioFileError *error);

private:
    struct Private;
    explicit AudioConverter(std::unique_ptr<Private> parts);
    std::unique_ptr<Private> d;
};

// Why moving frames from a reader to a writer stopped.
struct AudioTransferError {
    enum class Step { Buffer, Read, Convert, Write };
    Step step = Step::Read;
    AudioFileError error; // the layer's own (Buffer: what could not be made)
};

// Moves the reader's remaining frames to the writer in blocks of
// `blockFrames` read at a time: copied when `converter` is null (the two
// processing formats must then agree), else converted by it (made for the
// reader's and the writer's processing formats). A copy between a reader and
// a writer whose samples are stored alike moves the stored bytes as they are
// (the same samples, without decoding them). Memory stays at two blocks
// whatever the length of the audio. Answers the number of frames read; the
// number written (fewer than read when a converter keeps back what a very
// short input gives) goes to `framesWritten` when it is given.
Result<qint64, AudioTransferError> transferAudioFrames(AudioFileReader &from, AudioFileWriter &to,
                                                       AudioConverter *converter, qint64 blockFrames,
                                                       qint64 *framesWritten = nullptr);

} // namespace quillora
