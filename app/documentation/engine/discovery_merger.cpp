#include "app/documentation/engine/discovery_merger.h"

#include "app/common/utils/double_text.h"
#include "app/documentation/engine/schema_paths.h"

#include <cmath>

QString printedDifferenceKind(DifferenceKind kind) {
    return QStringLiteral("DifferenceKind.") + kDifferenceKindNames.name(kind);
}

// ------------------------------------------------------------- comparison

namespace {

QString percentText(qint64 share) { return QString::number(share) + QStringLiteral(" %"); }

// The schema field at `path` of the node's payload, or null when the node has
// no topic description or schema, or no field there.
SchemaNode* fieldOf(DocNode& node, const QString& path) {
    if (!node.topic) return nullptr;
    return SchemaPaths::find(node.topic->payload.schema, path);
}

void stripRanges(SchemaNode& node) {
    node.minimum.reset();
    node.maximum.reset();
    for (qsizetype i = 0; i < node.properties.size(); ++i) stripRanges(node.properties.valueAt(i));
    if (node.items) stripRanges(*node.items);
}

}  // namespace

RetainMode DiscoveryMerger::observedRetainMode(const ObservedTopic& observed, bool mqtt5) {
    const qint64 live = observed.messages - observed.retainedSnapshot;
    if (mqtt5 && live > 0) {
        if (observed.retainedLive == live) return RetainMode::always;
        if (observed.retainedLive == 0) return RetainMode::never;
        return RetainMode::mixed;
    }
    return observed.retainedSnapshot > 0 ? RetainMode::always : RetainMode::unknown;
}

QString DiscoveryMerger::_number(std::optional<double> value) {
    if (!value) return QString();
    return QString::fromStdString(DoubleText::toTextWholeAsInteger(*value));
}

SchemaNode DiscoveryMerger::_withoutRanges(const SchemaNode& node) {
    SchemaNode copy = node;
    stripRanges(copy);
    return copy;
}

bool DiscoveryMerger::_compatible(SchemaType documented, SchemaType observed) {
    return documented == observed || documented == SchemaType::mixed ||
           (documented == SchemaType::number && observed == SchemaType::integer) || observed == SchemaType::nullValue;
}

std::vector<DocDifference> DiscoveryMerger::compare(const DocNode& node, const ObservedTopic& observed, bool mqtt5) {
    std::vector<DocDifference> out;
    if (!node.topic || observed.messages <= 0) return out;
    const TopicSpec& spec = *node.topic;
    const PayloadSpec& payload = spec.payload;

    const PayloadFormat mainFormat = observed.mainFormat();
    if (payload.format != PayloadFormat::unknown && mainFormat != PayloadFormat::unknown && payload.format != mainFormat) {
        out.push_back(DocDifference{DifferenceKind::format, std::nullopt, kPayloadFormatNames.name(payload.format),
                                    kPayloadFormatNames.name(mainFormat),
                                    [mainFormat](DocNode& n) {
                                        if (n.topic) n.topic->payload.format = mainFormat;
                                    }});
    }

    const std::optional<qint64> mainQos = observed.mainQos();
    if (spec.qos && mainQos && *mainQos >= 0 && *mainQos <= 2 && qint64(*spec.qos) != *mainQos) {
        const MqttQos level = MqttQos(*mainQos);
        out.push_back(DocDifference{DifferenceKind::qos, std::nullopt, QString::number(qint64(*spec.qos)),
                                    QString::number(*mainQos), [level](DocNode& n) {
                                        if (n.topic) n.topic->qos = level;
                                    }});
    }

    const RetainMode retain = observedRetainMode(observed, mqtt5);
    if (spec.retain != RetainMode::unknown && retain != RetainMode::unknown && spec.retain != retain) {
        out.push_back(DocDifference{DifferenceKind::retain, std::nullopt, kRetainModeNames.name(spec.retain),
                                    kRetainModeNames.name(retain), [retain](DocNode& n) {
                                        if (n.topic) n.topic->retain = retain;
                                    }});
    }

    const std::optional<qint64> nominal = spec.interval.nominalMs;
    const std::optional<qint64> median = observed.interval.medianMs;
    // More than half the nominal value apart, in whole numbers: exactly half
    // is no difference.
    if (nominal && *nominal > 0 && median && 2 * std::abs(*median - *nominal) > *nominal) {
        const qint64 value = *median;
        out.push_back(DocDifference{DifferenceKind::interval, std::nullopt, QString::number(*nominal),
                                    QString::number(value), [value](DocNode& n) {
                                        if (n.topic) n.topic->interval.nominalMs = value;
                                    }});
    }

    _compareRange(out, payload.min, payload.max, observed.numericMin, observed.numericMax,
                  [](DocNode& n, std::optional<double> min, std::optional<double> max) {
                      if (!n.topic) return;
                      n.topic->payload.min = min;
                      n.topic->payload.max = max;
                  });

    if (payload.schema && observed.schema) _compareSchema(out, *payload.schema, observed);
    _compareUserProperties(out, spec.mqtt5.userProperties, observed);
    return out;
}

void DiscoveryMerger::_compareRange(std::vector<DocDifference>& out, std::optional<double> documentedMin,
                                    std::optional<double> documentedMax, std::optional<double> observedMin,
                                    std::optional<double> observedMax, RangeSetter setter, DifferenceKind kind,
                                    std::optional<QString> subject) {
    if (!observedMin || !observedMax) return;
    if (!documentedMin && !documentedMax) return;
    // A comparison with NaN is false: it counts as not outside.
    const bool below = documentedMin && *observedMin < *documentedMin;
    const bool above = documentedMax && *observedMax > *documentedMax;
    if (!below && !above) return;
    std::optional<double> min, max;
    if (documentedMin) min = *observedMin < *documentedMin ? *observedMin : *documentedMin;
    if (documentedMax) max = *observedMax > *documentedMax ? *observedMax : *documentedMax;
    out.push_back(DocDifference{kind, std::move(subject), _number(documentedMin) + kRangeSeparator + _number(documentedMax),
                                _number(observedMin) + kRangeSeparator + _number(observedMax),
                                [setter = std::move(setter), min, max](DocNode& n) { setter(n, min, max); }});
}

void DiscoveryMerger::_compareSchema(std::vector<DocDifference>& out, const SchemaNode& documented,
                                     const ObservedTopic& observed) {
    for (const SchemaRow& row : SchemaPaths::flatten(observed.schema)) {
        // A member whose name holds ".", "[" or "]" (or is empty) has no path
        // that leads back to it: it is neither compared nor adopted on its
        // own, so adopting never writes it to a place it does not belong. A
        // missing ancestor's copy still carries it.
        const std::optional<QStringList> steps = SchemaPaths::parse(row.path);
        if (!steps || SchemaPaths::find(observed.schema, row.path) != row.node) continue;
        const QString& path = row.path;
        const SchemaNode* field = SchemaPaths::find(&documented, path);
        if (!field) {
            const QString parent = SchemaPaths::join(steps->mid(0, steps->size() - 1));
            if (steps->size() > 1 && !SchemaPaths::find(&documented, parent)) continue;
            const double presence = observed.fieldPresence.value(path).value_or(0.0);
            const qint64 percent = qint64(std::llround(presence * 100.0));
            SchemaNode copy = _withoutRanges(*row.node);
            out.push_back(DocDifference{
                DifferenceKind::schemaFieldAdded, path, QString(),
                kSchemaTypeNames.name(row.node->type) + QLatin1Char(' ') + percentText(percent),
                [path, copy = std::move(copy)](DocNode& n) {
                    if (!n.topic) return;
                    auto& schema = n.topic->payload.schema;
                    if (!schema) schema = SchemaNode();
                    SchemaPaths::put(*schema, path, copy, false);
                }});
            continue;
        }
        if (!_compatible(field->type, row.node->type)) {
            const SchemaType type = row.node->type;
            out.push_back(DocDifference{DifferenceKind::schemaFieldType, path, kSchemaTypeNames.name(field->type),
                                        kSchemaTypeNames.name(type), [path, type](DocNode& n) {
                                            if (SchemaNode* f = fieldOf(n, path)) f->type = type;
                                        }});
        }
        _compareRange(
            out, field->minimum, field->maximum, row.node->minimum, row.node->maximum,
            [path](DocNode& n, std::optional<double> min, std::optional<double> max) {
                if (SchemaNode* f = fieldOf(n, path)) {
                    f->minimum = min;
                    f->maximum = max;
                }
            },
            DifferenceKind::schemaRange, path);
    }
}

void DiscoveryMerger::_compareUserProperties(std::vector<DocDifference>& out, const std::vector<DocUserProperty>& documented,
                                             const ObservedTopic& observed) {
    if (documented.empty() || observed.messages <= 0) return;
    for (const auto& [key, count] : observed.userPropertyKeys) {
        const bool known =
            std::any_of(documented.begin(), documented.end(), [&key](const DocUserProperty& p) { return p.key == key; });
        if (known) continue;
        const qint64 share = count * 100 / observed.messages;
        out.push_back(DocDifference{DifferenceKind::userProperty, key, QString(), percentText(share), [key](DocNode& n) {
                                        if (!n.topic) return;
                                        auto& list = n.topic->mqtt5.userProperties;
                                        const bool there = std::any_of(list.begin(), list.end(), [&key](const DocUserProperty& p) {
                                            return p.key == key;
                                        });
                                        if (!there) list.push_back(DocUserProperty{key, QString(), QString()});
                                    }});
    }
}
