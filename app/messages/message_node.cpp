/*
 * Builds, copies and takes apart the nodes of the topic tree. Parents own their children through
 * unique pointers, and children point back with a plain pointer that addChild sets and fullTopic
 * follows upward. Statistics are shared between a node and its clones.
 */
#include "app/messages/message_node.h"


MessageNode::MessageNode(QString name, ReceivedMqttMessagePtr message)
    : _name(std::move(name)), _stats(std::make_shared<TopicStats>()), _message(std::move(message)) {}

MessageNode::MessageNode(QString name, ReceivedMqttMessagePtr message, std::shared_ptr<TopicStats> stats)
    : _name(std::move(name)), _stats(std::move(stats)), _message(std::move(message)) {}

MessageNode::~MessageNode() {
    // Topics can be thousands of levels deep: take the subtree apart
    // without recursion.
    std::vector<std::unique_ptr<MessageNode>> pending = std::move(_children);
    while (!pending.empty()) {
        std::unique_ptr<MessageNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->_children) pending.push_back(std::move(child));
        // The emptied node is destroyed at the end of this round with no children left, so its own
        // destructor has nothing to descend into.
        node->_children.clear();
    }
}

QString MessageNode::fullTopic() const {
    std::vector<const QString*> names;
    qsizetype length = 0;
    // Stops at the node without a parent, so the root's name is left out and the root itself
    // yields an empty topic.
    for (const MessageNode* n = this; n && n->_parent; n = n->_parent) {
        names.push_back(&n->_name);
        length += n->_name.size() + 1;
    }
    QString topic;
    topic.reserve(length);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) topic += u'/';
        topic += **it;
    }
    return topic;
}

void MessageNode::messageReceived(const ReceivedMqttMessagePtr& message) {
    _message = message;
    ++_count;
    _stats->add(message->receivedOn, message->payload.size(), message->retain);
}

// The parent, the queue links and the owner mark start at their defaults, so the copy belongs to
// no tree or queue.
std::unique_ptr<MessageNode> MessageNode::clone() const {
    std::unique_ptr<MessageNode> copy(new MessageNode(_name, _message, _stats));
    copy->_count = _count;
    return copy;
}

// The returned pointer stays valid when the vector grows, because only the owning pointers move.
MessageNode* MessageNode::addChild(std::unique_ptr<MessageNode> child) {
    child->_parent = this;
    _children.push_back(std::move(child));
    return _children.back().get();
}
