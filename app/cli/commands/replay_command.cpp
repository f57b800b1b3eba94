/*
 * Plays a recorded set of messages to a broker and reports the outcome as events and an exit code.
 * ReplayCommand turns the arguments into playback options and settings, prints a plan, refuses
 * rates above the limit and connects; a ReplaySession then owns the run until it ends. The session
 * plays through one RecordingPlayer, or through a SimulatorRunner when there are several
 * instances. End of playback, elapsed duration, interrupt and lost connection all meet in _stop(),
 * which records the first reason in _done and wakes execute() to do the clean-up. With
 * --reconnect, a loss starts _reconnectLoop() instead, and execute() must let that finish before
 * it tears anything down.
 */
#include "app/cli/commands/replay_command.h"
#include "app/cli/commands/recording_text.h"

#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/cli_number.h"
#include "app/cli/commands/record_command.h"
#include "app/common/utils/duration_parser.h"
#include "app/cli/interrupt_stream.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <cmath>
#include <exception>

namespace {

// The timer lives in the coroutine's frame, so it survives the suspension and is destroyed when
// the wait is over.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// 1.0, 2.5, 0.1: the shortest form that always shows a fraction.
QString speedText(double speed) {
    // Zero is the internal value for an unlimited speed, as _playbackOptions() sets it for "max";
    // it is not a standstill.
    if (speed == 0) return QStringLiteral("max");
    // Fifteen digits keep binary rounding noise out of the text. A whole number such as 100 comes
    // back as "100" and ends up as "100.0x"; an exponent form is left alone, because ".0" behind
    // it would not be a number.
    QString text = QString::number(speed, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text + QLatin1Char('x');
}

}  // namespace

// An option without a default here, such as --from or --qos, reads as an empty optional when it is
// not given, and the code takes that as "leave the setting alone".
ReplayCommand::ReplayCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("replay"), QStringLiteral("Play a recording to a broker.") + RecordingText::kDamagedHelp),
      _broker(*this),
      _recordings(*this) {
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("project"), QStringLiteral("p"),
                QStringLiteral("Saved project with the broker settings. Required unless --host is given."));
    p.addMultiOption(QStringLiteral("topic"), QStringLiteral("t"), QStringLiteral("Recorded topic to play. Repeatable, all topics by default."));
    p.addOption(QStringLiteral("speed"), QString(), QStringLiteral("0.1 to 100, or max (limited by --max-rate)."), {}, QStringLiteral("1"));
    p.addFlag(QStringLiteral("loop"), QString(), QStringLiteral("Start over at the end of the range."), false, false);
    p.addOption(QStringLiteral("from"), QString(), QStringLiteral("Start of the range as an offset, e.g. 5m."));
    p.addOption(QStringLiteral("to"), QString(), QStringLiteral("End of the range as an offset, e.g. 12m30s."));
    p.addOption(QStringLiteral("compress-gaps"), QString(), QStringLiteral("Shorten gaps longer than this to this."));
    p.addMultiOption(QStringLiteral("remap"), QString(),
                     QStringLiteral("Topic prefix rewrite <from>=<to>; <to> may contain {n}. Repeatable."));
    p.addOption(QStringLiteral("instances"), QString(), QStringLiteral("Number of instances; more than one needs {n} in a remap."), {},
                QStringLiteral("1"));
    p.addOption(QStringLiteral("instance-start"), QString(), QString(),
                {QStringLiteral("staggered"), QStringLiteral("aligned"), QStringLiteral("random")}, QStringLiteral("staggered"));
    p.addOption(QStringLiteral("snapshot"), QString(), QStringLiteral("Retained snapshot first or not."),
                {QStringLiteral("publish"), QStringLiteral("skip")}, QStringLiteral("publish"));
    p.addOption(QStringLiteral("retain"), QString(), QString(),
                {QStringLiteral("as-recorded"), QStringLiteral("never"), QStringLiteral("always")}, QStringLiteral("as-recorded"));
    p.addOption(QStringLiteral("qos"), QString(), QStringLiteral("QoS of all messages, as recorded by default."),
                {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    p.addOption(QStringLiteral("duration"), QString(), QStringLiteral("Stop after this time."));
    // The limit is written out here and again in the range error of run(), while the check itself
    // uses kMaxRateLimit, so the three have to change together.
    p.addOption(QStringLiteral("max-rate"), QString(),
                QStringLiteral("Refuse to start above this estimated rate in msg/s, at most ") + QString::number(20000) +
                    QStringLiteral("."),
                {}, QString::number(1000));
    p.addFlag(QStringLiteral("reconnect"), QString(), QStringLiteral("Reconnect after a lost connection and go on."), false, false);
    p.addFlag(QStringLiteral("dry-run"), QString(), QStringLiteral("Print the plan without connecting."), false, false);
    p.addOption(QStringLiteral("stats-every"), QString(), QStringLiteral("Interval of the progress lines, 0 turns them off."), {},
                QStringLiteral("10s"));
    _broker.addBrokerOptions();
}

QString ReplayCommand::invocation() const { return QStringLiteral("ombrix replay <recording> [options]"); }

// Translates the parsed arguments into options and throws on the first one that does not fit. The
// recording's info serves only to check the topic names. It runs before any connection is made, so
// an exception here leaves nothing to clean up.
PlaybackOptions ReplayCommand::_playbackOptions(const RecordingInfo& info) const {
    const CliArgResults& args = argResults();
    PlaybackOptions options;
    const QStringList topics = args.multiOption(QStringLiteral("topic"));
    for (const QString& topic : topics) {
        // Names are compared whole, so a wildcard is not expanded: it is looked up literally like
        // any other name. One unknown topic refuses the whole run, even if the others exist.
        if (!info.footer.topics.contains(topic)) {
            throw CliException(CliExitCode::notFound, QStringLiteral("The recording has no topic ") + topic + QStringLiteral("."));
        }
    }
    if (!topics.isEmpty()) options.topics = topics;

    const QString speed = args.option(QStringLiteral("speed")).value_or(QStringLiteral("1")).trimmed();
    if (speed == QStringLiteral("max")) {
        options.speed = 0;
    } else {
        const std::optional<double> value = CliNumber::parse(speed, 0, 100);
        // The parser's range starts at 0, so the gap up to 0.1 is closed here: 0.05 is refused,
        // 0.1 passes, and 0 passes too and means the same as "max".
        if (!value || (*value != 0 && *value < 0.1)) usageException(QStringLiteral("--speed must be between 0.1 and 100, or max."));
        options.speed = *value;
    }
    options.loop = args.flag(QStringLiteral("loop"));

    for (const QString& remap : args.multiOption(QStringLiteral("remap"))) {
        // Only the first equals sign splits, so the target may contain more of them: "a/=b=c"
        // gives from "a/" and to "b=c". A missing sign or an empty prefix is refused, an empty
        // target is not.
        const qsizetype eq = remap.indexOf(QLatin1Char('='));
        if (eq <= 0) usageException(QStringLiteral("--remap must look like <from>=<to>."));
        TopicRemap r;
        r.from = remap.left(eq);
        r.to = remap.mid(eq + 1);
        options.remaps << r;
    }

    const auto from = _broker.optionalDuration(QStringLiteral("from"));
    const auto to = _broker.optionalDuration(QStringLiteral("to"));
    // The order can only be checked when both ends are given. Equal offsets are refused as well,
    // since the range between them would be empty.
    if (from && to && *from >= *to) usageException(QStringLiteral("--to must come after --from."));
    // Offsets are kept in microseconds, so 5m becomes 300000000. An end that was not given stays
    // unset.
    if (from) options.rangeStartMicros = from->count();
    if (to) options.rangeEndMicros = to->count();
    if (const auto gaps = _broker.optionalDuration(QStringLiteral("compress-gaps"))) options.compressGapsOverMicros = gaps->count();

    // Comparing an empty optional with a string gives false, so here and for --retain below a
    // missing value falls through to the last, default choice.
    options.snapshot = args.option(QStringLiteral("snapshot")) == QStringLiteral("skip") ? RetainedSnapshotMode::skip
                                                                                        : RetainedSnapshotMode::publish;
    const std::optional<QString> retain = args.option(QStringLiteral("retain"));
    options.retain = retain == QStringLiteral("never")    ? RetainOverride::never
                     : retain == QStringLiteral("always") ? RetainOverride::always
                                                          : RetainOverride::asRecorded;
    // The cast checks nothing itself; it relies on the list of allowed values 0, 1 and 2 given to
    // the parser in the constructor.
    if (const auto qos = args.option(QStringLiteral("qos"))) options.qos = static_cast<MqttQos>(qos->toInt());
    options.republishProperties = true;
    return options;
}

// Prints the plan both as text and as data. The message count adds up the recording's totals per
// topic, without regard to range, loop or instances: two chosen topics with 100 and 50 messages
// give 150, also with three instances. A topic that has no summary counts as played but adds no
// messages.
void ReplayCommand::_printPlan(const RecordingInfo& info, const MqttSettings& settings, const PlaybackOptions& options,
                               int instances, double estimatedRate, double peakRate) const {
    qint64 played = 0;
    qint64 messages = 0;
    for (const QString& topic : info.footer.topics) {
        if (!options.plays(topic)) continue;
        ++played;
        if (const TopicSummary* summary = info.footer.summary.perTopic.find(topic)) messages += summary->count;
    }
    QString playback = QStringLiteral("Playback  ") + speedText(options.speed);
    if (options.loop) playback += QStringLiteral(", loop");
    if (instances > 1) playback += QStringLiteral(", ") + QString::number(instances) + QStringLiteral(" instances");
    const QStringList lines{
        QStringLiteral("Ombrix ") + context().version + QStringLiteral(" · replay"),
        QStringLiteral("Recording ") + info.footer.name + QStringLiteral(" (") + DurationParser::format(info.footer.duration()) +
            QStringLiteral(", ") + QString::number(played) + QStringLiteral(" topics)"),
        QStringLiteral("Broker    ") + CliFormat::broker(settings) + QStringLiteral(" as ") + settings.clientId,
        playback,
        QStringLiteral("Rate      ≈ ") + CliFormat::rate(estimatedRate) + QStringLiteral(", peak ") + CliFormat::rate(peakRate),
    };
    ordered_json data{{"recording", info.footer.name},
                      {"id", info.header.id},
                      {"broker", settings.hostname + QLatin1Char(':') + QString::number(settings.port)},
                      {"clientId", settings.clientId},
                      {"topics", played},
                      {"messages", messages},
                      {"instances", instances}};
    // In the data, speed is either the string "max" or a number, so a reader of the event has to
    // handle both types.
    if (options.speed == 0) {
        data["speed"] = "max";
    } else {
        data["speed"] = options.speed;
    }
    data["estimatedRate"] = estimatedRate;
    data["peakRate"] = peakRate;
    out().event(QStringLiteral("plan"), data, lines.join(QLatin1Char('\n')));
}

// Checks run from the recording over the options to the rate, and the broker is contacted only
// after all of them. A mistake in the arguments therefore ends the command without a connection.
QCoro::Task<int> ReplayCommand::run() {
    const CliArgResults& args = argResults();
    const QString text = singleArgument(QStringLiteral("recording"));
    const FoundRecording found = co_await _recordings.findRecording(text);

    const std::optional<QString> projectName = args.option(QStringLiteral("project"));
    if (!projectName && !args.option(QStringLiteral("host"))) usageException(QStringLiteral("--project or --host is required."));
    _broker.checkBrokerOptions();

    const PlaybackOptions options = _playbackOptions(found.info);

    const std::optional<qint64> instances =
        CliNumber::parseInteger(args.option(QStringLiteral("instances")).value_or(QStringLiteral("1")), 1, std::numeric_limits<int>::max());
    if (!instances) usageException(QStringLiteral("--instances must be a number from 1."));
    if (*instances > 1) {
        if (options.speed == 0) usageException(QStringLiteral("--speed max needs a single instance."));
        bool numbered = false;
        // The test looks for "{n" without the closing brace, so a placeholder with more text after
        // the n counts too. One numbered target among the remaps is enough.
        for (const TopicRemap& r : options.remaps) numbered = numbered || r.to.contains(QStringLiteral("{n"));
        if (!numbered) {
            throw CliException(CliExitCode::invalid, QStringLiteral("With more than one instance a --remap target must contain {n}."));
        }
    }
    const std::optional<double> maxRate =
        CliNumber::parse(args.option(QStringLiteral("max-rate")).value_or(QString::number(1000)), 1, kMaxRateLimit);
    if (!maxRate) {
        usageException(QStringLiteral("--max-rate must be a number between 1 and ") + QString::number(20000) + QStringLiteral("."));
    }

    std::optional<MqttSettings> projectSettings;
    if (projectName) {
        const Project project = co_await findProject(*projectName);
        projectSettings = project.mqttSettings;
    }
    const MqttSettings settings = _broker.connectionSettings(projectSettings);

    // The estimate covers a single playback, so the average is multiplied by the instances: 300
    // msg/s with four instances makes 1200, which is above the default limit of 1000. The peak
    // goes into the plan as returned.
    const auto [peak, average] = RecordingPlayer::estimate(found.info, options, *maxRate);
    const double estimated = average * double(*instances);
    // The plan is printed before the rate is judged, so a refused run still shows the figures that
    // led to the refusal.
    _printPlan(found.info, settings, options, int(*instances), estimated, peak);

    // The average decides, not the peak. Maximum speed is exempt because there the limit is handed
    // to the player, which is to keep to it, rather than being a reason to refuse.
    if (options.speed != 0 && estimated > *maxRate) {
        throw CliException(CliExitCode::rateLimit, QStringLiteral("The estimated rate of ") + CliFormat::rate(estimated) +
                                                       QStringLiteral(" is above --max-rate ") +
                                                       QString::number(qint64(std::llround(*maxRate))) +
                                                       QStringLiteral(". Lower --speed or raise --max-rate."));
    }
    // This comes after the rate check, so a dry run fails with the same rate error as a real one.
    if (args.flag(QStringLiteral("dry-run"))) {
        out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt);
        co_return 0;
    }
    // Every duration is checked before the broker hears of the run: a bad one
    // found once playing would end the run without its clean-up.
    const std::chrono::microseconds statsEvery =
        _broker.parseDuration(args.option(QStringLiteral("stats-every")).value_or(QStringLiteral("10s")), QStringLiteral("stats-every"));
    // The result is dropped because only the exception for a malformed value matters here;
    // execute() parses the option again when it sets its timer.
    _broker.optionalDuration(QStringLiteral("duration"));

    std::unique_ptr<MqttAdapter> adapter = context().connectionFactory();
    co_await _broker.connect(*adapter, settings);

    int code = 0;
    {
        // The session keeps references to the command and the adapter, so it must not outlive
        // them. The block destroys it, and with it player or runner, while the adapter still
        // exists.
        ReplaySession session(*this, *adapter, settings, found.library, found.info, *maxRate, options, int(*instances), statsEvery,
                              args.flag(QStringLiteral("reconnect")));
        code = co_await session.execute();
    }
    co_return code;
}

// The reconnector is given the member _settings, since the parameter has already been moved from.
// Members are initialised in the order of their declaration, so _settings has to stay declared
// before _reconnector.
ReplaySession::ReplaySession(ReplayCommand& command, MqttAdapter& adapter, MqttSettings settings,
                             std::shared_ptr<RecordingLibrary> library, RecordingInfo info, double maxRate, PlaybackOptions options,
                             int instances, std::chrono::microseconds statsEvery, bool reconnect)
    : _command(command),
      _adapter(adapter),
      _settings(std::move(settings)),
      _reconnector(command.out(), adapter, _settings),
      _library(std::move(library)),
      _info(std::move(info)),
      _maxRate(maxRate),
      _options(std::move(options)),
      _instances(instances),
      _statsEvery(statsEvery),
      _reconnect(reconnect),
      _publisher(adapter) {}

// Covers the case that execute() leaves by an exception. After a normal end the player is already
// gone, but the runner is still held and gets a second dispose(), which it has to tolerate.
ReplaySession::~ReplaySession() {
    if (_player) _player->dispose();
    if (_runner) _runner->dispose();
}

// Starts the playback, sleeps until a reason to stop is set, then takes everything down in a fixed
// order and reports. It is meant to run once per session, as _done is never cleared.
QCoro::Task<int> ReplaySession::execute() {
    std::unique_ptr<InterruptStream> interrupts = _command.context().interrupts();
    QObject::connect(interrupts.get(), &InterruptStream::interrupted, this, &ReplaySession::_onInterrupt);
    // The connection handle is kept so that the session can stop listening before it disconnects
    // by itself; its own disconnect must not count as a loss.
    const QMetaObject::Connection disconnected =
        QObject::connect(&_adapter, &MqttAdapter::disconnectedEvent, this, &ReplaySession::_onDisconnected);
    QElapsedTimer clock;
    // The clock starts before the recording is opened, so the time in the final line includes the
    // start-up and any time spent reconnecting.
    clock.start();

    if (_instances > 1) {
        co_await _startRunner();
        if (!_runner->isDeviceRunning(_device->id)) {
            // The runner refused the device: nothing runs, so nothing would
            // ever end the run.
            const std::optional<QString> error = _runner->deviceStatsOf(_device->id).error;
            // _done is not set on this path, so without this a disconnected event from the adapter
            // would pass the guard in _onDisconnected() and could start a reconnect.
            QObject::disconnect(disconnected);
            _runner->dispose();
            if (_adapter.isConnected()) co_await _adapter.disconnect();
            throw CliException(CliExitCode::invalid, error.value_or(QStringLiteral("The instances could not start.")));
        }
    } else {
        co_await _startPlayer(std::nullopt);
    }
    out().event(QStringLiteral("started"), ordered_json::object(),
                QStringLiteral("Started at ") + RecordCommand::timeOfDay() + QStringLiteral(". Press Ctrl+C to stop."));

    std::unique_ptr<QTimer> durationTimer;
    // The duration counts from here, after the start-up, and goes on during a reconnect.
    if (const auto duration = _command._broker.optionalDuration(QStringLiteral("duration"))) {
        durationTimer = std::make_unique<QTimer>();
        durationTimer->setSingleShot(true);
        QObject::connect(durationTimer.get(), &QTimer::timeout, this, [this] { _stop(QStringLiteral("duration")); });
        durationTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(*duration));
    }
    std::unique_ptr<QTimer> statsTimer;
    if (_statsEvery.count() > 0) {
        statsTimer = std::make_unique<QTimer>();
        QObject::connect(statsTimer.get(), &QTimer::timeout, this, &ReplaySession::_printStats);
        statsTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(_statsEvery));
    }

    // A short recording or an early interrupt can set _done while the playback is still starting.
    // Its doneEvent has then already been emitted, and waiting for another one would never end.
    if (!_done) {
        co_await qCoro(this, &ReplaySession::doneEvent);
    }
    durationTimer.reset();
    statsTimer.reset();
    QObject::disconnect(disconnected);

    if (_reconnecting) {
        // A connect under way is cancelled by the disconnect; the loop ends.
        _adapter.disconnect();
        // The loop is a coroutine working on this object's members, and it may be just replacing
        // the player. Nothing may be torn down until it is over.
        co_await qCoro(this, &ReplaySession::_reconnectEnded);
    }
    // The count has to be taken before the player is dropped, because _sent() asks the live player
    // for its share.
    const qint64 sent = _sent();
    const QString reason = *_done;
    co_await _dropPlayer();
    if (_runner) {
        _runner->stopAll();
        _runner->dispose();
    }

    if (_adapter.isConnected()) {
        co_await _adapter.disconnect();
        co_await sleepFor(std::chrono::milliseconds(500));
    }
    // Until this point a second interrupt still reaches _onInterrupt() and can cut short a
    // clean-up that hangs.
    interrupts.reset();

    // A playback that reached the end of what it could read: that end may
    // be a damaged record short of the recording's end.
    RecordsCheck check;
    // The session's own reader was closed with the player, so the check opens the recording anew.
    // For the other reasons the playback did not reach the end, and the check is skipped.
    if (reason == QStringLiteral("finished")) check = co_await RecordingText::checkAndClose(co_await _library->open(_info));

    const CliExitCode exitCode = reason == QStringLiteral("connectionLost") ? CliExitCode::connectionLost
                                 : check.damage                             ? CliExitCode::damaged
                                                                            : CliExitCode::ok;
    const QString description = reason == QStringLiteral("duration")         ? QStringLiteral("duration reached")
                                : reason == QStringLiteral("interrupted")    ? QStringLiteral("interrupted")
                                : reason == QStringLiteral("connectionLost") ? QStringLiteral("connection lost")
                                : check.damage                               ? QStringLiteral("end of the readable part of the recording")
                                                                             : QStringLiteral("end of the recording");
    ordered_json data{{"reason", reason}, {"sent", sent}};
    if (check.damage) data["damaged"] = RecordingText::damageData(check, _info.footer.summary.messages);
    data["exitCode"] = toInt(exitCode);
    out().event(QStringLiteral("stopped"), data,
                QStringLiteral("Stopped after ") + DurationParser::format(std::chrono::milliseconds(clock.elapsed())) +
                    QStringLiteral(" (") + description + QStringLiteral("): ") + CliFormat::count(sent) + QStringLiteral(" messages."),
                OutputLevel::result);
    // Thrown only after the stopped event, so the number of sent messages is reported even when
    // the command fails on damage.
    if (check.damage) {
        throw RecordingText::damaged(RecordingArguments::pathOf(*_library, _info), check, _info.footer.summary.messages);
    }
    co_return toInt(exitCode);
}

// Opens a fresh reader and player, both at the start and after a reconnect. Without a position the
// player begins as the options say; a reconnect passes the microseconds at which the old player
// stood. The player works on the reader by reference, so _reader must be kept as long as _player.
QCoro::Task<> ReplaySession::_startPlayer(std::optional<qint64> startPosition) {
    _reader = co_await _library->open(_info);
    RecordingPlayer::Extras extras;
    extras.maxRate = _maxRate;
    extras.startPositionMicros = startPosition;
    _player = std::make_unique<RecordingPlayer>(*_reader, _options, _publisher, extras);
    QObject::connect(_player.get(), &RecordingPlayer::finishedEvent, this, [this] { _stop(QStringLiteral("finished")); });
    QObject::connect(_player.get(), &RecordingPlayer::connectionLostEvent, this, &ReplaySession::_onDisconnected);
    co_await _player->play();
}

// Wraps the recording in a simulated device with the requested number of instances and lets the
// runner play it.
QCoro::Task<> ReplaySession::_startRunner() {
    const QString start = _command.argResults().option(QStringLiteral("instance-start")).value_or(QStringLiteral("staggered"));
    RecordedSource source;
    source.recordingId = _info.header.id;
    source.fileName = _info.file;
    source.recordingName = _info.footer.name;
    source.instanceStart = start == QStringLiteral("aligned")  ? InstanceStart::aligned
                           : start == QStringLiteral("random") ? InstanceStart::randomPosition
                                                               : InstanceStart::staggered;
    source.playback = _options.copy();
    SimulatedDevice device;
    device.name = _info.footer.name.isEmpty() ? _info.file : _info.footer.name;
    device.kind = DeviceKind::recorded;
    device.instanceCount = _instances;
    device.firstInstance = 1;
    device.recorded = std::move(source);
    // This copy carries the same id as the device started below, so the lookups by id find the
    // run; the reconnect loop starts the device again from it.
    _device = device;
    // The recording the command found, opened by the name the library gave it.
    std::shared_ptr<RecordingLibrary> library = _library;
    // The name is copied and the library is shared into the lambda, so the runner can open the
    // recording without reaching into the session.
    const QString file = _info.file;
    _runner = std::make_unique<SimulatorRunner>(_publisher, [library, file](const RecordedSource&) {
        return library->store().openForReading(file);
    });
    QObject::connect(_runner.get(), &SimulatorRunner::changedEvent, this, &ReplaySession::_onRunStateChanged);
    QObject::connect(_runner.get(), &SimulatorRunner::connectionLostEvent, this, &ReplaySession::_onDisconnected);
    co_await _runner->startRecorded(device);
}

// Ends the run when no instance is active any more. A change reported before the first instance
// runs must not count as the end, which is what _runnerStarted guards; nor may the idle phase
// during a reconnect.
void ReplaySession::_onRunStateChanged() {
    if (!_runner || _done) return;
    if (_runner->isAnyRunning()) {
        _runnerStarted = true;
    } else if (_runnerStarted && !_reconnecting) {
        _stop(QStringLiteral("finished"));
    }
}

// Takes player and reader out of the session and shuts them down; with neither present it does
// nothing.
QCoro::Task<> ReplaySession::_dropPlayer() {
    if (_player) {
        // Moving the player out first empties the member before the first wait, so a stats timer
        // firing meanwhile finds no player instead of one being stopped.
        std::unique_ptr<RecordingPlayer> player = std::move(_player);
        // Cuts the signals to the session, so that stopping the player cannot be taken for a
        // finished playback or a lost connection.
        player->disconnect(this);
        co_await player->stop();
        player->dispose();
    }
    // The reader is closed last because the player reads through it until it has stopped.
    if (_reader) {
        std::unique_ptr<RecordingReader> reader = std::move(_reader);
        co_await reader->close();
    }
}

// The first reason wins and later calls are ignored, so a duration that runs out after an
// interrupt does not change the report.
void ReplaySession::_stop(const QString& reason) {
    if (_done) return;
    _done = reason;
    Q_EMIT doneEvent();
    _reconnector.cancel();
}

// The adapter and the player or runner may all report the same loss. The guard lets only the first
// report through.
void ReplaySession::_onDisconnected() {
    if (_done || _reconnecting) return;
    if (_reconnect) {
        // The task is not awaited. It runs at once up to its first suspension and sets
        // _reconnecting before that, so a second report already finds the flag.
        _reconnectLoop();
    } else {
        _stop(QStringLiteral("connectionLost"));
    }
}

QCoro::Task<> ReplaySession::_reconnectLoop() {
    _reconnecting = true;
    std::optional<qint64> position;
    if (_player) {
        position = _player->positionMicros();
        // A new player counts from its own start, so the old count is saved: 120 messages before
        // the loss and 30 after it are reported as 150. _dropPlayer() removes the player right
        // after, so its count is not added twice.
        _sentBefore += _player->publishedCount();
        co_await _dropPlayer();
    }
    // A stop can arrive while the connection is being restored, so _done is checked again before
    // anything is started.
    if (co_await _reconnector.run() && !_done) {
        // The runner is kept across the loss and only its device is started again, whereas a
        // single player is rebuilt at the saved position.
        if (_runner) {
            co_await _runner->startRecorded(*_device);
        } else {
            co_await _startPlayer(position);
        }
    }
    _reconnecting = false;
    // The flag is cleared before the signal, as this wakes execute(), which goes on with the
    // teardown.
    Q_EMIT _reconnectEnded();
}

qint64 ReplaySession::_sent() const {
    if (_runner) return _runner->totalSent();
    return _sentBefore + (_player ? _player->publishedCount() : 0);
}

// The first interrupt asks for an orderly stop. One that comes when the run is already ending, for
// whatever reason, exits the process at once.
void ReplaySession::_onInterrupt() {
    if (_done) {
        _command.context().exit(kCliSecondInterruptExitCode);
        return;
    }
    _stop(QStringLiteral("interrupted"));
}

void ReplaySession::_printStats() {
    const qint64 sent = _sent();
    // The rate is the growth since the last line divided by the nominal interval in seconds, not
    // by measured time: 500 new messages at 10s give 10000000 / 1e6 = 10 and so 50 msg/s.
    const double rate = double(sent - _lastSent) / (double(_statsEvery.count()) / 1e6);
    _lastSent = sent;
    const qint64 position = _player   ? _player->positionMicros()
                            : _runner ? _runner->positionOf(_device->id).value_or(0)
                                      : 0;
    // The data carries the rate with one decimal: 33.333 becomes 333.33, is rounded to 333 and
    // gives 33.3.
    ordered_json data{{"sent", sent}, {"rate", std::round(rate * 10) / 10}, {"position", position}};
    // Lag and loop exist only for a single player, so both keys are absent with a runner and while
    // a reconnect has no player; the position then reads 0 in the latter case. A negative lag is
    // shown as 0.
    if (_player) {
        data["lag"] = std::max<qint64>(0, _player->lagMicros());
        data["loop"] = _player->loopCount();
    }
    out().event(QStringLiteral("stats"), data,
                RecordCommand::timeOfDay() + QStringLiteral("  sent ") + CliFormat::count(sent).leftJustified(9) + QLatin1Char(' ') +
                    QString::number(rate, 'f', 1).rightJustified(7) + QStringLiteral(" msg/s  at ") +
                    DurationParser::format(std::chrono::microseconds(position)));
}
