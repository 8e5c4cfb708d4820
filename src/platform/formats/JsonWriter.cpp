/*
 * Writes JSON text straight into a byte buffer. reserve() grows the buffer and hands back a write
 * pointer, and each writer adds what it wrote to used_. A stack of frames, one per open array or
 * object, records whether it is still empty, how many items it has and its current key.
 * beforeValue() and key() use it to place commas and, in pretty style, line breaks. Non-finite
 * numbers and unwritable dates call fail(), which keeps the first error with a path built from the
 * frames, and null is written in place of the value.
 */
#include "platform/formats/JsonWriter.h"

#include "platform/formats/InternetDateTime.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quillora {

QString JsonEncodeError::description() const
{
    const QString where = codingPath.isEmpty() ? QStringLiteral("the top level") : codingPath;
    return QStringLiteral("Cannot write the value at %1: %2").arg(where, detail);
}

// Lays out again what to_chars gives in scientific form: the sign, then the mantissa digits
// without the point, then the exponent. Traced: 0.75 prints as 7.5e-01, so the digits are 75, the
// exponent is -1 and point is 0, which gives 0.75.
qsizetype formatJsonNumber(double value, char *out)
{
    // Shortest round-trip digits, then jq's layout: plain digits unless the
    // decimal exponent is below -4 or more than 15 past the last digit.
    char scientific[40];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, value,
                                      std::chars_format::scientific);
    const char *p = scientific;
    const char *end = result.ptr;
    char *o = out;
    if (*p == '-')
        *o++ = *p++;
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    // Steps past the 'e' and past a '+', which from_chars does not accept; a '-' is read as the
    // exponent's sign.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    int point = exponent + 1; // digits before the decimal point

    // Examples: 0.00001 has point -4 and takes the exponent form, 1e-05. 1e15 has one digit and
    // point 16, so it stays plain. 1e16 has point 17 and becomes 1e+16.
    if (point <= -4 || point > count + 15) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, size_t(count - 1));
            o += count - 1;
        }
        *o++ = 'e';
        int e = point - 1;
        *o++ = e < 0 ? '-' : '+';
        if (e < 0)
            e = -e;
        if (e < 10)
            *o++ = '0';
        o = std::to_chars(o, o + 8, e).ptr;
    } else if (point <= 0) {
        *o++ = '0';
        *o++ = '.';
        for (; point < 0; ++point)
            *o++ = '0';
        std::memcpy(o, digits, size_t(count));
        o += count;
    } else {
        // The point goes after digit number point, unless that is the last digit. So 1.2345e+02
        // has point 3 and gives 123.45, and any places left up to point are padded with zeros.
        for (int i = 0; i < count; ++i) {
            *o++ = digits[i];
            if (i + 1 == point && i + 1 < count)
                *o++ = '.';
        }
        for (int i = count; i < point; ++i)
            *o++ = '0';
    }
    return o - out;
}

// The buffer is sized up front to at least 256 bytes. Only the first used_ bytes are output, and
// take() cuts off the rest.
JsonWriter::JsonWriter(Style style, qsizetype expectedSize) : style_(style)
{
    buffer_.resize(qMax<qsizetype>(expectedSize, 256));
    frames_.reserve(16);
}

char *JsonWriter::reserve(qsizetype count)
{
    // Grows to twice the size, or to the need plus 1024 when one write wants more. The pointer is
    // good only until the next reserve(), which may move the data, so each writer reserves first
    // and then fills.
    if (used_ + count > buffer_.size())
        buffer_.resize(qMax(buffer_.size() * 2, used_ + count + 1024));
    return buffer_.data() + used_;
}

void JsonWriter::append(char c)
{
    *reserve(1) = c;
    ++used_;
}

void JsonWriter::append(const char *data, qsizetype count)
{
    std::memcpy(reserve(count), data, size_t(count));
    used_ += count;
}

void JsonWriter::newLineAndIndent(qsizetype depth)
{
    char *out = reserve(1 + 2 * depth);
    *out++ = '\n';
    std::memset(out, ' ', size_t(2 * depth));
    used_ += 1 + 2 * depth;
}

// In an array, this writes a comma before every item but the first and, in pretty style, a line
// break indented two spaces per open frame. It also counts the item for error paths. In an object,
// key() has already done this work.
void JsonWriter::beforeValue()
{
    if (frames_.empty())
        return;
    Frame &frame = frames_.back();
    if (!frame.array)
        return; // key() wrote the separator
    if (!frame.empty)
        append(',');
    if (style_ == Style::Pretty)
        newLineAndIndent(qsizetype(frames_.size()));
    frame.empty = false;
    ++frame.index;
}

// The name is written unescaped, and its view is kept in the frame for the order check and for
// fail(). Its characters must therefore stay alive while the object is open.
JsonWriter &JsonWriter::key(std::string_view name)
{
    Q_ASSERT(!frames_.empty() && !frames_.back().array);
    Frame &frame = frames_.back();
    if (style_ == Style::Pretty)
        Q_ASSERT_X(frame.empty || frame.key < name, "JsonWriter::key", "keys out of order");
    if (!frame.empty)
        append(',');
    if (style_ == Style::Pretty)
        newLineAndIndent(qsizetype(frames_.size()));
    frame.empty = false;
    frame.key = name;
    char *out = reserve(qsizetype(name.size()) + 4);
    *out++ = '"';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '"';
    *out++ = ':';
    used_ += qsizetype(name.size()) + 3;
    if (style_ == Style::Pretty)
        append(' ');
    return *this;
}

void JsonWriter::open(bool array, char bracket)
{
    beforeValue();
    append(bracket);
    frames_.push_back(Frame{array, true, 0, {}});
}

// Pops the frame first, so the closing bracket is indented at the parent's depth. An empty
// container gets no line break and stays [] or {}.
void JsonWriter::close(bool array, char bracket)
{
    Q_ASSERT(!frames_.empty() && frames_.back().array == array);
    const bool empty = frames_.back().empty;
    frames_.pop_back();
    if (!empty && style_ == Style::Pretty)
        newLineAndIndent(qsizetype(frames_.size()));
    append(bracket);
}

void JsonWriter::beginObject() { open(false, '{'); }
void JsonWriter::endObject() { close(false, '}'); }
void JsonWriter::beginArray() { open(true, '['); }
void JsonWriter::endArray() { close(true, ']'); }

void JsonWriter::string(QStringView text)
{
    beforeValue();
    static constexpr char hex[] = "0123456789abcdef";
    // Worst case: six bytes per UTF-16 unit ("\u001f"), plus the quotes.
    char *const start = reserve(text.size() * 6 + 2);
    char *out = start;
    *out++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\' && c != 0x7f) {
                *out++ = char(c);
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case u'"': *out++ = '"'; break;
            case u'\\': *out++ = '\\'; break;
            case u'\b': *out++ = 'b'; break;
            case u'\f': *out++ = 'f'; break;
            case u'\n': *out++ = 'n'; break;
            case u'\r': *out++ = 'r'; break;
            case u'\t': *out++ = 't'; break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 0xf];
            }
        } else if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            *out++ = char(0xf0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3f));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form; like other JSON tools,
            // write the replacement character.
            const char16_t u = QChar::isSurrogate(c) ? char16_t(0xfffd) : c;
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        }
    }
    *out++ = '"';
    used_ += out - start;
}

void JsonWriter::integer(qint64 value)
{
    beforeValue();
    char *out = reserve(24);
    used_ += std::to_chars(out, out + 24, value).ptr - out;
}

void JsonWriter::number(double value)
{
    beforeValue();
    if (!std::isfinite(value)) {
        fail(QStringLiteral("%1 is not a number JSON can hold").arg(value));
        append("null", 4);
        return;
    }
    used_ += formatJsonNumber(value, reserve(40));
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    if (value)
        append("true", 4);
    else
        append("false", 5);
}

void JsonWriter::null()
{
    beforeValue();
    append("null", 4);
}

// Writes data1, data2 and data3 high byte first, then data4, the order QUuid prints them. Hyphens
// go before bytes 4, 6, 8 and 10, giving 36 characters plus quotes in 38 bytes.
void JsonWriter::uuid(const QUuid &value)
{
    beforeValue();
    static constexpr char hex[] = "0123456789ABCDEF";
    const unsigned char bytes[16] = {
        uchar(value.data1 >> 24), uchar(value.data1 >> 16), uchar(value.data1 >> 8), uchar(value.data1),
        uchar(value.data2 >> 8), uchar(value.data2), uchar(value.data3 >> 8), uchar(value.data3),
        value.data4[0], value.data4[1], value.data4[2], value.data4[3],
        value.data4[4], value.data4[5], value.data4[6], value.data4[7]};
    char *const start = reserve(38);
    char *out = start;
    *out++ = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        *out++ = hex[bytes[i] >> 4];
        *out++ = hex[bytes[i] & 0xf];
    }
    *out++ = '"';
    used_ += out - start;
}

// A date that isWritableInternetDateTime rejects is not written. The error says whether the date
// was invalid or out of range, and null takes its place.
void JsonWriter::date(const QDateTime &value)
{
    if (!value.isValid() || !isWritableInternetDateTime(value)) {
        beforeValue();
        fail(value.isValid() ? QStringLiteral("A date outside the years 1 to 9999 cannot be written")
                             : QStringLiteral("An invalid date cannot be written"));
        append("null", 4);
        return;
    }
    string(formatInternetDateTime(value));
}

// Keeps only the first error. Each array adds [index - 1], the item being written, and each object
// adds its key after a dot, or nothing before its first key. For example, frames object(lines),
// array with 4 items, object(speed) give lines[3].speed.
void JsonWriter::fail(const QString &detail)
{
    if (error_)
        return;
    QString path;
    for (const Frame &frame : frames_) {
        if (frame.array) {
            path += u'[' + QString::number(frame.index - 1) + u']';
        } else if (!frame.key.empty()) {
            if (!path.isEmpty())
                path += u'.';
            path += QLatin1StringView(frame.key.data(), qsizetype(frame.key.size()));
        }
    }
    error_ = JsonEncodeError{path, detail};
}

// A final line feed is added only in pretty style and only if something was written. The buffer is
// moved out and the next write grows a new one, while error_ stays as it was.
QByteArray JsonWriter::take()
{
    if (style_ == Style::Pretty && used_ > 0)
        append('\n');
    buffer_.truncate(used_);
    used_ = 0;
    frames_.clear();
    return std::exchange(buffer_, QByteArray());
}

} // namespace quillora
