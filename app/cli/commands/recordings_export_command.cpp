/*
 * Writes one recording to a file outside the library, either as a byte copy or as text lines made
 * from its records. The target is checked before it is opened, so that the source is never
 * overwritten and another recording only with --force. Both ways share the same output helpers:
 * open, write, then commit, and without the commit a regular target stays as it was. Both also
 * close what they read from before an error goes on. Damage in the source does not stop the output
 * from being kept, but it is reported and sets the exit code.
 */
#include "app/cli/commands/recordings_export_command.h"

#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/commands/recording_text.h"
#include "app/cli/output_target.h"
#include "app/common/utils/cli_echo.h"
#include "app/common/utils/duration_parser.h"
#include "app/common/utils/json_path.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/tools/recording_export.h"
#include "vlm_kit/src/service/errors.h"

#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <QSet>
#include <exception>

namespace {

// A copy of the file moves through memory this much at a time.
constexpr qint64 kCopyPiece = 1'048'576;

// Call it before anything else touches the file, since the message takes the file's current error
// string.
[[noreturn]] void cannotWrite(const QFileDevice& file, const QString& path) {
    throw CliException(CliExitCode::failure, QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

// A short write counts as a failure too, so the callers never have to go on with a rest.
void writeAll(QFileDevice& file, const char* data, qint64 size, const QString& path) {
    if (file.write(data, size) != size) cannotWrite(file, path);
}

// The output goes to a temporary file beside the target, which replaces the
// target only once complete: a failed export leaves the target as it was.
// A target that exists and is no regular file (a pipe, a terminal,
// /dev/stdout) cannot be replaced and is written directly.
std::unique_ptr<QFileDevice> openOutput(const QString& path) {
    const QFileInfo target(path);
    std::unique_ptr<QFileDevice> file;
    // A path that does not exist yet takes the other branch. An existing folder lands here, and
    // the open below then fails with a message.
    if (target.exists() && !target.isFile()) {
        file = std::make_unique<QFile>(path);
    } else {
        file = std::make_unique<QSaveFile>(path);
    }
    if (!file->open(QIODevice::WriteOnly)) cannotWrite(*file, path);
    return file;
}

// Has to be the last call on the output. The cast tells the two kinds from openOutput apart: a
// QSaveFile is finished by commit(), never by close(), while a plain QFile only needs closing.
void commitOutput(QFileDevice& file, const QString& path) {
    // The buffer's last bytes are written here: their failure (a full disk)
    // must stop the commit, which does not itself look at it.
    auto* save = dynamic_cast<QSaveFile*>(&file);
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        // Kept before cancelWriting, so that the message tells of the failed write and not of the
        // cancelling.
        const QString reason = file.errorString();
        if (save) save->cancelWriting();
        throw CliException(CliExitCode::failure, QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + reason);
    }
    if (save) {
        if (!save->commit()) cannotWrite(*save, path);
    } else {
        file.close();
    }
}

}  // namespace

RecordingsExportCommand::RecordingsExportCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("export"), QStringLiteral("Export a recording as JSON lines, CSV or a copy of the file.") +
                                                    RecordingText::kDamagedHelp),
      _recordings(*this) {
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("format"), QString(), QString(),
                {QStringLiteral("jsonl"), QStringLiteral("csv"), QStringLiteral("mqttrec")}, QStringLiteral("jsonl"));
    p.addOption(QStringLiteral("out"), QString(),
                QStringLiteral("File to write, by default the recording name with the extension of the format."));
    p.addMultiOption(QStringLiteral("topic"), QStringLiteral("t"), QStringLiteral("Topic to export. Repeatable, all by default."));
    p.addOption(QStringLiteral("from"), QString(), QStringLiteral("Start of the range as an offset."));
    p.addOption(QStringLiteral("to"), QString(), QStringLiteral("End of the range as an offset."));
    p.addMultiOption(QStringLiteral("column"), QString(),
                     QStringLiteral("CSV: an extra column with the value at this JSON path. Repeatable."));
    p.addFlag(QStringLiteral("force"), QString(), QStringLiteral("Replace a recording that --out names."), false, false);
}

QString RecordingsExportCommand::invocation() const {
    return QStringLiteral("ombrix recordings export <recording> --format <jsonl|csv|mqttrec> [options]");
}

QCoro::Task<int> RecordingsExportCommand::run() {
    const QString text = singleArgument(QStringLiteral("recording"));
    const FoundRecording found = co_await _recordings.findRecording(text);
    RecordingLibrary& library = *found.library;
    const RecordingInfo& info = found.info;
    const CliArgResults& args = argResults();

    const QString format = args.option(QStringLiteral("format")).value_or(QStringLiteral("jsonl"));
    const bool copy = format == QStringLiteral("mqttrec");
    // Any format other than csv and mqttrec ends as JSON lines, which is also the default.
    const ExportFormat kind = format == QStringLiteral("csv") ? ExportFormat::csv
                              : copy                          ? ExportFormat::mqttrec
                                                              : ExportFormat::jsonLines;
    // Without --out the name is derived from the recording's name and the format. It has no folder
    // of its own choosing here, and the checks below apply to it just as to a given path.
    const QString outPath = args.option(QStringLiteral("out")).value_or(RecordingExport::fileNameFor(info.footer.name, kind));

    // Parsed for every format, so a malformed path is refused even where no CSV is written.
    QList<JsonPath> columns;
    for (const QString& value : args.multiOption(QStringLiteral("column"))) {
        const std::optional<JsonPath> path = JsonPath::tryParse(value);
        if (!path) usageException(QStringLiteral("--column ") + value + QStringLiteral(" is no JSON path like $.a.b[0]."));
        columns << *path;
    }
    // Replacing the recording by its own export would lose it.
    const QString sourcePath = RecordingArguments::pathOf(library, info);
    // Comes before the look at --force, which therefore cannot lift this refusal.
    if (OutputTarget::sameFile(outPath, sourcePath)) {
        usageException(QStringLiteral("--out must not name the recording's own file."));
    }
    // Another recording goes only when the user says so.
    if (!args.flag(QStringLiteral("force")) && OutputTarget::holdsRecording(outPath)) {
        throw CliException(CliExitCode::invalid, QStringLiteral("--out %1 is an existing recording; add --force to replace it.")
                                                     .arg(CliEcho::quoted(outPath)));
    }

    qint64 count = 0;
    RecordsCheck check;
    // The copy takes the file as it is, byte for byte. Topics and offsets are read only in the
    // other branch.
    if (copy) {
        std::unique_ptr<RecordingFile> source = co_await library.store().openForReading(info.file);
        // C++ allows no co_await inside a catch block, but closing the source needs one. The error
        // is therefore kept, the source closed, and the error thrown again afterwards.
        std::exception_ptr failure;
        try {
            const qint64 length = co_await source->length();
            const std::unique_ptr<QFileDevice> file = openOutput(outPath);
            // Moves on by what was really read, so a short read is no problem. A length of
            // 2,500,000 gives pieces of 1,048,576, 1,048,576 and 402,848 bytes when each read is
            // full.
            for (qint64 at = 0; at < length;) {
                const QByteArray bytes = co_await source->read(at, std::min(kCopyPiece, length - at));
                // The length was taken before the loop. Without this check a file that shrinks
                // meanwhile would keep the loop turning with nothing to read.
                if (bytes.isEmpty()) {
                    throw CliException(CliExitCode::failure, QStringLiteral("Cannot read ") +
                                                                 RecordingArguments::pathOf(library, info) +
                                                                 QStringLiteral(": it became shorter while it was copied"));
                }
                writeAll(*file, bytes.constData(), bytes.size(), outPath);
                at += bytes.size();
            }
            commitOutput(*file, outPath);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await source->close();
        if (failure) std::rethrow_exception(failure);
        // This is the count the footer claims; the check that follows tells whether the records
        // are there.
        count = info.footer.summary.messages;
        // The copy is whole, but what it claims must be readable too.
        check = co_await RecordingText::checkAndClose(co_await library.open(info));
    } else {
        // An option that was not given stays unset, which is different from an offset of zero and
        // leaves that end of the range to writeText.
        auto offset = [this](const QString& name) -> std::optional<qint64> {
            const std::optional<QString> value = argResults().option(name);
            if (!value) return std::nullopt;
            try {
                return qint64(DurationParser::parse(*value).count());
            } catch (const FormatException& e) {
                usageException(QStringLiteral("--") + name + QStringLiteral(": ") + e.message());
            }
        };
        const std::optional<qint64> from = offset(QStringLiteral("from"));
        const std::optional<qint64> to = offset(QStringLiteral("to"));
        // Stays unset without --topic, which means all topics; an empty set would be another
        // thing.
        std::optional<QSet<QString>> topics;
        const QStringList topicValues = args.multiOption(QStringLiteral("topic"));
        if (!topicValues.isEmpty()) topics = QSet<QString>(topicValues.begin(), topicValues.end());

        // Opened before the output, so a recording that cannot be opened leaves the target
        // untouched.
        std::unique_ptr<RecordingReader> reader = co_await library.open(info);
        std::shared_ptr<QFileDevice> file;
        std::exception_ptr failure;
        try {
            file = openOutput(outPath);
            // The sink shares ownership of the file. It is local to this block and gone before
            // file.reset() below, which could not remove the output while another owner was left.
            RecordingExport::LineSink sink = [file, outPath](std::string_view line) {
                writeAll(*file, line.data(), qint64(line.size()), outPath);
            };
            std::optional<RecordsDamage> damage;
            // Damage is reported through the last argument instead of an exception, so the lines
            // written up to then are committed like a whole export.
            count = co_await RecordingExport::writeText(*reader, sink, columns, kind, from, to, topics, &damage);
            commitOutput(*file, outPath);
            // Needs the reader still open, so it comes before the close. Without damage, check
            // keeps its initial state and the export ends as ok.
            if (damage) check = co_await reader->check();
        } catch (...) {
            failure = std::current_exception();
        }
        file.reset();  // an uncommitted output is removed here
        co_await reader->close();
        if (failure) std::rethrow_exception(failure);
    }

    ordered_json data{{"file", outPath}, {"messages", count}};
    if (check.damage) data["damaged"] = RecordingText::damageData(check, info.footer.summary.messages);
    data["exitCode"] = toInt(check.damage ? CliExitCode::damaged : CliExitCode::ok);
    out().event(QStringLiteral("exported"), data,
                QStringLiteral("Exported ") + CliFormat::count(count) + QStringLiteral(" messages to ") + CliEcho::quoted(outPath),
                OutputLevel::result);
    // The event is out and the file in place by now; the exception only adds the message and the
    // exit code for the damage.
    if (check.damage) throw RecordingText::damaged(sourcePath, check, info.footer.summary.messages);
    co_return 0;
}
