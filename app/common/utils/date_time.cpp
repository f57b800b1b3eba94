/*
 * Holds an instant as a count of microseconds since 1970 plus a flag for UTC or local time, and
 * converts it to and from calendar fields and text. Field input and parsed text go through one
 * range and validity check before they become a count. Reading goes the other way: the count is
 * split with floor division, so instants before 1970 keep fractions from 0 up. QDateTime supplies
 * the local time zone rules but stops at milliseconds, so the microseconds are carried beside it.
 */
#include "app/common/utils/date_time.h"

#include "app/common/utils/floor_division.h"
#include "vlm_kit/src/service/errors.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

namespace {

// The remainder is from 0 to b - 1 for a positive b, also when a is negative: floorMod(-1, 1000)
// is -1 - (-1) * 1000 = 999, where the % operator gives -1.
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

qint64 systemMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds and microseconds bypass QTime and are added to the count as they are, so a value
// above 999 carries over instead of being refused. `source` serves the error texts alone.
DateTime fromFields(bool utc, int year, int month, int day, int hour, int minute, int second, int ms, int us,
                    QStringView source) {
    // Microseconds since 1970 in 64 bits reach about 292,000 years either
    // way; a year beyond the range (with room for any zone offset) would
    // wrap around.
    if (year < DateTime::kMinYear || year > DateTime::kMaxYear) {
        throw FormatException(QStringLiteral("Date out of range: %1 (the year must be from %2 to %3)")
                                  .arg(source)
                                  .arg(DateTime::kMinYear)
                                  .arg(DateTime::kMaxYear));
    }
    // QDate and QTime refuse 30 February, hour 24 and second 60. Year 0 passes the range check
    // above but is refused here, as QDate has no such year.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        throw FormatException(QStringLiteral("Invalid date format: %1").arg(source));
    }
    // For local time the system zone's offset on that date applies, daylight saving included, so
    // the same fields can give different counts on different machines.
    const QDateTime dt(date, time, utc ? QTimeZone::utc() : QTimeZone::systemTimeZone());
    return DateTime::fromMicrosecondsSinceEpoch(dt.toMSecsSinceEpoch() * 1000 + qint64(ms) * 1000 + us, utc);
}

QString pad(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Writes `width` decimal digits of a value from 0 up, zero-padded.
char16_t* putDigits(char16_t* out, int value, int width) {
    // Digits are filled from the right, and leading digits that do not fit are lost: 12345 in
    // width 4 gives "2345". Callers must keep the value within the width. The result points just
    // past the last digit, ready for the next part.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The year, month and day of a day counted from 1970-01-01 in the proleptic
// Gregorian calendar, as QDate counts them for the years from 1 on (the
// years before 1 are counted differently there, with no year 0).
void civilFromDays(qint64 days, qint64& year, int& month, int& day) {
    // Days are counted from 1 March of year 0, which puts the leap day at the end of a year. Day 0
    // (1970-01-01) becomes 719468: era 4, day 135080 of that era.
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 dayOfEra = z - era * 146097;
    // An era is 400 years or 146097 days. The divisions take out the leap days before dividing by
    // 365: for day 135080, (135080 - 92 + 3 - 0) / 365 = 369.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and 153 is the number of days in five months from March on.
    // Day 306 of the year gives month 10, which is January, and day 306 - 306 + 1 = 1.
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February belong to the March-based year before, hence the extra 1: 369 + 4 * 400
    // + 1 = 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

DateTime DateTime::now() { return DateTime(systemMicros(), false); }

DateTime DateTime::nowUtc() { return DateTime(systemMicros(), true); }

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc) { return DateTime(micros, isUtc); }

// The instant is kept whatever the time spec of `dt`; a spec other than Qt::UTC, such as a fixed
// offset, is held as local time.
DateTime DateTime::fromQDateTime(const QDateTime& dt) {
    return DateTime(dt.toMSecsSinceEpoch() * 1000, dt.timeSpec() == Qt::UTC);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
    return fromFields(false, year, month, day, hour, minute, second, millisecond, microsecond, u"local date");
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
    return fromFields(true, year, month, day, hour, minute, second, millisecond, microsecond, u"UTC date");
}

// Text that does not match, an impossible date and a year out of range all end here as no value,
// since parse reports each of them with FormatException.
std::optional<DateTime> DateTime::tryParse(QStringView text) {
    try {
        return parse(text);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

DateTime DateTime::parse(QStringView text) {
    // The separators are optional, so "20240501" is read too: the year group gives back digits
    // until two remain for the month and two for the day. A zone is accepted only after a time.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QString subject = text.toString();
    const QRegularExpressionMatch m = re.match(subject);
    if (!m.hasMatch()) throw FormatException(QStringLiteral("Invalid date format: %1").arg(text));

    // Groups that took no part in the match are empty and count as 0, so a bare date means
    // midnight.
    auto num = [&](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt(); };
    const int year = m.capturedView(1).toInt();
    const int month = num(2), day = num(3), hour = num(4), minute = num(5), second = num(6);
    int ms = 0, us = 0;
    const QStringView fraction = m.capturedView(7);
    // Padding on the right keeps the place value: ".5" becomes "500000", which is 500 ms and 0 us,
    // and ".1234567" becomes 123 ms and 456 us.
    if (!fraction.isEmpty()) {
        // Up to microseconds; further digits are dropped.
        const QString six = fraction.left(6).toString().leftJustified(6, QLatin1Char('0'));
        const int total = six.toInt();
        ms = total / 1000;
        us = total % 1000;
    }
    const bool hasZone = !m.capturedView(8).isEmpty();
    if (!hasZone) return fromFields(false, year, month, day, hour, minute, second, ms, us, text);

    // The fields are first read as if they were UTC, then shifted by the offset. "08:30+02:00"
    // moves back by 120 minutes to 06:30 UTC. The offset itself is not kept.
    DateTime utc = fromFields(true, year, month, day, hour, minute, second, ms, us, text);
    if (!m.capturedView(9).isEmpty()) {
        const int sign = m.capturedView(9) == u"-" ? -1 : 1;
        const qint64 offsetMinutes = num(10) * 60 + num(11);
        // "+02:00" means the local clock is ahead of UTC: subtract it.
        utc = utc.addMicroseconds(-sign * offsetMinutes * 60 * 1000000);
    }
    return utc;
}

// Rounds down, not toward zero, so that milliseconds * 1000 + microsecond() is the full count
// again: -1 us is millisecond -1 and microsecond 999.
qint64 DateTime::millisecondsSinceEpoch() const { return floorDiv(_micros, 1000); }

QDateTime DateTime::brokenDown() const {
    const qint64 ms = millisecondsSinceEpoch();
    return _isUtc ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                  : QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone());
}

QDateTime DateTime::toQDateTime() const {
    const qint64 ms = millisecondsSinceEpoch();
    return _isUtc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

int DateTime::year() const { return brokenDown().date().year(); }
int DateTime::month() const { return brokenDown().date().month(); }
int DateTime::day() const { return brokenDown().date().day(); }
int DateTime::millisecond() const { return int(floorMod(millisecondsSinceEpoch(), 1000)); }
int DateTime::microsecond() const { return int(floorMod(_micros, 1000)); }

QString DateTime::toIso8601String() const {
    // UTC times of the years 1 to 9999 are written straight from the count
    // of microseconds: senders stamp every message with one.
    if (_isUtc) {
        // Floor division keeps the time of day from 0 to 86399 before 1970: -1 us is second -1,
        // day -1 and second 86399 of that day, written as 1969-12-31T23:59:59.999999Z.
        const qint64 seconds = floorDiv(_micros, 1'000'000);
        const qint64 days = floorDiv(seconds, 86'400);
        const int inDay = int(seconds - days * 86'400);
        qint64 year = 0;
        int month = 0, day = 0;
        civilFromDays(days, year, month, day);
        if (year >= 1 && year <= 9999) {
            // The longest text, with six fraction digits and the Z, takes 27 characters.
            char16_t text[28];
            char16_t* out = putDigits(text, int(year), 4);
            *out++ = u'-';
            out = putDigits(out, month, 2);
            *out++ = u'-';
            out = putDigits(out, day, 2);
            *out++ = u'T';
            out = putDigits(out, inDay / 3600, 2);
            *out++ = u':';
            out = putDigits(out, inDay / 60 % 60, 2);
            *out++ = u':';
            out = putDigits(out, inDay % 60, 2);
            *out++ = u'.';
            out = putDigits(out, millisecond(), 3);
            if (microsecond() != 0) out = putDigits(out, microsecond(), 3);
            *out++ = u'Z';
            return QString(reinterpret_cast<const QChar*>(text), qsizetype(out - text));
        }
    }
    // Local times and UTC years outside 1 to 9999 take this way, through QDateTime.
    const QDateTime dt = brokenDown();
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int y = d.year();
    QString text;
    text.reserve(27);
    if (y >= 0 && y <= 9999) {
        text += pad(y, 4);
    } else {
        // Years beyond four digits or below zero get a sign and six digits, as in "+012000" or
        // "-000005", a form that parse reads back.
        text += (y < 0 ? QLatin1Char('-') : QLatin1Char('+')) + pad(qAbs(y), 6);
    }
    text += QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2) + QLatin1Char('T') +
            pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':') + pad(t.second(), 2) +
            QLatin1Char('.') + pad(millisecond(), 3);
    if (microsecond() != 0) text += pad(microsecond(), 3);
    if (_isUtc) text += QLatin1Char('Z');
    return text;
}

QString DateTime::toArrivalText(const QLocale& locale) const {
    // The locale formats 7 ms as "0.007" or "0,007"; cutting before the decimal point leaves
    // ".007" or ",007". At most 0.999 is formatted, so three decimals cannot round up to a whole
    // second.
    const DateTime local = toLocal();
    // The fraction of a second without its integer digit.
    QString fraction = locale.toString(local.millisecond() / 1000.0, 'f', 3);
    const qsizetype point = fraction.indexOf(locale.decimalPoint());
    if (point > 0) fraction = fraction.mid(point);
    return local.toQDateTime().toString(QStringLiteral("HH:mm:ss")) + fraction;
}
