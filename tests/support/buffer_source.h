#pragma once

#include "app/messages/message_source.h"
#include "app/messages/mqtt_message_buffer.h"

namespace test_support {

// A message source over a buffer of its own, without a broker or a project:
// a loaded recording when not live, a live viewer's stand-in for the
// benchmarks. Every topic has the one colour given.
class BufferSource : public MessageSource {
public:
    explicit BufferSource(bool live = false, TopicColor color = TopicColor(0xFF000000u)) : _live(live), _color(color) {}

    MQTTMessageBuffer& messageBuffer() override { return buffer; }
    std::vector<TopicSubscription> topicSubscriptions() const override { return {}; }
    TopicColor getTopicColor(const QString&) const override { return _color; }
    bool isLive() const override { return _live; }
    bool paused() const override { return false; }

    MQTTMessageBuffer buffer;

private:
    bool _live;
    TopicColor _color;
};

}  // namespace test_support
