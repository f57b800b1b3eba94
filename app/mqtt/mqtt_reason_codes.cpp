/*
 * Turns the numeric codes a broker sends into names and into text for people to read. Each kind of
 * packet has its own constant table, because the same number can mean different things: 0x00 is
 * "success" in a CONNACK but "grantedQos0" in a SUBACK. The lookup functions search one table each
 * and return none for a code it lacks. describe() then takes such a name, together with its code,
 * and has describeReasonCode spell it out. Apart from the constant tables nothing is shared, so
 * calls need no order.
 */
#include "app/mqtt/mqtt_reason_codes.h"

#include <utility>

QString describeReasonCode(const QString& name, std::optional<int> value, const std::optional<QString>& reasonString) {
    QString out;
    out.reserve(name.size() + 16);
    // Only a capital after a lower-case letter or a digit starts a new word, so "grantedQos0"
    // becomes "granted qos0", while the later capitals of a run stay joined and unchanged. The
    // test i > 0 also keeps at(i - 1) within the string.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isUpper() && i > 0 && (name.at(i - 1).isLower() || name.at(i - 1).isDigit())) {
            out += QLatin1Char(' ');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    // An empty name has no first character to raise, hence the check.
    if (!out.isEmpty()) out[0] = out.at(0).toUpper();
    // Tests whether a value is present, not whether it is nonzero: 0 gives " (0x00)". The width of
    // 2 pads with a zero, so 4 gives "04".
    if (value) out += QStringLiteral(" (0x%1)").arg(*value, 2, 16, QLatin1Char('0'));
    // Appended after arg() has run, so a percent sign in the reason string stays as it is.
    if (reasonString && !reasonString->isEmpty()) out += QStringLiteral(": ") + *reasonString;
    return out;
}

namespace MqttReasonCodes {
namespace {

using Entry = std::pair<int, const char*>;

// N is deduced from the table, so an added entry is searched without any other change. The scan
// stops at the first match, so a code should stand only once in a table; the order of entries is
// otherwise free.
template <std::size_t N>
std::optional<QString> find(const Entry (&table)[N], int code) {
    for (const auto& [value, name] : table) {
        if (value == code) return QString::fromLatin1(name);
    }
    return std::nullopt;
}

// Numbered apart from the MQTT 5 codes: a refused login is 4 here and 0x86 in kConnack.
constexpr Entry kConnectReturnCodes[] = {
    {0, "connectionAccepted"}, {1, "unacceptedProtocolVersion"}, {2, "identifierRejected"},
    {3, "brokerUnavailable"},  {4, "badUsernameOrPassword"},      {5, "notAuthorized"},
};

constexpr Entry kConnack[] = {
    {0x00, "success"},
    {0x80, "unspecifiedError"},
    {0x81, "malformedPacket"},
    {0x82, "protocolError"},
    {0x83, "implementationSpecificError"},
    {0x84, "unsupportedProtocolVersion"},
    {0x85, "clientIdentifierNotValid"},
    {0x86, "badUsernameOrPassword"},
    {0x87, "notAuthorized"},
    {0x88, "serverUnavailable"},
    {0x89, "serverBusy"},
    {0x8a, "banned"},
    {0x8c, "badAuthenticationMethod"},
    {0x90, "topicNameInvalid"},
    {0x95, "packetTooLarge"},
    {0x97, "quotaExceeded"},
    {0x99, "payloadFormatInvalid"},
    {0x9a, "retainNotSupported"},
    {0x9b, "qosNotSupported"},
    {0x9c, "useAnotherServer"},
    {0x9d, "serverMoved"},
    {0x9f, "connectionRateExceeded"},
};

// The first three codes are successes that tell the granted QoS, so a nonzero code here is not by
// itself a failure.
constexpr Entry kSuback[] = {
    {0x00, "grantedQos0"},
    {0x01, "grantedQos1"},
    {0x02, "grantedQos2"},
    {0x11, "noSubscriptionExisted"},
    {0x80, "unspecifiedError"},
    {0x83, "implementationSpecificError"},
    {0x87, "notAuthorized"},
    {0x8f, "topicFilterInvalid"},
    {0x91, "packetIdentifierInUse"},
    {0x97, "quotaExceeded"},
    {0x9e, "sharedSubscriptionsNotSupported"},
    {0xa1, "subscriptionIdentifiersNotSupported"},
    {0xa2, "wildcardSubscriptionsNotSupported"},
};

// The codes of the acknowledgements of PUBLISH (PUBACK, PUBREC) and of
// PUBREL (PUBREL, PUBCOMP), in one table.
constexpr Entry kPuback[] = {
    {0x00, "success"},
    {0x10, "noMatchingSubscribers"},
    {0x80, "unspecifiedError"},
    {0x83, "implementationSpecificError"},
    {0x87, "notAuthorized"},
    {0x90, "topicNameInvalid"},
    {0x91, "packetIdentifierInUse"},
    {0x92, "packetIdentifierNotFound"},
    {0x97, "quotaExceeded"},
    {0x99, "payloadFormatInvalid"},
};

constexpr Entry kUnsuback[] = {
    {0x00, "success"},
    {0x11, "noSubscriptionExisted"},
    {0x80, "unspecifiedError"},
    {0x83, "implementationSpecificError"},
    {0x87, "notAuthorized"},
    {0x8f, "topicFilterInvalid"},
    {0x91, "packetIdentifierInUse"},
};

constexpr Entry kDisconnect[] = {
    {0x00, "normalDisconnection"},
    {0x04, "disconnectWithWillMessage"},
    {0x80, "unspecifiedError"},
    {0x81, "malformedPacket"},
    {0x82, "protocolError"},
    {0x83, "implementationSpecificError"},
    {0x87, "notAuthorized"},
    {0x89, "serverBusy"},
    {0x8b, "serverShuttingDown"},
    {0x8d, "keepAliveTimeout"},
    {0x8e, "sessionTakenOver"},
    {0x8f, "topicFilterInvalid"},
    {0x90, "topicNameInvalid"},
    {0x93, "receiveMaximumExceeded"},
    {0x94, "topicAliasInvalid"},
    {0x95, "packetTooLarge"},
    {0x96, "messageRateTooHigh"},
    {0x97, "quotaExceeded"},
    {0x98, "administrativeAction"},
    {0x99, "payloadFormatInvalid"},
    {0x9a, "retainNotSupported"},
    {0x9b, "qosNotSupported"},
    {0x9c, "useAnotherServer"},
    {0x9d, "serverMoved"},
    {0x9e, "sharedSubscriptionsNotSupported"},
    {0x9f, "connectionRateExceeded"},
    {0xa0, "maximumConnectTime"},
    {0xa1, "subscriptionIdentifiersNotSupported"},
    {0xa2, "wildcardSubscriptionsNotSupported"},
};

}  // namespace

std::optional<QString> connectReturnCodeName(int code) { return find(kConnectReturnCodes, code); }
std::optional<QString> connackName(int code) { return find(kConnack, code); }
std::optional<QString> subackName(int code) { return find(kSuback, code); }
std::optional<QString> disconnectName(int code) { return find(kDisconnect, code); }
std::optional<QString> pubackName(int code) { return find(kPuback, code); }
std::optional<QString> unsubackName(int code) { return find(kUnsuback, code); }

// The code is only printed, not looked up again, so it must be the one the name came from. With
// pubackName(0x97), 0x97 and "limit" the result is "Quota exceeded (0x97): limit". Without a name
// the reason string is dropped as well, and the caller has to supply its own text.
std::optional<QString> describe(const std::optional<QString>& name, int code, const std::optional<QString>& reasonString) {
    if (!name) return std::nullopt;
    return describeReasonCode(*name, code, reasonString);
}

}  // namespace MqttReasonCodes
