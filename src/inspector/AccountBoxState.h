#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace quillora {

// What the inspector's account box shows, from the speech-service client's
// state: the key-entry form while signed out, connecting or failed, the
// account while connected.
enum class AccountBoxState { SignedOut, Connecting, Failed, Connected };

namespace AccountBox {

// Connected needs an account record as well as the authenticated flag.
AccountBoxState state(bool isAuthenticated, bool isLoading, bool hasUser, bool hasError);
bool showsKeyEntry(AccountBoxState state);

// limit − count, never below 0; counts whose difference passes the 64-bit
// range saturate instead of wrapping.
qint64 remainingCredits(qint64 characterCount, qint64 characterLimit);
// "7,500 / 10,000 credits": both numbers grouped in the locale's way.
QString creditsText(qint64 characterCount, qint64 characterLimit, const QLocale &locale = QLocale());

// The avatar's letter: "U" without a first name, else its first character
// as written (none for an empty name).
QString initial(const std::optional<QString> &firstName);
// The first name, or "User" without one.
QString displayName(const std::optional<QString> &firstName);
// Each whitespace-separated word with its first character in upper case
// and the rest in lower case ("creator plus" → "Creator Plus").
QString capitalizedTier(const QString &tier);

// Whether a key can go into a request header at all: a line break or any
// other control character (a stray one comes with a careless paste) would
// end or corrupt the header, so such a key never leaves the box.
bool isSendableKey(const QString &key);

} // namespace AccountBox

} // namespace quillora
