// libFuzzer target for the commands a simulated Sparkplug B edge node takes
// from the broker. One edge node (node metrics and two devices of every
// writable type, aliases on) runs against a mosquitto started for the run on
// a free loopback port. The input is a run of messages separated by the byte
// 0x1e; each message's first byte chooses its topic (the node's NCMD, the
// DCMD of one of its devices or of a device it does not have) and the rest
// is the payload, sent as it is. After the messages a write of a text metric
// with a value of its own is sent; the input is done when the node's NDATA
// echoes that value. Every message
// the node published meanwhile must read as Sparkplug B; the node must stay
// online and answer within two seconds. Nothing may crash, hang, overflow or
// read out of bounds.
#include "app/mqtt/mqtt_adapter.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "vlm_kit/src/service/errors.h"
#include "tests/fuzz/fuzz_records.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "edge node fuzzer: %s\n", what);
    std::abort();
}

// Runs the event loop until `done` or `ms` have passed; true when done.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void runTask(QCoro::Task<> task) {
    bool finished = false;
    std::exception_ptr failure;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper();
    check(waitFor([&] { return finished; }, 10'000), "a connect did not finish");
    if (failure) std::rethrow_exception(failure);
}

SparkplugMetricSpec metricOf(const char* name, SpbDataType type, GeneratorType generator) {
    SparkplugMetricSpec m;
    m.name = QString::fromUtf8(name);
    m.type = type;
    m.generator = PayloadGenerator::defaultOf(generator);
    m.writable = true;
    return m;
}

SparkplugSource source() {
    SparkplugSource s;
    s.groupId = QStringLiteral("G");
    s.edgeNodeId = QStringLiteral("E{n}");
    s.aliases = true;
    s.primaryHostId.reset();
    s.scanMs = 3'600'000;  // no data of its own during an input
    const std::pair<const char*, SpbDataType> numbers[] = {
        {"i8", SpbDataType::int8},     {"i16", SpbDataType::int16},   {"i32", SpbDataType::int32}, {"i64", SpbDataType::int64},
        {"u8", SpbDataType::uInt8},    {"u16", SpbDataType::uInt16},  {"u32", SpbDataType::uInt32}, {"u64", SpbDataType::uInt64},
        {"f", SpbDataType::float_},    {"d", SpbDataType::double_},
    };
    for (const auto& [name, type] : numbers) s.nodeMetrics.push_back(metricOf(name, type, GeneratorType::counter));
    s.nodeMetrics.push_back(metricOf("b", SpbDataType::boolean, GeneratorType::boolean));
    s.nodeMetrics.push_back(metricOf("s", SpbDataType::string, GeneratorType::randomString));
    s.nodeMetrics.push_back(metricOf("t", SpbDataType::text, GeneratorType::randomString));
    s.nodeMetrics.push_back(metricOf("when", SpbDataType::dateTime, GeneratorType::timestamp));
    SparkplugDeviceSpec device;
    device.id = QStringLiteral("D{d}");
    device.count = 2;
    device.metrics = s.nodeMetrics;
    s.devices = {device};
    return s;
}

struct World {
    QTemporaryDir dir;
    QProcess mosquitto;
    int port = 0;
    std::unique_ptr<MqttAdapter> commander;
    std::unique_ptr<SimulatedEdgeNode> node;
    std::vector<std::pair<QString, QByteArray>> seen;
    int births = 0;
    QString lastEcho;  // the value of metric "s" in the node's last NDATA

    World() {
        QTcpServer probe;
        check(probe.listen(QHostAddress::LocalHost, 0), "no free port");
        port = probe.serverPort();
        probe.close();
        QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
        check(config.open(QIODevice::WriteOnly), "cannot write the mosquitto configuration");
        // As root, mosquitto would switch to its own user, which would also
        // clear the signal that ends it with this process.
        if (::geteuid() == 0) config.write("user root\n");
        config.write("persistence false\nallow_anonymous true\nlog_dest none\nlistener " + QByteArray::number(port) + " 127.0.0.1\n");
        config.close();
        mosquitto.setProgram(QStringLiteral("mosquitto"));
        // mosquitto ends with this process, however it ends (a finding aborts).
        mosquitto.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        mosquitto.setArguments({QStringLiteral("-c"), config.fileName()});
        mosquitto.start();
        check(mosquitto.waitForStarted(5000), "mosquitto did not start");
        const MqttSettings commanderSettings(QStringLiteral("127.0.0.1"), QStringLiteral("fuzz-commander"), port);
        commander = std::make_unique<MqttAdapter>();
        for (int attempt = 0;; ++attempt) {
            try {
                runTask(commander->connect(commanderSettings));
                break;
            } catch (...) {
                check(attempt < 50, "mosquitto does not accept connections");
                waitFor([] { return false; }, 100);
            }
        }
        commander->onMessageReceived(commander.get(), [this](const ReceivedMqttMessagePtr& m) {
            const QString verb = m->topic.section(QLatin1Char('/'), 2, 2);
            if (verb == u"NCMD" || verb == u"DCMD") return;
            if (verb == u"NBIRTH") ++births;
            if (verb == u"NDATA") {
                try {
                    const SpbPayload payload = SparkplugReader::read(m->payload);
                    for (const SpbMetric& metric : payload.metrics) {
                        if (const QString* text = metric.value.as<QString>(); text && text->startsWith(QStringLiteral("sentinel-"))) lastEcho = *text;
                    }
                } catch (...) {
                }
            }
            seen.emplace_back(m->topic, m->payload);
        });
        commander->subscribeToTopic({QStringLiteral("spBv1.0/G/#"), MqttQos::atLeastOnce});
        waitFor([] { return false; }, 200);
        node = std::make_unique<SimulatedEdgeNode>(
            source(), [] { return std::make_unique<MqttAdapter>(); }, QStringLiteral("Dev"), 1, std::make_shared<RandomSource>(7),
            MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("fuzz-node"), port), DateTime::nowUtc());
        node->start();
        check(waitFor([this] { return node->state() == EdgeNodeState::online && births > 0; }, 10'000), "the node did not come online");
    }
    ~World() {
        mosquitto.kill();
        mosquitto.waitForFinished(2000);
    }
};

World* world = nullptr;

// A command that writes `value` to the node metric "s".
QByteArray sentinel(const QString& value) {
    SpbPayload payload;
    payload.timestamp = 0;
    SpbMetric m;
    m.name = QStringLiteral("s");
    m.datatype = SpbDataTypes::code(SpbDataType::string);
    m.value = SpbValue(value);
    payload.metrics.push_back(std::move(m));
    return SparkplugWriter::write(payload);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    world = new World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qint64 inputs = 0;
    World& w = *world;
    w.seen.clear();
    const QString marker = QStringLiteral("sentinel-") + QString::number(++inputs);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz_records::forEachRecord(input, 16, [&](std::string_view record) {
        const auto selector = std::uint8_t(record.front());
        QString topic;
        switch (selector % 4) {
        case 0:
        case 1: topic = w.node->nodeTopic(QStringLiteral("NCMD")); break;
        case 2: topic = w.node->deviceTopic(QStringLiteral("DCMD"), (selector & 4) ? QStringLiteral("D2") : QStringLiteral("D1")); break;
        case 3: topic = w.node->deviceTopic(QStringLiteral("DCMD"), QStringLiteral("Nobody")); break;
        }
        w.commander->publish(topic, QByteArray(record.data() + 1, qsizetype(record.size() - 1)), MqttPayloadType::binary, false,
                             MqttQos::atLeastOnce);
    });
    w.commander->publish(w.node->nodeTopic(QStringLiteral("NCMD")), sentinel(marker), MqttPayloadType::binary, false,
                         MqttQos::atLeastOnce);
    check(waitFor([&] { return w.lastEcho == marker; }, 2000), "the node did not answer a write");
    check(w.node->state() == EdgeNodeState::online, "the node went offline");
    for (const auto& [topic, bytes] : w.seen) {
        try {
            (void)SparkplugReader::read(bytes);
        } catch (const VlmError& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(topic), e.what());
            check(false, "the node published a payload that does not read");
        }
    }
    return 0;
}
