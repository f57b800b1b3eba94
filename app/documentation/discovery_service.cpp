/*
 * Feeds MQTT messages from a live side connection, the message buffer or a recording through
 * filters into an analyzer, and merges what it saw against a documentation into a result. A run
 * begins in start, which fixes its settings and filters. Messages then pass through _intake,
 * whichever source they come from, and _finish builds the result, while _cancel drops the run
 * without one. The _analyzer pointer doubles as the run's identity: coroutines keep their own copy
 * and compare it after each wait, so one that wakes after a cancel or in a later run leaves the
 * service's state alone.
 */
#include "app/documentation/discovery_service.h"

#include "app/common/utils/yield_to_loop.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "app/messages/message_source.h"
#include "app/messages/mqtt_message_buffer.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_subscription.h"
#include "app/project/project_manager.h"
#include "app/recorder/format/recording_entry.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/recorder_rules.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/recorder/storage/recording_library.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>
#include <algorithm>

QString printedDiscoveryState(DiscoveryState state) {
    return QStringLiteral("DiscoveryState.") + kSideRunStateNames.name(state);
}

namespace {

// VlmError carries its text as a QString, which is taken as it is. The what() of other exceptions
// is read as UTF-8.
QString errorText(const std::exception& e) {
    if (const auto* v = dynamic_cast<const VlmError*>(&e)) return v->message();
    return QString::fromUtf8(e.what());
}

QString filterIssueText(FilterIssue issue) {
    switch (issue) {
    case FilterIssue::empty: return QStringLiteral("the filter is empty");
    case FilterIssue::shared: return QStringLiteral("a shared subscription only gets this client's share");
    case FilterIssue::wildcardPosition: return QStringLiteral("a wildcard stands in the wrong place");
    case FilterIssue::hasNull: return QStringLiteral("the filter holds a NUL character");
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so
    // compilers that check enum switches can point out a new issue without a text.
    return QString();
}

}  // namespace

DiscoveryService::DiscoveryService(Options options, QObject* parent)
    : QObject(parent),
      _connectionFactory(options.connectionFactory ? std::move(options.connectionFactory)
                                                   : SideConnection::ConnectionFactory(&MqttAdapter::create)),
      _reconnect(options.reconnect),
      _messages(options.messages),
      _clock(options.clock ? options.clock : &Clock::system()) {
    // Without projects _projects stays null, so start must be given the documentation and, for a
    // live run, the broker too.
    if (options.withProjects) {
        _projects = options.projects ? options.projects : ServiceRegistry::instance().find<ProjectManager>();
    }
    if (_projects) {
        // A run and its result refer to the closing project's documentation, so neither may
        // outlive it. The result goes first, so that listeners of the state change in _cancel no
        // longer find it.
        _projectClosed = connect(_projects, &ProjectManager::projectClosedEvent, this, [this] {
            _lastResult.reset();
            _cancel();
        });
    }
}

DiscoveryService::~DiscoveryService() { dispose(); }

// The destructor calls this again after an explicit dispose. By then the handle is empty and the
// state idle, so nothing is emitted a second time.
void DiscoveryService::dispose() {
    if (_projectClosed) disconnect(_projectClosed);
    _projectClosed = {};
    _cancel();
}

// The pointer leads into the open project and is valid only as long as that project is. That is
// why the projectClosedEvent handler cancels the run.
TopicDocumentation* DiscoveryService::_openDocumentation() const {
    if (!_projects) return nullptr;
    const auto& project = _projects->currentProject();
    return project ? &project->documentation : nullptr;
}

void DiscoveryService::_setState(DiscoveryState state) {
    _state = state;
    Q_EMIT stateChangedEvent();
}

// Errors reported here are also kept in _errors, which _finish passes on to the merger. They do
// not end the run.
void DiscoveryService::_error(const QString& message) {
    _errors << message;
    Q_EMIT errorEvent(DiscoveryErrorEventArgs{message});
}

void DiscoveryService::_startTick() {
    _tickTimer = std::make_unique<QTimer>();
    _tickTimer->setInterval(1000);
    connect(_tickTimer.get(), &QTimer::timeout, this, [this] { Q_EMIT tickEvent(); });
    _tickTimer->start();
}

// The arguments are taken by value because they must outlive the coroutine's suspensions. A
// documentation or library passed in is kept as a bare pointer, so the caller has to keep it alive
// until the run ends. The errors thrown here surface when the returned task is awaited.
QCoro::Task<> DiscoveryService::start(DiscoverySettings settings, std::optional<RecordingInfo> recording,
                                      DiscoverySource source, std::optional<MqttSettings> broker,
                                      TopicDocumentation* documentation, RecordingLibrary* library) {
    // All checks come before the first member is changed, so a refused start leaves the previous
    // run's settings, errors and result as they were.
    if (_state != DiscoveryState::idle) throw StateError(QStringLiteral("A discovery is already running"));
    TopicDocumentation* doc = documentation ? documentation : _openDocumentation();
    if (!broker && _projects && _projects->currentProject()) {
        broker = SideConnection::settingsFor(_projects->currentProject()->mqttSettings, QStringLiteral("doc"));
    }
    if (!doc || (source == DiscoverySource::live && !broker)) {
        throw StateError(QStringLiteral("Discovery needs an open project"));
    }
    // Excluding filters only take topics away, so a list made up of them alone, or of empty
    // filters, would select nothing.
    const bool anyInclude = std::any_of(settings.filters.begin(), settings.filters.end(),
                                        [](const RecorderFilter& f) { return !f.exclude && !f.filter.isEmpty(); });
    if (!anyInclude) throw ArgumentError(QStringLiteral("Discovery needs at least one topic filter"));
    if (source == DiscoverySource::recording && !recording) throw ArgumentError(QStringLiteral("A recording must be given"));

    _settings = settings.copy();
    _source = source;
    _filters = RecorderRules::normalize(_settings->filters).second;
    _documentation = doc;
    _library = library;
    _connectionLost = false;
    // A copy taken at the start: later edits to the documentation's ignore list do not reach a run
    // under way.
    _ignoreFilters = doc->ignoreFilters;
    if (_settings->ignoreSys) _ignoreFilters << QStringLiteral("$SYS/#");
    // The index holds the nodes as they stand at the start. _intake measures new topics against
    // it.
    _startIndex.emplace(doc->nodes, true);
    _errors.clear();
    _newTopicCount = 0;
    _read = 0;
    _total = 0;
    _recordingDamage.reset();
    _stopRequested = false;
    _finishing = false;
    if (source == DiscoverySource::recording) {
        _mqtt5 = recording->header.protocol == MqttProtocolVersion::v5;
    } else {
        // With a broker its configured version decides. A buffer run without one is taken as
        // version 5.
        _mqtt5 = !broker || broker->protocolVersion == MqttProtocolVersion::v5;
    }
    auto run = std::make_shared<DocumentationAnalyzer>(
        _settings->inferSchemas, source,
        source == DiscoverySource::recording ? std::optional<QString>(recording->footer.name) : std::nullopt);
    _analyzer = run;
    _stopwatch = _clock->stopwatch();
    _stopwatch->start();

    switch (source) {
    case DiscoverySource::buffer:
        _setState(DiscoveryState::running);
        _startTick();
        // The task is not awaited. QCoro runs it at once up to its first suspension, so _total is
        // already set when start completes, and the reading then goes on from the event loop.
        _readBuffer(run);
        co_return;
    case DiscoverySource::recording:
        _setState(DiscoveryState::running);
        _startTick();
        _readRecording(run, *recording);
        co_return;
    case DiscoverySource::live:
        co_await _liveStart(run, *broker);
        co_return;
    }
}

// Connects, hooks up the events, subscribes and only then reports running. The connect can be cut
// short by _cancel, which closes the connection held in _connecting.
QCoro::Task<> DiscoveryService::_liveStart(std::shared_ptr<DocumentationAnalyzer> run, MqttSettings broker) {
    QPointer<DiscoveryService> self(this);
    _setState(DiscoveryState::connecting);
    // Let go later: the connection may be closed from within one of its events.
    std::shared_ptr<SideConnection> side(new SideConnection(_connectionFactory, _reconnect),
                                         [](SideConnection* s) { s->deleteLater(); });
    // The self test must come first, since the others read members. The state alone would not do:
    // after a cancel a new run may already be connecting, and only the differing analyzer tells
    // the two apart.
    auto cancelled = [&] { return !self || _analyzer != run || _state != DiscoveryState::connecting; };
    _connecting = side;
    try {
        co_await side->connect(broker);
    } catch (...) {
        // Cleared only if it is still this attempt's connection, because a later run may have
        // stored its own there.
        if (self && _connecting == side) _connecting.reset();
        side->close();
        // A connect that failed because it was cancelled is no error for the caller, so start
        // completes normally. Any other failure puts the service back to idle before it is thrown
        // on.
        if (cancelled()) co_return;
        _analyzer.reset();
        _stopwatch->stop();
        _setState(DiscoveryState::idle);
        throw;
    }
    if (self && _connecting == side) _connecting.reset();
    if (cancelled()) {
        side->close();
        co_return;
    }
    _connection = side;
    SideConnection* s = side.get();
    _connectionEvents << connect(s, &SideConnection::messageReceivedEvent, this, &DiscoveryService::_onLiveMessage);
    _connectionEvents << connect(s, &SideConnection::disconnectedEvent, this, &DiscoveryService::_onDisconnected);
    // The state stays reconnecting here. The signal is repeated so that listeners read
    // reconnectAttempt again.
    _connectionEvents << connect(s, &SideConnection::reconnectingEvent, this, [this] {
        if (_state == DiscoveryState::reconnecting) Q_EMIT stateChangedEvent();
    });
    _connectionEvents << connect(s, &SideConnection::reconnectedEvent, this, [this] {
        if (_state == DiscoveryState::reconnecting) _setState(DiscoveryState::running);
    });
    _connectionEvents << connect(s, &SideConnection::subscribeFailedEvent, this, [this](const SubscribeFailedEventArgs& a) {
        _error((a.topic + QStringLiteral(": ") + a.reason.value_or(QString())).trimmed());
    });
    // The event handlers are connected before this, so a refused subscription or an early message
    // finds its listener.
    side->listen([this](MqttAdapter& adapter) { _subscribe(adapter); });
    if (_settings->stop == DiscoveryStop::duration) {
        _durationTimer = std::make_unique<QTimer>();
        _durationTimer->setSingleShot(true);
        connect(_durationTimer.get(), &QTimer::timeout, this, [this] { stop(); });
        // QTimer counts in int milliseconds, so the value is capped at 2,147,483,647 ms, about
        // 24.8 days. 90 seconds become 90,000 ms, while 30 days (2,592,000,000 ms) are cut to the
        // cap.
        _durationTimer->start(int(std::min<qint64>(_settings->durationSeconds * 1000, std::numeric_limits<int>::max())));
    }
    _startTick();
    // Nothing is awaited between listen and here, so messages delivered by the event loop find the
    // state running. _onLiveMessage drops them in any other state.
    _setState(DiscoveryState::running);
}

void DiscoveryService::_subscribe(MqttAdapter& adapter) {
    // The time is taken before the first SUBSCRIBE goes out: the broker may
    // send retained messages before the last one is sent.
    _subscriptionTime = _stopwatch ? _stopwatch->elapsedMicros() : 0;
    for (const RecorderFilter& filter : _filters) {
        // MQTT has no subscription that excludes. These filters take effect in _intake, which
        // checks each topic against the whole list.
        if (filter.exclude) continue;
        // An invalid filter would make the broker close the connection, and
        // a reconnecting run would subscribe it again for ever.
        if (const std::optional<FilterIssue> issue = MqttTopicFilters::validateFilter(filter.filter)) {
            _error(filter.filter + QStringLiteral(": ") + filterIssueText(*issue));
            continue;
        }
        try {
            // A broker delivers at the lower of the published and the subscribed QoS. Asking for
            // the highest lets the analyzer see the level the publisher used.
            adapter.subscribeToTopic(MqttSubscription{filter.filter, MqttQos::exactlyOnce, false, _mqtt5,
                                                      SubscriptionRetainHandling::sendOnSubscribe});
        } catch (const std::exception& e) {
            _error(filter.filter + QStringLiteral(": ") + errorText(e));
        }
    }
}

void DiscoveryService::_onLiveMessage(const ReceivedMqttMessagePtr& message) {
    if (_state != DiscoveryState::running || !_analyzer) return;
    const qint64 now = _stopwatch->elapsedMicros();
    RecordedMessage m;
    m.offsetMicros = now;
    m.topic = message->topic;
    m.payload = message->payload;  // shared, not copied
    m.payloadLength = message->payload.size();
    m.qos = message->qos;
    m.retain = message->retain;
    // With the subscription at 500,000 µs, a retained message at 2,400,000 µs is 1,900,000 µs late
    // and counts as snapshot. One at 2,600,000 µs lies outside the window of 2,000,000 µs.
    m.snapshot = message->retain && now - _subscriptionTime <= kSnapshotWindowMicros;
    m.properties = message->properties;
    _intake(m, DateTime::now());
    // The limit is held against the analyzer's count, so messages that _intake turned away do not
    // use it up.
    if (_settings->stop == DiscoveryStop::messages && _analyzer && _analyzer->messages >= _settings->maxMessages) stop();
}

// The gap is marked before the choice between waiting and ending, so the analyzer knows of the
// break either way. Without reconnecting, the run still ends with a result from what was received,
// and connectionLost tells why it ended.
void DiscoveryService::_onDisconnected() {
    if (!_analyzer || (_state != DiscoveryState::running && _state != DiscoveryState::reconnecting)) return;
    _analyzer->markGap();
    if (_connection && _connection->reconnects()) {
        _setState(DiscoveryState::reconnecting);
        return;
    }
    _connectionLost = true;
    _finish();
}

// The common entry for all three sources. The run's filters decide first, then the ignore list,
// and only what passes both reaches the analyzer.
void DiscoveryService::_intake(const RecordedMessage& message, const DateTime& time) {
    if (!RecorderRules::isRecorded(message.topic, _filters)) return;
    for (const QString& ignore : _ignoreFilters) {
        if (MqttTopicFilters::matches(message.topic, ignore)) return;
    }
    const bool seen = _analyzer->hasSeen(message.topic);
    _analyzer->add(message, time);
    // Counts a topic once, at its first message: it was not seen before, the analyzer took it in,
    // and the documentation at the start has no match. Three messages on one undocumented topic
    // add 1.
    if (!seen && _analyzer->hasSeen(message.topic) && _startIndex && !_startIndex->match(message.topic)) ++_newTopicCount;
}

QCoro::Task<> DiscoveryService::_readBuffer(std::shared_ptr<DocumentationAnalyzer> run) {
    QPointer<DiscoveryService> self(this);
    std::vector<ReceivedMqttMessagePtr> messages;
    if (_messages) messages = _messages->messageBuffer().arrivalQueue();  // shares the messages
    // Stable, so messages with the same receive time keep their arrival order.
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return a->receivedOn.isBefore(b->receivedOn);
    });
    _total = qint64(messages.size());
    const DateTime base = messages.empty() ? DateTime::now() : messages.front()->receivedOn;
    // The caller of start hears of the run before its end.
    co_await yieldToLoop();
    YieldCounter every;
    for (const ReceivedMqttMessagePtr& message : messages) {
        // Tested before each message because the service may be gone or the run cancelled during
        // the last yield. A stop request also leaves the loop, but keeps _analyzer, so the run
        // below still finishes with what was read.
        if (!self || _stopRequested || _analyzer != run) break;
        ++_read;
        RecordedMessage m;
        m.offsetMicros = message->receivedOn.microsecondsSince(base);
        m.topic = message->topic;
        m.payload = message->payload;
        m.payloadLength = message->payload.size();
        m.qos = message->qos;
        m.retain = message->retain;
        m.properties = message->properties;
        _intake(m, message->receivedOn);
        if (every.tick()) co_await yieldToLoop();
    }
    if (self && _analyzer == run) _finish();
}

QCoro::Task<> DiscoveryService::_readRecording(std::shared_ptr<DocumentationAnalyzer> run, RecordingInfo recording) {
    QPointer<DiscoveryService> self(this);
    _total = recording.footer.summary.messages;
    const DateTime base = recording.header.startedAt;
    std::unique_ptr<RecordingReader> reader;
    co_await yieldToLoop();
    // A cancel during the yield has already set the state to idle, so there is nothing to finish.
    if (!self || _analyzer != run) co_return;
    try {
        RecordingLibrary* library = _library ? _library : ServiceRegistry::instance().find<RecordingLibrary>();
        if (!library) throw StateError(QStringLiteral("No recordings library"));
        // The result's totals come from `recording`; the reader only reads.
        reader = co_await library->openForEntries(recording);
        if (!self) co_return;
        RecordingEntries entries = reader->entries();
        for (auto it = co_await entries.begin(); it != entries.end(); co_await ++it) {
            if (!self || _stopRequested || _analyzer != run) break;
            if (const auto* entry = std::get_if<MessageEntry>(&*it)) {
                ++_read;
                // Entries store offsets from the start of the recording. Adding them to startedAt
                // gives the analyzer the original times instead of the time of reading.
                _intake(entry->message, base.addMicroseconds(entry->message.offsetMicros));
                if (_read % YieldCounter::kInterval == 0) co_await yieldToLoop();
            } else if (const auto* marker = std::get_if<MarkerEntry>(&*it)) {
                // A connection lost while recording is a gap in the traffic, just as
                // _onDisconnected marks it in a live run.
                if (marker->marker.kind == QStringLiteral("connectionLost")) run->markGap();
            }
        }
        if (self && _analyzer == run) _recordingDamage = entries.damage();
    } catch (const std::exception& e) {
        // A read error is noted but does not discard the run: the code below still builds a result
        // from the entries read before it.
        if (self && _analyzer == run) _error(errorText(e));
    }
    if (reader) {
        try {
            co_await reader->close();
        } catch (...) {
            // The reading is over; a failed close loses nothing.
        }
    }
    // Closing the reader was another wait, so the run's identity is checked once more before
    // members are touched.
    if (!self || _analyzer != run) co_return;
    run->finish(base.addMicroseconds(recording.footer.durationMicros));
    _finish();
}

QCoro::Task<> DiscoveryService::stop() {
    switch (_state) {
    case DiscoveryState::idle:
        co_return;
    case DiscoveryState::connecting:
        _cancel();
        co_return;
    case DiscoveryState::running:
    case DiscoveryState::reconnecting:
        if (_source == DiscoverySource::live) {
            _finish();
        } else {
            // The reading coroutine sees the flag at its next message and finishes the run itself,
            // so the state is still running when this returns.
            _stopRequested = true;
        }
        co_return;
    }
}

void DiscoveryService::_closeConnection() {
    // The handlers go before the close, so that a disconnect event it raises cannot reach
    // _onDisconnected and be taken for a lost connection.
    for (const auto& c : _connectionEvents) disconnect(c);
    _connectionEvents.clear();
    // The member is emptied before close is called, so a nested call finds no connection to close
    // again.
    if (std::shared_ptr<SideConnection> connection = std::exchange(_connection, nullptr)) connection->close();
}

void DiscoveryService::_finish() {
    // Runs to its end without waiting; a second request while it runs (from
    // a listener of its events) finds it under way and returns.
    if (_finishing) return;
    _finishing = true;
    _durationTimer.reset();
    _tickTimer.reset();
    if (_stopwatch) _stopwatch->stop();
    std::unique_ptr<DiscoveryResult> result;
    try {
        _closeConnection();
        if (_analyzer && _documentation) {
            // A live run ends now. A recording has already been finished in _readRecording with
            // the end time from its footer.
            if (_source == DiscoverySource::live) _analyzer->finish(DateTime::now());
            result = std::make_unique<DiscoveryResult>(
                DiscoveryMerger::build(*_documentation, _analyzer, *_settings, _errors, _mqtt5));
        }
    } catch (const std::exception& e) {
        result.reset();
        Q_EMIT errorEvent(DiscoveryErrorEventArgs{errorText(e)});
    }
    _connection.reset();
    _analyzer.reset();
    const bool produced = bool(result);
    // Stored before the state changes, so a listener that hears of idle can already read
    // lastResult. If the merge failed, the previous result stays.
    if (produced) _lastResult = std::move(result);
    // Released before the signals, because a listener may start the next run from within them.
    _finishing = false;
    _setState(DiscoveryState::idle);
    if (produced) Q_EMIT resultEvent();
}

void DiscoveryService::_cancel() {
    // Dropped before anything is closed: a coroutine that resumes because of the close then sees a
    // foreign run and returns without a result.
    _analyzer.reset();
    _stopRequested = true;
    if (std::shared_ptr<SideConnection> connecting = std::exchange(_connecting, nullptr)) connecting->close();
    _closeConnection();
    _durationTimer.reset();
    _tickTimer.reset();
    if (_stopwatch) _stopwatch->stop();
    if (_state != DiscoveryState::idle) _setState(DiscoveryState::idle);
}

QStringList DiscoveryService::apply(DiscoveryResult& result) {
    TopicDocumentation* doc = _openDocumentation();
    if (!doc) return {};
    const DiscoverySettings settings = _settings ? *_settings : doc->discoverySettings;
    QStringList notAdded = DiscoveryMerger::apply(*doc, result, settings, _mqtt5);
    // The caller's reference may be the stored result itself. In that case it is destroyed here,
    // and the caller must not use it afterwards.
    if (&result == _lastResult.get()) _lastResult.reset();
    if (auto* documentation = ServiceRegistry::instance().find<DocumentationService>()) documentation->notifyChanged();
    return notAdded;
}

std::optional<double> DiscoveryService::progress() const {
    if (_state == DiscoveryState::idle || !_settings) return std::nullopt;
    if (_source != DiscoverySource::live) {
        // An empty source, or totals not yet known, gives no value instead of a division by zero.
        // Otherwise 250 of 1000 messages read give 0.25.
        if (_total <= 0) return std::nullopt;
        return std::clamp(double(_read) / double(_total), 0.0, 1.0);
    }
    switch (_settings->stop) {
    case DiscoveryStop::manual:
        return std::nullopt;
    case DiscoveryStop::messages:
        if (_settings->maxMessages <= 0) return 1.0;
        return std::clamp(double(_analyzer ? _analyzer->messages : 0) / double(_settings->maxMessages), 0.0, 1.0);
    case DiscoveryStop::duration:
        if (_settings->durationSeconds <= 0) return 1.0;
        // 15,000,000 µs of a 60 second run are 15,000 of 60,000 ms, so 0.25. The clamp holds the
        // value at 1 when the timer fires late.
        return std::clamp(double(elapsedMicros() / 1000) / (double(_settings->durationSeconds) * 1000.0), 0.0, 1.0);
    }
    return std::nullopt;
}

qint64 DiscoveryService::topicCount() const { return _analyzer ? _analyzer->topicCount() : 0; }

qint64 DiscoveryService::bufferedMessages() const { return _messages ? qint64(_messages->messageBuffer().length()) : 0; }
