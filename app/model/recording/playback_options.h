#pragma once

#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_types.h"
#include "app/model/recording/retain_override.h"
#include "app/model/recording/retained_snapshot_mode.h"
#include "app/model/recording/topic_remap.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a recording is replayed: which topics, how fast, which range, gap
// compression, topic rewrites, the snapshot, retain flag, QoS and MQTT 5
// properties of the published messages. The record clamps nothing.
class PlaybackOptions {
public:
    std::optional<QStringList> topics;  // none: every topic
    double speed = 1.0;                 // 0: as fast as the rate limit allows
    bool loop = false;
    std::optional<qint64> rangeStartMicros;
    std::optional<qint64> rangeEndMicros;
    std::optional<qint64> compressGapsOverMicros;
    QList<TopicRemap> remaps;
    RetainedSnapshotMode snapshot = RetainedSnapshotMode::publish;
    RetainOverride retain = RetainOverride::asRecorded;
    std::optional<MqttQos> qos;  // none: as recorded
    bool republishProperties = true;

    // Whether the topic is replayed: every topic when `topics` is none.
    bool plays(const QString& topic) const;
    // The topic after the first remap whose non-empty `from` begins it.
    QString remap(const QString& topic) const;
    PlaybackOptions copy() const { return fromJson(toJson()); }

    // The eleven keys in field order, null where a field is none; "speed"
    // always as a floating-point number.
    ordered_json toJson() const;
    // Absent or null keys read as the defaults. Throws TypeError for a value
    // of the wrong kind, ArgumentError for an unknown enumeration name.
    static PlaybackOptions fromJson(const ordered_json& json);

    bool operator==(const PlaybackOptions&) const = default;
};
