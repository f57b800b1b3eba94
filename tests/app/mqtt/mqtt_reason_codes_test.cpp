/*
 * Checks how MQTT reason codes become text for people. The first test hands camel-case names
 * straight to the formatter, which splits them into words and adds the value in hex and the
 * broker's own reason where they are given. The second goes the whole way, from a number through
 * the table of one packet type to a name and on to the text, and expects no text where the table
 * has no entry.
 */
#include "app/mqtt/mqtt_reason_codes.h"

#include <gtest/gtest.h>

namespace mqtt_reason_codes_test {

TEST(DescribeReasonCode, SpellsOutTheNameAndAddsValueAndReason) {
    struct Case {
        QString name;
        std::optional<int> value;
        std::optional<QString> reason;
        QString text;
    };
    // An empty reason must read like a missing one, without a trailing ": ". An empty name still
    // leaves the space before the value, and 0x100 shows that values are not cut to one byte.
    const Case cases[] = {
        {"badUsernameOrPassword", 4, {}, "Bad username or password (0x04)"},
        {"connectionAccepted", 0, {}, "Connection accepted (0x00)"},
        {"grantedQos0", 0, {}, "Granted qos0 (0x00)"},
        {"sessionTakenOver", 0x8e, QStringLiteral("other client"), "Session taken over (0x8e): other client"},
        {"sessionTakenOver", 0x8e, QStringLiteral(""), "Session taken over (0x8e)"},
        {"notAuthorized", {}, {}, "Not authorized"},
        {"", 0x100, {}, " (0x100)"},
        {"qosNotSupported", 0x9b, {}, "Qos not supported (0x9b)"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeReasonCode(c.name, c.value, c.reason), c.text);
}

TEST(DescribeReasonCode, TheTablesOfBothVersions) {
    EXPECT_EQ(MqttReasonCodes::describe(MqttReasonCodes::connectReturnCodeName(5), 5), QStringLiteral("Not authorized (0x05)"));
    EXPECT_EQ(MqttReasonCodes::describe(MqttReasonCodes::connectReturnCodeName(3), 3), QStringLiteral("Broker unavailable (0x03)"));
    EXPECT_EQ(MqttReasonCodes::describe(MqttReasonCodes::connackName(0x87), 0x87), QStringLiteral("Not authorized (0x87)"));
    EXPECT_EQ(MqttReasonCodes::describe(MqttReasonCodes::subackName(0xa2), 0xa2), QStringLiteral("Wildcard subscriptions not supported (0xa2)"));
    EXPECT_EQ(MqttReasonCodes::describe(MqttReasonCodes::disconnectName(0x8b), 0x8b), QStringLiteral("Server shutting down (0x8b)"));
    // The missing name passes through describe() as "no text"; a bare number is not printed
    // instead.
    EXPECT_FALSE(MqttReasonCodes::describe(MqttReasonCodes::subackName(0x99), 0x99).has_value());
    EXPECT_FALSE(MqttReasonCodes::connectReturnCodeName(6).has_value());
}

}  // namespace mqtt_reason_codes_test
