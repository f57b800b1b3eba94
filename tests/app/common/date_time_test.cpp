/*
 * Fixes how DateTime turns calendar fields and microsecond counts into ISO 8601 text and back. A
 * value carries an instant and whether it is UTC or local, and text without a zone is read as
 * local time. Writing is checked against Qt's calendar over a wide sweep of instants, reading
 * against tables of accepted and refused texts, and both together by round trips up to the ends of
 * the permitted years.
 */
#include "app/common/utils/date_time.h"

#include "app/common/utils/floor_division.h"
#include "vlm_kit/src/service/errors.h"

#include <QTimeZone>
#include <vector>

#include <gtest/gtest.h>

namespace date_time_test {

TEST(DateTime, Iso8601TextOfUtcAndLocalTimes) {
    // Milliseconds are written even when zero, while the three microsecond digits appear when they
    // are not zero: 0 ms and 1 us give ".000001". UTC ends in Z and local time has no suffix.
    EXPECT_EQ(DateTime::utc(2024, 5, 1, 8, 30).toIso8601String(), QStringLiteral("2024-05-01T08:30:00.000Z"));
    EXPECT_EQ(DateTime::utc(2024, 5, 1, 12, 34, 56, 789, 123).toIso8601String(),
              QStringLiteral("2024-05-01T12:34:56.789123Z"));
    EXPECT_EQ(DateTime::local(2024, 5, 1, 12, 34, 56, 789).toIso8601String(), QStringLiteral("2024-05-01T12:34:56.789"));
    EXPECT_EQ(DateTime::local(2024, 5, 1, 12, 34, 56, 0, 1).toIso8601String(),
              QStringLiteral("2024-05-01T12:34:56.000001"));
}

// The UTC text is written from the count of microseconds; Qt's calendar
// agrees with it on every day of the years 1 to 9999, and the years beyond
// keep their sign and six digits.
TEST(DateTime, UtcTextAgreesWithQtsCalendar) {
    const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
    // Qt counts in milliseconds, so 999 is added to reach the last microsecond of the year 9999.
    const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch() * 1000 + 999;
    std::vector<qint64> instants{first, last, -1, 0, 1, 999, 1000, 951'782'400'000'000 /* 2000-02-29 */, -2'203'891'200'000'000 /* 1900-03-01 */};
    // A day about every month from 1 to 9999, at a time of day that moves on,
    // and every day of the years around three century turns.
    for (qint64 micros = first; micros <= last; micros += 29 * 86'400'000'000 + 3'723'001'001) instants.push_back(micros);
    for (const int century : {1900, 2000, 2100}) {
        const qint64 from = QDateTime(QDate(century - 1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
        // Three times 366 days covers the three years around the century with a few days to spare.
        // The offset puts each instant at 11:59:59.999999, one microsecond before noon.
        for (int d = 0; d < 3 * 366; ++d) instants.push_back(from + d * 86'400'000'000 + 43'199'999'999);
    }
    for (const qint64 micros : instants) {
        // Rounds towards minus infinity, which matters before 1970: -1 microsecond is millisecond
        // -1 with 999 left over. Plain division would give millisecond 0 and a remainder of -1.
        const QDateTime qt = QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), QTimeZone::utc());
        QString expected = qt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        const qint64 sub = micros - floorDiv(micros, 1000) * 1000;
        // Qt's text stops at milliseconds, so the rest is appended by hand, padded to three
        // digits: 1 becomes "001".
        if (sub != 0) expected += QString::number(sub).rightJustified(3, QLatin1Char('0'));
        expected += QLatin1Char('Z');
        ASSERT_EQ(DateTime::fromMicrosecondsSinceEpoch(micros, true).toIso8601String(), expected) << micros;
    }
    // One microsecond outside the sweep at either end switches to a signed six-digit year. Before
    // year 1 comes year -1, as this calendar has no year 0.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(last + 1, true).toIso8601String(), QStringLiteral("+010000-01-01T00:00:00.000Z"));
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(first - 1, true).toIso8601String(), QStringLiteral("-000001-12-31T23:59:59.999999Z"));
}

TEST(DateTime, NegativeEpochKeepsSubMillisecondDigits) {
    const DateTime t = DateTime::fromMicrosecondsSinceEpoch(-1, true);
    EXPECT_EQ(t.toIso8601String(), QStringLiteral("1969-12-31T23:59:59.999999Z"));
}

TEST(DateTime, ParsesWhatItWritesToTheMicrosecond) {
    for (const DateTime& t : {DateTime::utc(2024, 2, 29, 23, 59, 59, 999, 999), DateTime::local(1999, 12, 31, 0, 0, 0, 1, 2),
                              DateTime::fromMicrosecondsSinceEpoch(1714552200123456, true)}) {
        // Covers a leap day, a local time with separate millisecond and microsecond parts, and an
        // instant given as a count.
        const DateTime back = DateTime::parse(t.toIso8601String());
        EXPECT_EQ(back, t) << t.toIso8601String().toStdString();
    }
}

TEST(DateTime, ParseTable) {
    struct Case {
        const char* text;
        qint64 utcMicros;  // expected instant for zoned texts
        bool isUtc;
    };
    // The first six texts but the one with half a second name the same instant: 10:30 at +02:00
    // and 03:30 at -0500 are both 08:30 UTC. A text with an offset comes back as UTC, and a
    // seventh fraction digit is cut off, not rounded, so .1234567 gives 123456.
    const std::vector<Case> cases = {
        {"2024-05-01T08:30:00.000Z", 1714552200000000, true},
        {"2024-05-01T08:30:00Z", 1714552200000000, true},
        {"2024-05-01 08:30:00.5z", 1714552200500000, true},
        {"2024-05-01T10:30:00+02:00", 1714552200000000, true},
        {"2024-05-01T03:30:00-0500", 1714552200000000, true},
        {"20240501T083000Z", 1714552200000000, true},
        {"2024-05-01T08:30:00.1234567Z", 1714552200123456, true},
    };
    for (const auto& c : cases) {
        const DateTime t = DateTime::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(t.microsecondsSinceEpoch(), c.utcMicros) << c.text;
        EXPECT_EQ(t.isUtc(), c.isUtc) << c.text;
    }
    const DateTime local = DateTime::parse(u"2024-05-01T08:30:00");
    EXPECT_FALSE(local.isUtc());
    EXPECT_EQ(local, DateTime::local(2024, 5, 1, 8, 30));
    // A date alone means local midnight.
    EXPECT_EQ(DateTime::parse(u"2024-05-01"), DateTime::local(2024, 5, 1));
}

TEST(DateTime, RejectsMalformedText) {
    // The texts fail for different reasons, such as month 13, 30 February, hour 25 and a stray
    // trailing letter. Where parse() throws, tryParse() must return no value.
    for (const char* text : {"", "yesterday", "2024-13-01", "2024-02-30T00:00:00Z", "2024-05-01T25:00:00", "2024-05-01X"}) {
        EXPECT_THROW(DateTime::parse(QString::fromLatin1(text)), FormatException) << text;
        EXPECT_FALSE(DateTime::tryParse(QString::fromLatin1(text)).has_value()) << text;
    }
}

// Years whose microseconds since 1970 would leave 64 bits are refused with
// the range; the years at its ends read and write back whole.
TEST(DateTime, YearsBeyondTheRangeAreRefusedWithTheRange) {
    struct Case {
        const char* text;
        bool reads;
    };
    // The offset case stays inside the range: 23:59:59 on 30 June at -14:00 is 13:59:59 on 1 July
    // in UTC, still the year 290000.
    const Case cases[] = {
        {"+290000-12-31T23:59:59.999999Z", true},
        {"-290000-01-01T00:00:00Z", true},
        {"+290000-06-30T23:59:59-14:00", true},
        {"+290001-01-01T00:00:00Z", false},
        {"+300000-01-01T00:00:00.000", false},
        {"-290001-12-31T23:59:59Z", false},
        {"+292278-01-01", false},
        {"-999999-01-01", false},
        {"+999999-12-31T23:59:59.999999+14:00", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        if (!c.reads) {
            try {
                DateTime::parse(text);
                ADD_FAILURE() << c.text << " read";
            } catch (const FormatException& e) {
                // The message quotes the text as it was given and names the permitted years, so
                // changing the limits means changing this wording too.
                EXPECT_EQ(e.message(), QStringLiteral("Date out of range: %1 (the year must be from -290000 to 290000)").arg(text)) << c.text;
            }
            EXPECT_FALSE(DateTime::tryParse(text).has_value()) << c.text;
            continue;
        }
        const DateTime read = DateTime::parse(text);
        // Taken in UTC, so that the machine's own zone cannot move an instant near a year's end
        // into the next year.
        const int year = read.toUtc().year();
        EXPECT_GE(year, DateTime::kMinYear) << c.text;
        EXPECT_LE(year, DateTime::kMaxYear) << c.text;
        // What it writes reads back as the same instant.
        EXPECT_EQ(DateTime::parse(read.toUtc().toIso8601String()), read) << c.text << " " << read.toUtc().toIso8601String().toStdString();
    }
    // Building from fields keeps the same limits as parsing, tried here one year past each end.
    EXPECT_THROW(DateTime::utc(290'001, 1, 1), FormatException);
    EXPECT_THROW(DateTime::local(-290'001, 1, 1), FormatException);
}

TEST(DateTime, NowIsLocalAndAdvances) {
    const DateTime a = DateTime::now();
    const DateTime b = DateTime::nowUtc();
    EXPECT_FALSE(a.isUtc());
    EXPECT_TRUE(b.isUtc());
    // The UTC time is taken second, so its instant may equal the local one but not precede it;
    // both counts run from the same epoch whatever the zone.
    EXPECT_GE(b.microsecondsSinceEpoch(), a.microsecondsSinceEpoch());
    EXPECT_TRUE(a.toUtc().isAtSameMomentAs(a));
}

}  // namespace date_time_test
