// A simulated fleet through the simulator runner and mosquitto, captured by
// mosquitto_sub and checked by python3-jsonschema against the schemas that
// Ombrix ships.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/protocol/vda5050/vda5050_schemas.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "mosquitto_broker.h"
#include "qt_print.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace fleet_broker_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Creates the parent directories first, as QFile does not. A failing ASSERT leaves only this
// helper; the caller carries on and the test is marked as failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// One line printed by mosquitto_sub: the topic and the parsed payload.
struct Line {
    QString topic;
    ordered_json json;
};

// Runs five robots for 60 s of simulated time and checks what a separate client received. The
// filter has to end in "#", because its last character is cut off further down to build the
// connection filter.
void runAgainstMosquitto(const Vda5050Source& source, const QString& filter) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"), {"-i", "fleet-sub", "-t", filter, "-v"}));
    // The subscription has to be acknowledged before the fleet starts. Messages published earlier
    // and not retained would be missed, and the count of lines could not reach the count sent.
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("fleet-sub"), 1, 30000));

    MqttAdapter adapter;
    runTask(adapter.connect(MqttSettings(MosquittoBroker::host(), QStringLiteral("fleet-sim"), broker.tcpPort())));
    MqttAdapterPublisher publisher(adapter);
    // Fleet time comes from this clock and moves only when the loop below advances it.
    TestClock clock(DateTime::utc(2026, 12, 17, 12).microsecondsSinceEpoch());
    SimulatorRunner runner(
        publisher,
        [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
            throw FileNotFoundError(QStringLiteral("none"));
            // Never reached, but the co_return makes the lambda a coroutine, so the exception
            // travels through the task instead of leaving the call itself.
            co_return std::unique_ptr<RecordingFile>();
        },
        SimulatorRunner::Options{std::nullopt, std::nullopt, &clock});
    SimulatedDevice device;
    device.name = QStringLiteral("Fleet");
    device.kind = DeviceKind::vda5050;
    device.instanceCount = 5;
    device.vda5050 = source;
    runner.startDevice(device);
    ASSERT_TRUE(runner.isDeviceRunning(device.id));
    // 60 s of fleet time, delivered as the loop lets the socket write.
    for (int step = 0; step < 600; ++step) {
        // In microseconds: 600 steps of 100 ms. The events are processed after each step so that
        // the socket can write between them.
        clock.advance(100'000);
        QCoreApplication::processEvents();
    }
    runner.stopDevice(device);
    // Read after the stop, since stopping makes each robot send "OFFLINE", which has to be part of
    // the count.
    const qint64 sent = runner.fleetOf(device.id)->sent();
    EXPECT_GT(sent, 700);

    QByteArray output;
    // Output arrives in pieces and is collected until it holds as many newlines as messages were
    // sent. This relies on each payload being printed on a single line.
    const bool all = waitUntil([&] {
        output += sub->readAllStandardOutput();
        return output.count('\n') >= sent;
    }, 60000);
    EXPECT_TRUE(all) << output.count('\n') << " of " << sent;
    std::vector<Line> lines;
    for (const QByteArray& raw : output.split('\n')) {
        // The newline at the end of the output leaves an empty last piece.
        if (raw.isEmpty()) continue;
        // With -v the topic comes before the payload, parted by a space. Only the first space
        // splits, as the JSON may hold more.
        const qsizetype space = raw.indexOf(' ');
        ASSERT_GT(space, 0);
        lines.push_back(Line{QString::fromUtf8(raw.left(space)), ordered_json::parse(raw.mid(space + 1).toStdString())});
    }
    EXPECT_EQ(qint64(lines.size()), sent);

    // Every message against the schemas of its version.
    const VdaVersion version = source.version;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The schemas are copied to disk because the Python checker is a process of its own. Schemas
    // and messages share a directory named after the version.
    for (const QString& topic : Vda5050Schemas::topicsOf(version)) {
        QFile resource(Vda5050Schemas::pathOf(version, topic));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        writeFile(QStringLiteral("%1/%2/%3.schema").arg(dir.path(), version.versionString(), topic), resource.readAll());
    }
    std::map<QString, std::vector<qint64>> stateIds;
    std::map<QString, QStringList> connections;
    std::map<QString, int> kinds;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Counted from the end, so the levels in front do not matter: "uagv/v2/Ombrix/R/state"
        // gives the kind "state" and the serial "R".
        const QString kind = lines[i].topic.section(u'/', -1);
        const QString serial = lines[i].topic.section(u'/', -2, -2);
        ++kinds[kind];
        // The index in the name keeps messages of the same kind from overwriting each other.
        writeFile(QStringLiteral("%1/%2/%3.m%4.json").arg(dir.path(), version.versionString(), kind).arg(i),
                  QByteArray::fromStdString(lines[i].json.dump()));
        EXPECT_TRUE(QString::fromStdString(lines[i].json["timestamp"].get<std::string>()).endsWith(u'Z'));
        EXPECT_EQ(lines[i].json["version"], version.versionString().toStdString());
        if (kind == u"state") stateIds[serial].push_back(lines[i].json["headerId"].get<qint64>());
        if (kind == u"connection") {
            connections[serial] << QString::fromStdString(lines[i].json["connectionState"].get<std::string>());
        }
    }
    // count() on the map tells whether the topic occurred at all, not how often.
    EXPECT_EQ(kinds.count(QStringLiteral("zoneSet")), version == VdaVersion::v3 ? 1u : 0u);
    EXPECT_GT(kinds[QStringLiteral("order")], 5);
    EXPECT_EQ(stateIds.size(), 5u);
    for (const auto& [serial, ids] : stateIds) {
        // The header IDs of a robot's states count up from 0 without gaps, so each one equals its
        // position. A lost, doubled or reordered state breaks the match.
        for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], qint64(i)) << serial.toStdString();
        EXPECT_EQ(connections[serial], (QStringList{"ONLINE", "OFFLINE"})) << serial.toStdString();
    }
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(QStringLiteral("python3"), {QStringLiteral(VDA5050_SCHEMA_CHECKER), dir.path()});
    ASSERT_TRUE(checker.waitForFinished(180000));
    const QString result = QString::fromUtf8(checker.readAll());
    EXPECT_EQ(checker.exitCode(), 0) << result.left(4000).toStdString();
    // The exit code alone would not show that the checker found the files, so its message count
    // must also match the number received.
    EXPECT_TRUE(result.contains(QStringLiteral("%1 messages, 0 problems").arg(lines.size()))) << result.right(300).toStdString();

    // The broker keeps each robot's "OFFLINE" as the retained connection.
    QString connectionFilter = filter;
    // Turns "uagv/v2/Ombrix/#" into "uagv/v2/Ombrix/+/connection".
    connectionFilter.chop(1);
    // A new client that subscribes after the fleet has stopped gets only retained messages. It
    // quits after five of them (-C) or after 20 s (-W).
    std::unique_ptr<QProcess> retained(broker.startClient(
        QStringLiteral("mosquitto_sub"), {"-t", connectionFilter + QStringLiteral("+/connection"), "-v", "-C", "5", "-W", "20"}));
    ASSERT_TRUE(waitUntil([&] { return retained->state() == QProcess::NotRunning; }, 30000));
    const QList<QByteArray> kept = retained->readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(kept.size(), 5);
    for (const QByteArray& line : kept) {
        EXPECT_EQ(ordered_json::parse(line.mid(line.indexOf(' ') + 1).toStdString())["connectionState"], "OFFLINE");
    }
    // This client was started without a message limit and would go on listening.
    sub->kill();
    sub->waitForFinished(5000);
    runTask(adapter.disconnect());
}

TEST(FleetThroughMosquitto, TheDefaultFleetOfVersionThree) {
    Vda5050Source source;
    source.seed = 7;
    runAgainstMosquitto(source, QStringLiteral("vda5050/v3/Ombrix/#"));
}

TEST(FleetThroughMosquitto, AVersionTwoFleetOnUagv) {
    Vda5050Source source;
    source.version = VdaVersion::v2;
    source.interfaceName = QStringLiteral("uagv");
    source.seed = 7;
    // The topic starts with the interface name and the major version, so the filter has to change
    // together with both.
    runAgainstMosquitto(source, QStringLiteral("uagv/v2/Ombrix/#"));
}

}  // namespace fleet_broker_test
