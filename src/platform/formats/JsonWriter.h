#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <string_view>
#include <vector>

namespace quillora {

// Why a value could not be written, and where (the key path from the root,
// such as "lines[3].settings.speed").
struct JsonEncodeError {
    QString codingPath;
    QString detail;
    QString description() const;
};

// Writes JSON straight into bytes, much faster than building a QJsonDocument.
//
// Pretty output is laid out exactly as `jq -S .` prints a document: two
// spaces of indentation, "key": value, empty containers as [] and {}, a line
// feed at the end, numbers in jq's shortest form, non-ASCII text as UTF-8,
// and only '"', '\\' and control characters escaped. The caller writes the
// keys of every object in ascending order (checked in debug builds), so the
// output equals what jq prints for it.
//
// Compact output has no whitespace at all and keeps the caller's key order.
//
// JSON has no form for NaN or infinity: such a number fails the writer
// (failed(), error()) instead of being written as something that would not
// read back. Writing goes on, but the output is to be thrown away.
class JsonWriter {
public:
    enum class Style { Compact, Pretty };

    explicit JsonWriter(Style style = Style::Compact, qsizetype expectedSize = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Names the next value of the current object. Keys are plain ASCII
    // literals, written as they are.
    JsonWriter &key(std::string_view name);

    void string(QStringView text);
    void integer(qint64 value);
    void number(double value);
    void boolean(bool value);
    void null();
    void uuid(const QUuid &value); // upper-case 8-4-4-4-12 text
    void date(const QDateTime &value); // internet date-time, UTC, whole seconds

    bool failed() const { return error_.has_value(); }
    const std::optional<JsonEncodeError> &error() const { return error_; }

    // The bytes written; leaves the writer empty.
    QByteArray take();

private:
    struct Frame {
        bool array = false;
        bool empty = true;
        qsizetype index = 0;         // items so far, for error paths
        std::string_view key;        // the key being written (objects)
    };

    void beforeValue();
    void newLineAndIndent(qsizetype depth);
    void open(bool array, char bracket);
    void close(bool array, char bracket);
    char *reserve(qsizetype count);
    void append(char c);
    void append(const char *data, qsizetype count);
    void fail(const QString &detail);

    Style style_;
    QByteArray buffer_;
    qsizetype used_ = 0;
    std::vector<Frame> frames_;
    std::optional<JsonEncodeError> error_;
};

// A double in the shortest form that reads back as the same number, laid out
// as jq prints numbers ("1", "0.75", "1e-05", "1e+16", "-0"). Not for NaN
// or infinity.
qsizetype formatJsonNumber(double value, char *out /* at least 32 bytes */);

} // namespace quillora
