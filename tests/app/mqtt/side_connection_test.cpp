/*
 * Drives an extra MQTT client that lives beside a project's own connection, and a publisher built
 * on an adapter, against a Mosquitto broker and against a TCP server that never answers.
 * Coroutines are run to their end with runTask(), and whatever arrives later through signals or
 * the broker's log is polled with waitUntil(). Reconnect waits go through ManualClock, so a test
 * decides when a delay is over instead of sleeping through it. SideEvents keeps the emitted
 * signals in order, which lets a test compare a whole outage with one list.
 */
#include "app/messages/topic_subscription.h"
#include "app/mqtt/side_connection.h"

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "app/service/service_error.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace side_connection_test {

using test_support::MosquittoBroker;
using test_support::pause;
using test_support::runTask;
using test_support::waitUntil;

// A clock under the test's control: it keeps every scheduled action, and the
// test runs them.
struct ManualClock {
    // The handle is a weak pointer: it turns null once the object given to the connection is
    // destroyed, and that is how a cancelled wait is told from one still pending.
    struct Entry {
        int delayMs;
        std::function<void()> action;
        QPointer<QObject> handle;
    };
    QList<Entry> entries;

    // The returned function keeps a pointer to this clock, so the clock has to outlive the
    // connection that uses it. The tests declare the clock first for that reason.
    SideConnection::Scheduler scheduler() {
        return [this](int delayMs, std::function<void()> action) {
            auto handle = std::make_unique<QObject>();
            // The raw pointer is taken while this function still owns the object; the return then
            // moves ownership to the caller, and the clock keeps no more than the weak reference.
            entries.append(Entry{delayMs, std::move(action), handle.get()});
            return handle;
        };
    }
    // Runs the latest action when it is still scheduled.
    bool fireLatest() {
        // False means that nothing was scheduled yet or that the latest wait was cancelled.
        if (entries.isEmpty() || !entries.last().handle) return false;
        // The action is copied because running it can schedule the next attempt, which appends to
        // the list and may move the stored functions in memory.
        auto action = entries.last().action;
        action();
        return true;
    }
    // Entries stay in the list after they ran or were cancelled, so this is the full history of
    // requested delays, oldest first.
    QList<int> delays() const {
        QList<int> out;
        for (const Entry& e : entries) out.append(e.delayMs);
        return out;
    }
};

// Records in the order of emission, across the different signals, so "disconnected" followed by
// "reconnecting" is checked as a sequence and not as two separate counts.
struct SideEvents {
    QStringList events;
    QList<QByteArray> payloads;
    QList<int> attemptsWhenReconnecting;
    explicit SideEvents(SideConnection& side) {
        QObject::connect(&side, &SideConnection::disconnectedEvent, [this] { events.append("disconnected"); });
        QObject::connect(&side, &SideConnection::reconnectingEvent, [this, &side] {
            events.append("reconnecting");
            // The attempt number is read inside the handler, since it moves on with the next
            // failure and could not be matched to its signal later.
            attemptsWhenReconnecting.append(side.reconnectAttempt());
        });
        QObject::connect(&side, &SideConnection::reconnectedEvent, [this] { events.append("reconnected"); });
        QObject::connect(&side, &SideConnection::messageReceivedEvent, [this](const ReceivedMqttMessagePtr& m) { payloads.append(m->payload); });
    }
};

// Folds the three outcomes of a connect into one text, with the prefix telling a deliberate close
// from a failure. The task comes by value, so a test can start it, do something else and hand it
// over afterwards.
QString closedOrError(QCoro::Task<> task) {
    try {
        runTask(std::move(task));
        return QStringLiteral("connected");
    } catch (const SideConnectionClosedError& e) {
        return QStringLiteral("closed: ") + e.message();
    } catch (const VlmServiceException& e) {
        return QStringLiteral("error: ") + e.message();
    }
}

MqttSettings settingsOf(const MosquittoBroker& broker, const QString& clientId) {
    return MqttSettings(MosquittoBroker::host(), clientId, broker.tcpPort());
}

TEST(SideConnection, SettingsForGiveAClientIdOfItsOwnAndLeaveTheProjectsSettingsAlone) {
    MqttSettings project(QStringLiteral("broker.example"), QStringLiteral("plant"), 8883, QStringLiteral("u"), QStringLiteral("p"));
    project.useSsl = true;
    project.caCertificatePath = QString();
    project.protocolVersion = MqttProtocolVersion::v5;
    project.cleanStart = false;
    project.sessionExpiryInterval = 600;
    const MqttSettings before = project;
    QSet<QString> ids;
    for (int i = 0; i < 20; ++i) {
        const MqttSettings side = SideConnection::settingsFor(project, QStringLiteral("sys"));
        // The suffix is four lower-case hex digits after the project's client id and the given
        // tag, for example "plant-sys-03af". The anchors rule out anything before or after.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^plant-sys-[0-9a-f]{4}$")).match(side.clientId).hasMatch()) << side.clientId.toStdString();
        EXPECT_TRUE(side.cleanStart);
        EXPECT_EQ(side.sessionExpiryInterval, 0);
        // The three fields that may differ are set back to the project's values, so a single
        // comparison of the whole settings covers every other compared field.
        MqttSettings rest = side;
        rest.clientId = project.clientId;
        rest.cleanStart = project.cleanStart;
        rest.sessionExpiryInterval = project.sessionExpiryInterval;
        EXPECT_EQ(rest, project);  // host, credentials, TLS, empty path and version as given
        ids.insert(side.clientId);
    }
    EXPECT_EQ(project, before);
    // Four hex digits give 65536 values, so 20 draws seldom repeat. Asking for more than 10 leaves
    // room for chance while a fixed suffix, which gives one id, fails.
    EXPECT_GT(ids.size(), 10);
}

TEST(SideConnection, CloseDuringTheFirstConnectEndsItWithTheClosedError) {
    QTcpServer silent;
    // The TCP connection succeeds but no MQTT answer follows, which keeps the connect pending
    // until the timer closes it. Port 0 lets the system pick a free one.
    silent.listen(QHostAddress::LocalHost, 0);
    SideConnection side(&MqttAdapter::create);
    QTimer::singleShot(200, &side, [&] { side.close(); });
    EXPECT_EQ(closedOrError(side.connect(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("c"), silent.serverPort()))),
              QStringLiteral("closed: The connection was closed while connecting"));
    EXPECT_EQ(side.adapter(), nullptr);
    // No timer is running this time: a closed connection stays closed, and a later connect ends
    // with the same error.
    EXPECT_EQ(closedOrError(side.connect(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("c"), silent.serverPort()))),
              QStringLiteral("closed: The connection was closed while connecting"));
}

// Each test gets a broker of its own, so sessions and retained messages of one test do not reach
// the next. The verbose log is needed because tests look for client ids in it.
class SideBroker : public ::testing::Test {
protected:
    void SetUp() override {
        MosquittoBroker::Options options;
        options.verboseLog = true;
        _broker = std::make_unique<MosquittoBroker>(options);
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use the
        // broker without checking it.
        ASSERT_TRUE(_broker->start()) << _broker->error().toStdString();
    }
    std::unique_ptr<MosquittoBroker> _broker;
};

TEST_F(SideBroker, CloseDuringTheFirstConnectWinsEvenWhenTheBrokerAccepts) {
    SideConnection side(&MqttAdapter::create);
    const MqttSettings s = SideConnection::settingsFor(settingsOf(*_broker, QStringLiteral("plant")), QStringLiteral("chk"));
    // The task starts running at this call, not when it is awaited, so the close below meets a
    // connect that is already under way.
    auto task = side.connect(s);
    side.close();
    EXPECT_EQ(closedOrError(std::move(task)), QStringLiteral("closed: The connection was closed while connecting"));
    EXPECT_EQ(side.adapter(), nullptr);
    pause(300);
    const QByteArray log = _broker->log();
    // Both outcomes are allowed. If the broker never saw the client there is nothing to check; if
    // it did, a disconnect has to follow, or a session would be left open behind the closed
    // object.
    if (log.contains("as " + s.clientId.toUtf8())) {
        EXPECT_TRUE(waitUntil([&] { return _broker->log().contains("Client " + s.clientId.toUtf8() + " disconnected"); }));
    }
}

TEST_F(SideBroker, AFailedFirstConnectPassesTheErrorAndDoesNotReconnect) {
    ManualClock clock;
    SideConnection side(&MqttAdapter::create);
    side.setScheduler(clock.scheduler());
    MqttSettings s = settingsOf(*_broker, QStringLiteral("plant"));
    // Replaces the running broker's port with one where nothing listens, so the connect fails.
    s.port = test_support::freeLoopbackPort();
    EXPECT_TRUE(closedOrError(side.connect(s)).startsWith(QStringLiteral("error: ")));
    EXPECT_EQ(side.adapter(), nullptr);
    pause(100);
    // Reconnecting belongs to a connection that was once up. After a failed first connect the
    // caller has the error and no wait may be scheduled.
    EXPECT_TRUE(clock.entries.isEmpty());
}

TEST_F(SideBroker, ReconnectsOnItsScheduleAfterABrokerRestartAndSubscribesAgain) {
    ManualClock clock;
    SideConnection side(&MqttAdapter::create);
    side.setScheduler(clock.scheduler());
    SideEvents events(side);
    const MqttSettings s = SideConnection::settingsFor(settingsOf(*_broker, QStringLiteral("plant")), QStringLiteral("sys"));
    runTask(side.connect(s));
    EXPECT_TRUE(_broker->log().contains("as " + s.clientId.toUtf8()));
    int ready = 0;
    // The callback runs at once on a live connection and again after each reconnect. Subscriptions
    // belong in it because the settings ask for a clean start, so the broker remembers none of
    // them.
    side.listen([&](MqttAdapter& adapter) {
        ++ready;
        adapter.subscribeToTopic(TopicSubscription(QStringLiteral("side/#"), MqttQos::atLeastOnce));
    });
    EXPECT_EQ(ready, 1);
    // Publishing before the broker has acknowledged the subscription could lose the message, as it
    // is not retained.
    ASSERT_TRUE(_broker->waitForSubacks(s.clientId));

    MqttAdapter publisherAdapter;
    MqttAdapterPublisher publisher(publisherAdapter);
    runTask(publisherAdapter.connect(settingsOf(*_broker, QStringLiteral("side-publisher"))));
    publisher.publish(QStringLiteral("side/a"), "before", MqttQos::atLeastOnce, false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return events.payloads.size() == 1; }));

    _broker->stop();
    ASSERT_TRUE(waitUntil([&] { return events.events.size() == 2; }));
    EXPECT_EQ(events.events, (QStringList{"disconnected", "reconnecting"}));
    for (int i = 0; i < 5; ++i) {  // every reconnect refused while the broker is down
        // The count is taken before firing, because the refused attempt appends the next wait.
        const auto scheduled = clock.entries.size();
        ASSERT_TRUE(clock.fireLatest());
        ASSERT_TRUE(waitUntil([&] { return clock.entries.size() > scheduled; }));
    }
    // The loss asks for the first second and the five refused attempts add one wait each, six in
    // all. The steps grow up to 30 seconds and then stay there.
    EXPECT_EQ(clock.delays(), (QList<int>{1000, 2000, 5000, 10000, 30000, 30000}));
    EXPECT_EQ(events.attemptsWhenReconnecting, (QList<int>{1, 2, 3, 4, 5, 6}));
    // One outage is reported as one disconnect, however many attempts fail in it.
    EXPECT_EQ(events.events.count("disconnected"), 1);
    EXPECT_EQ(side.reconnectAttempt(), 6);

    ASSERT_TRUE(_broker->restart()) << _broker->error().toStdString();
    ASSERT_TRUE(clock.fireLatest());
    ASSERT_TRUE(waitUntil([&] { return events.events.last() == QStringLiteral("reconnected"); }));
    EXPECT_EQ(ready, 2);
    EXPECT_FALSE(side.isReconnecting());
    // The log goes on across the restart: the second subscription of this client.
    ASSERT_TRUE(_broker->waitForSubacks(s.clientId, 2));
    // The publisher lost its own connection with the broker, so it has to connect again before it
    // can send.
    runTask(publisherAdapter.connect(settingsOf(*_broker, QStringLiteral("side-publisher"))));
    publisher.publish(QStringLiteral("side/b"), "after", MqttQos::atLeastOnce, false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return events.payloads.size() == 2; }));
    EXPECT_EQ(events.payloads.last(), QByteArray("after"));

    // A later loss starts again at one second; a close cancels the wait.
    const auto before = clock.entries.size();
    _broker->stop();
    ASSERT_TRUE(waitUntil([&] { return clock.entries.size() == before + 1; }));
    EXPECT_EQ(clock.entries.last().delayMs, 1000);
    const auto eventCount = events.events.size();
    side.close();
    // Closing destroyed the object that stood for the wait, so fireLatest() would refuse to run
    // this action.
    EXPECT_TRUE(clock.entries.last().handle.isNull());
    pause(100);
    EXPECT_EQ(events.events.size(), eventCount);
    side.close();  // again: nothing happens
}

TEST_F(SideBroker, WithoutReconnectALossIsReportedAndTheConnectionStaysDown) {
    ManualClock clock;
    SideConnection side(&MqttAdapter::create, false);
    side.setScheduler(clock.scheduler());
    SideEvents events(side);
    runTask(side.connect(SideConnection::settingsFor(settingsOf(*_broker, QStringLiteral("plant")), QStringLiteral("retained"))));
    // An empty callback is accepted: the side connection is listened to without any subscription.
    side.listen({});
    _broker->stop();
    ASSERT_TRUE(waitUntil([&] { return !events.events.isEmpty(); }));
    // Gives an unwanted reconnect time to show before the lists are compared.
    pause(100);
    EXPECT_EQ(events.events, QStringList{"disconnected"});
    EXPECT_TRUE(clock.entries.isEmpty());
}

TEST_F(SideBroker, ThePublisherSendsPropertiesOnlyOnMqtt5) {
    MqttAdapter receiver;
    QList<ReceivedMqttMessagePtr> got;
    QObject::connect(&receiver, &MqttAdapter::messageReceivedEvent, [&](const ReceivedMqttMessagePtr& m) { got.append(m); });
    MqttSettings rs = settingsOf(*_broker, QStringLiteral("pub-rx"));
    // The receiver speaks MQTT 5 in both rounds, so properties would be visible if the sender
    // passed them on.
    rs.protocolVersion = MqttProtocolVersion::v5;
    runTask(receiver.connect(rs));
    receiver.subscribeToTopic(TopicSubscription(QStringLiteral("port/#"), MqttQos::atLeastOnce));
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("pub-rx")));
    MqttMessageProperties props;
    props.contentType = QStringLiteral("application/octet-stream");
    for (MqttProtocolVersion version : {MqttProtocolVersion::v311, MqttProtocolVersion::v5}) {
        MqttAdapter adapter;
        MqttAdapterPublisher publisher(adapter);
        EXPECT_FALSE(publisher.isConnected());
        MqttSettings s = settingsOf(*_broker, QStringLiteral("pub-tx"));
        s.protocolVersion = version;
        runTask(adapter.connect(s));
        EXPECT_TRUE(publisher.isConnected());
        EXPECT_EQ(publisher.supportsProperties(), version == MqttProtocolVersion::v5);
        // The same properties are passed in both rounds. MQTT 3.1.1 has no place for them, so
        // there they are dropped and the message is still sent.
        publisher.publish(QStringLiteral("port/x"), QByteArray("\x01\x02", 2), MqttQos::atLeastOnce, true, props);
        runTask(adapter.disconnect());
        try {
            // Publishing without a connection throws at the call itself, even at the lowest
            // quality of service, where a loss would otherwise go unnoticed.
            publisher.publish(QStringLiteral("port/x"), "late", MqttQos::atMostOnce, false, std::nullopt);
            ADD_FAILURE() << "published while disconnected";
        } catch (const VlmServiceException& e) {
            EXPECT_EQ(e.code(), ServiceError::MqttNotConnected);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    // The first message comes from the 3.1.1 round and the second from the MQTT 5 round, so index
    // 0 has empty properties and index 1 the content type.
    EXPECT_EQ(got[0]->payload, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(got[0]->properties->isEmpty());
    EXPECT_EQ(got[1]->properties->contentType, props.contentType);
    runTask(receiver.disconnect());
}

}  // namespace side_connection_test
