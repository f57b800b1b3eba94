/*
 * Pins the exact texts that RecorderFormat and RecordingHead produce. The formatter tests are
 * mostly tables of input and expected text, set around the borders where the unit, the number of
 * decimals or the rounding changes. The last test builds one recording's head, whose facts line
 * joins a date, a duration, a count and a size in those same formats, so a change to one format
 * can break both kinds of test.
 */
#include "app/recorder/widgets/recorder_format.h"
#include "app/recorder/widgets/recording_head.h"
#include "english_table.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace recorder_format_test {

using namespace std::chrono_literals;
using std::chrono::microseconds;

TEST(RecorderFormat, Bytes) {
    // The unit is chosen before rounding: 1'048'575 is one byte short of 1 MB, so it stays in KB
    // and rounds up to 1024. Below ten units one decimal shows, so 10'239 gives 10.0 KB and 10'240
    // gives 10 KB.
    const std::vector<std::pair<qint64, QString>> cases{
        {0, "0 B"},          {512, "512 B"},           {1023, "1023 B"},           {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {10'239, "10.0 KB"},      {10'240, "10 KB"},          {20'480, "20 KB"},
        {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {3'355'443, "3.2 MB"},     {10'485'760, "10 MB"},
        {536'870'912, "512 MB"}, {1'073'741'823, "1024 MB"}, {1'073'741'824, "1.0 GB"},
        {qint64(1) << 40, "1024.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(RecorderFormat::bytes(bytes), text) << bytes;
}

TEST(RecorderFormat, Duration) {
    // Milliseconds are cut, not rounded, so 999'999 us gives 999 ms. From 1 s to just under 10 s
    // one decimal is rounded, which turns 9960 ms into 10.0 s. From 10 s on the rest is cut again.
    const std::vector<std::pair<microseconds, QString>> cases{
        {0us, "0 ms"},
        {999us, "0 ms"},
        {250ms, "250 ms"},
        {999'999us, "999 ms"},
        {1s, "1.0 s"},
        {2500ms, "2.5 s"},
        {9960ms, "10.0 s"},
        {9'999'999us, "10.0 s"},
        {10s, "10s"},
        {42s, "42s"},
        {59'999'999us, "59s"},
        {60s, "1m 00s"},
        {187s, "3m 07s"},
        {59min + 59'900ms, "59m 59s"},
        {1h, "1h 00m"},
        {1h + 5min + 59s, "1h 05m"},
        {125h, "125h 00m"},
    };
    for (const auto& [span, text] : cases) EXPECT_EQ(RecorderFormat::duration(span), text) << span.count();
}

TEST(RecorderFormat, ClockAndDate) {
    EXPECT_EQ(RecorderFormat::clock(0us), "00:00:00");
    EXPECT_EQ(RecorderFormat::clock(5'999'999us), "00:00:05");
    EXPECT_EQ(RecorderFormat::clock(1h + 2min + 3s), "01:02:03");
    EXPECT_EQ(RecorderFormat::clock(100h), "100:00:00");
    EXPECT_EQ(RecorderFormat::date(DateTime::local(2025, 3, 5, 14, 7, 59)), "05.03.2025 14:07");
}

TEST(RecorderFormat, RatesSpeedsAndCounts) {
    // The number of decimals follows the raw rate, not the rounded one: 9.96 is below ten and
    // keeps its decimal as 10.0, while 10 has none.
    const std::vector<std::pair<double, QString>> rates{
        {250, "≈ 250 msg/s"}, {10, "≈ 10 msg/s"}, {9.96, "≈ 10.0 msg/s"}, {2.5, "≈ 2.5 msg/s"},
        {1, "≈ 1.0 msg/s"},   {0.25, "≈ 0.25 msg/s"}, {0, "≈ 0.00 msg/s"}, {1250.5, "≈ 1251 msg/s"},
    };
    for (const auto& [rate, text] : rates) EXPECT_EQ(RecorderFormat::rate(rate), text) << rate;
    const std::vector<std::pair<double, QString>> speeds{
        {0, "Max"}, {0.1, "0.1×"}, {0.25, "0.25×"}, {1, "1×"}, {2, "2×"}, {10, "10×"}, {100, "100×"},
    };
    for (const auto& [speed, text] : speeds) EXPECT_EQ(RecorderFormat::speed(speed), text) << speed;
    EXPECT_EQ(RecorderFormat::messagesPerSecond(12.4), "12");
    EXPECT_EQ(RecorderFormat::messagesPerSecond(3.5), "3.50");
    EXPECT_EQ(RecorderFormat::count(1'234'567), "1,234,567");
    EXPECT_EQ(RecorderFormat::count(999), "999");
    EXPECT_EQ(RecorderFormat::count(-1000), "-1,000");
    EXPECT_EQ(RecorderFormat::_two(5), "05");
    EXPECT_EQ(RecorderFormat::_two(125), "125");
}

TEST(RecordingHead, OfARecording) {
    test_support::loadEnglish();
    RecordingInfo info;
    info.file = "a.rec";
    info.size = 3 * 1024 * 1024 + 300 * 1024;
    info.header.id = "id-1";
    info.header.startedAt = DateTime::local(2025, 3, 5, 14, 7);
    RecorderFilter filter;
    filter.filter = "a/#";
    info.header.filters = {filter};
    info.header.broker = "localhost:1883";
    info.header.protocol = MqttProtocolVersion::v311;
    info.header.clientId = "client-1";
    info.footer.name = "Morning run";
    // Dividing by 1us leaves a plain count of microseconds, 3'903'000'000, of which the head shows
    // 1h 05m.
    info.footer.durationMicros = (65min + 3s) / 1us;
    info.footer.summary.messages = 12'345;

    RecordingHead head = RecordingHead::of(info);
    EXPECT_EQ(head.title, "Morning run");
    EXPECT_EQ(head.facts, "05.03.2025 14:07 · 1h 05m · 12,345 messages · 3.3 MB");
    EXPECT_EQ(head.source, "localhost:1883 · MQTT 3.1.1 · client-1");
    EXPECT_EQ(head.filters, info.header.filters);

    // No project name was set until here, and the source line above had no fourth part for it.
    info.header.protocol = MqttProtocolVersion::v5;
    info.header.projectName = "Plant";
    EXPECT_EQ(RecordingHead::of(info).source, "localhost:1883 · MQTT 5 · client-1 · Plant");

    // A recording of one message.
    info.footer.summary.messages = 1;
    EXPECT_EQ(RecordingHead::of(info).facts, "05.03.2025 14:07 · 1h 05m · 1 message · 3.3 MB");
}

}  // namespace recorder_format_test
