/*
 * Writes and reads date-times in a fixed UTC form with whole seconds. Both directions go through
 * utcInWholeSeconds and the 1...9999 year check, so the parser accepts only dates the formatter
 * can write back. Parsing checks each character at its fixed position, then field ranges, then the
 * calendar date. Last, it shifts the time by the offset to reach UTC.
 */
#include "platform/formats/InternetDateTime.h"

#include <QDate>
#include <QTime>

namespace quillora {

namespace {

// Writes only the lowest `width` digits, highest first and padded with zeros on the left: 7 with
// width 2 gives "07". The buffer holds at most 8 digits.
void appendDigits(QString &out, int value, int width)
{
    char buffer[8];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(QLatin1StringView(buffer, width));
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(QStringView text, qsizetype pos, int count, int &value)
{
    // This bounds check lets callers read at fixed offsets without checking the length themselves.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + int(c - u'0');
    }
    return true;
}

} // namespace

namespace {
// Flooring the milliseconds keeps whole seconds for dates before 1970 too.
QDateTime utcInWholeSeconds(const QDateTime &dateTime)
{
    const qint64 ms = dateTime.toMSecsSinceEpoch();
    // Rounds down for negative values: -1500 ms gives -((1500 + 999) / 1000) = -2 seconds, while
    // plain division would give -1, a later second.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}
} // namespace

bool isWritableInternetDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return false;
    // Checks the year of the value as it would be written, after the fraction of a second is
    // dropped.
    const int year = utcInWholeSeconds(dateTime).date().year();
    return year >= 1 && year <= 9999;
}

QString formatInternetDateTime(const QDateTime &dateTime)
{
    const QDateTime utc = utcInWholeSeconds(dateTime);
    const QDate d = utc.date();
    const QTime t = utc.time();
    QString out;
    // The output always has 20 characters: "YYYY-MM-DDTHH:MM:SSZ".
    out.reserve(20);
    appendDigits(out, d.year(), 4);
    out += u'-';
    appendDigits(out, d.month(), 2);
    out += u'-';
    appendDigits(out, d.day(), 2);
    out += u'T';
    appendDigits(out, t.hour(), 2);
    out += u':';
    appendDigits(out, t.minute(), 2);
    out += u':';
    appendDigits(out, t.second(), 2);
    out += u'Z';
    return out;
}

std::optional<QDateTime> parseInternetDateTime(QStringView text)
{
    // full-date "T" partial-time time-offset, without time-secfrac.
    int year, month, day, hour, minute, second;
    // Only two lengths are possible, 20 with "Z" and 25 with "+HH:MM" or "-HH:MM". Every fixed
    // index below relies on this check.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    if (!readDigits(text, 0, 4, year) || text[4] != u'-' || !readDigits(text, 5, 2, month)
        || text[7] != u'-' || !readDigits(text, 8, 2, day))
        return std::nullopt;
    if (text[10] != u'T' && text[10] != u't')
        return std::nullopt;
    if (!readDigits(text, 11, 2, hour) || text[13] != u':' || !readDigits(text, 14, 2, minute)
        || text[16] != u':' || !readDigits(text, 17, 2, second))
        return std::nullopt;

    int offsetSeconds = 0;
    const QChar zone = text[19];
    if (zone == u'Z' || zone == u'z') {
        if (text.size() != 20)
            return std::nullopt;
    } else if (zone == u'+' || zone == u'-') {
        int offsetHours, offsetMinutes;
        if (text.size() != 25 || !readDigits(text, 20, 2, offsetHours) || text[22] != u':'
            || !readDigits(text, 23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "+05:30" gives 19800 seconds and "-01:00" gives -3600.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (zone == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    // Second 60 is refused here, so leap seconds are rejected.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    // Offsets up to 23:59 are valid text but beyond what QTimeZone accepts,
    // so the offset is applied by hand.
    const QDateTime utc = QDateTime(date, QTime(hour, minute, second), Qt::UTC).addSecs(-offsetSeconds);
    // Subtracting the offset can move the date across a year boundary: "0001-01-01T00:30:00+01:00"
    // becomes 23:30 UTC on the day before, in year 0, and is refused here.
    if (!isWritableInternetDateTime(utc))
        return std::nullopt;
    return utc;
}

} // namespace quillora
