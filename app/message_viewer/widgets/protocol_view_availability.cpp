#include "app/message_viewer/widgets/protocol_view_availability.h"

#include "app/messages/message_source.h"
#include "app/protocol/protocol_registry.h"

ProtocolViewAvailability::ProtocolViewAvailability(MessageSource& source, const ProtocolRegistry& registry)
    : _source(source), _registry(registry) {}

bool ProtocolViewAvailability::_showsRobot(const std::optional<ProtocolTopic>& match) {
    // A VDA 5050 vehicle shows itself by its connection, state or
    // visualization topic.
    if (!match || !match->profile || match->profile->id() != QLatin1String("vda5050")) return false;
    return match->messageType == QLatin1String("connection") || match->messageType == QLatin1String("state") ||
           match->messageType == QLatin1String("visualization");
}

bool ProtocolViewAvailability::_isSparkplug(const std::optional<ProtocolTopic>& match) {
    return match && match->profile && match->profile->id() == QLatin1String("sparkplug");
}

void ProtocolViewAvailability::noteArrival(const ReceivedMqttMessagePtr& message) {
    // The flags move from false to true with the first message of their
    // profile. A topic's profile never changes, so only a topic new to the
    // buffer can turn a flag: the others were looked at when they came, or
    // when the flags were last worked out from the buffer.
    const auto& buffer = _source.messageBuffer();
    if ((_fleetSeen == false || _sparkplugSeen == false) && buffer.topicsQueued() != _topicsClassified) {
        _topicsClassified = buffer.topicsQueued();
        const auto match = _registry.match(message->topic);
        if (_fleetSeen == false && _showsRobot(match)) _fleetSeen = true;
        if (_sparkplugSeen == false && _isSparkplug(match)) _sparkplugSeen = true;
    }
}

void ProtocolViewAvailability::reset() {
    _fleetSeen.reset();
    _sparkplugSeen.reset();
}

bool ProtocolViewAvailability::canShowFleet() {
    if (!_fleetSeen) {
        const auto& buffer = _source.messageBuffer();
        _fleetSeen = false;
        for (qsizetype i = 0; i < buffer.length() && !*_fleetSeen; ++i) _fleetSeen = _showsRobot(_registry.match(buffer.at(i)->topic));
    }
    return *_fleetSeen;
}

bool ProtocolViewAvailability::canShowSparkplug() {
    if (!_sparkplugSeen) {
        const auto& buffer = _source.messageBuffer();
        _sparkplugSeen = false;
        for (qsizetype i = 0; i < buffer.length() && !*_sparkplugSeen; ++i)
            _sparkplugSeen = _isSparkplug(_registry.match(buffer.at(i)->topic));
    }
    return *_sparkplugSeen;
}
