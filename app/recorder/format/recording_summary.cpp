#include "app/recorder/format/recording_summary.h"

#include "app/common/utils/json_read.h"
#include "app/recorder/format/interval_histogram.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <cmath>

namespace {

// A number that must be there; null stands for its default (older files
// wrote values JSON could not hold as null).
qint64 requiredCount(const ordered_json& object, const char* key) {
    if (!object.contains(key)) json_read::requireInteger(object, key);  // throws: missing
    return json_read::optionalInteger(object, key).value_or(0);
}

double requiredReal(const ordered_json& object, const char* key) {
    if (!object.contains(key)) json_read::requireInteger(object, key);  // throws: missing
    const std::optional<double> value = json_read::optionalNumber(object, key);
    return value && std::isfinite(*value) ? *value : 0.0;
}

std::optional<double> optionalReal(const ordered_json& object, const char* key) {
    const std::optional<double> value = json_read::optionalNumber(object, key);
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Written as a JSON number only when finite; JSON has no other.
ordered_json realOrNull(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

ordered_json countsToJson(const InsertionOrderedMap<qint64>& counts) {
    ordered_json json = ordered_json::object();
    for (const auto& [key, count] : counts) json[key.toStdString()] = count;
    return json;
}

InsertionOrderedMap<qint64> countsFromJson(const ordered_json& object, const char* key) {
    const ordered_json* value = json_read::find(object, key);
    if (!value || !value->is_object()) {
        throw TypeError(QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
    }
    InsertionOrderedMap<qint64> counts;
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
            throw TypeError(QStringLiteral("the counts in \"%1\" must be integers").arg(QLatin1String(key)));
        }
        counts.insert(QString::fromStdString(it.key()), it->get<qint64>());
    }
    return counts;
}

}  // namespace

TopicSummary::TopicSummary() : histogram(IntervalHistogram::kBuckets, 0) {}

std::optional<std::chrono::microseconds> TopicSummary::medianInterval() const {
    if (count < 2) return std::nullopt;
    const qint64 half = count / 2;
    qint64 sum = 0;
    int bucket = -1;
    for (int i = 0; i < histogram.size(); ++i) {
        sum += histogram[i];
        if (sum >= half) {
            bucket = i;
            break;
        }
    }
    if (bucket < 0) return std::nullopt;
    double lo = IntervalHistogram::lowerBoundMs(bucket);
    double hi = IntervalHistogram::upperBoundMs(bucket);
    if (intervalMinMicros) lo = std::max(lo, double(*intervalMinMicros) / 1000.0);
    if (intervalMaxMicros) hi = std::min(hi, double(*intervalMaxMicros) / 1000.0);
    const double estimate = lo > 0 ? std::sqrt(lo * hi) : hi / 2;
    return std::chrono::microseconds(std::llround(estimate * 1000.0));
}

ordered_json TopicSummary::toJson() const {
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
    json["numericSum"] = std::isfinite(numericSum) ? numericSum : 0.0;
    json["numericCount"] = numericCount;
    json["consecutiveDuplicates"] = consecutiveDuplicates;
    json["peakRatePerSecond"] = peakRatePerSecond;
    return json;
}

TopicSummary TopicSummary::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A topic summary");
    TopicSummary t;
    t.count = requiredCount(json, "count");
    t.firstOffsetMicros = requiredCount(json, "firstOffsetMicros");
    t.lastOffsetMicros = requiredCount(json, "lastOffsetMicros");
    t.retainedCount = requiredCount(json, "retainedCount");
    t.snapshotCount = requiredCount(json, "snapshotCount");
    t.truncatedCount = requiredCount(json, "truncatedCount");
    t.payloadMin = requiredCount(json, "payloadMin");
    t.payloadMax = requiredCount(json, "payloadMax");
    t.payloadTotal = requiredCount(json, "payloadTotal");
    t.kinds = countsFromJson(json, "kinds");
    t.intervalMinMicros = json_read::optionalInteger(json, "intervalMinMicros");
    t.intervalMaxMicros = json_read::optionalInteger(json, "intervalMaxMicros");
    t.intervalSumMicros = requiredCount(json, "intervalSumMicros");
    const ordered_json* buckets = json_read::find(json, "histogram");
    if (!buckets || !buckets->is_array()) throw TypeError(QStringLiteral("\"histogram\" must be an array"));
    t.histogram.clear();
    for (const ordered_json& b : *buckets) {
        ordered_json holder = ordered_json::object();
        holder["histogram"] = b;
        t.histogram.append(json_read::optionalInteger(holder, "histogram").value_or(0));
    }
    t.numericMin = optionalReal(json, "numericMin");
    t.numericMax = optionalReal(json, "numericMax");
    t.numericSum = requiredReal(json, "numericSum");
    t.numericCount = requiredCount(json, "numericCount");
    t.consecutiveDuplicates = requiredCount(json, "consecutiveDuplicates");
    t.peakRatePerSecond = requiredCount(json, "peakRatePerSecond");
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
    s.markers = countsFromJson(json, "markers");
    const ordered_json* topics = json_read::find(json, "perTopic");
    if (!topics || !topics->is_object()) throw TypeError(QStringLiteral("\"perTopic\" must be an object"));
    for (auto it = topics->begin(); it != topics->end(); ++it) {
        s.perTopic.insert(QString::fromStdString(it.key()), TopicSummary::fromJson(*it));
    }
    return s;
}
