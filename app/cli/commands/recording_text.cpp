#include "app/cli/commands/recording_text.h"

#include "app/cli/recording_arguments.h"
#include "app/recorder/format/recording_summary.h"
#include "app/recorder/storage/recording_library.h"

namespace RecordingText {

std::optional<QString> projectOf(const RecordingInfo& info) {
    if (info.footer.projectName) return info.footer.projectName;
    return info.header.projectName;
}

ordered_json information(const RecordingLibrary& library, const RecordingInfo& info) {
    ordered_json filters = ordered_json::array();
    for (const RecorderFilter& f : info.header.filters) {
        filters.push_back((f.exclude ? QStringLiteral("-") : QString()) + f.filter);
    }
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
    if (bytes >= 1048576) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString date(const DateTime& time) { return time.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

std::optional<QString> mainPayloadKind(const TopicSummary& summary) {
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (const auto& [kind, count] : summary.kinds) {
        if (count > bestCount) {
            best = kind;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace RecordingText
