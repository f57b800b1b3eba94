/*
 * Takes MQTT messages from the adapter into a buffer, announces them to listeners and keeps the
 * open project's subscriptions, topic colours and recent topics. Subscription edits change the
 * project, tell the adapter when it is connected, and end with an event that also makes the
 * settled colours out of date. While offline only the project changes; _onMqttConnected subscribes
 * to its list once a connection stands. Editing needs an open project and throws without one,
 * while reading then gives an empty list or black.
 */
#include "app/message_viewer/message_viewer.h"

#include "app/messages/message_node.h"
#include "app/model/project.h"
#include "app/mqtt/transport/heap_huge_pages.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"
#include "vlm_kit/src/service/service_registry.h"

namespace {

const TopicColor kBlack(0xFF000000u);

}  // namespace

MessageViewer::MessageViewer(QObject* parent)
    : MessageViewer(ServiceRegistry::instance().get<MqttAdapter>(), ServiceRegistry::instance().get<ProjectManager>(), parent) {}

MessageViewer::MessageViewer(MqttAdapter& mqttAdapter, ProjectManager& projectManager, QObject* parent)
    : MessageSource(parent), _mqttAdapter(mqttAdapter), _projectManager(projectManager) {
    // Each start sets the delay anew, so several clears in quick succession lead to one give-back
    // after the last.
    _giveBackLater.setSingleShot(true);
    _giveBackLater.setInterval(kGiveBackDelay);
    QObject::connect(&_giveBackLater, &QTimer::timeout, this, [] { HeapHugePages::giveBack(); });
    QObject::connect(&_projectManager, &ProjectManager::projectClosedEvent, this, [this] {
        _forgetTopicColors();
        clearMessages();
    });
    QObject::connect(this, &MessageSource::topicSubscriptionsChangedEvent, this, [this] { _forgetTopicColors(); });
    QObject::connect(&_mqttAdapter, &MqttAdapter::messagesArriving, this,
                     [this](const QList<ReceivedMqttMessagePtr>& batch) { _messageBuffer.prefetchFor(batch); });
    _mqttAdapter.onMessageReceived(this, [this](const ReceivedMqttMessagePtr& message) { _messageReceived(message); });
    _mqttAdapter.onConnected(this, [this] { _onMqttConnected(); });
}

Project* MessageViewer::_openProject() const { return _projectManager.currentProject().get(); }

Project& MessageViewer::_requireProject() const {
    Project* project = _openProject();
    if (!project) throw StateError(QStringLiteral("No project is open"));
    return *project;
}

std::vector<TopicSubscription> MessageViewer::topicSubscriptions() const {
    const Project* project = _openProject();
    return project ? project->topicSubscriptions : std::vector<TopicSubscription>{};
}

TopicColor MessageViewer::getTopicColor(const QString& topic) const {
    const Project* project = _openProject();
    if (!project) return kBlack;
    const TopicColor* color = project->topicColors.find(topic);
    return color ? *color : kBlack;
}

void MessageViewer::clearMessages() {
    // Read before the buffer is emptied, after which the total would no longer show what was held.
    const bool heldMuch = _messageBuffer.totalBytes() >= MQTTMessageBuffer::kGiveBackBytes;
    _messageBuffer.clear();
    Q_EMIT messagesClearedEvent();
    // The buffer handed back what it freed; the lists and the message shown
    // still hold messages until the views refresh, and the drawing holds
    // their rows until its next frame after that. Their memory, freed then,
    // would stay with the heap.
    if (heldMuch) _giveBackLater.start();
}

void MessageViewer::publishTopic(const QString& topic, const MqttAdapter::Payload& payload, MqttPayloadType payloadType, bool retain,
                                 std::optional<MqttQos> qos, const std::optional<MqttMessageProperties>& properties) {
    // A publish that cannot go out must not look like one that did.
    if (!_mqttAdapter.isConnected()) {
        throw VlmServiceException(QStringLiteral("Not connected to MQTT broker"), ServiceError::MqttNotConnected);
    }
    _mqttAdapter.publish(topic, payload, payloadType, retain, qos.value_or(MqttQos::atLeastOnce), properties);
    // Publishing works without a project, but _addRecentTopic throws without one, hence the check.
    if (_openProject()) _addRecentTopic(topic);
}

void MessageViewer::addTopicSubscription(const TopicSubscription& subscription) {
    Project& project = _requireProject();
    for (const TopicSubscription& existing : project.topicSubscriptions) {
        if (existing.topic == subscription.topic) {
            throw VlmServiceException(QStringLiteral("Trying to add duplicate topic '%1'").arg(subscription.topic), ServiceError::DuplicateTopic);
        }
    }
    // Reached only when no entry has this topic, which keeps topics unique;
    // togglePauseTopicSubscription depends on that.
    project.topicSubscriptions.push_back(subscription);
    project.topicColors.insert(subscription.topic, subscription.color);
    _addRecentTopic(subscription.topic);
    // While offline or with all topics paused, the entry is just stored; _onMqttConnected or
    // playAllTopics subscribes to it later.
    if (_mqttAdapter.isConnected() && !_pauseAll) _mqttAdapter.subscribeToTopic(subscription);
    Q_EMIT topicSubscriptionsChangedEvent();
}

void MessageViewer::removeTopicSubscription(const QString& topic) {
    Project& project = _requireProject();
    if (_mqttAdapter.isConnected()) _mqttAdapter.unSubscribeFromTopic(topic);
    std::erase_if(project.topicSubscriptions, [&](const TopicSubscription& s) { return s.topic == topic; });
    Q_EMIT topicSubscriptionsChangedEvent();
}

void MessageViewer::togglePauseTopicSubscription(const QString& topic) {
    Project& project = _requireProject();
    TopicSubscription* found = nullptr;
    int matches = 0;
    for (TopicSubscription& s : project.topicSubscriptions) {
        if (s.topic == topic) {
            found = &s;
            ++matches;
        }
    }
    // Checked before anything changes: with no match or with two, the throw leaves the project and
    // the broker as they were.
    if (matches != 1) {
        throw StateError(QStringLiteral("Expected exactly one subscription '%1', found %2").arg(topic).arg(matches));
    }
    found->paused = !found->paused;
    if (found->paused) {
        if (_mqttAdapter.isConnected()) _mqttAdapter.unSubscribeFromTopic(topic);
    } else if (!_pauseAll && _mqttAdapter.isConnected()) {
        // While all topics are paused, only the entry's own flag changes; playAllTopics reads it
        // later.
        _mqttAdapter.subscribeToTopic(*found);
    }
    Q_EMIT topicSubscriptionsChangedEvent();
}

// Leaves the entries' own paused flags alone, so playAllTopics can bring back just those not
// paused singly. With topics A and B, and B paused on its own, playing all subscribes to A and
// leaves B out.
void MessageViewer::pauseAllTopics() {
    Project& project = _requireProject();
    _pauseAll = true;
    for (const TopicSubscription& s : project.topicSubscriptions) {
        if (_mqttAdapter.isConnected()) _mqttAdapter.unSubscribeFromTopic(s.topic);
    }
    Q_EMIT topicSubscriptionsChangedEvent();
}

void MessageViewer::playAllTopics() {
    Project& project = _requireProject();
    _pauseAll = false;
    for (const TopicSubscription& s : project.topicSubscriptions) {
        if (!s.paused && _mqttAdapter.isConnected()) _mqttAdapter.subscribeToTopic(s);
    }
    Q_EMIT topicSubscriptionsChangedEvent();
}

void MessageViewer::_messageReceived(const ReceivedMqttMessagePtr& message) {
    MessageNode* node = &_messageBuffer.storeMessage(message);
    const qint64 generation = _messageBuffer.generation();
    Q_EMIT messageReceivedEvent(message);
    // A listener that emptied the buffer took the topic's node with it.
    if (_messageBuffer.generation() != generation) node = nullptr;
    Project* project = _openProject();
    if (!project) return;
    // Catches another open project, or a list whose length changed without the event; a change
    // that keeps the length must send the event to be noticed.
    if (project != _coloredFor || project->topicSubscriptions.size() != _coloredWithSubscriptions) {
        _forgetTopicColors();
        _coloredFor = project;
        _coloredWithSubscriptions = project->topicSubscriptions.size();
    }
    // The topic's node carries the round in which its colour was last set:
    // a topic seen before costs one comparison, not a look-up of its text.
    if (node && node->ownerMark() == _colorRound) return;
    const qsizetype best = TopicSubscription::bestMatchIndex(message->topic, project->topicSubscriptions);
    // The colour is stored under the message's own topic: if "sensors/a" best matches a red
    // subscription to "sensors/#", red goes under "sensors/a", where getTopicColor looks. A
    // negative index means no match and stores black.
    project->topicColors.insert(message->topic, best < 0 ? kBlack : project->topicSubscriptions[std::size_t(best)].color);
    // Without a node there is nothing to mark, so the topic's next message works its colour out
    // again.
    if (node) node->setOwnerMark(_colorRound);
}

// Outdates all marks at once without walking the nodes: those marked 5 no longer match round 6.
// Clearing _coloredFor sends the next message with an open project through the renewal in
// _messageReceived, which raises the round again, to 7, and then notes the project and its list
// size.
void MessageViewer::_forgetTopicColors() {
    // Every node marked so far is out of date; new nodes start at 0.
    ++_colorRound;
    _coloredFor = nullptr;
}

void MessageViewer::_onMqttConnected() {
    const Project* project = _openProject();
    if (!project || _pauseAll) return;
    // A copy: a listener of the adapter may change the list meanwhile.
    const std::vector<TopicSubscription> subscriptions = project->topicSubscriptions;
    for (const TopicSubscription& s : subscriptions) {
        if (s.paused) continue;
        // Asked again before each subscription, because the connection may end during the loop;
        // the next connect goes through the list from its start.
        if (!_mqttAdapter.isConnected()) break;
        _mqttAdapter.subscribeToTopic(s);
    }
}

void MessageViewer::_addRecentTopic(const QString& topic) {
    QStringList& recent = _requireProject().recentTopics;
    if (!recent.contains(topic)) recent.prepend(topic);
    // A known topic keeps its place and a new one goes to the front, so a call adds at most one
    // entry. Dropping one from the end therefore keeps a list within its limit.
    if (recent.size() > recentTopicLimit) recent.removeLast();
}
