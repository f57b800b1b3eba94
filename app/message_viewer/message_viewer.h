#pragma once

#include "app/messages/message_source.h"
#include "app/messages/mqtt_message_buffer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

class Project;
class ProjectManager;

// The live topic viewer of the main connection. Every message the adapter
// raises goes into the buffer, is raised again as messageReceivedEvent and
// colours its topic in the open project after the best matching
// subscription. The open project holds the subscriptions, topic colours and
// recent topics; this service changes them in memory and never saves.
//
// Lives for the whole run; registered after the adapter and the project
// manager, which it looks up in the service registry.
class MessageViewer : public MessageSource {
    Q_OBJECT

public:
    static constexpr qsizetype recentTopicLimit = 20;

    // Takes the adapter and the project manager from the service registry.
    explicit MessageViewer(QObject* parent = nullptr);
    MessageViewer(MqttAdapter& mqttAdapter, ProjectManager& projectManager, QObject* parent = nullptr);

    MQTTMessageBuffer& messageBuffer() override { return _messageBuffer; }
    // The open project's subscriptions; empty while none is open.
    std::vector<TopicSubscription> topicSubscriptions() const override;
    // The open project's colour of the topic; opaque black for a topic
    // without an entry and while no project is open.
    TopicColor getTopicColor(const QString& topic) const override;
    bool isLive() const override { return true; }
    bool paused() const override { return _pauseAll; }

    // Empties the buffer, then raises messagesClearedEvent. When the buffer
    // held much, the memory freed is handed back to the system at once, and
    // again kGiveBackDelay later for what the views held until then.
    void clearMessages();
    // Long enough for the views to show the emptied buffer (they refresh at
    // most every 500 ms) and for the drawing to let go of the rows they
    // showed.
    static constexpr std::chrono::milliseconds kGiveBackDelay{1500};
    // Publishes on the main connection (QoS 1 when none is given) and records
    // the topic as a recent topic. Throws VlmServiceException
    // (MqttNotConnected) when the main connection is down: nothing is sent
    // and no recent topic is recorded.
    void publishTopic(const QString& topic, const MqttAdapter::Payload& payload, MqttPayloadType payloadType, bool retain,
                      std::optional<MqttQos> qos = std::nullopt,
                      const std::optional<MqttMessageProperties>& properties = std::nullopt);

    // The operations below need an open project (StateError otherwise).
    // Throws VlmServiceException (DuplicateTopic) when a subscription with
    // the same filter text exists; nothing changes then.
    void addTopicSubscription(const TopicSubscription& subscription);
    // Removes every subscription with this filter text; its colour stays.
    void removeTopicSubscription(const QString& topic);
    // Pauses or resumes the one subscription with this filter text
    // (StateError when there is none or more than one).
    void togglePauseTopicSubscription(const QString& topic);
    void pauseAllTopics();
    void playAllTopics();

private:
    void _messageReceived(const ReceivedMqttMessagePtr& message);
    void _onMqttConnected();
    void _addRecentTopic(const QString& topic);
    void _forgetTopicColors();
    Project& _requireProject() const;
    Project* _openProject() const;

    MqttAdapter& _mqttAdapter;
    bool _pauseAll = false;
    ProjectManager& _projectManager;
    MQTTMessageBuffer _messageBuffer;
    // Hands back what the views freed after a clear (see clearMessages).
    QTimer _giveBackLater;
    // The round of the topic colours: a topic whose buffer node carries the
    // current round has its colour from the subscriptions as they are now, in
    // the project they were taken for, so a topic's colour is worked out
    // once, not for each of its messages, until the subscriptions change
    // (through this viewer, or in their count). Never 0, the mark of a node
    // that was never coloured.
    quint64 _colorRound = 1;
    const Project* _coloredFor = nullptr;
    std::size_t _coloredWithSubscriptions = 0;
};
