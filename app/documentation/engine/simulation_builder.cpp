/*
 * Builds a simulated device from a documented topic node. deviceOf turns the documented path into
 * a topic text with an instance placeholder, and _topic adds delivery settings, a publish interval
 * and the payload generator. generatorOf picks that generator from allowed values, format, schema
 * and examples, with observed data filling some of the gaps in the documentation. For JSON, a
 * schema is rendered as template text whose placeholders are tied by name to generators collected
 * during the same walk.
 */
#include "app/documentation/engine/simulation_builder.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/utf8_string.h"
#include "app/documentation/engine/doc_path.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isWholeNumber(double v) { return std::isfinite(v) && std::trunc(v) == v; }

std::shared_ptr<ValueListGenerator> pickingFrom(const QStringList& values) {
    auto g = std::make_shared<ValueListGenerator>();
    g->values = values;
    g->order = PickOrder::random;
    return g;
}

std::shared_ptr<RandomStringGenerator> builderRandomString() {
    auto g = std::make_shared<RandomStringGenerator>();
    g->minLength = 3;
    g->maxLength = 10;
    g->charSet = RandomStringGenerator::kDefaultCharSet;
    return g;
}

std::shared_ptr<BoolGenerator> builderBool() {
    auto g = std::make_shared<BoolGenerator>();
    g->trueProbability = 0.5;
    g->trueText = QStringLiteral("true");
    g->falseText = QStringLiteral("false");
    return g;
}

// Chooses a random walk between two proper bounds, otherwise plain random numbers. Bounds 20 and
// 30 give a walk that starts at 25 with volatility 0.2.
GeneratorPtr walkOrRandom(std::optional<double> lower, std::optional<double> upper, bool integer) {
    if (lower && upper && *lower < *upper) {
        auto g = std::make_shared<RandomWalkGenerator>();
        const double middle = (*lower + *upper) / 2;
        // Integers need a whole start: bounds 1 and 4 have the middle 2.5, which becomes 3.
        g->start = integer ? std::round(middle) : middle;  // halves away from zero
        g->min = *lower;
        g->max = *upper;
        g->volatility = (*upper - *lower) / 50;
        // One decimal is used only for a non-integer with a fractional bound: 0.5 to 3 gets one, 0
        // to 3 gets none.
        g->decimals = integer || (isWholeNumber(*lower) && isWholeNumber(*upper)) ? 0 : 1;
        g->prefix.clear();
        g->postfix.clear();
        return g;
    }
    auto g = std::make_shared<RandomNumberGenerator>();
    g->min = lower.value_or(0);
    // With a lower bound of 40 and no upper one the range is 40 to 140; with no bounds at all it
    // is 0 to 100.
    g->max = lower ? *lower + 100 : 100;
    g->decimals = 0;
    return g;
}

// The value of a text of decimal digits, or none (also beyond 64 bits).
std::optional<qint64> digitsValue(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // Refuses the empty text and signs; from_chars alone would accept "-5".
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const std::string s = text.toStdString();
    qint64 value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // The conversion must succeed and use up the whole text. A number too large for 64 bits sets
    // an error code, and a trailing line break, which the pattern's "$" lets through, leaves r.ptr
    // short of the end. "007" gives 7.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// Renders a schema as template text and collects the generator for each placeholder on the way.
// The fields belong to one rendering, so a new object is needed per template.
class TemplateText {
public:
    SimulationBuilder::Fields fields;

    // Returns the text for one node; `path` serves to name placeholders and `indent` is the
    // indentation of the line the node starts on. An object with one integer property a becomes
    // "{", then a line with "a": {{a}} two spaces deeper, then "}".
    QString of(const SchemaNode& node, const QString& path, const QString& indent) {
        switch (node.type) {
        case SchemaType::object: {
            if (node.properties.isEmpty()) return QStringLiteral("{}");
            QStringList lines;
            const QString inner = indent + QStringLiteral("  ");
            for (const auto& [name, child] : node.properties) {
                // Names are quoted as JSON strings, so quotes or backslashes in a name cannot
                // break the template.
                lines.push_back(inner + QString::fromStdString(CompactJson::quote(utf8String(name))) + QStringLiteral(": ") +
                                of(child, path + u'.' + name, inner));
            }
            return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + u'\n' + indent + u'}';
        }
        case SchemaType::array:
            if (!node.items) return QStringLiteral("[]");
            // An array is rendered with a single element. The indent is passed on unchanged
            // because the bracket stays on the line of its content.
            return u'[' + of(*node.items, path + QStringLiteral("[]"), indent) + u']';
        case SchemaType::number:
        case SchemaType::integer: {
            // Allowed values take precedence over the bounds. The placeholder stays without
            // quotes, so the filled-in text reads as a JSON number.
            GeneratorPtr g = !node.enumValues.isEmpty() ? GeneratorPtr(pickingFrom(node.enumValues))
                             : node.type == SchemaType::integer ? SimulationBuilder::_integer(node.minimum, node.maximum)
                                                                : SimulationBuilder::_number(node.minimum, node.maximum);
            return placeholder(path, std::move(g));
        }
        case SchemaType::boolean:
            return placeholder(path, builderBool());
        case SchemaType::string: {
            GeneratorPtr g;
            // Allowed values come before the format, so a date-time node with an enumeration picks
            // from its list.
            if (!node.enumValues.isEmpty()) {
                g = pickingFrom(node.enumValues);
            } else if (node.format && *node.format == u"date-time") {
                auto t = std::make_shared<TimestampGenerator>();
                t->format = TimestampFormat::iso8601;
                t->pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
                t->utc = true;
                g = t;
            } else {
                g = builderRandomString();
            }
            // The quotes belong to the template, not to the generator, and make the generated text
            // a JSON string.
            return u'"' + placeholder(path, std::move(g)) + u'"';
        }
        case SchemaType::nullValue:
        case SchemaType::mixed:
            break;
        }
        // Null and mixed nodes name no single kind of value to generate, so they become a fixed
        // null without a placeholder.
        return QStringLiteral("null");
    }

private:
    QString placeholder(const QString& path, GeneratorPtr generator) {
        // The name is checked against the fields so far and entered right away; otherwise the next
        // placeholder could receive the same name.
        const QString name = SimulationBuilder::_fieldName(path, fields);
        fields.emplace_back(name, std::move(generator));
        return QStringLiteral("{{") + name + QStringLiteral("}}");
    }
};

}  // namespace

// Observed values win over documented examples, but an empty observed list counts as none. The
// result may be empty, and callers must allow for that.
QStringList SimulationBuilder::_valuesOf(const DocNode& node, const QString& parameter) {
    if (node.observed) {
        if (const QStringList* values = node.observed->parameterValues.find(parameter); values && !values->isEmpty()) {
            return *values;
        }
    }
    for (const DocParameter& p : node.parameters) {
        if (p.name == parameter) return p.examples;
    }
    return {};
}

// The first parameter level of the path becomes the instance number and later ones get fixed text.
// The node must have a topic, since _topic reads it without a test.
SimulatedDevice SimulationBuilder::deviceOf(const DocNode& node, const QString& name) {
    const DocPath path = DocPath::parse(node.path);
    qint64 count = 1;
    qint64 first = 1;
    QStringList levels;
    bool instanceLevel = false;
    for (const DocSegment& segment : path.segments()) {
        if (!segment.isParameter()) {
            levels.push_back(segment.prefix);
            continue;
        }
        const QStringList values = _valuesOf(node, *segment.name);
        if (!instanceLevel) {
            instanceLevel = true;
            // No known values still give one instance. The values "7", "8" and "9" give a count of
            // 3 and, below, a first instance of 7.
            count = std::clamp<qint64>(values.size(), 1, kMaxInstances);
            std::optional<qint64> smallest;
            for (const QString& v : values) {
                const std::optional<qint64> n = digitsValue(v);
                if (!n) {
                    // One value that is not a number makes the smallest meaningless, so numbering
                    // falls back to start at 1.
                    smallest.reset();
                    break;
                }
                smallest = smallest ? std::min(*smallest, *n) : *n;
            }
            if (smallest) first = *smallest;
            levels.push_back(segment.prefix + QStringLiteral("{n}") + segment.suffix);
        } else {
            // A device has only one instance number, so further parameters take their first known
            // value, or their own name when there is none.
            levels.push_back(segment.prefix + (values.isEmpty() ? *segment.name : values.front()) + segment.suffix);
        }
    }
    SimulatedDevice device;
    device.name = name;
    device.instanceCount = count;
    device.firstInstance = first;
    device.topics = {_topic(node, levels.join(u'/'))};
    return device;
}

SimulatedTopic SimulationBuilder::_topic(const DocNode& node, const QString& topicText) {
    const TopicSpec& described = *node.topic;
    SimulatedTopic topic;
    topic.topic = topicText;
    topic.generator = generatorOf(node);
    const MqttQos qos = described.qos.value_or(MqttQos::atMostOnce);
    // A level without an entry in the simulated names cannot be used there and falls back to at
    // most once.
    topic.qos = kSimulatedQosNames.name(qos).isEmpty() ? MqttQos::atMostOnce : qos;
    topic.retain = described.retain == RetainMode::always;
    topic.interval = _interval(node);
    topic.mqtt5.contentType = described.mqtt5.contentType;
    topic.mqtt5.messageExpirySeconds = described.mqtt5.messageExpirySeconds;
    for (const DocUserProperty& p : described.mqtt5.userProperties) {
        // A property without a key is dropped.
        if (!p.key.isEmpty()) topic.mqtt5.userProperties.push_back(SimulatedUserProperty{p.key, p.example});
    }
    return topic;
}

PublishInterval SimulationBuilder::_interval(const DocNode& node) {
    const IntervalSpec& documented = node.topic->interval;
    const ObservedInterval* observed = node.observed ? &node.observed->interval : nullptr;
    // Reads one observed figure through a member pointer and gives none when nothing was observed,
    // so the choices below need no test of their own.
    const auto seen = [&](std::optional<qint64> ObservedInterval::*field) {
        return observed ? observed->*field : std::optional<qint64>();
    };
    PublishInterval interval;
    // Irregular topics get a range, and observed figures go before the documented interval. With
    // nothing observed and a nominal 2000 ms the range is 2000 to 6000 ms, if the floor is not
    // higher.
    if (documented.kind == IntervalKind::event || documented.kind == IntervalKind::onChange) {
        const qint64 lower = std::max(kMinIntervalMs, seen(&ObservedInterval::p10Ms).value_or(documented.nominalMs.value_or(1000)));
        const std::optional<qint64> nominal3 = documented.nominalMs ? std::optional<qint64>(*documented.nominalMs * 3) : std::nullopt;
        const qint64 upper = std::max(kMinIntervalMs, seen(&ObservedInterval::p90Ms).value_or(nominal3.value_or(1000)));
        interval.minMs = lower;
        // The two ends may come from different sources: an observed p10 of 5000 with neither p90
        // nor a nominal interval leaves the upper end at 1000, which is raised to 5000 here.
        interval.maxMs = std::max(lower, upper);
    } else {
        // For the other kinds the documented interval goes before the observed median, the reverse
        // of the case above. Equal ends give a steady interval.
        const qint64 fixed =
            std::max(kMinIntervalMs, documented.nominalMs.value_or(seen(&ObservedInterval::medianMs).value_or(1000)));
        interval.minMs = fixed;
        interval.maxMs = fixed;
    }
    return interval;
}

// Picks the payload generator from the most specific source available. The node must have a topic;
// observed data is optional.
GeneratorPtr SimulationBuilder::generatorOf(const DocNode& node) {
    const PayloadSpec& payload = node.topic->payload;
    const ObservedTopic* observed = node.observed ? &*node.observed : nullptr;
    QStringList examples;
    for (const DocExample& e : payload.examples) {
        if (!e.payload.isEmpty()) examples.push_back(e.payload);
    }
    // JSON is left out here, so its allowed values do not bypass the schema handling below.
    if (!payload.allowedValues.isEmpty() && payload.format != PayloadFormat::json) return pickingFrom(payload.allowedValues);
    switch (payload.format) {
    case PayloadFormat::number:
        // Each bound falls back on its own, so a documented minimum can be paired with an observed
        // maximum.
        return _number(payload.min ? payload.min : observed ? observed->numericMin : std::nullopt,
                       payload.max ? payload.max : observed ? observed->numericMax : std::nullopt);
    case PayloadFormat::boolean:
        return builderBool();
    case PayloadFormat::string:
        return builderRandomString();
    case PayloadFormat::json: {
        // The documented schema goes first, then the observed one. Without either, the recorded
        // examples are used, and without those a stock template.
        const SchemaNode* schema = payload.schema ? &*payload.schema : observed && observed->schema ? &*observed->schema : nullptr;
        if (schema) return _template(*schema);
        if (examples.isEmpty()) return TemplateGenerator::example();
        return pickingFrom(examples);
    }
    case PayloadFormat::image: {
        auto g = std::make_shared<RandomImageGenerator>();
        g->folderPath.clear();
        g->extensions = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png")};
        g->order = PickOrder::random;
        return g;
    }
    case PayloadFormat::gnss: {
        auto g = std::make_shared<GpsTrackGenerator>();
        g->mode = GpsMode::wander;
        g->centerLat = 48.137154;
        g->centerLon = 11.576124;
        g->radiusMeters = 1000;
        g->turnRateDegPerSecond = 15;
        g->waypoints.clear();
        g->speedMps = 10;
        g->decimals = 6;
        g->format = GpsFormat::latLon;
        return g;
    }
    case PayloadFormat::binary:
    case PayloadFormat::empty:
    case PayloadFormat::unknown:
        break;
    }
    // Reached for binary, empty and unknown formats, which have no generator of their own:
    // documented examples are replayed if there are some.
    if (examples.isEmpty()) return builderRandomString();
    return pickingFrom(examples);
}

GeneratorPtr SimulationBuilder::_number(std::optional<double> lower, std::optional<double> upper) {
    return walkOrRandom(lower, upper, false);
}

GeneratorPtr SimulationBuilder::_integer(std::optional<double> lower, std::optional<double> upper) {
    return walkOrRandom(lower, upper, true);
}

std::shared_ptr<const TemplateGenerator> SimulationBuilder::_template(const SchemaNode& root) {
    TemplateText text;
    auto g = std::make_shared<TemplateGenerator>();
    // The text must be rendered before the fields are moved out below, because rendering is what
    // fills them.
    g->templateText = text.of(root, QStringLiteral("$"), QString());
    g->fields = std::move(text.fields);
    g->validateJson = true;
    return g;
}

// Turns a schema path into a placeholder name of letters, digits and underscores that is not yet
// in `fields`: "$.loads[].weight" becomes "loads_item_weight".
QString SimulationBuilder::_fieldName(const QString& schemaPath, const Fields& fields) {
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_]+"));
    QString name = schemaPath;
    name.remove(u'$');
    // Must come before the general replacement, which would turn the brackets into a bare
    // underscore and lose the hint at a list element.
    name.replace(QStringLiteral("[]"), QStringLiteral("_item"));
    name.replace(others, QStringLiteral("_"));
    while (name.startsWith(u'_')) name.remove(0, 1);
    while (name.endsWith(u'_')) name.chop(1);
    // A plain root value has the path "$", which leaves nothing and gives "f_"; "$.2nd" gives
    // "f_2nd", so no name starts with a digit.
    if (name.isEmpty() || name.front().isDigit()) name.prepend(QStringLiteral("f_"));
    const auto taken = [&](const QString& n) {
        return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == n; });
    };
    if (!taken(name)) return name;
    // Different paths can reduce to the same name: "$.a-b" and "$.a_b" both give "a_b", and the
    // second becomes "a_b_2". The loop ends because the list of fields is finite.
    for (int i = 2;; ++i) {
        const QString candidate = name + u'_' + QString::number(i);
        if (!taken(candidate)) return candidate;
    }
}
