#pragma once

#include "app/common/utils/json_qt.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recording_summary.h"
#include "app/recorder/format/seek_entry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The JSON object of a finished recording's footer record: its name, notes,
// bookmarks, topic list, seek index and summary.
class RecordingFooter {
public:
    RecordingFooter() = default;
    RecordingFooter(qint64 durationMicros, QString name, bool recovered) :
        name(std::move(name)), durationMicros(durationMicros), recovered(recovered) {}

    QString name;
    QString notes;
    qint64 durationMicros = 0;
    bool recovered = false;
    QList<Bookmark> bookmarks;
    std::optional<QString> projectName;
    QStringList topics;  // by topic index
    RecordingSummary summary;
    QList<SeekEntry> seekIndex;  // by message index

    std::chrono::microseconds duration() const { return std::chrono::microseconds(durationMicros); }

    // {"name", "notes", "durationMicros", "recovered", "bookmarks",
    //  "projectName", "topics", "summary", "seekIndex"}
    ordered_json toJson() const;
    // "name" and "durationMicros" are required; the rest read as their
    // defaults when absent or null. Throws TypeError otherwise.
    static RecordingFooter fromJson(const ordered_json& json);

    bool operator==(const RecordingFooter&) const = default;
};
