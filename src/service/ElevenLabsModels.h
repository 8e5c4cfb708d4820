#pragma once

#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillora {

// The values the speech-service client reads from the service's replies and
// writes into its request bodies. Every JSON key is fixed per field.
//
// Replies are read strictly: a required key that is missing, null or of
// another type fails the reply, as does an optional key of another type;
// keys beyond those listed are ignored.

// One voice of the account (from GET /v1/voices).
struct Voice {
    QString voiceId;                                  // "voice_id"
    QString name;                                     // "name"
    std::optional<QString> category;                  // "category"
    std::optional<QMap<QString, QString>> labels;     // "labels", every value a string
    std::optional<QString> previewUrl;                // "preview_url"
    std::optional<QString> description;               // "description"
    std::optional<QList<QString>> highQualityBaseModelIds; // "high_quality_base_model_ids"

    static Voice decode(JsonObjectReader &reader);
    bool operator==(const Voice &) const = default;
};

// The reply of GET /v1/voices.
struct VoicesResponse {
    QList<Voice> voices;          // "voices" (required, may be empty)
    std::optional<bool> hasMore;  // "has_more"

    // A voice that does not read is left out of the list rather than failing
    // the whole reply, so that one odd voice cannot keep a user from
    // connecting; the list itself and "has_more" are read strictly.
    static Result<VoicesResponse, JsonDecodeError> decode(const QByteArray &json);
};

// The account (the reply of GET /v1/user).
struct ElevenLabsUser {
    struct Subscription {
        QString tier;            // "tier"
        qint64 characterCount = 0; // "character_count"
        qint64 characterLimit = 0; // "character_limit"
        QString status;          // "status"
        bool operator==(const Subscription &) const = default;
    };

    QString userId;                   // "user_id"
    std::optional<QString> firstName; // "first_name"
    Subscription subscription;        // "subscription"

    static Result<ElevenLabsUser, JsonDecodeError> decode(const QByteArray &json);
    bool operator==(const ElevenLabsUser &) const = default;
};

// Bodies are written compact, keys in the order listed. A number JSON cannot
// carry (NaN, infinity) fails the body instead of being sent.

// Voice settings of a request for every model but "eleven_v3"; all four keys
// are always written.
struct VoiceSettings {
    double stability = 0;       // "stability"
    double similarityBoost = 0; // "similarity_boost"
    double style = 0;           // "style"
    double speed = 0;           // "speed"

    void write(JsonWriter &writer) const;
    Result<QByteArray, JsonEncodeError> toJson() const;
    bool operator==(const VoiceSettings &) const = default;
};

// Voice settings for "eleven_v3", which takes no speed.
struct V3VoiceSettings {
    double stability = 0;
    double similarityBoost = 0;
    double style = 0;

    void write(JsonWriter &writer) const;
    bool operator==(const V3VoiceSettings &) const = default;
};

// One version of an uploaded pronunciation dictionary.
struct PronunciationDictionaryLocator {
    QString pronunciationDictionaryId; // "pronunciation_dictionary_id"
    QString versionId;                 // "version_id"

    void write(JsonWriter &writer) const;
    // The reply of the dictionary upload: an object whose "id" and
    // "version_id" are strings; none otherwise.
    static std::optional<PronunciationDictionaryLocator> decodeUploadReply(const QByteArray &json);
    bool operator==(const PronunciationDictionaryLocator &) const = default;
};

// The JSON body of a text-to-speech request.
struct TTSRequest {
    QString text;
    QString modelId;
    std::optional<QString> previousText;
    std::optional<QList<PronunciationDictionaryLocator>> pronunciationDictionaryLocators;
    std::optional<VoiceSettings> voiceSettings;
    std::optional<V3VoiceSettings> v3VoiceSettings;

    // Keys in the order "text", "model_id", "previous_text",
    // "pronunciation_dictionary_locators", "voice_settings"; absent fields are
    // left out, and one "voice_settings" object at most (the v3 one wins).
    Result<QByteArray, JsonEncodeError> toJson() const;
};

// No list when either id is absent or the dictionary id is empty; otherwise a
// list of one locator (an empty version id is kept).
std::optional<QList<PronunciationDictionaryLocator>>
makePronunciationDictionaryLocators(const std::optional<QString> &dictionaryId,
                                    const std::optional<QString> &versionId);

} // namespace quillora
