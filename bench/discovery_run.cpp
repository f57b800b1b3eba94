// The discovery service under load, for bench/discovery_intake.py: a live
// discovery of everything under load/# on a broker at its default settings,
// ended by its message-count stop at <count> messages, then prints its
// figures, one per line:
//   received <n> messages (analysed) / topics <n> / stall_ms <longest event-loop stall>
//   discovery_run <host> <port> <client id> <count> [timeout s]
// Prints "ready" once the discovery runs. Ends with 1 when it timed out
// before the result.
#include "app/documentation/discovery_service.h"
#include "app/documentation/engine/documentation_analyzer.h"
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
        std::fprintf(stderr, "usage: discovery_run <host> <port> <client id> <count> [timeout s]\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = std::atoi(argv[2]);
    const QString clientId = QString::fromLocal8Bit(argv[3]);
    const qint64 count = std::atoll(argv[4]);
    const int timeoutSeconds = argc > 5 ? std::atoi(argv[5]) : 120;

    DiscoveryService::Options options;
    options.withProjects = false;
    options.reconnect = false;
    DiscoveryService service(options);
    TopicDocumentation doc;
    DiscoverySettings settings;
    settings.filters.push_back(RecorderFilter{QStringLiteral("load/#"), false, MqttQos::exactlyOnce, std::nullopt});
    settings.stop = DiscoveryStop::messages;
    settings.maxMessages = count;
    MqttSettings broker(host, clientId, port);
    broker.protocolVersion = MqttProtocolVersion::v311;

    LoopStallWatch stalls;

    bool done = false;
    auto print = [&](qint64 messages, qint64 topics) {
        std::printf("received %lld messages\ntopics %lld\nstall_ms %lld\n", static_cast<long long>(messages),
                    static_cast<long long>(topics), static_cast<long long>(stalls.longestMs()));
        std::fflush(stdout);
    };
    QObject::connect(&service, &DiscoveryService::resultEvent, [&] {
        if (done) return;
        done = true;
        const DiscoveryResult* result = service.lastResult();
        print(result ? result->messages : 0, result ? result->topics : 0);
        app.exit(result ? 0 : 1);
    });
    QObject::connect(&service, &DiscoveryService::errorEvent, [](const DiscoveryErrorEventArgs& e) {
        std::fprintf(stderr, "discovery error: %s\n", qPrintable(e.message));
    });
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        if (done) return;
        done = true;
        print(service.analyzer() ? service.analyzer()->messages : 0, service.topicCount());
        app.exit(1);
    });

    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.start(settings, std::nullopt, DiscoverySource::live, broker, &doc);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "start failed: %s\n", e.what());
            app.exit(1);
            co_return;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        stalls.start();
    };
    run();
    return app.exec();
}
