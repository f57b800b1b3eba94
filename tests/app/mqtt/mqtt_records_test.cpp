/*
 * Checks the plain records that the MQTT code passes around: connection settings, message
 * properties, broker information, a received message and the service exception. Most of it
 * concerns the settings' JSON form, which is read leniently for missing or null optional keys but
 * strictly for wrong types, and is written with its keys in a fixed order. No broker or event loop
 * takes part; each test builds a value, reads it back and compares.
 */
#include "app/mqtt/broker_info.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"

#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"
#include "test_values.h"

#include <gtest/gtest.h>

namespace mqtt_records_test {

using test_support::json;

TEST(MqttSettings, MissingKeysTakeTheirDefaultsAndAllFourteenAreWritten) {
    // These three keys are the required ones; every other key may be missing.
    const MqttSettings s = MqttSettings::fromJson(json(R"({"hostname": "h", "clientId": "c", "port": 1883})"));
    EXPECT_FALSE(s.useSsl);
    EXPECT_FALSE(s.useWebSockets);
    EXPECT_FALSE(s.username.has_value());
    EXPECT_FALSE(s.password.has_value());
    EXPECT_FALSE(s.caCertificatePath.has_value());
    EXPECT_EQ(s.protocolVersion, MqttProtocolVersion::v311);
    EXPECT_TRUE(s.cleanStart);
    EXPECT_EQ(s.sessionExpiryInterval, 0);
    // Compares the whole text, so the order of the keys counts as well as their values. Options
    // that are not set are written as null instead of being left out.
    EXPECT_EQ(s.toJson().dump(),
              R"({"hostname":"h","clientId":"c","port":1883,"username":null,"password":null,"useSsl":false,)"
              R"("useWebSockets":false,"caCertificatePath":null,"clientCertificatePath":null,"clientKeyPath":null,)"
              R"("clientKeyPassword":null,"protocolVersion":"v311","cleanStart":true,"sessionExpiryInterval":0})");
}

TEST(MqttSettings, NullsReadAsDefaultsAndNumbersLoseTheirFraction) {
    // A null for an optional key reads like a missing key, and a key that the reader does not know
    // is ignored, whatever its value.
    const MqttSettings s = MqttSettings::fromJson(json(
        R"({"hostname":"h","clientId":"c","port":8883.9,"useSsl":null,"protocolVersion":null,"cleanStart":null,)"
        R"("sessionExpiryInterval":59.5,"unknown":[1,2]})"));
    // Cut, not rounded: 8883.9 gives 8883, where rounding would give 8884.
    EXPECT_EQ(s.port, 8883);
    EXPECT_EQ(s.sessionExpiryInterval, 59);
    EXPECT_FALSE(s.useSsl);
    EXPECT_EQ(s.protocolVersion, MqttProtocolVersion::v311);
    EXPECT_TRUE(s.cleanStart);
}

TEST(MqttSettings, EveryFieldRoundTrips) {
    // The spaces around the password belong to it and must survive the round trip untrimmed.
    MqttSettings s(QStringLiteral("broker.local/mqtt"), QStringLiteral("ombrix-1"), 8884, QStringLiteral("user"),
                   QStringLiteral(" pass "));
    s.useSsl = true;
    s.useWebSockets = true;
    // Set but empty, which differs from not set: the JSON must hold "" here and not null, or the
    // comparison below fails.
    s.caCertificatePath = QStringLiteral("");
    s.clientCertificatePath = QStringLiteral("/c.pem");
    s.clientKeyPath = QStringLiteral("/k.pem");
    s.clientKeyPassword = QStringLiteral("kp");
    s.protocolVersion = MqttProtocolVersion::v5;
    s.cleanStart = false;
    s.sessionExpiryInterval = 3600;
    EXPECT_EQ(MqttSettings::fromJson(s.toJson()), s);
    EXPECT_EQ(s.copy(), s);
    EXPECT_EQ(s.copy().caCertificatePath, QStringLiteral(""));  // empty stays empty, not none

    // The other half of the rule: an option that was never set must not come out of copy() as an
    // empty text.
    MqttSettings bare(QStringLiteral("h"), QStringLiteral("c"), 1);
    EXPECT_FALSE(bare.copy().password.has_value());
}

TEST(MqttSettings, BadValuesFailTheRead) {
    // The first three each lack one required key. The others hold a value of the wrong JSON type,
    // and the last is an array where an object is expected. Nothing is converted: "1883" is no
    // port and true is no number.
    const std::vector<const char*> typeErrors = {
        R"({"clientId":"c","port":1})",
        R"({"hostname":"h","port":1})",
        R"({"hostname":"h","clientId":"c"})",
        R"({"hostname":"h","clientId":"c","port":"1883"})",
        R"({"hostname":5,"clientId":"c","port":1})",
        R"({"hostname":"h","clientId":"c","port":1,"useSsl":"yes"})",
        R"({"hostname":"h","clientId":"c","port":1,"password":42})",
        R"({"hostname":"h","clientId":"c","port":1,"protocolVersion":5})",
        R"({"hostname":"h","clientId":"c","port":1,"sessionExpiryInterval":true})",
        R"(["h","c",1])",
    };
    for (const char* text : typeErrors) EXPECT_THROW(MqttSettings::fromJson(json(text)), TypeError) << text;

    // A text of the right type but with an unknown value fails with ArgumentError instead of
    // TypeError, and its message lists the values that are accepted.
    try {
        MqttSettings::fromJson(json(R"({"hostname":"h","clientId":"c","port":1,"protocolVersion":"v6"})"));
        // Reached when nothing was thrown; without it a silent success would pass the test.
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("`v6` is not one of the supported values: v311, v5"));
    }
}

TEST(MqttSettings, CertificatesAndSetPaths) {
    MqttSettings s(QStringLiteral("h"), QStringLiteral("c"), 1);
    EXPECT_FALSE(s.hasCertificates());
    // A client key alone does not count as having certificates, and neither does an empty CA path.
    // Only when the CA path holds text does the answer change.
    s.clientKeyPath = QStringLiteral("/k.pem");
    EXPECT_FALSE(s.hasCertificates());
    s.caCertificatePath = QStringLiteral("");
    EXPECT_FALSE(s.hasCertificates());
    s.caCertificatePath = QStringLiteral("/ca.pem");
    EXPECT_TRUE(s.hasCertificates());
    EXPECT_FALSE(MqttSettings::isSet(std::nullopt));
    EXPECT_FALSE(MqttSettings::isSet(QString()));
    // Paths are not trimmed, so a single space counts as set.
    EXPECT_TRUE(MqttSettings::isSet(QStringLiteral(" ")));
}

TEST(MqttMessageProperties, IsEmpty) {
    MqttMessageProperties p;
    EXPECT_TRUE(p.isEmpty());
    // These three are set, but to empty values, and isEmpty() must treat them as if they were not
    // set.
    p.contentType = QString();
    p.responseTopic = QStringLiteral("");
    p.correlationData = QByteArray();
    EXPECT_TRUE(p.isEmpty());
    MqttMessageProperties utf8;
    utf8.payloadFormatUtf8 = true;
    EXPECT_FALSE(utf8.isEmpty());
    MqttMessageProperties sub;
    sub.subscriptionIdentifiers = {3};
    EXPECT_FALSE(sub.isEmpty());
    MqttMessageProperties expiry;
    // Zero is a real expiry interval, so here being set is what counts, unlike the empty texts
    // above.
    expiry.messageExpiryInterval = 0;
    EXPECT_FALSE(expiry.isEmpty());
}

TEST(BrokerInfo, Mqtt311AcceptanceCarriesOnlyItsReason) {
    const BrokerInfo info = BrokerInfo::forMqtt311();
    EXPECT_EQ(info.protocolVersion, MqttProtocolVersion::v311);
    EXPECT_EQ(info.reasonCode, QStringLiteral("Connection accepted (0x00)"));
    // Not known, which is something else than "no session present".
    EXPECT_FALSE(info.sessionPresent.has_value());
    EXPECT_TRUE(info.userProperties.isEmpty());
}

TEST(ReceivedMqttMessage, StampedWithLocalArrivalTime) {
    // Taken before the message is built, so that the stamp can't be earlier; it may be equal when
    // both fall in the same microsecond.
    const DateTime before = DateTime::now();
    ReceivedMqttMessage m;
    EXPECT_FALSE(m.receivedOn.isUtc());
    EXPECT_GE(m.receivedOn.microsecondsSinceEpoch(), before.microsecondsSinceEpoch());
    EXPECT_FALSE(m.properties.has_value());
}

TEST(VlmServiceException, CarriesMessageAndCode) {
    try {
        throw VlmServiceException(QStringLiteral("Not connected to MQTT broker"), ServiceError::MqttNotConnected);
    } catch (const VlmServiceException& e) {
        EXPECT_EQ(e.code(), ServiceError::MqttNotConnected);
        EXPECT_EQ(e.message(), QStringLiteral("Not connected to MQTT broker"));
        // Code that catches std::exception sees the same text through what().
        EXPECT_STREQ(e.what(), "Not connected to MQTT broker");
        EXPECT_EQ(serviceErrorName(e.code()), QStringLiteral("MqttNotConnected"));
    }
}

}  // namespace mqtt_records_test
