#pragma once

#include "app/messages/mqtt_message_buffer.h"
#include "app/messages/topic_color.h"
#include "app/messages/topic_subscription.h"
#include "app/mqtt/received_mqtt_message.h"

#include <QObject>
#include <QString>
#include <vector>

// What every topic viewer reads: a buffer of messages with its tree, the
// subscriptions, the colour of each topic, and three events. The live viewer
// of the main connection is one source, a loaded range of a recording is
// another.
class MessageSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MessageSource() override = default;

    virtual MQTTMessageBuffer& messageBuffer() = 0;
    virtual std::vector<TopicSubscription> topicSubscriptions() const = 0;
    // Asked only for topics of buffered messages, which have a colour.
    virtual TopicColor getTopicColor(const QString& topic) const = 0;
    // True when the source receives broker traffic now.
    virtual bool isLive() const = 0;
    // True when the whole source is paused.
    virtual bool paused() const = 0;

Q_SIGNALS:
    // The subscriptions (for a recording: its filters) changed.
    void topicSubscriptionsChangedEvent();
    // Raised for every message after it was stored in the buffer.
    void messageReceivedEvent(const ReceivedMqttMessagePtr& message);
    // Raised after the buffer was emptied.
    void messagesClearedEvent();
};
