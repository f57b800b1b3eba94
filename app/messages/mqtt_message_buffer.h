#pragma once

#include "app/messages/message_filter.h"
#include "app/messages/message_group.h"
#include "app/messages/message_node.h"
#include "app/messages/message_node_index.h"
#include "app/mqtt/received_mqtt_message.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

// The bounded in-memory store behind a topic viewer. It keeps the messages
// three ways at once: one queue in arrival order, one queue per exact topic,
// and a tree of topic levels whose nodes carry per-topic statistics. Beyond
// `messageLimit` messages or `byteLimit` bytes the oldest messages are
// dropped; the tree keeps every topic it has seen.
//
// Storing costs a hash look-up per topic level (children are indexed by
// name, never scanned) and constant work per dropped message. A topic whose
// text is shared with an earlier message's (the receive path hands every
// message of a topic one text) is found through that text's identity,
// without reading it. The per-topic
// queues are links between the entries of the arrival queue, so a topic
// costs no allocation of its own beyond its tree node.
class MQTTMessageBuffer {
public:
    static constexpr qsizetype queryLimit = 2000;
    static constexpr qsizetype messageLimit = 100'000;
    static constexpr qint64 byteLimit = 209'715'200;
    // A clear of at least this many bytes hands the freed memory back to the
    // system.
    static constexpr qint64 kGiveBackBytes = qint64(1) << 20;

    MQTTMessageBuffer();
    ~MQTTMessageBuffer();
    MQTTMessageBuffer(const MQTTMessageBuffer&) = delete;
    MQTTMessageBuffer& operator=(const MQTTMessageBuffer&) = delete;

    // Stores one message, updates the tree, then drops the oldest messages
    // while the buffer is over one of its limits. Gives the tree node of the
    // message's topic (it stays until the next clear).
    MessageNode& storeMessage(ReceivedMqttMessagePtr message);
    // Asks the processor for the memory that storing these messages next
    // will touch (their topics' hints and nodes, the oldest messages they
    // push out), so that its misses overlap rather than each stalling the
    // store in turn. Changes nothing.
    void prefetchFor(const QList<ReceivedMqttMessagePtr>& messages) const;
    // Clears, then stores every message in order, without any limit.
    void storeAll(const std::vector<ReceivedMqttMessagePtr>& messages);
    // Stores one message without any limit: for a buffer being filled
    // piece by piece before it is taken over with takeContents.
    void append(ReceivedMqttMessagePtr message) { add(std::move(message)); }
    // Replaces this buffer's messages and topics with those of `filled` in
    // constant time, as storeAll of its messages would (the generation grows
    // and the root node stays); `filled` is left empty. Lets a long fill run
    // in slices on a buffer nobody reads, then show at once.
    void takeContents(MQTTMessageBuffer& filled);
    // Empties the queues, zeroes the byte and drop counts and removes every
    // topic below the root; the root node stays.
    void clear();

    // Grows by one on every clear (storeAll clears too): tree nodes seen
    // before a change of generation are gone, and the sequence numbers
    // below start over.
    qint64 generation() const { return _generation; }

    qsizetype length() const { return _size; }
    qint64 totalBytes() const { return _totalBytes; }
    qint64 droppedCount() const { return _droppedCount; }
    // All buffered messages, oldest first.
    std::vector<ReceivedMqttMessagePtr> arrivalQueue() const;
    // The buffered message at `index` in arrival order (0 = oldest).
    const ReceivedMqttMessagePtr& at(qsizetype index) const { return entryAt(_frontSeq + index).message; }

    // Every stored message gets the next sequence number, counted from 0
    // after each clear: the oldest buffered message has frontSequence(), the
    // next one stored will have endSequence(). Readers that follow the buffer
    // from refresh to refresh read only what was stored since; generation()
    // tells them when the numbering started over.
    qint64 frontSequence() const { return _frontSeq; }
    qint64 endSequence() const { return _frontSeq + _size; }
    // A buffered message by sequence number (frontSequence() ≤ seq < endSequence()).
    const ReceivedMqttMessagePtr& atSequence(qint64 seq) const { return entryAt(seq).message; }

    // The topics that have buffered messages, in the order their queues were
    // made.
    std::vector<QString> queuedTopics() const;
    qsizetype queuedTopicCount() const { return _queuedTopicCount; }
    // How often a message's topic had no other message held when it came:
    // grows by one for every topic new to the buffer (again after all its
    // messages were dropped) and never goes back, not even on clear. A reader
    // that classifies topics need only look at a message when this moved.
    qint64 topicsQueued() const { return _topicsQueued; }

    // Newest first, those the filter lets through (all without one), at most
    // `queryLimit`; the walk stops at the last one needed.
    std::vector<ReceivedMqttMessagePtr> getMessages(const MessageFilter* filter = nullptr) const;
    // getMessages cut into periods, newest group first.
    std::vector<MessageGroup> getGroupMessages(MessageGroupTimePeriod period, const MessageFilter* filter = nullptr) const;
    // Without a filter the live root; with one a pruned copy (a new empty
    // root when nothing is left).
    std::shared_ptr<const MessageNode> getMessagesTree(const MessageFilter* filter = nullptr) const;

    // The buffered messages of exactly this topic, newest first.
    std::vector<ReceivedMqttMessagePtr> getTopicMessages(QStringView topic) const;
    qsizetype getTopicMessageCount(QStringView topic) const;
    ReceivedMqttMessagePtr getLastMessageForTopic(QStringView topic) const;
    ReceivedMqttMessagePtr getLastMessage() const;
    // The buffered message of the same topic just older than `message`
    // (found by identity); none when there is none.
    ReceivedMqttMessagePtr getPreviousMessage(const ReceivedMqttMessagePtr& message) const;

    // The tree node of a topic, or none.
    const MessageNode* findNode(QStringView topic) const;
    const MessageNode& root() const { return *_root; }

    // Payload bytes plus the topic's length in UTF-16 code units.
    static qint64 sizeOf(const ReceivedMqttMessage& message) { return message.payload.size() + message.topic.size(); }

    // The begin of the period that holds the instant 1 µs before `time`, so
    // that a message exactly on a boundary belongs to the period ending there.
    static DateTime groupBeginTime(const DateTime& time, MessageGroupTimePeriod period);
    // Cuts messages (newest first) into periods, newest group first: a
    // message older than the current group's begin opens the next group,
    // whose begin follows from that message.
    static std::vector<MessageGroup> groupMessages(std::vector<ReceivedMqttMessagePtr> newestFirst,
                                                   MessageGroupTimePeriod period);

private:
    struct Entry {
        ReceivedMqttMessagePtr message;
        MessageNode* node = nullptr;
        qint64 prevInTopic = -1;  // sequence numbers
        qint64 nextInTopic = -1;
    };

    Entry& entryAt(qint64 seq) { return _ring[std::size_t((_head + (seq - _frontSeq)) & _mask)]; }
    const Entry& entryAt(qint64 seq) const { return _ring[std::size_t((_head + (seq - _frontSeq)) & _mask)]; }
    MessageNode& add(ReceivedMqttMessagePtr message);
    MessageNode* updateMessagesTree(const ReceivedMqttMessagePtr& message);

    // A topic's text as it was last seen, and its node. The hint holds the
    // text, so while it is there no other text can sit at that address: a
    // message whose topic has the same address and length has this topic,
    // known without reading the text, the node or its message (which a
    // busy tree no longer has in the processor's caches).
    struct TopicHint {
        QString text;
        MessageNode* node = nullptr;
    };
    // Open addressing by the text's address, at most half full, so a hint
    // is found in its own slot or the next few; grows up to kMaxTopicHints
    // and then starts over (topics are hinted again as they come). Emptied
    // whenever nodes go (clear, takeContents). Only texts of at most
    // kMaxHintedTopic code units are held (the receive path shares the
    // texts of short topics only), so the hints keep at most 32,768 texts
    // of 512 bytes alive that nothing else holds.
    static constexpr std::size_t kMinTopicHints = 1024;
    static constexpr std::size_t kMaxTopicHints = std::size_t(1) << 16;
    static constexpr qsizetype kMaxHintedTopic = 256;
    std::size_t hintSlot(const QChar* text) const {
        return (reinterpret_cast<std::uintptr_t>(text) * 0x9E3779B97F4A7C15ull >> 20) & (_topicHints.size() - 1);
    }
    void placeHint(TopicHint hint);
    MessageNode* hintedNode(const QString& topic) const;
    void hintNode(const QString& topic, MessageNode* node);
    void dropOldest();
    void growRing(std::size_t atLeast = 0);
    void unlinkQueuedTopic(MessageNode* node);

    // The arrival queue: a ring of entries; the oldest has sequence number
    // _frontSeq and sits at _head.
    std::vector<Entry> _ring;
    qint64 _mask = 0;
    qint64 _head = 0;
    qsizetype _size = 0;
    qint64 _frontSeq = 0;

    qint64 _totalBytes = 0;
    qint64 _droppedCount = 0;
    qint64 _generation = 0;

    std::shared_ptr<MessageNode> _root;
    MessageNodeIndex _index;
    std::vector<TopicHint> _topicHints;
    std::size_t _hintCount = 0;

    MessageNode* _firstQueued = nullptr;
    MessageNode* _lastQueued = nullptr;
    qsizetype _queuedTopicCount = 0;
    qint64 _topicsQueued = 0;
};
