#pragma once

// The head file of a reply's body, as HttpBodyFile writes it: one page at
// fixed places, little-endian numbers, each one aligned store, so that a
// reader after a kill never finds half a number. Nothing outside
// src/platform/net includes this.

#include "platform/net/HttpTransport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quillora::body_head {

constexpr qint64 pageBytes = 4096;

enum class Stored : quint32 { NoHead = 0, Receiving = 1, Whole = 2, Cut = 3, NotSent = 4 };

// What the reply's head declared, and where the body starts in its file.
struct Facts {
    std::optional<qint64> declared;
    qint64 prefixBytes = 0;
    int status = 0;
    QByteArray contentType;
    QByteArray contentEncoding;
};

// Every Content-Encoding of the headers, joined by ", ".
QByteArray contentEncodings(const HttpHeaders &headers);

// A new head: its magic, version and the caller's tag.
void storeIdentity(char *page, QByteArrayView tag);
void storeFacts(char *page, const Facts &facts);
void storeCount(char *page, qint64 received);
// Last: a reader that sees the state sees all that was stored before it.
void storeState(char *page, Stored state);

} // namespace quillora::body_head
