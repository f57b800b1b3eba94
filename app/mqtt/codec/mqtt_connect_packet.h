#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

#include <QByteArray>
#include <QString>
#include <optional>

class MqttByteReader;
class MqttByteWriter;

// The will of a CONNECT: the message the broker publishes when the
// connection ends without DISCONNECT.
struct MqttConnectWill {
    QString topic;
    QByteArray payload;
    quint8 qos = 1;
    bool retain = false;
    MqttProperties properties;  // MQTT 5 only
    bool operator==(const MqttConnectWill&) const = default;
};

// CONNECT: the first packet of every connection.
struct MqttConnectPacket {
    static constexpr MqttPacketType kType = MqttPacketType::connect;

    MqttProtocolLevel protocolLevel = MqttProtocolLevel::v311;
    bool cleanStart = true;
    quint16 keepAlive = 20;
    MqttProperties properties;  // MQTT 5 only
    QString clientId;
    std::optional<MqttConnectWill> will;
    std::optional<QString> username;
    std::optional<QByteArray> password;

    quint8 flags() const { return 0; }
    quint8 connectFlags() const;
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    // The protocol level comes from the packet itself.
    static MqttConnectPacket decode(MqttByteReader& reader, quint8 flags);
    // The trace line: never the password.
    QString describe() const;

    bool operator==(const MqttConnectPacket&) const = default;
};

// The CONNECT payload when there is a will: client identifier, will topic,
// then the will message as raw bytes (any bytes, zeros included) with a
// 2-byte length, then user name and password as the connect flags say. The
// flags are read when the payload is written, so flags set on the packet after
// the payload was made are honoured.
class BinaryWillPayload {
public:
    BinaryWillPayload(QString clientId, QString willTopic, QByteArray willMessage, std::optional<MqttProperties> willProperties = std::nullopt);

    qsizetype length(const MqttConnectPacket& packet) const;
    void write(MqttByteWriter& writer, const MqttConnectPacket& packet) const;

private:
    QString _clientId;
    QString _willTopic;
    QByteArray _willMessage;
    std::optional<MqttProperties> _willProperties;
};
