/*
 * Records live messages over a connection of its own and can also write a given list of messages
 * to a file. After connecting, start opens a writer at once or fills a ring, which a matching
 * start condition turns into the file's beginning and a flight recorder copies to a new file per
 * save. _state decides which messages and connection events count. Offsets run from the start of
 * the session and are shifted when written. Endings meet in _stop, and _finish first waits for the
 * file work guarded by _opening, _saving and _flushing.
 */
#include "app/recorder/engine/recorder_service.h"

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_subscription.h"
#include "app/model/recording/recorder_rules.h"
#include "app/recorder/storage/new_recording.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <algorithm>

namespace {

// An exception_ptr can't be looked into, so it is thrown again to reach its text. The pointer must
// not be null.
QString textOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The deleter closes the connection as well, so giving up the last reference is enough to end it.
std::shared_ptr<SideConnection> ownedConnection(SideConnection* connection) {
    // Dropped from within its own events at times: deleted from the loop.
    return std::shared_ptr<SideConnection>(connection, [](SideConnection* c) {
        c->close();
        c->deleteLater();
    });
}

}  // namespace

// Factory and clock fall back to MqttAdapter::create and the system clock. Without withProjects
// there is no project manager, and start then needs settings from its caller.
RecorderService::RecorderService(RecordingLibrary& library, AppVersion appVersion, Options options, QObject* parent)
    : QObject(parent),
      _library(library),
      _appVersion(std::move(appVersion)),
      _connectionFactory(options.connectionFactory ? std::move(options.connectionFactory)
                                                   : SideConnection::ConnectionFactory(&MqttAdapter::create)),
      _reconnect(options.reconnect),
      _clock(options.clock ? *options.clock : Clock::system()) {
    if (options.withProjects) {
        _projectManager = options.projectManager ? options.projectManager : ServiceRegistry::instance().find<ProjectManager>();
    }
    if (_projectManager) {
        // The guard may be asked when the service is already gone; the QPointer notices, and the
        // project may then close.
        QPointer<RecorderService> self(this);
        _closeGuard = _projectManager->addCloseGuard([self]() -> QCoro::Task<bool> {
            if (!self) co_return true;
            const bool yes = co_await self->_canCloseProject();
            co_return yes;
        });
        _projectClosedConnection =
            connect(_projectManager, &ProjectManager::projectClosedEvent, this, &RecorderService::_onProjectClosed);
    }
}

RecorderService::~RecorderService() {
    dispose();
    if (_pendingConnection) _pendingConnection->close();
    _detachConnection();
}

// Withdraws from the project manager only and leaves a running recording alone. A second call,
// such as the destructor's, finds no guard and a connection already cut.
void RecorderService::dispose() {
    if (_projectManager && _closeGuard) _projectManager->removeCloseGuard(_closeGuard);
    _closeGuard.reset();
    QObject::disconnect(_projectClosedConnection);
}

// ---------------------------------------------------------------- starting

std::vector<RecorderFilter> RecorderService::_withColors(const std::vector<RecorderFilter>& filters,
                                                         const std::vector<TopicSubscription>& subscriptions) {
    std::vector<RecorderFilter> out;
    out.reserve(filters.size());
    for (const RecorderFilter& filter : filters) {
        RecorderFilter copy = filter.copy();
        // An excluded filter gets no color. The others keep their own, else take that of the first
        // subscription with the same topic filter, else a random one.
        if (copy.exclude) {
            copy.color.reset();
        } else if (!copy.color) {
            for (const TopicSubscription& subscription : subscriptions) {
                if (TopicSubscription::topicFilterOf(subscription.topic) == copy.filter) {
                    copy.color = subscription.color;
                    break;
                }
            }
            if (!copy.color) copy.color = TopicColor::random();
        }
        out.push_back(std::move(copy));
    }
    return out;
}

QCoro::Task<> RecorderService::start(RecorderConfig config, std::optional<QString> projectName,
                                     std::optional<MqttSettings> settings) {
    // The state leaves idle before the first suspension below, so a second start during the
    // connecting is refused here.
    if (_state != RecorderState::idle) throw StateError(QStringLiteral("A recording is already running"));
    const std::shared_ptr<Project> project = _projectManager ? _projectManager->currentProject() : nullptr;
    if (!project && !settings) throw StateError(QStringLiteral("Recording needs an open project"));

    _config = config;
    const std::vector<RecorderFilter> given(config.filters.begin(), config.filters.end());
    _filters = _withColors(RecorderRules::normalize(given).second,
                           project ? project->topicSubscriptions : std::vector<TopicSubscription>{});
    // Given settings take precedence over the project's. The project can be null only when
    // settings were given, as checked above.
    _settings = settings ? settings->copy() : SideConnection::settingsFor(project->mqttSettings, QStringLiteral("rec"));
    _projectName = projectName ? projectName : (project ? std::optional<QString>(project->name) : std::nullopt);

    // _clearSession leaves the counters, the bookmarks and the summary standing, so they can be
    // read after a run; they start over here. The color cache goes because it depends on _filters.
    _received = 0;
    _excluded = 0;
    _baseOffset = 0;
    _saves = 0;
    _pendingItems.reset();
    _ring.reset();
    _summary.reset();
    _bookmarks.clear();
    _colorCache.clear();
    _seenTopics.clear();
    _resubscribed = false;
    _stopwatch.reset();
    _setState(RecorderState::connecting);

    // Only a normal recording without a start condition gets its file now. With a condition
    // _openTriggered creates it, and a flight recorder creates one per save.
    const bool immediate = config.mode == RecorderMode::normal && !config.startWhen;
    const std::shared_ptr<SideConnection> connection = ownedConnection(new SideConnection(_connectionFactory, _reconnect));
    // Serves as the token of this start: a stop while connecting clears it and a later start
    // replaces it, so comparing it after a suspension tells whether this start still counts.
    _pendingConnection = connection;
    std::unique_ptr<RecordingWriter> writer;
    // C++ allows no co_await inside a catch handler, so the exception is kept and dealt with after
    // it. The other coroutines here do the same.
    std::exception_ptr failure;
    try {
        co_await connection->connect(_settings);
        if (_pendingConnection == connection) {
            const QString version = co_await _appVersion();
            _appVersionText = version;
            // Files created later are dated from this time: one whose first item lies at offset
            // 5,000,000 starts five seconds after it.
            _startTime = DateTime::fromMicrosecondsSinceEpoch(_clock.nowMicros(), true);
        }
        if (immediate && _pendingConnection == connection) {
            writer = co_await _createWriter(config.name, _startTime, RecordingOrigin::live);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (_pendingConnection != connection) {
        // Cancelled by a stop: the stop has already set everything.
        connection->close();
        // The file may have been created while the stop came in; it belongs to no session, so it
        // is deleted again.
        if (writer) co_await _discard(std::move(writer));
        co_return;
    }
    if (failure) {
        connection->close();
        // Cleared before the state turns idle, so a listener that starts anew at once doesn't have
        // its own token wiped out afterwards.
        _pendingConnection.reset();
        _setState(RecorderState::idle);
        std::rethrow_exception(failure);
    }

    _pendingConnection.reset();
    _writer = std::move(writer);
    if (config.mode == RecorderMode::flightRecorder) {
        const FlightRecorderOptions flight = config.flight.value_or(FlightRecorderOptions{});
        _ring = std::make_unique<RecordingRing>(flight.maxMemoryBytes, flight.windowSeconds * 1'000'000);
        _summary = std::make_unique<SummaryBuilder>();
    } else if (config.startWhen) {
        // Holds the pre-roll, bounded by bytes and by time: 10 seconds become a window of
        // 10,000,000 microseconds.
        _ring = std::make_unique<RecordingRing>(kPreRollMaxBytes, config.preRollSeconds * 1'000'000);
        _summary = std::make_unique<SummaryBuilder>();
    }

    _activeConnection = connection;
    _stopwatch = _clock.stopwatch();
    _stopwatch->start();
    SideConnection* c = connection.get();
    // The handlers are in place before listen gets its callback, so a failed subscription or an
    // early message finds them connected.
    connect(c, &SideConnection::messageReceivedEvent, this, &RecorderService::_onMessage);
    connect(c, &SideConnection::disconnectedEvent, this, &RecorderService::_onConnectionLost);
    connect(c, &SideConnection::reconnectingEvent, this, &RecorderService::_onReconnecting);
    connect(c, &SideConnection::reconnectedEvent, this, &RecorderService::_onReconnected);
    connect(c, &SideConnection::subscribeFailedEvent, this, &RecorderService::_onSubscribeFailed);
    c->listen([this](MqttAdapter& adapter) { _subscribe(adapter); });

    _tickTimer = _clock.timer();
    connect(_tickTimer.get(), &ClockTimer::timeout, this, &RecorderService::_onTick);
    _tickTimer->start(kTickMicros);
    // With a start condition the duration counts from the trigger instead, and a flight recorder
    // has no duration timer.
    if (immediate) _startDurationTimer();
    _setState(config.startWhen && config.mode == RecorderMode::normal ? RecorderState::waiting : RecorderState::recording);
}

void RecorderService::_subscribe(MqttAdapter& adapter) {
    const bool v5 = _settings.protocolVersion == MqttProtocolVersion::v5;
    const bool snapshot = _config && _config->recordRetainedSnapshot;
    for (const RecorderFilter& filter : _filters) {
        // Exclusions can't be expressed to the broker. A wildcard may still deliver such topics,
        // and _onMessage sorts them out.
        if (filter.exclude) continue;
        MqttSubscription subscription;
        subscription.topic = filter.filter;
        subscription.qos = filter.qos;
        // An MQTT 5 broker clears the retain flag on live messages unless this is set, and the
        // recording keeps the flag as published.
        subscription.retainAsPublished = v5;
        subscription.retainHandling =
            snapshot ? SubscriptionRetainHandling::sendOnSubscribe : SubscriptionRetainHandling::doNotSend;
        adapter.subscribeToTopic(subscription);
    }
    _subscribedAt = _now();
    // Remembers that this subscription follows a loss, after which the broker may send its
    // retained messages once more.
    _resubscribed = _state == RecorderState::reconnecting;
}

// ------------------------------------------------------- taking a message

bool RecorderService::_isSnapshotTime(qint64 offsetMicros) const {
    // In MQTT 3.1.1 the retain flag itself marks a message sent because of a new subscription.
    // With retainAsPublished live messages can carry it too, so for MQTT 5 the time since
    // subscribing decides.
    return _settings.protocolVersion == MqttProtocolVersion::v311 || offsetMicros - _subscribedAt <= kSnapshotWindowMicros;
}

bool RecorderService::_isResentRetained(qint64 offsetMicros) const {
    if (!_resubscribed) return false;
    // Here the subscription asked for no retained messages, so a set flag belongs to a live
    // message.
    if (_settings.protocolVersion == MqttProtocolVersion::v5 && !(_config && _config->recordRetainedSnapshot)) return false;
    return offsetMicros - _subscribedAt <= kSnapshotWindowMicros;
}

void RecorderService::_onMessage(const ReceivedMqttMessagePtr& message) {
    // Messages arriving while connecting, reconnecting or stopping are neither stored nor counted.
    if (_state != RecorderState::recording && _state != RecorderState::waiting) return;
    ++_received;
    if (!RecorderRules::isRecorded(message->topic, _filters)) {
        ++_excluded;
        _markStatsDirty();
        return;
    }
    const qint64 now = _now();
    bool isNewTopic = false;
    if (!_seenTopics.contains(message->topic)) {
        _seenTopics.insert(message->topic);
        isNewTopic = true;
    }
    bool snapshot = false;
    if (message->retain) {
        // On a topic already seen, a retained message counts as a snapshot only when it was sent
        // again after a reconnect. On a new topic the window after subscribing counts as well.
        snapshot = isNewTopic ? (_isSnapshotTime(now) || _isResentRetained(now)) : _isResentRetained(now);
    }
    // The topic is already noted as seen and the message counted as received, though nothing of it
    // is stored.
    if (snapshot && !_config->recordRetainedSnapshot) return;

    RecordedMessage recorded;
    recorded.offsetMicros = now;
    recorded.topic = message->topic;
    const qsizetype fullLength = message->payload.size();
    qsizetype kept = fullLength;
    // With a limit of 1000, a payload of 2500 bytes keeps its first 1000 and is marked truncated,
    // while payloadLength still says 2500. A negative limit keeps nothing.
    if (_config->maxPayloadBytes && *_config->maxPayloadBytes < fullLength) {
        kept = static_cast<qsizetype>(std::max<qint64>(0, *_config->maxPayloadBytes));
        recorded.truncated = true;
    }
    // One copy, so that nothing kept holds on to the connection's buffers.
    recorded.payload = QByteArray(message->payload.constData(), kept);
    recorded.payloadLength = fullLength;
    recorded.qos = message->qos;
    recorded.retain = message->retain;
    recorded.snapshot = snapshot;
    recorded.properties = message->properties;
    _markStatsDirty();

    if (_state == RecorderState::waiting) {
        _summary->add(recorded);
        _ring->add(std::move(recorded));
        // Tested after the message has entered the ring, so the one that fires the trigger is in
        // the file too. The condition sees the full payload, even if the stored copy was cut.
        if (_config->startWhen->matches(message->topic, message->payload)) _trigger(now);
    } else if (isFlightRecorder()) {
        _summary->add(recorded);
        _ring->add(std::move(recorded));
        // A match only asks for a save; the recording into the ring goes on.
        if (_config->flight && _config->flight->saveWhen &&
            _config->flight->saveWhen->matches(message->topic, message->payload)) {
            requestFlightSave();
        }
    } else {
        _write(recorded);
        // The message is written first, so the one that meets the condition is kept. A running
        // post-roll timer means the condition was met before, and further matches don't prolong
        // it.
        if (!_postRollTimer && _config->stopWhen && _config->stopWhen->matches(message->topic, message->payload)) {
            _onStopCondition();
        }
        _checkLimits();
    }
}

// Joins bursts of changes: the first starts the timer, later ones only leave the flag set, and one
// event follows when the time is up.
void RecorderService::_markStatsDirty() {
    _statsDirty = true;
    if (_statsTimer) return;
    _statsTimer = _singleShot(kStatsDebounceMicros, [this] {
        // Dropped before the event, so that a change made by a listener can start a new timer.
        _dropTimer(_statsTimer);
        if (!_statsDirty) return;
        _statsDirty = false;
        Q_EMIT statsEvent();
    });
}

void RecorderService::_onTick() {
    _flush();
    // Trimmed by the clock as well, so that old messages leave the window even when no new ones
    // arrive.
    if (_ring) _ring->trim(_now());
    Q_EMIT statsEvent();
}

// ----------------------------------------------------- trigger and writing

void RecorderService::_trigger(qint64 triggerOffset) {
    // What the ring kept becomes the beginning of the file. If its oldest item lies at 7,000,000
    // and the trigger at 10,000,000, the base offset is 7,000,000: that item is written at 0 and
    // the trigger marker at 3,000,000.
    ItemList drained = _ring->drain();
    _ring.reset();
    _summary.reset();
    // The ring never drops the item just added, so the trigger message is there.
    _baseOffset = drained.isEmpty() ? triggerOffset : ringItemOffset(drained.front());
    drained.append(RecordingMarker{triggerOffset, QStringLiteral("triggerFired")});
    // There is no writer until the file is open, so _write adds what arrives in the meantime to
    // this list.
    _pendingItems = std::move(drained);
    _setState(RecorderState::recording);
    _startDurationTimer();
    _openTriggered();
}

QCoro::Task<> RecorderService::_openTriggered() {
    QPointer<RecorderService> self(this);
    // Held until the waiting items are written; _finish takes the same lock, so a stop during the
    // opening still gets these messages into the file.
    auto guard = co_await _opening.acquire();
    std::exception_ptr failure;
    try {
        std::unique_ptr<RecordingWriter> writer =
            co_await _createWriter(_config->name, _startTime.addMicroseconds(_baseOffset), RecordingOrigin::live);
        if (!self) co_return;
        _writer = std::move(writer);
        ItemList items = _pendingItems ? std::move(*_pendingItems) : ItemList{};
        _pendingItems.reset();
        // From taking the list to the end of this loop nothing suspends, so a newer message can't
        // get in ahead of the older ones.
        for (const RecordingRingItem& item : items) _write(item);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        _pendingItems.reset();
        _error(textOf(failure));
        _stop(RecordingStopReason::writeError);
        co_return;
    }
    _markStatsDirty();
    // The pre-roll and the messages that waited may already have reached a limit.
    _checkLimits();
}

void RecorderService::_write(const RecordingRingItem& item) {
    // While a triggered file is being opened the item waits in the list. With neither writer nor
    // list it is dropped.
    if (!_writer) {
        if (_pendingItems) _pendingItems->append(item);
        return;
    }
    try {
        if (const auto* message = std::get_if<RecordedMessage>(&item)) {
            // Items carry offsets from the start of the session, while the file counts from
            // _baseOffset.
            _writer->addMessage(message->at(message->offsetMicros - _baseOffset));
        } else {
            const auto& marker = std::get<RecordingMarker>(item);
            _writer->addMarker(RecordingMarker{marker.offsetMicros - _baseOffset, marker.kind});
        }
    } catch (const std::exception& e) {
        _error(QString::fromUtf8(e.what()));
        _stop(RecordingStopReason::writeError);
        return;
    }
    if (_writer->needsFlush()) _flush();
}

void RecorderService::_flush() {
    // A flush already running makes this one needless for now; the next tick asks again.
    if (!_writer || _flushing.isLocked()) return;
    _runFlush();
}

QCoro::Task<> RecorderService::_runFlush() {
    QPointer<RecorderService> self(this);
    auto guard = co_await _flushing.acquire();
    // Read once the lock is held, as the writer may have gone during the wait. A stop takes this
    // lock before finishing the writer, so it can't do so in the middle of a flush.
    RecordingWriter* writer = _writer.get();
    if (!writer) co_return;
    std::exception_ptr failure;
    try {
        co_await writer->flush();
    } catch (...) {
        failure = std::current_exception();
    }
    // Given back before _stop, because _finish waits for this same lock.
    guard.release();
    if (!self || !failure) co_return;
    // The error first: the finish may complete at once, and its event is the last.
    _error(textOf(failure));
    _stop(RecordingStopReason::writeError);
}

void RecorderService::_checkLimits() {
    if (!_writer || !_config) return;
    // Called after the message is written, so a limit of 100 keeps the hundredth message and stops
    // there. When both limits are reached, the message limit is the reason reported.
    if (_config->maxMessages && storedMessages() >= *_config->maxMessages) {
        _stop(RecordingStopReason::maxMessages);
        return;
    }
    if (storedBytes() >= _config->maxBytes) _stop(RecordingStopReason::maxBytes);
}

void RecorderService::_onStopCondition() {
    // During the post-roll messages are recorded as before, and a limit, the duration or the user
    // can still end it earlier. Without a post-roll the stop follows at once.
    if (_config->postRollSeconds > 0) {
        _postRollTimer = _singleShot(_config->postRollSeconds * 1'000'000, [this] {
            _stop(RecordingStopReason::stopCondition);
        });
        Q_EMIT changedEvent();
        return;
    }
    _stop(RecordingStopReason::stopCondition);
}

void RecorderService::_startDurationTimer() {
    if (!_config || !_config->durationSeconds) return;
    _durationTimer = _singleShot(*_config->durationSeconds * 1'000'000, [this] { _stop(RecordingStopReason::duration); });
}

qint64 RecorderService::storedBytes() const {
    // Between a trigger and the opened file there is neither writer nor ring, so the figure is 0
    // for that moment.
    if (_writer) return _writer->length();
    if (_ring) return _ring->estimatedBytes();
    return 0;
}

qint64 RecorderService::storedMessages() const {
    if (_writer) return _writer->summaryBuilder().summary().messages;
    if (_ring) return _ring->messageCount();
    return 0;
}

// --------------------------------------------------------- flight recorder

bool RecorderService::_maxSavesReached() const {
    if (!_config) return false;
    const FlightRecorderOptions flight = _config->flight.value_or(FlightRecorderOptions{});
    return flight.maxSaves && _saves >= *flight.maxSaves;
}

void RecorderService::requestFlightSave() {
    // Requests made while a save is pending are absorbed by it, so a burst of matches yields one
    // file.
    if (!isFlightRecorder() || _flightSaveTimer || _maxSavesReached()) return;
    if (_state == RecorderState::idle || _state == RecorderState::stopping) return;
    const FlightRecorderOptions flight = _config->flight.value_or(FlightRecorderOptions{});
    // The save waits for the post-roll, so that the ring also holds what follows the request.
    _flightSaveTimer = _singleShot(flight.postRollSeconds * 1'000'000, [this] { _saveFlight(); });
    Q_EMIT changedEvent();
}

bool RecorderService::canSaveFlight() const {
    if (!isFlightRecorder() || _flightSaveTimer || _maxSavesReached()) return false;
    return _state != RecorderState::idle && _state != RecorderState::stopping && _state != RecorderState::connecting;
}

QCoro::Task<> RecorderService::_saveFlight() {
    QPointer<RecorderService> self(this);
    // Dropped at the start, so that a new request can be taken while this save is still writing.
    _dropTimer(_flightSaveTimer);
    ItemList items;
    if (_ring) {
        _ring->trim(_now());
        // Unlike _trigger, a save keeps the ring in use, so two saves close together may share
        // messages. The items are taken before the lock, so waiting for another save doesn't move
        // the span.
        items = _ring->items();
    }
    const bool hasMessage = std::any_of(items.begin(), items.end(),
                                        [](const RecordingRingItem& i) { return std::holds_alternative<RecordedMessage>(i); });
    // Markers alone are not worth a file.
    if (!hasMessage) {
        Q_EMIT changedEvent();
        co_return;
    }
    auto guard = co_await _saving.acquire();
    // There is at least one item, as checked above. If the first lies at 40 seconds and the last
    // at 100, the file lasts 60 seconds and begins at 0.
    const qint64 a = ringItemOffset(items.front());
    const qint64 b = ringItemOffset(items.back());
    const QString name = _config->name + QLatin1Char(' ') +
                         QDateTime::fromMSecsSinceEpoch(_clock.nowMicros() / 1000).toLocalTime().toString(
                             QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    std::unique_ptr<RecordingWriter> writer;
    QString fileName;
    std::optional<RecordingInfo> saved;
    std::exception_ptr failure;
    try {
        writer = co_await _createWriter(name, _startTime.addMicroseconds(a), RecordingOrigin::flightRecorder);
        // Noted once the file exists: a name still empty further down means that _createWriter
        // failed and has already dealt with its file.
        fileName = writer->file().name();
        for (const RecordingRingItem& item : items) {
            if (const auto* message = std::get_if<RecordedMessage>(&item)) {
                writer->addMessage(message->at(message->offsetMicros - a));
            } else {
                const auto& marker = std::get<RecordingMarker>(item);
                writer->addMarker(RecordingMarker{marker.offsetMicros - a, marker.kind});
            }
        }
        const RecordingFooter footer = co_await writer->finish(b - a, name, _bookmarksBetween(a, b));
        saved = RecordingInfo{fileName, writer->header(), footer, writer->length()};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && writer && !writer->isFinished()) {
        // The file stays without footer; the library recovers it later.
        try {
            co_await writer->abandon();
        } catch (...) {
        }
    }
    if (!fileName.isEmpty()) _library.finishedWriting(fileName);
    if (!self) co_return;
    if (saved) {
        ++_saves;
        Q_EMIT flightSavedEvent(RecordingFinishedEventArgs{saved, RecordingStopReason::user, std::nullopt});
    } else {
        _error(textOf(failure));
    }
    // Given back first, because the _finish behind _stop waits for this lock.
    guard.release();
    if (_maxSavesReached()) _stop(RecordingStopReason::maxSaves);
    Q_EMIT changedEvent();
}

// -------------------------------------------------------------- the file

QCoro::Task<std::unique_ptr<RecordingWriter>> RecorderService::_createWriter(QString name, DateTime startTime,
                                                                            RecordingOrigin origin) {
    std::unique_ptr<RecordingFile> file = co_await _library.create(name, startTime);
    // Kept aside, as the file itself is moved into the writer and a failure needs the name for its
    // cleanup.
    const QString fileName = file->name();
    std::exception_ptr failure;
    try {
        RecordingHeader header(_appVersionText, _settings.hostname + QLatin1Char(':') + QString::number(_settings.port),
                               _settings.clientId, QList<RecorderFilter>(_filters.begin(), _filters.end()),
                               QUuid::createUuid().toString(QUuid::WithoutBraces), _settings.protocolVersion,
                               startTime.toUtc(), origin, _projectName);
        std::unique_ptr<RecordingWriter> writer = co_await RecordingWriter::start(std::move(file), std::move(header));
        co_return writer;
    } catch (...) {
        failure = std::current_exception();
    }
    // The header couldn't be written, so the file is reported as done and removed. A failure to
    // delete it is swallowed, so the caller gets the original error.
    _library.finishedWriting(fileName);
    try {
        co_await _library.store().deleteFile(fileName);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> RecorderService::_discard(std::unique_ptr<RecordingWriter> writer) {
    const QString fileName = writer->file().name();
    std::exception_ptr failure;
    try {
        co_await writer->abandon();
    } catch (...) {
        failure = std::current_exception();
    }
    // The writer goes before its file is deleted, and the deletion is tried even when abandoning
    // failed. The first failure is the one reported.
    writer.reset();
    try {
        co_await _library.store().deleteFile(fileName);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    _library.finishedWriting(fileName);
    if (failure) _error(textOf(failure));
}

void RecorderService::_addMarker(const QString& kind) {
    RecordingMarker marker{_now(), kind};
    if (_summary) _summary->addMarker(marker);
    // Markers take the same way as messages: into the ring if there is one, else to the file or
    // the list waiting for it.
    if (_ring) {
        _ring->add(std::move(marker));
    } else {
        _write(marker);
    }
}

QList<Bookmark> RecorderService::_bookmarksBetween(qint64 from, qint64 to) const {
    QList<Bookmark> out;
    for (const Bookmark& bookmark : _bookmarks) {
        // Both ends belong to the span. For one from 40 to 100 seconds, a bookmark at 55 is stored
        // at 15.
        if (bookmark.offsetMicros >= from && bookmark.offsetMicros <= to) {
            out.append(Bookmark{bookmark.offsetMicros - from, bookmark.label});
        }
    }
    return out;
}

// ----------------------------------------------------------- connection

void RecorderService::_onConnectionLost() {
    if (_state != RecorderState::recording && _state != RecorderState::waiting) return;
    // A loss can come while waiting or while recording, and _onReconnected has to return to the
    // same state.
    _stateBeforeLoss = _state;
    // Added before the state changes or the stop begins, so that the gap's start is on record even
    // if the recording ends here.
    _addMarker(QStringLiteral("connectionLost"));
    if (_reconnect) {
        _setState(RecorderState::reconnecting);
    } else {
        _stop(RecordingStopReason::connectionLost);
    }
}

void RecorderService::_onReconnecting() { Q_EMIT changedEvent(); }

void RecorderService::_onReconnected() {
    if (_state != RecorderState::reconnecting) return;
    _addMarker(QStringLiteral("reconnected"));
    _setState(_stateBeforeLoss);
}

void RecorderService::_onSubscribeFailed(const SubscribeFailedEventArgs& args) {
    // A refused subscription is reported but doesn't end the recording, since other filters may
    // still deliver.
    if (_state == RecorderState::idle || _state == RecorderState::stopping) return;
    _error((args.topic + QStringLiteral(": ") + args.reason.value_or(QString())).trimmed());
}

void RecorderService::_onProjectClosed() {
    if (_state == RecorderState::idle || _state == RecorderState::stopping) return;
    _stop(RecordingStopReason::projectClosed);
}

QCoro::Task<bool> RecorderService::_canCloseProject() {
    if (_state == RecorderState::idle || _state == RecorderState::stopping) co_return true;
    // Without a callback, or when it returns no answer, the project may close. A running recording
    // is then ended by _onProjectClosed.
    if (!closeConfirmation) co_return true;
    const std::optional<bool> answer = co_await closeConfirmation();
    co_return answer.value_or(true);
}

// --------------------------------------------------------------- stopping

QCoro::Task<std::optional<RecordingInfo>> RecorderService::stop() {
    std::optional<RecordingInfo> result = co_await _stop(RecordingStopReason::user);
    co_return result;
}

QCoro::Task<std::optional<RecordingInfo>> RecorderService::_stop(RecordingStopReason reason) {
    if (_state == RecorderState::idle) co_return std::nullopt;
    // While connecting there is no session to finish, so the start is only withdrawn and there is
    // no result.
    if (_state == RecorderState::connecting) {
        _cancelStart(reason);
        co_return std::nullopt;
    }
    // Several endings can meet, such as a limit and the user's stop. The first one sets the
    // reason, and later callers join its run and get the same result.
    std::shared_ptr<StopRun> run = _stopInProgress;
    if (!run) {
        run = std::make_shared<StopRun>();
        _stopInProgress = run;
        _finish(run, reason);
    }
    // _finish runs at once up to its first real wait and holds this lock to its end, so it is free
    // only when the result is set. The shared run outlives _stopInProgress.
    auto wait = co_await run->done.acquire();
    std::optional<RecordingInfo> result = run->result;  // a copy for each caller
    co_return result;
}

void RecorderService::_cancelStart(RecordingStopReason reason) {
    if (_pendingConnection) _pendingConnection->close();
    // Clearing it tells the suspended start that it was cancelled; that start then closes its
    // connection and discards a file it may have created.
    _pendingConnection.reset();
    _setState(RecorderState::idle);
    Q_EMIT finishedEvent(RecordingFinishedEventArgs{std::nullopt, reason, std::nullopt});
}

void RecorderService::_detachConnection() {
    if (!_activeConnection) return;
    // Cut before the close, so that closing on purpose isn't taken for a lost connection.
    QObject::disconnect(_activeConnection.get(), nullptr, this, nullptr);
    _activeConnection->close();
}

QCoro::Task<> RecorderService::_finish(std::shared_ptr<StopRun> run, RecordingStopReason reason) {
    QPointer<RecorderService> self(this);
    auto holding = co_await run->done.acquire();  // free: taken at once
    // Set before the first wait, so that messages and further save requests are turned away from
    // now on.
    _setState(RecorderState::stopping);
    _dropTimer(_tickTimer);
    _dropTimer(_durationTimer);
    _dropTimer(_postRollTimer);
    _dropTimer(_statsTimer);
    _detachConnection();

    // The flight timer was left out above on purpose: a save still in its post-roll is made now,
    // with what the ring holds.
    if (_flightSaveTimer) co_await _saveFlight();
    if (!self) co_return;
    { auto saving = co_await _saving.acquire(); }
    { auto opening = co_await _opening.acquire(); }
    if (!self) co_return;
    if (_stopwatch) _stopwatch->stop();

    std::optional<RecordingInfo> result;
    std::optional<QString> unfinished;
    // An opening that was under way is over, so its writer is seen here. A flight recorder has
    // none and ends without a result, as its saves were reported one by one.
    if (_writer) {
        { auto flushing = co_await _flushing.acquire(); }
        const QString fileName = _writer->file().name();
        const qint64 end = _now();
        std::exception_ptr failure;
        try {
            // With a base offset of 7 seconds and an end at 27 the recording lasts 20 seconds. The
            // bookmarks are shifted by the same base.
            const RecordingFooter footer =
                co_await _writer->finish(std::max<qint64>(0, end - _baseOffset), _config->name, _bookmarksBetween(_baseOffset, end));
            result = RecordingInfo{fileName, _writer->header(), footer, _writer->length()};
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            _error(textOf(failure));
            try {
                co_await _writer->abandon();
            } catch (...) {
            }
            if (!self) co_return;
            // The event names the write error, whatever the stop was first asked for.
            reason = RecordingStopReason::writeError;
            // What reached the disk stays a recording: finished now from its
            // last whole record when the disk takes the footer (the cut of a
            // half-written record may make the room), else left for a later
            // recovery.
            try {
                std::optional<RecordingInfo> recovered = co_await _library.read(fileName, true);
                if (!self) co_return;
                result = std::move(recovered);
            } catch (...) {
                if (!self) co_return;
            }
            // Listeners get the file's name only when no recording could be read back from it.
            if (!result) unfinished = fileName;
        }
        _library.finishedWriting(fileName);
    }
    // Session, run and state are cleared before the event, so that a listener can start the next
    // recording from its handler.
    _clearSession();
    run->result = result;
    _stopInProgress.reset();
    _setState(RecorderState::idle);
    Q_EMIT finishedEvent(RecordingFinishedEventArgs{result, reason, unfinished});
}

void RecorderService::_clearSession() {
    _detachConnection();
    _activeConnection.reset();
    _writer.reset();
    _pendingItems.reset();
    _ring.reset();
    _dropTimer(_flightSaveTimer);
}

void RecorderService::_setState(RecorderState state) {
    _state = state;
    Q_EMIT changedEvent();
}

void RecorderService::_error(const QString& message) { Q_EMIT errorEvent(RecorderErrorEventArgs{message}); }

// The caller has to keep the timer, as its action is lost when it is destroyed. Each one is held
// in a member, where a null pointer means that nothing is pending.
std::unique_ptr<ClockTimer> RecorderService::_singleShot(qint64 micros, std::function<void()> action) {
    std::unique_ptr<ClockTimer> timer = _clock.timer();
    timer->setSingleShot(true);
    connect(timer.get(), &ClockTimer::timeout, this, std::move(action));
    timer->start(micros);
    return timer;
}

void RecorderService::_dropTimer(std::unique_ptr<ClockTimer>& timer) {
    if (!timer) return;
    timer->stop();
    // With its connections cut, the timer can't run its action any more while it waits for
    // deletion.
    QObject::disconnect(timer.get(), nullptr, nullptr, nullptr);
    // May be the sender of the signal being handled.
    timer.release()->deleteLater();
}

// ---------------------------------------------------------------- status

void RecorderService::addBookmark(const QString& label) {
    if (_state != RecorderState::waiting && _state != RecorderState::recording && _state != RecorderState::reconnecting) return;
    // Stored with its session offset; _bookmarksBetween shifts it when a file is finished.
    _bookmarks.append(Bookmark{_now(), label});
    _markStatsDirty();
}

std::chrono::microseconds RecorderService::elapsed() const {
    // Includes the pre-roll after a trigger: with a base offset of 7 seconds and the present at
    // 12, it gives 5 seconds.
    return std::chrono::microseconds(std::max<qint64>(0, _now() - _baseOffset));
}

std::chrono::microseconds RecorderService::flightSpan() const {
    return std::chrono::microseconds(_ring ? _ring->spanMicros(_now()) : 0);
}

std::optional<TopicColor> RecorderService::colorOf(const QString& topic) {
    auto it = _colorCache.constFind(topic);
    if (it != _colorCache.constEnd()) return *it;
    std::optional<TopicColor> color;
    if (std::optional<RecorderFilter> filter = RecorderRules::colorFilterOf(topic, _filters)) color = filter->color;
    // A topic without a matching filter is cached as well, as an empty value, so the filters
    // aren't searched again for it.
    _colorCache.insert(topic, color);
    return color;
}

std::optional<RecordingSummary> RecorderService::liveSummary() const {
    if (_writer) return _writer->summaryBuilder().summary();
    // This summary isn't trimmed with the ring, so it also counts messages that the ring has since
    // dropped.
    if (_summary) return _summary->summary();
    return std::nullopt;
}

// ---------------------------------------------------- the viewer's buffer

QCoro::Task<RecordingInfo> RecorderService::saveMessages(QString name, QList<ReceivedMqttMessagePtr> messages,
                                                         QList<RecorderFilter> filters, std::optional<QString> projectName,
                                                         MqttSettings settings) {
    // Uses none of the session's state, so it works beside a running recording.
    if (messages.isEmpty()) throw StateError(QStringLiteral("There are no messages to save"));
    // The first message gives the start and the last the duration, so the order must be by time
    // for offsets not to be negative. Messages with equal times keep the order they came in.
    std::stable_sort(messages.begin(), messages.end(), [](const ReceivedMqttMessagePtr& x, const ReceivedMqttMessagePtr& y) {
        return x->receivedOn.isBefore(y->receivedOn);
    });
    const DateTime start = messages.front()->receivedOn.toUtc();
    const qint64 duration = messages.back()->receivedOn.microsecondsSince(messages.front()->receivedOn);
    // Asked before the file exists, so that its failure leaves nothing behind.
    const QString version = co_await _appVersion();
    RecordingHeader header(version, settings.hostname + QLatin1Char(':') + QString::number(settings.port), settings.clientId,
                           filters, QUuid::createUuid().toString(QUuid::WithoutBraces), settings.protocolVersion, start,
                           RecordingOrigin::viewerBuffer, projectName);
    // The lambda is a coroutine that reaches its captures through the lambda object, and messages
    // by reference. Both are locals of this coroutine and last until the awaited write is done.
    NewRecording::Fill fill = [&messages, start](RecordingWriter& writer, NewRecording::Ending&) -> QCoro::Task<> {
        for (const ReceivedMqttMessagePtr& message : messages) {
            RecordedMessage recorded;
            recorded.offsetMicros = message->receivedOn.microsecondsSince(start);
            recorded.topic = message->topic;
            recorded.payload = QByteArray(message->payload.constData(), message->payload.size());
            recorded.payloadLength = message->payload.size();
            recorded.qos = message->qos;
            recorded.retain = message->retain;
            recorded.properties = message->properties;
            writer.addMessage(recorded);
            // Flushed along the way, so that a long list doesn't pile up in the writer.
            if (writer.needsFlush()) co_await writer.flush();
        }
    };
    co_return co_await NewRecording::write(_library, name, start, std::move(header), NewRecording::Ending{duration, {}, {}, std::nullopt}, fill);
}
