/*
 * Replays a recording through a publisher, one message at a time, each at the clock time derived
 * from its recorded offset or from a rate limit. Playing or stepping from stopped prepares the
 * range and opens a cursor; the loop in `_run` then has `_fill` put the next message in
 * `_pending`, and either publishes it or arms the schedule timer and returns. The timeout enters
 * the loop again, so no loop runs while a message is waited for. The generation tells a loop that
 * it was superseded, while the identity of `_cursor` tells a read that its range was closed.
 * `_lastPlayedOffset` ties play offsets to the stopwatch whenever the player resumes or changes
 * speed.
 */
#include "app/recorder/engine/recording_player.h"

#include "app/common/utils/diagnostics.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/mqtt/mqtt_topic_rules.h"
#include "app/mqtt/publishing_port.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <cmath>
#include <vector>

RecordingPlayer::RecordingPlayer(RecordingReader& reader, const PlaybackOptions& options, SimulatorPublisher& publisher,
                                 Extras extras, QObject* parent)
    : QObject(parent),
      _reader(reader),
      _publisher(publisher),
      _maxRate(extras.maxRate),
      _options(options.copy()),
      _mapTopic(std::move(extras.mapTopic)),
      _onPublished(std::move(extras.onPublished)),
      _startPositionMicros(extras.startPositionMicros) {
    const Clock& clock = extras.clock ? *extras.clock : Clock::system();
    _clock = clock.stopwatch();
    _scheduleTimer = clock.timer(Qt::PreciseTimer);
    _scheduleTimer->setSingleShot(true);
    connect(_scheduleTimer.get(), &ClockTimer::timeout, this, [this] {
        if (_scheduleGeneration == _generation) _run(_scheduleGeneration);
    });
    _progressTimer = clock.timer(Qt::CoarseTimer);
    _progressTimer->setSingleShot(true);
    connect(_progressTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!_progressPending) return;
        _progressPending = false;
        Q_EMIT progressEvent();
    });
}

// Resetting `_life` makes every weak copy held in a suspended coroutine expire. A coroutine that
// resumes later sees this before it touches a member.
RecordingPlayer::~RecordingPlayer() {
    ++_generation;
    _life.reset();
}

// ---- operations ----

QCoro::Task<> RecordingPlayer::play() {
    // The weak pointer lives in the coroutine's own frame, so it can be tested when `this` is
    // already gone. That is why each check after a wait asks `life.expired()` before it reads any
    // member.
    std::weak_ptr<int> life = _life;
    if (_state == PlaybackState::playing) co_return;
    if (_state == PlaybackState::paused) {
        // The clock stood still while paused. `_rebase` then ties its reading to the last played
        // message, so the gap to the next one is counted anew: last played at offset 2 s, next at
        // 12 s, clock stopped at 6 s gives a due time of 16 s.
        _clock->start();
        _rebase();
        _setState(PlaybackState::playing);
        _run(_generation);
        co_return;
    }
    const quint64 generation = co_await _prepare();
    // The state is still stopped while `_prepare` waits, so a second call may start a preparation
    // of its own. That one raises the generation, and this call gives up.
    if (life.expired() || generation != _generation || _state != PlaybackState::stopped) co_return;
    _setState(PlaybackState::playing);
    _run(_generation);
}

// The cursor and `_pending` are kept, so resuming goes on with the message already read ahead. A
// read under way still delivers its message, because `_fill` compares the cursor and not the
// generation.
void RecordingPlayer::pause() {
    if (_state != PlaybackState::playing) return;
    ++_generation;
    _scheduleTimer->stop();
    _clock->stop();
    _setState(PlaybackState::paused);
}

QCoro::Task<> RecordingPlayer::step() {
    std::weak_ptr<int> life = _life;
    if (_state == PlaybackState::playing) co_return;
    if (_state == PlaybackState::stopped) {
        const quint64 prepared = co_await _prepare();
        if (life.expired() || prepared != _generation || _state != PlaybackState::stopped) co_return;
        // `_prepare` leaves the clock running, but a paused player needs it stopped.
        _clock->stop();
        _setState(PlaybackState::paused);
    }
    const quint64 generation = _generation;
    co_await _fill();
    // Nothing pending after the fill means the range is used up. A step does not start another
    // pass, even with looping on.
    if (life.expired() || generation != _generation || !_pending) co_return;
    Scheduled scheduled = std::move(*_pending);
    _pending.reset();
    _lastPublishTime = _clock->elapsedMicros();
    _takenSinceStart = true;
    _publish(scheduled, 0);
}

QCoro::Task<> RecordingPlayer::stop() {
    _stopNow();
    co_return;
}

// Dropping the cursor makes a read under way discard its result, and clearing `_readInFlight` lets
// the next start read at once instead of waiting for it. The counters and the position stay
// readable until the next `_prepare`. The state is set last because its signals may call back into
// the player.
void RecordingPlayer::_stopNow() {
    if (_state == PlaybackState::stopped) return;
    ++_generation;
    _scheduleTimer->stop();
    _clock->stop();
    _clock->reset();
    _cursor.reset();
    _pending.reset();
    _readInFlight = 0;
    _setState(PlaybackState::stopped);
}

void RecordingPlayer::dispose() {
    ++_generation;
    _scheduleTimer->stop();
    _progressTimer->stop();
}

void RecordingPlayer::setSpeed(double speed) {
    // Must come before the speed changes, or the time already played would be rescaled too. Going
    // from speed 1 to 2 at 60 s, a message at offset 70 s would be due at 35 s, long past;
    // rebased, it is due at 60 + 10 / 2 = 65 s.
    _rebase();
    _options.speed = speed;
    if (_state == PlaybackState::playing) {
        ++_generation;
        _scheduleTimer->stop();
        _run(_generation);
    }
}

void RecordingPlayer::setLoop(bool loop) { _options.loop = loop; }

QCoro::Task<> RecordingPlayer::setOptions(PlaybackOptions options) {
    std::weak_ptr<int> life = _life;
    const bool wasActive = _state != PlaybackState::stopped;
    _stopNow();
    _options = options.copy();
    if (wasActive) {
        QCoro::Task<> playing = play();
        co_await std::move(playing);
    }
}

// ---- starting ----

QCoro::Task<quint64> RecordingPlayer::_prepare() {
    std::weak_ptr<int> life = _life;
    const quint64 generation = ++_generation;
    _publishedCount = 0;
    _skippedCount = 0;
    _invalidTopicCount = 0;
    _lagMicros = 0;
    _loopCount = 0;
    _firstPass = true;
    // The later of the two starts wins: a range from 5 s with a start position of 12 s begins at
    // 12 s. This holds for the first pass only, since later passes open at the range start.
    const qint64 start = std::max(_options.rangeStartMicros.value_or(0), _startPositionMicros.value_or(0));
    if (_options.snapshot == RetainedSnapshotMode::publish && start > 0) {
        QCoro::Task<> publishing = _publishStateAt(start);
        co_await std::move(publishing);
        if (life.expired() || generation != _generation) co_return generation;
    }
    // The clock starts only after the earlier state has been published, so the time that took does
    // not make the first messages late.
    _openRange(start);
    _clock->stop();
    _clock->reset();
    _clock->start();
    _baseClock = 0;
    _baseOffset = 0;
    _lastPublishTime = 0;
    _passStart = 0;
    _lossReported = false;
    _takenSinceStart = false;
    co_return generation;
}

QCoro::Task<> RecordingPlayer::_publishStateAt(qint64 start) {
    std::weak_ptr<int> life = _life;
    // The last complete retained (or snapshot) message of each played topic,
    // in the order the topics were first kept. A cut payload never becomes
    // the broker's retained value: a truncated message replaces nothing.
    std::vector<RecordedMessage> kept;
    // Maps a topic to its index in `kept`. A newer message replaces the older one in place: a, b,
    // a leaves the second a, then b.
    QHash<QString, qsizetype> slot;
    RecordingCursor cursor = _reader.cursor();
    YieldCounter every;
    while (true) {
        std::optional<RecordingEntry> entry = co_await cursor.next();
        if (life.expired()) co_return;
        if (!entry) break;
        if (every.tick()) {
            co_await yieldToLoop();
            if (life.expired()) co_return;
        }
        const auto* m = std::get_if<MessageEntry>(&*entry);
        if (!m) continue;
        const RecordedMessage& message = m->message;
        // Ending here relies on messages being stored in offset order. One exactly at `start`
        // belongs to the played range and is left to the normal reading.
        if (message.offsetMicros >= start) break;
        if (!(message.retain || message.snapshot) || message.truncated || !_options.plays(message.topic)) continue;
        auto it = slot.constFind(message.topic);
        if (it == slot.constEnd()) {
            slot.insert(message.topic, qsizetype(kept.size()));
            kept.push_back(message);
        } else {
            kept[size_t(*it)] = message;
        }
    }
    const bool retain = _options.retain != RetainOverride::never;
    // Sent directly rather than through `_publish`, so the counters move but position, lag and
    // play offset do not.
    for (const RecordedMessage& message : kept) _send(message, retain);
}

void RecordingPlayer::_openRange(std::optional<qint64> start) {
    _rangeStart = start.value_or(_options.rangeStartMicros.value_or(0));
    const std::optional<SeekEntry> seek = _reader.seekEntryFor(_rangeStart);
    // The seek position may lie before the range start; `_read` skips what comes too early. Each
    // range gets a new cursor object, which is how a read of the previous range recognises that it
    // is stale.
    _cursor = std::make_shared<RecordingCursor>(
        seek ? _reader.cursor(seek->position) : _reader.cursor());
    _pending.reset();
    _readInFlight = 0;
    _exhausted = false;
    _readInPass = 0;
    _lastPlayedOffset = 0;
    _readOffset = 0;
    // Silence before the first message counts as a gap: with a start of 5 s and a first message at
    // 8 s, its play offset is 3 s.
    _lastReadRecordingOffset = _rangeStart;
    _positionMicros = _rangeStart;
}

// ---- reading ahead ----

QCoro::Task<> RecordingPlayer::_fill() {
    std::weak_ptr<int> life = _life;
    if (_pending || _exhausted || !_cursor) co_return;
    // Two reads on one cursor must not overlap, for instance when a speed change starts a new loop
    // while the old one still waits. The second caller only waits for the first read and then
    // looks at `_pending` and `_exhausted` itself.
    if (_readInFlight != 0) {
        co_await qCoro(this, &RecordingPlayer::_readSettled);
        co_return;
    }
    std::shared_ptr<RecordingCursor> cursor = _cursor;
    const quint64 token = ++_readTokens;
    _readInFlight = token;
    std::optional<Scheduled> result;
    std::exception_ptr error;
    try {
        result = co_await _read(cursor);
    } catch (...) {
        error = std::current_exception();
    }
    if (life.expired()) co_return;
    if (!error && _cursor == cursor) {
        if (result) {
            _pending = std::move(result);
        } else {
            _exhausted = true;
        }
    }
    // An abandoned read may end after a newer one has begun; the token keeps it from clearing the
    // newer one's mark. Waiters are woken on failure as well, but the error goes only to the
    // caller that started the read.
    if (_readInFlight == token) _readInFlight = 0;
    Q_EMIT _readSettled();
    if (error && _cursor == cursor) std::rethrow_exception(error);
}

QCoro::Task<std::optional<RecordingPlayer::Scheduled>> RecordingPlayer::_read(std::shared_ptr<RecordingCursor> cursor) {
    std::weak_ptr<int> life = _life;
    while (true) {
        std::optional<RecordingEntry> entry = co_await cursor->next();
        // An empty result stands for the end as well as for a stale cursor. `_fill` tells them
        // apart and sets `_exhausted` only if the cursor is still the current one.
        if (life.expired() || !entry || _cursor != cursor) co_return std::nullopt;
        auto* m = std::get_if<MessageEntry>(&*entry);
        if (!m) continue;
        RecordedMessage& message = m->message;
        if (message.offsetMicros < _rangeStart) continue;
        if (!_options.plays(message.topic)) continue;
        if (_options.rangeEndMicros && message.offsetMicros > *_options.rangeEndMicros) co_return std::nullopt;
        if (message.snapshot && !(_firstPass && _options.snapshot != RetainedSnapshotMode::skip)) continue;
        // The gap runs from the last message accepted for playing, so skipped ones in between do
        // not split it. With gaps limited to 2 s and a start at 0, messages at 1 s and 9 s get
        // play offsets 1 s and 3 s.
        const qint64 gap = _compress(std::max<qint64>(0, message.offsetMicros - _lastReadRecordingOffset));
        _lastReadRecordingOffset = message.offsetMicros;
        _readOffset += gap;
        ++_readInPass;
        co_return Scheduled{std::move(message), _readOffset};
    }
}

qint64 RecordingPlayer::_compress(qint64 gap) const {
    if (_options.compressGapsOverMicros) return std::min(gap, std::max<qint64>(0, *_options.compressGapsOverMicros));
    return gap;
}

// ---- timing ----

qint64 RecordingPlayer::_dueMicros(qint64 playOffset) const {
    // The result is a reading of the player's clock. At speed 2 with base clock 10 s and base
    // offset 4 s, play offset 10 s is due at 13 s.
    if (_options.speed != 0) {
        return _baseClock + std::llround(double(playOffset - _baseOffset) / _options.speed);
    }
    if (!_takenSinceStart) return 0;
    return _lastPublishTime + _intervalMicros();
}

// Rates below 1 count as 1, which avoids a division by zero and limits the spacing to one second.
// A rate of 1000 gives 1000 µs.
qint64 RecordingPlayer::_intervalMicros() const { return std::llround(1'000'000.0 / std::max(_maxRate, 1.0)); }

void RecordingPlayer::_rebase() {
    _baseClock = _clock->elapsedMicros();
    _baseOffset = _lastPlayedOffset;
}

void RecordingPlayer::_armSchedule(qint64 micros, quint64 generation) {
    _scheduleGeneration = generation;
    _scheduleTimer->start(micros);
}

// ---- the scheduling loop ----

QCoro::Task<> RecordingPlayer::_run(quint64 generation) {
    std::weak_ptr<int> life = _life;
    try {
        while (!life.expired() && _state == PlaybackState::playing && _generation == generation) {
            if (!_pending && !_exhausted) {
                QCoro::Task<> filling = _fill();
                co_await std::move(filling);
                // The player may have been paused, stopped or restarted during the wait, so the
                // loop condition is tested again before the message is used.
                continue;
            }
            if (!_pending) {
                if (!_endOfRange(generation)) co_return;
                continue;
            }
            const qint64 now = _clock->elapsedMicros();
            const qint64 due = _dueMicros(_pending->playOffset);
            if (now < due) {
                _armSchedule(due - now, generation);
                co_return;
            }
            // Taken out before publishing, so a message whose publish fails is counted as skipped
            // and not tried again.
            Scheduled scheduled = std::move(*_pending);
            _pending.reset();
            // At speed 0 the budget is a steady cadence: a wake that comes a
            // little late does not push every later message back by its
            // lateness. At most kCatchUpMicros of lateness are made up, so
            // a long delay never ends in a burst.
            _lastPublishTime = _options.speed == 0 && _takenSinceStart ? std::max(due, now - kCatchUpMicros) : now;
            // With a spacing of 1000 µs, a message due at 5000 but taken at 9000 stores 7000. The
            // next two are due at 8000 and 9000 and go out at once, then the cadence is steady
            // again.
            _takenSinceStart = true;
            // Without a connection the playback keeps its timing and passes over the messages
            // instead of pausing.
            if (!_publisher.isConnected()) {
                _skipDisconnected(scheduled);
                continue;
            }
            bool failed = false;
            try {
                _publish(scheduled, now - due);
                _lossReported = false;
            } catch (const VlmServiceException&) {
                failed = true;
            }
            if (failed) _skipDisconnected(scheduled);
        }
    } catch (const std::exception& e) {
        if (!life.expired() && _generation == generation) _readFailed(QString::fromUtf8(e.what()));
    }
}

bool RecordingPlayer::_endOfRange(quint64 generation) {
    // A later pass that read no message ends the playback despite looping. This happens when the
    // range holds only snapshot messages, which are played in the first pass alone.
    if (!_options.loop || (!_firstPass && _readInPass == 0)) {
        _stopNow();
        Q_EMIT finishedEvent();
        return false;
    }
    qint64 earliest = _passStart + kMinimumPassMicros;
    if (_options.speed != 0) {
        qint64 rangeEnd = 0;
        if (_options.rangeEndMicros) {
            rangeEnd = *_options.rangeEndMicros;
        } else if (_reader.footer()) {
            rangeEnd = _reader.footer()->durationMicros;
        }
        // The silence after the last message is played too before the next pass. With the last
        // message at 50 s, a range end of 60 s, speed 2 and no gap limit, the pass lasts 30 s.
        // Without a range end or footer the tail is 0.
        const qint64 tail = _compress(std::max<qint64>(0, rangeEnd - _lastReadRecordingOffset));
        earliest = std::max(earliest, _dueMicros(_readOffset + tail));
    }
    const qint64 now = _clock->elapsedMicros();
    if (now < earliest) {
        // `_exhausted` stays set, so the timeout leads back here and the new pass begins then.
        _armSchedule(earliest - now, generation);
        return false;
    }
    ++_loopCount;
    _firstPass = false;
    _openRange(std::nullopt);
    _passStart = now;
    // The clock runs on across passes; only the base moves, so play offset 0 of the new pass falls
    // on `now`.
    _baseClock = now;
    _baseOffset = 0;
    return _generation == generation;
}

void RecordingPlayer::_readFailed(const QString& error) {
    writeDiagnostic(QStringLiteral("Playback of %1 stopped: %2").arg(_reader.file().name(), error));
    _stopNow();
}

// ---- publishing ----

void RecordingPlayer::_publish(const Scheduled& scheduled, qint64 lateness) {
    const RecordedMessage& message = scheduled.message;
    // Set before sending, so a rebase is right even if the publisher throws.
    _lastPlayedOffset = scheduled.playOffset;
    _positionMicros = message.offsetMicros;
    _lagMicros = std::max<qint64>(0, lateness);
    if (message.truncated) {
        ++_skippedCount;
    } else {
        bool retain = false;
        switch (_options.retain) {
        case RetainOverride::always: retain = true; break;
        case RetainOverride::never: retain = false; break;
        case RetainOverride::asRecorded: retain = message.retain || message.snapshot; break;
        }
        _send(message, retain);
    }
    _markProgress();
}

bool RecordingPlayer::_send(const RecordedMessage& message, bool retain) {
    QString topic;
    // The owner's rewrite takes precedence; the remaps of the options apply only when it is absent
    // or returns nothing.
    std::optional<QString> mapped = _mapTopic ? _mapTopic(message.topic) : std::nullopt;
    topic = mapped ? *mapped : _options.remap(message.topic);
    // A rewrite may produce a text that is no topic name; the broker would
    // end the connection for it, so it is left out and counted instead.
    if (MqttTopicRules::topicNameError(topic)) {
        ++_skippedCount;
        ++_invalidTopicCount;
        return false;
    }
    std::optional<MqttMessageProperties> properties;
    if (_options.republishProperties && _publisher.supportsProperties()) properties = message.properties;
    _publisher.publish(topic, message.payload, _options.qos.value_or(message.qos), retain, properties);
    // Counted only once `publish` has returned, so a call that throws is not included.
    ++_publishedCount;
    if (_onPublished) _onPublished(message, topic);
    return true;
}

void RecordingPlayer::_skipDisconnected(const Scheduled& scheduled) {
    _lastPlayedOffset = scheduled.playOffset;
    _positionMicros = scheduled.message.offsetMicros;
    ++_skippedCount;
    _markProgress();
    if (!_lossReported) {
        _lossReported = true;
        Q_EMIT connectionLostEvent();
    }
}

void RecordingPlayer::_markProgress() {
    _progressPending = true;
    // A running timer is not restarted, so a steady stream of messages still gives an event about
    // every 250 ms instead of postponing it forever.
    if (!_progressTimer->isActive()) _progressTimer->start(kProgressIntervalMicros);
}

void RecordingPlayer::_setState(PlaybackState state) {
    _state = state;
    Q_EMIT stateChangedEvent();
    Q_EMIT progressEvent();
}

// ---- estimates ----

std::pair<double, double> RecordingPlayer::estimate(const RecordingInfo& info, const PlaybackOptions& options,
                                                    double maxRate) {
    return estimateFooter(info.footer, options, maxRate);
}

std::pair<double, double> RecordingPlayer::estimateFooter(const RecordingFooter& footer, const PlaybackOptions& options,
                                                          double maxRate) {
    // At least one second, so that a very short or empty recording does not divide by zero or
    // inflate the average.
    const double seconds = std::max(1.0, double(footer.durationMicros) / 1e6);
    qint64 messages = 0;
    qint64 topicPeaks = 0;
    for (const auto& [topic, summary] : footer.summary.perTopic) {
        if (!options.plays(topic)) continue;
        messages += summary.count;
        topicPeaks += summary.peakRatePerSecond;
    }
    if (options.speed != 0) {
        const double average = double(messages) / seconds * options.speed;
        // Topics need not peak in the same second, so their sum is capped by the peak of the whole
        // recording: topic peaks of 30 and 50 with an overall peak of 60 give 60, or 120 at speed
        // 2.
        const double peak = double(std::min(topicPeaks, footer.summary.peakRatePerSecond)) * options.speed;
        return {peak, average};
    }
    if (messages > 0) return {maxRate, maxRate};
    return {0, 0};
}
