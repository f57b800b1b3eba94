#pragma once

#include "app/common/utils/json_qt.h"
#include "app/model/recording/flight_recorder_options.h"
#include "app/messages/message_condition.h"
#include "app/model/recording/recorder_filter.h"
#include "app/model/recording/recorder_mode.h"

#include <QList>
#include <QString>
#include <optional>

// What one recording takes and when it starts, stops or saves. Built once
// (by a dialog, the command line or from JSON) and read afterwards; a copy
// goes through the JSON form. In flight-recorder mode the start and stop
// settings and limits have no effect.
class RecorderConfig {
public:
    static constexpr qint64 kDefaultMaxBytes = 1'073'741'824;  // 1 GiB

    QString name;
    QList<RecorderFilter> filters;
    RecorderMode mode = RecorderMode::normal;
    std::optional<MessageCondition> startWhen;
    qint64 preRollSeconds = 0;
    std::optional<qint64> durationSeconds;
    std::optional<qint64> maxMessages;
    qint64 maxBytes = kDefaultMaxBytes;
    std::optional<MessageCondition> stopWhen;
    qint64 postRollSeconds = 0;
    std::optional<FlightRecorderOptions> flight;  // none: the defaults
    std::optional<qint64> maxPayloadBytes;
    bool recordRetainedSnapshot = true;

    // The include filters and the exclude filters, each in list order.
    QList<RecorderFilter> includes() const;
    QList<RecorderFilter> excludes() const;

    // The thirteen keys in field order, null where a field is none.
    ordered_json toJson() const;
    // "name" and "filters" are required; other absent or null keys read as
    // the defaults. Throws TypeError for a missing required key or a value
    // of the wrong kind, ArgumentError for an unknown enumeration name.
    static RecorderConfig fromJson(const ordered_json& json);
    RecorderConfig copy() const { return fromJson(toJson()); }

    bool operator==(const RecorderConfig&) const = default;
};
