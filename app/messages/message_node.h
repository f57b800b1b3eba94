#pragma once

#include "app/messages/topic_stats.h"
#include "app/mqtt/received_mqtt_message.h"

#include <QString>
#include <memory>
#include <vector>

class MQTTMessageBuffer;
class MessageNodeIndex;

// One level of the topic tree. A node's full topic is the names from the
// first level below the root down to it, joined with "/". Children keep their
// order of creation; their names are unique among siblings.
class MessageNode {
public:
    MessageNode(QString name, ReceivedMqttMessagePtr message);
    ~MessageNode();
    MessageNode(const MessageNode&) = delete;
    MessageNode& operator=(const MessageNode&) = delete;

    const QString& name() const { return _name; }
    // The last message of exactly this topic; a node made on the way to a
    // deeper topic holds the message that made it until one of its own comes.
    const ReceivedMqttMessagePtr& message() const { return _message; }
    // Messages of exactly this topic since the buffer was last cleared; 0 for
    // a pure intermediate level. Eviction never lowers it.
    qint64 count() const { return _count; }
    const std::vector<std::unique_ptr<MessageNode>>& children() const { return _children; }
    const TopicStats& stats() const { return *_stats; }
    const MessageNode* parent() const { return _parent; }

    // The names from below the root to this node joined with "/".
    QString fullTopic() const;

    // A message of exactly this topic arrived.
    void messageReceived(const ReceivedMqttMessagePtr& message);

    // A mark that the buffer's owner keeps on a topic (the round in which it
    // last worked something out for the topic), so that it finds what it
    // knows of a message's topic without searching by the topic's text. 0 on
    // a new node; the buffer never reads it.
    quint64 ownerMark() const { return _ownerMark; }
    void setOwnerMark(quint64 mark) { _ownerMark = mark; }

    // Same name, message and count, the same statistics object (shared, so
    // it moves on with the original), no children.
    std::unique_ptr<MessageNode> clone() const;

private:
    friend class MQTTMessageBuffer;
    friend class MessageNodeIndex;

    MessageNode(QString name, ReceivedMqttMessagePtr message, std::shared_ptr<TopicStats> stats);

    // Appends a child and returns it; the caller keeps names unique.
    MessageNode* addChild(std::unique_ptr<MessageNode> child);

    // What a look-up and a store touch comes first.
    MessageNode* _parent = nullptr;
    QString _name;
    qint64 _count = 0;
    std::shared_ptr<TopicStats> _stats;
    ReceivedMqttMessagePtr _message;
    std::vector<std::unique_ptr<MessageNode>> _children;

    // The buffer's queue of this exact topic: sequence numbers of its oldest
    // and newest buffered message (-1: none), and the links of the buffer's
    // list of topics that have a queue, in order of creation.
    qint64 _queueHead = -1;
    qint64 _queueTail = -1;
    qint64 _queueLength = 0;
    MessageNode* _prevQueued = nullptr;
    MessageNode* _nextQueued = nullptr;
    quint64 _ownerMark = 0;
};
