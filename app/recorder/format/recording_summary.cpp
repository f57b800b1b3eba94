/*
 * Turns the statistics of a recording and its topics into JSON and back, and estimates a topic's
 * median message interval from its histogram. A RecordingSummary nests one TopicSummary object per
 * topic under "perTopic". On reading, a topic object is walked once into an array of pointers
 * indexed by TopicField, and the typed readers then take their values from that array. An absent
 * required number throws while a null one falls back to a default, so the readers keep the two
 * cases apart. The pointers refer into the JSON being read, which has to outlive them.
 */
#include "app/recorder/format/recording_summary.h"

#include "app/common/utils/json_read.h"
#include "app/recorder/format/interval_histogram.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// The members of a topic summary, in the order toJson writes them.
enum TopicField : std::size_t {
    // The values index both kTopicFieldNames and the array topicFields returns, so a new member
    // needs its enumerator and its name at the same position.
    countField,
    firstOffsetField,
    lastOffsetField,
    retainedField,
    snapshotField,
    truncatedField,
    payloadMinField,
    payloadMaxField,
    payloadTotalField,
    kindsField,
    intervalMinField,
    intervalMaxField,
    intervalSumField,
    histogramField,
    numericMinField,
    numericMaxField,
    numericSumField,
    numericCountField,
    duplicatesField,
    peakRateField,
    // Doubles as the "not recognised" value while topicFields matches a key.
    topicFieldCount
};

constexpr std::array<const char*, topicFieldCount> kTopicFieldNames{
    "count", "firstOffsetMicros", "lastOffsetMicros", "retainedCount", "snapshotCount",
    "truncatedCount", "payloadMin", "payloadMax", "payloadTotal", "kinds",
    "intervalMinMicros", "intervalMaxMicros", "intervalSumMicros", "histogram", "numericMin",
    "numericMax", "numericSum", "numericCount", "consecutiveDuplicates", "peakRatePerSecond"};

// Each known member of a topic summary (null ones too; nullptr: absent),
// found in one walk over the object. A footer holds one summary per topic,
// so looking each key up by name would cost a scan of the members per key;
// the walk expects the written order and compares once per member then.
std::array<const ordered_json*, topicFieldCount> topicFields(const ordered_json& json) {
    std::array<const ordered_json*, topicFieldCount> fields{};
    std::size_t expected = 0;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        // The bound check comes first because expected reaches topicFieldCount once the last
        // member has matched. If "kinds" is absent, expected is still 9 when "intervalMinMicros"
        // arrives: the comparison fails, the loop below finds 10, and expected moves on to 11, so
        // the following keys match at the first try again.
        std::size_t field = expected < topicFieldCount && key == kTopicFieldNames[expected] ? expected : topicFieldCount;
        for (std::size_t f = 0; field == topicFieldCount && f < topicFieldCount; ++f) {
            if (key == kTopicFieldNames[f]) field = f;
        }
        if (field == topicFieldCount) continue;  // a member this version does not know
        fields[field] = &*it;
        expected = field + 1;
    }
    return fields;
}

// Borrows json_read's own error for a missing integer. The abort keeps the noreturn promise should
// that call ever come back.
[[noreturn]] void missingNumber(const char* key) {
    json_read::requireInteger(ordered_json::object(), key);  // throws: missing
    std::abort();
}

// A number that must be there; null stands for its default (older files
// wrote values JSON could not hold as null).
qint64 requiredCount(const ordered_json* value, const char* key) {
    if (!value) missingNumber(key);
    return json_read::integerOrNone(value, key).value_or(0);
}

// A failed lookup becomes nullptr and throws, whereas a JSON null is found and reads as 0.
qint64 requiredCount(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    return requiredCount(it == object.end() ? nullptr : &*it, key);
}

double requiredReal(const ordered_json* value, const char* key) {
    if (!value) missingNumber(key);
    const std::optional<double> number = json_read::numberOrNone(value, key);
    // A null and a non-finite number both end as 0.0, since the plain double has no way to say it
    // is unset.
    return number && std::isfinite(*number) ? *number : 0.0;
}

std::optional<double> optionalReal(const ordered_json* value, const char* key) {
    const std::optional<double> number = json_read::numberOrNone(value, key);
    // Becomes none rather than 0.0, which would pass for an observed minimum or maximum.
    if (number && !std::isfinite(*number)) return std::nullopt;
    return number;
}

// Written as a JSON number only when finite; JSON has no other.
ordered_json realOrNull(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

// Both containers keep insertion order, so the counts are written in the map's order and
// countsFromJson restores it.
ordered_json countsToJson(const InsertionOrderedMap<qint64>& counts) {
    ordered_json json = ordered_json::object();
    for (const auto& [key, count] : counts) json[key.toStdString()] = count;
    return json;
}

InsertionOrderedMap<qint64> countsFromJson(const ordered_json* value, const char* key) {
    if (!value || !value->is_object()) {
        throw TypeError(QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
    }
    InsertionOrderedMap<qint64> counts;
    for (auto it = value->begin(); it != value->end(); ++it) {
        // Non-negative integers may be held as unsigned 64-bit values, and those above the signed
        // range would come out wrong from get<qint64>: 9223372036854775807 passes,
        // 9223372036854775808 throws. A null count or a real such as 3.0 throws as well, unlike
        // the null that requiredCount accepts.
        if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
            throw TypeError(QStringLiteral("the counts in \"%1\" must be integers").arg(QLatin1String(key)));
        }
        counts.insert(QString::fromStdString(it.key()), it->get<qint64>());
    }
    return counts;
}

}  // namespace

// One zero per bucket, so a topic without intervals still writes a full histogram.
TopicSummary::TopicSummary() : histogram(IntervalHistogram::kBuckets, 0) {}

std::optional<std::chrono::microseconds> TopicSummary::medianInterval() const {
    if (count < 2) return std::nullopt;
    // The n messages have n - 1 intervals between them, and n / 2 is the rank of their median, the
    // lower one when there are two. Five messages give four intervals and rank 2; four give three
    // intervals and also rank 2. From two messages on the rank is at least 1, so leading empty
    // buckets cannot match.
    const qint64 half = count / 2;
    qint64 sum = 0;
    int bucket = -1;
    for (int i = 0; i < histogram.size(); ++i) {
        sum += histogram[i];
        // With a count of 4 and buckets 1, 2, 0 the running sum goes 1, 3 and stops at bucket 1.
        if (sum >= half) {
            bucket = i;
            break;
        }
    }
    // The histogram held fewer entries than the rank, for example only zeros.
    if (bucket < 0) return std::nullopt;
    double lo = IntervalHistogram::lowerBoundMs(bucket);
    double hi = IntervalHistogram::upperBoundMs(bucket);
    // The observed extremes are in microseconds and the bucket bounds in milliseconds, hence the
    // division.
    if (intervalMinMicros) lo = std::max(lo, double(*intervalMinMicros) / 1000.0);
    if (intervalMaxMicros) hi = std::min(hi, double(*intervalMaxMicros) / 1000.0);
    // The geometric mean suits bounds that lie a factor apart: 4 ms and 9 ms give 6 ms, returned
    // as 6000 microseconds. With a lower bound of 0 it would always be 0, so half the upper bound
    // is taken instead: 0 and 1 ms give 500 microseconds.
    const double estimate = lo > 0 ? std::sqrt(lo * hi) : hi / 2;
    return std::chrono::microseconds(std::llround(estimate * 1000.0));
}

ordered_json TopicSummary::toJson() const {
    // Keep the assignments in TopicField order. Another order still reads back correctly, but
    // topicFields then has to search the names for the keys that moved.
    ordered_json json = ordered_json::object();
    json["count"] = count;
    json["firstOffsetMicros"] = firstOffsetMicros;
    json["lastOffsetMicros"] = lastOffsetMicros;
    json["retainedCount"] = retainedCount;
    json["snapshotCount"] = snapshotCount;
    json["truncatedCount"] = truncatedCount;
    json["payloadMin"] = payloadMin;
    json["payloadMax"] = payloadMax;
    json["payloadTotal"] = payloadTotal;
    json["kinds"] = countsToJson(kinds);
    json["intervalMinMicros"] = intervalMinMicros;
    json["intervalMaxMicros"] = intervalMaxMicros;
    json["intervalSumMicros"] = intervalSumMicros;
    ordered_json buckets = ordered_json::array();
    for (qint64 b : histogram) buckets.push_back(b);
    json["histogram"] = std::move(buckets);
    json["numericMin"] = realOrNull(numericMin);
    json["numericMax"] = realOrNull(numericMax);
    // requiredReal would read a non-finite sum as 0.0 too, so writing 0.0 gives the same result
    // after a round trip.
    json["numericSum"] = std::isfinite(numericSum) ? numericSum : 0.0;
    json["numericCount"] = numericCount;
    json["consecutiveDuplicates"] = consecutiveDuplicates;
    json["peakRatePerSecond"] = peakRatePerSecond;
    return json;
}

TopicSummary TopicSummary::fromJson(const ordered_json& json) {
    // Has to come before the walk, which asks its iterators for keys, and only objects have those.
    json_read::requireObject(json, "A topic summary");
    const std::array<const ordered_json*, topicFieldCount> f = topicFields(json);
    auto name = [](TopicField field) { return kTopicFieldNames[field]; };
    TopicSummary t;
    t.count = requiredCount(f[countField], name(countField));
    t.firstOffsetMicros = requiredCount(f[firstOffsetField], name(firstOffsetField));
    t.lastOffsetMicros = requiredCount(f[lastOffsetField], name(lastOffsetField));
    t.retainedCount = requiredCount(f[retainedField], name(retainedField));
    t.snapshotCount = requiredCount(f[snapshotField], name(snapshotField));
    t.truncatedCount = requiredCount(f[truncatedField], name(truncatedField));
    t.payloadMin = requiredCount(f[payloadMinField], name(payloadMinField));
    t.payloadMax = requiredCount(f[payloadMaxField], name(payloadMaxField));
    t.payloadTotal = requiredCount(f[payloadTotalField], name(payloadTotalField));
    t.kinds = countsFromJson(f[kindsField], name(kindsField));
    t.intervalMinMicros = json_read::integerOrNone(f[intervalMinField], name(intervalMinField));
    t.intervalMaxMicros = json_read::integerOrNone(f[intervalMaxField], name(intervalMaxField));
    t.intervalSumMicros = requiredCount(f[intervalSumField], name(intervalSumField));
    const ordered_json* buckets = f[histogramField];
    if (!buckets || !buckets->is_array()) throw TypeError(QStringLiteral("\"histogram\" must be an array"));
    // The constructor has already filled in zeros. Without the clear, the values read would land
    // behind them and in the wrong buckets.
    t.histogram.clear();
    t.histogram.reserve(qsizetype(buckets->size()));
    // A null entry still takes its place as 0, so the later buckets keep their positions.
    for (const ordered_json& b : *buckets) t.histogram.append(json_read::integerOrNone(&b, "histogram").value_or(0));
    t.numericMin = optionalReal(f[numericMinField], name(numericMinField));
    t.numericMax = optionalReal(f[numericMaxField], name(numericMaxField));
    t.numericSum = requiredReal(f[numericSumField], name(numericSumField));
    t.numericCount = requiredCount(f[numericCountField], name(numericCountField));
    t.consecutiveDuplicates = requiredCount(f[duplicatesField], name(duplicatesField));
    t.peakRatePerSecond = requiredCount(f[peakRateField], name(peakRateField));
    return t;
}

ordered_json RecordingSummary::toJson() const {
    ordered_json json = ordered_json::object();
    json["messages"] = messages;
    json["payloadBytes"] = payloadBytes;
    json["peakRatePerSecond"] = peakRatePerSecond;
    json["markers"] = countsToJson(markers);
    ordered_json topics = ordered_json::object();
    for (const auto& [topic, summary] : perTopic) topics[topic.toStdString()] = summary.toJson();
    json["perTopic"] = std::move(topics);
    return json;
}

RecordingSummary RecordingSummary::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A recording summary");
    RecordingSummary s;
    s.messages = requiredCount(json, "messages");
    s.payloadBytes = requiredCount(json, "payloadBytes");
    s.peakRatePerSecond = requiredCount(json, "peakRatePerSecond");
    const auto markers = json.find("markers");
    // An absent and a null "markers" both arrive as nullptr and throw the same TypeError.
    s.markers = countsFromJson(markers == json.end() || markers->is_null() ? nullptr : &*markers, "markers");
    const ordered_json* topics = json_read::find(json, "perTopic");
    if (!topics || !topics->is_object()) throw TypeError(QStringLiteral("\"perTopic\" must be an object"));
    for (auto it = topics->begin(); it != topics->end(); ++it) {
        // An error in one topic ends the whole read; no partly filled summary is returned.
        s.perTopic.insert(QString::fromStdString(it.key()), TopicSummary::fromJson(*it));
    }
    return s;
}
