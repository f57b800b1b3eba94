#pragma once

#include "app/common/utils/clock.h"
#include "app/common/utils/enum_names.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_footer.h"
#include "app/model/recording/playback_options.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class RecordingCursor;
class RecordingReader;
class SimulatorPublisher;
struct RecordingInfo;

enum class PlaybackState { stopped, playing, paused };

inline constexpr EnumNames<PlaybackState, 3> kPlaybackStateNames({{
    {PlaybackState::stopped, "stopped"},
    {PlaybackState::playing, "playing"},
    {PlaybackState::paused, "paused"},
}});

// The named arguments of a player's constructor.
struct RecordingPlayerExtras {
    // A topic rewrite of the owner's; none leaves the topic to the options' remaps.
    using MapTopic = std::function<std::optional<QString>(const QString&)>;
    // Called after each publish with the message and the published topic.
    using OnPublished = std::function<void(const RecordedMessage&, const QString&)>;

    MapTopic mapTopic;
    double maxRate = 1000;
    OnPublished onPublished;
    std::optional<qint64> startPositionMicros;
    // The time source; the system clock when none.
    const Clock* clock = nullptr;
};

// Replays one recording through a publishing port with its recorded timing
// (scaled by the speed, long pauses shortened) or, at speed 0, as fast as
// `maxRate` messages per second allow. One message is read ahead at a time.
//
// Time is kept on three scales: recording offsets (as stored), play offsets
// (0 at the start of a pass, growing by the shortened gaps) and the clock,
// a stopwatch that runs only while playing. Every operation that ends or
// restarts the scheduling raises the generation; loops, timers and reads
// started under an older generation do nothing more.
class RecordingPlayer : public QObject {
    Q_OBJECT
public:
    using Extras = RecordingPlayerExtras;
    using MapTopic = RecordingPlayerExtras::MapTopic;
    using OnPublished = RecordingPlayerExtras::OnPublished;

    static constexpr qint64 kProgressIntervalMicros = 250'000;
    static constexpr qint64 kMinimumPassMicros = 1'000'000;
    // At speed 0, how much lateness of the timer is made up by the next messages.
    static constexpr qint64 kCatchUpMicros = 2'000;

    // Keeps a copy of the options. Nothing is read yet. The reader and the
    // publisher must outlive the player; the owner closes the reader.
    RecordingPlayer(RecordingReader& reader, const PlaybackOptions& options, SimulatorPublisher& publisher,
                    Extras extras = {}, QObject* parent = nullptr);
    ~RecordingPlayer() override;

    QCoro::Task<> play();
    void pause();
    // Publishes the next message at once (from stopped: after starting as
    // `play` does, leaving the player paused). Does nothing while playing.
    QCoro::Task<> step();
    QCoro::Task<> stop();
    // Ends all scheduling and both timers; the state stays, the reader stays open.
    void dispose();
    void setSpeed(double speed);
    void setLoop(bool loop);
    // A player that was playing or paused plays the new options from the
    // start of their range.
    QCoro::Task<> setOptions(PlaybackOptions options);

    RecordingReader& reader() const { return _reader; }
    const PlaybackOptions& options() const { return _options; }
    PlaybackState state() const { return _state; }
    qint64 positionMicros() const { return _positionMicros; }
    qint64 publishedCount() const { return _publishedCount; }
    qint64 skippedCount() const { return _skippedCount; }
    // Messages left out because their topic, after rewriting, is no valid
    // topic name (they are counted in `skippedCount` too).
    qint64 invalidTopicCount() const { return _invalidTopicCount; }
    qint64 lagMicros() const { return _lagMicros; }
    qint64 loopCount() const { return _loopCount; }
    double maxRate() const { return _maxRate; }
    void setMaxRate(double rate) { _maxRate = rate; }

    // Peak and average rate in messages per second of a playback.
    static std::pair<double, double> estimate(const RecordingInfo& info, const PlaybackOptions& options,
                                              double maxRate = 1000);
    static std::pair<double, double> estimateFooter(const RecordingFooter& footer, const PlaybackOptions& options,
                                                    double maxRate = 1000);

Q_SIGNALS:
    void stateChangedEvent();
    void progressEvent();
    void connectionLostEvent();
    void finishedEvent();
    // A read of the recording ended (private: wakes waiters of a shared read).
    void _readSettled();

private:
    struct Scheduled {
        RecordedMessage message;
        qint64 playOffset = 0;
    };

    QCoro::Task<quint64> _prepare();
    QCoro::Task<> _publishStateAt(qint64 start);
    void _openRange(std::optional<qint64> start);
    QCoro::Task<> _fill();
    QCoro::Task<std::optional<Scheduled>> _read(std::shared_ptr<RecordingCursor> cursor);
    qint64 _dueMicros(qint64 playOffset) const;
    // The spacing of messages at speed 0.
    qint64 _intervalMicros() const;
    void _rebase();
    QCoro::Task<> _run(quint64 generation);
    bool _endOfRange(quint64 generation);
    void _publish(const Scheduled& scheduled, qint64 lateness);
    bool _send(const RecordedMessage& message, bool retain);
    void _skipDisconnected(const Scheduled& scheduled);
    void _markProgress();
    void _setState(PlaybackState state);
    void _stopNow();
    void _armSchedule(qint64 micros, quint64 generation);
    qint64 _compress(qint64 gap) const;
    void _readFailed(const QString& error);

    RecordingReader& _reader;
    SimulatorPublisher& _publisher;
    double _maxRate;
    PlaybackOptions _options;
    PlaybackState _state = PlaybackState::stopped;
    std::shared_ptr<RecordingCursor> _cursor;
    std::optional<Scheduled> _pending;
    quint64 _readInFlight = 0;  // the token of the read under way, 0 when none
    quint64 _readTokens = 0;
    bool _exhausted = false;
    qint64 _readInPass = 0;
    qint64 _passStart = 0;
    bool _lossReported = false;
    std::unique_ptr<ClockTimer> _scheduleTimer;
    quint64 _scheduleGeneration = 0;
    std::unique_ptr<ClockTimer> _progressTimer;
    bool _progressPending = false;
    quint64 _generation = 0;
    std::unique_ptr<Stopwatch> _clock;
    qint64 _baseClock = 0;
    qint64 _baseOffset = 0;
    qint64 _lastPlayedOffset = 0;
    qint64 _readOffset = 0;
    qint64 _lastReadRecordingOffset = 0;
    qint64 _lastPublishTime = 0;
    bool _takenSinceStart = false;
    bool _firstPass = true;
    qint64 _positionMicros = 0;
    qint64 _publishedCount = 0;
    qint64 _skippedCount = 0;
    qint64 _invalidTopicCount = 0;
    qint64 _lagMicros = 0;
    qint64 _loopCount = 0;
    MapTopic _mapTopic;
    OnPublished _onPublished;
    std::optional<qint64> _startPositionMicros;
    qint64 _rangeStart = 0;
    // Expires with the player: coroutines test it after each wait.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};
