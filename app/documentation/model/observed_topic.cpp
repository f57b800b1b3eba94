/*
 * Converts what was observed about a topic, its timing figures and the settings of a discovery run
 * to JSON and back, and picks the most frequent QoS level and payload format from the stored
 * counts. The writers emit members in a fixed order, and the readers check that they got an object
 * before filling a record member by member, so the two sides must change together. ObservedTopic
 * nests an ObservedInterval and, when present, a schema node, which do their own conversion. A bad
 * value throws before a record is returned, so callers do not see a half-read one.
 */
#include "app/documentation/model/observed_topic.h"

#include "app/common/utils/json_object_builder.h"
#include "app/common/utils/utf8_string.h"
#include "app/documentation/model/doc_json.h"

#include <charconv>

using namespace doc_json;

// -------------------------------------------------------- ObservedInterval

ordered_json ObservedInterval::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "kind", kIntervalKindNames.name(kind));
    // An unset figure is written as null, which keeps it distinct from a measured 0.
    put(j, "medianMs", integerOrNull(medianMs));
    put(j, "p10Ms", integerOrNull(p10Ms));
    put(j, "p90Ms", integerOrNull(p90Ms));
    put(j, "minMs", integerOrNull(minMs));
    put(j, "maxMs", integerOrNull(maxMs));
    put(j, "rate", rate);
    return j;
}

ObservedInterval ObservedInterval::fromJson(const ordered_json& json) {
    object(json, "An observed interval");
    ObservedInterval i;
    i.kind = enumValue(json, "kind", kIntervalKindNames, IntervalKind::unknown);
    i.medianMs = optionalInteger(json, "medianMs");
    i.p10Ms = optionalInteger(json, "p10Ms");
    i.p90Ms = optionalInteger(json, "p90Ms");
    i.minMs = optionalInteger(json, "minMs");
    i.maxMs = optionalInteger(json, "maxMs");
    // Unlike the figures above, the rate is not optional, so input without it reads the same as
    // input with 0.
    i.rate = real(json, "rate", 0);
    return i;
}

// ----------------------------------------------------------- ObservedTopic

std::optional<qint64> ObservedTopic::mainQos() const {
    // One pass keeps the level with the highest count. The !best test takes the first entry
    // whatever its count, so the result is empty only when there are no counts. The strict >
    // leaves ties with the earlier entry: counts (0, 5), (1, 8), (2, 8) give level 1.
    std::optional<qint64> best;
    qint64 bestCount = 0;
    for (const auto& [level, count] : qosCounts) {
        if (!best || count > bestCount) {
            best = level;
            bestCount = count;
        }
    }
    return best;
}

PayloadFormat ObservedTopic::mainFormat() const {
    // Chooses as mainQos does, ties included. `best` points at a name held in the map, so
    // iterating over formats has to yield references to stored entries, not temporaries.
    const QString* best = nullptr;
    qint64 bestCount = 0;
    for (const auto& [name, count] : formats) {
        if (!best || count > bestCount) {
            best = &name;
            bestCount = count;
        }
    }
    if (!best) return PayloadFormat::unknown;
    // The counts reader accepts any text as a key, so formats can hold a name that the table
    // lacks. It ends up as unknown here and not as an error.
    return kPayloadFormatNames.fromName(*best).value_or(PayloadFormat::unknown);
}

ordered_json ObservedTopic::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "source", kDiscoverySourceNames.name(source));
    put(j, "sourceName", textOrNull(sourceName));
    put(j, "from", from.toIso8601String());
    put(j, "to", to.toIso8601String());
    put(j, "messages", std::int64_t(messages));
    put(j, "instanceCount", std::int64_t(instanceCount));
    put(j, "instances", textArray(instances));
    {
        JsonObjectBuilder values(std::size_t(parameterValues.size()));
        for (const auto& [name, list] : parameterValues) values.set(utf8String(name), textArray(list));
        put(j, "parameterValues", values.take());
    }
    put(j, "firstSeen", timeOrNull(firstSeen));
    put(j, "lastSeen", timeOrNull(lastSeen));
    {
        JsonObjectBuilder qos(qosCounts.size());
        // JSON keys are texts, so level 1 is written as "1"; fromJson parses it back into a
        // number.
        for (const auto& [level, count] : qosCounts) qos.set(std::to_string(level), std::int64_t(count));
        put(j, "qosCounts", qos.take());
    }
    put(j, "retainedSnapshot", std::int64_t(retainedSnapshot));
    put(j, "retainedLive", std::int64_t(retainedLive));
    put(j, "interval", interval.toJson());
    put(j, "sizeMin", std::int64_t(sizeMin));
    put(j, "sizeMax", std::int64_t(sizeMax));
    put(j, "sizeAverage", sizeAverage);
    put(j, "formats", countObject(formats));
    put(j, "numericMin", realOrNull(numericMin));
    put(j, "numericMax", realOrNull(numericMax));
    put(j, "schema", schema ? schema->toJson() : ordered_json(nullptr));
    {
        JsonObjectBuilder presence(std::size_t(fieldPresence.size()));
        for (const auto& [path, share] : fieldPresence) presence.set(path.toStdString(), share);
        put(j, "fieldPresence", presence.take());
    }
    put(j, "userPropertyKeys", countObject(userPropertyKeys));
    put(j, "contentTypes", countObject(contentTypes));
    put(j, "lastPayload", textOrNull(lastPayload));
    put(j, "lastTopic", textOrNull(lastTopic));
    put(j, "lastPayloadAt", timeOrNull(lastPayloadAt));
    return j;
}

ObservedTopic ObservedTopic::fromJson(const ordered_json& json) {
    object(json, "Observed facts");
    // from and to have no fallback: time throws when either is missing or null. The evaluation
    // order of constructor arguments is unspecified, so with several bad values it is open which
    // one is reported.
    ObservedTopic o(enumValue(json, "source", kDiscoverySourceNames, DiscoverySource::live), optionalText(json, "sourceName"),
                    time(json, "from"), time(json, "to"));
    o.messages = integer(json, "messages", 0);
    o.instanceCount = integer(json, "instanceCount", 0);
    o.instances = texts(json, "instances");
    // The whole member may be absent or null, but inside it each value must be an array of texts,
    // so a null list throws. The local `texts` hides the reader function of that name within the
    // loop.
    if (const ordered_json* values = find(json, "parameterValues")) {
        if (!values->is_object()) wrongType("parameterValues", "an object of text arrays", *values);
        for (const auto& [name, list] : values->items()) {
            if (!list.is_array()) wrongType("parameterValues", "an object of text arrays", list);
            QStringList texts;
            for (const auto& t : list) {
                if (!t.is_string()) wrongType("parameterValues", "an object of text arrays", t);
                texts.append(t.get<QString>());
            }
            o.parameterValues.insert(QString::fromStdString(name), std::move(texts));
        }
    }
    o.firstSeen = optionalTime(json, "firstSeen");
    o.lastSeen = optionalTime(json, "lastSeen");
    if (const ordered_json* qos = find(json, "qosCounts")) {
        if (!qos->is_object()) wrongType("qosCounts", "an object of counts", *qos);
        for (const auto& [key, count] : qos->items()) {
            qint64 level = 0;
            // from_chars stops at the first character it cannot use and reports no error for the
            // rest, hence the comparison of `end` with the end of the key. For "1x" it yields 1
            // with `end` at the x, so the key is refused; "2" is consumed whole and accepted.
            const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), level);
            if (key.empty() || ec != std::errc() || end != key.data() + key.size()) {
                throw FormatException(QStringLiteral("\"qosCounts\" holds the key \"%1\", which is no QoS level")
                                          .arg(QString::fromStdString(key)));
            }
            if (!count.is_number()) wrongType("qosCounts", "an object of counts", count);
            const qint64 n = integerValue(count, "qosCounts");
            // Different keys can name the same level, such as "1" and "01". The later count
            // replaces the earlier one in place, so {"1": 5, "01": 7} ends as the single entry (1,
            // 7) and no level is added twice.
            bool replaced = false;
            for (auto& entry : o.qosCounts) {
                if (entry.first == level) {
                    entry.second = n;
                    replaced = true;
                }
            }
            if (!replaced) o.qosCounts.emplace_back(level, n);
        }
    }
    o.retainedSnapshot = integer(json, "retainedSnapshot", 0);
    o.retainedLive = integer(json, "retainedLive", 0);
    // Without this member the interval keeps the state the constructor gave it.
    if (const ordered_json* i = find(json, "interval")) o.interval = ObservedInterval::fromJson(*i);
    o.sizeMin = integer(json, "sizeMin", 0);
    o.sizeMax = integer(json, "sizeMax", 0);
    o.sizeAverage = real(json, "sizeAverage", 0);
    o.formats = counts(json, "formats");
    o.numericMin = optionalReal(json, "numericMin");
    o.numericMax = optionalReal(json, "numericMax");
    if (const ordered_json* s = find(json, "schema")) {
        // SchemaNode::fromJson would refuse a non-object as well; checking here puts the key into
        // the message.
        if (!s->is_object()) wrongType("schema", "a schema node", *s);
        o.schema = SchemaNode::fromJson(*s);
    }
    if (const ordered_json* presence = find(json, "fieldPresence")) {
        if (!presence->is_object()) wrongType("fieldPresence", "an object of shares", *presence);
        for (const auto& [path, share] : presence->items()) {
            if (!share.is_number()) wrongType("fieldPresence", "an object of shares", share);
            o.fieldPresence.insert(QString::fromStdString(path), share.get<double>());
        }
    }
    o.userPropertyKeys = counts(json, "userPropertyKeys");
    o.contentTypes = counts(json, "contentTypes");
    o.lastPayload = optionalText(json, "lastPayload");
    o.lastTopic = optionalText(json, "lastTopic");
    o.lastPayloadAt = optionalTime(json, "lastPayloadAt");
    return o;
}

// ------------------------------------------------------- DiscoverySettings

ordered_json DiscoverySettings::toJson() const {
    ordered_json j = ordered_json::object();
    ordered_json list = ordered_json::array();
    for (const auto& f : filters) list.push_back(f.toJson());
    put(j, "filters", std::move(list));
    put(j, "stop", kDiscoveryStopNames.name(stop));
    put(j, "durationSeconds", std::int64_t(durationSeconds));
    put(j, "maxMessages", std::int64_t(maxMessages));
    put(j, "detectTemplates", detectTemplates);
    put(j, "inferSchemas", inferSchemas);
    put(j, "keepExamples", keepExamples);
    put(j, "ignoreSys", ignoreSys);
    return j;
}

DiscoverySettings DiscoverySettings::fromJson(const ordered_json& json) {
    object(json, "The discovery settings");
    DiscoverySettings s;
    // Each element is checked before RecorderFilter sees it, so the error names the filters
    // member. The filters keep their order from the array.
    s.filters = list<RecorderFilter>(json, "filters", [](const ordered_json& f) {
        if (!f.is_object()) wrongType("filters", "an array of topic filters", f);
        return RecorderFilter::fromJson(f);
    });
    // These fallbacks decide what an empty object means: stop by duration, 300 seconds, 100000
    // messages and all four switches on. They are spelled out here, so changing a default in the
    // record alone does not change what an absent key reads as.
    s.stop = enumValue(json, "stop", kDiscoveryStopNames, DiscoveryStop::duration);
    s.durationSeconds = integer(json, "durationSeconds", 300);
    s.maxMessages = integer(json, "maxMessages", 100000);
    s.detectTemplates = boolean(json, "detectTemplates", true);
    s.inferSchemas = boolean(json, "inferSchemas", true);
    s.keepExamples = boolean(json, "keepExamples", true);
    s.ignoreSys = boolean(json, "ignoreSys", true);
    return s;
}
