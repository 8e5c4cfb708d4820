#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillora {

// ISO 8601 internet date-times with whole seconds, as every stored file and
// trace entry writes them: "2025-03-14T09:26:53Z".

// UTC with "Z"; a fraction of a second is dropped (not rounded). Only dates
// whose UTC year lies in 1...9999 have this form (see below).
QString formatInternetDateTime(const QDateTime &dateTime);

// True when the date, in UTC and in whole seconds, falls in the years 1 to
// 9999: the four-digit years the form can hold and the reader accepts.
bool isWritableInternetDateTime(const QDateTime &dateTime);

// Strict reader: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM".
// "T" and "Z" may be lower case. Rejects fractions of a second, a missing
// zone, out-of-range fields (including a leap second), impossible calendar
// dates, a time whose UTC year leaves 1...9999 (so that every date read can
// be written again) and anything around the text. The result is in UTC.
std::optional<QDateTime> parseInternetDateTime(QStringView text);

} // namespace quillora
