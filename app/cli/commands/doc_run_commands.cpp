/*
 * Runs the two doc commands that listen for a while: a discovery, live or from a recording, and a
 * conformance check on the broker. Each run() checks its arguments, loads the project, connects
 * the service's events to a DocRunWait, starts the service and waits until it is done, then prints
 * a report and derives the exit code. The events are connected before the start, since a service
 * may finish while it is starting. Errors of the start are kept until it is known whether Ctrl+C
 * caused them. The locals' order matters: interrupts and wait are destroyed before the guard
 * disposes of the service.
 */
#include "app/cli/commands/doc_command.h"
#include "app/cli/commands/recording_text.h"

#include "app/cli/broker_options.h"
#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/cli_number.h"
#include "app/cli/interrupt_stream.h"
#include "app/common/utils/duration_parser.h"
#include "app/documentation/engine/discovery_merger.h"
#include "app/model/recording/recorder_filter.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/service/errors.h"

#include <QCoro/QCoroSignal>
#include <exception>
#include <limits>
#include <memory>

namespace {

// Disposes of a service however the command ends.
template <typename Service>
struct DisposeGuard {
    // Only a reference, so the guard has to be declared after the service: it is then destroyed
    // first and disposes of a service that still exists.
    Service& service;
    ~DisposeGuard() { service.dispose(); }
};

// The plain form for the JSON events; the text lines for people use CliFormat::broker instead.
QString hostAndPort(const MqttSettings& settings) { return settings.hostname + QLatin1Char(':') + QString::number(settings.port); }

// Ctrl+C from before the connect to the end of the run: the first stops the
// service (while it connects, that ends the connect at once), a second ends
// the process.
class DocInterrupts {
public:
    // The handler keeps `this`, so the object must stay where it was built. The stream is also the
    // context object of the connection, and so the handler is gone once the stream is destroyed.
    // Without an interrupt source in the context nothing is connected and interrupted() stays
    // false.
    DocInterrupts(CliContext& context, std::function<void()> stop) : _context(context) {
        if (!context.interrupts) return;
        _stream = context.interrupts();
        QObject::connect(_stream.get(), &InterruptStream::interrupted, _stream.get(), [this, stop = std::move(stop)] {
            if (_interrupted) {
                _context.exit(kCliSecondInterruptExitCode);
                return;
            }
            // Set before stop(), because stopping may resume the waiting command at once, and that
            // code asks interrupted() to tell a Ctrl+C from a failed connect.
            _interrupted = true;
            stop();
        });
    }
    bool interrupted() const { return _interrupted; }

private:
    CliContext& _context;
    std::unique_ptr<InterruptStream> _stream;
    bool _interrupted = false;
};

// The signal is sent once. If it came before this call, awaiting it would never end, so the flag
// is read first.
QCoro::Task<> untilDone(DocRunWait& wait) {
    if (!wait.done()) co_await qCoro(&wait, &DocRunWait::completed);
}

}  // namespace

// ---------------------------------------------------------------------------

DocDiscoverCommand::DocDiscoverCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("discover"),
                 QStringLiteral("Discover topics from the broker or a recording and compare them with the documentation.") +
                     RecordingText::kDamagedHelp),
      _project(*this),
      _broker(*this),
      _recordings(*this) {
    _project.addProjectOption();
    CliArgParser& p = argParser();
    p.addMultiOption(QStringLiteral("filter"), QStringLiteral("t"), QStringLiteral("Topic filter to discover. Required."));
    p.addMultiOption(QStringLiteral("exclude"), QStringLiteral("x"), QStringLiteral("Topic filter to leave out."));
    p.addOption(QStringLiteral("duration"), QString(), QStringLiteral("Listen this long, default 5m. Ctrl+C stops earlier."));
    p.addOption(QStringLiteral("count"), QString(), QStringLiteral("Stop after this many messages instead of a duration."));
    p.addOption(QStringLiteral("from-recording"), QString(),
                QStringLiteral("Read a recording (name, id or .mqttrec file) instead of the broker."));
    p.addOption(QStringLiteral("out"), QString(),
                QStringLiteral("Apply the result with the review defaults and write the documentation to this AsyncAPI file "
                               "(.yaml or .json). Import it in the app."));
    p.addFlag(QStringLiteral("no-templates"), QString(), QStringLiteral("Do not detect topic templates."), false, false);
    p.addFlag(QStringLiteral("no-schemas"), QString(), QStringLiteral("Do not infer JSON schemas."), false, false);
    p.addFlag(QStringLiteral("reconnect"), QString(), QStringLiteral("Reconnect after a lost connection instead of stopping."),
              false, false);
    _broker.addBrokerOptions();
}

DiscoverySettings DocDiscoverCommand::_settings() const {
    const CliArgResults& args = argResults();
    const QStringList includes = args.multiOption(QStringLiteral("filter"));
    const QStringList excludes = args.multiOption(QStringLiteral("exclude"));
    // validateFilter answers with something only when the text is wrong. Included and excluded
    // filters pass the same check, so a bad exclude ends the command too instead of being ignored.
    auto filterOf = [this](const QString& text, bool exclude) {
        if (MqttTopicFilters::validateFilter(text)) usageException(text + QStringLiteral(" is no valid topic filter."));
        RecorderFilter filter;
        filter.filter = text;
        filter.exclude = exclude;
        // The highest level a subscription can ask for. MQTT delivers with the lower of the
        // published and the subscribed level, so a lower value here would hide the level the
        // publisher used.
        filter.qos = MqttQos::exactlyOnce;
        return filter;
    };
    DiscoverySettings settings;
    for (const QString& text : includes) settings.filters.push_back(filterOf(text, false));
    for (const QString& text : excludes) settings.filters.push_back(filterOf(text, true));
    // Excludes alone are not enough: they only take topics away from what the included filters
    // bring in.
    if (includes.isEmpty()) usageException(QStringLiteral("At least one --filter is required."));

    std::optional<qint64> count;
    if (const std::optional<QString> value = args.option(QStringLiteral("count"))) {
        // Empty for text that is no number or lies outside the range, so "0" and "abc" both end in
        // the usage error.
        count = CliNumber::parseInteger(*value, 1, std::numeric_limits<qint64>::max());
        if (!count) usageException(QStringLiteral("--count must be a number from 1."));
    }
    const std::optional<std::chrono::microseconds> duration = _broker.optionalDuration(QStringLiteral("duration"));

    // A count decides alone: with both "count" and "duration" given, the run is set to stop by
    // messages.
    settings.stop = count ? DiscoveryStop::messages : DiscoveryStop::duration;
    // The option arrives in microseconds and is divided down to whole seconds: 90 s is 90'000'000
    // and gives 90. Without the option 300 s apply, the 5m of the help text.
    settings.durationSeconds = duration ? duration->count() / 1'000'000 : 300;
    settings.maxMessages = count.value_or(100'000);
    settings.detectTemplates = !args.flag(QStringLiteral("no-templates"));
    settings.inferSchemas = !args.flag(QStringLiteral("no-schemas"));
    settings.keepExamples = true;
    settings.ignoreSys = true;
    return settings;
}

// Prints one detail line for each new, changed and unseen topic and then a single result line with
// the totals. Templates are counted along the way and are part of the new items: three new items
// with one template among them read "3 new (1 templates)".
void DocDiscoverCommand::_printResult(const DiscoveryResult& result) const {
    qint64 templates = 0;
    for (const NewItem& item : result.newItems) {
        const bool isTemplate = item.isTemplate();
        if (isTemplate) ++templates;
        const QString path = item.path();
        out().event(QStringLiteral("new"),
                    ordered_json{{"path", path}, {"template", isTemplate}, {"messages", item.observed.messages}},
                    QStringLiteral("  new      ") + path + QStringLiteral("  (") + CliFormat::count(item.observed.messages) +
                        QStringLiteral(" messages)"),
                    OutputLevel::detail);
    }
    for (const ChangedItem& item : result.changedItems) {
        const qint64 differences = qint64(item.differences.size());
        out().event(QStringLiteral("changed"), ordered_json{{"path", item.node->path}, {"differences", differences}},
                    QStringLiteral("  changed  ") + item.node->path + QStringLiteral("  (") + QString::number(differences) +
                        QStringLiteral(" differences)"),
                    OutputLevel::detail);
    }
    for (const DocNodePtr& node : result.notSeen) {
        out().event(QStringLiteral("notSeen"), ordered_json{{"path", node->path}}, QStringLiteral("  not seen ") + node->path,
                    OutputLevel::detail);
    }
    // The errors go into the JSON result only; the text line does not mention them.
    ordered_json errors = ordered_json::array();
    for (const QString& e : result.errors) errors.push_back(e);
    const qint64 added = qint64(result.newItems.size());
    const qint64 changed = qint64(result.changedItems.size());
    const qint64 notSeen = qint64(result.notSeen.size());
    out().event(QStringLiteral("result"),
                ordered_json{{"messages", result.messages},
                             {"topics", result.topics},
                             {"new", added},
                             {"templates", templates},
                             {"changed", changed},
                             {"notSeen", notSeen},
                             {"errors", errors}},
                CliFormat::count(result.messages) + QStringLiteral(" messages on ") + CliFormat::count(result.topics) +
                    QStringLiteral(" topics: ") + QString::number(added) + QStringLiteral(" new (") + QString::number(templates) +
                    QStringLiteral(" templates), ") + QString::number(changed) + QStringLiteral(" changed, ") +
                    QString::number(notSeen) + QStringLiteral(" documented but not seen."),
                OutputLevel::result);
}

// Goes from cheap to costly: arguments, project, recording and output path are checked before the
// service starts, so a mistake in them does not cost a whole run. Then it prints the plan, starts
// the service, waits for the end, prints the result and, if asked, merges it into the working copy
// and writes that. Damage in a recording and a lost connection are reported last, so they do not
// keep the result from being shown.
QCoro::Task<int> DocDiscoverCommand::run() {
    const CliArgResults& args = argResults();
    const DiscoverySettings settings = _settings();
    _broker.checkBrokerOptions();
    const Project project = co_await _project.loadProject();

    // The discovery compares with, and is applied to, a copy: the saved
    // project never changes.
    TopicDocumentation working = TopicDocumentation::fromJsonText(project.documentation.toJsonText());
    // Worked out for a recording as well: the start takes the settings in both cases, and the
    // merge further down asks them for the protocol version.
    const MqttSettings connection = _broker.connectionSettings(project.mqttSettings);

    DiscoveryService::Options options;
    options.connectionFactory = context().connectionFactory;
    options.reconnect = args.flag(QStringLiteral("reconnect"));
    options.withProjects = false;
    DiscoveryService service(options);
    DisposeGuard<DiscoveryService> guard{service};

    std::shared_ptr<RecordingLibrary> library = co_await context().recordings();
    std::optional<RecordingInfo> recording;
    if (const std::optional<QString> from = args.option(QStringLiteral("from-recording"))) {
        FoundRecording found = co_await _recordings.findRecording(*from);
        // The recording may come from another library than the one of the context. From here on
        // both have to match, since the service and pathOf look the recording up in this library.
        library = found.library;
        recording = found.info;
    }
    const DiscoverySource source = recording ? DiscoverySource::recording : DiscoverySource::live;
    // Said before the discovery runs, not after it: the result has nowhere to go.
    if (const std::optional<QString> outPath = args.option(QStringLiteral("out"))) DocProjectOption::refuseRecording(*outPath);

    QStringList filterTexts;
    // An excluded filter gets a minus sign in front: "plant/#" with "plant/log" excluded is shown
    // as "plant/#, -plant/log".
    for (const RecorderFilter& f : settings.filters) filterTexts << (f.exclude ? QStringLiteral("-") : QString()) + f.filter;
    ordered_json filters = ordered_json::array();
    for (const QString& f : filterTexts) filters.push_back(f);
    ordered_json plan{{"project", project.name}, {"source", recording ? "recording" : "live"}};
    QStringList lines;
    lines << QStringLiteral("Ombrix ") + context().version + QStringLiteral(" · doc discover");
    lines << QStringLiteral("Project   ") + project.name;
    if (recording) {
        plan["recording"] = recording->footer.name;
        lines << QStringLiteral("Recording ") + recording->footer.name;
    } else {
        plan["broker"] = hostAndPort(connection);
        lines << QStringLiteral("Broker    ") + CliFormat::broker(connection);
    }
    plan["filters"] = filters;
    lines << QStringLiteral("Topics    ") + filterTexts.join(QStringLiteral(", "));
    out().event(QStringLiteral("plan"), plan, lines.join(QLatin1Char('\n')));

    DocRunWait wait;
    // Two events can end the wait: a result, or a return to idle without one. If both come, the
    // second does nothing, as complete() acts once. With `wait` as context object the connections
    // end when it is destroyed, so events sent while the service is disposed of no longer reach
    // it.
    QObject::connect(&service, &DiscoveryService::resultEvent, &wait, [&wait] { wait.complete(); });
    QObject::connect(&service, &DiscoveryService::stateChangedEvent, &wait, [&wait, &service] {
        if (service.state() == DiscoveryState::idle) wait.complete();
    });
    QObject::connect(&service, &DiscoveryService::errorEvent, &wait,
                     [this](const DiscoveryErrorEventArgs& e) { out().error(e.message); });

    // Set up before the start so that Ctrl+C works during the connect as well. It stands after the
    // service, which its handler refers to, and is therefore destroyed earlier.
    DocInterrupts interrupts(context(), [&service] { service.stop(); });
    std::exception_ptr failure;
    try {
        co_await service.start(settings, recording, source, connection, &working, library.get());
    } catch (...) {
        // Kept rather than reported at once, because a connect ended by Ctrl+C may arrive here as
        // an exception too. The interrupt is looked at first and has its own message.
        failure = std::current_exception();
    }
    // Idle without a result means the service was stopped before it had anything to show. An
    // interrupt that leaves a result, or a service still at work, goes on to the normal end below.
    if (interrupts.interrupted() && service.state() == DiscoveryState::idle && !service.lastResult()) {
        throw BrokerOptions::interruptedWhileConnecting(connection);
    }
    if (failure) {
        throw CliException(CliExitCode::connectFailed, QStringLiteral("Cannot start the discovery: ") + errorMessageOf(failure));
    }
    // Only a live run listens until someone stops it; reading a recording ends by itself and gets
    // no such hint.
    if (!recording) {
        out().event(QStringLiteral("started"), ordered_json::object(), QStringLiteral("Listening. Press Ctrl+C to stop."));
    }
    co_await untilDone(wait);

    DiscoveryResult* result = service.lastResult();
    // The wait also ends when the service merely turns idle, so a result is not a given at this
    // point.
    if (!result) throw CliException(CliExitCode::failure, QStringLiteral("The discovery has no result."));
    _printResult(*result);

    if (const std::optional<QString> outPath = args.option(QStringLiteral("out"))) {
        // The same settings as for the run go into the merge. The last argument tells whether the
        // connection uses MQTT 5.
        DiscoveryMerger::apply(working, *result, settings, connection.protocolVersion == MqttProtocolVersion::v5);
        const QString written = _project.writeDocumentation(working, *outPath, project);
        out().event(QStringLiteral("written"), ordered_json{{"file", written}},
                    QStringLiteral("Documentation written to ") + written, OutputLevel::result);
    }
    // Checked after the printing and writing, so what could be read from a damaged recording is
    // not lost. The exception then replaces the normal exit code and compares the messages read
    // with the number in the footer.
    if (recording && service.recordingDamage()) {
        const RecordsCheck check{service.messagesRead(), 0, service.recordingDamage()};
        throw RecordingText::damaged(RecordingArguments::pathOf(*library, *recording), check, recording->footer.summary.messages);
    }
    // A lost connection does not take the result back: it has been printed and written, and only
    // the exit code tells that the run was cut short.
    co_return toInt(service.connectionLost() ? CliExitCode::connectionLost : CliExitCode::ok);
}

// ---------------------------------------------------------------------------

DocCheckCommand::DocCheckCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("check"), QStringLiteral("Check the messages on the broker against the documentation.")),
      _project(*this),
      _broker(*this) {
    _project.addProjectOption();
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("duration"), QString(), QStringLiteral("Check this long. Without it the check runs until Ctrl+C."));
    p.addOption(QStringLiteral("fail-on"), QString(), QStringLiteral("Exit with 8 when a finding of this severity or worse occurs."),
                {QStringLiteral("error"), QStringLiteral("warning"), QStringLiteral("never")}, QStringLiteral("error"));
    p.addMultiOption(QStringLiteral("filter"), QStringLiteral("t"),
                     QStringLiteral("Topic filter to check, by default the filters of the last discovery or the documented topics."));
    p.addFlag(QStringLiteral("reconnect"), QString(), QStringLiteral("Reconnect after a lost connection instead of stopping."),
              false, false);
    _broker.addBrokerOptions();
}

// Prints each finding, then one summary, and returns the exit code that the summary also carries.
// Without a checker the counts stay 0, so the summary reads "0 messages checked" and the code
// depends on the connection alone.
int DocCheckCommand::_report(const CheckService& service) const {
    const ConformanceChecker* checker = service.checker();
    qint64 errors = 0;
    qint64 warnings = 0;
    qint64 messages = 0;
    if (checker) {
        for (const Finding& f : checker->findings()) {
            // "ERROR" is filled up to the seven characters of "WARNING" so that the topics line
            // up. Every severity other than error is shown as a warning.
            const QString severity = f.severity() == FindingSeverity::error ? QStringLiteral("ERROR  ") : QStringLiteral("WARNING");
            out().event(QStringLiteral("finding"), f.toJson(),
                        severity + QLatin1Char(' ') + f.topic + QStringLiteral("  ") + f.ruleId() + QStringLiteral("  ×") +
                            QString::number(f.count) + QStringLiteral("  ") + f.detail,
                        OutputLevel::result);
        }
        errors = checker->countOf(FindingSeverity::error);
        warnings = checker->countOf(FindingSeverity::warning);
        messages = checker->messages();
    }
    const QString failOn = argResults().option(QStringLiteral("fail-on")).value_or(QStringLiteral("error"));
    // With no errors and three warnings, "error" passes, "warning" fails and "never" passes. With
    // one error and no warnings, both "error" and "warning" fail, since the second adds up the two
    // counts.
    const bool failing = failOn == QStringLiteral("error")     ? errors > 0
                         : failOn == QStringLiteral("warning") ? errors + warnings > 0
                                                               : false;
    const bool lost = service.connectionLost();
    // The lost connection comes before the findings: a check that broke off ends with that code
    // even if it found errors. The findings are still printed, and the counts are in the summary.
    const CliExitCode code = lost ? CliExitCode::connectionLost : failing ? CliExitCode::mismatch : CliExitCode::ok;
    QString text = CliFormat::count(messages) + QStringLiteral(" messages checked: ") + QString::number(errors) +
                   QStringLiteral(" errors, ") + QString::number(warnings) + QStringLiteral(" warnings.");
    if (lost) text += QStringLiteral(" The connection was lost.");
    out().event(QStringLiteral("summary"),
                ordered_json{{"messages", messages}, {"errors", errors}, {"warnings", warnings}, {"exitCode", toInt(code)}}, text,
                OutputLevel::result);
    return toInt(code);
}

// Parses the options and loads the project, starts the service, sorts out how the start ended,
// prints the plan and waits for the stop. The plan comes after the start, unlike in the discovery,
// because the service settles only then which filters it uses. The report is made in any case once
// the wait is over, also after an interrupt or a lost connection.
QCoro::Task<int> DocCheckCommand::run() {
    const CliArgResults& args = argResults();
    const std::optional<std::chrono::microseconds> duration = _broker.optionalDuration(QStringLiteral("duration"));
    _broker.checkBrokerOptions();
    const Project project = co_await _project.loadProject();
    const MqttSettings connection = _broker.connectionSettings(project.mqttSettings);

    // As typed: the service refuses what it cannot subscribe and goes on
    // with the rest.
    const QStringList typed = args.multiOption(QStringLiteral("filter"));

    CheckService::Options options;
    options.connectionFactory = context().connectionFactory;
    options.reconnect = args.flag(QStringLiteral("reconnect"));
    options.withProjects = false;
    CheckService service(options);
    DisposeGuard<CheckService> guard{service};

    DocRunWait wait;
    // Connected before the start, since a short check can stop while start() is still being
    // awaited. The wait remembers that and untilDone returns at once.
    QObject::connect(&service, &CheckService::stoppedEvent, &wait, [&wait] { wait.complete(); });
    QObject::connect(&service, &CheckService::errorEvent, &wait, [this](const CheckErrorEventArgs& e) { out().error(e.message); });

    CheckService::StartOptions start;
    // The service gets its own copy that cannot be changed, shared by pointer, so the check does
    // not depend on the local project.
    start.documentation = std::make_shared<const TopicDocumentation>(project.documentation);
    start.settings = connection;
    // Left unset when nothing was typed, which is different from an empty list: the service then
    // picks the filters itself, as the help text of "filter" says.
    if (!typed.isEmpty()) start.filters = typed;
    if (duration) start.duration = std::chrono::duration_cast<std::chrono::milliseconds>(*duration);
    DocInterrupts interrupts(context(), [&service] { service.stop(); });
    std::exception_ptr failure;
    // An ArgumentError from the start is kept apart from the other failures: it concerns what
    // should be checked, not the broker, and ends with the "invalid" code and its own message
    // instead of a connect error.
    bool nothingToCheck = false;
    QString nothingMessage;
    try {
        co_await service.start(start);
    } catch (const ArgumentError& e) {
        nothingToCheck = true;
        nothingMessage = e.message();
    } catch (...) {
        failure = std::current_exception();
    }
    // The connect is the only wait in the start: an interrupt that came
    // during the start came while connecting.
    if (interrupts.interrupted() && !nothingToCheck && service.state() == CheckState::idle) {
        throw BrokerOptions::interruptedWhileConnecting(connection);
    }
    if (nothingToCheck) throw CliException(CliExitCode::invalid, nothingMessage);
    if (failure) {
        throw CliException(CliExitCode::connectFailed, QStringLiteral("Cannot connect to MQTT broker: ") + errorMessageOf(failure));
    }

    // Taken from the service and not from the typed list, so the plan shows what is really
    // subscribed after refused filters were dropped or defaults chosen.
    ordered_json filters = ordered_json::array();
    for (const QString& f : service.filters()) filters.push_back(f);
    QStringList lines;
    lines << QStringLiteral("Ombrix ") + context().version + QStringLiteral(" · doc check");
    lines << QStringLiteral("Project   ") + project.name;
    lines << QStringLiteral("Broker    ") + CliFormat::broker(connection);
    lines << QStringLiteral("Topics    ") + service.filters().join(QStringLiteral(", "));
    lines << (duration ? QStringLiteral("Checking for ") + DurationParser::format(*duration) + QLatin1Char('.')
                       : QStringLiteral("Checking. Press Ctrl+C to stop."));
    out().event(QStringLiteral("plan"),
                ordered_json{{"project", project.name}, {"broker", hostAndPort(connection)}, {"filters", filters}},
                lines.join(QLatin1Char('\n')));

    // Connected only after the plan was printed, so no reconnect line can come before it. Other
    // changes of state are ignored here; the end of the check is told by the stop event.
    QObject::connect(&service, &CheckService::stateChangedEvent, &wait, [this, &service] {
        if (service.state() != CheckState::reconnecting) return;
        out().event(QStringLiteral("reconnecting"), ordered_json{{"attempt", service.reconnectAttempt()}},
                    QStringLiteral("Connection lost, reconnecting."));
    });
    // A check that ended while it started (a short duration, a lost
    // connection) has said so already.
    if (service.state() == CheckState::idle) wait.complete();
    co_await untilDone(wait);
    co_return _report(service);
}
