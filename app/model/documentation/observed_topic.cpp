/*
 * Writes discovery results and discovery settings to JSON, reads them back, and picks the most
 * frequent QoS level and payload format out of the counts. On the way out, writeJson sends keys
 * and values into a JsonSink, and a topic hands its interval and schema that same sink. On the way
 * in, fromJson wraps a parsed tree in a TreeView and calls the readJson template, which builds the
 * object by value. Writer and reader share only the literal key names, so a new or renamed field
 * has to change in both.
 */
#include "app/model/documentation/observed_topic.h"

#include "app/common/utils/utf8_string.h"
#include "app/model/documentation/doc_json.h"

#include <charconv>

using namespace doc_json;

// -------------------------------------------------------- ObservedInterval

void ObservedInterval::writeJson(JsonSink& out) const {
    // A value that was not measured still gets its key, with null, so a written interval has the
    // same seven keys in the same order whatever was measured.
    out.beginObject();
    out.key("kind");
    out.string(kIntervalKindNames.nameText(kind));
    out.key("medianMs");
    integerOrNull(out, medianMs);
    out.key("p10Ms");
    integerOrNull(out, p10Ms);
    out.key("p90Ms");
    integerOrNull(out, p90Ms);
    out.key("minMs");
    integerOrNull(out, minMs);
    out.key("maxMs");
    integerOrNull(out, maxMs);
    out.key("rate");
    out.real(rate);
    out.endObject();
}

ordered_json ObservedInterval::toJson() const { return treeOf(*this); }

template <typename V>
ObservedInterval ObservedInterval::readJson(const V& json) {
    object(json, "An observed interval");
    const auto in = fieldsOf(json);
    ObservedInterval i;
    i.kind = enumValue(in, "kind", kIntervalKindNames, IntervalKind::unknown);
    i.medianMs = optionalInteger(in, "medianMs");
    i.p10Ms = optionalInteger(in, "p10Ms");
    i.p90Ms = optionalInteger(in, "p90Ms");
    i.minMs = optionalInteger(in, "minMs");
    i.maxMs = optionalInteger(in, "maxMs");
    i.rate = real(in, "rate", 0);
    return i;
}

ObservedInterval ObservedInterval::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ----------------------------------------------------------- ObservedTopic

std::optional<qint64> ObservedTopic::mainQos() const {
    // Testing best rather than bestCount lets the first entry win even with a count of 0, so none
    // is returned only for an empty list. The strict comparison keeps the earlier level on a tie:
    // (1, 5), (0, 5), (2, 3) give level 1.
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
    // Points at a key inside formats instead of copying the name at each new maximum, so the map
    // must stay unchanged until the lookup below.
    const QString* best = nullptr;
    qint64 bestCount = 0;
    for (const auto& [name, count] : formats) {
        if (!best || count > bestCount) {
            best = &name;
            bestCount = count;
        }
    }
    if (!best) return PayloadFormat::unknown;
    return kPayloadFormatNames.fromName(*best).value_or(PayloadFormat::unknown);
}

void ObservedTopic::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("source");
    out.string(kDiscoverySourceNames.nameText(source));
    out.key("sourceName");
    textOrNull(out, sourceName);
    out.key("from");
    out.string(from.toIso8601String());
    out.key("to");
    out.string(to.toIso8601String());
    out.key("messages");
    out.integer(std::int64_t(messages));
    out.key("instanceCount");
    out.integer(std::int64_t(instanceCount));
    out.key("instances");
    textArray(out, instances);
    out.key("parameterValues");
    uniqueMembers(out, parameterValues, [&](const QStringList& list) { textArray(out, list); });
    out.key("firstSeen");
    timeOrNull(out, firstSeen);
    out.key("lastSeen");
    timeOrNull(out, lastSeen);
    out.key("qosCounts");
    {
        // JSON keys are text, so the levels become strings first. An index means the same entry in
        // levels and in qosCounts, so one index pair serves both: the key comes from the first
        // place a level occurs, the count from the last. Entries (1, 5), (0, 2), (1, 7) are
        // written as 1 with 7, then 0 with 2.
        std::vector<std::string> levels;
        levels.reserve(qosCounts.size());
        for (const auto& entry : qosCounts) levels.push_back(std::to_string(entry.first));
        out.beginObject();
        for (const auto& [first, last] : uniqueKeys(levels)) {
            out.key(std::string_view(levels[first]));
            out.integer(std::int64_t(qosCounts[last].second));
        }
        out.endObject();
    }
    out.key("retainedSnapshot");
    out.integer(std::int64_t(retainedSnapshot));
    out.key("retainedLive");
    out.integer(std::int64_t(retainedLive));
    out.key("interval");
    interval.writeJson(out);
    out.key("sizeMin");
    out.integer(std::int64_t(sizeMin));
    out.key("sizeMax");
    out.integer(std::int64_t(sizeMax));
    out.key("sizeAverage");
    out.real(sizeAverage);
    out.key("formats");
    countObject(out, formats);
    out.key("numericMin");
    realOrNull(out, numericMin);
    out.key("numericMax");
    realOrNull(out, numericMax);
    out.key("schema");
    // An absent schema is written as null instead of dropping the key. Reading it back depends on
    // find giving nothing for null, since a null that got through would fail the reader's isObject
    // check.
    if (schema) {
        schema->writeJson(out);
    } else {
        out.null();
    }
    out.key("fieldPresence");
    uniqueMembers(out, fieldPresence, [&](double share) { out.real(share); });
    out.key("userPropertyKeys");
    countObject(out, userPropertyKeys);
    out.key("contentTypes");
    countObject(out, contentTypes);
    out.key("lastPayload");
    textOrNull(out, lastPayload);
    out.key("lastTopic");
    textOrNull(out, lastTopic);
    out.key("lastPayloadAt");
    timeOrNull(out, lastPayloadAt);
    out.endObject();
}

ordered_json ObservedTopic::toJson() const { return treeOf(*this); }

template <typename V>
ObservedTopic ObservedTopic::readJson(const V& json) {
    object(json, "Observed facts");
    const auto in = fieldsOf(json);
    // The constructor needs these four values, so they are read before the object exists. The
    // order in which the arguments are evaluated is unspecified, so with several bad values it is
    // not fixed which one is reported.
    ObservedTopic o(enumValue(in, "source", kDiscoverySourceNames, DiscoverySource::live), optionalText(in, "sourceName"),
                    time(in, "from"), time(in, "to"));
    o.messages = integer(in, "messages", 0);
    o.instanceCount = integer(in, "instanceCount", 0);
    o.instances = texts(in, "instances");
    if (const auto values = find(in, "parameterValues")) {
        // The next statement uses values as an object, so this relies on wrongType not returning,
        // as do the other type checks in the readers.
        if (!values->isObject()) wrongType("parameterValues", "an object of text arrays", *values);
        values->members([&](std::string_view name, const V& list) {
            if (!list.isArray()) wrongType("parameterValues", "an object of text arrays", list);
            QStringList texts;
            list.elements([&](const V& t) {
                if (!t.isString()) wrongType("parameterValues", "an object of text arrays", t);
                texts.append(textOf(t));
            });
            o.parameterValues.insert(QString::fromUtf8(name.data(), qsizetype(name.size())), std::move(texts));
        });
    }
    o.firstSeen = optionalTime(in, "firstSeen");
    o.lastSeen = optionalTime(in, "lastSeen");
    if (const auto qos = find(in, "qosCounts")) {
        if (!qos->isObject()) wrongType("qosCounts", "an object of counts", *qos);
        qos->members([&](std::string_view key, const V& count) {
            qint64 level = 0;
            // from_chars also succeeds when it stops at a character that is no digit, so the end
            // pointer is compared too: "1a" parses as 1 but is rejected for what is left over. An
            // empty key and a number too large for qint64 are rejected as well, while "01" passes
            // as 1.
            const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), level);
            if (key.empty() || ec != std::errc() || end != key.data() + key.size()) {
                throw FormatException(QStringLiteral("\"qosCounts\" holds the key \"%1\", which is no QoS level")
                                          .arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
            }
            if (!count.isNumber()) wrongType("qosCounts", "an object of counts", count);
            const qint64 n = integerValue(count, "qosCounts");
            // Different keys can mean the same level, so a repeat overwrites the count in place
            // instead of adding an entry: "1": 5, "0": 2, "01": 7 ends as (1, 7), (0, 2). The
            // position matters, because mainQos settles ties by it and comparing two topics
            // compares this vector in order.
            bool replaced = false;
            for (auto& entry : o.qosCounts) {
                if (entry.first == level) {
                    entry.second = n;
                    replaced = true;
                }
            }
            if (!replaced) o.qosCounts.emplace_back(level, n);
        });
    }
    o.retainedSnapshot = integer(in, "retainedSnapshot", 0);
    o.retainedLive = integer(in, "retainedLive", 0);
    // No type check is needed here because the interval's readJson starts with its own. Without
    // the key, the interval keeps its defaults: unknown kind, no values, rate 0.
    if (const auto i = find(in, "interval")) o.interval = ObservedInterval::readJson(*i);
    o.sizeMin = integer(in, "sizeMin", 0);
    o.sizeMax = integer(in, "sizeMax", 0);
    o.sizeAverage = real(in, "sizeAverage", 0);
    o.formats = counts(in, "formats");
    o.numericMin = optionalReal(in, "numericMin");
    o.numericMax = optionalReal(in, "numericMax");
    if (const auto s = find(in, "schema")) {
        if (!s->isObject()) wrongType("schema", "a schema node", *s);
        o.schema = SchemaNode::readJson(*s);
    }
    if (const auto presence = find(in, "fieldPresence")) {
        if (!presence->isObject()) wrongType("fieldPresence", "an object of shares", *presence);
        presence->members([&](std::string_view path, const V& share) {
            if (!share.isNumber()) wrongType("fieldPresence", "an object of shares", share);
            o.fieldPresence.insert(QString::fromUtf8(path.data(), qsizetype(path.size())), share.real());
        });
    }
    o.userPropertyKeys = counts(in, "userPropertyKeys");
    o.contentTypes = counts(in, "contentTypes");
    o.lastPayload = optionalText(in, "lastPayload");
    o.lastTopic = optionalText(in, "lastTopic");
    o.lastPayloadAt = optionalTime(in, "lastPayloadAt");
    return o;
}

ObservedTopic ObservedTopic::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ------------------------------------------------------- DiscoverySettings

void DiscoverySettings::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("filters");
    out.beginArray();
    // A filter is exchanged as an ordered_json tree rather than through the sink, so it is built
    // first and then written; the reader mirrors this with f.tree().
    for (const auto& f : filters) out.tree(f.toJson());
    out.endArray();
    out.key("stop");
    out.string(kDiscoveryStopNames.nameText(stop));
    out.key("durationSeconds");
    out.integer(std::int64_t(durationSeconds));
    out.key("maxMessages");
    out.integer(std::int64_t(maxMessages));
    out.key("detectTemplates");
    out.boolean(detectTemplates);
    out.key("inferSchemas");
    out.boolean(inferSchemas);
    out.key("keepExamples");
    out.boolean(keepExamples);
    out.key("ignoreSys");
    out.boolean(ignoreSys);
    out.endObject();
}

ordered_json DiscoverySettings::toJson() const { return treeOf(*this); }

template <typename V>
DiscoverySettings DiscoverySettings::readJson(const V& json) {
    object(json, "The discovery settings");
    const auto in = fieldsOf(json);
    DiscoverySettings s;
    s.filters = list<RecorderFilter>(in, "filters", [](const V& f) {
        if (!f.isObject()) wrongType("filters", "an array of topic filters", f);
        return RecorderFilter::fromJson(f.tree());
    });
    // The fallbacks repeat the member defaults in the class, so a missing key gives the same value
    // as a fresh DiscoverySettings, such as 300 seconds. Change both places together.
    // DiscoverySettings::copy() also runs through this reader, so a field forgotten here would be
    // reset to its default in the copy.
    s.stop = enumValue(in, "stop", kDiscoveryStopNames, DiscoveryStop::duration);
    s.durationSeconds = integer(in, "durationSeconds", 300);
    s.maxMessages = integer(in, "maxMessages", 100000);
    s.detectTemplates = boolean(in, "detectTemplates", true);
    s.inferSchemas = boolean(in, "inferSchemas", true);
    s.keepExamples = boolean(in, "keepExamples", true);
    s.ignoreSys = boolean(in, "ignoreSys", true);
    return s;
}

DiscoverySettings DiscoverySettings::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// The templates are defined in this source file, so other files can link only against the views
// listed here. A further view type needs a line for each of the three classes, and for SchemaNode
// in topic_description.cpp, which the topic reader calls with the same view.
template ObservedInterval ObservedInterval::readJson(const TreeView&);
template ObservedInterval ObservedInterval::readJson(const DomView&);
template ObservedTopic ObservedTopic::readJson(const TreeView&);
template ObservedTopic ObservedTopic::readJson(const DomView&);
template DiscoverySettings DiscoverySettings::readJson(const TreeView&);
template DiscoverySettings DiscoverySettings::readJson(const DomView&);
