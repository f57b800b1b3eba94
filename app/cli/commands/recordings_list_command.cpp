/*
 * Prints the library's recordings as a table, one event for each, and closes with a "done" event.
 * The whole list is loaded and filtered first, because the width of the name column depends on all
 * rows shown. The order is the one the library returns. An empty result is no error: it gives a
 * sentence and exit code 0.
 */
#include "app/cli/commands/recordings_list_command.h"

#include "app/cli/cli_format.h"
#include "app/cli/commands/recording_text.h"
#include "app/common/utils/cli_echo.h"
#include "app/common/utils/duration_parser.h"

RecordingsListCommand::RecordingsListCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("list"), QStringLiteral("List the recordings of the library.")) {
    argParser().addOption(QStringLiteral("project"), QStringLiteral("p"), QStringLiteral("Only the recordings of this project."));
}

QCoro::Task<int> RecordingsListCommand::run() {
    std::shared_ptr<RecordingLibrary> library = co_await context().recordings();
    QList<RecordingInfo> all = co_await library->list();
    const std::optional<QString> project = argResults().option(QStringLiteral("project"));
    if (project) {
        QList<RecordingInfo> kept;
        for (const RecordingInfo& info : all) {
            const std::optional<QString> p = RecordingText::projectOf(info);
            // The whole project name has to match, apart from upper and lower case. A recording
            // without a project never matches.
            if (p && p->compare(*project, Qt::CaseInsensitive) == 0) kept << info;
        }
        all = kept;
    }
    if (all.isEmpty()) {
        // The location may be unset, and the sentence then speaks of the library in general.
        const std::optional<QString> folder = library->location();
        const QString text = project ? QStringLiteral("There are no recordings of project \"%1\".").arg(CliEcho::quoted(*project))
                                     : QStringLiteral("There are no recordings in %1.")
                                           .arg(folder ? *folder : QStringLiteral("the library"));
        out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, text, OutputLevel::result);
        co_return 0;
    }
    // Names and ids come from the files: no control character of them
    // reaches the terminal.
    qsizetype width = 0;
    // Measured on the quoted form, since that is what gets printed and it may differ in length
    // from the raw name. With names of 4 and 9 characters the width is 9, and the shorter one gets
    // 5 spaces.
    for (const RecordingInfo& info : all) width = std::max(width, CliEcho::quoted(info.footer.name).size());
    for (const RecordingInfo& info : all) {
        // The fixed widths are minimums: a longer value is not cut but pushes the rest of its line
        // to the right.
        const QString line = CliEcho::quoted(info.footer.name).leftJustified(width) + QStringLiteral("  ") +
                             RecordingText::date(info.header.startedAt) + QStringLiteral("  ") +
                             DurationParser::format(info.footer.duration()).rightJustified(10) + QStringLiteral("  ") +
                             CliFormat::count(info.footer.summary.messages).rightJustified(10) +
                             QStringLiteral(" msgs  ") + RecordingText::size(info.size).rightJustified(9) +
                             QStringLiteral("  ") + CliEcho::quoted(info.header.id);
        out().event(QStringLiteral("recording"), RecordingText::information(*library, info), line, OutputLevel::result);
    }
    out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt, OutputLevel::result);
    co_return 0;
}
