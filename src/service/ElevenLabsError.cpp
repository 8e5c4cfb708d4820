/*
 * Builds the speech service's errors and turns them, and the wider ServiceError, into the sentence
 * a user reads. Each named constructor sets only the fields its kind reads and leaves the rest at
 * their defaults. errorDescription switches on the kind and translates fixed texts under the
 * "ElevenLabsError" context, filling in the two host names. ServiceError::description tests its
 * alternatives in a fixed order, and what matches none gets the cancellation text. Texts are
 * translated on each call, so the language in use at that moment applies.
 */
#include "service/ElevenLabsError.h"

#include "platform/files/StorageFailure.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quillora {

QString ElevenLabsError::serviceWebsiteHost()
{
    return QStringLiteral("elevenlabs.io");
}

QString ElevenLabsError::productWebsiteHost()
{
    return QStringLiteral("quillora.app");
}

ElevenLabsError ElevenLabsError::missingPermissions(std::optional<QString> permissionName)
{
    ElevenLabsError error(Kind::MissingPermissions);
    error.permissionName_ = std::move(permissionName);
    return error;
}

ElevenLabsError ElevenLabsError::rateLimited(std::optional<double> retryAfter)
{
    ElevenLabsError error(Kind::RateLimited);
    error.retryAfter_ = retryAfter;
    return error;
}

ElevenLabsError ElevenLabsError::quotaExceeded(QString message)
{
    ElevenLabsError error(Kind::QuotaExceeded);
    error.text_ = std::move(message);
    return error;
}

ElevenLabsError ElevenLabsError::httpError(int statusCode, QString text, bool namesOutputFormat)
{
    ElevenLabsError error(Kind::HttpError);
    error.statusCode_ = statusCode;
    error.text_ = std::move(text);
    error.namesOutputFormat_ = namesOutputFormat;
    return error;
}

ElevenLabsError ElevenLabsError::invalidURL() { return ElevenLabsError(Kind::InvalidURL); }
// An empty detail leaves text_ empty, so the description ends at "Invalid response from server";
// the detail "Bad gateway" gives "Invalid response from server: Bad gateway".
ElevenLabsError ElevenLabsError::invalidResponse(const QString &detail)
{
    ElevenLabsError error(Kind::InvalidResponse);
    if (!detail.isEmpty())
        error.text_ = QStringLiteral(": ") + detail;
    return error;
}

ElevenLabsError ElevenLabsError::unauthorized() { return ElevenLabsError(Kind::Unauthorized); }

QString ElevenLabsError::errorDescription() const
{
    switch (kind_) {
    case Kind::MissingPermissions: {
        // With no name the sentence says the key is missing "a permission"; a name X gives "the X
        // permission".
        const QString what = permissionName_
            ? QCoreApplication::translate("ElevenLabsError", "the %1 permission").arg(*permissionName_)
            : QCoreApplication::translate("ElevenLabsError", "a permission");
        return QCoreApplication::translate("ElevenLabsError",
                                           "This API key is missing %1. Edit the key at %2 and switch on the "
                                           "five permissions listed at %3/guide#connect-elevenlabs.")
            .arg(what, serviceWebsiteHost(), productWebsiteHost());
    }
    case Kind::RateLimited:
        // A title and a body joined by a blank line; the text is the same whatever retryAfter_
        // holds.
        return QCoreApplication::translate("ElevenLabsError", "ElevenLabs is busy right now")
            + QStringLiteral("\n\n")
            + QCoreApplication::translate(
                  "ElevenLabsError",
                  "This request was rate-limited by ElevenLabs. Please wait a moment and try again. If this keeps "
                  "happening, your account may be hitting concurrency limits. Check your plan at %1.")
                  .arg(serviceWebsiteHost());
    case Kind::QuotaExceeded:
        // The service's own words, when it sent any.
        if (!text_.trimmed().isEmpty())
            return text_;
        return QCoreApplication::translate("ElevenLabsError",
                                           "Your ElevenLabs quota is used up. Check your plan at %1.")
            .arg(serviceWebsiteHost());
    case Kind::HttpError:
        // text_ is appended as stored, so it must carry its own separator: status 422 with text ":
        // bad voice" reads "HTTP error 422: bad voice", and an empty text gives just "HTTP error
        // 422".
        return QCoreApplication::translate("ElevenLabsError", "HTTP error ") + QString::number(statusCode_)
            + text_;
    case Kind::InvalidURL:
        return QCoreApplication::translate("ElevenLabsError", "Invalid URL");
    case Kind::InvalidResponse:
        return QCoreApplication::translate("ElevenLabsError", "Invalid response from server") + text_;
    case Kind::Unauthorized:
        return QCoreApplication::translate("ElevenLabsError", "Invalid API key");
    }
    // Reached only if kind_ holds a value outside the listed cases; the result is then an empty
    // string.
    return {};
}

QString ServiceError::description() const
{
    // The first alternative that matches wins; each accessor returns null for the alternatives it
    // does not hold.
    if (const ElevenLabsError *error = elevenLabsError())
        return error->errorDescription();
    if (const Transport *t = transport())
        return t->description;
    // The parser's own account (offsets, key paths) means nothing to a user.
    if (decodingError())
        return QCoreApplication::translate("ServiceError",
                                           "The data couldn't be read because it isn't in the correct format.");
    if (encodingError())
        return QCoreApplication::translate("ServiceError",
                                           "The data couldn't be written because it isn't in the correct format.");
    if (const AudioFileError *file = fileError())
        return file->description();
    if (const std::shared_ptr<const UnwrittenAudio> audio = unwrittenAudio()) {
        // Our working file's name means nothing to a user; what failed, and
        // on which disk, does: the caches folder may lie on another disk
        // than the project.
        const QString folder =
            audio->error.path.isEmpty() ? QString() : QFileInfo(audio->error.path).absolutePath();
        const QString cause =
            audio->error.errorCode != 0
                ? StorageFailure::text(audio->error.errorCode, folder,
                                       folder.isEmpty() ? QString() : StorageFailure::cachesFolderDisk(folder))
                : audio->error.reason;
        return QCoreApplication::translate("ServiceError", "Couldn't store the generated audio: %1").arg(cause);
    }
    // A Cancelled value ends here, and so does an UnwrittenAudio pointer that is held but null,
    // since unwrittenAudio() then returns nullptr.
    return QCoreApplication::translate("ServiceError", "The request was cancelled.");
}

} // namespace quillora
