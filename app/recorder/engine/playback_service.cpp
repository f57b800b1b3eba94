/*
 * Holds at most one player with its reader and drives it through coroutines that may outlive the
 * service. A start goes through _open, which closes the old player, opens a reader from the
 * library and connects the new player's signals; a finish, a disconnect and a closed project all
 * lead to _closePlayer. The coroutines keep a weak copy of _life and check it before they touch
 * members after a suspension. Signal handlers can't await, so they hand their tasks to _detach.
 */
#include "app/recorder/engine/playback_service.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/recording_library.h"
#include "vlm_kit/src/service/service_registry.h"

#include <algorithm>

PlaybackService::PlaybackService(RecordingLibrary& library, SimulatorRate simulatorRate, QObject* parent)
    : PlaybackService(library, ServiceRegistry::instance().get<MqttAdapter>(),
                      ServiceRegistry::instance().get<ProjectManager>(), std::move(simulatorRate), nullptr, parent) {}

PlaybackService::PlaybackService(RecordingLibrary& library, MqttAdapter& adapter, ProjectManager& projects,
                                 SimulatorRate simulatorRate, const Clock* clock, QObject* parent)
    : QObject(parent),
      _library(library),
      _adapter(adapter),
      _projects(projects),
      _publisher(adapter),
      _simulatorRate(std::move(simulatorRate)),
      _clock(clock) {
    connect(&_adapter, &MqttAdapter::disconnectedEvent, this, &PlaybackService::_onDisconnected);
    connect(&_projects, &ProjectManager::projectClosedEvent, this, &PlaybackService::_onProjectClosed);
}

PlaybackService::~PlaybackService() {
    // Goes first, so that a coroutine resuming from here on finds its weak copy expired and
    // returns.
    _life.reset();
    if (_player) {
        _player->dispose();
        // QObject would delete this child only after the members are gone, but the player was
        // built on _reader and _publisher, so it goes while both exist.
        delete _player.data();
    }
}

double PlaybackService::_simulatorRateNow() const { return _simulatorRate ? _simulatorRate() : 0.0; }

// With the simulation at 1200 messages per second this gives 0, not -200.
double PlaybackService::availableRate() const { return std::max(0.0, kBudget - _simulatorRateNow()); }

bool PlaybackService::_isCurrent(const RecordingInfo& recording) const {
    return _current && _current->header.id == recording.header.id;
}

QCoro::Task<> PlaybackService::play(RecordingInfo recording, PlaybackOptions options) {
    std::weak_ptr<int> life = _life;
    // A paused player is resumed with the options it already has; those passed here are not
    // applied.
    if (_isCurrent(recording) && _player && _player->state() == PlaybackState::paused) {
        QCoro::Task<> resuming = _player->play();
        co_await std::move(resuming);
        co_return;
    }
    const double available = availableRate();
    const double average = RecordingPlayer::estimate(recording, options, available).second;
    // Checked before _open, so a refusal leaves the current playback as it is. With the simulation
    // at 300 and an estimate of 800, only 700 are available and the exception carries 1100.
    if (options.speed != 0 && average > available) throw PlaybackRateException(average + _simulatorRateNow());
    QCoro::Task<> opening = _open(recording, options);
    co_await std::move(opening);
    if (life.expired()) co_return;
    // Read afresh, since another call may have replaced or closed the player while _open was
    // suspended.
    QPointer<RecordingPlayer> player = _player;
    if (!player) co_return;
    QCoro::Task<> playing = player->play();
    co_await std::move(playing);
}

void PlaybackService::pause() {
    if (_player) _player->pause();
}

QCoro::Task<> PlaybackService::step(RecordingInfo recording, PlaybackOptions options) {
    std::weak_ptr<int> life = _life;
    // A player already open for this recording is stepped as it stands, without taking over the
    // options.
    if (!_isCurrent(recording) || !_player) {
        QCoro::Task<> opening = _open(recording, options);
        co_await std::move(opening);
        if (life.expired()) co_return;
    }
    QPointer<RecordingPlayer> player = _player;
    if (!player) co_return;
    QCoro::Task<> stepping = player->step();
    co_await std::move(stepping);
}

QCoro::Task<> PlaybackService::stop() {
    std::weak_ptr<int> life = _life;
    QPointer<RecordingPlayer> player = _player;
    if (player) {
        QCoro::Task<> stopping = player->stop();
        co_await std::move(stopping);
        if (life.expired()) co_return;
        // Another recording may have been opened during the wait; only the player stopped here is
        // closed.
        if (_player == player) {
            QCoro::Task<> closing = _closePlayer();
            co_await std::move(closing);
            if (life.expired()) co_return;
        }
    }
    Q_EMIT changedEvent();
}

void PlaybackService::setSpeed(double speed) {
    if (!_player) return;
    // The simulation's rate may have changed since the player was opened, so the cap is renewed
    // before the speed.
    _player->setMaxRate(availableRate());
    _player->setSpeed(speed);
}

void PlaybackService::setLoop(bool loop) {
    if (_player) _player->setLoop(loop);
}

QCoro::Task<> PlaybackService::applyOptions(RecordingInfo recording, PlaybackOptions options) {
    if (!_isCurrent(recording) || !_player) co_return;
    QPointer<RecordingPlayer> player = _player;
    QCoro::Task<> applying = player->setOptions(std::move(options));
    co_await std::move(applying);
}

QCoro::Task<> PlaybackService::release(QString recordingId) {
    if (!_current || _current->header.id != recordingId) co_return;
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
}

bool PlaybackService::isPlayingRecording(const QString& recordingId) const {
    return _current && _current->header.id == recordingId && isActive();
}

bool PlaybackService::isActive() const { return _player && _player->state() != PlaybackState::stopped; }

PlaybackState PlaybackService::state() const { return _player ? _player->state() : PlaybackState::stopped; }

QCoro::Task<> PlaybackService::_open(RecordingInfo recording, PlaybackOptions options) {
    std::weak_ptr<int> life = _life;
    QCoro::Task<> closing = _closePlayer();
    co_await std::move(closing);
    if (life.expired()) co_return;
    std::unique_ptr<RecordingReader> opened = co_await _library.open(recording);
    if (life.expired()) {
        // Nobody else holds this reader yet, so it has to be closed here when the service is gone.
        co_await opened->close();
        co_return;
    }
    // Another opening may have finished meanwhile: the last one wins, and
    // the one it replaces is closed like any other.
    if (_player) {
        QCoro::Task<> closingOther = _closePlayer();
        co_await std::move(closingOther);
        if (life.expired()) co_return;
    }
    _reader = std::shared_ptr<RecordingReader>(opened.release());
    RecordingPlayer::Extras extras;
    extras.maxRate = availableRate();
    extras.clock = _clock;
    auto* player = new RecordingPlayer(*_reader, options, _publisher, extras, this);
    connect(player, &RecordingPlayer::stateChangedEvent, this, &PlaybackService::_onChanged);
    connect(player, &RecordingPlayer::progressEvent, this, &PlaybackService::_onChanged);
    connect(player, &RecordingPlayer::connectionLostEvent, this, &PlaybackService::_onConnectionLost);
    connect(player, &RecordingPlayer::finishedEvent, this, &PlaybackService::_onFinished);
    _player = player;
    _current = std::move(recording);
}

QCoro::Task<> PlaybackService::_closePlayer() {
    if (!_player) co_return;
    RecordingPlayer* player = _player;
    // Cut before dispose, so that nothing the player emits while closing can start a second
    // closing.
    disconnect(player, nullptr, this, nullptr);
    player->dispose();
    // The reader lives until both its closing and the player are done.
    std::shared_ptr<RecordingReader> reader = std::move(_reader);
    connect(player, &QObject::destroyed, [keep = reader]() {});
    // Without a parent the player no longer dies with the service, and deleteLater lets a signal
    // handler still on its stack return first.
    player->setParent(nullptr);
    player->deleteLater();
    // Cleared before the await, so a call arriving while the reader closes finds no player and
    // doesn't close it again.
    _player = nullptr;
    _current.reset();
    if (reader) co_await reader->close();
}

QCoro::Task<> PlaybackService::_closeAndNotify() {
    std::weak_ptr<int> life = _life;
    QCoro::Task<> closing = _closePlayer();
    co_await std::move(closing);
    if (life.expired()) co_return;
    Q_EMIT changedEvent();
}

void PlaybackService::_onChanged() { Q_EMIT changedEvent(); }

void PlaybackService::_onFinished() {
    // Emitted before the closing starts, so listeners can still ask for the player and the current
    // recording.
    Q_EMIT finishedEvent();
    _detach(_closeAndNotify());
}

void PlaybackService::_onConnectionLost() {
    Q_EMIT stoppedByDisconnectEvent();
    _detach(_closeAndNotify());
}

void PlaybackService::_onDisconnected() {
    // Asked before stop changes the state. A paused player is stopped too, but without this event.
    if (_player && _player->state() == PlaybackState::playing) Q_EMIT stoppedByDisconnectEvent();
    _detach(stop());
}

void PlaybackService::_onProjectClosed() { _detach(stop()); }

void PlaybackService::_detach(QCoro::Task<> task) {
    // The task is a parameter, not a capture: the lambda is gone after this statement, while
    // parameters live on in the coroutine's frame. No caller awaits the result, so an exception
    // ends as a diagnostic.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            writeDiagnostic(QStringLiteral("Playback: %1").arg(QString::fromUtf8(e.what())));
        }
    }(std::move(task));
}
