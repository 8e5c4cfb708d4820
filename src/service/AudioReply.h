#pragma once

#include "service/ElevenLabsError.h"
#include "service/ServiceCall.h"

#include <QByteArrayView>

namespace quillora {

// Whether the body of a reply that must be audio is audio: raw 16-bit PCM
// (`pcm`) or a whole MP3 stream, never an error document, a message or a
// web page the service or a proxy sent in its place, nor bytes that came
// compressed. Raw PCM has no header, so any bytes would do as noise: it is
// refused only when it is certainly something else. A failure carries what
// the reply said, for the user, when it said something in words.
//
// Pure over the bytes: the body may be a mapping of a file, judged on any
// thread. The time is linear in the body's size (each reading of it stops
// at its first byte that does not fit) and nothing of the body is copied.
Outcome<ServiceError> checkAudioBody(QByteArrayView body, QByteArrayView contentType,
                                     QByteArrayView contentEncoding, bool pcm);

Outcome<ServiceError> checkAudioReply(const ServiceReply &reply, bool pcm);

} // namespace quillora
