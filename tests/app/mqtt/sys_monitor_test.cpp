/*
 * Checks how broker statistics are picked out of "$SYS" topics, first with messages handed
 * directly to the monitor and then with a Mosquitto broker that publishes its own. Incoming
 * messages are stored by topic, and a summary item finds its value by trying its patterns on the
 * stored topics. The live test opens the monitor on a side connection, waits for values to arrive
 * and compares one of them with what a separate client reads.
 */
#include "app/mqtt/sys_monitor.h"

#include "app/mqtt/mqtt_adapter.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "app/service/service_error.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace sys_monitor_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Fills in the topic and payload alone, as these are what the direct tests vary.
ReceivedMqttMessagePtr message(const QString& topic, const QByteArray& payload) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    m->payload = payload;
    return m;
}

// Returns a reference into the list, which therefore has to outlive this call. An unknown label
// throws, so a mistyped one fails the test loudly.
const SysSummaryItem& item(const QString& label) {
    for (const SysSummaryItem& i : SysMonitor::summaryItems()) {
        if (i.label == label) return i;
    }
    throw std::runtime_error("no such item");
}

TEST(SysMonitor, SummaryItemsInTheirOrder) {
    QStringList labels;
    QStringList perMinute;
    for (const SysSummaryItem& i : SysMonitor::summaryItems()) {
        labels.append(i.label);
        if (i.perMinute) perMinute.append(i.label);
    }
    EXPECT_EQ(labels, (QStringList{"version", "uptime", "clientsconnected", "clientstotal", "clientsmaximum", "messagesreceived", "messagessent",
                                   "bytesreceived", "bytessent", "subscriptions", "retained", "stored", "heap"}));
    EXPECT_EQ(perMinute, (QStringList{"messagesreceived", "messagessent", "bytesreceived", "bytessent"}));
}

TEST(SysMonitor, PicksStatisticsFromTheStoredTopics) {
    SysMonitor monitor;
    int changes = 0;
    QObject::connect(&monitor, &SysMonitor::changedEvent, [&] { ++changes; });
    monitor._onMessage(message(QStringLiteral("$SYS/broker/clients/active"), "7"));
    monitor._onMessage(message(QStringLiteral("$SYS/broker/clients/connected"), "5"));
    // The version may also sit below a node name. The next topic has one level too many and must
    // not be taken for it.
    monitor._onMessage(message(QStringLiteral("$SYS/brokers/node-1/version"), "emqx 5"));
    monitor._onMessage(message(QStringLiteral("$SYS/broker/version/extra"), "not the version"));
    monitor._onMessage(message(QStringLiteral("$SYS/broker/retained messages/count"), "3"));
    monitor._onMessage(message(QStringLiteral("$SYS/broker/heap/current"), "100"));
    monitor._onMessage(message(QStringLiteral("$SYS/broker/heap/current"), "200"));
    monitor._onMessage(message(QStringLiteral("other/$SYS/x"), "ignored"));
    // The length is given because the last byte is not valid UTF-8: four characters and 0xFF make
    // five bytes. Decoding turns that byte into U+FFFD instead of dropping the value.
    monitor._onMessage(message(QStringLiteral("$SYS/broker/uptime"), QByteArray("12 s\xff", 5)));
    // Nine messages came in and the one outside "$SYS" is ignored. The second heap value counts as
    // a change of its own.
    EXPECT_EQ(changes, 8);

    EXPECT_EQ(monitor.valueOf(item("clientsconnected")), QStringLiteral("5"));  // the first pattern wins
    EXPECT_EQ(monitor.valueOf(item("version")), QStringLiteral("emqx 5"));
    EXPECT_EQ(monitor.valueOf(item("retained")), QStringLiteral("3"));
    EXPECT_EQ(monitor.valueOf(item("heap")), QStringLiteral("200"));
    EXPECT_EQ(monitor.valueOf(item("uptime")), QStringLiteral("12 s") + QChar(0xFFFD));
    // A topic that never arrived gives no value at all, which differs from an empty text.
    EXPECT_FALSE(monitor.valueOf(item("stored")).has_value());

    QStringList topics;
    for (const auto& [topic, value] : monitor.values()) topics.append(topic);
    // Eight accepted messages leave seven topics, because both heap values share one. The order is
    // by topic and not by arrival.
    EXPECT_EQ(topics, (QStringList{"$SYS/broker/clients/active", "$SYS/broker/clients/connected", "$SYS/broker/heap/current",
                                   "$SYS/broker/retained messages/count", "$SYS/broker/uptime", "$SYS/broker/version/extra",
                                   "$SYS/brokers/node-1/version"}));

    // An own version topic sorts later than "$SYS/broker/clients…" but its pattern is tried first.
    monitor._onMessage(message(QStringLiteral("$SYS/broker/version"), "mosquitto 2"));
    EXPECT_EQ(monitor.valueOf(item("version")), QStringLiteral("mosquitto 2"));
}

TEST(SysMonitor, AFailedOpenLeavesNoSideConnection) {
    SysMonitor monitor;
    MqttSettings s(QStringLiteral("127.0.0.1"), QStringLiteral("plant"), test_support::freeLoopbackPort());
    try {
        runTask(monitor.open(s));
        ADD_FAILURE() << "connected";
    } catch (const VlmServiceException& e) {
        // The connect error reaches the caller unchanged in kind, and the monitor must not keep a
        // half-opened connection behind it.
        EXPECT_EQ(e.code(), ServiceError::MqttCannotConnect);
    }
    EXPECT_EQ(monitor.sideConnection(), nullptr);
}

TEST(SysMonitor, ReadsMosquittosOwnSystemTopics) {
    MosquittoBroker::Options options;
    options.verboseLog = true;
    // Mosquitto publishes its statistics every ten seconds by default; one second keeps the wait
    // short.
    options.extraConfig = "sys_interval 1\n";
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();

    SysMonitor monitor;
    int changes = 0;
    QObject::connect(&monitor, &SysMonitor::changedEvent, [&] { ++changes; });
    MqttSettings project(MosquittoBroker::host(), QStringLiteral("plant"), broker.tcpPort());
    project.protocolVersion = MqttProtocolVersion::v5;
    runTask(monitor.open(project));
    ASSERT_NE(monitor.sideConnection(), nullptr);
    // The values arrive one by one after the subscription, so both are awaited before anything is
    // compared.
    ASSERT_TRUE(waitUntil([&] { return monitor.valueOf(item("version")).has_value() && monitor.valueOf(item("clientsconnected")).has_value(); }));
    EXPECT_GT(changes, 0);

    // An independent client reads the same topic: it ends after one message, or after five seconds
    // without one.
    std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"), {"-t", "$SYS/broker/version", "-C", "1", "-W", "5"}));
    ASSERT_TRUE(sub->waitForFinished(10000));
    EXPECT_EQ(monitor.valueOf(item("version")), QString::fromUtf8(sub->readAllStandardOutput().trimmed()));
    // The broker's log proves which client id was used, while the project's own id stays as it
    // was.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("as plant-sys-[0-9a-f]{4} ")).match(QString::fromUtf8(broker.log())).hasMatch());
    EXPECT_EQ(project.clientId, QStringLiteral("plant"));

    monitor.close();
    // Closing drops the connection and keeps the values, so the last statistics can still be read.
    const auto kept = monitor.values().size();
    EXPECT_GT(kept, 5u);
    EXPECT_EQ(monitor.sideConnection(), nullptr);
    // A second close finds no side connection and has to return quietly.
    monitor.close();
}

}  // namespace sys_monitor_test
