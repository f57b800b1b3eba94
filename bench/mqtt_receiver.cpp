// A headless receiver for the intake benchmark: subscribes with the MQTT
// 3.1.1 session, counts the messages and prints its figures when it has
// received the number asked for (or when the broker stays quiet for 5 s).
//   mqtt_receiver <host> <port> <topic filter> <count>
// Prints "ready" once the subscription is granted.
#include "common/utils/diagnostics.h"
#include "mqtt/mqtt311_protocol_client.h"
#include "service/vlm_service_exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QCoro::Task<> run(Mqtt311ProtocolClient& client, MqttSettings settings, QString topic) {
    try {
        co_await client.connect(settings, std::nullopt);
        client.subscribe(TopicSubscription(topic, MqttQos::atMostOnce));
    } catch (const VlmServiceException& e) {
        std::fprintf(stderr, "cannot connect: %s\n", e.what());
        QCoreApplication::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: mqtt_receiver <host> <port> <topic filter> <count>\n");
        return 2;
    }
    diagnostics::setEnabled(false);  // no protocol trace while measuring
    const qint64 wanted = QByteArray(argv[4]).toLongLong();
    MqttSettings settings(QString::fromLocal8Bit(argv[1]), QStringLiteral("ombrix-bench-receiver"), QByteArray(argv[2]).toInt());

    Mqtt311ProtocolClient client;
    qint64 received = 0;
    qint64 bytes = 0;
    QElapsedTimer clock;
    // Checked once a second, so that the per-batch path stays free of timer calls.
    QTimer idle;
    idle.setInterval(1000);
    QElapsedTimer sinceLast;
    auto finish = [&] {
        const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
        std::printf("received %lld messages (%lld payload bytes) in %.3f s: %.0f messages/s, %.3f CPU s\n", received, bytes, seconds,
                    seconds > 0 ? received / seconds : 0.0, cpuSeconds());
        std::fflush(stdout);
        client.disconnect();
        QCoreApplication::exit(received >= wanted ? 0 : 1);
    };
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (sinceLast.isValid() && sinceLast.elapsed() > 5000) finish();
    });
    idle.start();
    client.onSubscribed = [&](const QString&) {
        std::printf("ready\n");
        std::fflush(stdout);
    };
    client.onDataReceived = [&](const QList<ReceivedMqttMessagePtr>& batch) {
        if (!clock.isValid()) clock.start();
        received += batch.size();
        for (const auto& m : batch) bytes += m->payload.size();
        sinceLast.start();
        if (received >= wanted) finish();
    };
    client.onDisconnected = [&] {
        if (received < wanted) finish();
    };
    run(client, settings, QString::fromLocal8Bit(argv[3]));
    return app.exec();
}
