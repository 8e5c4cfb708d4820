/*
 * Reads typed values from QJsonValue trees and records the first decoding failure together with a
 * dotted key path. JsonDecoder creates one shared State. Every JsonValueReader and
 * JsonObjectReader it hands out, and every reader those create, holds that same State, so the
 * first fail() anywhere wins. After that, reads short-circuit through failed() and return default
 * values. Callers can read every field and then inspect the single stored error.
 */
#include "platform/JsonReader.h"

#include "platform/InternetDateTime.h"
#include "platform/UuidText.h"

#include <cmath>

namespace quillora {

// Produces text like "Wrong type at user.name: Expected a string"; an empty path reads as "the top
// level".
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

// Readers from one decoder share this state's single error, so each independent decode needs its
// own decoder.
JsonDecoder::JsonDecoder() : state_(std::make_shared<State>()) {}

JsonObjectReader JsonDecoder::object(const QJsonValue &value, const QString &basePath)
{
    return JsonValueReader(value, basePath, state_).toObject();
}

JsonValueReader JsonDecoder::value(const QJsonValue &value, const QString &basePath)
{
    return JsonValueReader(value, basePath, state_);
}

// --- JsonValueReader

JsonValueReader::JsonValueReader(const QJsonValue &value, QString path,
                                 std::shared_ptr<JsonDecoder::State> state)
    : value_(value), path_(std::move(path)), state_(std::move(state))
{
}

// Only the first error is kept; later ones, which often follow from it, are dropped.
void JsonValueReader::fail(JsonDecodeError::Kind kind, const QString &detail)
{
    if (!state_->error)
        state_->error = JsonDecodeError{kind, path_, detail};
}

// Returns false without recording anything once an earlier error exists. A null where another type
// was expected is ValueNotFound; any other mismatch is TypeMismatch.
bool JsonValueReader::check(bool ok, const char *expected)
{
    if (failed())
        return false;
    if (!ok) {
        if (isNull())
            fail(JsonDecodeError::Kind::ValueNotFound,
                 QStringLiteral("Expected %1 but found null").arg(QLatin1StringView(expected)));
        else
            fail(JsonDecodeError::Kind::TypeMismatch,
                 QStringLiteral("Expected %1").arg(QLatin1StringView(expected)));
    }
    return ok;
}

QString JsonValueReader::toString()
{
    return check(value_.isString(), "a string") ? value_.toString() : QString();
}

qint64 JsonValueReader::toInteger()
{
    if (!check(value_.isDouble(), "an integer"))
        return 0;
    // Qt keeps integers that fit in 64 bits exactly; anything else is a
    // double that must hold a whole number in range.
    const QVariant variant = value_.toVariant();
    // An integer Qt kept exactly is returned without passing through double, so values above 2^53
    // stay exact.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value_.toDouble();
    // -2^63 is exactly representable and valid, while 2^63 is the first double out of range, hence
    // `>=`. For example, 1.5 fails the trunc test and 1e19 fails the upper bound.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0
        || d >= 9223372036854775808.0) {
        fail(JsonDecodeError::Kind::DataCorrupted,
             QStringLiteral("Number %1 is not an integer").arg(d));
        return 0;
    }
    return qint64(d);
}

double JsonValueReader::toNumber()
{
    return check(value_.isDouble(), "a number") ? value_.toDouble() : 0.0;
}

bool JsonValueReader::toBoolean()
{
    return check(value_.isBool(), "a Boolean") ? value_.toBool() : false;
}

QUuid JsonValueReader::toUuid()
{
    // A non-string has already recorded its type error here, so only a parse failure adds
    // DataCorrupted.
    const QString text = toString();
    if (failed())
        return {};
    if (const auto uuid = parseUuidText(text))
        return *uuid;
    fail(JsonDecodeError::Kind::DataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return {};
}

QDateTime JsonValueReader::toDate()
{
    const QString text = toString();
    if (failed())
        return {};
    if (const auto date = parseInternetDateTime(text))
        return *date;
    fail(JsonDecodeError::Kind::DataCorrupted, QStringLiteral("Expected date string to be ISO8601-formatted."));
    return {};
}

JsonObjectReader JsonValueReader::toObject()
{
    const bool ok = check(value_.isObject(), "an object");
    // On a mismatch it still returns a reader on the same path and state, over an empty object;
    // chained reads then return defaults because failed() is set.
    return JsonObjectReader(ok ? value_.toObject() : QJsonObject(), path_, state_);
}

QJsonArray JsonValueReader::toArray()
{
    return check(value_.isArray(), "an array") ? value_.toArray() : QJsonArray();
}

// --- JsonObjectReader

JsonObjectReader::JsonObjectReader(QJsonObject object, QString path,
                                   std::shared_ptr<JsonDecoder::State> state)
    : object_(std::move(object)), path_(std::move(path)), state_(std::move(state))
{
}

// A key holding null counts as absent, so optional readers treat null like a missing key.
bool JsonObjectReader::has(QStringView key) const
{
    const auto it = object_.constFind(key);
    return it != object_.constEnd() && !it->isNull() && !it->isUndefined();
}

// With an empty path the key alone is returned; under "user", key "name" gives "user.name".
QString JsonObjectReader::pathOf(QStringView key) const
{
    if (path_.isEmpty())
        return key.toString();
    QString path;
    path.reserve(path_.size() + 1 + key.size());
    path += path_;
    path += u'.';
    path += key;
    return path;
}

JsonValueReader JsonObjectReader::value(QStringView key)
{
    return JsonValueReader(object_.value(key), pathOf(key), state_);
}

void JsonObjectReader::fail(QStringView key, JsonDecodeError::Kind kind, const QString &detail)
{
    if (!state_->error)
        state_->error = JsonDecodeError{kind, pathOf(key), detail};
}

// A missing key gives KeyNotFound and an explicit null gives ValueNotFound, both on the key's own
// path. Nothing is recorded when an earlier error exists.
std::optional<JsonValueReader> JsonObjectReader::requiredValue(QStringView key)
{
    if (failed())
        return std::nullopt;
    const auto it = object_.constFind(key);
    if (it == object_.constEnd()) {
        fail(key, JsonDecodeError::Kind::KeyNotFound,
             QStringLiteral("No value associated with key \"%1\"").arg(key));
        return std::nullopt;
    }
    if (it->isNull()) {
        fail(key, JsonDecodeError::Kind::ValueNotFound,
             QStringLiteral("Expected a value for key \"%1\" but found null").arg(key));
        return std::nullopt;
    }
    return JsonValueReader(*it, pathOf(key), state_);
}

namespace {
// Applies `read` only when the value was found; otherwise returns a default-constructed T: empty
// string, 0, false, null UUID or invalid date.
template <typename T, typename Read>
T readRequired(std::optional<JsonValueReader> value, Read read)
{
    return value ? read(*value) : T{};
}
} // namespace

QString JsonObjectReader::string(QStringView key)
{
    return readRequired<QString>(requiredValue(key), [](JsonValueReader &v) { return v.toString(); });
}

qint64 JsonObjectReader::integer(QStringView key)
{
    return readRequired<qint64>(requiredValue(key), [](JsonValueReader &v) { return v.toInteger(); });
}

double JsonObjectReader::number(QStringView key)
{
    return readRequired<double>(requiredValue(key), [](JsonValueReader &v) { return v.toNumber(); });
}

bool JsonObjectReader::boolean(QStringView key)
{
    return readRequired<bool>(requiredValue(key), [](JsonValueReader &v) { return v.toBoolean(); });
}

QUuid JsonObjectReader::uuid(QStringView key)
{
    return readRequired<QUuid>(requiredValue(key), [](JsonValueReader &v) { return v.toUuid(); });
}

QDateTime JsonObjectReader::date(QStringView key)
{
    return readRequired<QDateTime>(requiredValue(key), [](JsonValueReader &v) { return v.toDate(); });
}

// A missing key still yields a reader on the child path, so callers can keep chaining reads.
JsonObjectReader JsonObjectReader::object(QStringView key)
{
    auto value = requiredValue(key);
    if (!value)
        return JsonObjectReader(QJsonObject(), pathOf(key), state_);
    return value->toObject();
}

// An absent or null key gives nullopt with no error. A present value of the wrong type records an
// error and also gives nullopt. When an earlier error exists, nullopt is returned at once.
#define QUILLORA_OPTIONAL_READER(Type, name, read)                                       \
    std::optional<Type> JsonObjectReader::name(QStringView key)                    \
    {                                                                                    \
        if (!has(key) || failed())                                                       \
            return std::nullopt;                                                         \
        JsonValueReader v = value(key);                                                  \
        Type result = v.read();                                                          \
        if (failed())                                                                    \
            return std::nullopt;                                                         \
        return result;                                                                   \
    }

// Each expansion defines one optional accessor that forwards to the matching JsonValueReader
// conversion.
QUILLORA_OPTIONAL_READER(QString, optionalString, toString)
QUILLORA_OPTIONAL_READER(qint64, optionalInteger, toInteger)
QUILLORA_OPTIONAL_READER(double, optionalNumber, toNumber)
QUILLORA_OPTIONAL_READER(bool, optionalBoolean, toBoolean)
QUILLORA_OPTIONAL_READER(QUuid, optionalUuid, toUuid)
QUILLORA_OPTIONAL_READER(QDateTime, optionalDate, toDate)
QUILLORA_OPTIONAL_READER(JsonObjectReader, optionalObject, toObject)

#undef QUILLORA_OPTIONAL_READER

} // namespace quillora
