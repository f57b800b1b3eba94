#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"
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

}  // namespace RecordingText
