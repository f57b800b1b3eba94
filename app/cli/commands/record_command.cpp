/*
 * Records topics from a saved project's broker, from checking the arguments to naming the finished
 * file. run() turns the options into a RecorderConfig, picks the library that receives the file,
 * prints the plan and hands a RecorderService to a RecordSession. There execute() starts the
 * recorder and waits while signals drive the handlers, until _onFinished() stores the result in
 * _done and wakes it. It then counts the messages of an unfinished file, moves the file to the
 * --out path if one was given, and sends one closing event. _interrupted and _done are the state
 * that the handlers share with execute().
 */
#include "app/cli/commands/record_command.h"
#include "app/common/utils/cli_echo.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/cli_number.h"
#include "app/common/utils/duration_parser.h"
#include "app/cli/interrupt_stream.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/recorder_filter.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace {

// Rounds toward zero, because the recorder's settings count whole seconds: 1,900,000 µs gives 1
// and 999,999 µs gives 0.
qint64 wholeSeconds(std::chrono::microseconds d) { return d.count() / 1'000'000; }

}  // namespace

// The defaults given here for max-size, flight-post-roll and stats-every are repeated as fallbacks
// where _config() and run() read the options, so a changed default has to be changed in both
// places.
RecordCommand::RecordCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("record"), QStringLiteral("Record topics into the recordings library or a file.")),
      _broker(*this),
      _recordings(*this) {
    CliArgParser& p = argParser();
    // The help text only says that the option is required; run() enforces it, and _config() does
    // the same for --topic.
    p.addOption(QStringLiteral("project"), QStringLiteral("p"), QStringLiteral("Saved project whose broker is recorded. Required."));
    p.addMultiOption(QStringLiteral("topic"), QStringLiteral("t"),
                     QStringLiteral("Topic filter to record, <filter>@<qos> sets the QoS (default 2). Required."));
    p.addMultiOption(QStringLiteral("exclude"), QStringLiteral("x"), QStringLiteral("Topic filter to leave out."));
    p.addOption(QStringLiteral("name"), QString(), QStringLiteral("Name of the recording, by default the first filter."));
    p.addOption(QStringLiteral("out"), QString(),
                QStringLiteral("Write the recording to this .mqttrec file instead of the recordings library."));
    p.addFlag(QStringLiteral("force"), QString(), QStringLiteral("Replace the file that --out names when it exists."), false,
              false);
    p.addOption(QStringLiteral("duration"), QString(), QStringLiteral("Stop after this time, counted from the start trigger."));
    p.addOption(QStringLiteral("max-messages"), QString(), QStringLiteral("Stop after this many messages."));
    p.addOption(QStringLiteral("max-size"), QString(), QStringLiteral("Stop at this size, e.g. 500MB."), {},
                QStringLiteral("1GB"));
    p.addOption(QStringLiteral("start-when"), QString(),
                QStringLiteral("Start when a message matches this condition, e.g. \"plant/+/alarm\"."));
    p.addOption(QStringLiteral("pre-roll"), QString(), QStringLiteral("Keep this much from before the start trigger, at most 10m."));
    p.addOption(QStringLiteral("stop-when"), QString(), QStringLiteral("Stop when a message matches this condition."));
    p.addOption(QStringLiteral("post-roll"), QString(), QStringLiteral("Keep recording this long after the stop condition matched."));
    p.addOption(QStringLiteral("flight"), QString(),
                QStringLiteral("Flight recorder: keep this window in memory and save it on --save-when or Ctrl+C."));
    p.addOption(QStringLiteral("save-when"), QString(), QStringLiteral("Flight recorder: save when a message matches this condition."));
    p.addOption(QStringLiteral("max-saves"), QString(), QStringLiteral("Flight recorder: stop after this many saves."));
    p.addOption(QStringLiteral("flight-memory"), QString(), QStringLiteral("Flight recorder: at most this much memory, e.g. 200MB."));
    p.addOption(QStringLiteral("flight-post-roll"), QString(),
                QStringLiteral("Flight recorder: keep capturing this long after a save trigger."), {}, QStringLiteral("30s"));
    p.addOption(QStringLiteral("max-payload-size"), QString(), QStringLiteral("Store longer payloads cut, e.g. 64KB."));
    p.addFlag(QStringLiteral("no-retained-snapshot"), QString(), QStringLiteral("Leave out the retained messages sent on subscribe."),
              false, false);
    p.addFlag(QStringLiteral("reconnect"), QString(), QStringLiteral("Reconnect after a lost connection instead of stopping."), false,
              false);
    p.addOption(QStringLiteral("stats-every"), QString(), QStringLiteral("Interval of the progress lines, 0 turns them off."), {},
                QStringLiteral("10s"));
    // Adds the broker options that run() checks with checkBrokerOptions() and applies to the
    // project's settings with connectionSettings().
    _broker.addBrokerOptions();
}

QString RecordCommand::timeOfDay() { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")); }

// Splits "<filter>@<qos>" at the last @ and checks both halves. "plant/#@1" gives the filter
// "plant/#" with QoS 1, while "plant/#" alone keeps QoS 2. Excludes take the same path, so a QoS
// suffix is accepted and cut off there too.
RecorderFilter RecordCommand::_filter(const QString& text, bool exclude) const {
    QString filter = text;
    MqttQos qos = MqttQos::exactlyOnce;
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    // An @ in first place belongs to the filter, since nothing would be left in front of it. Any
    // later one is taken as the separator: "a@b/c" is refused because "b/c" is no level, while
    // "a@b/c@0" gives the filter "a@b/c" with QoS 0.
    if (at > 0) {
        filter = text.left(at);
        const std::optional<qint64> level = CliNumber::parseInteger(text.mid(at + 1), 0, 2);
        // The comparison with the trimmed text refuses blanks around the level, as in "a@ 1",
        // whatever the number parser makes of them. usageException() must not return, because
        // *level is read right after.
        if (!level || text.mid(at + 1).trimmed() != text.mid(at + 1)) {
            usageException(QStringLiteral("The QoS of ") + text + QStringLiteral(" must be 0, 1 or 2."));
        }
        // The cast relies on the values of MqttQos being the MQTT levels 0, 1 and 2; the range was
        // checked above.
        qos = static_cast<MqttQos>(*level);
    }
    // Runs after the suffix is cut, so the check and its messages concern the filter that is
    // stored in the result.
    if (const std::optional<FilterIssue> issue = MqttTopicFilters::validateFilter(filter)) {
        if (*issue == FilterIssue::shared) {
            usageException(filter + QStringLiteral(": shared subscriptions can't be recorded, they only get this client's share."));
        }
        usageException(filter + QStringLiteral(" is no valid topic filter."));
    }
    RecorderFilter result;
    result.filter = filter;
    result.exclude = exclude;
    result.qos = qos;
    return result;
}

// An absent option gives no condition. A text that does not parse becomes a usage error naming the
// option, and since _config() runs first in the command, it is reported before any connection is
// made.
std::optional<MessageCondition> RecordCommand::_condition(const QString& option) const {
    const std::optional<QString> value = argResults().option(option);
    if (!value) return std::nullopt;
    try {
        return MessageCondition::parse(*value);
    } catch (const FormatException& e) {
        usageException(QStringLiteral("--") + option + QStringLiteral(": ") + e.message());
    }
}

// Builds the complete configuration from the arguments alone. run() calls it before it looks up
// the project, so a wrong value ends the command early and leaves no file behind.
RecorderConfig RecordCommand::_config() const {
    const CliArgResults& args = argResults();
    const QStringList topics = args.multiOption(QStringLiteral("topic"));
    if (topics.isEmpty()) usageException(QStringLiteral("At least one --topic is required."));
    QList<RecorderFilter> filters;
    // Includes are added before excludes. The default name further down takes filters.first() and
    // needs that entry to be a --topic.
    for (const QString& t : topics) filters << _filter(t, false);
    for (const QString& x : args.multiOption(QStringLiteral("exclude"))) filters << _filter(x, true);

    const std::optional<std::chrono::microseconds> flight = _broker.optionalDuration(QStringLiteral("flight"));
    // An absent option leaves the limit unset, which is different from 0: a given value must be at
    // least 1.
    auto countFromOne = [&](const QString& name) -> std::optional<qint64> {
        const std::optional<QString> value = args.option(name);
        if (!value) return std::nullopt;
        const std::optional<qint64> n = CliNumber::parseInteger(*value, 1, std::numeric_limits<qint64>::max());
        if (!n) usageException(QStringLiteral("--") + name + QStringLiteral(" must be a number from 1."));
        return n;
    };
    const std::optional<qint64> maxMessages = countFromOne(QStringLiteral("max-messages"));
    // Checked even without --flight, though only the flight options use the value.
    const std::optional<qint64> maxSaves = countFromOne(QStringLiteral("max-saves"));
    const std::optional<std::chrono::microseconds> preRoll = _broker.optionalDuration(QStringLiteral("pre-roll"));
    // Compared after rounding down, so 600.9 seconds counts as 600 and is accepted, and 601 is
    // refused.
    if (preRoll && wholeSeconds(*preRoll) > 600) usageException(QStringLiteral("--pre-roll can be at most 10m."));

    RecorderConfig config;
    // The list cannot be empty, as a missing --topic was refused above. The name is the filter
    // without its QoS suffix: "plant/#@1" is named "plant/#".
    config.name = args.option(QStringLiteral("name")).value_or(filters.first().filter);
    config.filters = filters;
    // Giving --flight is what selects the mode; there is no separate switch, and its value becomes
    // the window.
    config.mode = flight ? RecorderMode::flightRecorder : RecorderMode::normal;
    config.startWhen = _condition(QStringLiteral("start-when"));
    config.preRollSeconds = preRoll ? wholeSeconds(*preRoll) : 0;
    if (const auto duration = _broker.optionalDuration(QStringLiteral("duration"))) config.durationSeconds = wholeSeconds(*duration);
    config.maxMessages = maxMessages;
    config.maxBytes = _recordings.parseSize(args.option(QStringLiteral("max-size")).value_or(QStringLiteral("1GB")), QStringLiteral("max-size"));
    config.stopWhen = _condition(QStringLiteral("stop-when"));
    if (const auto postRoll = _broker.optionalDuration(QStringLiteral("post-roll"))) config.postRollSeconds = wholeSeconds(*postRoll);
    // The memory limit, save condition and flight post-roll are read only here, so without
    // --flight their values are neither used nor checked.
    if (flight) {
        FlightRecorderOptions options;
        options.windowSeconds = wholeSeconds(*flight);
        if (const auto memory = args.option(QStringLiteral("flight-memory"))) {
            options.maxMemoryBytes = _recordings.parseSize(*memory, QStringLiteral("flight-memory"));
        }
        options.saveWhen = _condition(QStringLiteral("save-when"));
        options.postRollSeconds = wholeSeconds(_broker.parseDuration(
            args.option(QStringLiteral("flight-post-roll")).value_or(QStringLiteral("30s")), QStringLiteral("flight-post-roll")));
        options.maxSaves = maxSaves;
        config.flight = options;
    }
    if (const auto payload = args.option(QStringLiteral("max-payload-size"))) {
        config.maxPayloadBytes = _recordings.parseSize(*payload, QStringLiteral("max-payload-size"));
    }
    // The flag is phrased as a negative, the setting as a positive: without the flag the snapshot
    // is recorded.
    config.recordRetainedSnapshot = !args.flag(QStringLiteral("no-retained-snapshot"));
    return config;
}

// Announces what will be recorded before the connection is made. The text splits the filters into
// included and excluded ones, while the JSON keeps them in one list in the order of the
// configuration.
void RecordCommand::_printPlan(const QString& projectName, const MqttSettings& settings, const RecorderConfig& config,
                               const std::optional<QString>& target) const {
    QStringList includes;
    QStringList excludes;
    ordered_json filters = ordered_json::array();
    for (const RecorderFilter& f : config.filters) {
        (f.exclude ? excludes : includes) << f.filter;
        ordered_json j = f.toJson();
        // Sets the key to null whatever toJson() wrote, so the plan carries no color.
        j["color"] = nullptr;
        filters.push_back(j);
    }
    QStringList lines;
    lines << QStringLiteral("Ombrix ") + context().version + QStringLiteral(" · record");
    lines << QStringLiteral("Project   ") + projectName;
    lines << QStringLiteral("Broker    ") + CliFormat::broker(settings) + QStringLiteral(" as ") + settings.clientId;
    QString topics = QStringLiteral("Topics    ") + includes.join(QStringLiteral(", "));
    if (!excludes.isEmpty()) topics += QStringLiteral(" (without ") + excludes.join(QStringLiteral(", ")) + QStringLiteral(")");
    lines << topics;
    if (config.startWhen) {
        lines << QStringLiteral("Start     when ") + config.startWhen->toText() + QStringLiteral(", pre-roll ") +
                     QString::number(config.preRollSeconds) + QStringLiteral(" s");
    }
    if (config.stopWhen) {
        lines << QStringLiteral("Stop      when ") + config.stopWhen->toText() + QStringLiteral(", post-roll ") +
                     QString::number(config.postRollSeconds) + QStringLiteral(" s");
    }
    // Without a save condition the text names Ctrl+C, which matches _onInterrupt(): it asks for a
    // save only when no such condition is set.
    if (config.mode == RecorderMode::flightRecorder && config.flight) {
        QString line = QStringLiteral("Flight    window ") +
                       DurationParser::format(std::chrono::seconds(config.flight->windowSeconds));
        line += config.flight->saveWhen ? QStringLiteral(", saves when ") + config.flight->saveWhen->toText()
                                        : QStringLiteral(", saves on Ctrl+C");
        lines << line;
    }
    // The target is absent when there is no --out and the library has no location to name; line
    // and JSON key are then left out.
    if (target) lines << QStringLiteral("Into      ") + *target;

    ordered_json data{{"project", projectName},
                      {"broker", settings.hostname + QLatin1Char(':') + QString::number(settings.port)},
                      {"clientId", settings.clientId},
                      {"name", config.name},
                      {"filters", filters},
                      {"mode", kRecorderModeNames.name(config.mode)}};
    if (target) data["target"] = *target;
    out().event(QStringLiteral("plan"), data, lines.join(QLatin1Char('\n')));
}

// Checks all arguments first, then looks up the project, then opens the library, and connects
// last. Keeping this order means that a mistake in the arguments is reported without waiting for
// the store or the broker.
QCoro::Task<int> RecordCommand::run() {
    const CliArgResults& args = argResults();
    const std::optional<QString> projectName = args.option(QStringLiteral("project"));
    if (!projectName) usageException(QStringLiteral("--project is required."));
    const RecorderConfig config = _config();
    _broker.checkBrokerOptions();
    const std::chrono::microseconds statsEvery =
        _broker.parseDuration(args.option(QStringLiteral("stats-every")).value_or(QStringLiteral("10s")), QStringLiteral("stats-every"));

    const Project project = co_await findProject(*projectName);
    const MqttSettings settings = _broker.connectionSettings(project.mqttSettings);

    const std::optional<QString> outPath = args.option(QStringLiteral("out"));
    const bool replace = args.flag(QStringLiteral("force"));
    // An existing file (a recording, perhaps) is replaced only when asked:
    // said before anything connects. A flight recorder's saves keep their
    // own names, so for it "out" only names the folder.
    if (outPath && !replace && config.mode != RecorderMode::flightRecorder && QFileInfo(*outPath).exists()) {
        throw CliException(CliExitCode::invalid,
                           QStringLiteral("--out %1 exists; add --force to replace it.").arg(CliEcho::quoted(*outPath)));
    }
    std::shared_ptr<RecordingLibrary> library;
    if (outPath) {
        // The recording is written into the folder of the --out file by a library of its own. For
        // "/data/run.mqttrec" that folder is "/data", so the later move to the final name stays
        // inside one folder.
        const QString folder = QFileInfo(QFileInfo(*outPath).absoluteFilePath()).absolutePath();
        library = std::make_shared<RecordingLibrary>(std::make_unique<FolderRecordingStore>(folder));
    } else {
        library = co_await context().recordings();
    }
    _printPlan(project.name, settings, config, outPath ? outPath : library->location());

    RecorderService::Options options;
    CliContext::ConnectionFactory factory = context().connectionFactory;
    options.connectionFactory = [factory] { return factory(); };
    options.withProjects = false;
    options.reconnect = args.flag(QStringLiteral("reconnect"));
    const QString version = context().version;
    // The recorder works on the library by reference. The library is declared earlier in this
    // function and is therefore destroyed after it.
    auto recorder = std::make_unique<RecorderService>(
        *library, [version]() -> QCoro::Task<QString> { co_return version; }, options);

    // Holds an exception from the session until the recorder is disposed, so that cleanup runs on
    // both paths before the error goes on to the caller.
    std::exception_ptr failure;
    int code = 0;
    try {
        // The session lives only inside this block. When it is destroyed Qt drops its connections,
        // so signals sent during dispose() no longer reach its handlers.
        RecordSession session(*this, *recorder, *library, config, settings, project.name, statsEvery,
                              outPath ? std::optional<QString>(QFileInfo(*outPath).absoluteFilePath()) : std::nullopt, replace);
        code = co_await session.execute();
    } catch (...) {
        failure = std::current_exception();
    }
    recorder->dispose();
    if (failure) std::rethrow_exception(failure);
    co_return code;
}

// Command, recorder and library are kept as references and must outlive the session; run() holds
// all three until execute() has ended. The other values belong to the session.
RecordSession::RecordSession(RecordCommand& command, RecorderService& recorder, RecordingLibrary& library, RecorderConfig config,
                             MqttSettings settings, QString projectName, std::chrono::microseconds statsEvery,
                             std::optional<QString> out, bool replace)
    : _command(command),
      _recorder(recorder),
      _library(library),
      _config(std::move(config)),
      _settings(std::move(settings)),
      _projectName(std::move(projectName)),
      _statsEvery(statsEvery),
      _out(std::move(out)),
      _replace(replace) {}

// Gives the path as the library wrote it, without regard to --out. A library without a location
// leaves just the file name.
QString RecordSession::_fileOf(const RecordingInfo& info) const {
    const std::optional<QString> location = _library.location();
    return location ? *location + QLatin1Char('/') + info.file : info.file;
}

// Runs one recording from start to exit code. Signal handlers do the work in between, so the order
// of connecting, starting and waiting matters: a signal sent before its connection exists would be
// lost.
QCoro::Task<int> RecordSession::execute() {
    // Connected before start(), so that an end or an error reported during the start is already
    // seen.
    QObject::connect(&_recorder, &RecorderService::finishedEvent, this, &RecordSession::_onFinished);
    QObject::connect(&_recorder, &RecorderService::flightSavedEvent, this, &RecordSession::_onSaved);
    QObject::connect(&_recorder, &RecorderService::errorEvent, this, &RecordSession::_onError);
    // Listening from before the connect: an interrupt while connecting
    // cancels the connect at once.
    std::unique_ptr<InterruptStream> interrupts = _command.context().interrupts();
    QObject::connect(interrupts.get(), &InterruptStream::interrupted, this, &RecordSession::_onInterrupt);

    // The failure is kept rather than reported at once, because a start that failed through Ctrl+C
    // should be reported as an interruption, which is decided below.
    std::exception_ptr startFailure;
    try {
        co_await _recorder.start(_config, _projectName, _settings);
    } catch (...) {
        startFailure = std::current_exception();
    }
    // Comes before the check of startFailure, so an interrupted connect is not reported as a
    // connection failure. The idle state shows that no recording is running.
    if (_interrupted && _recorder.state() == RecorderState::idle) throw BrokerOptions::interruptedWhileConnecting(_settings);
    if (startFailure) {
        throw CliException(CliExitCode::connectFailed, QStringLiteral("Cannot start recording: ") + errorMessageOf(startFailure));
    }
    out().event(QStringLiteral("started"), ordered_json::object(),
                QStringLiteral("Started at ") + RecordCommand::timeOfDay() + QStringLiteral(". Press Ctrl+C to stop."));

    QObject::connect(&_recorder, &RecorderService::changedEvent, this, &RecordSession::_onStateChanged);
    // The state may have changed during start(), before the connection above existed. Calling the
    // handler once by hand reports a recorder that is already waiting for its trigger.
    _onStateChanged();
    std::unique_ptr<QTimer> timer;
    // An interval of 0 creates no timer, which also keeps _printStats() from dividing by zero.
    if (_statsEvery.count() > 0) {
        timer = std::make_unique<QTimer>();
        timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(_statsEvery));
        QObject::connect(timer.get(), &QTimer::timeout, this, &RecordSession::_printStats);
        timer->start();
    }

    // The recording may have finished already, for example during start(). Its doneEvent would
    // then be in the past and waiting for it would never end, so _done is looked at first.
    if (!_done) {
        co_await qCoro(this, &RecordSession::doneEvent);
    }
    // Stops the progress lines before the file is counted and moved, which may suspend this
    // function and let timers run.
    timer.reset();
    RecordingFinishedEventArgs finished = *_done;
    // A flight recorder's recordings are its saves, reported as they are
    // written; they keep their own names and nothing is moved at the end.
    if (_config.mode == RecorderMode::flightRecorder) finished.info.reset();

    std::optional<QString> file;
    if (finished.info) {
        // A failed move throws out of execute(), so the "stopped" event is not sent and run()
        // passes the error on.
        const QString placed = co_await _place(finished.info->file);
        file = placed;
    }
    // A file the disk took no footer for: what it holds is counted, and it
    // gets its final name all the same (a move needs no room).
    std::optional<qint64> unfinishedMessages;
    if (!finished.info && finished.unfinishedFile && _config.mode != RecorderMode::flightRecorder) {
        // Counted before the move, while the file still has the name under which the library can
        // open it.
        unfinishedMessages = co_await _countMessages(*finished.unfinishedFile);
        const QString placed = co_await _place(*finished.unfinishedFile);
        file = placed;
    }
    // The listener goes after the placing, so that a second interrupt while
    // the file is moved still ends the process.
    interrupts.reset();

    // Only a stop by the user is renamed. If a limit such as the duration ended the recording just
    // as Ctrl+C was pressed, the real reason stays.
    const QString reason = _interrupted && finished.reason == RecordingStopReason::user
                               ? QStringLiteral("interrupted")
                               : kRecordingStopReasonNames.name(finished.reason);
    // An interruption and every limit count as success. Only a lost connection and a write error
    // give another exit code.
    const CliExitCode exitCode = finished.reason == RecordingStopReason::connectionLost ? CliExitCode::connectionLost
                                 : finished.reason == RecordingStopReason::writeError   ? CliExitCode::failure
                                                                                        : CliExitCode::ok;
    // Stays 0 for a flight recorder, whose info was cleared above: after three saves the event
    // holds 0 messages and 3 saves.
    const qint64 messages = finished.info ? finished.info->footer.summary.messages : unfinishedMessages.value_or(0);
    ordered_json data{{"reason", reason}, {"messages", messages}};
    if (unfinishedMessages) data["unfinished"] = true;
    // An unfinished file gets no id here, only its path and the "unfinished" mark.
    if (finished.info) data["id"] = finished.info->header.id;
    if (file) data["file"] = *file;
    data["saves"] = _recorder.saves();
    data["exitCode"] = toInt(exitCode);
    QString text;
    if (finished.info) {
        text = QStringLiteral("Stopped (") + _describe(reason) + QStringLiteral("): ") + CliFormat::count(messages) +
               QStringLiteral(" messages in ") + file.value_or(QString());
    } else if (unfinishedMessages) {
        text = QStringLiteral("Stopped (") + _describe(reason) + QStringLiteral("): ") + CliFormat::count(messages) +
               QStringLiteral(" messages in ") + file.value_or(QString()) +
               QStringLiteral(", unfinished: the disk took no footer. It is finished from its last whole message when it is "
                              "next read with room on the disk.");
    } else if (_config.mode == RecorderMode::flightRecorder) {
        text = QStringLiteral("Stopped (") + _describe(reason) + QStringLiteral(") after ") + QString::number(_recorder.saves()) +
               QStringLiteral(" saves.");
    } else {
        text = QStringLiteral("Stopped (") + _describe(reason) + QStringLiteral("). Nothing was recorded.");
    }
    out().event(QStringLiteral("stopped"), data, text, OutputLevel::result);
    co_return toInt(exitCode);
}

// Reads the file from start to end and counts message entries, skipping other kinds. A read error
// is reported but not thrown: the count reached so far is returned, 0 if the file does not open,
// and execute() can still place the file. The name is taken by value so that it lives as long as
// the coroutine.
QCoro::Task<qint64> RecordSession::_countMessages(QString fileName) {
    qint64 count = 0;
    try {
        std::unique_ptr<RecordingReader> reader = co_await _library.openReader(fileName);
        // C++ allows no co_await inside a catch block, so the failure is kept, the reader closed,
        // and the failure thrown again for the outer handler.
        std::exception_ptr failure;
        try {
            RecordingCursor cursor = reader->cursor();
            while (const std::optional<RecordingEntry> entry = co_await cursor.next()) {
                if (std::holds_alternative<MessageEntry>(*entry)) ++count;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        co_await reader->close();
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        out().error(QStringLiteral("Cannot count the messages in ") + fileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    co_return count;
}

// Brings a written file to its final path and returns that path. Without --out the file stays
// where the library put it. A move that fails throws and leaves the recording under its first
// name.
QCoro::Task<QString> RecordSession::_place(QString fileName) {
    const std::optional<QString> location = _library.location();
    const QString written = location ? *location + QLatin1Char('/') + fileName : fileName;
    if (!_out) co_return written;
    const QString target = *_out;
    const QString source = QFileInfo(written).absoluteFilePath();
    // Both are absolute paths, so they can be compared as text. When the library already chose the
    // requested name there is nothing to move.
    if (source != target) {
        // With --force the system's rename is used because QFile::rename() refuses an existing
        // target.
        if (_replace) {
            // One step of the system: the old file stays whole until the new one takes its name.
            if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
                throw CliException(CliExitCode::failure, QStringLiteral("Cannot move ") + source + QStringLiteral(" to ") + target +
                                                             QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            }
        } else {
            // Never over a file that appeared while recording: the
            // recording then stays where it was written.
            QFile file(source);
            // Looked up before the rename only to give a clearer message. A file that appears
            // between the two calls is still kept, since QFile::rename() does not overwrite; the
            // reason then comes from errorString().
            const bool taken = QFileInfo::exists(target);
            if (taken || !file.rename(target)) {
                const QString reason = taken ? QStringLiteral("that file exists now; the recording stays at ") + source : file.errorString();
                throw CliException(CliExitCode::failure, QStringLiteral("Cannot move ") + source + QStringLiteral(" to ") +
                                                             CliEcho::quoted(target) + QStringLiteral(": ") + reason);
            }
        }
    }
    co_return target;
}

// Turns a reason key into words for the closing line, "maxBytes" into "size limit reached". A key
// without an entry is shown as it is, so a new stop reason still gives readable output.
QString RecordSession::_describe(const QString& reason) {
    static const QHash<QString, QString> texts{
        {QStringLiteral("interrupted"), QStringLiteral("interrupted")},
        {QStringLiteral("duration"), QStringLiteral("duration reached")},
        {QStringLiteral("maxMessages"), QStringLiteral("message limit reached")},
        {QStringLiteral("maxBytes"), QStringLiteral("size limit reached")},
        {QStringLiteral("stopCondition"), QStringLiteral("stop condition matched")},
        {QStringLiteral("maxSaves"), QStringLiteral("all saves done")},
        {QStringLiteral("connectionLost"), QStringLiteral("connection lost")},
        {QStringLiteral("writeError"), QStringLiteral("write error")},
    };
    return texts.value(reason, reason);
}

// Reports changes of state, not states: a repeated signal in the same state prints nothing, so
// several reconnect attempts in a row give one event. Going from waiting to reconnecting and back
// to waiting prints the waiting line again.
void RecordSession::_onStateChanged() {
    const RecorderState state = _recorder.state();
    if (state == RecorderState::waiting && _lastState != RecorderState::waiting) {
        const std::optional<QString> condition =
            _config.startWhen ? std::optional<QString>(_config.startWhen->toText()) : std::nullopt;
        ordered_json data{{"condition", condition ? ordered_json(*condition) : ordered_json(nullptr)}};
        out().event(QStringLiteral("waitingForTrigger"), data, QStringLiteral("Waiting for ") + condition.value_or(QString()));
    } else if (_lastState == RecorderState::waiting && state == RecorderState::recording) {
        out().event(QStringLiteral("triggerFired"), ordered_json::object(), QStringLiteral("Start condition matched, recording."));
    } else if (state == RecorderState::reconnecting && _lastState != RecorderState::reconnecting) {
        out().event(QStringLiteral("reconnecting"), ordered_json{{"attempt", _recorder.reconnectAttempt()}},
                    QStringLiteral("Connection lost, reconnecting."));
    }
    // Set last, because the comparisons above need the previous state.
    _lastState = state;
}

// Reports one save of the flight recorder as it is written. A save without info has no file to
// name and is passed over. The path comes from _fileOf(), since saves are not moved to the --out
// name.
void RecordSession::_onSaved(const RecordingFinishedEventArgs& args) {
    if (!args.info) return;
    const QString file = _fileOf(*args.info);
    const qint64 messages = args.info->footer.summary.messages;
    out().event(QStringLiteral("saved"), ordered_json{{"file", file}, {"id", args.info->header.id}, {"messages", messages}},
                QStringLiteral("Saved ") + CliFormat::count(messages) + QStringLiteral(" messages to ") + file, OutputLevel::result);
}

// Only reports the message; the session goes on until finishedEvent arrives.
void RecordSession::_onError(const RecorderErrorEventArgs& args) { out().error(args.message); }

// The first result counts and later ones are ignored. _done must be set before the signal, because
// execute() reads it as soon as it wakes.
void RecordSession::_onFinished(const RecordingFinishedEventArgs& args) {
    if (_done) return;
    _done = args;
    Q_EMIT doneEvent();
}

// The first interrupt asks the recorder to stop and lets execute() finish in order, with the file
// placed and the closing event sent. A second one ends the process with its own exit code, without
// waiting for that.
void RecordSession::_onInterrupt() {
    if (_interrupted) {
        _command.context().exit(kCliSecondInterruptExitCode);
        return;
    }
    _interrupted = true;
    // Nothing has been captured while connecting, so no save is asked for then. With a save
    // condition the window is saved only on a match, not on Ctrl+C. The request has to come before
    // stop().
    if (_recorder.state() != RecorderState::connecting && _config.mode == RecorderMode::flightRecorder &&
        !(_config.flight && _config.flight->saveWhen)) {
        _recorder.requestFlightSave();
    }
    _recorder.stop();
}

// The rate covers the time since the last call and uses the set interval, not a measured one. With
// an interval of 10 s and a count going from 1200 to 1450 it is 250 / 10 = 25.0 messages per
// second.
void RecordSession::_printStats() {
    const qint64 received = _recorder.received();
    const double seconds = double(_statsEvery.count()) / 1e6;
    const double rate = double(received - _lastReceived) / seconds;
    _lastReceived = received;
    const QString rateText = QString::number(rate, 'f', 1);
    // The rate is rounded to one decimal as in the text: 33.333 becomes 333 after scaling and
    // rounding, then 33.3.
    ordered_json data{{"received", received},
                      {"stored", _recorder.storedMessages()},
                      {"rate", std::round(rate * 10) / 10},
                      {"bytes", _recorder.storedBytes()}};
    out().event(QStringLiteral("stats"), data,
                RecordCommand::timeOfDay() + QStringLiteral("  received ") + CliFormat::count(received).leftJustified(9) +
                    QLatin1Char(' ') + rateText.rightJustified(7) + QStringLiteral(" msg/s  stored ") +
                    CliFormat::count(_recorder.storedMessages()));
}
