/*
 * Builds the speech service's error replies and keeps the account that the loopback server
 * presents. The ScriptedReply factories here wrap json() in the service's detail forms. The server
 * holds a user object and a voice array, which its GET routes serialize at each request, so the
 * setters change what later requests see. refusal() replaces any route's answer with the 401 of
 * unauthorized() when a request has no accepted xi-api-key; addGenerationRoutes() adds the speech
 * endpoints.
 */
#include "support/LoopbackSpeechService.h"

#include <QJsonArray>

namespace quillora::test {

// --- Replies

ScriptedReply ScriptedReply::serviceError(int status, const QString &statusText, const QString &message)
{
    // For example, serviceError(401, "invalid_api_key", "Invalid API key") gives
    // {"detail":{"status":"invalid_api_key","message":"Invalid API key"}}.
    return json(status, QJsonObject{{"detail", QJsonObject{{"status", statusText}, {"message", message}}}});
}

ScriptedReply ScriptedReply::unauthorized()
{
    return serviceError(401, QStringLiteral("invalid_api_key"), QStringLiteral("Invalid API key"));
}

ScriptedReply ScriptedReply::quotaExceeded(const QString &message)
{
    // Quota and missing-permission errors share status 401 with a bad key, so only detail.status
    // tells them apart.
    return serviceError(401, QStringLiteral("quota_exceeded"), message);
}

ScriptedReply ScriptedReply::missingPermissions(const QString &permission)
{
    return serviceError(401, QStringLiteral("missing_permissions"),
                        QStringLiteral("The API key you used is missing the permission %1 to execute this "
                                       "operation.")
                            .arg(permission));
}

ScriptedReply ScriptedReply::validationError(const QString &message)
{
    // Unlike serviceError, detail here is an array of one entry whose loc is always body.text,
    // whatever the message concerns.
    return json(422, QJsonObject{{"detail", QJsonArray{QJsonObject{{"loc", QJsonArray{"body", "text"}},
                                                                   {"msg", message},
                                                                   {"type", "value_error"}}}}});
}

ScriptedReply ScriptedReply::rateLimited(std::optional<QByteArray> retryAfter)
{
    // The Retry-After value is copied as given, without any check, so a test can send odd or
    // malformed values.
    ScriptedReply reply = serviceError(429, QStringLiteral("too_many_concurrent_requests"),
                                       QStringLiteral("Too many concurrent requests for your subscription."));
    if (retryAfter)
        reply.headers.append({"Retry-After", *retryAfter});
    return reply;
}

ScriptedReply ScriptedReply::serverError(const QString &detail)
{
    // Here detail is a plain string, a third shape beside the object and array forms above.
    return json(500, QJsonObject{{"detail", detail}});
}

// --- The server

QJsonObject LoopbackSpeechService::exampleUser()
{
    // The count starts at 17231 of a 100000 limit; setCharacterCount() and setTier() later edit
    // members of this object inside user_.
    const QJsonObject subscription{
        {"tier", "creator"},
        {"character_count", 17231},
        {"character_limit", 100000},
        {"max_character_limit_extension", 10000},
        {"can_extend_character_limit", false},
        {"allowed_to_extend_character_limit", false},
        {"next_character_count_reset_unix", 1738356858},
        {"voice_slots_used", 1},
        {"professional_voice_slots_used", 0},
        {"voice_limit", 120},
        {"voice_add_edit_counter", 212},
        {"professional_voice_limit", 1},
        {"can_extend_voice_limit", false},
        {"can_use_instant_voice_cloning", true},
        {"can_use_professional_voice_cloning", true},
        {"currency", "usd"},
        {"status", "active"},
        {"billing_period", "monthly_period"},
        {"character_refresh_period", "monthly_period"},
    };
    return QJsonObject{
        {"user_id", "1234567890"},
        {"subscription", subscription},
        {"is_new_user", false},
        {"can_use_delayed_payment_methods", false},
        {"is_onboarding_completed", true},
        {"is_onboarding_checklist_completed", true},
        {"first_name", "John"},
        {"is_api_key_hashed", false},
        {"created_at", 1753999199},
    };
}

// Only voice_id, name and the preview URL vary; every other member is the same for each voice.
QJsonObject LoopbackSpeechService::exampleVoice(const QString &voiceId, const QString &name)
{
    return QJsonObject{
        {"voice_id", voiceId},
        {"name", name},
        {"samples", QJsonValue::Null},
        {"category", "premade"},
        {"fine_tuning", QJsonValue::Null},
        {"labels", QJsonObject{{"accent", "American"}, {"gender", "female"}, {"use_case", "narration"}}},
        {"description", "A warm, expressive voice."},
        {"preview_url", "https://storage.googleapis.com/eleven-public-prod/premade/voices/" + voiceId + "/preview.mp3"},
        {"available_for_tiers", QJsonArray{}},
        {"settings", QJsonValue::Null},
        {"sharing", QJsonValue::Null},
        {"high_quality_base_model_ids", QJsonArray{"eleven_multilingual_v2", "eleven_flash_v2_5"}},
        {"verified_languages", QJsonArray{}},
        {"safety_control", QJsonValue::Null},
        {"is_owner", false},
        {"is_legacy", false},
        {"is_mixed", false},
        {"created_at_unix", QJsonValue::Null},
    };
}

LoopbackSpeechService::LoopbackSpeechService(QObject *parent)
    : LoopbackHttpServer(parent), user_(exampleUser())
{
    // These two ids are the only voices that the generation checks accept until setVoices()
    // replaces the array.
    voices_ = QJsonArray{exampleVoice(QStringLiteral("21m00Tcm4TlvDq8ikWAM"), QStringLiteral("Rachel")),
                         exampleVoice(QStringLiteral("AZnzlk1XvdvUeBnXmlld"), QStringLiteral("Domi"))};

    // user_ is read through this at request time, so setUser(), setCharacterCount() or setTier()
    // take effect on the next GET.
    setRoute("GET", QStringLiteral("/v1/user"), [this](const RecordedRequest &) {
        return ScriptedReply::json(200, user_);
    });
    setRoute("GET", QStringLiteral("/v1/voices"), [this](const RecordedRequest &) {
        QJsonObject body{{"voices", voices_}};
        // has_more is left out while hasMore_ is unset and sent as true or false once set, so all
        // three cases can be tested.
        if (hasMore_)
            body.insert("has_more", *hasMore_);
        return ScriptedReply::json(200, body);
    });
    addGenerationRoutes();
}

LoopbackSpeechService::~LoopbackSpeechService() = default;

void LoopbackSpeechService::setCharacterCount(qint64 count)
{
    // QJsonObject holds its members by value, so the nested subscription is copied out, changed
    // and written back; if user_ has no subscription, this creates one that holds only
    // character_count.
    QJsonObject subscription = user_.value("subscription").toObject();
    subscription.insert("character_count", count);
    user_.insert("subscription", subscription);
}

void LoopbackSpeechService::setTier(const QString &tier)
{
    QJsonObject subscription = user_.value("subscription").toObject();
    subscription.insert("tier", tier);
    user_.insert("subscription", subscription);
}

std::optional<ScriptedReply> LoopbackSpeechService::refusal(const RecordedRequest &request) const
{
    // Every route passes through this, GET /v1/user included, so with no accepted keys set every
    // request gets 401.
    if (!authorized(request))
        return ScriptedReply::unauthorized();
    return std::nullopt;
}

bool LoopbackSpeechService::authorized(const RecordedRequest &request) const
{
    const std::optional<QByteArray> key = request.header("xi-api-key");
    // The key is compared as exact text; an absent header, or one that differs in case or spacing,
    // is refused.
    return key && acceptedKeys_.contains(QString::fromUtf8(*key));
}

} // namespace quillora::test
