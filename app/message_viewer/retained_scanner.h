#pragma once

#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/mqtt/side_connection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

class MqttAdapter;

// Reads the retained messages that the broker holds under a topic filter, and
// clears them, over a side connection of its own (tag "retained") that never
// reconnects by itself.
//
// A scan subscribes the filter with QoS 0 and gathers the messages that come
// with the retain flag. It ends once the broker falls quiet: 2 s after
// subscribing when nothing comes, 800 ms after the last retained message
// otherwise, and never later than 15 s after subscribing.
class RetainedScanner : public QObject {
    Q_OBJECT
public:
    using ConnectionFactory = SideConnection::ConnectionFactory;
    using CountCallback = std::function<void(int count)>;

    static constexpr std::chrono::milliseconds kFirstQuiet{2'000};
    static constexpr std::chrono::milliseconds kQuiet{800};
    static constexpr std::chrono::milliseconds kCap{15'000};

    explicit RetainedScanner(ConnectionFactory connectionFactory = {}, QObject* parent = nullptr);
    ~RetainedScanner() override;

    // Replaces any earlier connection with a new one to the broker of
    // `settings`. Fails with the adapter's error; a close during the connect
    // ends it quietly.
    QCoro::Task<> open(MqttSettings settings);
    // A connection is there and its adapter is connected.
    bool isOpen() const;

    // The retained messages under `filter`, one per topic (the last one
    // received), sorted by topic. `onCount` hears the number of distinct
    // topics found so far after each. Fails with
    // RetainedConnectionLostException when the connection is missing, is
    // lost meanwhile or the subscribe call fails; a close ends it with what
    // it has found. One scan at a time (StateError otherwise).
    QCoro::Task<QList<ReceivedMqttMessagePtr>> scan(QString filter, CountCallback onCount = {});
    bool isScanning() const { return static_cast<bool>(_activeScan); }

    // Publishes an empty retained message with QoS 1 to each topic, in the
    // given order, without waiting for the broker. Stops at the first topic
    // that cannot go out with RetainedClearException, which names the topics
    // that went out before it.
    void clear(const QStringList& topics);

    // Ends a running scan with what it has found and closes the connection,
    // also one that is still connecting. May be called more than once. A
    // scan ended here completes on the next turn of the event loop, as long
    // as the scanner is still there then.
    void close();

    SideConnection* connection() const { return _connection.get(); }

    // Tests wait less than the dialog does.
    void setTimings(std::chrono::milliseconds firstQuiet, std::chrono::milliseconds quiet, std::chrono::milliseconds cap) {
        _firstQuiet = firstQuiet;
        _quiet = quiet;
        _cap = cap;
    }

Q_SIGNALS:
    // A scan has finished (found, lost or closed).
    void scanFinished();

private:
    struct Scan;
    void _finish(const std::shared_ptr<Scan>& scan, bool lost);

    ConnectionFactory _connectionFactory;
    std::shared_ptr<SideConnection> _connection;
    std::shared_ptr<SideConnection> _connecting;
    bool _closed = false;
    std::shared_ptr<Scan> _activeScan;
    std::chrono::milliseconds _firstQuiet = kFirstQuiet;
    std::chrono::milliseconds _quiet = kQuiet;
    std::chrono::milliseconds _cap = kCap;
};
