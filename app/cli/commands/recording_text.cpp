/*
 * Turns what is known of a recording into output: a JSON object, short texts for size and date,
 * and the wording for a damaged file. The functions keep no state between calls. For damage,
 * checkAndClose reads the records first, and its result is then handed to damageData for JSON or
 * to damaged for the exception, together with the message count the caller takes from the footer.
 */
#include "app/cli/commands/recording_text.h"

#include "app/cli/cli_format.h"
#include "app/cli/recording_arguments.h"
#include "app/common/utils/cli_echo.h"
#include "app/recorder/format/recording_summary.h"
#include "app/recorder/storage/recording_library.h"

#include <exception>

namespace RecordingText {

std::optional<QString> projectOf(const RecordingInfo& info) {
    if (info.footer.projectName) return info.footer.projectName;
    return info.header.projectName;
}

ordered_json information(const RecordingLibrary& library, const RecordingInfo& info) {
    ordered_json filters = ordered_json::array();
    for (const RecorderFilter& f : info.header.filters) {
        // An excluding filter gets a leading minus, so excluding a/b is listed as "-a/b" and
        // including it as "a/b".
        filters.push_back((f.exclude ? QStringLiteral("-") : QString()) + f.filter);
    }
    // A recording without a project name still gets the "project" key, with JSON null as its
    // value.
    const std::optional<QString> project = projectOf(info);
    return ordered_json{
        {"id", info.header.id},
        {"name", info.footer.name},
        {"startedAt", info.header.startedAt.toIso8601String()},
        {"durationMicros", info.footer.durationMicros},
        {"messages", info.footer.summary.messages},
        {"size", info.size},
        {"origin", kRecordingOriginNames.name(info.header.origin)},
        {"project", project ? ordered_json(*project) : ordered_json(nullptr)},
        {"filters", filters},
        {"file", RecordingArguments::pathOf(library, info)},
    };
}

QString size(qint64 bytes) {
    // 1572864 bytes give "1.5 MB" and 512 bytes give "0.5 KB"; one byte below the limit still
    // prints as "1024.0 KB".
    if (bytes >= 1048576) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString date(const DateTime& time) { return time.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

std::optional<QString> mainPayloadKind(const TopicSummary& summary) {
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (const auto& [kind, count] : summary.kinds) {
        // Starting from 0 with a strict comparison keeps out kinds with no messages, and of the
        // counts 3, 5, 5 the second entry wins.
        if (count > bestCount) {
            best = kind;
            bestCount = count;
        }
    }
    return best;
}

const QString kDamagedHelp = QStringLiteral(
    "\n\nA damaged recording is read up to the damage; a warning then names the file and where its records stop, "
    "and the command ends with exit code 9.");

ordered_json damageData(const RecordsCheck& check, qint64 claimed) {
    return ordered_json{{"readable", check.messages},
                        {"messages", claimed},
                        {"stoppedAt", check.damage ? check.damage->position : qint64(0)},
                        {"end", check.damage ? check.damage->end : qint64(0)}};
}

CliException damaged(const QString& path, const RecordsCheck& check, qint64 claimed) {
    const qint64 stoppedAt = check.damage ? check.damage->position : 0;
    const qint64 end = check.damage ? check.damage->end : 0;
    // The texts go into one arg call, which fills all places in a single pass, so a "%2" inside
    // the path is not taken for a place marker.
    return CliException(CliExitCode::damaged,
                        QStringLiteral("Warning: %1 is damaged: only %2 of its %3 messages can be read, its records stop at byte %4 of %5.")
                            .arg(CliEcho::quoted(path), CliFormat::count(check.messages), CliFormat::count(claimed),
                                 QString::number(stoppedAt), QString::number(end)));
}

QCoro::Task<RecordsCheck> checkAndClose(std::unique_ptr<RecordingReader> reader) {
    RecordsCheck result;
    std::exception_ptr failure;
    try {
        result = co_await reader->check();
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is kept, the reader closed
        // below, and the exception thrown again after that.
        failure = std::current_exception();
    }
    co_await reader->close();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

}  // namespace RecordingText
