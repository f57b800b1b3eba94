#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_types.h"
#include "app/model/recording/recorder_filter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a recording was made.
enum class RecordingOrigin { live, flightRecorder, viewerBuffer, edit, import };

inline constexpr EnumNames<RecordingOrigin, 5> kRecordingOriginNames({{
    {RecordingOrigin::live, "live"},
    {RecordingOrigin::flightRecorder, "flightRecorder"},
    {RecordingOrigin::viewerBuffer, "viewerBuffer"},
    {RecordingOrigin::edit, "edit"},
    {RecordingOrigin::import, "import"},
}});

// Where a recording's traffic came from: the JSON object of a recording
// file's start block.
class RecordingHeader {
public:
    RecordingHeader() = default;
    RecordingHeader(QString appVersion, QString broker, QString clientId, QList<RecorderFilter> filters, QString id,
                    MqttProtocolVersion protocol, DateTime startedAt, RecordingOrigin origin = RecordingOrigin::live,
                    std::optional<QString> projectName = std::nullopt, QStringList sourceRecordingIds = {});

    QString id;
    DateTime startedAt;  // the time at which offset 0 lies
    QList<RecorderFilter> filters;
    QString broker;
    MqttProtocolVersion protocol = MqttProtocolVersion::v5;
    QString clientId;
    std::optional<QString> projectName;
    QString appVersion;
    RecordingOrigin origin = RecordingOrigin::live;
    QStringList sourceRecordingIds;

    // {"id", "startedAt", "filters", "broker", "protocol", "clientId",
    //  "projectName", "appVersion", "origin", "sourceRecordingIds"}
    ordered_json toJson() const;
    // Throws TypeError for a missing required key or a value of the wrong
    // kind, ArgumentError for an unknown protocol or origin, FormatException
    // for a time that is not ISO-8601.
    static RecordingHeader fromJson(const ordered_json& json);

    RecordingHeader copy() const { return fromJson(toJson()); }

    bool operator==(const RecordingHeader&) const = default;
};
