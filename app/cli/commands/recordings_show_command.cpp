/*
 * Prints what a recording says about itself, then tests whether that is true. The header block and
 * the line for each topic come from the stored header and footer alone, without reading a record.
 * Gaps and duplicates need a full analysis, which runs only when one of the two flags is given. At
 * the end every record is read in any case, so damage turns up even after a summary that looks
 * complete. Each part goes out as its own event as soon as it is ready.
 */
#include "app/cli/commands/recordings_show_command.h"

#include "app/common/utils/cli_echo.h"
#include "app/cli/cli_format.h"
#include "app/cli/commands/recording_text.h"
#include "app/common/utils/duration_parser.h"
#include "app/recorder/analysis/recording_analysis.h"
#include "app/recorder/analysis/recording_analyzer.h"

#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Lower bound of the gap threshold, 5 seconds: without it a topic with a very short interval would
// list nearly every pause.
constexpr qint64 kMinGapThresholdMicros = 5'000'000;
// Stands in the text for a value that is not known; the JSON data of a topic uses null instead.
const QString kNone = QStringLiteral("\u2013");

// Sorts a copy, so the info keeps its own order. The comparison is by character code, which puts
// upper case before lower case.
QStringList sortedTopics(const RecordingInfo& info) {
    QStringList topics = info.footer.topics;
    std::sort(topics.begin(), topics.end());
    return topics;
}

QString formatMicros(qint64 micros) { return DurationParser::format(std::chrono::microseconds(micros)); }

}  // namespace

RecordingsShowCommand::RecordingsShowCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("show"), QStringLiteral("Show a recording with its per-topic summary.") + RecordingText::kDamagedHelp),
      _recordings(*this) {
    argParser().addFlag(QStringLiteral("gaps"), QString(), QStringLiteral("List the gaps of each topic."), false, false);
    argParser().addFlag(QStringLiteral("duplicates"), QString(), QStringLiteral("List repeated payloads per topic."), false,
                        false);
}

QString RecordingsShowCommand::invocation() const {
    return QStringLiteral("ombrix recordings show <recording> [--gaps] [--duplicates]");
}

QCoro::Task<int> RecordingsShowCommand::run() {
    const QString text = singleArgument(QStringLiteral("recording"));
    const FoundRecording found = co_await _recordings.findRecording(text);
    const RecordingInfo& info = found.info;
    const RecordingLibrary& library = *found.library;
    const std::optional<QString> project = RecordingText::projectOf(info);

    ordered_json data = RecordingText::information(library, info);
    // The data holds the values as they are in the file; quoting is done only for the text lines.
    data["broker"] = info.header.broker;
    data["notes"] = info.footer.notes;
    QStringList filters;
    for (const RecorderFilter& f : info.header.filters) {
        // A filter that excludes is told from the others by the "not " in front, which stays
        // outside the quoted part.
        filters << (f.exclude ? QStringLiteral("not ") : QString()) + CliEcho::quoted(f.filter);
    }
    // Everything below but the counts comes from the file, which anyone may
    // have written: no control character of it reaches the terminal.
    QStringList lines;
    lines << CliEcho::quoted(info.footer.name) + QStringLiteral("  (") + CliEcho::quoted(info.header.id) + QLatin1Char(')');
    lines << QStringLiteral("Started   ") + RecordingText::date(info.header.startedAt) + QStringLiteral(", ") +
                 DurationParser::format(info.footer.duration()) + QStringLiteral(", ") +
                 CliFormat::count(info.footer.summary.messages) + QStringLiteral(" messages, ") +
                 RecordingText::size(info.size);
    lines << QStringLiteral("Broker    ") + CliEcho::quoted(info.header.broker) + QStringLiteral(" as ") +
                 CliEcho::quoted(info.header.clientId);
    lines << QStringLiteral("Project   ") + (project ? CliEcho::quoted(*project) : kNone);
    lines << QStringLiteral("Filters   ") + filters.join(QStringLiteral(", "));
    // Notes and bookmarks get a line only if there are any, whereas the project line is always
    // there.
    if (!info.footer.notes.isEmpty()) lines << QStringLiteral("Notes     ") + CliEcho::quoted(info.footer.notes);
    if (!info.footer.bookmarks.isEmpty()) {
        QStringList marks;
        for (const Bookmark& b : info.footer.bookmarks) {
            marks << CliEcho::quoted(b.label) + QStringLiteral(" at ") + DurationParser::format(b.offset());
        }
        lines << QStringLiteral("Bookmarks ") + marks.join(QStringLiteral(", "));
    }
    lines << QStringLiteral("File      ") + CliEcho::quoted(RecordingArguments::pathOf(library, info));
    // The whole block is one event with line breaks in its text, so the JSON output has one object
    // for it.
    out().event(QStringLiteral("recording"), data, lines.join(QLatin1Char('\n')), OutputLevel::result);

    const QStringList topics = sortedTopics(info);
    // The rate is taken over the whole recording, not over the time the topic was active. 120
    // messages in 60,000,000 microseconds make 60 seconds and a rate of 2. A duration of zero
    // gives a rate of 0 instead of a division by zero.
    const double seconds = double(info.footer.durationMicros) / 1e6;
    for (const QString& topic : topics) {
        const TopicSummary* summary = info.footer.summary.perTopic.find(topic);
        // The topic list and the summaries are separate parts of the footer, so a listed topic may
        // have no summary and is then left out.
        if (!summary) continue;
        const std::optional<std::chrono::microseconds> median = summary->medianInterval();
        const std::optional<QString> kind = RecordingText::mainPayloadKind(*summary);
        // The average is rounded to a whole number: a total of 1,000 over 3 messages gives 333.
        // The median is null where the summary has none.
        const ordered_json topicData{
            {"topic", topic},
            {"messages", summary->count},
            {"rate", seconds > 0 ? double(summary->count) / seconds : 0.0},
            {"medianIntervalMicros", median ? ordered_json(qint64(median->count())) : ordered_json(nullptr)},
            {"averagePayload", summary->count > 0 ? qint64(std::llround(double(summary->payloadTotal) / double(summary->count))) : qint64(0)},
            {"payload", kind ? ordered_json(*kind) : ordered_json(nullptr)},
            {"duplicates", summary->consecutiveDuplicates},
            {"retained", summary->retainedCount},
        };
        // A topic longer than 40 characters is printed in full and shifts the columns after it.
        const QString line = QStringLiteral("  ") + CliEcho::quoted(topic).leftJustified(40) + QLatin1Char(' ') +
                             QString::number(summary->count).rightJustified(9) + QStringLiteral(" msgs  ") +
                             (median ? DurationParser::format(*median) : kNone) + QStringLiteral(" interval  ") +
                             kind.value_or(QString());
        out().event(QStringLiteral("topic"), topicData, line, OutputLevel::result);
    }

    const bool gaps = argResults().flag(QStringLiteral("gaps"));
    const bool duplicates = argResults().flag(QStringLiteral("duplicates"));
    if (gaps || duplicates) {
        // A reader just for the analysis, closed again before anything is printed; the check at
        // the end opens the recording anew.
        std::unique_ptr<RecordingReader> reader = co_await found.library->open(info);
        std::optional<RecordingAnalysis> analysis;
        std::exception_ptr failure;
        try {
            analysis = co_await RecordingAnalyzer::analyze(*reader);
        } catch (...) {
            // Kept for later because a catch block cannot co_await, and the reader has to be
            // closed on this path too.
            failure = std::current_exception();
        }
        co_await reader->close();
        if (failure) std::rethrow_exception(failure);
        // An analysis without a result and without an exception counts as cancelled. Past this
        // line it can be used without asking again.
        if (!analysis) throw StateError(QStringLiteral("The analysis was cancelled."));
        if (gaps) {
            for (const QString& topic : topics) {
                const TopicSummary* summary = info.footer.summary.perTopic.find(topic);
                const std::optional<std::chrono::microseconds> median =
                    summary ? summary->medianInterval() : std::nullopt;
                // A gap counts from ten times the usual interval, but not below the minimum. A
                // median of 200,000 microseconds gives 2,000,000, so 5,000,000 applies; a median
                // of 1,000,000 gives 10,000,000. A topic without a median gets the minimum.
                const qint64 threshold = std::max(median ? qint64(median->count()) * 10 : 0, kMinGapThresholdMicros);
                const TopicAnalysis* topicAnalysis = analysis->topics.find(topic);
                if (!topicAnalysis) continue;
                for (const RecordingGap& gap : topicAnalysis->gaps) {
                    // A gap exactly as long as the threshold is left out, and a lost connection
                    // makes no exception to it.
                    if (gap.lengthMicros <= threshold) continue;
                    const ordered_json gapData{{"topic", topic},
                                               {"startMicros", gap.startMicros},
                                               {"lengthMicros", gap.lengthMicros},
                                               {"connectionLost", gap.connectionLoss}};
                    out().event(QStringLiteral("gap"), gapData,
                                QStringLiteral("  gap  ") + CliEcho::quoted(topic) + QStringLiteral(" at ") + formatMicros(gap.startMicros) +
                                    QStringLiteral(" for ") + formatMicros(gap.lengthMicros) +
                                    (gap.connectionLoss ? QStringLiteral(" (connection lost)") : QString()),
                                OutputLevel::result);
                }
            }
        }
        if (duplicates) {
            for (const QString& topic : topics) {
                const TopicSummary* summary = info.footer.summary.perTopic.find(topic);
                const TopicAnalysis* topicAnalysis = analysis->topics.find(topic);
                // The two numbers have different origins: the first was stored with the recording,
                // the second was just found by the analysis. A missing side counts as 0, and a
                // topic is listed as soon as one of them is above 0.
                const qint64 c = summary ? summary->consecutiveDuplicates : 0;
                const qint64 w = topicAnalysis ? topicAnalysis->within100ms : 0;
                if (c <= 0 && w <= 0) continue;
                out().event(QStringLiteral("duplicates"), ordered_json{{"topic", topic}, {"consecutive", c}, {"within100ms", w}},
                            QStringLiteral("  duplicates  ") + CliEcho::quoted(topic) + QStringLiteral(": ") + QString::number(c) +
                                QStringLiteral(" same as before, ") + QString::number(w) +
                                QStringLiteral(" again within 100 ms"),
                            OutputLevel::result);
            }
        }
    }
    // The counts above are the footer's: every record is read to see that
    // the file holds them.
    const RecordsCheck check = co_await RecordingText::checkAndClose(co_await found.library->open(info));
    // The "done" event goes out before the exception, so the JSON output ends the same way as in a
    // good run, only with the damage and its exit code.
    if (check.damage) {
        ordered_json done{{"damaged", RecordingText::damageData(check, info.footer.summary.messages)},
                          {"exitCode", toInt(CliExitCode::damaged)}};
        out().event(QStringLiteral("done"), done, std::nullopt, OutputLevel::result);
        throw RecordingText::damaged(RecordingArguments::pathOf(library, info), check, info.footer.summary.messages);
    }
    out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt, OutputLevel::result);
    co_return 0;
}
