// Durations, sizes and the shared text forms.

#include "app/cli/cli_format.h"
#include "app/cli/cli_number.h"
#include "app/common/utils/duration_parser.h"
#include "app/cli/recording_arguments.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cli_formats_test {

using std::chrono::microseconds;

// Tables of inputs and expected results pin down how the command line reads durations, sizes and
// numbers and how it prints them back. Each row runs through one conversion, and the row's input
// is added to a failure so that it can be found. Refusals come in two forms: the duration parser
// throws a FormatException with a message, while sizes and numbers return an empty optional and
// leave the wording to the caller.
TEST(DurationParser, Accepts) {
    struct Case {
        const char* text;
        qint64 micros;
    };
    // A bare number means seconds and may have an exponent, so 1e3 is 1,000 seconds. Units ignore
    // case, so 3M is three minutes, and spaces are dropped only at the ends. Results are rounded
    // to whole microseconds: 0.0000015 s is 1.5 and becomes 2.
    for (const Case& c : std::vector<Case>{
             {"90", 90'000'000},        {"90s", 90'000'000},         {" 90S ", 90'000'000},
             {"1.5h", 5'400'000'000},   {"1h30m", 5'400'000'000},    {"2d", 172'800'000'000},
             {"250ms", 250'000},        {"1m30s", 90'000'000},       {"0", 0},
             {"0s", 0},                 {"1e3", 1'000'000'000},      {"0.0000015", 2},
             {"15m", 900'000'000},      {"1d2h3m4s5ms", 93'784'005'000}, {"2.5", 2'500'000},
             {"1ms", 1000},             {"3M", 180'000'000},
         }) {
        EXPECT_EQ(DurationParser::parse(c.text).count(), c.micros) << c.text;
    }
}

TEST(DurationParser, RefusesWithTheTextAsGiven) {
    // Once a unit is used each number needs one, so 1h30 is refused, and an exponent is allowed
    // only without a unit, so 1e3s is too. 1e20 seconds would be 1e26 microseconds, far more than
    // 64 bits hold.
    for (const char* text : {"1h 30m", "1h30", "-5", "-1s", "5 min", "", "  ", "inf", "nan", "infinity", "1e300",
                             "1e3s", "h", "5x", "1.h", "99999999999999999999d", "1e20", ".s"}) {
        try {
            DurationParser::parse(text);
            // Reached only if parse did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "accepted " << text;
        } catch (const FormatException& e) {
            // The text is quoted untrimmed, so even the input of two spaces appears as it was
            // typed.
            EXPECT_EQ(e.message(), QStringLiteral("Not a duration: %1, use e.g. 90s, 15m or 1h30m").arg(text));
        }
    }
}

TEST(DurationParser, Format) {
    struct Case {
        qint64 micros;
        const char* text;
    };
    // Parts of a second are cut off, not rounded, so 59.9 s stays 59s. Units after the first get
    // two digits, and hours are the largest unit, so long times run on to 100h instead of turning
    // into days.
    for (const Case& c : std::vector<Case>{{0, "0s"},
                                           {59'900'000, "59s"},
                                           {61'000'000, "1m 01s"},
                                           {90'000'000, "1m 30s"},
                                           {3'600'000'000, "1h 00m 00s"},
                                           {3'725'000'000, "1h 02m 05s"},
                                           {100LL * 3'600'000'000, "100h 00m 00s"}}) {
        EXPECT_EQ(DurationParser::format(microseconds(c.micros)), c.text) << c.micros;
    }
}

TEST(RecordingArguments, Sizes) {
    struct Case {
        const char* text;
        std::optional<qint64> bytes;
    };
    // Units count in steps of 1,024, so 1.5gb is 1.5 x 1,073,741,824 = 1,610,612,736 bytes, and a
    // number alone means bytes. Half a byte rounds up to 1. Unlike durations, sizes take a space
    // before the unit but no exponent.
    for (const Case& c : std::vector<Case>{{"64 KB", 65'536},
                                           {"64kb", 65'536},
                                           {"64KB", 65'536},
                                           {" 500MB ", 524'288'000},
                                           {"1.5gb", 1'610'612'736},
                                           {"1GB", 1'073'741'824},
                                           {"100", 100},
                                           {"100b", 100},
                                           {"0.5", 1},
                                           {"1 TB", std::nullopt},
                                           {"-1MB", std::nullopt},
                                           {"MB", std::nullopt},
                                           {"1e3", std::nullopt},
                                           {"inf", std::nullopt},
                                           {"1 k b", std::nullopt},
                                           {"99999999999999999999gb", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(RecordingArguments::sizeInBytes(c.text), c.bytes) << c.text;
    }
}

TEST(CliFormat, CountRateTrim) {
    EXPECT_EQ(CliFormat::count(0), "0");
    EXPECT_EQ(CliFormat::count(999), "999");
    EXPECT_EQ(CliFormat::count(1000), "1,000");
    EXPECT_EQ(CliFormat::count(1234567), "1,234,567");
    // Six digits split evenly into groups of three, where a separator could wrongly end up in
    // front.
    EXPECT_EQ(CliFormat::count(100000), "100,000");

    struct Rate {
        double x;
        const char* text;
    };
    // Below 10 one decimal is shown, from 10 on none. The choice is made before rounding, so 9.96
    // prints as 10.0 while 10 prints as 10. Exactly zero has no decimal, which sets it apart from
    // a small rate such as 0.04, and thousands are not separated as they are in count.
    for (const Rate& r : std::vector<Rate>{{0, "0 msg/s"},
                                           {2.3, "2.3 msg/s"},
                                           {0.04, "0.0 msg/s"},
                                           {9.96, "10.0 msg/s"},
                                           {10, "10 msg/s"},
                                           {10.6, "11 msg/s"},
                                           {1000, "1000 msg/s"},
                                           {12345.4, "12345 msg/s"}}) {
        EXPECT_EQ(CliFormat::rate(r.x), r.text) << r.x;
    }

    EXPECT_EQ(CliFormat::trim(5.0), "5");
    EXPECT_EQ(CliFormat::trim(0.25), "0.25");
    EXPECT_EQ(CliFormat::trim(-3.0), "-3");
    // 0.1 has no exact binary form, so printing too many digits would show the rounding error.
    EXPECT_EQ(CliFormat::trim(0.1), "0.1");
    EXPECT_EQ(CliFormat::trim(1e21), "1e+21");
}

TEST(CliFormat, Broker) {
    // One settings object is changed step by step, so each expectation also depends on the fields
    // set before it.
    MqttSettings s(QStringLiteral("broker.example"), QStringLiteral("c"), 1883);
    EXPECT_EQ(CliFormat::broker(s), "broker.example:1883 (MQTT 3.1.1)");
    s.useSsl = true;
    s.port = 8883;
    s.protocolVersion = MqttProtocolVersion::v5;
    s.clientCertificatePath = QStringLiteral("client.pem");
    EXPECT_EQ(CliFormat::broker(s), "tls://broker.example:8883 (MQTT 5, client certificate)");
    // Clearing the path must remove the note about the certificate and leave the rest as it was.
    s.clientCertificatePath = QString();
    EXPECT_EQ(CliFormat::broker(s), "tls://broker.example:8883 (MQTT 5)");
    s.clientCertificatePath = QStringLiteral("client.pem");
    s.useWebSockets = true;
    // With WebSockets the host name carries the path, so the port is printed after the path. The
    // certificate is set again above, yet it is not mentioned for this transport.
    s.hostname = QStringLiteral("broker.example/mqtt");
    s.port = 443;
    EXPECT_EQ(CliFormat::broker(s), "wss://broker.example/mqtt:443 (MQTT 5)");
    s.useSsl = false;
    EXPECT_EQ(CliFormat::broker(s), "ws://broker.example/mqtt:443 (MQTT 5)");
}

TEST(CliFormat, InstancesAndQos) {
    EXPECT_EQ(CliFormat::instances(1, 1), "1 instance");
    // The last number is first + count - 1, here 1 + 3 - 1 = 3. A count of one or zero shows no
    // range.
    EXPECT_EQ(CliFormat::instances(3, 1), QStringLiteral("3 instances ({n} = 1\u20133)"));
    EXPECT_EQ(CliFormat::instances(2, 5), QStringLiteral("2 instances ({n} = 5\u20136)"));
    // 64-bit numbers stay whole; a last number past them is not wrapped.
    EXPECT_EQ(CliFormat::instances(2, 3'000'000'000), QStringLiteral("2 instances ({n} = 3000000000\u20133000000001)"));
    // The last number would be one past the largest 64-bit value, so an ellipsis takes its place.
    EXPECT_EQ(CliFormat::instances(3, std::numeric_limits<qint64>::max() - 1),
              QStringLiteral("3 instances ({n} = 9223372036854775806\u2013\u2026)"));
    EXPECT_EQ(CliFormat::instances(5'000'000'000, 1), QStringLiteral("5000000000 instances ({n} = 1\u20135000000000)"));
    EXPECT_EQ(CliFormat::instances(0, 1), QStringLiteral("0 instances"));
    EXPECT_EQ(CliFormat::qos(MqttQos::atMostOnce, false), "QoS 0");
    EXPECT_EQ(CliFormat::qos(MqttQos::atLeastOnce, true), "QoS 1, retained");
    EXPECT_EQ(CliFormat::qos(MqttQos::exactlyOnce, false), "QoS 2");
}

TEST(CliNumber, OnlyFiniteDecimalNumbersInRange) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The range here is -1 to 1,000,000 and its upper end is included. 1e300 is a valid number
    // outside the range, while 1e400 is too large for a double at all; both are refused alike, as
    // are hexadecimal and a decimal comma.
    for (const Case& c : std::vector<Case>{{"12", 12.0},
                                           {" -0.5 ", -0.5},
                                           {"2.5e3", 2500.0},
                                           {".5", 0.5},
                                           {"1e6", 1e6},
                                           {"1e7", std::nullopt},
                                           {"-2", std::nullopt},
                                           {"inf", std::nullopt},
                                           {"Infinity", std::nullopt},
                                           {"nan", std::nullopt},
                                           {"1e300", std::nullopt},
                                           {"1e400", std::nullopt},
                                           {"0x10", std::nullopt},
                                           {"", std::nullopt},
                                           {"1,5", std::nullopt}}) {
        EXPECT_EQ(CliNumber::parse(c.text, -1, 1e6), c.value) << c.text;
    }
    EXPECT_EQ(CliNumber::parseInteger("1883", 1, 65535), 1883);
    EXPECT_EQ(CliNumber::parseInteger("+7", 1, 65535), 7);
    EXPECT_EQ(CliNumber::parseInteger("70000", 1, 65535), std::nullopt);
    // More digits than an integer type can hold must give no value, not one that wrapped around
    // into the range.
    EXPECT_EQ(CliNumber::parseInteger("99999999999999999999999", 1, 65535), std::nullopt);
    // Whole in value but written with a decimal point, which the integer form does not take.
    EXPECT_EQ(CliNumber::parseInteger("1.0", 1, 65535), std::nullopt);
}

}  // namespace cli_formats_test
