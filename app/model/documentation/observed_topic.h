#pragma once

// What a discovery observed on a documented node or a new topic, and the
// settings of a discovery, with their JSON forms.

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_description.h"
#include "app/model/recording/recorder_filter.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class JsonSink;

enum class DiscoverySource { live, recording, buffer };
inline constexpr EnumNames<DiscoverySource, 3> kDiscoverySourceNames({{
    {DiscoverySource::live, "live"},
    {DiscoverySource::recording, "recording"},
    {DiscoverySource::buffer, "buffer"},
}});

enum class DiscoveryStop { duration, messages, manual };
inline constexpr EnumNames<DiscoveryStop, 3> kDiscoveryStopNames({{
    {DiscoveryStop::duration, "duration"},
    {DiscoveryStop::messages, "messages"},
    {DiscoveryStop::manual, "manual"},
}});

// The timing of the messages other than the retained snapshot.
class ObservedInterval {
public:
    IntervalKind kind = IntervalKind::unknown;
    std::optional<qint64> medianMs;  // the interval values are none when none was measured
    std::optional<qint64> p10Ms;
    std::optional<qint64> p90Ms;
    std::optional<qint64> minMs;
    std::optional<qint64> maxMs;
    double rate = 0;  // messages per second over the observation

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static ObservedInterval fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static ObservedInterval readJson(const View& json);

    bool operator==(const ObservedInterval&) const = default;
};

class ObservedTopic {
public:
    ObservedTopic(DiscoverySource source, std::optional<QString> sourceName, DateTime from, DateTime to)
        : source(source), sourceName(std::move(sourceName)), from(from), to(to) {}

    DiscoverySource source;
    std::optional<QString> sourceName;  // the recording's name
    DateTime from;
    DateTime to;
    qint64 messages = 0;
    qint64 instanceCount = 0;
    QStringList instances;  // sorted, at most the first 200
    InsertionOrderedMap<QStringList> parameterValues;
    std::optional<DateTime> firstSeen;
    std::optional<DateTime> lastSeen;
    // QoS level to count, in the order the levels were first counted.
    std::vector<std::pair<qint64, qint64>> qosCounts;
    qint64 retainedSnapshot = 0;
    qint64 retainedLive = 0;
    ObservedInterval interval;
    qint64 sizeMin = 0;
    qint64 sizeMax = 0;
    double sizeAverage = 0;
    InsertionOrderedMap<qint64> formats;  // PayloadFormat name to count
    std::optional<double> numericMin;
    std::optional<double> numericMax;
    std::optional<SchemaNode> schema;
    InsertionOrderedMap<double> fieldPresence;  // schema path to share 0…1
    InsertionOrderedMap<qint64> userPropertyKeys;
    InsertionOrderedMap<qint64> contentTypes;
    std::optional<QString> lastPayload;
    std::optional<QString> lastTopic;
    std::optional<DateTime> lastPayloadAt;

    // The QoS level with the highest count (the first counted on a tie), or
    // none without counts.
    std::optional<qint64> mainQos() const;
    // The format with the highest count (the first counted on a tie); unknown
    // without counts or when the winner is no format name.
    PayloadFormat mainFormat() const;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static ObservedTopic fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static ObservedTopic readJson(const View& json);

    bool operator==(const ObservedTopic&) const = default;
};

class DiscoverySettings {
public:
    std::vector<RecorderFilter> filters;
    DiscoveryStop stop = DiscoveryStop::duration;
    qint64 durationSeconds = 300;
    qint64 maxMessages = 100000;
    bool detectTemplates = true;
    bool inferSchemas = true;
    bool keepExamples = true;
    bool ignoreSys = true;

    // An independent copy, through the JSON form.
    DiscoverySettings copy() const { return fromJson(toJson()); }

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static DiscoverySettings fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static DiscoverySettings readJson(const View& json);

    bool operator==(const DiscoverySettings&) const = default;
};
