// The check service under load, for bench/check_intake.py: checks the
// traffic on load/<n> from a broker against a documentation of one templated
// JSON topic (with a schema) until <count> messages were checked, then stops
// and prints its figures, one per line:
//   received <n> messages (checked) / findings <n> / stall_ms <longest event-loop stall>
//   check_run <host> <port> <client id> <count> [timeout s]
// Prints "ready" once the check runs.
#include "app/documentation/check_service.h"
#include "app/mqtt/mqtt_settings.h"
#include "loop_stall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: check_run <host> <port> <client id> <count> [timeout s]\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = std::atoi(argv[2]);
    const QString clientId = QString::fromLocal8Bit(argv[3]);
    const qint64 count = std::atoll(argv[4]);
    const int timeoutSeconds = argc > 5 ? std::atoi(argv[5]) : 120;

    auto doc = std::make_shared<TopicDocumentation>();
    auto node = std::make_shared<DocNode>(QStringLiteral("load/{n}"));
    DocParameter n(QStringLiteral("n"));
    n.pattern = QStringLiteral("[0-9]+");
    node->parameters.push_back(n);
    node->topic = TopicSpec();
    node->topic->payload.format = PayloadFormat::json;
    node->topic->payload.schema = SchemaNode::fromJson(ordered_json::parse(
        R"({"type":"object","required":["n","v"],"properties":{"n":{"type":"integer","minimum":0},"v":{"type":"string"}}})"));
    node->topic->qos = MqttQos::atMostOnce;
    doc->nodes.push_back(node);

    CheckService::Options options;
    options.withProjects = false;
    options.reconnect = false;
    CheckService service(options);
    MqttSettings settings(host, clientId, port);
    settings.protocolVersion = MqttProtocolVersion::v311;

    LoopStallWatch stalls;

    bool stopping = false;
    auto finish = [&](bool timedOut) {
        stopping = true;
        const qint64 checked = service.checker() ? service.checker()->messages() : 0;
        const qint64 findings = service.checker() ? service.checker()->findingCount() : 0;
        service.stop();
        std::printf("received %lld messages\nfindings %lld\nstall_ms %lld\n", static_cast<long long>(checked),
                    static_cast<long long>(findings), static_cast<long long>(stalls.longestMs()));
        std::fflush(stdout);
        app.exit(timedOut ? 1 : 0);
    };
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!stopping && service.checker() && service.checker()->messages() >= count) finish(false);
    });
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        if (!stopping) finish(true);
    });

    CheckService::StartOptions start;
    start.documentation = doc;
    start.settings = settings;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.start(start);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "start failed: %s\n", e.what());
            app.exit(1);
            co_return;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        stalls.start();
        check.start(50);
    };
    run();
    return app.exec();
}
