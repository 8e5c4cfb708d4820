/*
 * Runs outside tools on audio files and request bodies produced under test, and turns what the
 * tools print into plain values for assertions. Each helper hands runTool either an inline Python
 * script or ffprobe/ffmpeg arguments. When a run fails, the helper records run.describe() as the
 * problem instead of reading output, leaving the numeric fields at zero. compareWithFFmpeg chains
 * three runs: ffmpeg decodes the source to raw 32-bit floats, probeAudio reads the WAV's channel
 * count, and Python correlates the two sample streams.
 */
#pragma once

// Checks of audio files and request bodies by tools we did not write:
// Python's wave and email modules, ffprobe and ffmpeg.

#include "support/ExternalTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace quillora::test {

// A WAV file as Python's wave module reads it.
struct WaveFacts {
    int channels = 0;
    int sampleWidth = 0; // bytes
    int rate = 0;
    qint64 frames = 0;
    bool tailIsSilent = false; // the last `tailFrames` frames are all zero samples
    QString problem;          // empty when the module read the file
};

// With the default tailFrames of zero, the script reads no frames, and both of its checks hold for
// the empty read, so tailIsSilent comes back true. If the file is shorter than the tail, the
// script reads from frame 0 but gets fewer bytes than asked. For example, 100 frames with a tail
// of 150 fail the length check, and tailIsSilent is false.
inline WaveFacts readWave(const QString &path, qint64 tailFrames = 0)
{
    static const QString script = QStringLiteral(R"(
import json, sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    frames = w.getnframes()
    tail = int(sys.argv[2])
    w.setpos(max(0, frames - tail))
    data = w.readframes(tail)
    print(json.dumps({'channels': w.getnchannels(), 'width': w.getsampwidth(), 'rate': w.getframerate(),
                      'frames': frames, 'silent': len(data) == tail * w.getnchannels() * w.getsampwidth()
                                                  and not any(data)}))
)");
    WaveFacts facts;
    const ToolRun run = runTool(systemPython(), {QStringLiteral("-c"), script, path, QString::number(tailFrames)});
    if (!run.succeeded()) {
        facts.problem = run.describe();
        return facts;
    }
    // A key missing from the printed object reads as 0 or false.
    const QJsonObject object = QJsonDocument::fromJson(run.output).object();
    facts.channels = object.value(u"channels").toInt();
    facts.sampleWidth = object.value(u"width").toInt();
    facts.rate = object.value(u"rate").toInt();
    facts.frames = object.value(u"frames").toInteger();
    facts.tailIsSilent = object.value(u"silent").toBool();
    return facts;
}

// The first audio stream as ffprobe sees it: codec, rate, channels, bits.
inline QJsonObject probeAudio(const QString &path)
{
    // Only the first audio stream and four of its fields are asked for, with just errors logged,
    // and the result is printed as JSON.
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                 QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                 QStringLiteral("stream=codec_name,sample_rate,channels,bits_per_sample"),
                                 QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!run.succeeded())
        return QJsonObject{{"problem", run.describe()}};
    // ffprobe nests the stream in a "streams" array, so the first element's object is what the
    // caller gets. A failed run instead yields an object whose only key is "problem".
    return QJsonDocument::fromJson(run.output).object().value(u"streams").toArray().first().toObject();
}

// How our WAV file compares with ffmpeg's own decoding of `source`
// (resampled by ffmpeg to the WAV's rate): the correlation of the samples
// over the frames both have (channel 0), and both frame counts.
struct Comparison {
    double correlation = 0;
    qint64 ourFrames = 0;       // without the appended silence
    qint64 ffmpegFrames = 0;
    QString problem;
};

// sourceInput holds ffmpeg's input arguments and is spliced between the fixed leading options and
// the output options. rate makes ffmpeg resample to the WAV's rate, so frame counts line up one to
// one. silenceFrames is trimmed off the end of our samples before comparing.
inline Comparison compareWithFFmpeg(const QString &wavPath, const QStringList &sourceInput, int rate,
                                    qint64 silenceFrames)
{
    Comparison comparison;
    // The decoded float file lives in this directory, which QTemporaryDir removes when the
    // function returns.
    QTemporaryDir dir;
    const QString decoded = dir.filePath(QStringLiteral("ffmpeg.f32"));
    const ToolRun ffmpeg = runTool(QStringLiteral("ffmpeg"),
                                   QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")}
                                       + sourceInput
                                       + QStringList{QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-f"),
                                                     QStringLiteral("f32le"), QStringLiteral("-c:a"),
                                                     QStringLiteral("pcm_f32le"), decoded});
    if (!ffmpeg.succeeded()) {
        comparison.problem = ffmpeg.describe();
        return comparison;
    }
    // The script keeps only the first sample of each WAV frame (channel 0) and scales it by
    // 2^(8·width−1). For 16-bit samples that is 32768, giving values in [−1, 1). It then takes
    // every channels-th float from ffmpeg's interleaved output. The correlation is a normalised
    // dot product without subtracting means, and it is 0 when either side is all zeros.
    static const QString script = QStringLiteral(R"(
import array, json, math, sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    channels, width, frames = w.getnchannels(), w.getsampwidth(), w.getnframes()
    data = w.readframes(frames)
ours = []
step = channels * width
scale = float(1 << (8 * width - 1))
for i in range(0, len(data), step):
    ours.append(int.from_bytes(data[i:i + width], 'little', signed=True) / scale)
ours = ours[:len(ours) - int(sys.argv[3])]
theirs = array.array('f')
with open(sys.argv[2], 'rb') as f:
    theirs.frombytes(f.read())
channels_theirs = int(sys.argv[4])
theirs = theirs[0::channels_theirs]
n = min(len(ours), len(theirs))
sxy = sum(ours[i] * theirs[i] for i in range(n))
sxx = sum(x * x for x in ours[:n])
syy = sum(y * y for y in theirs[:n])
print(json.dumps({'correlation': sxy / math.sqrt(sxx * syy) if sxx and syy else 0,
                  'ours': len(ours), 'theirs': len(theirs)}))
)");
    // The channel count falls back to 1 when ffprobe fails or omits the field. Python uses it to
    // step through ffmpeg's interleaved samples.
    const int channels = probeAudio(wavPath).value(u"channels").toInt(1);
    const ToolRun python = runTool(systemPython(), {QStringLiteral("-c"), script, wavPath, decoded,
                                                    QString::number(silenceFrames), QString::number(channels)});
    if (!python.succeeded()) {
        comparison.problem = python.describe();
        return comparison;
    }
    const QJsonObject object = QJsonDocument::fromJson(python.output).object();
    comparison.correlation = object.value(u"correlation").toDouble();
    comparison.ourFrames = object.value(u"ours").toInteger();
    comparison.ffmpegFrames = object.value(u"theirs").toInteger();
    return comparison;
}

// A multipart form body as Python's email package parses it: each part's
// form name, file name (or null), content type and SHA-256 of its content.
inline QJsonArray parseFormWithPython(const QByteArray &contentType, const QByteArray &body, QString *problem)
{
    // The script prepends a Content-Type header and MIME-Version to the body, so the email parser
    // reads it as a MIME message. sys.exit with a string exits non-zero, so any defect surfaces as
    // a failed run whose description carries the text. "type" is null for a part without its own
    // Content-Type header.
    static const QString script = QStringLiteral(R"(
import hashlib, json, sys
from email import policy
from email.parser import BytesParser
content_type = sys.argv[1].encode()
body = sys.stdin.buffer.read()
message = BytesParser(policy=policy.HTTP).parsebytes(b'Content-Type: ' + content_type + b'\r\nMIME-Version: 1.0\r\n\r\n' + body)
if not message.is_multipart() or message.defects:
    sys.exit('not a well-formed multipart body: %r' % message.defects)
parts = []
for part in message.iter_parts():
    if part.defects:
        sys.exit('part defects: %r' % part.defects)
    payload = part.get_payload(decode=True)
    parts.append({'name': part.get_param('name', header='content-disposition'),
                  'filename': part.get_filename(),
                  'type': part.get_content_type() if part['content-type'] else None,
                  'sha256': hashlib.sha256(payload).hexdigest(),
                  'size': len(payload)})
print(json.dumps(parts))
)");
    // The body goes in on standard input, and the content type goes in as a Latin-1 argument.
    const ToolRun run = runTool(systemPython(), {QStringLiteral("-c"), script, QString::fromLatin1(contentType)}, body);
    // problem is written only on failure, and an empty array is returned.
    if (!run.succeeded()) {
        *problem = run.describe();
        return {};
    }
    return QJsonDocument::fromJson(run.output).array();
}

// QByteArray::toHex gives lowercase hex, the same form as Python's hexdigest, so the result
// compares directly with the "sha256" values from parseFormWithPython.
inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace quillora::test
