/*
 * Exports the documentation of a saved project and compares imported documentation with it. The
 * constructors declare the options; run() reads the parsed values later, refuses wrong
 * combinations and only then loads the project. An export goes from the project through DocExport
 * to standard output or a file. An import goes from a file or preset into a plan against a working
 * copy, and that copy is changed and written only when an output file was named. Both ways to a
 * file end in DocProjectOption::writeText, which refuses recordings and replaces regular files in
 * one step. Failures leave as exceptions that carry the exit code.
 */
#include "app/cli/commands/doc_command.h"

#include "app/cli/cli_exception.h"
#include "app/cli/output_target.h"
#include "app/common/utils/cli_echo.h"
#include "app/common/utils/yaml_reader.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/doc_export_options.h"
#include "app/documentation/export/import_merge.h"
#include "app/documentation/presets/vda5050_preset.h"
#include "vlm_kit/src/service/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <utility>

namespace {

// The export formats by their command-line keys, in the order of the usage text.
const std::vector<std::pair<QString, DocExportFormat>>& exportFormats() {
    // One table serves as the allowed values of "format" and as the lookup in
    // DocExportCommand::run, so a format added here is offered and found without a second list. A
    // local static is built on the first call and lives until the program ends, which keeps the
    // returned reference valid.
    static const std::vector<std::pair<QString, DocExportFormat>> formats{
        {QStringLiteral("md"), DocExportFormat::markdown},
        {QStringLiteral("html"), DocExportFormat::html},
        {QStringLiteral("asyncapi-yaml"), DocExportFormat::asyncapiYaml},
        {QStringLiteral("asyncapi-json"), DocExportFormat::asyncapiJson},
        {QStringLiteral("jsonschema"), DocExportFormat::jsonSchema},
        {QStringLiteral("csv"), DocExportFormat::csv},
    };
    return formats;
}

QStringList exportFormatKeys() {
    QStringList keys;
    for (const auto& [key, format] : exportFormats()) keys << key;
    return keys;
}

// Throws instead of returning, so in writeText the code after a failed step is reached only when
// that step succeeded.
[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
    throw CliException(CliExitCode::failure, QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + reason);
}

}  // namespace

// ---------------------------------------------------------------------------

void DocProjectOption::addProjectOption() {
    // The parser only gets the word "Required" as help text; the check itself is in loadProject.
    _command.argParser().addOption(QStringLiteral("project"), QStringLiteral("p"),
                                   QStringLiteral("Saved project whose documentation is used. Required."));
}

QCoro::Task<Project> DocProjectOption::loadProject() const {
    const std::optional<QString> name = _command.argResults().option(QStringLiteral("project"));
    // The next line reads the optional without another check, so it depends on usageException not
    // returning.
    if (!name) _command.usageException(QStringLiteral("--project is required."));
    co_return co_await _command.findProject(*name);
}

void DocProjectOption::refuseRecording(const QString& path) {
    // Called by writeText just before it writes, and by the discovery before it runs, so that a
    // long run does not end in a refusal.
    if (OutputTarget::holdsRecording(path)) {
        throw CliException(CliExitCode::invalid,
                           CliEcho::quoted(path) + QStringLiteral(" is a recording: documentation is never written over one."));
    }
}

QString DocProjectOption::writeText(const QString& path, const QByteArray& bytes) {
    refuseRecording(path);
    // Made absolute once, so that the file opened, the path in an error message and the path
    // returned to the caller are the same.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QFileInfo target(absolute);
    // A target that exists and is no regular file (a pipe, /dev/stdout)
    // cannot be replaced and is written directly; any other file only once
    // the new text is complete, so a failed write leaves the old one whole.
    std::unique_ptr<QFileDevice> file;
    if (target.exists() && !target.isFile()) {
        file = std::make_unique<QFile>(absolute);
    } else {
        file = std::make_unique<QSaveFile>(absolute);
    }
    if (!file->open(QIODevice::WriteOnly)) cannotWrite(absolute, file->errorString());
    // Any of the three signs counts as a failure: fewer bytes taken than given, a flush that fails
    // because buffered data could not be handed on, or an error left on the device. Without the
    // flush, a full disk might show up only after this check.
    if (file->write(bytes) != bytes.size() || !file->flush() || file->error() != QFileDevice::NoError) {
        // Read before the cancel, which may change the state of the device and with it the error
        // text.
        const QString reason = file->errorString();
        // A cancelled QSaveFile drops its temporary file and leaves the target alone. A plain
        // QFile has already written to its target, so there is nothing to take back.
        if (auto* save = dynamic_cast<QSaveFile*>(file.get())) save->cancelWriting();
        cannotWrite(absolute, reason);
    }
    // A QSaveFile has to be finished with commit(), which moves the complete text over the target;
    // calling close() on it through the base class ends the program. That is why the two kinds of
    // file part ways here. The move can still fail, for instance for lack of rights, so its result
    // is checked as well.
    if (auto* save = dynamic_cast<QSaveFile*>(file.get())) {
        if (!save->commit()) cannotWrite(absolute, save->errorString());
    } else {
        file->close();
    }
    return absolute;
}

// The documentation comes apart from the project because callers pass a changed working copy. The
// project only supplies the MQTT settings for the exporter; its own documentation is not read
// here.
QString DocProjectOption::writeDocumentation(const TopicDocumentation& documentation, const QString& path,
                                             const Project& project) const {
    DocExportOptions options;
    // "plant.JSON" becomes JSON, while "plant.yml" and a name without an ending become YAML. No
    // ending is refused.
    options.format = path.toLower().endsWith(QStringLiteral(".json")) ? DocExportFormat::asyncapiJson
                                                                       : DocExportFormat::asyncapiYaml;
    // No scope means the whole documentation, not one branch of it.
    options.scope = std::nullopt;
    options.examples = true;
    options.observed = true;
    options.broker = false;
    const QString text = DocExport::run(documentation, options, &project.mqttSettings, DateTime::now());
    return writeText(path, text.toUtf8());
}

// ---------------------------------------------------------------------------

DocCommand::DocCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("doc"),
                 QStringLiteral("Discover, check, export and import the topic documentation of a project.")) {
    // The parent takes over each subcommand. All of them get the same context, which therefore has
    // to outlive the command tree.
    addSubcommand(std::make_unique<DocDiscoverCommand>(context));
    addSubcommand(std::make_unique<DocCheckCommand>(context));
    addSubcommand(std::make_unique<DocExportCommand>(context));
    addSubcommand(std::make_unique<DocImportCommand>(context));
}

// ---------------------------------------------------------------------------

DocExportCommand::DocExportCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("export"),
                 QStringLiteral("Export the documentation as Markdown, HTML, AsyncAPI, JSON Schema or CSV.")),
      _project(*this) {
    _project.addProjectOption();
    CliArgParser& p = argParser();
    // The keys of the table limit what the parser accepts, but a missing value is noticed only in
    // run().
    p.addOption(QStringLiteral("format"), QString(), QStringLiteral("Export format. Required."), exportFormatKeys());
    p.addOption(QStringLiteral("out"), QString(), QStringLiteral("Write to this file instead of stdout."));
    p.addOption(QStringLiteral("scope"), QString(), QStringLiteral("Only this namespace or topic and everything below it."));
    p.addFlag(QStringLiteral("observed"), QString(), QStringLiteral("Include what discovery observed."), false, false);
    p.addFlag(QStringLiteral("broker"), QString(),
              QStringLiteral("Include host, port and protocol of the broker, never credentials."), false, false);
    // Named for the exception, since examples are on by default; run() turns the flag around when
    // it fills the options.
    p.addFlag(QStringLiteral("no-examples"), QString(), QStringLiteral("Leave out the example payloads."), false, false);
}

// Checks the format first, then loads the project, then checks the scope, which can only be looked
// up in the loaded documentation. The text is built in full before any output, so an error up to
// that point leaves standard output empty and the target file untouched.
QCoro::Task<int> DocExportCommand::run() {
    const CliArgResults& args = argResults();
    const std::optional<QString> formatKey = args.option(QStringLiteral("format"));
    if (!formatKey) usageException(QStringLiteral("--format is required."));
    const Project project = co_await _project.loadProject();

    const std::optional<QString> scope = args.option(QStringLiteral("scope"));
    // A scope that names no node ends with the "not found" code, so a typing error is told instead
    // of being exported.
    if (scope && !project.documentation.nodeAt(*scope)) {
        throw CliException(CliExitCode::notFound,
                           QStringLiteral("\"") + *scope + QStringLiteral("\" is not documented in ") + project.name + QStringLiteral("."));
    }
    DocExportOptions options;
    for (const auto& [key, format] : exportFormats()) {
        // The parser was given the same keys as allowed values, so one entry matches. A key
        // missing from the table would leave the default format in place without a message.
        if (key == *formatKey) options.format = format;
    }
    options.scope = scope;
    options.examples = !args.flag(QStringLiteral("no-examples"));
    options.observed = args.flag(QStringLiteral("observed"));
    options.broker = args.flag(QStringLiteral("broker"));
    const QString text = DocExport::run(project.documentation, options, &project.mqttSettings, DateTime::now());

    const std::optional<QString> outPath = args.option(QStringLiteral("out"));
    if (!outPath) {
        // The document itself, in the JSON output mode too.
        context().stdout.write(text);
        co_return 0;
    }
    // Text is turned into UTF-8 here, so the byte count that writeText compares is that of the
    // encoded text and not the number of characters.
    const QString written = DocProjectOption::writeText(*outPath, text.toUtf8());
    out().event(QStringLiteral("written"), ordered_json{{"file", written}}, QStringLiteral("Exported to ") + written,
                OutputLevel::result);
    co_return 0;
}

// ---------------------------------------------------------------------------

DocImportCommand::DocImportCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("import"),
                 QStringLiteral("Compare an AsyncAPI file or the VDA 5050 preset with the documentation and write the merged result.")),
      _project(*this) {
    _project.addProjectOption();
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("preset"), QString(),
                QStringLiteral("Import the VDA 5050 documentation of this version instead of a file."),
                {QStringLiteral("vda5050-v2"), QStringLiteral("vda5050-v3")});
    p.addOption(QStringLiteral("interface"), QString(),
                QStringLiteral("Interface name of the VDA 5050 topics, default uagv (v2) or vda5050 (v3)."));
    p.addOption(QStringLiteral("out"), QString(),
                QStringLiteral("Write the merged documentation to this AsyncAPI file (.yaml or .json)."));
    p.addFlag(QStringLiteral("replace"), QString(), QStringLiteral("Replace the documentation instead of merging."), false, false);
}

// Written by hand because the file and "preset" exclude each other. It has to be kept in step with
// the options above and with the checks in run().
QString DocImportCommand::invocation() const {
    return QStringLiteral("ombrix doc import -p <project> (<file> | --preset <name> [--interface <name>]) [--out <file>] [--replace]");
}

// Uses two exit codes: "not found" when the file cannot be opened or read, "invalid" when its
// content is refused. Exceptions of other types than the three caught below pass through
// unchanged.
ImportedDocumentation DocImportCommand::_readFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CliException(CliExitCode::notFound, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    }
    // One byte beyond the reader's limit is enough for it to refuse the
    // text; a larger file is never held in memory whole.
    const qint64 budget = qint64(YamlReader::Limits{}.maxBytes) + 1;
    // With a limit of 1000 bytes this asks for 1001: a file of exactly 1000 bytes arrives whole
    // and passes, a file of 5000 arrives as 1001 bytes and is over the limit.
    const QByteArray bytes = file.read(budget);
    // A failed read gives back an empty or short array, not an exception. Without this check it
    // would go on to the importer as if it were the document.
    if (file.error() != QFileDevice::NoError) {
        throw CliException(CliExitCode::notFound, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    }
    try {
        // The view only borrows the bytes, so the array has to stay alive until the importer
        // returns.
        return AsyncApiImporter::read(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const FormatException& e) {
        throw CliException(CliExitCode::invalid, path + QStringLiteral(": ") + e.message());
    } catch (const TypeError& e) {
        throw CliException(CliExitCode::invalid, path + QStringLiteral(": ") + e.message());
    } catch (const ArgumentError& e) {
        throw CliException(CliExitCode::invalid, path + QStringLiteral(": ") + e.message());
    }
}

QCoro::Task<ImportedDocumentation> DocImportCommand::_readPreset(QString preset) const {
    // The parser allows two preset names, so whatever is not v2 is v3. A third preset needs a case
    // here, or it would be built as v3.
    const VdaVersion version = preset == QStringLiteral("vda5050-v2") ? VdaVersion::v2 : VdaVersion::v3;
    const QString name = argResults().option(QStringLiteral("interface")).value_or(Vda5050Preset::defaultInterfaceName(version));
    // The default name takes the same way through the check as a typed one, and the build gets the
    // name that the check returned, not the raw text.
    const std::optional<QString> valid = Vda5050Preset::validInterfaceName(name);
    if (!valid) usageException(QStringLiteral("--interface must be one topic level without /, + or #."));
    co_return co_await Vda5050Preset::build(version, *valid);
}

// Settles the source first: exactly one of `preset` and `path` is set once the argument checks are
// through, which is what makes the later *path valid. The source is read after the project, the
// warnings are told before the plan, and the exit code is 0 even when the plan holds conflicts.
QCoro::Task<int> DocImportCommand::run() {
    const CliArgResults& args = argResults();
    const std::optional<QString> preset = args.option(QStringLiteral("preset"));
    std::optional<QString> path;
    if (!preset) {
        path = singleArgument(QStringLiteral("AsyncAPI file"));
    } else if (!args.rest().isEmpty()) {
        usageException(QStringLiteral("Give either a file or --preset, not both."));
    }
    // The interface name is only used by _readPreset; with a file it would have no effect, so it
    // is refused.
    if (!preset && args.option(QStringLiteral("interface"))) usageException(QStringLiteral("--interface needs --preset."));
    const Project project = co_await _project.loadProject();

    ImportedDocumentation imported;
    if (preset) {
        imported = co_await _readPreset(*preset);
    } else {
        imported = _readFile(*path);
    }
    for (const QString& warning : imported.warnings) {
        out().event(QStringLiteral("warning"), ordered_json{{"message", warning}}, QStringLiteral("Warning: ") + warning);
    }

    // The saved project stays as it is: the plan works on a copy.
    TopicDocumentation working = TopicDocumentation::fromJsonText(project.documentation.toJsonText());
    // The imported documentation is moved into the plan. Afterwards only `imported.version` is
    // read; the items are reached through the plan.
    const ImportPlan plan = ImportPlan::of(working, std::move(imported.documentation));
    for (const ImportItem& item : plan.items) {
        // Unchanged topics get no line of their own and show up only in the count of the summary
        // below.
        if (item.state == ImportState::same) continue;
        const QString state = kImportStateNames.name(item.state);
        const QString importedPath = item.imported->path;
        // Pads shorter state names to eight characters so that the paths line up; a longer name
        // would not be cut.
        QString text = QStringLiteral("  ") + state.leftJustified(8) + QLatin1Char(' ') + importedPath;
        // `existing` can be null, so it is tested before its path is read; the JSON event carries
        // null in that case.
        if (item.state == ImportState::conflict && item.existing) {
            text += QStringLiteral("  (covered by ") + item.existing->path + QLatin1Char(')');
        }
        out().event(QStringLiteral("item"),
                    ordered_json{{"path", importedPath},
                                 {"state", state},
                                 {"existing", item.existing ? ordered_json(item.existing->path) : ordered_json(nullptr)}},
                    text, OutputLevel::detail);
    }
    const int added = plan.countOf(ImportState::added);
    const int changed = plan.countOf(ImportState::changed);
    const int same = plan.countOf(ImportState::same);
    const int conflicts = plan.countOf(ImportState::conflict);
    // The version of a preset is shown as it is, that of a file gets its format in front: "3.0.0"
    // reads "AsyncAPI 3.0.0".
    const QString source = preset ? imported.version : QStringLiteral("AsyncAPI ") + imported.version;
    out().event(QStringLiteral("plan"),
                ordered_json{{"version", imported.version},
                             {"added", added},
                             {"changed", changed},
                             {"same", same},
                             {"conflict", conflicts}},
                source + QStringLiteral(": ") + QString::number(added) + QStringLiteral(" new, ") + QString::number(changed) +
                    QStringLiteral(" changed, ") + QString::number(same) + QStringLiteral(" unchanged, ") +
                    QString::number(conflicts) + QStringLiteral(" conflicts."),
                OutputLevel::result);

    // Without an output file the command is a pure comparison. The counts were taken above, before
    // the plan changes the working copy.
    if (const std::optional<QString> outPath = args.option(QStringLiteral("out"))) {
        plan.applyTo(working, args.flag(QStringLiteral("replace")));
        const QString written = _project.writeDocumentation(working, *outPath, project);
        out().event(QStringLiteral("written"), ordered_json{{"file", written}},
                    QStringLiteral("Documentation written to ") + written, OutputLevel::result);
    }
    co_return 0;
}
