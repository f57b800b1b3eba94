/*
 * Drives simulated Sparkplug edge nodes against a running Mosquitto broker and checks what arrives
 * on the wire. Adapters hands the nodes their connections and can make the next ones fail,
 * TestClock moves scans and retries in fake time, and Capture subscribes as an outside client and
 * records decoded messages in arrival order. A typical test opens the Capture before starting a
 * node, waits for the births, clears the record, then triggers one thing and compares topics, seq,
 * bdSeq and aliases. Network traffic still takes real time, so fake-time steps are paired with
 * short real waits that let the event loop run.
 */
#include "app/simulator/sparkplug/simulated_edge_node.h"

#include "app/common/utils/payload_decoding.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/sparkplug/simulated_host.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "diagnostic_capture.h"
#include "playback_fixtures.h"
#include "run_task.h"
#include "shared_broker.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace simulated_edge_node_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// A session that the broker never sees: its connect is refused at once.
class RefusedClient : public Mqtt311ProtocolClient {
public:
    QCoro::Task<void> connect(const MqttSettings&, const std::optional<MqttWill>&) override {
        throw VlmServiceException(QStringLiteral("Connection refused"), ServiceError::MqttCannotConnect);
        // Never reached, but its presence makes the function a coroutine: the exception is stored
        // in the task and reaches the caller on await, as a failed network connect would, instead
        // of escaping from the call itself.
        co_return;
    }
};

// Fresh adapters for the simulated connections; the next `refuse` attempts
// fail. Keeps a pointer to every adapter it made, for the tests that drop
// a connection from outside.
struct Adapters {
    // Counts down by one per adapter made. With 6, adapters one to six refuse and the seventh
    // connects normally.
    int refuse = 0;
    // Counts refused and working adapters alike, so tests read it as the number of connection
    // attempts since it was last reset.
    int made = 0;
    // In order of creation. A QPointer turns null once its adapter is destroyed, so a test must
    // check an entry before using it.
    std::vector<QPointer<MqttAdapter>> all;

    // The lambda holds a pointer to this object, so the Adapters must stay in place and outlive
    // whatever was given the factory.
    SimulatedEdgeNode::AdapterFactory factory() {
        return [this]() -> std::unique_ptr<MqttAdapter> {
            ++made;
            std::unique_ptr<MqttAdapter> adapter;
            if (refuse > 0) {
                --refuse;
                adapter = std::make_unique<MqttAdapter>([](MqttProtocolVersion) { return std::make_unique<RefusedClient>(); });
            } else {
                adapter = std::make_unique<MqttAdapter>();
            }
            // Recorded before the return, because the return hands ownership to the caller.
            all.emplace_back(adapter.get());
            return adapter;
        };
    }
};

// One message as the broker delivered it. The raw bytes are kept beside the decoded payload, so
// that a test can give them to protoc or compare text that is not Sparkplug at all.
struct Seen {
    QString topic;
    QByteArray bytes;
    // Set by the broker when it delivers a stored message to a new subscriber; a live delivery to
    // an existing subscription arrives without it.
    bool retain = false;
    SpbPayload payload;  // unpacked from the compressed wrapper
    bool wrapped = false;
    // False when decoding threw, as JSON text on a STATE topic may cause. Topic and bytes are
    // still good then, but the payload must not be relied on.
    bool readable = true;
};

// Everything on spBv1.0/#, read with the codec's reader.
class Capture {
public:
    explicit Capture(int port) {
        // Gives every capture its own client id. A broker closes the older connection when a
        // second one uses the same id, and one test has two captures open at once.
        static int count = 0;
        runTask(_adapter.connect(MqttSettings(MosquittoBroker::host(), QStringLiteral("capture-%1").arg(++count), port)));
        // Registered before the subscription below, so that a retained message sent in answer to
        // it is not missed.
        _adapter.onMessageReceived(&_adapter, [this](const ReceivedMqttMessagePtr& m) {
            // Our own commands come back too; they are not what the nodes sent.
            const QString verb = m->topic.section(QLatin1Char('/'), 2, 2);
            // In spBv1.0/G/NCMD/Edge1 section 2 is the verb. In spBv1.0/STATE/H1 it is the host
            // id, so STATE messages pass this filter, including those a test publishes through
            // this same capture.
            if (verb == u"NCMD" || verb == u"DCMD") return;
            Seen seen{m->topic, m->payload, m->retain, {}, false, true};
            // A failure here must not lose the message: it is recorded below either way, just
            // marked unreadable.
            try {
                seen.payload = SparkplugReader::read(m->payload);
                if (seen.payload.uuid == QStringLiteral("SPBV1.0_COMPRESSED") && seen.payload.body) {
                    seen.wrapped = true;
                    // Replaces the wrapper by its content, so tests check seq and metrics the same
                    // way with or without compression. The wrapper itself can still be read again
                    // from the raw bytes.
                    seen.payload = SparkplugReader::read(PayloadDecoding::gunzip(*seen.payload.body));
                }
            } catch (...) {
                seen.readable = false;
            }
            messages.push_back(std::move(seen));
        });
        _adapter.subscribeToTopic({QStringLiteral("spBv1.0/#"), MqttQos::atLeastOnce});
        // The condition is never true, so this simply runs the event loop for 150 ms and gives the
        // subscription time to take effect before a test starts its nodes.
        waitUntil([] { return false; }, 150);
    }
    // Waits for the disconnect to finish while the adapter still exists.
    ~Capture() { runTask(_adapter.disconnect()); }

    void publish(const QString& topic, const QByteArray& bytes, bool retain = false) {
        _adapter.publish(topic, bytes, MqttPayloadType::binary, retain, MqttQos::atLeastOnce);
    }
    // Waits until `n` messages arrived.
    bool waitFor(std::size_t n, int ms = 5000) {
        // Counts from the last clear and accepts more than n. A test that needs an exact number
        // calls settle afterwards and then compares the size.
        return waitUntil([&] { return messages.size() >= n; }, ms);
    }
    // Lets the broker deliver whatever is still on its way.
    void settle(int ms = 300) { waitUntil([] { return false; }, ms); }
    // Returns copies in arrival order, which stay valid when the record is cleared.
    std::vector<Seen> of(const QString& verb) const {
        std::vector<Seen> found;
        for (const Seen& s : messages)
            if (s.topic.section(QLatin1Char('/'), 2, 2) == verb) found.push_back(s);
        return found;
    }

    // Tests clear this between steps, so indexes count from the last clear. References into it end
    // there too.
    std::vector<Seen> messages;

private:
    // Declared after the messages so that it is destroyed first: its handler appends to them.
    MqttAdapter _adapter;
};

// protoc's own reading of the bytes, against the Sparkplug B schema of the
// codec's interop test: a decoder that shares nothing with ours.
QString protocDecode(const QByteArray& bytes) {
    // The schema directory comes from the environment if set, otherwise from this source file's
    // own location: two levels up from tests/app/simulator/sparkplug, then down into
    // protocol/sparkplug.
    QString dir = qEnvironmentVariable("OMBRIX_SOURCE_DIR");
    dir = dir.isEmpty() ? QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + QStringLiteral("/../../protocol/sparkplug")
                        : dir + QStringLiteral("/tests/app/protocol/sparkplug");
    QProcess protoc;
    protoc.start(QStringLiteral("protoc"), {QStringLiteral("--proto_path=") + dir, QStringLiteral("--decode=sparkplug_b_test.Payload"),
                                            QStringLiteral("sparkplug_b.proto")});
    // The text returned here contains none of the expected fields, so the caller's check fails and
    // prints it as the reason.
    if (!protoc.waitForStarted()) return QStringLiteral("protoc did not start");
    protoc.write(bytes);
    // protoc reads its input to the end before decoding. Without closing the channel it would keep
    // waiting, and waitForFinished would run into its timeout.
    protoc.closeWriteChannel();
    protoc.waitForFinished();
    // Error output is appended so that a failed decode shows up in the message of the check that
    // uses this text.
    return QString::fromUtf8(protoc.readAllStandardOutput() + protoc.readAllStandardError());
}

// A value that moves at every scan, which makes its metric appear in every data message until
// something holds it.
std::shared_ptr<const CounterGenerator> counter(double step = 1) {
    auto g = std::make_shared<CounterGenerator>();
    g->step = step;
    return g;
}

SparkplugMetricSpec metricOf(const char* name, SpbDataType type, GeneratorPtr generator, bool writable = false) {
    SparkplugMetricSpec definition;
    definition.name = QString::fromUtf8(name);
    definition.type = type;
    definition.generator = std::move(generator);
    definition.writable = writable;
    return definition;
}

// The shared test setup: one node metric and two pumps with three metrics each. Aliases are
// numbered through from the node: Node Control/Rebirth 0, Uptime 1, then for Pump1 Speed 2,
// Temperature 3 and Total 4. The checks below depend on these numbers, so adding or reordering
// metrics here shifts them.
SparkplugSource sourceOf(bool aliases = true) {
    SparkplugSource source;
    source.groupId = QStringLiteral("G");
    source.edgeNodeId = QStringLiteral("Edge{n}");
    source.aliases = aliases;
    // Without a primary host a node goes online as soon as it is connected. Tests that want it to
    // wait set an id afterwards.
    source.primaryHostId.reset();
    // One scan per second of fake time, so advance(1000) produces exactly one round of data.
    source.scanMs = 1000;
    source.nodeMetrics = {metricOf("Uptime", SpbDataType::int64, counter())};
    auto constant = std::make_shared<RandomNumberGenerator>();
    // Equal bounds turn the random generator into a constant. Its metrics appear in the births but
    // not in later scans, because unchanged values are not sent.
    constant->min = 20;
    constant->max = 20;
    SparkplugDeviceSpec device;
    device.id = QStringLiteral("Pump{d}");
    device.count = 2;
    // Speed and Total accept writes and Temperature does not; the command test needs both kinds.
    device.metrics = {metricOf("Speed", SpbDataType::int32, counter(), true),
                      metricOf("Temperature", SpbDataType::double_, constant),
                      metricOf("Total", SpbDataType::uInt64, constant, true)};
    source.devices = {device};
    return source;
}

class SimulatedEdgeNodeTest : public test_support::SharedBroker<SimulatedEdgeNodeTest> {
protected:
    MqttSettings settings(const QString& clientId = QStringLiteral("node")) const {
        return MqttSettings(MosquittoBroker::host(), clientId, _broker->tcpPort());
    }
    // Builds a node on the fixture's clock and adapters with a fixed random seed. The instance
    // number fills {n} in the edge node id and also ends the client id, so nodes with different
    // instances do not push each other off the broker.
    std::unique_ptr<SimulatedEdgeNode> nodeOf(const SparkplugSource& source, qint64 instance = 1) {
        return std::make_unique<SimulatedEdgeNode>(source, adapters.factory(), QStringLiteral("Dev"), instance,
                                                   std::make_shared<RandomSource>(7), settings(QStringLiteral("node") + QString::number(instance)),
                                                   DateTime::fromMicrosecondsSinceEpoch(clock.nowMicros(), true), &clock);
    }
    bool waitState(SimulatedEdgeNode& node, EdgeNodeState state) {
        return waitUntil([&] { return node.state() == state; });
    }
    // Advances the test clock in steps, letting the loop run between them.
    void advance(qint64 ms) {
        // The clock counts in microseconds.
        clock.advance(ms * 1000);
        // 30 ms of real time for the timers that came due, and for the messages they cause to go
        // out.
        waitUntil([] { return false; }, 30);
    }
    // Returns -999 when the value is not held as a signed 64-bit integer, so a wrongly typed
    // metric fails the comparison instead of dereferencing null.
    static qint64 intOf(const SpbMetric& m) {
        if (const qint64* v = m.value.as<qint64>()) return *v;
        return -999;
    }
    // -1 means that the payload has no bdSeq at all, which keeps a missing one apart from the
    // valid first value 0.
    static qint64 bdSeqOf(const Seen& s) {
        const SpbMetric* m = s.payload.metric(QStringLiteral("bdSeq"));
        return m ? intOf(*m) : -1;
    }

    // Nodes keep pointers to the clock and the adapters. As fixture members these outlive the
    // nodes, which are locals of the test bodies.
    TestClock clock;
    Adapters adapters;
};

TEST_F(SimulatedEdgeNodeTest, BirthsDataAndSequenceNumbersOnTheWire) {
    Capture capture(_broker->tcpPort());
    auto node = nodeOf(sourceOf());
    EXPECT_EQ(node->deviceIds(), (QStringList{QStringLiteral("Pump1"), QStringLiteral("Pump2")}));
    node->start();
    node->start();  // one connection only
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    // Three births: the node's own and one for each pump, with seq 0, 1 and 2.
    ASSERT_TRUE(capture.waitFor(3));
    EXPECT_EQ(adapters.made, 1);
    EXPECT_EQ(node->bdSeq(), 0);

    const Seen& nbirth = capture.messages[0];
    EXPECT_EQ(nbirth.topic, QStringLiteral("spBv1.0/G/NBIRTH/Edge1"));
    EXPECT_EQ(nbirth.payload.seq, 0);
    ASSERT_EQ(nbirth.payload.metrics.size(), 3u);
    EXPECT_EQ(nbirth.payload.metrics[0].name, QStringLiteral("bdSeq"));
    // bdSeq is sent by name without an alias, so alias numbering starts at the rebirth control.
    EXPECT_FALSE(nbirth.payload.metrics[0].alias);
    EXPECT_EQ(intOf(nbirth.payload.metrics[0]), 0);
    EXPECT_EQ(nbirth.payload.metrics[1].name, QStringLiteral("Node Control/Rebirth"));
    EXPECT_EQ(nbirth.payload.metrics[1].alias, 0);
    // 11 is Boolean in Sparkplug's type codes. The commands below likewise use 3 for Int32, 8 for
    // UInt64 and 10 for Double.
    EXPECT_EQ(nbirth.payload.metrics[1].datatype, 11);
    EXPECT_EQ(nbirth.payload.metrics[2].name, QStringLiteral("Uptime"));
    EXPECT_EQ(nbirth.payload.metrics[2].alias, 1);
    // A mistake shared by our writer and reader would cancel out in the checks above, so the raw
    // bytes are also given to protoc.
    const QString independent = protocDecode(nbirth.bytes);
    EXPECT_TRUE(independent.contains(QStringLiteral("seq: 0"))) << independent.toStdString();
    EXPECT_TRUE(independent.contains(QStringLiteral("name: \"bdSeq\""))) << independent.toStdString();
    EXPECT_TRUE(independent.contains(QStringLiteral("name: \"Node Control/Rebirth\""))) << independent.toStdString();
    EXPECT_EQ(capture.messages[1].topic, QStringLiteral("spBv1.0/G/DBIRTH/Edge1/Pump1"));
    EXPECT_EQ(capture.messages[1].payload.seq, 1);
    EXPECT_EQ(capture.messages[1].payload.metrics[0].alias, 2);  // node metrics first
    EXPECT_EQ(capture.messages[1].payload.metrics[0].name, QStringLiteral("Speed"));
    ASSERT_TRUE(capture.waitFor(3));
    EXPECT_EQ(capture.messages[2].payload.seq, 2);

    // One scan: the counters moved, the constant did not; data carry aliases only.
    capture.messages.clear();
    advance(1000);
    ASSERT_TRUE(capture.waitFor(3));
    capture.settle();
    // Checked after settling, so a surplus message would be noticed. The three are NDATA and one
    // DDATA per pump, with seq 3, 4 and 5.
    ASSERT_EQ(capture.messages.size(), 3u);
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/NDATA/Edge1"));
    EXPECT_EQ(capture.messages[0].payload.seq, 3);
    const SpbMetric& speed = capture.messages[1].payload.metrics.at(0);
    EXPECT_EQ(capture.messages[1].payload.metrics.size(), 1u);  // Temperature and Total unchanged
    EXPECT_EQ(speed.alias, 2);
    EXPECT_FALSE(speed.name);
    EXPECT_FALSE(speed.datatype);
    EXPECT_EQ(capture.messages[2].payload.seq, 5);

    // seq wraps after 255.
    capture.messages.clear();
    // Each scan sends three messages, so 84 scans send 252. The last seq was 5, and 5 + 252 = 257
    // wraps to 1.
    for (int i = 0; i < 84; ++i) advance(1000);
    ASSERT_TRUE(capture.waitFor(252));
    capture.settle();
    EXPECT_EQ(capture.messages.back().payload.seq, (5 + 252) % 256);
    runTask(node->stop());
}

TEST_F(SimulatedEdgeNodeTest, CommandsRebirthAndWrites) {
    Capture capture(_broker->tcpPort());
    auto node = nodeOf(sourceOf());
    node->start();
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    ASSERT_TRUE(capture.waitFor(3));
    capture.settle();
    capture.messages.clear();

    // Encodes the metrics with the codec's own writer; the test sets no other field of the
    // payload.
    auto command = [](std::vector<SpbMetric> metrics) {
        SpbPayload payload;
        payload.metrics = std::move(metrics);
        return SparkplugWriter::write(payload);
    };
    auto metric = [](const char* name, qint64 type, SpbValue value) {
        SpbMetric m;
        m.name = QString::fromUtf8(name);
        m.datatype = type;
        m.value = std::move(value);
        return m;
    };

    // Rebirth false: nothing. Garbage and an oversized command: dropped.
    capture.publish(QStringLiteral("spBv1.0/G/NCMD/Edge1"), command({metric("Node Control/Rebirth", 11, false)}));
    capture.publish(QStringLiteral("spBv1.0/G/NCMD/Edge1"), QByteArray("\xff\xff\xff\x0f garbage", 13));
    // One byte over the limit, the smallest size that must be dropped.
    capture.publish(QStringLiteral("spBv1.0/G/DCMD/Edge1/Pump1"), QByteArray(SimulatedEdgeNode::kMaxIncomingBytes + 1, '\x0a'));
    // Not writable, and a device the node does not have: nothing.
    capture.publish(QStringLiteral("spBv1.0/G/DCMD/Edge1/Pump1"), command({metric("Temperature", 10, 99.0)}));
    capture.publish(QStringLiteral("spBv1.0/G/DCMD/Edge1/Pump9"), command({metric("Speed", 3, qint64(5))}));
    // That nothing is sent can only be shown by waiting. One longer wait covers all five commands
    // above.
    capture.settle(500);
    EXPECT_TRUE(capture.messages.empty());
    // Bad input must not cost the node its session either.
    EXPECT_EQ(node->state(), EdgeNodeState::online);

    // A write is held and echoed with its alias.
    capture.publish(QStringLiteral("spBv1.0/G/DCMD/Edge1/Pump1"), command({metric("Speed", 3, qint64(1500))}));
    ASSERT_TRUE(capture.waitFor(1));
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/DDATA/Edge1/Pump1"));
    ASSERT_EQ(capture.messages[0].payload.metrics.size(), 1u);
    EXPECT_EQ(capture.messages[0].payload.metrics[0].alias, 2);
    SpbMetric echoed = capture.messages[0].payload.metrics[0];
    // Data metrics carry an alias but no datatype, so the reader cannot tell how to interpret the
    // integer. The type from the birth is applied to a copy, after which intOf can read it.
    SparkplugReader::retype(echoed, SpbDataType::int32);
    EXPECT_EQ(intOf(echoed), 1500);
    // Written again unchanged: echoed again. By alias alone, a UInt64 beyond
    // the signed range stays unsigned.
    SpbMetric total;
    // Alias 4 is Pump1's Total; no name is given, so the node has to resolve it from the alias.
    total.alias = 4;
    total.datatype = 8;
    // The largest 64-bit value. Read as signed it would become -1, so a detour through qint64
    // anywhere would show.
    total.value = SpbValue::ofUnsigned(18446744073709551615ULL);
    // Both writes travel in one command and are expected back in one message, in the order of the
    // command.
    capture.publish(QStringLiteral("spBv1.0/G/DCMD/Edge1/Pump1"), command({metric("Speed", 3, qint64(1500)), total}));
    ASSERT_TRUE(capture.waitFor(2));
    ASSERT_EQ(capture.messages[1].payload.metrics.size(), 2u);
    SpbMetric totalEcho = capture.messages[1].payload.metrics[1];
    EXPECT_EQ(totalEcho.alias, 4);
    SparkplugReader::retype(totalEcho, SpbDataType::uInt64);
    ASSERT_TRUE(totalEcho.value.as<quint64>());
    EXPECT_EQ(*totalEcho.value.as<quint64>(), 18446744073709551615ULL);

    // Later scans keep the written value: Pump1 sends no Speed any more.
    capture.messages.clear();
    advance(1000);
    // Two messages instead of three: NDATA and Pump2's DDATA. Pump1's counter is held at 1500, so
    // nothing of that pump changes.
    ASSERT_TRUE(capture.waitFor(2));
    capture.settle();
    for (const Seen& s : capture.messages) EXPECT_NE(s.topic, QStringLiteral("spBv1.0/G/DDATA/Edge1/Pump1"));

    // Rebirth true by alias 0: NBIRTH seq 0 with the same bdSeq, then the
    // online devices' births only.
    node->setDeviceOnline(QStringLiteral("Pump2"), false);
    // The size is read before the event loop runs again, so this waits for the one message that
    // taking Pump2 offline causes. Clearing earlier would leave it among the rebirth's messages.
    ASSERT_TRUE(capture.waitFor(capture.messages.size() + 1));
    capture.messages.clear();
    SpbMetric rebirth;
    rebirth.alias = 0;
    rebirth.datatype = 11;
    rebirth.value = true;
    capture.publish(QStringLiteral("spBv1.0/G/NCMD/Edge1"), command({rebirth}));
    ASSERT_TRUE(capture.waitFor(2));
    capture.settle();
    ASSERT_EQ(capture.messages.size(), 2u);
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/NBIRTH/Edge1"));
    EXPECT_EQ(capture.messages[0].payload.seq, 0);
    // A rebirth stays within the same MQTT session, so seq restarts while bdSeq does not move.
    EXPECT_EQ(bdSeqOf(capture.messages[0]), 0);
    EXPECT_EQ(capture.messages[1].topic, QStringLiteral("spBv1.0/G/DBIRTH/Edge1/Pump1"));
    runTask(node->stop());
}

TEST_F(SimulatedEdgeNodeTest, SessionsOnFakeTime) {
    auto node = nodeOf(sourceOf());
    // A refused first attempt uses bdSeq 0; the next one 1.
    adapters.refuse = 6;
    node->start();
    // The expected wait in ms after each failure. It grows up to 30 s and stays there, which the
    // repeated last entry checks.
    const std::vector<qint64> expected{1000, 2000, 5000, 10000, 30000, 30000};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Both parts are needed: the count shows that the attempt was made, the state that its
        // failure has been handled.
        ASSERT_TRUE(waitUntil([&] { return adapters.made == int(i) + 1 && node->state() == EdgeNodeState::reconnecting; }));
        // A little more real time for whatever follows the state change, before the fake clock
        // moves.
        waitUntil([] { return false; }, 20);
        // Stops 1 ms short to catch an early retry, then adds the last one. For the third wait
        // that is 4999 ms and then 1 ms.
        advance(expected[i] - 1);
        EXPECT_EQ(adapters.made, int(i) + 1) << "retry " << i << " came too early";
        advance(1);
        EXPECT_TRUE(waitUntil([&] { return adapters.made == int(i) + 2; })) << "retry " << i;
    }
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    EXPECT_EQ(node->bdSeq(), 6);
    runTask(node->stop());

    // 255 is followed by 0.
    auto wrap = nodeOf(sourceOf(), 2);
    // The 255 refused attempts use up bdSeq 0 to 254, so the 256th connects with 255.
    adapters.refuse = 255;
    adapters.made = 0;
    wrap->start();
    // A refused attempt may re-arm and fire within one advance.
    ASSERT_TRUE(waitUntil([&] {
        // The condition itself moves the clock: each poll adds 30 s, the longest retry delay, so a
        // pending retry comes due whatever its place in the sequence. The 30000 below limits real
        // time, not fake time.
        clock.advance(30'000'000);
        return wrap->state() == EdgeNodeState::online;
    }, 30000));
    EXPECT_EQ(adapters.made, 256);
    ASSERT_TRUE(waitState(*wrap, EdgeNodeState::online));
    EXPECT_EQ(wrap->bdSeq(), 255);
    runTask(wrap->stop());
    // Starting the same node again continues the count instead of resetting it, which is how 0
    // follows 255 here.
    wrap->start();
    ASSERT_TRUE(waitState(*wrap, EdgeNodeState::online));
    EXPECT_EQ(wrap->bdSeq(), 0);
    runTask(wrap->stop());
}

TEST_F(SimulatedEdgeNodeTest, PrimaryHostState) {
    Capture capture(_broker->tcpPort());
    SparkplugSource source = sourceOf();
    source.primaryHostId = QStringLiteral("H1");
    auto node = nodeOf(source);
    node->start();
    // Connected, but holding back its births until the host reports itself online.
    ASSERT_TRUE(waitState(*node, EdgeNodeState::waitingForHost));
    capture.settle(150);
    const QString state = QStringLiteral("spBv1.0/STATE/H1");
    // None of these three is a valid STATE: a bare word, an online flag given as a string, and
    // bytes that are not JSON. Each must leave the node waiting.
    capture.publish(state, "true");
    capture.publish(state, "{\"online\":\"true\",\"timestamp\":100}");
    capture.publish(state, "\xff\xfe{");
    capture.settle();
    EXPECT_EQ(node->state(), EdgeNodeState::waitingForHost);
    capture.publish(state, "{\"online\":true,\"timestamp\":100}");
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    capture.publish(state, "{\"online\":false,\"timestamp\":50}");  // stale
    capture.settle();
    EXPECT_EQ(node->state(), EdgeNodeState::online);

    capture.messages.clear();
    // Remembered so that the retry checks below count from this disconnect on.
    const int made = adapters.made;
    capture.publish(state, "{\"online\":false,\"timestamp\":200}");
    ASSERT_TRUE(waitState(*node, EdgeNodeState::reconnecting));
    // The capture's own offline STATE comes back first, so the NDEATH is the second message.
    ASSERT_TRUE(capture.waitFor(2));
    EXPECT_EQ(capture.messages[1].topic, QStringLiteral("spBv1.0/G/NDEATH/Edge1"));
    EXPECT_EQ(bdSeqOf(capture.messages[1]), 0);
    // An NDEATH is identified by its bdSeq and carries no seq.
    EXPECT_FALSE(capture.messages[1].payload.seq);
    // The retry after 1 s fails; the next waits 2 s.
    adapters.refuse = 1;
    advance(999);
    EXPECT_EQ(adapters.made, made);
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return adapters.made == made + 1; }));
    waitUntil([] { return false; }, 50);
    advance(1999);
    EXPECT_EQ(adapters.made, made + 1);
    advance(1);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::waitingForHost));
    // Session 0 ended with the host, the refused retry took 1, and this connection has 2.
    EXPECT_EQ(node->bdSeq(), 2);
    // Older than the newest seen, also across the reconnection: ignored.
    capture.publish(state, "{\"online\":true,\"timestamp\":150}");
    capture.settle();
    EXPECT_EQ(node->state(), EdgeNodeState::waitingForHost);
    // The same timestamp as the newest one seen. It is accepted, because only older ones are
    // stale.
    capture.publish(state, "{\"online\":true,\"timestamp\":200}");
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    runTask(node->stop());
}

TEST_F(SimulatedEdgeNodeTest, FaultsOnTheWire) {
    Capture capture(_broker->tcpPort());
    SparkplugSource source = sourceOf();
    source.compress = true;
    auto node = nodeOf(source);
    EXPECT_FALSE(node->isFaultAvailable(SparkplugFault::skipSeq));  // not online
    node->start();
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    ASSERT_TRUE(capture.waitFor(3));
    capture.settle();
    for (const Seen& s : capture.messages) EXPECT_TRUE(s.wrapped) << s.topic.toStdString();
    const QString wrapper = protocDecode(capture.messages[0].bytes);
    EXPECT_TRUE(wrapper.contains(QStringLiteral("uuid: \"SPBV1.0_COMPRESSED\""))) << wrapper.toStdString();
    EXPECT_TRUE(wrapper.contains(QStringLiteral("string_value: \"GZIP\""))) << wrapper.toStdString();
    EXPECT_FALSE(wrapper.contains(QStringLiteral("timestamp"))) << wrapper.toStdString();
    // Unpacks the body and lets protoc read the inner payload too, so both layers are checked by a
    // second decoder.
    EXPECT_TRUE(protocDecode(PayloadDecoding::gunzip(*SparkplugReader::read(capture.messages[0].bytes).body))
                    .contains(QStringLiteral("seq: 0")));

    // skipSeq: the next message is two above the last.
    const qint64 last = *capture.messages.back().payload.seq;
    capture.messages.clear();
    // Sends nothing by itself; it only affects the next message. The unknown metric injected right
    // after it supplies that message.
    node->inject(SparkplugFault::skipSeq);
    node->inject(SparkplugFault::unknownMetric);
    ASSERT_TRUE(capture.waitFor(1));
    EXPECT_EQ(capture.messages[0].payload.seq, last + 2);
    ASSERT_EQ(capture.messages[0].payload.metrics.size(), 1u);
    // An alias that no birth has announced, and no name that could help a receiver.
    EXPECT_EQ(capture.messages[0].payload.metrics[0].alias, 65000);
    EXPECT_FALSE(capture.messages[0].payload.metrics[0].name);

    // noTimestamp with compression: neither layer carries a timestamp.
    node->inject(SparkplugFault::noTimestamp);
    EXPECT_TRUE(node->isFaultActive(SparkplugFault::noTimestamp));
    capture.messages.clear();
    node->inject(SparkplugFault::unbornDevice);
    ASSERT_TRUE(capture.waitFor(1));
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/DDATA/Edge1/UnbornDevice"));
    EXPECT_TRUE(capture.messages[0].wrapped);
    EXPECT_FALSE(capture.messages[0].payload.timestamp);
    EXPECT_FALSE(SparkplugReader::read(capture.messages[0].bytes).timestamp);
    // This fault is a switch: injecting it a second time turns it off, so later messages have
    // timestamps again.
    node->inject(SparkplugFault::noTimestamp);

    // notSparkplug: the JSON text on NDATA.
    capture.messages.clear();
    node->inject(SparkplugFault::notSparkplug);
    ASSERT_TRUE(capture.waitFor(1));
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/NDATA/Edge1"));
    // Compared on the raw bytes, since there is no payload to decode. The text goes out plain
    // although the source asks for compression.
    EXPECT_EQ(capture.messages[0].bytes, QByteArray("{\"temperature\": 21}"));

    // dataAfterDeath: NDEATH (never wrapped), then data; the session faults
    // wait until it is off.
    capture.messages.clear();
    node->inject(SparkplugFault::dataAfterDeath);
    EXPECT_FALSE(node->isFaultAvailable(SparkplugFault::dropConnection));
    EXPECT_FALSE(node->isFaultAvailable(SparkplugFault::restart));
    EXPECT_FALSE(node->isFaultAvailable(SparkplugFault::wrongBdSeqInDeath));
    EXPECT_TRUE(node->isFaultAvailable(SparkplugFault::dataAfterDeath));
    // One scan is needed to produce the data that must follow the death certificate.
    advance(1000);
    ASSERT_TRUE(capture.waitFor(2));
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/NDEATH/Edge1"));
    EXPECT_FALSE(capture.messages[0].wrapped);
    EXPECT_EQ(capture.messages[1].topic, QStringLiteral("spBv1.0/G/NDATA/Edge1"));
    node->inject(SparkplugFault::dataAfterDeath);  // off: births again
    // Lets the new births arrive now, so that the clear below removes them.
    capture.settle();

    // devicesOffline: every device dies, then all come back.
    capture.messages.clear();
    node->inject(SparkplugFault::devicesOffline);
    EXPECT_TRUE(node->isFaultActive(SparkplugFault::devicesOffline));
    ASSERT_TRUE(capture.waitFor(2));
    EXPECT_EQ(capture.of(QStringLiteral("DDEATH")).size(), 2u);
    node->inject(SparkplugFault::devicesOffline);
    // Still counted from the same clear: two DDEATHs plus the two births that bring the pumps
    // back.
    ASSERT_TRUE(capture.waitFor(4));
    EXPECT_FALSE(node->isFaultActive(SparkplugFault::devicesOffline));

    // wrongBdSeqInDeath in session 0: NDEATH with 255, back after 1 s with 1.
    capture.messages.clear();
    node->inject(SparkplugFault::wrongBdSeqInDeath);
    ASSERT_TRUE(capture.waitFor(1));
    // The session's real number is 0; the fault sends the one before it, which wraps to 255.
    EXPECT_EQ(bdSeqOf(capture.messages[0]), 255);
    advance(1000);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    EXPECT_EQ(node->bdSeq(), 1);

    // dropConnection: the broker's will carries the session's bdSeq.
    capture.settle();
    capture.messages.clear();
    // The connection breaks without an MQTT disconnect, so it is the broker that publishes the
    // will registered at connect time. That is why the NDEATH has this session's number.
    node->inject(SparkplugFault::dropConnection);
    ASSERT_TRUE(capture.waitFor(1));
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/G/NDEATH/Edge1"));
    EXPECT_EQ(bdSeqOf(capture.messages[0]), 1);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::reconnecting));
    advance(1000);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    EXPECT_EQ(node->bdSeq(), 2);
    runTask(node->stop());
    EXPECT_FALSE(node->isFaultAvailable(SparkplugFault::skipSeq));
}

TEST_F(SimulatedEdgeNodeTest, DeviceWithHost) {
    Capture capture(_broker->tcpPort());
    SimulatedDevice device;
    device.name = QStringLiteral("Line");
    device.kind = DeviceKind::sparkplug;
    // Two instances counted from 5 give Edge5 and Edge6.
    device.instanceCount = 2;
    device.firstInstance = 5;
    SparkplugSource source = sourceOf();
    source.primaryHostId = QStringLiteral("H1");
    source.simulateHost = true;
    device.sparkplug = source;
    MqttSettings base = settings(QStringLiteral("cid"));
    base.username = QStringLiteral("u");
    base.password = QStringLiteral("SENTINEL-pw-4711");
    SimulatorConnections connections{[&] { return base; }, adapters.factory()};
    RandomSource random(42);
    int sentCalls = 0;
    SimulatedSparkplugDevice spb(device, connections, random, [&] { ++sentCalls; }, &clock);
    ASSERT_EQ(spb.nodes().size(), 2u);
    EXPECT_EQ(spb.nodes()[0]->edgeNodeId(), QStringLiteral("Edge5"));
    EXPECT_EQ(spb.nodes()[1]->edgeNodeId(), QStringLiteral("Edge6"));
    // The base client id, the edge node id and four hex digits, which keep the connections of one
    // device apart.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^cid-spb-Edge5-[0-9a-f]{4}$")).match(spb.nodes()[0]->settings().clientId).hasMatch());
    ASSERT_TRUE(spb.host());

    runTask(spb.start());
    ASSERT_TRUE(waitUntil([&] { return spb.nodes()[0]->state() == EdgeNodeState::online && spb.nodes()[1]->state() == EdgeNodeState::online; }));
    // The host's STATE plus three births from each of the two nodes. STATE comes first because the
    // nodes wait for it.
    ASSERT_TRUE(capture.waitFor(7));
    capture.settle();
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/STATE/H1"));
    {
        // A subscriber that joins late must still learn the host's state, so the STATE has to be
        // retained, with the same bytes as the live message.
        Capture late(_broker->tcpPort());
        ASSERT_TRUE(late.waitFor(1));
        EXPECT_TRUE(late.messages[0].retain);
        EXPECT_EQ(late.messages[0].bytes, capture.messages[0].bytes);
    }
    const QByteArray online = capture.messages[0].bytes;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{\"online\":true,\"timestamp\":\\d+\\}$")).match(QString::fromUtf8(online)).hasMatch());
    // Counts the nodes' six births but not the host's STATE.
    EXPECT_EQ(spb.sent(), 6);
    EXPECT_EQ(sentCalls, 6);

    // The host's connection breaks: the broker publishes its will, offline
    // with the online timestamp; the host comes back with a newer one.
    capture.messages.clear();
    // The host connects before the nodes, so the first adapter made is the host's.
    ASSERT_TRUE(adapters.all[0]);
    adapters.all[0]->dropConnection();
    ASSERT_TRUE(capture.waitFor(1));
    EXPECT_EQ(capture.messages[0].topic, QStringLiteral("spBv1.0/STATE/H1"));
    // The will was fixed when the host connected, so it repeats the online message's timestamp and
    // differs only in the flag.
    QByteArray offline = online;
    offline.replace("true", "false");
    EXPECT_EQ(capture.messages[0].bytes, offline);
    // An offline host sends the nodes away.
    ASSERT_TRUE(waitUntil([&] { return spb.nodes()[0]->state() == EdgeNodeState::reconnecting; }));
    clock.setNowMicros(clock.nowMicros() + 5'000'000);
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return spb.host()->isConnected(); })) << "host";
    // Kept in a variable so that a failure can print the state each node was stuck in.
    const bool back = waitUntil([&] { return spb.nodes()[0]->state() == EdgeNodeState::online && spb.nodes()[1]->state() == EdgeNodeState::online; });
    ASSERT_TRUE(back) << kEdgeNodeStateNames.name(spb.nodes()[0]->state()).toStdString() << " " << kEdgeNodeStateNames.name(spb.nodes()[1]->state()).toStdString();

    // Stop: the deaths before the host's offline STATE.
    capture.settle();
    capture.messages.clear();
    runTask(spb.stop());
    ASSERT_TRUE(capture.waitFor(3));
    capture.settle();
    EXPECT_EQ(capture.messages.back().topic, QStringLiteral("spBv1.0/STATE/H1"));
    EXPECT_EQ(capture.of(QStringLiteral("NDEATH")).size(), 2u);
    spb.inject(spb.nodes()[0].get(), SparkplugFault::skipSeq);  // ignored
    // An empty retained message makes the broker forget the stored STATE. Otherwise a later test
    // on the same broker that uses host H1 would receive it.
    capture.publish(QStringLiteral("spBv1.0/STATE/H1"), QByteArray(), true);
    EXPECT_TRUE(_broker->log().contains("cid-spb-Edge5-"));
}

TEST_F(SimulatedEdgeNodeTest, AHostThatCannotConnectFailsTheStart) {
    SimulatedDevice device;
    device.name = QStringLiteral("Line");
    device.kind = DeviceKind::sparkplug;
    SparkplugSource source = sourceOf();
    source.primaryHostId = QStringLiteral("H1");
    device.sparkplug = source;
    MqttSettings base(MosquittoBroker::host(), QStringLiteral("cid"), 1);  // nobody listens on port 1
    base.username = QStringLiteral("u");
    base.password = QStringLiteral("SENTINEL-pw-4711");
    // Set up before the start, so that diagnostics written during the failing connect are
    // included.
    test_support::DiagnosticCapture diagnostics;
    SimulatorConnections connections{[&] { return base; }, adapters.factory()};
    RandomSource random(1);
    SimulatedSparkplugDevice spb(device, connections, random, {}, &clock);
    QString error;
    try {
        runTask(spb.start());
    } catch (const VlmServiceException& e) {
        // Stays empty if nothing is thrown, which the first check below then reports.
        error = e.message();
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("SENTINEL")));
    EXPECT_EQ(spb.nodes()[0]->state(), EdgeNodeState::stopped);
    // One attempt in all: the start failed before a node tried to connect.
    EXPECT_EQ(adapters.made, 1);
    EXPECT_FALSE(diagnostics.lines.join(QLatin1Char(10)).contains(QStringLiteral("SENTINEL")));
}

// Runs the same device twice with the same seed and compares the values it sent. The generator
// object is shared by both runs and the clock is not set back between them, so the equality has to
// come from the seed.
TEST_F(SimulatedEdgeNodeTest, SeededNodesRepeat) {
    SimulatedDevice device;
    device.name = QStringLiteral("Line");
    device.kind = DeviceKind::sparkplug;
    SparkplugSource source = sourceOf();
    auto walk = std::make_shared<RandomWalkGenerator>();
    source.nodeMetrics = {metricOf("Walk", SpbDataType::double_, walk)};
    device.sparkplug = source;
    // Holds, for each run, the walk's values from the NDATA messages joined as text; the births
    // themselves are not included.
    std::vector<QByteArray> births;
    for (int run = 0; run < 2; ++run) {
        Capture capture(_broker->tcpPort());
        SimulatorConnections connections{[&] { return settings(QStringLiteral("seeded")); }, adapters.factory()};
        RandomSource random(99);
        SimulatedSparkplugDevice spb(device, connections, random, {}, &clock);
        runTask(spb.start());
        ASSERT_TRUE(capture.waitFor(1));
        for (int i = 0; i < 3; ++i) advance(1000);
        ASSERT_TRUE(capture.waitFor(4));
        QByteArray values;
        for (const Seen& s : capture.of(QStringLiteral("NDATA")))
            for (const SpbMetric& m : s.payload.metrics)
                if (const double* v = m.value.as<double>()) values += QByteArray::number(*v) + ' ';
        births.push_back(values);
        runTask(spb.stop());
    }
    // Two runs without any data would also be equal, so this rules that case out.
    EXPECT_FALSE(births[0].isEmpty());
    EXPECT_EQ(births[0], births[1]);
}

TEST_F(SimulatedEdgeNodeTest, RunnerStartsCountsAndRecordsAFailedHost) {
    TestClock runnerClock;
    playback_test::PublisherDouble publisher{&runnerClock};
    MqttSettings base = settings(QStringLiteral("run"));
    base.password = QStringLiteral("SENTINEL-pw-4711");
    // The lambda reads base by reference each time it is called, so the port change further down
    // applies to the next start.
    SimulatorConnections connections{[&] { return base; }, adapters.factory()};
    // Stands in for loading recordings and returns none; a Sparkplug device does not need one.
    SimulatorRunner runner(publisher, [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> { co_return std::unique_ptr<RecordingFile>(); },
                           SimulatorRunner::Options{std::nullopt, connections, &runnerClock});
    std::vector<TopicErrorEventArgs> errors;
    QObject::connect(&runner, &SimulatorRunner::topicErrorEvent, &runner, [&](const TopicErrorEventArgs& e) { errors.push_back(e); });

    SimulatedDevice device;
    device.name = QStringLiteral("Line");
    device.kind = DeviceKind::sparkplug;
    device.sparkplug = sourceOf();
    runner.startDevice(device);
    EXPECT_TRUE(runner.isDeviceRunning(device.id));
    // The three births. The clock is not moved, so no scan adds to them.
    ASSERT_TRUE(waitUntil([&] { return runner.deviceStatsOf(device.id).sent >= 3; }));
    runner.stopDevice(device);
    EXPECT_FALSE(runner.isDeviceRunning(device.id));
    ASSERT_TRUE(runner.sparkplugOf(device.id));
    // The runner reports the device as not running at once, while the node finishes its disconnect
    // later. Its object stays reachable meanwhile, so the end can be awaited.
    ASSERT_TRUE(waitUntil([&] { return runner.sparkplugOf(device.id)->nodes()[0]->state() == EdgeNodeState::stopped; }));

    // A host that cannot connect: the device does not run, and the error
    // names no password.
    base.port = 1;
    SparkplugSource hosted = sourceOf();
    hosted.primaryHostId = QStringLiteral("H1");
    device.sparkplug = hosted;
    runner.startDevice(device);
    // startDevice does not throw for this; the failed connect only shows once the event loop has
    // run.
    ASSERT_TRUE(waitUntil([&] { return !runner.isDeviceRunning(device.id); }));
    const SimulatorRunner::TopicStats& stats = runner.deviceStatsOf(device.id);
    ASSERT_TRUE(stats.error);
    EXPECT_EQ(stats.issueKind, SimulationIssueKind::sparkplugHostFailed);
    EXPECT_TRUE(stats.error->startsWith(QStringLiteral("Line: the simulated primary host could not connect: "))) << stats.error->toStdString();
    EXPECT_FALSE(stats.error->contains(QStringLiteral("SENTINEL")));
    // The failure is reported twice, in the device's stats and as an event, and both texts are
    // checked for the password.
    ASSERT_FALSE(errors.empty());
    EXPECT_FALSE(errors.back().message.contains(QStringLiteral("SENTINEL")));
}

}  // namespace simulated_edge_node_test
