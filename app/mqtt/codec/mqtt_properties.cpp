/*
 * Converts an MQTT 5 property list between its wire bytes and an ordered list of records. One
 * static table gives each identifier its value type, and reading, writing and tracing switch on
 * that type to pick the record field that holds the value. read() checks identifiers, duplicates
 * and lengths while it fills the list. The add methods append without such checks, so a caller
 * building a list must match identifier and type itself. The getters scan the list in order.
 */
#include "app/mqtt/codec/mqtt_properties.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

#include <array>

namespace {

using T = MqttPropertyType;
using I = MqttPropertyId;

// A new property needs an enumerator and a row here, and the array size must equal the number of
// rows. A larger size would leave a zeroed row with a null name, which a look-up of identifier 0
// would match.
constexpr std::array<MqttPropertyInfo, 27> kProperties{{
    {I::payloadFormatIndicator, T::byte, "payloadFormatIndicator"},
    {I::messageExpiryInterval, T::fourByteInt, "messageExpiryInterval"},
    {I::contentType, T::utf8String, "contentType"},
    {I::responseTopic, T::utf8String, "responseTopic"},
    {I::correlationData, T::binaryData, "correlationData"},
    {I::subscriptionIdentifier, T::variableInt, "subscriptionIdentifier"},
    {I::sessionExpiryInterval, T::fourByteInt, "sessionExpiryInterval"},
    {I::assignedClientIdentifier, T::utf8String, "assignedClientIdentifier"},
    {I::serverKeepAlive, T::twoByteInt, "serverKeepAlive"},
    {I::authenticationMethod, T::utf8String, "authenticationMethod"},
    {I::authenticationData, T::binaryData, "authenticationData"},
    {I::requestProblemInformation, T::byte, "requestProblemInformation"},
    {I::willDelayInterval, T::fourByteInt, "willDelayInterval"},
    {I::requestResponseInformation, T::byte, "requestResponseInformation"},
    {I::responseInformation, T::utf8String, "responseInformation"},
    {I::serverReference, T::utf8String, "serverReference"},
    {I::reasonString, T::utf8String, "reasonString"},
    {I::receiveMaximum, T::twoByteInt, "receiveMaximum"},
    {I::topicAliasMaximum, T::twoByteInt, "topicAliasMaximum"},
    {I::topicAlias, T::twoByteInt, "topicAlias"},
    {I::maximumQos, T::byte, "maximumQos"},
    {I::retainAvailable, T::byte, "retainAvailable"},
    {I::userProperty, T::utf8StringPair, "userProperty"},
    {I::maximumPacketSize, T::fourByteInt, "maximumPacketSize"},
    {I::wildcardSubscriptionAvailable, T::byte, "wildcardSubscriptionAvailable"},
    {I::subscriptionIdentifierAvailable, T::byte, "subscriptionIdentifierAvailable"},
    {I::sharedSubscriptionAvailable, T::byte, "sharedSubscriptionAvailable"},
}};

// Precondition: the identifier has a row in kProperties, as every MqttPropertyId enumerator does.
const MqttPropertyInfo& infoOf(MqttPropertyId id) {
    const MqttPropertyInfo* info = mqttPropertyInfo(quint8(id));
    Q_ASSERT(info);
    return *info;
}

}  // namespace

// The result points into the static table, so it stays valid; null marks an unlisted number, which
// read() turns into an exception.
const MqttPropertyInfo* mqttPropertyInfo(quint8 id) {
    for (const auto& p : kProperties) {
        if (quint8(p.id) == id) return &p;
    }
    return nullptr;
}

// Serves all four integer types, since write() chooses the width. A string identifier passed here
// would go out as an empty text, because write() takes the field that the table's type names.
void MqttProperties::addInteger(MqttPropertyId id, quint32 value) {
    MqttProperty p;
    p.id = id;
    p.integer = value;
    _items.append(std::move(p));
}

void MqttProperties::addString(MqttPropertyId id, const QString& text) {
    MqttProperty p;
    p.id = id;
    p.text = text;
    _items.append(std::move(p));
}

void MqttProperties::addBinary(MqttPropertyId id, const QByteArray& bytes) {
    MqttProperty p;
    p.id = id;
    p.binary = bytes;
    _items.append(std::move(p));
}

void MqttProperties::addUserProperty(const QString& name, const QString& value) {
    MqttProperty p;
    p.id = MqttPropertyId::userProperty;
    p.text = name;
    p.value = value;
    _items.append(std::move(p));
}

// The first occurrence wins. nullopt means absent, so a property sent with the value 0 stays
// distinct from a missing one.
std::optional<quint32> MqttProperties::integer(MqttPropertyId id) const {
    for (const auto& p : _items) {
        if (p.id == id) return p.integer;
    }
    return std::nullopt;
}

std::optional<QString> MqttProperties::string(MqttPropertyId id) const {
    for (const auto& p : _items) {
        if (p.id == id) return p.text;
    }
    return std::nullopt;
}

std::optional<QByteArray> MqttProperties::binary(MqttPropertyId id) const {
    for (const auto& p : _items) {
        if (p.id == id) return p.binary;
    }
    return std::nullopt;
}

QList<quint32> MqttProperties::integers(MqttPropertyId id) const {
    QList<quint32> out;
    for (const auto& p : _items) {
        if (p.id == id) out.append(p.integer);
    }
    return out;
}

QList<MqttUserPropertyEntry> MqttProperties::userProperties() const {
    QList<MqttUserPropertyEntry> out;
    for (const auto& p : _items) {
        if (p.id == MqttPropertyId::userProperty) out.append({p.text, p.value});
    }
    return out;
}

MqttProperties MqttProperties::read(MqttByteReader& reader) {
    const quint32 length = reader.readVariableInt();
    // Checked before `end` is computed, so that the loop's bound lies within the packet.
    if (length > quint32(reader.remaining())) throw MqttMalformedPacket(QStringLiteral("Property length beyond the packet"));
    const qsizetype end = reader.position() + qsizetype(length);
    MqttProperties props;
    quint64 seen = 0;  // one bit per identifier below 64
    while (reader.position() < end) {
        const quint32 rawId = reader.readVariableInt();
        // The range test must come before the narrowing cast: 0x101 cut to quint8 would be 1 and
        // pass as payloadFormatIndicator.
        const MqttPropertyInfo* info = rawId < 0x80 ? mqttPropertyInfo(quint8(rawId)) : nullptr;
        if (!info) throw MqttMalformedPacket(QStringLiteral("Unknown property identifier 0x%1").arg(rawId, 2, 16, QLatin1Char('0')));
        // These two may repeat; integers() and userProperties() collect their occurrences.
        const bool repeatable = info->id == I::userProperty || info->id == I::subscriptionIdentifier;
        if (!repeatable) {
            // The shift stays below 64 because the table's highest identifier is 0x2a, bit 42. An
            // identifier of 64 or more would need a wider set.
            if (seen & (quint64(1) << rawId)) throw MqttMalformedPacket(QStringLiteral("Property %1 given twice").arg(QLatin1String(info->name)));
            seen |= quint64(1) << rawId;
        }
        MqttProperty p;
        p.id = info->id;
        switch (info->type) {
        case T::byte: p.integer = reader.readByte(); break;
        case T::twoByteInt: p.integer = reader.readUint16(); break;
        case T::fourByteInt: p.integer = reader.readUint32(); break;
        case T::variableInt: p.integer = reader.readVariableInt(); break;
        case T::utf8String: p.text = reader.readString(); break;
        case T::binaryData: p.binary = reader.readBinary(); break;
        case T::utf8StringPair:
            p.text = reader.readString();
            p.value = reader.readString();
            break;
        }
        props._items.append(std::move(p));
    }
    // The value reads above don't know `end`. With a length of 2, receiveMaximum takes one
    // identifier byte and two value bytes, stops one past `end` and is caught here.
    if (reader.position() != end) throw MqttMalformedPacket(QStringLiteral("Property runs past the property length"));
    return props;
}

void MqttProperties::write(MqttByteWriter& writer) const {
    // The length precedes the properties but is known only once they are encoded, so they go to a
    // separate writer first. A lone receiveMaximum makes 3 bytes, so 3 is written and then those
    // bytes; an empty list writes just the length 0.
    MqttByteWriter body;
    for (const auto& p : _items) {
        const MqttPropertyInfo& info = infoOf(p.id);
        body.writeVariableInt(quint8(p.id));
        switch (info.type) {
        // The casts here and below keep the low 8 or 16 bits, so the value added must fit its
        // type.
        case T::byte: body.writeByte(quint8(p.integer)); break;
        case T::twoByteInt: body.writeUint16(quint16(p.integer)); break;
        case T::fourByteInt: body.writeUint32(p.integer); break;
        case T::variableInt: body.writeVariableInt(p.integer); break;
        case T::utf8String: body.writeString(p.text); break;
        case T::binaryData: body.writeBinary(p.binary); break;
        case T::utf8StringPair:
            body.writeString(p.text);
            body.writeString(p.value);
            break;
        }
    }
    writer.writeVariableInt(quint32(body.size()));
    writer.writeBytes(body.bytes());
}

// Follows list order and shows other binary values in hex: the bytes 01 ff become "01ff".
QString MqttProperties::describe() const {
    QStringList parts;
    for (const auto& p : _items) {
        const MqttPropertyInfo& info = infoOf(p.id);
        QString value;
        switch (info.type) {
        case T::byte:
        case T::twoByteInt:
        case T::fourByteInt:
        case T::variableInt: value = QString::number(p.integer); break;
        case T::utf8String: value = p.text; break;
        case T::binaryData:
            // Authentication data is a secret, like the password.
            value = p.id == MqttPropertyId::authenticationData ? QStringLiteral("<hidden>") : QString::fromLatin1(p.binary.toHex());
            break;
        case T::utf8StringPair: value = p.text + QLatin1Char(':') + p.value; break;
        }
        parts.append(QLatin1String(info.name) + QLatin1Char('=') + value);
    }
    return parts.join(QStringLiteral(", "));
}
