#pragma once

#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"
#include "platform/net/HttpTransport.h"
#include "service/UnwrittenAudio.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace quillora {

// The speech service's error cases, each with its fixed user-facing text.
class ElevenLabsError {
public:
    enum class Kind { MissingPermissions, RateLimited, QuotaExceeded, HttpError, InvalidURL, InvalidResponse, Unauthorized };

    static ElevenLabsError missingPermissions(std::optional<QString> permissionName);
    static ElevenLabsError rateLimited(std::optional<double> retryAfter);
    static ElevenLabsError quotaExceeded(QString message);
    static ElevenLabsError httpError(int statusCode, QString text, bool namesOutputFormat = false);
    static ElevenLabsError invalidURL();
    // `detail`: what the reply said instead, when it said something a user
    // can read (added to the text after ": ").
    static ElevenLabsError invalidResponse(const QString &detail = {});
    static ElevenLabsError unauthorized();

    Kind kind() const { return kind_; }
    // missingPermissions: the missing permission's name, when known.
    const std::optional<QString> &permissionName() const { return permissionName_; }
    // rateLimited: seconds the service asked to wait, when it said.
    std::optional<double> retryAfter() const { return retryAfter_; }
    // quotaExceeded: the service's message; httpError and invalidResponse:
    // "" or ": " + detail.
    const QString &text() const { return text_; }
    // httpError: the status code.
    int statusCode() const { return statusCode_; }
    // httpError: whether the service's detail names the output format (its
    // status, message or the field it refused), so that the refusal is of
    // the format asked for rather than of the request.
    bool namesOutputFormat() const { return namesOutputFormat_; }

    // The user-facing text (plain text; service messages are shown as sent).
    QString errorDescription() const;
    QString description() const { return errorDescription(); }

    bool operator==(const ElevenLabsError &) const = default;

    // Host names the texts point the user to.
    static QString serviceWebsiteHost();
    static QString productWebsiteHost();

private:
    explicit ElevenLabsError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<QString> permissionName_;
    std::optional<double> retryAfter_;
    QString text_;
    int statusCode_ = 0;
    bool namesOutputFormat_ = false;
};

// Why a request to the speech service failed: the service said no
// (ElevenLabsError), no reply came (transport), the request was cancelled,
// the reply did not read, a request body could not be written, a file of
// the request (a recording, a download, its conversion) failed, or the
// service's audio came but could not be written (UnwrittenAudio: the reply
// travels with the failure, so that it is not lost).
class ServiceError {
public:
    // No answer came, or not all of one: what happened on the way (the
    // transport's failure, or Other for the client's own time-outs and
    // refused redirects) and the sentence a user reads.
    struct Transport {
        HttpFailure failure = HttpFailure::Other;
        QString description;
        bool operator==(const Transport &) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled &) const = default;
    };

    ServiceError(ElevenLabsError error) : value_(std::move(error)) {}
    ServiceError(Transport transport) : value_(std::move(transport)) {}
    ServiceError(Cancelled cancelled) : value_(cancelled) {}
    ServiceError(JsonDecodeError decoding) : value_(std::move(decoding)) {}
    ServiceError(JsonEncodeError encoding) : value_(std::move(encoding)) {}
    ServiceError(AudioFileError file) : value_(std::move(file)) {}
    ServiceError(std::shared_ptr<const UnwrittenAudio> audio) : value_(std::move(audio)) {}

    static ServiceError cancelled() { return Cancelled{}; }

    // The service's error, or nullptr for the other kinds.
    const ElevenLabsError *elevenLabsError() const { return std::get_if<ElevenLabsError>(&value_); }
    const Transport *transport() const { return std::get_if<Transport>(&value_); }
    const JsonDecodeError *decodingError() const { return std::get_if<JsonDecodeError>(&value_); }
    const JsonEncodeError *encodingError() const { return std::get_if<JsonEncodeError>(&value_); }
    const AudioFileError *fileError() const { return std::get_if<AudioFileError>(&value_); }
    // The audio that came but could not be written, or nullptr.
    std::shared_ptr<const UnwrittenAudio> unwrittenAudio() const
    {
        const auto *audio = std::get_if<std::shared_ptr<const UnwrittenAudio>>(&value_);
        return audio ? *audio : nullptr;
    }
    bool isCancelled() const { return std::holds_alternative<Cancelled>(value_); }
    bool isRateLimited() const
    {
        const ElevenLabsError *error = elevenLabsError();
        return error && error->kind() == ElevenLabsError::Kind::RateLimited;
    }

    // The service refused the API key itself (not a quota or a permission).
    bool isKeyRefused() const
    {
        const ElevenLabsError *error = elevenLabsError();
        return error && error->kind() == ElevenLabsError::Kind::Unauthorized;
    }

    // The service's own text for its errors, the platform's for the others.
    QString description() const;

private:
    std::variant<ElevenLabsError, Transport, Cancelled, JsonDecodeError, JsonEncodeError, AudioFileError,
                 std::shared_ptr<const UnwrittenAudio>>
        value_;
};

} // namespace quillora
