#pragma once

#include "service/ElevenLabsError.h"
#include "service/ServiceCall.h"

namespace quillora {

// A reply that must be audio: raw 16-bit PCM (`pcm`) or a whole MP3 stream,
// never an error document, a message or a web page the service or a proxy
// sent in its place. A failure carries what the reply said, for the user.
Outcome<ServiceError> checkAudioReply(const ServiceReply &reply, bool pcm);

} // namespace quillora
