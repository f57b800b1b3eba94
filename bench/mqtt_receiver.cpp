// A headless receiver for the intake benchmarks: subscribes, counts the
// messages and prints its figures when it has received the number asked for
// (or when the broker stays quiet for 5 s); it exits with 0 only when it got
// them all. It runs with Ombrix's default diagnostics, as the program does:
// every line is formatted and written to standard error.
//   mqtt_receiver <host> <port> <topic filter> <count> [v311|v5] [session|adapter|viewer] [client id]
// "session" counts the batches of the protocol client itself; "adapter" counts
// the MqttAdapter's message events (one signal per message); "viewer" counts
// the MessageViewer's message events, after each message went into its buffer,
// topic tree and statistics and coloured its topic in an open project whose
// one subscription is the topic filter (subscribed by the viewer on connect).
// The client id defaults to "ombrix-bench-receiver"; receivers that share a
// broker need one each. The "adapter" and "viewer" modes read the network on
// a worker thread, as the program's main connection does; with the
// environment variable OMBRIX_RECEIVE_ON_LOOP=1 they read it on the event
// loop, for comparison.
// Prints "ready" once the subscription stands (not in "viewer" mode: watch
// the broker's subscribe log there). Its own failures go to standard output,
// beside its figures, for the script that runs it.
// Its figures: the messages and payload bytes received, the time from the
// first message to the last, its CPU seconds, its resident memory (VmRSS) at
// the first message and at the end and its peak (VmHWM), all from the
// process itself, and the CPU seconds of the event loop's thread alone; in
// "viewer" mode also the messages and payload bytes the
// viewer's buffer holds at the end.
#include "app/project/project_secrets.h"
#include "fake_secret_store.h"
#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt5_protocol_client.h"
#include "app/mqtt/mqtt_adapter.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "process_usage.h"

namespace {

// Reports a failure and ends the event loop with status 2, also when it
// happens before the loop runs.
void failed(const char* what, const char* why) {
    std::printf("failed: %s: %s\n", what, why);
    std::fflush(stdout);
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
}

void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

QCoro::Task<> runSession(MqttProtocolClient& client, MqttSettings settings, QString topic) {
    try {
        co_await client.connect(settings, std::nullopt);
        client.subscribe(TopicSubscription(topic, MqttQos::atMostOnce));
    } catch (const VlmServiceException& e) {
        failed("cannot connect", e.what());
    }
}

QCoro::Task<> runAdapter(MqttAdapter& adapter, MqttSettings settings, QString topic) {
    try {
        co_await adapter.connect(settings);
        adapter.subscribeToTopic(TopicSubscription(topic, MqttQos::atMostOnce));
        // The adapter does not report granted subscriptions; the SUBACK of a
        // loopback broker takes far less than this.
        QTimer::singleShot(300, &ready);
    } catch (const VlmServiceException& e) {
        failed("cannot connect", e.what());
    }
}

QCoro::Task<> runViewer(ProjectManager& manager, MqttAdapter& adapter, std::shared_ptr<Project> project) {
    try {
        co_await manager.openProject(project);
        co_await adapter.connect(project->mqttSettings);
    } catch (const std::exception& e) {
        failed("cannot start", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5 || argc > 8) {
        std::fprintf(stderr, "usage: mqtt_receiver <host> <port> <topic filter> <count> [v311|v5] [session|adapter|viewer] [client id]\n");
        return 2;
    }
    const qint64 wanted = QByteArray(argv[4]).toLongLong();
    const bool v5 = argc > 5 && std::strcmp(argv[5], "v5") == 0;
    const bool viaViewer = argc > 6 && std::strcmp(argv[6], "viewer") == 0;
    const bool viaAdapter = viaViewer || (argc > 6 && std::strcmp(argv[6], "adapter") == 0);
    const QString clientId = argc > 7 ? QString::fromLocal8Bit(argv[7]) : QStringLiteral("ombrix-bench-receiver");
    MqttSettings settings(QString::fromLocal8Bit(argv[1]), clientId, QByteArray(argv[2]).toInt());
    settings.protocolVersion = v5 ? MqttProtocolVersion::v5 : MqttProtocolVersion::v311;

    std::unique_ptr<MqttProtocolClient> client;
    if (v5) {
        client = std::make_unique<Mqtt5ProtocolClient>();
    } else {
        client = std::make_unique<Mqtt311ProtocolClient>();
    }
    MqttAdapter adapter;
    adapter.setReceiveThread(qgetenv("OMBRIX_RECEIVE_ON_LOOP") != "1");
    // The viewer stores its project through the local store: keep it out of
    // the user's preferences and keyring.
    QTemporaryDir settingsDir;
    std::unique_ptr<ProjectManager> manager;
    std::unique_ptr<MessageViewer> viewer;
    if (viaViewer) {
        QCoreApplication::setOrganizationName(QStringLiteral("OmbrixBench"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        ProjectSecrets::instance().setBackend(std::make_shared<test_support::FakeSecretStore>());
        manager = std::make_unique<ProjectManager>();
        viewer = std::make_unique<MessageViewer>(adapter, *manager);
    }
    qint64 received = 0;
    qint64 bytes = 0;
    bool finished = false;
    QElapsedTimer clock;
    long long firstRssKb = -1;
    // Starts the clock and notes the resident size at the first message.
    auto first = [&] {
        clock.start();
        firstRssKb = processStatusKb("VmRSS");
    };
    // Checked once a second, so that the per-message path stays free of timer calls.
    QTimer idle;
    idle.setInterval(1000);
    QElapsedTimer sinceLast;
    auto finish = [&] {
        if (finished) return;
        finished = true;
        const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
        std::printf("received %lld messages (%lld payload bytes) in %.3f s: %.0f messages/s, %.3f CPU s\n", received, bytes, seconds,
                    seconds > 0 ? received / seconds : 0.0, processCpuSeconds());
        if (viewer) {
            const MQTTMessageBuffer& buffer = viewer->messageBuffer();
            qint64 bufferedBytes = 0;
            for (qsizetype i = 0; i < buffer.length(); ++i) bufferedBytes += buffer.at(i)->payload.size();
            std::printf("viewer: %lld buffered (%lld dropped), %lld payload bytes buffered, %lld topics queued, %zu topic colours\n",
                        (long long)buffer.length(), (long long)buffer.droppedCount(), (long long)bufferedBytes,
                        (long long)buffer.queuedTopicCount(), std::size_t(manager->currentProject()->topicColors.size()));
        }
        timespec loopCpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &loopCpu);
        std::printf("loop thread: %.3f CPU s\n", double(loopCpu.tv_sec) + loopCpu.tv_nsec / 1e9);
        std::printf("memory: VmRSS %lld kB at the first message, VmRSS %lld kB at the end, VmHWM %lld kB\n", firstRssKb,
                    processStatusKb("VmRSS"), processStatusKb("VmHWM"));
        std::fflush(stdout);
        if (viaAdapter) {
            adapter.disconnect();
        } else {
            client->disconnect();
        }
        QCoreApplication::exit(received >= wanted ? 0 : 1);
    };
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (sinceLast.isValid() && sinceLast.elapsed() > 5000) finish();
    });
    idle.start();

    if (viaViewer) {
        QObject::connect(viewer.get(), &MessageSource::messageReceivedEvent, [&](const ReceivedMqttMessagePtr& m) {
            if (!clock.isValid()) first();
            ++received;
            bytes += m->payload.size();
            if (received == 1 || (received & 1023) == 0) sinceLast.start();
            if (received >= wanted) finish();
        });
        QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, [&] {
            if (received < wanted) finish();
        });
        auto project = std::make_shared<Project>(settings, QStringLiteral("Bench"));
        project->topicSubscriptions.emplace_back(QString::fromLocal8Bit(argv[3]), MqttQos::atMostOnce,
                                                 TopicSubscription::Options{TopicColor(0xFF3F51B5u)});
        runViewer(*manager, adapter, project);
    } else if (viaAdapter) {
        QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, [&](const ReceivedMqttMessagePtr& m) {
            if (!clock.isValid()) first();
            ++received;
            bytes += m->payload.size();
            if (received == 1 || (received & 1023) == 0) sinceLast.start();
            if (received >= wanted) finish();
        });
        QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, [&] {
            if (received < wanted) finish();
        });
        runAdapter(adapter, settings, QString::fromLocal8Bit(argv[3]));
    } else {
        client->onSubscribed = [&](const QString&) { ready(); };
        client->onDataReceived = [&](const QList<ReceivedMqttMessagePtr>& batch) {
            if (!clock.isValid()) first();
            received += batch.size();
            for (const auto& m : batch) bytes += m->payload.size();
            sinceLast.start();
            if (received >= wanted) finish();
        };
        client->onDisconnected = [&] {
            if (received < wanted) finish();
        };
        runSession(*client, settings, QString::fromLocal8Bit(argv[3]));
    }
    return app.exec();
}
