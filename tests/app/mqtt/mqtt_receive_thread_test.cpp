// The main connection's network side on a worker thread: packets and the
// answers to them keep their order across hand-offs, close and abort hold
// while the worker is busy, a flood into a blocked event loop stays bounded
// and loses nothing, a connection destroyed with data in flight leaves no
// thread behind, and TLS and WebSocket work as over the loop.

#include "app/mqtt/mqtt_adapter.h"

#include "app/messages/topic_subscription.h"
#include "app/mqtt/codec/mqtt_publish_packet.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt5_protocol_client.h"
#include "app/mqtt/mqtt_connection.h"
#include "app/mqtt/mqtt_receive_thread.h"
#include "app/mqtt/transport/mqtt_socket_transport.h"
#include "app/mqtt/transport/mqtt_web_socket_transport.h"
#include "fake_mqtt_broker.h"
#include "mosquitto_broker.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace mqtt_receive_thread_test {

using test_support::FakeMqttBroker;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// QoS of the i-th message of a mixed stream.
quint8 qosOf(int i) { return quint8(i % 3); }

QByteArray publishBytes(int i, quint8 qos, MqttProtocolLevel level, int payloadBytes = 1) {
    MqttPublishPacket p;
    p.topic = QStringLiteral("t/%1").arg(i);
    p.payload = QByteArray(payloadBytes, char('a' + i % 26));
    p.qos = qos;
    p.packetId = qos > 0 ? quint16(i % 60000 + 1) : 0;
    return MqttPacketCodec::encode(p, level);
}

// A connection of its own on the receive thread, connected to `fake`.
std::unique_ptr<MqttConnection> threadedConnection(FakeMqttBroker& fake, MqttProtocolLevel level, const QString& clientId) {
    auto connection = std::make_unique<MqttConnection>(level);
    connection->setReceiveThread(true);
    MqttConnectPacket connect;
    connect.protocolLevel = level;
    connect.clientId = clientId;
    runTask(connection->connect(
        std::make_unique<MqttSocketTransport>(QStringLiteral("127.0.0.1"), fake.settings().port, std::nullopt), connect));
    return connection;
}

bool noWorkerLeft() {
    return waitUntil([] { return MqttReceiveThread::runningThreads() == 0; }, 10000);
}

TEST(MqttReceiveThread, MessagesAndTheirAnswersKeepTheArrivalOrderAcrossHandOffs) {
    for (const MqttProtocolLevel level : {MqttProtocolLevel::v311, MqttProtocolLevel::v5}) {
        SCOPED_TRACE(int(level));
        FakeMqttBroker fake(level);
        MqttAdapter adapter;
        adapter.setReceiveThread(true);
        QList<ReceivedMqttMessagePtr> heard;
        QObject scope;
        QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, &scope,
                         [&](const ReceivedMqttMessagePtr& m) { heard.append(m); });
        runTask(adapter.connect(fake.settings(QStringLiteral("ordered"))));
        ASSERT_TRUE(adapter.isConnected());

        // Several writes of mixed QoS, so that the worker hands them over in
        // several pieces; the loop answers each in its turn.
        constexpr int kCount = 6000;
        for (int first = 0; first < kCount; first += 1500) {
            QByteArray bytes;
            for (int i = first; i < first + 1500; ++i) bytes += publishBytes(i, qosOf(i), level);
            fake.sendBytes(bytes);
        }
        ASSERT_TRUE(waitUntil([&] { return heard.size() == kCount; }, 30000)) << heard.size();
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(heard[i]->topic, QStringLiteral("t/%1").arg(i));
            ASSERT_EQ(int(heard[i]->qos), qosOf(i));
        }

        // PUBACK and PUBREC went out in the order of their messages.
        ASSERT_TRUE(waitUntil([&] {
            return fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::puback).size() +
                       fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubrec).size() ==
                   2 * kCount / 3;
        }));
        QList<std::pair<MqttPacketType, quint16>> answers;
        for (const MqttPacket& p : fake.received) {
            if (const auto* ack = std::get_if<MqttPublishAckPacket>(&p)) answers.append({ack->type, ack->packetId});
        }
        QList<std::pair<MqttPacketType, quint16>> expected;
        for (int i = 0; i < kCount; ++i) {
            if (qosOf(i) == 1) expected.append({MqttPacketType::puback, quint16(i + 1)});
            if (qosOf(i) == 2) expected.append({MqttPacketType::pubrec, quint16(i + 1)});
        }
        ASSERT_EQ(answers, expected);

        // The QoS 2 exchange ends with PUBCOMP; a repeated PUBLISH before
        // PUBREL is answered but not delivered again.
        fake.sendBytes(publishBytes(1, 2, level) + publishBytes(1, 2, level));
        MqttPublishAckPacket rel;
        rel.type = MqttPacketType::pubrel;
        rel.packetId = 2;
        fake.send(rel);
        ASSERT_TRUE(waitUntil([&] { return !fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubcomp).isEmpty(); }));
        EXPECT_EQ(fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubcomp).first().packetId, 2);
        // The first QoS 2 message with identifier 2, once.
        ASSERT_EQ(heard.size(), kCount + 1);
        EXPECT_EQ(heard.last()->topic, QStringLiteral("t/1"));

        // A ping answered by the broker keeps the connection; publishing goes
        // out through the worker in order with the answers.
        adapter.publish(QStringLiteral("out/1"), QByteArray("a"), MqttPayloadType::binary, false, MqttQos::atMostOnce);
        adapter.publish(QStringLiteral("out/2"), QByteArray("b"), MqttPayloadType::binary, false, MqttQos::atMostOnce);
        ASSERT_TRUE(waitUntil([&] { return fake.receivedOf<MqttPublishPacket>().size() == 2; }));
        EXPECT_EQ(fake.receivedOf<MqttPublishPacket>()[0].topic, QStringLiteral("out/1"));
        EXPECT_EQ(fake.receivedOf<MqttPublishPacket>()[1].topic, QStringLiteral("out/2"));
        runTask(adapter.disconnect());
    }
    EXPECT_TRUE(noWorkerLeft());
}

TEST(MqttReceiveThread, CloseAndAbortWhileTheWorkerIsMidStream) {
    // The broker keeps sending while the loop ends the connection: close
    // sends DISCONNECT after what was written, abort sends nothing more; no
    // message is handed on after either, and the thread goes.
    struct Case {
        const char* name;
        bool graceful;
    };
    for (const Case c : {Case{"close", true}, Case{"abort", false}}) {
        SCOPED_TRACE(c.name);
        FakeMqttBroker fake(MqttProtocolLevel::v311);
        MqttAdapter adapter;
        adapter.setReceiveThread(true);
        int heard = 0;
        int heardAfterEnd = 0;
        bool ended = false;
        int disconnected = 0;
        QObject scope;
        QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, &scope, [&](const ReceivedMqttMessagePtr&) {
            ++heard;
            if (ended) ++heardAfterEnd;
        });
        QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, &scope, [&] { ++disconnected; });
        runTask(adapter.connect(fake.settings(QStringLiteral("mid-stream"))));
        ASSERT_TRUE(adapter.isConnected());

        QByteArray burst;
        for (int i = 0; i < 20000; ++i) burst += publishBytes(i, qosOf(i), MqttProtocolLevel::v311, 200);
        fake.sendBytes(burst);
        ASSERT_TRUE(waitUntil([&] { return heard > 100; }));
        ended = true;
        if (c.graceful) {
            runTask(adapter.disconnect());
        } else {
            adapter.dropConnection();
        }
        EXPECT_EQ(disconnected, 1);
        ASSERT_TRUE(waitUntil([&] { return !fake.clientConnected(); }));
        test_support::pause(200);
        EXPECT_EQ(heardAfterEnd, 0);
        EXPECT_LT(heard, 20000);
        const bool sentDisconnect = !fake.receivedOf<MqttDisconnectPacket>().isEmpty();
        EXPECT_EQ(sentDisconnect, c.graceful);
        if (c.graceful) {
            // DISCONNECT is the last packet the broker got.
            EXPECT_EQ(MqttPacketCodec::typeOf(fake.received.last()), MqttPacketType::disconnect);
        }
        EXPECT_TRUE(noWorkerLeft());
    }
}

TEST(MqttReceiveThread, AFloodIntoABlockedLoopStaysBoundedAndLosesNothingAtQos1) {
    // 60 MB of QoS 1 messages written at once while the event loop is held
    // for a second: the worker stops reading at its budget (TCP holds the
    // broker back), then every message comes in order and is acknowledged.
    FakeMqttBroker fake(MqttProtocolLevel::v311);
    auto connection = threadedConnection(fake, MqttProtocolLevel::v311, QStringLiteral("flooded"));
    ASSERT_TRUE(connection->isConnected());

    constexpr int kCount = 60000;
    QList<int> order;
    order.reserve(kCount);
    qsizetype mostUnread = 0;
    bool blocked = false;
    connection->onPublishBatch = [&](QList<MqttPublishPacket>& batch) {
        if (!blocked) {
            blocked = true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        mostUnread = std::max(mostUnread, connection->unreadBytes());
        for (const MqttPublishPacket& p : batch) order.append(p.topic.section(QLatin1Char('/'), 1).toInt());
    };
    QByteArray flood;
    flood.reserve(qsizetype(kCount) * 1040);
    for (int i = 0; i < kCount; ++i) flood += publishBytes(i, 1, MqttProtocolLevel::v311, 1000);
    fake.sendBytes(flood);
    ASSERT_TRUE(waitUntil([&] { return order.size() == kCount; }, 60000)) << order.size();
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
    // The budget, plus what one read adds past it.
    EXPECT_LE(mostUnread, MqttReceiveThread::kInFlightBytes + MqttSocketTransport::kChunkBytes + 2048);
    EXPECT_GT(mostUnread, MqttReceiveThread::kInFlightBytes / 2);
    ASSERT_TRUE(waitUntil([&] { return fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::puback).size() == kCount; }, 30000));
    const auto acks = fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::puback);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(acks[i].packetId, quint16(i % 60000 + 1));
    EXPECT_TRUE(connection->isConnected());
    connection->disconnect();
}

TEST(MqttReceiveThread, AReadHandedOnInSeveralChunksReachesTheLoopWithNoTrafficAfterIt) {
    // The loop hears of a read once its last chunk is handed on: one burst
    // of each size, written at once with silence after it, arrives whole and
    // in order (a wake-up lost after the last chunk would leave it waiting
    // for traffic that never comes).
    struct Case {
        const char* name;
        int count;
        int payloadBytes;
    };
    const Case cases[] = {
        {"one packet", 1, 1000},
        {"just over one chunk", 64, 1024},
        {"several chunks", 150, 1000},
        {"more than wakes the loop at once", 700, 1000},
        {"many small packets", 3000, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMqttBroker fake(MqttProtocolLevel::v311);
        auto connection = threadedConnection(fake, MqttProtocolLevel::v311, QStringLiteral("burst"));
        ASSERT_TRUE(connection->isConnected());
        QList<int> order;
        connection->onPublishBatch = [&](QList<MqttPublishPacket>& batch) {
            for (const MqttPublishPacket& p : batch) order.append(p.topic.section(QLatin1Char('/'), 1).toInt());
        };
        QByteArray burst;
        for (int i = 0; i < c.count; ++i) burst += publishBytes(i, 0, MqttProtocolLevel::v311, c.payloadBytes);
        fake.sendBytes(burst);
        ASSERT_TRUE(waitUntil([&] { return order.size() == c.count; }, 10000)) << order.size();
        for (int i = 0; i < c.count; ++i) ASSERT_EQ(order[i], i);
        EXPECT_EQ(connection->unreadBytes(), 0);
        connection->disconnect();
    }
}

TEST(MqttReceiveThread, TheProgramsEndWaitsForAConnectionStillClosing) {
    // The scripted broker keeps the socket open after DISCONNECT, so the
    // worker of the closed connection lingers: the wait at the program's end
    // outlasts it, and a wait shorter than the linger says so.
    FakeMqttBroker fake(MqttProtocolLevel::v311);
    {
        MqttAdapter adapter;
        adapter.setReceiveThread(true);
        runTask(adapter.connect(fake.settings(QStringLiteral("closing-at-exit"))));
        ASSERT_TRUE(adapter.isConnected());
        runTask(adapter.disconnect());
    }
    if (fake.clientConnected()) EXPECT_FALSE(MqttReceiveThread::waitForThreads(std::chrono::milliseconds(50)));
    EXPECT_TRUE(MqttReceiveThread::waitForThreads(std::chrono::milliseconds(MqttTransport::kLingerMs + 1000)));
    EXPECT_EQ(MqttReceiveThread::runningThreads(), 0);
}

TEST(MqttReceiveThread, DestroyedWithDataInFlightLeavesNothingBehind) {
    // Destroyed while the worker has packets waiting for the loop and the
    // broker still sends: nothing reaches the destroyed connection, the
    // worker ends and the broker sees the connection go.
    for (const int lingerMs : {0, 5, 50}) {
        SCOPED_TRACE(lingerMs);
        FakeMqttBroker fake(MqttProtocolLevel::v311);
        auto connection = threadedConnection(fake, MqttProtocolLevel::v311, QStringLiteral("destroyed"));
        ASSERT_TRUE(connection->isConnected());
        int batches = 0;
        connection->onPublishBatch = [&](QList<MqttPublishPacket>&) { ++batches; };
        QByteArray burst;
        for (int i = 0; i < 30000; ++i) burst += publishBytes(i, qosOf(i), MqttProtocolLevel::v311, 300);
        fake.sendBytes(burst);
        ASSERT_TRUE(waitUntil([&] { return batches > 0; }));
        // Let the worker read on without the loop taking anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
        connection.reset();
        const int before = batches;
        test_support::pause(100);
        EXPECT_EQ(batches, before);
        EXPECT_TRUE(noWorkerLeft());
        ASSERT_TRUE(waitUntil([&] { return !fake.clientConnected(); }));
    }
}

TEST(MqttReceiveThread, TlsAndWebSocketConnectAndCarryMessages) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    struct Case {
        const char* name;
        bool ssl;
        bool webSockets;
        int port;
        MqttProtocolVersion version;
    };
    const Case cases[] = {
        {"tcp", false, false, broker.tcpPort(), MqttProtocolVersion::v311},
        {"tls", true, false, broker.tlsPort(), MqttProtocolVersion::v5},
        {"ws", false, true, broker.webSocketPort(), MqttProtocolVersion::v311},
        {"wss", true, true, broker.secureWebSocketPort(), MqttProtocolVersion::v5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MqttSettings settings(c.webSockets ? (c.ssl ? QStringLiteral("wss://localhost") : QStringLiteral("ws://localhost"))
                                           : QStringLiteral("localhost"),
                              QStringLiteral("threaded-%1").arg(QLatin1String(c.name)), c.port);
        settings.hostname = QStringLiteral("localhost");
        settings.protocolVersion = c.version;
        settings.useSsl = c.ssl;
        settings.useWebSockets = c.webSockets;
        if (c.ssl) settings.caCertificatePath = broker.caCertificatePath();
        MqttAdapter adapter;
        adapter.setReceiveThread(true);
        QList<ReceivedMqttMessagePtr> heard;
        QObject scope;
        QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, &scope,
                         [&](const ReceivedMqttMessagePtr& m) { heard.append(m); });
        runTask(adapter.connect(settings), 30000);
        ASSERT_TRUE(adapter.isConnected());
        const QString topic = QStringLiteral("threaded/%1").arg(QLatin1String(c.name));
        // One QoS throughout: the broker keeps the order within a QoS, and
        // may drop QoS 0 messages while its window for this client is full.
        const MqttQos qos = c.version == MqttProtocolVersion::v5 ? MqttQos::exactlyOnce : MqttQos::atLeastOnce;
        adapter.subscribeToTopic(TopicSubscription(topic, qos));
        test_support::pause(200);
        for (int i = 0; i < 300; ++i) adapter.publish(topic, QStringLiteral("m%1").arg(i), MqttPayloadType::string, false, qos);
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 300; }, 20000)) << heard.size();
        for (int i = 0; i < 300; ++i) ASSERT_EQ(heard[i]->payload, QStringLiteral("m%1").arg(i).toUtf8());
        runTask(adapter.disconnect());
        EXPECT_FALSE(adapter.isConnected());
    }
    EXPECT_TRUE(noWorkerLeft());
}

TEST(MqttReceiveThread, AnOrderlyCloseKeepsTheWillAndADropPublishesIt) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"),
                                                QString::number(broker.tcpPort()), QStringLiteral("-t"), QStringLiteral("will/#"),
                                                QStringLiteral("-v")});
    ASSERT_TRUE(sub.waitForStarted());
    test_support::pause(300);
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        MqttAdapter adapter;
        adapter.setReceiveThread(true);
        MqttSettings settings(MosquittoBroker::host(), QStringLiteral("will-%1").arg(drop), broker.tcpPort());
        settings.protocolVersion = MqttProtocolVersion::v311;
        MqttWill will;
        will.topic = drop ? QStringLiteral("will/dropped") : QStringLiteral("will/closed");
        will.payload = "gone";
        runTask(adapter.connect(settings, will));
        ASSERT_TRUE(adapter.isConnected());
        if (drop) {
            adapter.dropConnection();
        } else {
            runTask(adapter.disconnect());
        }
    }
    ASSERT_TRUE(waitUntil([&] { return sub.peek(4096).contains("will/dropped"); }, 10000));
    test_support::pause(300);
    EXPECT_FALSE(sub.readAll().contains("will/closed"));
    sub.kill();
    sub.waitForFinished();
}

}  // namespace mqtt_receive_thread_test
