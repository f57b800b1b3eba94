/*
 * Files each arriving message under the node of its topic, appends it to a ring, and trims the
 * ring from its oldest end. Storing goes through add, which gets the node from updateMessagesTree
 * and then links the new entry to the topic's previous one. These links are sequence numbers, not
 * slots, so they stay valid when the ring grows or wraps. Nodes own no entries: they hold the
 * first and last sequence number of their topic, and readers start there or at the ring's ends.
 * The index, the hints and the queued-topic list hold raw node pointers, so they must be emptied
 * or exchanged whenever the nodes are.
 */
#include "app/messages/mqtt_message_buffer.h"

#include "app/common/utils/floor_division.h"
#include "app/mqtt/transport/heap_huge_pages.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>

// The root has an empty name and no parent. It stands for no topic level: the first level of a
// topic is a child of it.
MQTTMessageBuffer::MQTTMessageBuffer() : _root(std::make_shared<MessageNode>(QString(), nullptr)) {}

MQTTMessageBuffer::~MQTTMessageBuffer() = default;

// The loop ends at the latest with an empty ring, when both counts are zero. A single message
// above byteLimit therefore pushes out everything, itself included. The reference is still good
// then, because dropping messages removes no nodes.
MessageNode& MQTTMessageBuffer::storeMessage(ReceivedMqttMessagePtr message) {
    MessageNode& node = add(std::move(message));
    while (_size > messageLimit || _totalBytes > byteLimit) dropOldest();
    return node;
}

// The result may exceed both limits; the next storeMessage would then drop entries until it fits
// again.
void MQTTMessageBuffer::storeAll(const std::vector<ReceivedMqttMessagePtr>& messages) {
    clear();
    // One allocation for the whole ring rather than a copy at every doubling.
    growRing(messages.size());
    for (const ReceivedMqttMessagePtr& message : messages) add(message);
}

void MQTTMessageBuffer::takeContents(MQTTMessageBuffer& filled) {
    if (&filled == this) return;
    // The root node keeps its identity (views hold it until the generation
    // moves); its children change hands. The index finds a root's children
    // whichever root object holds them.
    std::swap(_root->_children, filled._root->_children);
    // The children moved between two root objects but still point at their former root, so both
    // sets need their parent set anew.
    for (const auto& child : _root->_children) child->_parent = _root.get();
    for (const auto& child : filled._root->_children) child->_parent = filled._root.get();
    // The index must move with the children, since its slots point at those very nodes.
    std::swap(_index, filled._index);
    // These hints point at the nodes that now belong to `filled` and are about to be destroyed.
    std::vector<TopicHint>().swap(_topicHints);
    _hintCount = 0;
    std::swap(_ring, filled._ring);
    std::swap(_mask, filled._mask);
    std::swap(_head, filled._head);
    std::swap(_size, filled._size);
    std::swap(_frontSeq, filled._frontSeq);
    std::swap(_totalBytes, filled._totalBytes);
    std::swap(_droppedCount, filled._droppedCount);
    std::swap(_firstQueued, filled._firstQueued);
    std::swap(_lastQueued, filled._lastQueued);
    std::swap(_queuedTopicCount, filled._queuedTopicCount);
    // Every topic of the new contents was new to this buffer's readers.
    _topicsQueued += filled._topicsQueued;
    // The sequence numbers are those `filled` gave since its last clear.
    ++_generation;
    // Destroys the former contents of this buffer, which the swaps left in `filled`. It also drops
    // the hints of `filled`, which still point at nodes this buffer has taken over.
    filled.clear();
}

void MQTTMessageBuffer::clear() {
    // Read before the byte count is zeroed below.
    const bool heldMuch = _totalBytes >= kGiveBackBytes;
    // Swapping with an empty vector frees the ring's storage, which clear() on the vector would
    // keep.
    std::vector<Entry>().swap(_ring);
    _mask = 0;
    _head = 0;
    _size = 0;
    _frontSeq = 0;
    _totalBytes = 0;
    _droppedCount = 0;
    _firstQueued = _lastQueued = nullptr;
    _queuedTopicCount = 0;
    _index.clear();
    std::vector<TopicHint>().swap(_topicHints);
    _hintCount = 0;
    _root->_children.clear();
    ++_generation;
    // The payloads just freed lie between blocks still in use: without this
    // the heap keeps them, and a cleared buffer gives little back.
    if (heldMuch) HeapHugePages::giveBack();
}

MessageNode& MQTTMessageBuffer::add(ReceivedMqttMessagePtr message) {
    MessageNode* node = updateMessagesTree(message);
    // Must come before a reference to an entry is taken, as growing moves all entries. A ring
    // without storage passes this test too (0 == 0) and gets its first 16 slots here.
    if (_size == qsizetype(_ring.size())) growRing();

    const qint64 seq = _frontSeq + _size;
    ++_size;
    Entry& entry = entryAt(seq);
    entry.node = node;
    entry.nextInTopic = -1;
    // A negative tail means that the topic has no buffered message, either because it is new or
    // because dropOldest took its last one. It then joins the end of the queued-topic list, so a
    // topic that comes back loses its earlier place.
    if (node->_queueTail < 0) {
        entry.prevInTopic = -1;
        node->_queueHead = seq;
        node->_prevQueued = _lastQueued;
        node->_nextQueued = nullptr;
        if (_lastQueued) {
            _lastQueued->_nextQueued = node;
        } else {
            _firstQueued = node;
        }
        _lastQueued = node;
        ++_queuedTopicCount;
        ++_topicsQueued;
    } else {
        entry.prevInTopic = node->_queueTail;
        entryAt(node->_queueTail).nextInTopic = seq;
    }
    node->_queueTail = seq;
    ++node->_queueLength;
    // The size has to be taken before the message is moved into its entry. dropOldest subtracts
    // the same sizeOf, which keeps the total exact.
    _totalBytes += sizeOf(*message);
    entry.message = std::move(message);
    return *node;
}

MessageNode* MQTTMessageBuffer::hintedNode(const QString& topic) const {
    if (_topicHints.empty()) return nullptr;
    const QChar* text = topic.constData();
    const std::size_t mask = _topicHints.size() - 1;
    // Linear probing ends at the first empty slot; there is one because hintNode keeps at least
    // half the table free.
    for (std::size_t i = hintSlot(text);; i = (i + 1) & mask) {
        const TopicHint& hint = _topicHints[i];
        if (!hint.node) return nullptr;
        // The hint keeps its text alive and unchanged (a writer would get a
        // copy of its own), so the same address and length are the same text.
        if (hint.text.constData() == text && hint.text.size() == topic.size()) return hint.node;
    }
}

// Call only after hintedNode found nothing for this text, as no check for a duplicate is made.
// Equal topics with different text buffers each get a hint of their own, leading to the same node.
void MQTTMessageBuffer::hintNode(const QString& topic, MessageNode* node) {
    // Texts that the hints could not keep alive (raw data) or that would
    // cost much to keep are found by their levels.
    if (topic.size() > kMaxHintedTopic || !topic.data_ptr().isMutable()) return;
    // Keeps the table at most half full: 1024 slots take 512 hints, and the 513th (513 * 2 = 1026)
    // doubles the table to 2048. The slot depends on the table's size, so the old hints are placed
    // again, and placeHint counts them up from zero.
    if ((_hintCount + 1) * 2 > _topicHints.size()) {
        std::vector<TopicHint> old;
        old.swap(_topicHints);
        _hintCount = 0;
        if (old.size() < kMaxTopicHints) {
            _topicHints.resize(std::max(kMinTopicHints, old.size() * 2));
            for (TopicHint& hint : old) {
                if (hint.node) placeHint(std::move(hint));
            }
        } else {
            // Full of texts that no longer come: start over.
            _topicHints.resize(old.size());
        }
    }
    placeHint(TopicHint{topic, node});
}

void MQTTMessageBuffer::placeHint(TopicHint hint) {
    const std::size_t mask = _topicHints.size() - 1;
    std::size_t i = hintSlot(hint.text.constData());
    while (_topicHints[i].node) i = (i + 1) & mask;
    _topicHints[i] = std::move(hint);
    ++_hintCount;
}

void MQTTMessageBuffer::prefetchFor(const QList<ReceivedMqttMessagePtr>& messages) const {
    // An estimate that may be too high: with 99,990 messages held and 20 coming, 20 entries are
    // prefetched though the count limit drops only 10. Capping at _size keeps the passes on
    // entries that hold a message.
    const qsizetype n = messages.size();
    // About as many of the oldest go as come when the buffer is full.
    const qsizetype evicted = _size + n > messageLimit || _totalBytes > byteLimit / 8 * 7 ? std::min(n, _size) : 0;
    // Each pass reads what the one before asked for.
    for (qsizetype i = 0; i < n; ++i) {
        if (!_topicHints.empty()) __builtin_prefetch(&_topicHints[hintSlot(messages[i]->topic.constData())]);
        if (i < evicted) __builtin_prefetch(entryAt(_frontSeq + i).message.get());
    }
    // The nodes found here are read again by the next pass, not looked up again.
    QVarLengthArray<const MessageNode*, 512> nodes(n);
    for (qsizetype i = 0; i < n; ++i) {
        const MessageNode* node = hintedNode(messages[i]->topic);
        nodes[i] = node;
        if (node) {
            __builtin_prefetch(node);
            // A node reaches beyond one 64-byte cache line, so the next one is asked for as well.
            __builtin_prefetch(reinterpret_cast<const char*>(node) + 64);
        }
        if (i < evicted) {
            const Entry& entry = entryAt(_frontSeq + i);
            __builtin_prefetch(entry.node);
            // The heap's header of the payload, which freeing it reads
            // (an address only: nothing is read through it here).
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(entry.message->payload.constData()) - 24));
        }
    }
    // Comes last because reading the two pointers needs the node itself, which the second pass
    // requested.
    for (const MessageNode* node : nodes) {
        if (node) {
            __builtin_prefetch(node->_stats.get());
            __builtin_prefetch(reinterpret_cast<const char*>(node->_stats.get()) + 64);
            __builtin_prefetch(node->_message.get());
        }
    }
}

// Walks the topic level by level and creates the nodes that are lacking. Empty levels count:
// "a//b" gives "a", "" and "b", and "a/" gives "a" and "". Only the node of the last level gets
// messageReceived, so a message on "a/b" is not reported to "a".
MessageNode* MQTTMessageBuffer::updateMessagesTree(const ReceivedMqttMessagePtr& message) {
    const QString& topic = message->topic;
    if (MessageNode* known = hintedNode(topic)) {
        known->messageReceived(message);
        return known;
    }
    MessageNode* node = _root.get();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype slash = topic.indexOf(u'/', pos);
        const QStringView level = slash < 0 ? QStringView(topic).mid(pos) : QStringView(topic).mid(pos, slash - pos);
        MessageNode* child = _index.find(node, level);
        if (!child) {
            // A one-level topic shares the message's text as its name, when
            // the text owns its characters.
            QString name = pos == 0 && slash < 0 && topic.data_ptr().isMutable() ? topic : level.toString();
            child = node->addChild(std::make_unique<MessageNode>(std::move(name), message));
            _index.insert(child);
        }
        if (slash < 0) {
            child->messageReceived(message);
            hintNode(topic, child);
            return child;
        }
        node = child;
        pos = slash + 1;
    }
}

// Needs a buffer that is not empty. The oldest entry overall is also the oldest of its topic, so
// only the head of the topic's queue changes. The new head's back link becomes -1, which stops
// backward walks before they reach a dropped entry.
void MQTTMessageBuffer::dropOldest() {
    Entry& entry = entryAt(_frontSeq);
    MessageNode* node = entry.node;
    node->_queueHead = entry.nextInTopic;
    if (entry.nextInTopic >= 0) {
        entryAt(entry.nextInTopic).prevInTopic = -1;
    } else {
        node->_queueTail = -1;
        unlinkQueuedTopic(node);
    }
    --node->_queueLength;
    _totalBytes -= sizeOf(*entry.message);
    ++_droppedCount;
    entry.message.reset();
    entry.node = nullptr;
    // The head and _frontSeq advance together, so every remaining sequence number still leads to
    // its slot. In a ring of 16, head 15 wraps to 0.
    _head = (_head + 1) & _mask;
    ++_frontSeq;
    --_size;
}

// Takes a topic without buffered messages out of the list that queuedTopics walks; its tree node
// stays.
void MQTTMessageBuffer::unlinkQueuedTopic(MessageNode* node) {
    if (node->_prevQueued) {
        node->_prevQueued->_nextQueued = node->_nextQueued;
    } else {
        _firstQueued = node->_nextQueued;
    }
    if (node->_nextQueued) {
        node->_nextQueued->_prevQueued = node->_prevQueued;
    } else {
        _lastQueued = node->_prevQueued;
    }
    node->_prevQueued = node->_nextQueued = nullptr;
    --_queuedTopicCount;
}

// The capacity is 16 times a power of two, as entryAt wraps with a bit mask: 5000 messages get
// 8192 slots.
void MQTTMessageBuffer::growRing(std::size_t atLeast) {
    std::size_t capacity = std::max<std::size_t>(16, _ring.size() * 2);
    while (capacity < atLeast) capacity *= 2;
    std::vector<Entry> ring(capacity);
    // Straightens the ring: the oldest entry goes to slot 0. entryAt still needs the old _head,
    // _mask and storage here, so these change only afterwards.
    for (qsizetype i = 0; i < _size; ++i) ring[std::size_t(i)] = std::move(entryAt(_frontSeq + i));
    _ring.swap(ring);
    _head = 0;
    _mask = qint64(capacity) - 1;
}

std::vector<ReceivedMqttMessagePtr> MQTTMessageBuffer::arrivalQueue() const {
    std::vector<ReceivedMqttMessagePtr> out;
    out.reserve(std::size_t(_size));
    for (qsizetype i = 0; i < _size; ++i) out.push_back(entryAt(_frontSeq + i).message);
    return out;
}

std::vector<QString> MQTTMessageBuffer::queuedTopics() const {
    std::vector<QString> out;
    out.reserve(std::size_t(_queuedTopicCount));
    for (const MessageNode* node = _firstQueued; node; node = node->_nextQueued) out.push_back(node->fullTopic());
    return out;
}

std::vector<ReceivedMqttMessagePtr> MQTTMessageBuffer::getMessages(const MessageFilter* filter) const {
    std::vector<ReceivedMqttMessagePtr> out;
    for (qsizetype i = _size - 1; i >= 0 && qsizetype(out.size()) < queryLimit; --i) {
        const ReceivedMqttMessagePtr& message = entryAt(_frontSeq + i).message;
        if (!filter || filter->matches(message)) out.push_back(message);
    }
    return out;
}

// For a minute, 120,000,000 µs becomes 119,999,999, which floors to 60,000,000. Floor division
// also rounds instants before 1970 down, where plain division would round them towards zero.
DateTime MQTTMessageBuffer::groupBeginTime(const DateTime& time, MessageGroupTimePeriod period) {
    const qint64 t = time.microsecondsSinceEpoch() - 1;
    qint64 p = 0;
    switch (period) {
    case MessageGroupTimePeriod::second: p = 1'000'000; break;
    case MessageGroupTimePeriod::tenSeconds: p = 10'000'000; break;
    case MessageGroupTimePeriod::minute: p = 60'000'000; break;
    // Hours follow the local clock, because a zone may be offset from UTC by a part of an hour.
    case MessageGroupTimePeriod::hour: {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(floorDiv(t, 1000), Qt::LocalTime);
        const QDate date = local.date();
        return DateTime::local(date.year(), date.month(), date.day(), local.time().hour());
    }
    }
    return DateTime::fromMicrosecondsSinceEpoch(floorDiv(t, p) * p, false);
}

// The filter and queryLimit apply before the cut, so the oldest group may lack messages that are
// still buffered.
std::vector<MessageGroup> MQTTMessageBuffer::getGroupMessages(MessageGroupTimePeriod period, const MessageFilter* filter) const {
    return groupMessages(getMessages(filter), period);
}

std::vector<MessageGroup> MQTTMessageBuffer::groupMessages(std::vector<ReceivedMqttMessagePtr> newestFirst,
                                                           MessageGroupTimePeriod period) {
    std::vector<MessageGroup> groups;
    // By minutes, messages at 130 s, 125 s and 70 s give a group from 120 s with two messages and
    // one from 60 s with the last. Periods without messages get no group.
    for (ReceivedMqttMessagePtr& message : newestFirst) {
        if (groups.empty() || message->receivedOn.microsecondsSinceEpoch() < groups.back().beginTime.microsecondsSinceEpoch()) {
            groups.push_back(MessageGroup{{}, groupBeginTime(message->receivedOn, period)});
        }
        groups.back().messages.push_back(std::move(message));
    }
    return groups;
}

std::shared_ptr<const MessageNode> MQTTMessageBuffer::getMessagesTree(const MessageFilter* filter) const {
    if (!filter) return _root;

    // Depth first without recursion (topics may have thousands of levels):
    // a node's copy is kept when its own topic matches or a child was kept.
    // A node with messages of its own holds the last of them, so its full
    // topic is that message's topic.
    struct Frame {
        const MessageNode* node;
        std::unique_ptr<MessageNode> copy;
        std::size_t nextChild = 0;
    };
    const bool byTopic = filter->mode() == MessageFilterMode::topic;
    std::vector<Frame> stack;
    stack.push_back(Frame{_root.get(), _root->clone()});
    for (;;) {
        Frame& top = stack.back();
        if (top.nextChild < top.node->_children.size()) {
            const MessageNode* child = top.node->_children[top.nextChild++].get();
            // push_back may move the frames and leave `top` dangling, hence the restart of the
            // loop.
            stack.push_back(Frame{child, child->clone()});
            continue;
        }
        const MessageNode* node = top.node;
        // The topic's last message alone decides, even outside topic mode; older ones are not
        // tried. dropOldest leaves _message in place, so a topic can match after its buffered
        // messages are gone.
        const bool matched = node->_count > 0 && node->_message &&
                             (byTopic ? filter->matchesTopic(node->_message->topic) : filter->matches(node->_message));
        const bool keep = matched || !top.copy->_children.empty();
        std::unique_ptr<MessageNode> copy = std::move(top.copy);
        stack.pop_back();
        if (stack.empty()) {
            if (keep) return std::shared_ptr<const MessageNode>(std::move(copy));
            return std::make_shared<MessageNode>(QString(), nullptr);
        }
        if (keep) stack.back().copy->addChild(std::move(copy));
    }
}

// An empty topic does not give the root: it looks for a child of the root with an empty name, such
// as "/a" creates.
const MessageNode* MQTTMessageBuffer::findNode(QStringView topic) const {
    const MessageNode* node = _root.get();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype slash = topic.indexOf(u'/', pos);
        const QStringView level = slash < 0 ? topic.mid(pos) : topic.mid(pos, slash - pos);
        node = _index.find(node, level);
        if (!node || slash < 0) return node;
        pos = slash + 1;
    }
}

std::vector<ReceivedMqttMessagePtr> MQTTMessageBuffer::getTopicMessages(QStringView topic) const {
    std::vector<ReceivedMqttMessagePtr> out;
    const MessageNode* node = findNode(topic);
    if (!node) return out;
    out.reserve(std::size_t(node->_queueLength));
    for (qint64 seq = node->_queueTail; seq >= 0; seq = entryAt(seq).prevInTopic) out.push_back(entryAt(seq).message);
    return out;
}

qsizetype MQTTMessageBuffer::getTopicMessageCount(QStringView topic) const {
    const MessageNode* node = findNode(topic);
    return node ? qsizetype(node->_queueLength) : 0;
}

ReceivedMqttMessagePtr MQTTMessageBuffer::getLastMessageForTopic(QStringView topic) const {
    const MessageNode* node = findNode(topic);
    // The node outlives its queue, so finding it does not mean that a message is still buffered.
    if (!node || node->_queueTail < 0) return nullptr;
    return entryAt(node->_queueTail).message;
}

ReceivedMqttMessagePtr MQTTMessageBuffer::getLastMessage() const {
    if (_size == 0) return nullptr;
    return entryAt(_frontSeq + _size - 1).message;
}

// Walks back from the topic's newest message, so recent messages are found fast. One that was
// dropped costs a walk through the topic's whole queue and gives none.
ReceivedMqttMessagePtr MQTTMessageBuffer::getPreviousMessage(const ReceivedMqttMessagePtr& message) const {
    if (!message) return nullptr;
    const MessageNode* node = findNode(message->topic);
    if (!node) return nullptr;
    for (qint64 seq = node->_queueTail; seq >= 0;) {
        const Entry& entry = entryAt(seq);
        if (entry.message.get() == message.get()) return entry.prevInTopic >= 0 ? entryAt(entry.prevInTopic).message : nullptr;
        seq = entry.prevInTopic;
    }
    return nullptr;
}
