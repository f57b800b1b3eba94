/*
 * Runs a check as a coroutine, `start`, followed by event handlers. `start` settles the
 * documentation, settings and filters, connects, then wires up events and timers and passes
 * _subscribe to the side connection. From there messages go through _onMessage to the checker,
 * while a timer drives its stale test. The handlers share _state, _checker and _connection, and
 * other code may change these during a co_await or an emitted signal, so `start` compares them
 * with its own copies before it goes on. `stop` keeps the checker for its findings; the closing of
 * the project drops it.
 */
#include "app/documentation/check_service.h"

#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_subscription.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>

QString printedCheckState(CheckState state) { return QStringLiteral("CheckState.") + kSideRunStateNames.name(state); }

namespace {

// Why the broker would refuse a filter (or close the connection over it).
QString filterProblem(FilterIssue issue) {
    switch (issue) {
    case FilterIssue::empty: return QStringLiteral("the filter is empty");
    case FilterIssue::shared: return QStringLiteral("a shared subscription is not checked");
    case FilterIssue::wildcardPosition: return QStringLiteral("a wildcard is not alone in its level, or # is not last");
    case FilterIssue::hasNull: return QStringLiteral("the filter holds a NUL character");
    }
    return {};
}

// Timers may be let go from within their own timeout: deleted later.
void dropTimer(std::unique_ptr<ClockTimer>& timer) {
    // The timer is stopped first so that it cannot fire again before its deferred deletion.
    // release() leaves the pointer null, so a second call does nothing.
    if (!timer) return;
    timer->stop();
    timer.release()->deleteLater();
}

}  // namespace

// A clock given in the options is kept by reference and must outlive the service.
CheckService::CheckService(Options options, QObject* parent)
    : QObject(parent),
      _connectionFactory(options.connectionFactory ? std::move(options.connectionFactory)
                                                   : SideConnection::ConnectionFactory(&MqttAdapter::create)),
      _reconnect(options.reconnect),
      _clock(options.clock ? *options.clock : Clock::system()) {
    // With withProjects off, a project manager given in the options is ignored too, and `start`
    // then needs its own documentation and settings.
    if (options.withProjects) {
        _projectManager = options.projectManager ? options.projectManager : ServiceRegistry::instance().find<ProjectManager>();
    }
    if (_projectManager) {
        _projectClosedConnection =
            connect(_projectManager, &ProjectManager::projectClosedEvent, this, [this] { _cancel(true); });
    }
}

CheckService::~CheckService() {
    QObject::disconnect(_projectClosedConnection);
    _closeConnection();
}


DateTime CheckService::_now() const { return DateTime::fromMicrosecondsSinceEpoch(_clock.nowMicros(), false); }

std::chrono::microseconds CheckService::elapsed() const {
    return std::chrono::microseconds(_stopwatch ? _stopwatch->elapsedMicros() : 0);
}

int CheckService::reconnectAttempt() const { return _connection ? _connection->reconnectAttempt() : 0; }

void CheckService::_setState(CheckState state) {
    // Stored before the signal, so that listeners already read the new state.
    _state = state;
    Q_EMIT stateChangedEvent();
}

QCoro::Task<> CheckService::start(StartOptions options) {
    if (_state != CheckState::idle) throw StateError(QStringLiteral("A check is already running"));

    std::shared_ptr<const TopicDocumentation> documentation = options.documentation;
    std::optional<MqttSettings> settings = options.settings;
    const std::shared_ptr<Project> project = _projectManager ? _projectManager->currentProject() : nullptr;
    if (!documentation && project) {
        // The project's own documentation, kept alive with its project.
        documentation = std::shared_ptr<const TopicDocumentation>(project, &project->documentation);
    }
    if (!settings && project) settings = SideConnection::settingsFor(project->mqttSettings, QStringLiteral("chk"));
    if (!documentation || !settings) throw StateError(QStringLiteral("A check needs a documentation and a broker"));

    // An empty list from the caller is not replaced by the documentation's filters; it ends in the
    // error below.
    _filters = options.filters ? *options.filters : ConformanceChecker::filtersOf(*documentation);
    if (_filters.isEmpty()) {
        throw ArgumentError(QStringLiteral("There is nothing to check: no documented topic and no discovery filter"));
    }
    // A filter the broker cannot take would close the connection, and with
    // reconnection the check would loop on it for ever: such filters are
    // told as errors once connected and never sent.
    _subscribable.clear();
    _refusedFilters.clear();
    for (const QString& filter : _filters) {
        // A set result is the issue found, so it means the filter is refused.
        if (MqttTopicFilters::validateFilter(filter)) {
            _refusedFilters << filter;
        } else {
            _subscribable << filter;
        }
    }
    _mqtt5 = settings->protocolVersion == MqttProtocolVersion::v5;
    _connectionLost = false;
    _documentation = documentation;
    // The local copy also marks this run: if _checker later points elsewhere, another call has
    // taken over.
    auto checker = std::make_shared<ConformanceChecker>(*documentation, documentation->ignoreFilters, _mqtt5);
    _checker = checker;
    _setState(CheckState::connecting);

    QPointer<CheckService> self(this);
    // The last reference may be dropped inside one of the connection's own signals, as when
    // _onDisconnected calls `stop`. Deferred deletion keeps the object alive until that signal has
    // returned.
    std::shared_ptr<SideConnection> side(new SideConnection(_connectionFactory, _reconnect),
                                         [](SideConnection* s) { s->deleteLater(); });
    _connection = side;
    // `self` is tested first, since the other tests read members of this object. The state alone
    // would not do: after a stop and a second start it is `connecting` again, but with another
    // checker and connection.
    auto cancelled = [&] { return !self || _checker != checker || _state != CheckState::connecting || _connection != side; };
    try {
        co_await side->connect(*settings);
    } catch (...) {
        // The failure is passed on if this run is still the current one. After a stop or a cancel
        // it is swallowed, and the service's members are left alone.
        side->close();
        if (cancelled()) co_return;
        _connection.reset();
        _checker.reset();
        _documentation.reset();
        _setState(CheckState::idle);
        throw;
    }
    // The connect may succeed after the check was stopped. This run then has no more use for the
    // connection and closes it.
    if (cancelled()) {
        side->close();
        co_return;
    }

    // Started once connected, so message offsets leave out the time spent connecting.
    _stopwatch = _clock.stopwatch();
    _stopwatch->start();
    _subscribedAtMicros = 0;
    checker->start(_now());

    // The handles are collected so that _closeConnection can cut them before it closes the
    // connection.
    _connectionEvents << connect(side.get(), &SideConnection::messageReceivedEvent, this, &CheckService::_onMessage);
    _connectionEvents << connect(side.get(), &SideConnection::disconnectedEvent, this, &CheckService::_onDisconnected);
    _connectionEvents << connect(side.get(), &SideConnection::reconnectingEvent, this, [this] {
        // The state stays the same; the signal lets listeners read the new reconnectAttempt().
        if (_state == CheckState::reconnecting) Q_EMIT stateChangedEvent();
    });
    _connectionEvents << connect(side.get(), &SideConnection::reconnectedEvent, this, [this] {
        if (_state == CheckState::reconnecting) _setState(CheckState::running);
    });
    _connectionEvents << connect(side.get(), &SideConnection::subscribeFailedEvent, this,
                                 [this](const SubscribeFailedEventArgs& args) {
                                     Q_EMIT errorEvent({(args.topic + QStringLiteral(": ") + args.reason.value_or(QString())).trimmed()});
                                 });

    _tickTimer = _clock.timer();
    connect(_tickTimer.get(), &ClockTimer::timeout, this, &CheckService::_onTick);
    _tickTimer->start(kTickMicros);
    if (options.duration) {
        _durationTimer = _clock.timer();
        _durationTimer->setSingleShot(true);
        connect(_durationTimer.get(), &ClockTimer::timeout, this, [this] { stop(); });
        // Milliseconds to microseconds: 5 s arrives as 5000 and starts the timer with 5,000,000.
        // The time counts from here, and a reconnect does not pause it.
        _durationTimer->start(qint64(options.duration->count()) * 1000);
    }
    // Set without its signal, which follows after `listen` if the check is still the current one.
    _state = CheckState::running;  // before the first subscription: retained messages may come at once
    side->listen([this](MqttAdapter& adapter) { _subscribe(adapter); });
    if (!self) co_return;
    if (_checker == checker && _connection == side) Q_EMIT stateChangedEvent();
    // The exchange empties the member first, so the loop walks a list of its own even if a
    // listener starts another check.
    for (const QString& filter : std::exchange(_refusedFilters, {})) {
        const auto issue = MqttTopicFilters::validateFilter(filter);
        Q_EMIT errorEvent({filter + QStringLiteral(": ") + filterProblem(*issue)});
        if (!self) co_return;
    }
}

void CheckService::_subscribe(MqttAdapter& adapter) {
    // Taken before the first SUBSCRIBE: a retained message may arrive before
    // the last one is sent.
    _subscribedAtMicros = _stopwatch ? _stopwatch->elapsedMicros() : 0;
    for (const QString& filter : _subscribable) {
        MqttSubscription subscription;
        subscription.topic = filter;
        // A broker delivers at the lower of the published and the granted QoS, so asking for the
        // highest shows each message's own QoS.
        subscription.qos = MqttQos::exactlyOnce;
        // An MQTT 5 option: the broker keeps the retain flag as published, so live messages can
        // carry it too. That is why _onMessage also looks at the time.
        subscription.retainAsPublished = _mqtt5;
        subscription.retainHandling = SubscriptionRetainHandling::sendOnSubscribe;
        try {
            adapter.subscribeToTopic(subscription);
        } catch (...) {
            // The connection went meanwhile; its loss is handled by its event.
            return;
        }
    }
}

void CheckService::_onMessage(const ReceivedMqttMessagePtr& received) {
    if (!_checker || _state != CheckState::running || !_stopwatch) return;
    const qint64 offset = _stopwatch->elapsedMicros();
    RecordedMessage message;
    message.offsetMicros = offset;
    message.topic = received->topic;
    message.payload = received->payload;
    message.payloadLength = received->payload.size();
    message.qos = received->qos;
    message.retain = received->retain;
    // A retained message counts as part of the snapshot within 2 s of subscribing. Subscribed at
    // 500,000, one at 1,900,000 is inside (1,400,000 later) and one at 2,600,000 is not (2,100,000
    // later).
    message.snapshot = received->retain && offset - _subscribedAtMicros <= kSnapshotWindowMicros;
    message.properties = received->properties;
    _checker->check(message, _now());
}

void CheckService::_onDisconnected() {
    if (_state == CheckState::idle) return;
    if (_connection && _connection->reconnects()) {
        // The timers and the checker stay in place, so stale tests go on while the connection is
        // away.
        _setState(CheckState::reconnecting);
        return;
    }
    // Set before `stop`, whose signals let listeners ask for it.
    _connectionLost = true;
    stop();
}

void CheckService::_onTick() {
    if (_checker) _checker->checkStale(_now());
    Q_EMIT tickEvent();
}

void CheckService::_closeConnection() {
    dropTimer(_tickTimer);
    dropTimer(_durationTimer);
    // Cut before the close, so that a disconnect reported by it cannot come back into
    // _onDisconnected. The exchanges clear the members first, so a nested call finds nothing left
    // to close.
    for (const auto& c : std::exchange(_connectionEvents, {})) QObject::disconnect(c);
    if (auto connection = std::exchange(_connection, nullptr)) {
        try {
            connection->close();
        } catch (...) {
            // Closing is best effort; the connection is let go either way.
        }
    }
}

void CheckService::stop() {
    if (_state == CheckState::idle) return;
    // The last stale test comes before the signals, so listeners find the final findings.
    if (_checker) _checker->checkStale(_now());
    _closeConnection();
    if (_stopwatch) _stopwatch->stop();
    _setState(CheckState::idle);
    Q_EMIT stoppedEvent();
}

// Unlike `stop`, this runs no last stale test and emits no stoppedEvent. With dropChecker the
// findings go even when the check had already ended.
void CheckService::_cancel(bool dropChecker) {
    _closeConnection();
    if (_stopwatch) _stopwatch->stop();
    if (dropChecker) {
        // The checker goes first because it reads the documentation.
        _checker.reset();
        _documentation.reset();
    }
    if (_state != CheckState::idle) _setState(CheckState::idle);
}

void CheckService::clear() {
    if (_state != CheckState::idle) return;
    _checker.reset();
    _documentation.reset();
    Q_EMIT tickEvent();
}

void CheckService::clearFindings() {
    // Works in every state, also on the findings of a check that has ended.
    if (_checker) _checker->clearFindings(_now());
    Q_EMIT tickEvent();
}

void CheckService::dispose() {
    // Once this is cut, closing the project no longer drops the checker kept below.
    QObject::disconnect(_projectClosedConnection);
    _cancel(false);
}
