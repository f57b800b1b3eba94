/*
 * Converts between ISO 8601 style text and microseconds since 1970, using its own calendar
 * arithmetic. Parsing first matches the shape of the text with a Cursor that fills Fields, then
 * checks the ranges and computes seconds. A zone offset is subtracted to reach UTC; text without a
 * zone is read as the system's local time. Formatting splits the count back into date and time and
 * writes UTC, with the precision chosen by version.
 */
#include "app/protocol/vda5050/vda_time_text.h"

#include "app/common/utils/floor_division.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdio>

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kSecondsPerDay = 86'400;
// A count of seconds whose microseconds still fit into 64 bits, with room
// for a day's worth of zone offset and fraction.
constexpr qint64 kMaxSeconds = 9'000'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted first: -1 gives era
    // -1 and yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Shifts the origin from 0000-03-01 to 1970-01-01. That date has era 4 and doe 135080: 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + qint64(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil. Day 0 gives era 4, yoe 369, doy 306 and mp 10, so day 1 of month 1,
// and the year moves from 1969 to 1970.
Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool isLeap(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m from 1 to 12, since it indexes the table.
unsigned daysInMonth(qint64 y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text with the small steps of the grammar.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // The '\0' at the end matches no character the grammar looks for, so callers need no bounds
    // check.
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos;
        return true;
    }
    // On failure neither the position nor out changes.
    bool twoDigits(int& out) {
        if (pos + 2 > text.size() || !isAsciiDigit(text[pos]) || !isAsciiDigit(text[pos + 1])) return false;
        out = (text[pos] - '0') * 10 + (text[pos + 1] - '0');
        pos += 2;
        return true;
    }
};

struct Fields {
    qint64 year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    bool hasZone = false;
    int offsetSeconds = 0;
};

// Everything after the year digits; false when the text does not match.
bool parseAfterYear(Cursor c, Fields& f) {
    c.take('-');
    if (!c.twoDigits(f.month)) return false;
    c.take('-');
    if (!c.twoDigits(f.day)) return false;
    // A date alone is complete: it means midnight local time, as hasZone stays false.
    if (c.atEnd()) return true;
    if (!c.take('T') && !c.take(' ')) return false;
    if (!c.twoDigits(f.hour)) return false;
    // Minutes, then seconds, each optional and optionally after a colon.
    auto optionalPart = [&c](int& out) {
        // Works on a copy, so a colon without two digits after it is not consumed and the text is
        // then rejected below.
        Cursor probe = c;
        probe.take(':');
        if (!probe.twoDigits(out)) return false;
        c = probe;
        return true;
    };
    if (optionalPart(f.minute) && optionalPart(f.second)) {
        if (c.peek() == '.' || c.peek() == ',') {
            ++c.pos;
            if (!isAsciiDigit(c.peek())) return false;
            int digits = 0;
            while (isAsciiDigit(c.peek())) {
                // Digits past the sixth are read but dropped, not rounded: .1234567 gives 123456.
                if (digits < 6) f.micros = f.micros * 10 + (c.peek() - '0');
                ++digits;
                ++c.pos;
            }
            // Scales short fractions up to microseconds: .5 becomes 500000.
            for (; digits < 6; ++digits) f.micros *= 10;
        }
    }
    if (c.atEnd()) return true;
    c.take(' ');
    if (c.take('Z') || c.take('z')) {
        f.hasZone = true;
        return c.atEnd();
    }
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return false;
    ++c.pos;
    int zh = 0, zm = 0;
    if (!c.twoDigits(zh)) return false;
    if (!c.atEnd()) {
        c.take(':');
        if (!c.twoDigits(zm)) return false;
    }
    if (!c.atEnd() || zh > 23 || zm > 59) return false;
    f.hasZone = true;
    f.offsetSeconds = (sign == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    return true;
}

}  // namespace

std::optional<DateTime> VdaTimeText::parse(std::string_view text) {
    Cursor c{text};
    bool negative = false;
    if (c.peek() == '+' || c.peek() == '-') negative = text[c.pos++] == '-';
    std::size_t digits = 0;
    while (c.pos + digits < text.size() && isAsciiDigit(text[c.pos + digits]) && digits < 6) ++digits;
    if (digits < 4) return std::nullopt;
    Fields f;
    bool matched = false;
    // Four to six year digits: the longest year after which the rest matches.
    for (std::size_t n = digits; n >= 4 && !matched; --n) {
        // Starts fresh, so values from a failed attempt cannot leak in. For 20240115, the years
        // 202401 and 20240 leave too few digits, and 2024 leaves 0115, which matches.
        Fields attempt;
        qint64 year = 0;
        for (std::size_t i = 0; i < n; ++i) year = year * 10 + (text[c.pos + i] - '0');
        attempt.year = negative ? -year : year;
        if (parseAfterYear(Cursor{text, c.pos + n}, attempt)) {
            f = attempt;
            matched = true;
        }
    }
    if (!matched) return std::nullopt;
    // Matching covered only the shape. The month is tested before daysInMonth uses it as an index.
    if (f.month < 1 || f.month > 12 || f.day < 1 || unsigned(f.day) > daysInMonth(f.year, unsigned(f.month)) ||
        f.hour > 23 || f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    const qint64 days = daysFromCivil(f.year, unsigned(f.month), unsigned(f.day));
    const qint64 seconds = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
    // Must come before the multiplication: a date in the year 300000 is about 9.4e12 seconds away,
    // which overflows 64 bits as microseconds.
    if (seconds > kMaxSeconds || seconds < -kMaxSeconds) return std::nullopt;
    if (f.hasZone) {
        // Local time minus offset is UTC: 12:00+02:00 becomes 10:00.
        return DateTime::fromMicrosecondsSinceEpoch((seconds - f.offsetSeconds) * kMicrosPerSecond + f.micros, true);
    }
    // Local time: the system's zone decides the offset at that date.
    const QDateTime local(QDate(int(f.year), f.month, f.day), QTime(f.hour, f.minute, f.second), Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    // The QTime was built without a fraction, so the microseconds are added here.
    return DateTime::fromMicrosecondsSinceEpoch(local.toMSecsSinceEpoch() * 1000 + f.micros, true);
}

std::string VdaTimeText::format(const DateTime& time, VdaVersion version) {
    const qint64 micros = time.microsecondsSinceEpoch();
    // Must round down so that the remainders stay non-negative before 1970: -1 microsecond gives
    // second -1 and 999 milliseconds, hence 1969-12-31T23:59:59.999Z.
    const qint64 seconds = floorDiv(micros, kMicrosPerSecond);
    const qint64 millis = floorDiv(micros - seconds * kMicrosPerSecond, 1000);
    const qint64 days = floorDiv(seconds, kSecondsPerDay);
    const qint64 inDay = seconds - days * kSecondsPerDay;
    const Civil date = civilFromDays(days);
    char buffer[64];
    const int hour = int(inDay / 3600), minute = int(inDay / 60 % 60), second = int(inDay % 60);
    // Written separately because a minus sign would use up one of the four padded places: year -5
    // becomes -0005.
    const char* sign = date.year < 0 ? "-" : "";
    const long long year = date.year < 0 ? -date.year : date.year;
    int n;
    if (version == VdaVersion::v3) {
        n = std::snprintf(buffer, sizeof buffer, "%s%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", sign, year, date.month,
                          date.day, hour, minute, second, int(millis));
    } else {
        // Cuts off rather than rounds, so 987 milliseconds become .98 and never carry into the
        // next second.
        n = std::snprintf(buffer, sizeof buffer, "%s%04lld-%02u-%02uT%02d:%02d:%02d.%02dZ", sign, year, date.month,
                          date.day, hour, minute, second, int(millis / 10));
    }
    return std::string(buffer, std::size_t(n));
}
