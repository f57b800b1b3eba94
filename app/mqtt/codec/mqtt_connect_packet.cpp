/*
 * Converts CONNECT to and from its body, whose optional fields carry no tags: the connect flags
 * alone tell which of them follow. Encoding therefore derives the flags from the optionals that
 * are set, and decoding checks the flags before it reads the fields in the same fixed order. A
 * packet with a will hands its whole payload to BinaryWillPayload; one without writes the payload
 * directly.
 */
#include "app/mqtt/codec/mqtt_connect_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

namespace {
constexpr quint8 kUsernameFlag = 0x80;
constexpr quint8 kPasswordFlag = 0x40;
constexpr quint8 kWillRetainFlag = 0x20;
constexpr quint8 kWillFlag = 0x04;
constexpr quint8 kCleanStartFlag = 0x02;
}  // namespace

// User name, password, a will with QoS 1 and clean start give 0x80 | 0x40 | 0x04 | 0x08 | 0x02 =
// 0xCE. A user name that is present but empty still sets its flag, and is then written as a zero
// length.
quint8 MqttConnectPacket::connectFlags() const {
    quint8 f = 0;
    if (username) f |= kUsernameFlag;
    if (password) f |= kPasswordFlag;
    if (will) {
        f |= kWillFlag;
        // QoS fills bits 3 and 4, so QoS 2 adds 0x10. Without the mask a value of 4 would spill
        // into the retain bit.
        f |= quint8((will->qos & 0x03) << 3);
        if (will->retain) f |= kWillRetainFlag;
    }
    if (cleanStart) f |= kCleanStartFlag;
    return f;
}

// The level passed in is ignored: the body announces the packet's own protocolLevel, and its
// layout has to match that.
void MqttConnectPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel) const {
    w.writeString(QStringLiteral("MQTT"));
    w.writeByte(quint8(protocolLevel));
    w.writeByte(connectFlags());
    w.writeUint16(keepAlive);
    const bool v5 = protocolLevel == MqttProtocolLevel::v5;
    if (v5) properties.write(w);
    if (will) {
        // On MQTT 5 even an empty set of will properties is written, because decode reads one
        // whenever there is a will; nullopt leaves the block out for 3.1.1.
        BinaryWillPayload payload(clientId, will->topic, will->payload,
                                  v5 ? std::optional<MqttProperties>(will->properties) : std::nullopt);
        payload.write(w, *this);
        return;
    }
    w.writeString(clientId);
    if (username) w.writeString(*username);
    if (password) w.writeBinary(*password);
}

MqttConnectPacket MqttConnectPacket::decode(MqttByteReader& r, quint8 flags) {
    if (flags != 0) throw MqttMalformedPacket(QStringLiteral("CONNECT with reserved flags set"));
    MqttConnectPacket p;
    if (r.readString() != QLatin1String("MQTT")) throw MqttMalformedPacket(QStringLiteral("CONNECT with an unknown protocol name"));
    const quint8 level = r.readByte();
    if (level != 4 && level != 5) throw MqttMalformedPacket(QStringLiteral("CONNECT with unsupported protocol level %1").arg(level));
    p.protocolLevel = MqttProtocolLevel(level);
    const quint8 f = r.readByte();
    if (f & 0x01) throw MqttMalformedPacket(QStringLiteral("CONNECT with the reserved flag set"));
    const bool hasWill = f & kWillFlag;
    const quint8 willQos = (f >> 3) & 0x03;
    // QoS 3 does not exist, and without a will both the QoS and retain bits must be zero: flags of
    // 0x08 alone are rejected.
    if (willQos == 3 || (!hasWill && (willQos != 0 || (f & kWillRetainFlag)))) {
        throw MqttMalformedPacket(QStringLiteral("CONNECT with invalid will flags"));
    }
    // Only MQTT 3.1.1 ties the password to a user name; MQTT 5 allows it alone.
    if (level == 4 && (f & kPasswordFlag) && !(f & kUsernameFlag)) {
        throw MqttMalformedPacket(QStringLiteral("CONNECT with a password but no user name"));
    }
    p.cleanStart = f & kCleanStartFlag;
    p.keepAlive = r.readUint16();
    const bool v5 = p.protocolLevel == MqttProtocolLevel::v5;
    if (v5) p.properties = MqttProperties::read(r);
    p.clientId = r.readString();
    if (hasWill) {
        MqttConnectWill will;
        // Will properties come before the topic, separate from the CONNECT properties read above.
        if (v5) will.properties = MqttProperties::read(r);
        will.topic = r.readString();
        will.payload = r.readBinary();
        will.qos = willQos;
        will.retain = f & kWillRetainFlag;
        p.will = std::move(will);
    }
    if (f & kUsernameFlag) p.username = r.readString();
    if (f & kPasswordFlag) p.password = r.readBinary();
    if (!r.atEnd()) throw MqttMalformedPacket(QStringLiteral("CONNECT with bytes after its payload"));
    return p;
}

QString MqttConnectPacket::describe() const {
    QString s = QStringLiteral("clientId=") + clientId + QStringLiteral(" level=") + QString::number(int(protocolLevel)) +
                (cleanStart ? QStringLiteral(" cleanStart=true") : QStringLiteral(" cleanStart=false")) + QStringLiteral(" keepAlive=") +
                QString::number(keepAlive);
    if (username) s += QStringLiteral(" username=") + *username;
    if (password) s += QStringLiteral(" password=<hidden>");
    if (will) {
        // The will message appears only as its size, since it can hold any bytes.
        s += QStringLiteral(" will={topic=") + will->topic + QStringLiteral(" qos=") + QString::number(will->qos) +
             (will->retain ? QStringLiteral(" retain=true") : QStringLiteral(" retain=false")) + QStringLiteral(" payload=") +
             QString::number(will->payload.size()) + QStringLiteral(" bytes}");
    }
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    return s;
}

BinaryWillPayload::BinaryWillPayload(QString clientId, QString willTopic, QByteArray willMessage,
                                     std::optional<MqttProperties> willProperties)
    : _clientId(std::move(clientId)),
      _willTopic(std::move(willTopic)),
      _willMessage(std::move(willMessage)),
      _willProperties(std::move(willProperties)) {}

// Measures by encoding the payload into a scratch writer, so the result always agrees with write,
// at the cost of a full encoding and with the same ArgumentError for oversized fields.
qsizetype BinaryWillPayload::length(const MqttConnectPacket& packet) const {
    MqttByteWriter w;
    write(w, packet);
    return w.size();
}

void BinaryWillPayload::write(MqttByteWriter& w, const MqttConnectPacket& packet) const {
    // The flags, user name and password come from the packet at this moment, while client
    // identifier and will are the copies taken at construction.
    const quint8 f = packet.connectFlags();
    w.writeString(_clientId);
    if (_willProperties) _willProperties->write(w);
    w.writeString(_willTopic);
    w.writeBinary(_willMessage);
    if ((f & kUsernameFlag) && packet.username) w.writeString(*packet.username);
    if ((f & kPasswordFlag) && packet.password) w.writeBinary(*packet.password);
}
