#include "platform/formats/JsonReader.h"

#include "platform/formats/InternetDateTime.h"
#include "platform/formats/UuidText.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillora {

QString JsonDecodeError::description() const
{
    QString what;
    switch (kind) {
    case Kind::KeyNotFound: what = QStringLiteral("Missing key"); break;
    case Kind::ValueNotFound: what = QStringLiteral("Missing value"); break;
    case Kind::TypeMismatch: what = QStringLiteral("Wrong type"); break;
    case Kind::DataCorrupted: what = QStringLiteral("Invalid value"); break;
    }
    const QString where = codingPath.isEmpty() ? QStringLiteral("the top level") : codingPath;
    return QStringLiteral("%1 at %2: %3").arg(what, where, detail);
}

namespace {

// What building the tree of a document costs, estimated from its text before
// it is built. The figures are Qt 6.4's, measured (the peak of the heap
// while QJsonDocument::fromJson reads 20 MB of each shape, over the text's
// size): a container that holds something takes about 190 bytes, each value
// and key about 27 (its element, with the slack of a list that grew by
// doubling), a string also about 16 and twice its bytes. Records of one
// short label ({"label":"x"}) come to 19 times their text, arrays of one
// number ([1]) to 47 times; the estimate stays above both (23 and 63).
struct JsonTextCost {
    qint64 estimatedBytes = 0;
    int depth = 0;
};

constexpr qint64 containerCost = 192;
constexpr qint64 valueCost = 28;
constexpr qint64 stringCost = 16;

// One pass over the text without building anything. Text that is not JSON
// is only roughly counted; the parser refuses it afterwards.
JsonTextCost estimateTreeCost(QByteArrayView text)
{
    JsonTextCost cost;
    int depth = 0;
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    // The parser skips a byte-order mark at the start, and so does the
    // count: read as a token it would swallow the brackets behind it.
    const QByteArrayView byteOrderMark("\xEF\xBB\xBF");
    const char *const start = text.startsWith(byteOrderMark) ? begin + byteOrderMark.size() : begin;
    for (const char *p = start; p < end; ++p) {
        const char c = *p;
        if (isSpace(c) || c == ',' || c == ':')
            continue;
        if (c == ']' || c == '}') {
            --depth;
            continue;
        }
        cost.estimatedBytes += valueCost;
        if (c == '"') {
            const char *q = p + 1;
            while (q < end && *q != '"')
                q += *q == '\\' ? 2 : 1;
            cost.estimatedBytes += stringCost + 2 * (std::min(q, end) - p);
            p = std::min(q, end);
        } else if (c == '[' || c == '{') {
            const char *q = p + 1;
            while (q < end && isSpace(*q))
                ++q;
            if (q < end && (*q == ']' || *q == '}')) {
                p = q; // an empty container costs no more than a value
                continue;
            }
            cost.estimatedBytes += containerCost;
            cost.depth = std::max(cost.depth, ++depth);
        } else {
            const char *q = p;
            // A token ends where any other begins, so no bracket is ever
            // hidden inside one.
            while (q < end && !isSpace(*q) && *q != ',' && *q != ':' && *q != ']' && *q != '}' && *q != '['
                   && *q != '{' && *q != '"')
                ++q;
            cost.estimatedBytes += 2 * (q - p);
            p = q - 1;
        }
    }
    return cost;
}

// No document of ours nests deeper than a handful of levels.
constexpr int deepestNesting = 64;
// A document whose tree would take more than this many times its size plus
// the allowance is not one of ours; refused before anything is built, so
// reading a large accepted document costs a small multiple of its size. The
// allowance lets every document of up to a mebibyte through, whatever its
// shape (none is estimated beyond 64 times its size): the small files whose
// readers cap them there (the custom tags) are never refused for packing
// many small records.
constexpr qint64 treeBytesPerTextByte = 8;
constexpr qint64 treeAllowance = qint64(64) << 20;

} // namespace

Result<QJsonValue, JsonDecodeError> parseJson(QByteArrayView data)
{
    const JsonTextCost cost = estimateTreeCost(data);
    if (cost.depth > deepestNesting || cost.estimatedBytes > treeBytesPerTextByte * data.size() + treeAllowance)
        return failure(JsonDecodeError{JsonDecodeError::Kind::DataCorrupted, QString(),
                                       QStringLiteral("The data nests deeper or packs more values than a "
                                                      "document of ours does.")});
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(data.data(), data.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(JsonDecodeError{JsonDecodeError::Kind::DataCorrupted, QString(),
                                       QStringLiteral("The given data was not valid JSON (%1 at offset %2).")
                                           .arg(parseError.errorString())
                                           .arg(parseError.offset)});
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

JsonDecoder::JsonDecoder() : state_(std::make_shared<State>()) {}

JsonObjectReader JsonDecoder::object(const QJsonValue &value, const QString &basePath)
{
    return JsonValueReader(value, basePath, state_).toObject();
}

JsonValueReader JsonDecoder::value(const QJsonValue &value, const QString &basePath)
{
    return JsonValueReader(value, basePath, state_);
}

QString JsonLocation::text() const
{
    if (index >= 0)
        return base + u'[' + QString::number(index) + u']';
    if (key.isEmpty())
        return base;
    if (base.isEmpty())
        return key;
    return base + u'.' + key;
}

namespace {

using Kind = JsonDecodeError::Kind;

// The conversions, shared by both readers. `fail(kind, detail)` reports a
// failure at the value; it is only called when something is wrong, so the
// path is only then built.

template <typename Fail>
bool checkType(const QJsonValue &value, bool ok, const char *expected, Fail &&fail)
{
    if (!ok) {
        if (value.isNull() || value.isUndefined())
            fail(Kind::ValueNotFound,
                 QStringLiteral("Expected %1 but found null").arg(QLatin1StringView(expected)));
        else
            fail(Kind::TypeMismatch, QStringLiteral("Expected %1").arg(QLatin1StringView(expected)));
    }
    return ok;
}

template <typename Fail>
QString convertString(const QJsonValue &value, Fail &&fail)
{
    return checkType(value, value.isString(), "a string", fail) ? value.toString() : QString();
}

template <typename Fail>
qint64 convertInteger(const QJsonValue &value, Fail &&fail)
{
    if (!checkType(value, value.isDouble(), "an integer", fail))
        return 0;
    // Qt keeps integers that fit in 64 bits exactly; anything else is a
    // double that must hold a whole number in range.
    const double d = value.toDouble();
    const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
    if (exact != std::numeric_limits<qint64>::min() || d == -9223372036854775808.0)
        return exact == std::numeric_limits<qint64>::min() ? qint64(d) : exact;
    fail(Kind::DataCorrupted, QStringLiteral("Number %1 is not an integer").arg(d));
    return 0;
}

template <typename Fail>
double convertNumber(const QJsonValue &value, Fail &&fail)
{
    return checkType(value, value.isDouble(), "a number", fail) ? value.toDouble() : 0.0;
}

template <typename Fail>
bool convertBoolean(const QJsonValue &value, Fail &&fail)
{
    return checkType(value, value.isBool(), "a Boolean", fail) ? value.toBool() : false;
}

template <typename Fail>
QUuid convertUuid(const QJsonValue &value, Fail &&fail)
{
    if (!checkType(value, value.isString(), "a string", fail))
        return {};
    if (const auto uuid = parseUuidText(value.toString()))
        return *uuid;
    fail(Kind::DataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return {};
}

template <typename Fail>
QDateTime convertDate(const QJsonValue &value, Fail &&fail)
{
    if (!checkType(value, value.isString(), "a string", fail))
        return {};
    if (const auto date = parseInternetDateTime(value.toString()))
        return *date;
    fail(Kind::DataCorrupted, QStringLiteral("Expected date string to be ISO8601-formatted."));
    return {};
}

} // namespace

// --- JsonValueReader

JsonValueReader::JsonValueReader(const QJsonValue &value, QString path,
                                 std::shared_ptr<JsonDecoder::State> state)
    : value_(value), location_{std::move(path), QString(), -1}, state_(std::move(state))
{
}

JsonValueReader::JsonValueReader(const QJsonValue &value, JsonLocation location,
                                 std::shared_ptr<JsonDecoder::State> state)
    : value_(value), location_(std::move(location)), state_(std::move(state))
{
}

void JsonValueReader::fail(JsonDecodeError::Kind kind, const QString &detail)
{
    if (!state_->error)
        state_->error = JsonDecodeError{kind, path(), detail};
}

#define QUILLORA_VALUE_READER(Type, name, convert)                                       \
    Type JsonValueReader::name()                                                         \
    {                                                                                    \
        if (failed())                                                                    \
            return Type();                                                               \
        return convert(value_, [this](Kind kind, const QString &detail) { fail(kind, detail); }); \
    }

QUILLORA_VALUE_READER(QString, toString, convertString)
QUILLORA_VALUE_READER(qint64, toInteger, convertInteger)
QUILLORA_VALUE_READER(double, toNumber, convertNumber)
QUILLORA_VALUE_READER(bool, toBoolean, convertBoolean)
QUILLORA_VALUE_READER(QUuid, toUuid, convertUuid)
QUILLORA_VALUE_READER(QDateTime, toDate, convertDate)

#undef QUILLORA_VALUE_READER

JsonObjectReader JsonValueReader::toObject()
{
    const bool ok = !failed()
        && checkType(value_, value_.isObject(), "an object",
                     [this](Kind kind, const QString &detail) { fail(kind, detail); });
    return JsonObjectReader(ok ? value_.toObject() : QJsonObject(), location_, state_);
}

QJsonArray JsonValueReader::toArray()
{
    const bool ok = !failed()
        && checkType(value_, value_.isArray(), "an array",
                     [this](Kind kind, const QString &detail) { fail(kind, detail); });
    return ok ? value_.toArray() : QJsonArray();
}

// --- JsonObjectReader

JsonObjectReader::JsonObjectReader(QJsonObject object, QString path,
                                   std::shared_ptr<JsonDecoder::State> state)
    : object_(std::move(object)), location_{std::move(path), QString(), -1}, state_(std::move(state))
{
}

JsonObjectReader::JsonObjectReader(QJsonObject object, JsonLocation location,
                                   std::shared_ptr<JsonDecoder::State> state)
    : object_(std::move(object)), location_(std::move(location)), state_(std::move(state))
{
}

bool JsonObjectReader::has(QStringView key) const
{
    const auto it = object_.constFind(key);
    return it != object_.constEnd() && !it->isNull() && !it->isUndefined();
}

QString JsonObjectReader::pathOf(QStringView key) const
{
    return JsonLocation{path(), key.toString(), -1}.text();
}

JsonValueReader JsonObjectReader::value(QStringView key)
{
    return JsonValueReader(object_.value(key), JsonLocation{path(), key.toString(), -1}, state_);
}

void JsonObjectReader::fail(QStringView key, JsonDecodeError::Kind kind, const QString &detail)
{
    if (!state_->error)
        state_->error = JsonDecodeError{kind, pathOf(key), detail};
}

const QJsonValue *JsonObjectReader::requiredRaw(QStringView key, QJsonValue &storage)
{
    if (failed())
        return nullptr;
    const auto it = object_.constFind(key);
    if (it == object_.constEnd()) {
        fail(key, JsonDecodeError::Kind::KeyNotFound,
             QStringLiteral("No value associated with key \"%1\"").arg(key));
        return nullptr;
    }
    if (it->isNull()) {
        fail(key, JsonDecodeError::Kind::ValueNotFound,
             QStringLiteral("Expected a value for key \"%1\" but found null").arg(key));
        return nullptr;
    }
    storage = *it;
    return &storage;
}

std::optional<JsonValueReader> JsonObjectReader::requiredValue(QStringView key)
{
    QJsonValue storage;
    if (!requiredRaw(key, storage))
        return std::nullopt;
    return JsonValueReader(storage, JsonLocation{path(), key.toString(), -1}, state_);
}

#define QUILLORA_OBJECT_READERS(Type, name, optionalName, convert)                       \
    Type JsonObjectReader::name(QStringView key)                                         \
    {                                                                                    \
        QJsonValue storage;                                                              \
        const QJsonValue *value = requiredRaw(key, storage);                             \
        if (!value)                                                                      \
            return Type();                                                               \
        return convert(*value, [this, key](Kind kind, const QString &detail) { fail(key, kind, detail); }); \
    }                                                                                    \
    std::optional<Type> JsonObjectReader::optionalName(QStringView key)                  \
    {                                                                                    \
        if (failed())                                                                    \
            return std::nullopt;                                                         \
        const auto it = object_.constFind(key);                                          \
        if (it == object_.constEnd() || it->isNull() || it->isUndefined())               \
            return std::nullopt;                                                         \
        Type result = convert(QJsonValue(*it),                                           \
                              [this, key](Kind kind, const QString &detail) { fail(key, kind, detail); }); \
        if (failed())                                                                    \
            return std::nullopt;                                                         \
        return result;                                                                   \
    }

QUILLORA_OBJECT_READERS(QString, string, optionalString, convertString)
QUILLORA_OBJECT_READERS(qint64, integer, optionalInteger, convertInteger)
QUILLORA_OBJECT_READERS(double, number, optionalNumber, convertNumber)
QUILLORA_OBJECT_READERS(bool, boolean, optionalBoolean, convertBoolean)
QUILLORA_OBJECT_READERS(QUuid, uuid, optionalUuid, convertUuid)
QUILLORA_OBJECT_READERS(QDateTime, date, optionalDate, convertDate)

#undef QUILLORA_OBJECT_READERS

JsonObjectReader JsonObjectReader::object(QStringView key)
{
    auto value = requiredValue(key);
    if (!value)
        return JsonObjectReader(QJsonObject(), JsonLocation{path(), key.toString(), -1}, state_);
    return value->toObject();
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(QStringView key)
{
    if (!has(key) || failed())
        return std::nullopt;
    JsonObjectReader result = value(key).toObject();
    if (failed())
        return std::nullopt;
    return result;
}

} // namespace quillora
