#pragma once

#include <QDateTime>
#include "platform/Result.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <type_traits>

namespace quillora {

// Why a strict read failed, and where: the key path from the root, such as
// "tabs[2].line_ids[0]".
struct JsonDecodeError {
    enum class Kind {
        KeyNotFound,   // a required key is missing
        ValueNotFound, // a required key holds null
        TypeMismatch,  // the value has the wrong JSON type
        DataCorrupted, // the value has the right type but cannot be used
    };
    Kind kind = Kind::DataCorrupted;
    QString codingPath;
    QString detail;
    QString description() const;
};

class JsonObjectReader;
class JsonValueReader;

// Where a value sits: the path of its container and its key or index. The
// text of the path is built only when asked for (on a failure), so reading a
// large document allocates no path strings.
struct JsonLocation {
    QString base;
    QString key;
    qsizetype index = -1;
    QString text() const;
};

// Parses bytes as one JSON document (an object or an array). Text that is
// not JSON fails as corrupted data at the top level, and so does a document
// that nests deeper than 64 levels or packs so many small values together
// that its tree would take more than about eight times its size plus 64 MiB:
// no document of ours does, and refusing them before the tree is built keeps
// the memory of reading any input to a small multiple of its size. Every
// document of up to a mebibyte is read, whatever its shape.
Result<QJsonValue, JsonDecodeError> parseJson(QByteArrayView data);

// Reads JSON strictly, remembering the first failure. Readers made from it
// share that state: once something failed, later reads return empty values
// and change nothing, so a decoder reads every field in a row and checks
// failed() once at the end. Nothing is read partially into a result: callers
// discard their value when failed() is true.
class JsonDecoder {
public:
    JsonDecoder();

    // A reader of the object at the root (or at `basePath` for a nested
    // decode); a value that is not an object fails the decoder.
    JsonObjectReader object(const QJsonValue &value, const QString &basePath = {});
    JsonValueReader value(const QJsonValue &value, const QString &basePath = {});

    bool failed() const { return state_->error.has_value(); }
    const std::optional<JsonDecodeError> &error() const { return state_->error; }

    struct State {
        std::optional<JsonDecodeError> error;
    };

private:
    std::shared_ptr<State> state_;
};

// One JSON value at a known path.
class JsonValueReader {
public:
    JsonValueReader(const QJsonValue &value, QString path, std::shared_ptr<JsonDecoder::State> state);
    JsonValueReader(const QJsonValue &value, JsonLocation location, std::shared_ptr<JsonDecoder::State> state);

    const QJsonValue &raw() const { return value_; }
    QString path() const { return location_.text(); }
    bool isNull() const { return value_.isNull() || value_.isUndefined(); }
    bool failed() const { return state_->error.has_value(); }

    QString toString();
    qint64 toInteger();       // a number without a fraction, within 64 bits
    double toNumber();
    bool toBoolean();
    QUuid toUuid();           // 8-4-4-4-12 text, either case
    QDateTime toDate();       // internet date-time, whole seconds
    JsonObjectReader toObject();
    QJsonArray toArray();

    // Fails the whole decode at this value.
    void fail(JsonDecodeError::Kind kind, const QString &detail);

private:
    friend class JsonObjectReader;

    QJsonValue value_;
    JsonLocation location_;
    std::shared_ptr<JsonDecoder::State> state_;
};

// One JSON object at a known path. Required readers fail on a missing key
// and on null; optional readers treat null like a missing key and answer
// std::nullopt, but fail on a present value of the wrong type.
class JsonObjectReader {
public:
    JsonObjectReader(QJsonObject object, QString path, std::shared_ptr<JsonDecoder::State> state);
    JsonObjectReader(QJsonObject object, JsonLocation location, std::shared_ptr<JsonDecoder::State> state);

    const QJsonObject &raw() const { return object_; }
    QString path() const { return location_.text(); }
    bool failed() const { return state_->error.has_value(); }

    // Present and not null.
    bool has(QStringView key) const;
    QString pathOf(QStringView key) const;
    JsonValueReader value(QStringView key);

    QString string(QStringView key);
    std::optional<QString> optionalString(QStringView key);
    qint64 integer(QStringView key);
    std::optional<qint64> optionalInteger(QStringView key);
    double number(QStringView key);
    std::optional<double> optionalNumber(QStringView key);
    bool boolean(QStringView key);
    std::optional<bool> optionalBoolean(QStringView key);
    QUuid uuid(QStringView key);
    std::optional<QUuid> optionalUuid(QStringView key);
    QDateTime date(QStringView key);
    std::optional<QDateTime> optionalDate(QStringView key);
    JsonObjectReader object(QStringView key);
    std::optional<JsonObjectReader> optionalObject(QStringView key);

    // Decodes each element of an array with `decode(JsonValueReader&)`.
    template <typename Decode>
    auto array(QStringView key, Decode &&decode)
    {
        return decodeArray(requiredValue(key), std::forward<Decode>(decode));
    }
    // As array(), but a missing or null key gives std::nullopt.
    template <typename Decode>
    auto optionalArray(QStringView key, Decode &&decode)
        -> std::optional<decltype(array(key, std::forward<Decode>(decode)))>
    {
        if (!has(key) || failed())
            return std::nullopt;
        return array(key, std::forward<Decode>(decode));
    }

    // Fails the whole decode at the given key.
    void fail(QStringView key, JsonDecodeError::Kind kind, const QString &detail);

private:
    // The value at `key`, failing the decode when it is missing or null.
    std::optional<JsonValueReader> requiredValue(QStringView key);
    const QJsonValue *requiredRaw(QStringView key, QJsonValue &storage);

    template <typename Decode>
    auto decodeArray(std::optional<JsonValueReader> value, Decode &&decode)
    {
        using Element = std::decay_t<std::invoke_result_t<Decode &, JsonValueReader &>>;
        QList<Element> out;
        if (!value)
            return out;
        const QJsonArray items = value->toArray();
        if (failed())
            return out;
        out.reserve(items.size());
        const QString arrayPath = value->path();
        for (qsizetype i = 0; i < items.size(); ++i) {
            JsonValueReader element(items.at(i), JsonLocation{arrayPath, QString(), i}, state_);
            out.append(decode(element));
            if (failed())
                return QList<Element>();
        }
        return out;
    }

    QJsonObject object_;
    JsonLocation location_;
    std::shared_ptr<JsonDecoder::State> state_;
};

} // namespace quillora
