#pragma once

#include "app/common/utils/date_time.h"
#include "app/messages/mqtt_message_buffer.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_registry.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a protocol's live view (the fleet, the Sparkplug B state) reads from
// and asks of the topic viewer that owns it: the buffered messages, the
// profiles, a message's payload as a protocol reads it, the selection of a
// message, the time that ages are measured against and the connection to
// publish commands on. The viewer implements it; the live views never see
// the viewer itself.
class LiveViewHost {
public:
    virtual ~LiveViewHost() = default;

    virtual const MQTTMessageBuffer& messageBuffer() const = 0;
    virtual const ProtocolRegistry& registry() const = 0;
    // The message's payload as a protocol state reads it: decoded afresh
    // unless a decoded copy is cached already; it caches none.
    virtual ProtocolData protocolDataOnce(const ReceivedMqttMessagePtr& message) = 0;
    virtual const ReceivedMqttMessagePtr& selectedMessage() const = 0;
    // Selects a message; a chart series given becomes the one charted for
    // messages of its kind.
    virtual void selectMessage(ReceivedMqttMessagePtr message, const std::optional<QString>& chartSeries = std::nullopt) = 0;
    // When ages and rates are measured.
    virtual DateTime statsReference() const = 0;
    virtual bool isLive() const = 0;
    // A live source on a connected main connection.
    virtual bool canPublish() const = 0;
    // Hands a message to the live connection (QoS 0, not retained); throws
    // when it cannot.
    virtual void publish(const QString& topic, const QByteArray& payload) = 0;
};
