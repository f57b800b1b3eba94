/*
 * Collects the retained messages a broker holds and clears them, over one side connection. open()
 * stores that connection in _connection once the connect has succeeded, and scan() and clear()
 * work on it. A running scan is a shared Scan record: messages fill it, and a timer, a disconnect,
 * a failed subscribe or close() ends it. These endings all go through _finish(), which marks the
 * record and queues scanFinished; the waiting coroutine then reads its outcome from the record.
 */
#include "app/message_viewer/retained_scanner.h"

#include "app/message_viewer/retained_connection_lost_exception.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/side_connection_closed_error.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>
#include <map>

// State of one run, owned by the waiting coroutine and, until the run ends, by _activeScan. `lost`
// has a meaning only once `finished` is set.
struct RetainedScanner::Scan {
    QString filter;
    CountCallback onCount;
    // Ordered by topic (ordinal comparison), so the result needs no sort.
    std::map<QString, ReceivedMqttMessagePtr> found;
    QTimer quiet;
    QTimer cap;
    QList<QMetaObject::Connection> connections;
    bool finished = false;
    bool lost = false;
};

RetainedScanner::RetainedScanner(ConnectionFactory connectionFactory, QObject* parent)
    : QObject(parent),
      _connectionFactory(connectionFactory ? std::move(connectionFactory) : ConnectionFactory(&MqttAdapter::create)) {}

RetainedScanner::~RetainedScanner() { close(); }

QCoro::Task<> RetainedScanner::open(MqttSettings settings) {
    // The scanner may be deleted during the co_await below, so members are touched afterwards only
    // when this pointer is still set.
    QPointer<RetainedScanner> self(this);
    _closed = false;
    if (std::shared_ptr<SideConnection> old = std::exchange(_connection, nullptr)) old->close();
    // Let go later: the connection may be closed from within one of its events.
    std::shared_ptr<SideConnection> side(new SideConnection(_connectionFactory, false), [](SideConnection* s) { s->deleteLater(); });
    // Lets close() reach a connection that is still being made. The local `side` keeps it alive
    // across the wait, even when the scanner goes.
    _connecting = side;
    const QString tag = QStringLiteral("retained");
    try {
        co_await side->connect(SideConnection::settingsFor(settings, tag));
    } catch (const SideConnectionClosedError&) {
        // A later open() may have put its own connection here by now, and that one must stay.
        if (self && _connecting == side) _connecting.reset();
        co_return;
    } catch (...) {
        if (self && _connecting == side) _connecting.reset();
        throw;
    }
    if (!self) {
        side->close();
        co_return;
    }
    if (_connecting == side) _connecting.reset();
    // close() ran during the connect, yet the connect succeeded; the result is dropped instead of
    // becoming the open connection.
    if (_closed) {
        side->close();
        co_return;
    }
    side->listen([](MqttAdapter&) {});
    _connection = side;
}

bool RetainedScanner::isOpen() const { return _connection && _connection->adapter() && _connection->adapter()->isConnected(); }

QCoro::Task<QList<ReceivedMqttMessagePtr>> RetainedScanner::scan(QString filter, CountCallback onCount) {
    if (!isOpen()) throw RetainedConnectionLostException();
    if (_activeScan) throw StateError(QStringLiteral("A scan is already running"));

    auto run = std::make_shared<Scan>();
    run->filter = filter;
    run->onCount = std::move(onCount);
    run->quiet.setSingleShot(true);
    run->cap.setSingleShot(true);
    _activeScan = run;
    // The handlers hold the run weakly: it owns the timers they hang on, so a strong pointer would
    // keep it alive in a cycle.
    std::weak_ptr<Scan> weak = run;
    auto finishWhenDue = [this, weak] {
        if (auto scan = weak.lock()) _finish(scan, false);
    };
    QObject::connect(&run->quiet, &QTimer::timeout, this, finishWhenDue);
    QObject::connect(&run->cap, &QTimer::timeout, this, finishWhenDue);

    SideConnection* side = _connection.get();
    // Connected before subscribing, so that the first messages cannot slip by.
    run->connections << QObject::connect(side, &SideConnection::messageReceivedEvent, this,
                                         [this, weak](const ReceivedMqttMessagePtr& message) {
                                             auto scan = weak.lock();
                                             // Messages without the retain flag are live traffic,
                                             // not stored by the broker, and do not prolong the
                                             // scan either.
                                             if (!scan || scan->finished || !message->retain) return;
                                             if (!MqttTopicFilters::matches(message->topic, scan->filter)) return;
                                             scan->found[message->topic] = message;
                                             // With the default timings, a message 1.9 s after
                                             // subscribing moves the end from 2 s to 2.7 s. The
                                             // cap is not restarted, so a steady stream still
                                             // ends.
                                             scan->quiet.start(_quiet);
                                             if (scan->onCount) scan->onCount(static_cast<int>(scan->found.size()));
                                         });
    run->connections << QObject::connect(side, &SideConnection::disconnectedEvent, this, [this, weak] {
        if (auto scan = weak.lock()) _finish(scan, true);
    });

    try {
        side->adapter()->subscribeToTopic(MqttSubscription{filter, MqttQos::atMostOnce});
    } catch (...) {
        _finish(run, true);
    }
    // The run may already be over, after a failed subscribe or a disconnect during the call; its
    // timers must then stay stopped.
    if (!run->finished) {
        run->quiet.start(_firstQuiet);
        run->cap.start(_cap);
    }
    // scanFinished belongs to the scanner, not to a run, so a queued signal of an earlier scan can
    // wake this one; the run's own flag decides.
    while (!run->finished) {
        co_await qCoro(this, &RetainedScanner::scanFinished);
    }
    if (run->lost) throw RetainedConnectionLostException();
    QList<ReceivedMqttMessagePtr> result;
    result.reserve(static_cast<qsizetype>(run->found.size()));
    for (const auto& [topic, message] : run->found) result.append(message);
    co_return result;
}

void RetainedScanner::_finish(const std::shared_ptr<Scan>& scan, bool lost) {
    // The first ending wins; a later one cannot change `lost` or raise the signal again.
    if (scan->finished) return;
    scan->finished = true;
    scan->lost = lost;
    if (_activeScan == scan) _activeScan.reset();
    scan->quiet.stop();
    scan->cap.stop();
    for (const QMetaObject::Connection& c : scan->connections) QObject::disconnect(c);
    scan->connections.clear();
    // The connection stays usable for further scans, so this filter must not go on delivering into
    // them.
    if (!lost && _connection && _connection->adapter() && _connection->adapter()->isConnected()) {
        try {
            _connection->adapter()->unSubscribeFromTopic(scan->filter);
        } catch (...) {
            // The connection went meanwhile; there is nothing left to undo.
        }
    }
    // The waiting scan resumes from the event loop, not from within the
    // timer or connection event that ended it: its end lets go of those.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT scanFinished(); }, Qt::QueuedConnection);
}

void RetainedScanner::clear(const QStringList& topics) {
    QStringList cleared;
    // With topics a, b and c where b fails, the exception carries a as cleared and b as failed,
    // and c is not tried.
    for (const QString& topic : topics) {
        try {
            if (!isOpen()) throw RetainedConnectionLostException();
            // In MQTT an empty payload with the retain flag makes the broker drop the message it
            // holds for the topic.
            _connection->adapter()->publish(topic, QString(), MqttPayloadType::string, true, MqttQos::atLeastOnce);
        } catch (const VlmServiceException& e) {
            throw RetainedClearException(e.message(), cleared, topic);
        } catch (const VlmError& e) {
            throw RetainedClearException(e.message(), cleared, topic);
        } catch (const std::exception& e) {
            throw RetainedClearException(QString::fromUtf8(e.what()), cleared, topic);
        }
        cleared.append(topic);
    }
}

void RetainedScanner::close() {
    _closed = true;
    // Comes before the connection is taken away, because _finish() still unsubscribes through it.
    if (std::shared_ptr<Scan> scan = _activeScan) _finish(scan, false);
    if (std::shared_ptr<SideConnection> connecting = std::exchange(_connecting, nullptr)) connecting->close();
    if (std::shared_ptr<SideConnection> connection = std::exchange(_connection, nullptr)) connection->close();
}
