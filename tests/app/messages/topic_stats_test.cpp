/*
 * Feeds arrivals at fixed times into the statistics and checks what they give back: rates over a
 * sliding ten-second window, totals, intervals between arrivals, and the texts shown for them. The
 * current time is passed in with each query, so no test depends on the clock. Totals, rate buckets
 * and interval figures follow different rules for late and retained messages, and the tests pin
 * down where they part.
 */
#include "app/messages/topic_stats.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace topic_stats_test {

using std::chrono::microseconds;

DateTime at(qint64 micros) { return DateTime::fromMicrosecondsSinceEpoch(micros, false); }
constexpr qint64 kSecond = 1'000'000;
// Starting on a whole second keeps the offsets in the tests equal to offsets within and between
// the one-second buckets.
constexpr qint64 kBase = 1'714'557'600LL * kSecond;  // a whole second
TEST(TopicStats, RatesOverTheLastTenSeconds) {
    TopicStats stats;
    EXPECT_EQ(stats.messagesPerSecond(at(kBase)), 0);
    for (int i = 0; i < 10; ++i) stats.add(at(kBase + i * 1000), 100);
    // The divisor is the number of seconds begun since the first arrival, the current one included
    // and ten at most. Here it is 1, so ten messages give 10.
    EXPECT_DOUBLE_EQ(stats.messagesPerSecond(at(kBase + 999'999)), 10);
    // One microsecond later a second bucket has begun: 10 messages / 2 = 5, and 1000 bytes / 2 =
    // 500. At nine seconds the divisor is 10, which gives 1.
    EXPECT_DOUBLE_EQ(stats.messagesPerSecond(at(kBase + kSecond)), 5);
    EXPECT_DOUBLE_EQ(stats.bytesPerSecond(at(kBase + kSecond)), 500);
    EXPECT_DOUBLE_EQ(stats.messagesPerSecond(at(kBase + 9 * kSecond)), 1);
    EXPECT_DOUBLE_EQ(stats.messagesPerSecond(at(kBase + 10 * kSecond)), 0);  // out of the window
    EXPECT_EQ(stats.count, 10);
    EXPECT_EQ(stats.bytes, 1000);

    // A bucket is reused ten seconds later; an arrival older than its bucket
    // leaves the buckets alone but counts in the totals.
    stats.add(at(kBase + 10 * kSecond), 1);
    EXPECT_EQ(stats.bucketCounts(0), 1);
    stats.add(at(kBase), 1);
    EXPECT_EQ(stats.bucketCounts(0), 1);
    // Ten in the first second, one ten seconds later and one late arrival make 12, although bucket
    // 0 holds just 1.
    EXPECT_EQ(stats.count, 12);
    EXPECT_EQ(stats.lastArrival(), at(kBase + 10 * kSecond));
    EXPECT_EQ(stats.firstArrival(), at(kBase));
}

TEST(TopicStats, SecondsRoundDownBeforeTheEpoch) {
    // Division that cuts toward zero would put -1 µs into second 0, together with the first second
    // after the epoch.
    EXPECT_EQ(TopicStats::secondOf(at(-1)), -1);
    EXPECT_EQ(TopicStats::secondOf(at(-kSecond)), -1);
    EXPECT_EQ(TopicStats::secondOf(at(-kSecond - 1)), -2);
    EXPECT_EQ(TopicStats::secondOf(at(kSecond)), 1);
}

TEST(TopicStats, IntervalsAndRetainedMessages) {
    TopicStats stats;
    stats.add(at(kBase), 1);
    EXPECT_FALSE(stats.meanInterval());
    stats.add(at(kBase + 1000), 1);
    EXPECT_EQ(stats.meanInterval(), microseconds(1000));
    EXPECT_FALSE(stats.jitter());
    // The intervals are now 1000 and 3000. Their squared distances from the mean of 2000 add up to
    // 2,000,000, divided by one less than the number of intervals, so jitter needs at least two.
    stats.add(at(kBase + 4000), 1);
    EXPECT_EQ(stats.meanInterval(), microseconds(2000));
    EXPECT_EQ(stats.jitter(), microseconds(1414));  // sqrt(2,000,000)

    // Retained: counted, but no interval and not the previous arrival.
    stats.add(at(kBase + 100'000), 1, true);
    EXPECT_EQ(stats.meanInterval(), microseconds(2000));
    EXPECT_EQ(stats.jitter(), microseconds(1414));
    EXPECT_EQ(stats.count, 4);
    stats.add(at(kBase + 7000), 1);
    EXPECT_EQ(stats.intervalCount, 3);  // 3000 after the last non-retained arrival
    // The last arrival is the latest time seen, retained messages included, so the earlier one at
    // 7000 does not move it back.
    EXPECT_EQ(stats.lastArrival(), at(kBase + 100'000));

    // A negative interval is skipped but moves the previous arrival.
    stats.add(at(kBase + 6000), 1);
    EXPECT_EQ(stats.intervalCount, 3);
    EXPECT_EQ(stats.previousArrival(), at(kBase + 6000));
}

TEST(TopicStats, SinceLast) {
    TopicStats stats;
    EXPECT_FALSE(stats.sinceLast(at(kBase)));
    stats.add(at(kBase), 1);
    EXPECT_EQ(stats.sinceLast(at(kBase + 2500)), microseconds(2500));
    // A query time before the last arrival gives zero, not a negative duration.
    EXPECT_EQ(stats.sinceLast(at(kBase - 2500)), microseconds(0));
}

TEST(TopicStats, FormatterTable) {
    struct Case {
        QString actual;
        QString expected;
    };
    // Halves round up: 2500 µs becomes 3 ms and 0.25 becomes 0.3. The unit is chosen before
    // rounding, so 999,999 bytes stay in kB and show as 1000.0.
    const Case cases[] = {
        {TopicStats::formatDuration(microseconds(0)), QStringLiteral("0 µs")},
        {TopicStats::formatDuration(microseconds(999)), QStringLiteral("999 µs")},
        {TopicStats::formatDuration(microseconds(1400)), QStringLiteral("1 ms")},
        {TopicStats::formatDuration(microseconds(2500)), QStringLiteral("3 ms")},
        {TopicStats::formatDuration(microseconds(999'000)), QStringLiteral("999 ms")},
        {TopicStats::formatDuration(microseconds(9'500'000)), QStringLiteral("9.50 s")},
        {TopicStats::formatDuration(microseconds(12'340'000)), QStringLiteral("12.3 s")},
        {TopicStats::formatDuration(microseconds(90'000'000)), QStringLiteral("1.5 min")},
        {TopicStats::formatDuration(microseconds(7'200'000'000)), QStringLiteral("2.0 h")},
        {TopicStats::formatBytesPerSecond(999), QStringLiteral("999 B/s")},
        {TopicStats::formatBytesPerSecond(1500), QStringLiteral("1.5 kB/s")},
        {TopicStats::formatBytesPerSecond(999'999), QStringLiteral("1000.0 kB/s")},
        {TopicStats::formatBytesPerSecond(2'000'000), QStringLiteral("2.0 MB/s")},
        {TopicStats::formatRate(0), QStringLiteral("0")},
        {TopicStats::formatRate(0.5), QStringLiteral("0.5")},
        {TopicStats::formatRate(0.25), QStringLiteral("0.3")},
        {TopicStats::formatRate(9.94), QStringLiteral("9.9")},
        {TopicStats::formatRate(12.4), QStringLiteral("12")},
        {TopicStats::formatRate(999), QStringLiteral("999")},
        {TopicStats::formatRate(1234), QStringLiteral("1.2k")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace topic_stats_test
