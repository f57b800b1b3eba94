#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"
#include "app/cli/cli_exception.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/recording_info.h"

#include <QString>
#include <optional>

class RecordingLibrary;
class TopicSummary;

// What the recordings commands print of a recording: its information object
// and the small text forms they share.
namespace RecordingText {

// {"id", "name", "startedAt", "durationMicros", "messages", "size", "origin",
//  "project", "filters", "file"}
ordered_json information(const RecordingLibrary& library, const RecordingInfo& info);
// The footer's project name, else the header's.
std::optional<QString> projectOf(const RecordingInfo& info);
// "1.5 MB" from 1,048,576 bytes on, else "0.5 KB".
QString size(qint64 bytes);
// Local time as "yyyy-MM-dd HH:mm".
QString date(const DateTime& time);
// The payload kind with the highest count, the first of equal counts; none
// when no kind has a message.
std::optional<QString> mainPayloadKind(const TopicSummary& summary);

// The second paragraph of the description of every command that reads a
// recording's messages: the exit code of a damaged recording.
extern const QString kDamagedHelp;
// {"readable", "messages", "stoppedAt", "end"}: what a check of a damaged
// recording found, beside the messages its footer counts.
ordered_json damageData(const RecordsCheck& check, qint64 claimed);
// The warning, with exit code 9, for a recording whose records stop short of
// their end: "Warning: <path> is damaged: only <n> of its <m> messages can be
// read, its records stop at byte <p> of <e>."
CliException damaged(const QString& path, const RecordsCheck& check, qint64 claimed);
// The check of an open recording, closing it in any case.
QCoro::Task<RecordsCheck> checkAndClose(std::unique_ptr<RecordingReader> reader);

}  // namespace RecordingText
