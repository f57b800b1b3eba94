#include "app/message_viewer/message_viewer.h"

#include "message_fixtures.h"
#include "app/model/project.h"
#include "mosquitto_broker.h"
#include "shared_broker.h"
#include "app/project/project_manager.h"
#include "resident_memory.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"
#include "settings_sandbox.h"

#include <QProcess>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace message_viewer_test {

using test_messages::message;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

const TopicColor kRed(0xFFF44336u);
const TopicColor kBlue(0xFF2196F3u);
const TopicColor kGreen(0xFF4CAF50u);
const TopicColor kBlack(0xFF000000u);

TopicSubscription subscription(const QString& filter, TopicColor color = kRed, bool paused = false, MqttQos qos = MqttQos::atMostOnce) {
    TopicSubscription::Options options;
    options.color = color;
    options.paused = paused;
    return TopicSubscription(filter, qos, options);
}

void expectServiceError(const std::function<void()>& action, ServiceError code, const QString& text) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const VlmServiceException& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.message(), text);
    }
}

// A viewer on a real adapter and project manager, with what it raised.
class MessageViewerTest : public ::testing::Test {
protected:
    MessageViewerTest() : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) {
        QObject::connect(&viewer, &MessageSource::messageReceivedEvent, [this](const ReceivedMqttMessagePtr& m) {
            // Raised after the message was stored.
            EXPECT_EQ(viewer.messageBuffer().getLastMessage(), m);
            received.append(m);
        });
        QObject::connect(&viewer, &MessageSource::messagesClearedEvent, [this] { ++cleared; });
        QObject::connect(&viewer, &MessageSource::topicSubscriptionsChangedEvent, [this] { ++subscriptionsChanged; });
    }
    ~MessageViewerTest() override { runTask(adapter.disconnect()); }

    Project& open(std::vector<TopicSubscription> subscriptions = {}, const QString& host = QStringLiteral("127.0.0.1"), int port = 1883,
                  const QString& clientId = QStringLiteral("viewer")) {
        auto p = std::make_shared<Project>(MqttSettings(host, clientId, port), QStringLiteral("Viewer"));
        p->topicSubscriptions = std::move(subscriptions);
        EXPECT_TRUE(runTask(manager.openProject(p)));
        return *p;
    }
    Project& project() { return *manager.currentProject(); }
    // As the adapter raises a message of its connection.
    void deliver(const ReceivedMqttMessagePtr& m) { Q_EMIT adapter.messageReceivedEvent(m); }

    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
    QList<ReceivedMqttMessagePtr> received;
    int cleared = 0;
    int subscriptionsChanged = 0;
};

TEST_F(MessageViewerTest, TopicColourFollowsTheBestMatchingSubscription) {
    open({subscription("a/+", kRed), subscription("a/b", kBlue), subscription("a/#", kGreen)});
    struct Case {
        QString topic;
        TopicColor color;
    };
    const std::vector<Case> cases = {
        {"a/b", kBlue},     // exact before "+"
        {"a/c", kRed},      // "+" before "#"
        {"a", kGreen},      // "a/#" also matches its parent level
        {"a/c/d", kGreen},  // only "#"
        {"c", kBlack},      // nothing matches: opaque black
        {"$SYS/x", kBlack},
    };
    for (const auto& c : cases) deliver(message(c.topic));
    for (const auto& c : cases) {
        EXPECT_EQ(project().topicColors.value(c.topic), c.color) << c.topic.toStdString();
        EXPECT_EQ(viewer.getTopicColor(c.topic), c.color) << c.topic.toStdString();
    }
    // New topics go to the end of the map, in arrival order.
    EXPECT_EQ(project().topicColors.keys(), (std::vector<QString>{"a/b", "a/c", "a", "a/c/d", "c", "$SYS/x"}));
    EXPECT_EQ(viewer.messageBuffer().length(), qsizetype(cases.size()));
    EXPECT_EQ(received.size(), qsizetype(cases.size()));
    EXPECT_TRUE(manager.hasProjectChanged());

    // A change of the subscriptions recolours a topic with its next message.
    project().topicSubscriptions.push_back(subscription("c", kBlue));
    EXPECT_EQ(viewer.getTopicColor("c"), kBlack);
    deliver(message("c"));
    EXPECT_EQ(viewer.getTopicColor("c"), kBlue);
    EXPECT_EQ(project().topicColors.keys().back(), QStringLiteral("$SYS/x"));
}

TEST_F(MessageViewerTest, ReplacingASubscriptionRecoloursItsTopicsWithTheirNextMessage) {
    open({subscription("a/#", kBlue)});
    deliver(message("a/b"));
    deliver(message("a/b"));
    EXPECT_EQ(viewer.getTopicColor("a/b"), kBlue);
    // As many subscriptions as before, but another colour for the topic.
    viewer.removeTopicSubscription("a/#");
    viewer.addTopicSubscription(subscription("a/+", kGreen));
    EXPECT_EQ(viewer.getTopicColor("a/b"), kBlue);
    deliver(message("a/b"));
    EXPECT_EQ(viewer.getTopicColor("a/b"), kGreen);
    // Another project colours its topics from its own subscriptions.
    runTask(manager.closeProject());
    open({subscription("a/b", kRed)});
    deliver(message("a/b"));
    EXPECT_EQ(viewer.getTopicColor("a/b"), kRed);
}

TEST_F(MessageViewerTest, ATopicIsColouredAgainOnceTheBufferWasClearedOrTheSubscriptionsChanged) {
    open({subscription("a/#", kBlue)});
    deliver(message("a/b"));
    deliver(message("a/b"));
    EXPECT_EQ(viewer.getTopicColor("a/b"), kBlue);
    // The buffer starts over (its topics' nodes are new): the colour is
    // written again.
    project().topicColors.remove("a/b");
    viewer.clearMessages();
    deliver(message("a/b"));
    EXPECT_EQ(project().topicColors.value("a/b"), kBlue);
    project().topicColors.remove("a/b");
    viewer.addTopicSubscription(subscription("a/+", kGreen));
    deliver(message("a/b"));
    EXPECT_EQ(project().topicColors.value("a/b"), kGreen);
    // A topic whose messages were all dropped keeps its node, and its colour.
    for (qsizetype i = 0; i < MQTTMessageBuffer::messageLimit; ++i) deliver(message("c"));
    EXPECT_EQ(viewer.messageBuffer().getTopicMessageCount(u"a/b"), 0);
    deliver(message("a/b"));
    EXPECT_EQ(viewer.getTopicColor("a/b"), kGreen);
    EXPECT_EQ(viewer.getTopicColor("c"), kBlack);
}

TEST_F(MessageViewerTest, WithoutAProjectMessagesAreStoredButNotColoured) {
    deliver(message("a/b"));
    EXPECT_EQ(viewer.messageBuffer().length(), 1);
    EXPECT_EQ(received.size(), 1);
    EXPECT_TRUE(viewer.topicSubscriptions().empty());
    EXPECT_EQ(viewer.getTopicColor("a/b"), kBlack);
    EXPECT_TRUE(viewer.isLive());
    EXPECT_FALSE(viewer.paused());
}

TEST_F(MessageViewerTest, ClosingEmptiesTheBufferAlsoWithoutAProject) {
    deliver(message("a"));
    deliver(message("b/c"));
    runTask(manager.closeProject());
    EXPECT_EQ(viewer.messageBuffer().length(), 0);
    EXPECT_EQ(viewer.messageBuffer().root().children().size(), 0u);
    EXPECT_EQ(cleared, 1);

    open({subscription("#")});  // opening closes first (nothing open)
    EXPECT_EQ(cleared, 2);
    deliver(message("a"));
    runTask(manager.closeProject());
    EXPECT_EQ(viewer.messageBuffer().length(), 0);
    EXPECT_EQ(cleared, 3);
}

// A clear hands back at once what only the buffer held. What the views
// still held then (here the messages this fixture keeps, as a list being
// shown does until its next refresh) goes back to the system soon after
// they let go of it, even with blocks still in use between the payloads.
TEST_F(MessageViewerTest, MemoryTheViewsHeldAtAClearGoesBackOnceTheyLetGo) {
    const long before = test_support::currentResidentKiB();
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<char[]>> between;
    for (int i = 0; i < 40'000; ++i) {
        QByteArray payload(4096, Qt::Uninitialized);
        std::memset(payload.data(), 'a' + i % 26, std::size_t(payload.size()));
        deliver(message(QStringLiteral("load/%1").arg(i % 1000), payload));
        if (i % 1000 == 0) between.push_back(std::make_unique<char[]>(64));
    }
    const long full = test_support::currentResidentKiB();
    ASSERT_GT(full - before, 120 * 1024);
    viewer.clearMessages();
    EXPECT_EQ(viewer.messageBuffer().length(), 0);
    EXPECT_GT(test_support::currentResidentKiB() - before, 120 * 1024) << "nothing was held outside the buffer";
    received.clear();
    received.squeeze();
    long after = 0;
    const bool back = waitUntil(
        [&] {
            after = test_support::currentResidentKiB();
            return after - before < 30 * 1024;
        },
        20000);
    std::printf("[ figures  ] resident %ld MiB before, %ld MiB full, %ld MiB after the views let go\n", before / 1024,
                full / 1024, after / 1024);
    EXPECT_TRUE(back);
}

TEST_F(MessageViewerTest, AddingRefusesDuplicateFilterTexts) {
    open();
    viewer.addTopicSubscription(subscription("a/#", kBlue));
    expectServiceError([&] { viewer.addTopicSubscription(subscription("a/#", kGreen)); }, ServiceError::DuplicateTopic,
                       QStringLiteral("Trying to add duplicate topic 'a/#'"));
    ASSERT_EQ(project().topicSubscriptions.size(), 1u);
    EXPECT_EQ(project().topicSubscriptions[0].color, kBlue);
    EXPECT_EQ(subscriptionsChanged, 1);

    // Another filter text, though it matches the same topics.
    viewer.addTopicSubscription(subscription("$share/g/a/#", kGreen));
    EXPECT_EQ(project().topicSubscriptions.size(), 2u);
    // The filter text gets the subscription's colour and becomes a recent topic.
    EXPECT_EQ(project().topicColors.value("a/#"), kBlue);
    EXPECT_EQ(project().topicColors.value("$share/g/a/#"), kGreen);
    EXPECT_EQ(project().recentTopics, (QStringList{"$share/g/a/#", "a/#"}));
    EXPECT_EQ(subscriptionsChanged, 2);
}

TEST_F(MessageViewerTest, RemovingAndPausingOneWhileDisconnected) {
    open({subscription("a", kBlue), subscription("b"), subscription("b")});
    viewer.addTopicSubscription(subscription("c", kGreen));
    viewer.removeTopicSubscription("c");
    EXPECT_EQ(project().topicSubscriptions.size(), 3u);
    EXPECT_EQ(project().topicColors.value("c"), kGreen);  // the colour stays

    viewer.togglePauseTopicSubscription("a");
    EXPECT_TRUE(project().topicSubscriptions[0].paused);
    viewer.togglePauseTopicSubscription("a");
    EXPECT_FALSE(project().topicSubscriptions[0].paused);
    // Not exactly once in the list: the caller's error.
    EXPECT_THROW(viewer.togglePauseTopicSubscription("b"), StateError);
    EXPECT_THROW(viewer.togglePauseTopicSubscription("x"), StateError);

    viewer.removeTopicSubscription("b");  // every subscription of that text
    ASSERT_EQ(project().topicSubscriptions.size(), 1u);
    EXPECT_EQ(project().topicSubscriptions[0].topic, QStringLiteral("a"));

    viewer.pauseAllTopics();
    EXPECT_TRUE(viewer.paused());
    EXPECT_FALSE(project().topicSubscriptions[0].paused);  // own flags untouched
    viewer.playAllTopics();
    EXPECT_FALSE(viewer.paused());
    EXPECT_EQ(subscriptionsChanged, 7);
}

TEST_F(MessageViewerTest, OperationsOnTheProjectNeedOneOpen) {
    EXPECT_THROW(viewer.addTopicSubscription(subscription("a")), StateError);
    EXPECT_THROW(viewer.removeTopicSubscription("a"), StateError);
    EXPECT_THROW(viewer.togglePauseTopicSubscription("a"), StateError);
    EXPECT_THROW(viewer.pauseAllTopics(), StateError);
    EXPECT_THROW(viewer.playAllTopics(), StateError);
    EXPECT_EQ(subscriptionsChanged, 0);
}

TEST_F(MessageViewerTest, PublishingWhileDisconnectedFailsAndRecordsNoRecentTopic) {
    open();
    project().recentTopics = QStringList{"old"};
    runTask(manager.saveProject());
    expectServiceError([&] { viewer.publishTopic("t/1", QStringLiteral("on"), MqttPayloadType::string, false); },
                       ServiceError::MqttNotConnected, QStringLiteral("Not connected to MQTT broker"));
    EXPECT_EQ(project().recentTopics, QStringList{"old"});
    EXPECT_FALSE(manager.hasProjectChanged());
}

// The same viewer against a real mosquitto that logs every packet.
class MessageViewerBroker : public test_support::SharedBroker<MessageViewerBroker, MessageViewerTest> {
protected:

    // Opens a project on the broker with a client id of this test's own.
    Project& openOnBroker(const QString& clientId, std::vector<TopicSubscription> subscriptions) {
        _clientId = clientId;
        return open(std::move(subscriptions), MosquittoBroker::host(), _broker->tcpPort(), clientId);
    }
    void connect() {
        const Project& p = project();
        runTask(adapter.connect(p.mqttSettings));
    }
    // How often mosquitto logged `what` followed by this test's client id.
    int logged(const char* what) const {
        return int(_broker->log().count(QByteArray(what) + " " + _clientId.toUtf8() + "\n"));
    }
    // Waits until mosquitto has answered `count` subscriptions of this client.
    bool waitForSubacks(int count) const {
        return waitUntil([&] { return logged("Sending SUBACK to") >= count; }, 30000);
    }
    static void publish(const QString& topic, const QByteArray& payload, const QStringList& extra = {}) {
        std::unique_ptr<QProcess> pub(_broker->startClient(QStringLiteral("mosquitto_pub"), QStringList{"-t", topic, "-m", payload} + extra));
        ASSERT_TRUE(waitUntil([&] { return pub->state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    }

    QString _clientId;
};

TEST_F(MessageViewerBroker, PublishedMessagesLandInBufferTreeStatisticsAndColours) {
    // Filters that do not overlap, so that the broker delivers each message once.
    openOnBroker("viewer-traffic", {subscription("a/+", kRed), subscription("b/c", kBlue), subscription("x/#", kGreen)});
    connect();
    ASSERT_TRUE(waitForSubacks(3));

    publish("a/b", "one");
    publish("a/c", "two");
    publish("x/y/z", "three");
    publish("b/c", "four");
    publish("a/b", "five!");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 5; }, 30000));

    const MQTTMessageBuffer& buffer = viewer.messageBuffer();
    EXPECT_EQ(buffer.length(), 5);
    EXPECT_EQ(buffer.getTopicMessageCount(u"a/b"), 2);
    EXPECT_EQ(buffer.getLastMessageForTopic(u"a/b")->payload, QByteArray("five!"));
    EXPECT_EQ(buffer.getTopicMessages(u"a/b").back()->payload, QByteArray("one"));
    EXPECT_EQ(buffer.getLastMessage()->topic, QStringLiteral("a/b"));
    // Payload bytes plus topic lengths.
    EXPECT_EQ(buffer.totalBytes(), (3 + 3) + (3 + 3) + (5 + 5) + (3 + 4) + (3 + 5));

    // The tree in order of first arrival: a (b, c), x/y/z, b/c.
    ASSERT_EQ(buffer.root().children().size(), 3u);
    EXPECT_EQ(buffer.root().children()[0]->name(), QStringLiteral("a"));
    EXPECT_EQ(buffer.root().children()[1]->name(), QStringLiteral("x"));
    EXPECT_EQ(buffer.root().children()[2]->name(), QStringLiteral("b"));
    ASSERT_EQ(buffer.root().children()[0]->children().size(), 2u);
    const MessageNode* ab = buffer.findNode(u"a/b");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->count(), 2);
    EXPECT_EQ(ab->message()->payload, QByteArray("five!"));
    EXPECT_EQ(ab->stats().count, 2);
    EXPECT_EQ(ab->stats().bytes, 8);
    EXPECT_EQ(ab->stats().intervalCount, 1);
    const MessageNode* xyz = buffer.findNode(u"x/y/z");
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(xyz->fullTopic(), QStringLiteral("x/y/z"));
    EXPECT_EQ(xyz->stats().count, 1);
    EXPECT_EQ(buffer.findNode(u"x/y")->count(), 0);

    EXPECT_EQ(viewer.getTopicColor("a/b"), kRed);
    EXPECT_EQ(viewer.getTopicColor("a/c"), kRed);
    EXPECT_EQ(viewer.getTopicColor("x/y/z"), kGreen);
    EXPECT_EQ(viewer.getTopicColor("b/c"), kBlue);
    EXPECT_EQ(project().topicColors.keys(), (std::vector<QString>{"a/b", "a/c", "x/y/z", "b/c"}));
    EXPECT_TRUE(manager.hasProjectChanged());
}

TEST_F(MessageViewerBroker, PausingAllThenConnectingSubscribesNothing) {
    openOnBroker("viewer-paused", {subscription("p/1"), subscription("p/2", kRed, true), subscription("p/3")});
    viewer.pauseAllTopics();
    connect();
    // Resuming one while all are paused flips its flag and sends nothing.
    viewer.togglePauseTopicSubscription("p/2");
    EXPECT_FALSE(project().topicSubscriptions[1].paused);

    viewer.playAllTopics();
    ASSERT_TRUE(waitForSubacks(3));
    // The broker handles a client's packets in order: once a message on the
    // last filter arrives, every SUBSCRIBE this client sent has been seen.
    publish("p/3", "probe");
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 30000));
    EXPECT_EQ(logged("Received SUBSCRIBE from"), 3);
    const QByteArray log = _broker->log();
    for (const char* filter : {"\tp/1 (QoS 0)", "\tp/2 (QoS 0)", "\tp/3 (QoS 0)"}) EXPECT_EQ(log.count(filter), 1) << filter;
    EXPECT_FALSE(viewer.paused());
}

TEST_F(MessageViewerBroker, ConnectingSubscribesTheSubscriptionsThatAreNotPaused) {
    openOnBroker("viewer-connect", {subscription("q/1"), subscription("q/2", kRed, true)});
    connect();
    ASSERT_TRUE(waitForSubacks(1));
    publish("q/2", "not subscribed");
    publish("q/1", "subscribed");
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 30000));
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(received[0]->topic, QStringLiteral("q/1"));
    EXPECT_EQ(logged("Received SUBSCRIBE from"), 1);

    // Pausing the live one unsubscribes it; pausing all unsubscribes every one.
    viewer.togglePauseTopicSubscription("q/1");
    ASSERT_TRUE(waitUntil([&] { return logged("Sending UNSUBACK to") >= 1; }, 30000));
    viewer.pauseAllTopics();
    ASSERT_TRUE(waitUntil([&] { return logged("Sending UNSUBACK to") >= 3; }, 30000));
    // A subscription added while all are paused is not sent.
    viewer.addTopicSubscription(subscription("q/3"));
    viewer.playAllTopics();  // subscribes q/3 only: q/1 and q/2 are paused on their own
    ASSERT_TRUE(waitForSubacks(2));
    publish("q/3", "probe");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }, 30000));
    EXPECT_EQ(logged("Received SUBSCRIBE from"), 2);
    const QByteArray log = _broker->log();
    EXPECT_EQ(log.count("\tq/1 (QoS 0)"), 1);
    EXPECT_EQ(log.count("\tq/2 (QoS 0)"), 0);
    EXPECT_EQ(log.count("\tq/3 (QoS 0)"), 1);
}

TEST_F(MessageViewerBroker, PublishingKeepsTwentyRecentTopicsNewestFirst) {
    openOnBroker("viewer-publish", {subscription("r/#", kRed, false, MqttQos::exactlyOnce)});
    connect();
    ASSERT_TRUE(waitForSubacks(1));

    for (int i = 0; i < 21; ++i) viewer.publishTopic(QStringLiteral("r/%1").arg(i), QStringLiteral("m%1").arg(i), MqttPayloadType::string, false);
    QStringList newest;
    for (int i = 20; i >= 1; --i) newest << QStringLiteral("r/%1").arg(i);
    EXPECT_EQ(project().recentTopics, newest);
    viewer.publishTopic("r/5", QByteArray("\x00\x01", 2), MqttPayloadType::binary, false);
    EXPECT_EQ(project().recentTopics, newest);  // not moved to the front

    // Every publish reached the broker; without a QoS it goes with QoS 1.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 22; }, 30000));
    EXPECT_EQ(received[0]->payload, QByteArray("m0"));
    EXPECT_EQ(received[0]->qos, MqttQos::atLeastOnce);
    EXPECT_EQ(received[21]->payload, QByteArray("\x00\x01", 2));
}

}  // namespace message_viewer_test
