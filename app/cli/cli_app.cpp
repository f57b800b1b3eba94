/*
 * Sets up the global options and commands, then runs one command line and turns its outcome into
 * an exit code. Parsing comes first, then the choice of output object, then the version shortcut
 * or the command itself. The shared context carries the verbosity and the output object, so both
 * must be set before a command runs. Errors found while parsing go straight to the error stream,
 * whereas later ones are reported through the chosen output.
 */
#include "app/cli/cli_app.h"

#include "app/cli/cli_exception.h"
#include "app/cli/cli_usage_exception.h"
#include "app/cli/commands/doc_command.h"
#include "app/cli/commands/projects_command.h"
#include "app/cli/commands/record_command.h"
#include "app/cli/commands/recordings_command.h"
#include "app/cli/commands/replay_command.h"
#include "app/cli/commands/simulate_command.h"
#include "app/cli/json_lines_output.h"
#include "app/cli/text_output.h"
#include "app/mqtt/mqtt_trace.h"
#include "app/common/utils/cli_echo.h"
#include "vlm_kit/src/service/errors.h"

CliApp::CliApp(CliContext& context, bool withCommands)
    : _context(context),
      _runner(context, QStringLiteral("ombrix"), QStringLiteral("Run Ombrix from the command line."), 2) {
    CliArgParser& p = _runner.argParser();
    p.addFlag(QStringLiteral("version"), QString(), QStringLiteral("Print the Ombrix version."), false, false);
    // The allowed list makes the parser reject other formats, so run can treat whatever is not
    // json as text.
    p.addOption(QStringLiteral("output"), QStringLiteral("o"), QStringLiteral("Output format."),
                {QStringLiteral("text"), QStringLiteral("json")}, QStringLiteral("text"));
    p.addFlag(QStringLiteral("quiet"), QStringLiteral("q"), QStringLiteral("Only print errors and the final summary."),
              false, false);
    p.addFlag(QStringLiteral("verbose"), QStringLiteral("v"),
              QStringLiteral("Print per-topic details and MQTT client logs."), false, false);
    // The commands register here as they are built: projects, simulate,
    // record, replay, recordings, doc.
    if (!withCommands) return;
    _runner.addCommand(std::make_unique<ProjectsCommand>(context));
    _runner.addCommand(std::make_unique<SimulateCommand>(context));
    _runner.addCommand(std::make_unique<RecordCommand>(context));
    _runner.addCommand(std::make_unique<ReplayCommand>(context));
    _runner.addCommand(std::make_unique<RecordingsCommand>(context));
    _runner.addCommand(std::make_unique<DocCommand>(context));
}

// Writes to the stream directly because it also serves parse errors, which occur before run has
// chosen an output object.
void CliApp::writeUsageError(const QString& usage) {
    _context.stderr.writeln();
    _context.stderr.writeln(usage);
}

QCoro::Task<int> CliApp::run(QStringList arguments) {
    std::unique_ptr<CliArgResults> results;
    try {
        results = _runner.parse(arguments);
    } catch (const CliUsageException& e) {
        // The message can quote words typed by the user, so it passes through CliEcho before
        // reaching the terminal.
        _context.stderr.writeln(CliEcho::printable(e.message()));
        writeUsageError(e.usage());
        co_return toInt(CliExitCode::usage);
    }
    _context.verbose = results->flag(QStringLiteral("verbose"));
    // --verbose also shows the MQTT protocol trace.
    if (_context.verbose) mqttTrace::setEnabled(true);
    // The handlers below report through this object, so it has to exist before the command starts.
    // The quiet flag is handed to the text output alone.
    if (results->option(QStringLiteral("output")) == QStringLiteral("json")) {
        _context.out = std::make_unique<JsonLinesOutput>(_context.stdout, _context.stderr, _context.verbose);
    } else {
        _context.out = std::make_unique<TextOutput>(_context.stdout, _context.stderr,
                                                    results->flag(QStringLiteral("quiet")), _context.verbose);
    }
    // Checked after a full parse and before dispatch: a valid command given along with --version
    // is not run, while a malformed command line still ends as a usage error.
    if (results->flag(QStringLiteral("version"))) {
        _context.stdout.writeln(QStringLiteral("Ombrix ") + _context.version);
        co_return toInt(CliExitCode::ok);
    }
    try {
        const std::optional<int> code = co_await _runner.runCommand(*results);
        // A command that yields no code of its own counts as success.
        co_return code.value_or(toInt(CliExitCode::ok));
    } catch (const CliUsageException& e) {
        _context.out->error(e.message());
        writeUsageError(e.usage());
        co_return toInt(CliExitCode::usage);
    } catch (const CliException& e) {
        _context.out->error(e.message(), ordered_json{{"exitCode", toInt(e.code())}});
        co_return toInt(e.code());
    } catch (const VlmError& e) {
        // This handler and the two after it do not return; they fall through to the general
        // failure code at the end. The last one keeps exceptions of unknown type from leaving run.
        _context.out->error(e.message(), ordered_json{{"exitCode", 1}});
    } catch (const std::exception& e) {
        _context.out->error(QString::fromUtf8(e.what()), ordered_json{{"exitCode", 1}});
    } catch (...) {
        _context.out->error(QStringLiteral("Unknown error"), ordered_json{{"exitCode", 1}});
    }
    co_return toInt(CliExitCode::failure);
}
