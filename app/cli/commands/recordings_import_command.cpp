/*
 * Brings a file from outside into the library as a new recording. The file is read into memory
 * first, then its format is settled from the option or, failing that, from its name and first
 * bytes. A recording file goes to the library as it is and is then read through for damage, while
 * text formats go through RecordingImport, which counts what it had to skip. Both ways meet again
 * in one event that describes the new recording.
 */
#include "app/cli/commands/recordings_import_command.h"

#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/commands/recording_text.h"
#include "app/common/utils/cli_echo.h"
#include "app/common/utils/duration_parser.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/recording_import.h"
#include "vlm_kit/src/service/errors.h"

#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/import_file_reader.h"

#include <QFileInfo>

namespace {

// The format is guessed from this much of the file's start.
constexpr qsizetype kSniffBytes = 4096;

}  // namespace

RecordingsImportCommand::RecordingsImportCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("import"),
                 QStringLiteral("Import a .mqttrec file, JSON lines, CSV or mosquitto_sub output into the library.") +
                     RecordingText::kDamagedHelp) {
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("format"), QString(), QStringLiteral("By default from the file."),
                {QStringLiteral("mqttrec"), QStringLiteral("jsonl"), QStringLiteral("csv"), QStringLiteral("mosquitto")});
    p.addOption(QStringLiteral("interval"), QString(),
                QStringLiteral("mosquitto_sub -v output without times: the time between lines."), {}, QStringLiteral("1s"));
    p.addOption(QStringLiteral("name"), QString(), QStringLiteral("Name of the recording, by default the file name."));
}

QString RecordingsImportCommand::invocation() const {
    return QStringLiteral("ombrix recordings import <file> [--format <mqttrec|jsonl|csv|mosquitto>] [options]");
}

// For "run.1.csv" the last dot is at 5, which leaves "run.1". For ".csv" it is at 0 and for "data"
// it is -1, so both stay whole.
QString RecordingsImportCommand::nameOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? fileName : fileName.left(dot);
}

QCoro::Task<int> RecordingsImportCommand::run() {
    const QString path = singleArgument(QStringLiteral("file"));
    const QFileInfo fileInfo(path);
    if (!fileInfo.exists()) throw CliException(CliExitCode::notFound, QStringLiteral("File ") + path + QStringLiteral(" not found."));
    const CliArgResults& args = argResults();
    const std::optional<QString> format = args.option(QStringLiteral("format"));
    const QString fileName = fileInfo.fileName();
    std::shared_ptr<RecordingLibrary> library = co_await context().recordings();
    const QString failurePrefix = QStringLiteral("Cannot import ") + path + QStringLiteral(": ");

    RecordingInfo info;
    RecordsCheck check;
    qint64 skipped = 0;
    qint64 lineBreaks = 0;
    // Spans reading, parsing of the interval and the import itself, so that a FormatException from
    // any of them ends as invalid with the path in front.
    try {
        // A regular file only, within the import's budget, read in pieces.
        QByteArray bytes;
        try {
            bytes = ImportFileReader::read(path);
        } catch (const FileSystemError& e) {
            // Thrown from inside the outer try, so the handler at its end turns it into the same
            // kind of message as a parse error.
            throw FormatException(e.message());
        }
        // The format is told from the file's start; the bytes are parsed as they are.
        const QString text = format == QStringLiteral("mqttrec") ? QString() : QString::fromUtf8(bytes.left(kSniffBytes));
        ImportFormat kind = ImportFormat::mosquittoVerbose;
        if (format == QStringLiteral("mqttrec")) {
            kind = ImportFormat::mqttrec;
        } else if (format == QStringLiteral("jsonl")) {
            kind = ImportFormat::jsonLines;
        } else if (format == QStringLiteral("csv")) {
            kind = ImportFormat::csv;
        } else if (format == QStringLiteral("mosquitto")) {
            // More than one ImportFormat can stand behind this choice, so the start of the file is
            // still looked at. A fixed ".txt" takes the place of the file's name, whose own
            // extension thus has no say.
            kind = RecordingImport::formatOf(QStringLiteral(".txt"), text).value_or(ImportFormat::mosquittoVerbose);
        } else {
            // When neither the name nor the start gives an answer, the file is taken as
            // mosquitto_sub -v output.
            kind = RecordingImport::formatOf(fileName, text).value_or(ImportFormat::mosquittoVerbose);
        }
        if (kind == ImportFormat::mqttrec) {
            info = co_await library->importBytes(fileName, bytes);
            // The library takes the recording without a name argument, so --name is applied as a
            // metadata change afterwards. The info it returns replaces the old one, and the check
            // below opens that.
            if (const std::optional<QString> name = args.option(QStringLiteral("name"))) {
                RecordingLibrary::MetadataChange change;
                change.name = *name;
                info = co_await library->updateMetadata(info, change);
            }
            check = co_await RecordingText::checkAndClose(co_await library->open(info));
        } else {
            // Parsed for every text format, so a malformed --interval is refused even where the
            // lines carry their own times.
            const std::chrono::microseconds interval =
                DurationParser::parse(args.option(QStringLiteral("interval")).value_or(QStringLiteral("1s")));
            const QString name = args.option(QStringLiteral("name")).value_or(nameOf(fileName));
            RecordingImport importer(*library);
            // The bytes are given away here and must not be used after this line.
            info = co_await importer.importBytes(std::move(bytes), kind, interval, name);
            // The importer fills these counters while it runs, so they are read only after the
            // import was awaited. For a recording file both stay 0.
            skipped = importer.skipped;
            lineBreaks = importer.possibleLineBreaks;
        }
    } catch (const FormatException& e) {
        throw CliException(CliExitCode::invalid, failurePrefix + e.message());
    }

    ordered_json data = RecordingText::information(*library, info);
    data["skipped"] = skipped;
    data["possibleLineBreaks"] = lineBreaks;
    if (check.damage) data["damaged"] = RecordingText::damageData(check, info.footer.summary.messages);
    data["exitCode"] = toInt(check.damage ? CliExitCode::damaged : CliExitCode::ok);
    // The name and the id come from the file: no control character of them
    // reaches the terminal.
    const QString counted = check.damage ? CliFormat::count(check.messages) + QStringLiteral(" of ") +
                                               CliFormat::count(info.footer.summary.messages)
                                         : CliFormat::count(info.footer.summary.messages);
    // For a damaged recording the count shows both numbers: if 80 of the 100 messages named in the
    // footer can be read, the line says "80 of 100".
    QString line = QStringLiteral("Imported ") + counted + QStringLiteral(" messages as \"") + CliEcho::quoted(info.footer.name) +
                   QStringLiteral("\" (") + CliEcho::quoted(info.header.id) + QLatin1Char(')');
    if (skipped > 0) line += QStringLiteral(", ") + QString::number(skipped) + QStringLiteral(" lines skipped");
    if (lineBreaks > 0) {
        line += QStringLiteral(", ") + QString::number(lineBreaks) +
                QStringLiteral(" payloads may have held a line break and were cut there");
    }
    out().event(QStringLiteral("imported"), data, line, OutputLevel::result);
    // Names the file the user gave, not the one in the library. The imported recording stays in
    // the library all the same.
    if (check.damage) throw RecordingText::damaged(path, check, info.footer.summary.messages);
    co_return 0;
}
