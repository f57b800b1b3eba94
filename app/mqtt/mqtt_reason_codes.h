#pragma once

#include <QString>
#include <optional>

// The text of an MQTT return or reason code: the camel-case name spelt out
// ("badUsernameOrPassword" → "Bad username or password"), then " (0x04)" when
// the value is given, then ": " and the reason string when one is given.
QString describeReasonCode(const QString& name, std::optional<int> value, const std::optional<QString>& reasonString = std::nullopt);

// The camel-case names of the codes, or none for a code without a name.
namespace MqttReasonCodes {

std::optional<QString> connectReturnCodeName(int code);  // MQTT 3.1.1 CONNACK, 0…5
std::optional<QString> connackName(int code);            // MQTT 5 CONNACK
std::optional<QString> subackName(int code);             // MQTT 5 SUBACK
std::optional<QString> disconnectName(int code);         // MQTT 5 DISCONNECT
std::optional<QString> pubackName(int code);             // MQTT 5 PUBACK, PUBREC, PUBREL and PUBCOMP
std::optional<QString> unsubackName(int code);           // MQTT 5 UNSUBACK

// describeReasonCode of a named code with its value; none when it has no name.
std::optional<QString> describe(const std::optional<QString>& name, int code, const std::optional<QString>& reasonString = std::nullopt);

}  // namespace MqttReasonCodes
