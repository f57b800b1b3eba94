#pragma once

#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/protocol_topic.h"

#include <QtGlobal>
#include <optional>

class MessageSource;
class ProtocolRegistry;

// Whether a topic viewer's buffer holds messages of the VDA 5050 fleet or
// of Sparkplug B, so that their views can be chosen: worked out from the
// buffer when first asked, turned on by the first arriving message of its
// profile, and forgotten when the buffer changes otherwise.
class ProtocolViewAvailability {
public:
    // Both outlive this object.
    ProtocolViewAvailability(MessageSource& source, const ProtocolRegistry& registry);

    bool canShowFleet();
    bool canShowSparkplug();
    // Looks at a message that has just been stored in the buffer.
    void noteArrival(const ReceivedMqttMessagePtr& message);
    // Works both out from the buffer again when next asked.
    void reset();

private:
    static bool _showsRobot(const std::optional<ProtocolTopic>& match);
    static bool _isSparkplug(const std::optional<ProtocolTopic>& match);

    MessageSource& _source;
    const ProtocolRegistry& _registry;
    std::optional<bool> _fleetSeen;
    std::optional<bool> _sparkplugSeen;
    qint64 _topicsClassified = -1;  // the buffer's topicsQueued() when a message was last classified
};
