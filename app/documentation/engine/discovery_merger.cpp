/*
 * Turns what an analyzer observed on a broker into proposals for a topic documentation, and writes
 * the chosen ones back. build sorts the observed topics by the documented node they match,
 * compares each group with its node, and collects new items and nodes that were not seen, without
 * changing the documentation. apply then takes that result, with its adopt, accept, ignore and
 * rename choices, and changes the nodes, which both sides share through DocNodePtr; it therefore
 * needs the documentation the result was built from. Each difference carries a function that takes
 * the node and writes the value, so nothing is written before apply calls it. While nodes are
 * added, renamed and removed, a table of paths and shapes is kept in step to refuse conflicts.
 */
#include "app/documentation/engine/discovery_merger.h"

#include "app/common/utils/double_text.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/engine/doc_index.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "app/documentation/engine/schema_paths.h"
#include "app/model/recording/recorder_rules.h"

#include <QHash>
#include <QSet>
#include <algorithm>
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
    // The differences call this when they are applied and look the field up by path again, since a
    // pointer kept from the comparison could dangle once the schema has changed.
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

// Snapshot messages are subtracted first, as only live ones show how the sender sets the flag.
// With MQTT 5, 10 messages of which 2 came from the snapshot leave 8 live: 8 retained give always,
// 0 give never, 3 give mixed.
RetainMode DiscoveryMerger::observedRetainMode(const ObservedTopic& observed, bool mqtt5) {
    const qint64 live = observed.messages - observed.retainedSnapshot;
    if (mqtt5 && live > 0) {
        if (observed.retainedLive == live) return RetainMode::always;
        if (observed.retainedLive == 0) return RetainMode::never;
        return RetainMode::mixed;
    }
    // Under MQTT 3.1.1 a broker clears the retain flag on messages it forwards to an existing
    // subscription, so the live count proves nothing. A retained message in the snapshot is then
    // the one sign there is, and its absence gives unknown, not never.
    return observed.retainedSnapshot > 0 ? RetainMode::always : RetainMode::unknown;
}

QString DiscoveryMerger::numberText(std::optional<double> value) {
    if (!value) return QString();
    return QString::fromStdString(DoubleText::toTextWholeAsInteger(*value));
}

// Bounds seen in one run are no documented limits. If they were taken over, the next value beyond
// them would show up as a range difference, whereas _compareRange passes over a field that has no
// documented bound.
SchemaNode DiscoveryMerger::_withoutRanges(const SchemaNode& node) {
    SchemaNode copy = node;
    stripRanges(copy);
    return copy;
}

// The test is not symmetric: a documented number accepts an observed integer, but a documented
// integer with an observed number is a difference. An observed null fits every documented type.
bool DiscoveryMerger::_compatible(SchemaType documented, SchemaType observed) {
    return documented == observed || documented == SchemaType::mixed ||
           (documented == SchemaType::number && observed == SchemaType::integer) || observed == SchemaType::nullValue;
}

// The functions put into the differences capture plain values and receive the node as an argument,
// so they stay usable after `observed` has been moved away. A node without a topic description, or
// an observation without messages, gives an empty list.
std::vector<DocDifference> DiscoveryMerger::compare(const DocNode& node, const ObservedTopic& observed, bool mqtt5) {
    std::vector<DocDifference> out;
    if (!node.topic || observed.messages <= 0) return out;
    const TopicSpec& described = *node.topic;
    const PayloadSpec& payload = described.payload;

    const PayloadFormat mainFormat = observed.mainFormat();
    // Unknown on either side makes no statement and so cannot differ; a format still undocumented
    // is left to prefill. The QoS and retain tests follow the same rule.
    if (payload.format != PayloadFormat::unknown && mainFormat != PayloadFormat::unknown && payload.format != mainFormat) {
        out.push_back(DocDifference{DifferenceKind::format, std::nullopt, kPayloadFormatNames.name(payload.format),
                                    kPayloadFormatNames.name(mainFormat),
                                    [mainFormat](DocNode& n) {
                                        if (n.topic) n.topic->payload.format = mainFormat;
                                    }});
    }

    const std::optional<qint64> mainQos = observed.mainQos();
    // The range is tested before the cast, because MQTT has the levels 0 to 2 and another number
    // must not become an MqttQos.
    if (described.qos && mainQos && *mainQos >= 0 && *mainQos <= 2 && qint64(*described.qos) != *mainQos) {
        const MqttQos level = MqttQos(*mainQos);
        out.push_back(DocDifference{DifferenceKind::qos, std::nullopt, QString::number(qint64(*described.qos)),
                                    QString::number(*mainQos), [level](DocNode& n) {
                                        if (n.topic) n.topic->qos = level;
                                    }});
    }

    const RetainMode retain = observedRetainMode(observed, mqtt5);
    // Without MQTT 5 the observed mode is always or unknown, so a difference can then arise only
    // from a retained snapshot against a documented mode other than always.
    if (described.retain != RetainMode::unknown && retain != RetainMode::unknown && described.retain != retain) {
        out.push_back(DocDifference{DifferenceKind::retain, std::nullopt, kRetainModeNames.name(described.retain),
                                    kRetainModeNames.name(retain), [retain](DocNode& n) {
                                        if (n.topic) n.topic->retain = retain;
                                    }});
    }

    const std::optional<qint64> nominal = described.interval.nominalMs;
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

    // A missing documented schema is not a difference: prefill can take over the observed one as a
    // whole during apply.
    if (payload.schema && observed.schema) _compareSchema(out, *payload.schema, observed);
    _compareUserProperties(out, described.mqtt5.userProperties, observed);
    return out;
}

// Reports a range only when an observed bound lies outside a documented one; a narrower observed
// range is no difference. Both observed bounds are needed, but a single documented bound is
// enough.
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
    // Adopting widens the documented range and never narrows it: 0 to 100 with -5 to 80 observed
    // becomes -5 to 100. A side without a documented bound stays open, so a lone maximum of 100
    // with 3 to 120 observed becomes a lone maximum of 120.
    std::optional<double> min, max;
    if (documentedMin) min = *observedMin < *documentedMin ? *observedMin : *documentedMin;
    if (documentedMax) max = *observedMax > *documentedMax ? *observedMax : *documentedMax;
    // The texts show the documented and the observed range as they are, not the widened one that
    // adopting sets. An open side is printed as empty text.
    out.push_back(DocDifference{kind, std::move(subject), numberText(documentedMin) + kRangeSeparator + numberText(documentedMax),
                                numberText(observedMin) + kRangeSeparator + numberText(observedMax),
                                [setter = std::move(setter), min, max](DocNode& n) { setter(n, min, max); }});
}

// Walks the observed fields, so a documented field that did not occur in the messages gives no
// difference.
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
            // Only the topmost missing field is reported, because its copy already holds what lies
            // below. If "pos" is undocumented, "pos.lat" is skipped here and arrives with "pos"
            // when that is adopted.
            if (steps->size() > 1 && !SchemaPaths::find(&documented, parent)) continue;
            const double presence = observed.fieldPresence.value(path).value_or(0.0);
            // llround rounds halves away from zero, so a presence of 0.875 shows as 88. A path
            // without a recorded presence shows as 0.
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
        // Adopting changes the type alone; the field's bounds and children stay as documented.
        if (!_compatible(field->type, row.node->type)) {
            const SchemaType type = row.node->type;
            out.push_back(DocDifference{DifferenceKind::schemaFieldType, path, kSchemaTypeNames.name(field->type),
                                        kSchemaTypeNames.name(type), [path, type](DocNode& n) {
                                            if (SchemaNode* f = fieldOf(n, path)) f->type = type;
                                        }});
        }
        // Runs whatever the type test gave, so one field can yield two differences that are
        // adopted independently of each other.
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
    // An empty documented list means that user properties are not described yet, not that none are
    // allowed. Reporting each key would then be noise; prefill can fill the empty list instead.
    if (documented.empty() || observed.messages <= 0) return;
    for (const auto& entry : observed.userPropertyKeys) {
        const QString& key = entry.first;
        const qint64 count = entry.second;
        const bool known =
            std::any_of(documented.begin(), documented.end(), [&key](const DocUserProperty& p) { return p.key == key; });
        if (known) continue;
        // Whole-number division rounds down: 2 of 3 messages give 66, and 1 of 300 gives 0
        // although the key did occur.
        const qint64 share = count * 100 / observed.messages;
        out.push_back(DocDifference{DifferenceKind::userProperty, key, QString(), percentText(share), [key](DocNode& n) {
                                        if (!n.topic) return;
                                        auto& list = n.topic->mqtt5.userProperties;
                                        // Tested again when applied, so that adopting the
                                        // difference twice, or after the key was added in the
                                        // meantime, leaves no duplicate.
                                        const bool there = std::any_of(list.begin(), list.end(), [&key](const DocUserProperty& p) {
                                            return p.key == key;
                                        });
                                        if (!there) list.push_back(DocUserProperty{key, QString(), QString()});
                                    }});
    }
}

// ------------------------------------------------------------- the result

namespace {

// The path with each parameter level written by `parameter` (given the
// segment); none when the path does not parse.
template <typename Parameter>
std::optional<QString> rewritten(const QString& path, Parameter parameter) {
    const std::optional<DocPath> parsed = DocPath::tryParse(path);
    if (!parsed) return std::nullopt;
    QString out;
    out.reserve(path.size());
    bool first = true;
    for (const DocSegment& segment : parsed->segments()) {
        if (!first) out += QLatin1Char('/');
        first = false;
        // A literal level keeps its whole text in the prefix, so `parameter` is called for
        // parameter levels only and may read the segment's name without a test.
        out += segment.isParameter() ? parameter(segment) : segment.prefix;
    }
    return out;
}

// The path with its parameter names left out: two valid paths have the same
// shape when these are equal (braces never occur in a literal level).
QString shapeKey(const DocPath& path) {
    QString out;
    bool first = true;
    for (const DocSegment& segment : path.segments()) {
        if (!first) out += QLatin1Char('/');
        first = false;
        // "site/{id}/t" and "site/{room}/t" both become "site/{}/t" and so collide, while
        // "site/dev-{id}/t" keeps its prefix and stays distinct as "site/dev-{}/t".
        out += segment.isParameter() ? segment.prefix + QStringLiteral("{}") + segment.suffix : segment.prefix;
    }
    return out;
}

}  // namespace

// The documentation's paths and shapes, kept up to date while nodes are added
// and removed, so that each conflict test is two look-ups.
class DiscoveryPaths {
public:
    explicit DiscoveryPaths(const TopicDocumentation& documentation) {
        for (const auto& node : documentation.nodes) add(node.get());
    }

    // A path that does not parse has no shape and is entered by path alone. The tables hold bare
    // pointers, so a node must be removed from them before it is destroyed.
    void add(const DocNode* node) {
        _byPath[node->path].push_back(node);
        if (const auto parsed = DocPath::tryParse(node->path)) _byShape[shapeKey(*parsed)].push_back(node);
    }

    // Both keys are worked out from the path the node has now. Call this before the path changes,
    // or the look-up goes to the wrong lists and the node stays entered under its old path.
    void remove(const DocNode* node) {
        removeFrom(_byPath, node->path, node);
        if (const auto parsed = DocPath::tryParse(node->path)) removeFrom(_byShape, shapeKey(*parsed), node);
    }

    bool hasPath(const QString& path) const {
        const auto it = _byPath.constFind(path);
        // Removing the last node leaves an empty list under the key, so finding the key alone does
        // not prove that the path is in use.
        return it != _byPath.cend() && !it->empty();
    }

    // Nodes in `leaveOut` do not count, since they are about to be replaced by the very path under
    // test. A path that does not parse counts as a conflict, which keeps it from being added.
    bool conflicts(const QString& path, const std::vector<DocNodePtr>& leaveOut) const {
        const std::optional<DocPath> parsed = DocPath::tryParse(path);
        if (!parsed) return true;
        auto other = [&leaveOut](const std::vector<const DocNode*>& nodes) {
            return std::any_of(nodes.begin(), nodes.end(), [&leaveOut](const DocNode* n) {
                return std::none_of(leaveOut.begin(), leaveOut.end(), [n](const DocNodePtr& l) { return l.get() == n; });
            });
        };
        if (const auto it = _byPath.constFind(path); it != _byPath.cend() && other(*it)) return true;
        if (const auto it = _byShape.constFind(shapeKey(*parsed)); it != _byShape.cend() && other(*it)) return true;
        return false;
    }

private:
    using Table = QHash<QString, std::vector<const DocNode*>>;
    static void removeFrom(Table& table, const QString& key, const DocNode* node) {
        const auto it = table.find(key);
        if (it == table.end()) return;
        const auto at = std::find(it->begin(), it->end(), node);
        if (at != it->end()) it->erase(at);
    }

    Table _byPath;
    Table _byShape;
};

// A parameter without an entry in `renames` keeps its detected name: renaming id to serial turns
// "site/dev-{id}" into "site/dev-{serial}". The outcome may be invalid or already taken, which
// _add tests before using it.
QString NewItem::path() const {
    if (renames.isEmpty()) return detected.path;
    return rewritten(detected.path,
                     [this](const DocSegment& segment) {
                         const QString name = renames.value(*segment.name).value_or(*segment.name);
                         return segment.prefix + QLatin1Char('{') + name + QLatin1Char('}') + segment.suffix;
                     })
        .value_or(detected.path);
}

QStringList NewItem::parameterNames() const { return DocPath::parameterNames(detected.path); }

// The pointers lead into newItems and hold only until elements are added to or removed from that
// vector.
std::vector<const NewItem*> DiscoveryResult::templates() const {
    std::vector<const NewItem*> out;
    for (const NewItem& item : newItems) {
        if (item.isTemplate()) out.push_back(&item);
    }
    return out;
}

// Compares node identity, not paths, so a node is still found after apply has given it a new path.
// A node without observed topics gives null.
const ObservedTopic* DiscoveryResult::observedOf(const DocNode* node) const {
    for (const auto& [n, o] : observed) {
        if (n.get() == node) return &o;
    }
    return nullptr;
}

// Makes a concrete topic that build can hold against the topic filters: "site/dev-{id}" becomes
// "site/dev-x".
QString DiscoveryMerger::sampleTopic(const QString& path) {
    return rewritten(path, [](const DocSegment& segment) { return segment.prefix + QLatin1Char('x') + segment.suffix; })
        .value_or(path);
}

// Fills both tables for a single test, which costs a pass over the nodes. Loops should keep one
// DiscoveryPaths instead, as _newItems and apply do.
bool DiscoveryMerger::_conflicts(const TopicDocumentation& documentation, const QString& path,
                                 const std::vector<DocNodePtr>& leaveOut) {
    return DiscoveryPaths(documentation).conflicts(path, leaveOut);
}

// The analyzer must not be null. It is kept in the result because _add asks it for fresh
// observations when a template is split into its topics.
DiscoveryResult DiscoveryMerger::build(const TopicDocumentation& documentation,
                                       std::shared_ptr<const DocumentationAnalyzer> analyzer,
                                       const DiscoverySettings& settings, const QStringList& errors, bool mqtt5) {
    const DocIndex index(documentation.nodes, true);
    QStringList unmatched;
    std::vector<std::pair<DocNodePtr, QStringList>> groups;
    // Holds positions in `groups`, not pointers, because growing the vector can move its elements.
    // Its keys later tell which nodes were seen.
    QHash<const DocNode*, qsizetype> groupOf;
    for (const QString& topic : analyzer->topics()) {
        const std::optional<DocMatch> match = index.match(topic);
        if (!match) {
            unmatched << topic;
            continue;
        }
        const auto it = groupOf.constFind(match->node.get());
        if (it != groupOf.cend()) {
            groups[std::size_t(*it)].second << topic;
        } else {
            groupOf.insert(match->node.get(), qsizetype(groups.size()));
            groups.emplace_back(match->node, QStringList{topic});
        }
    }

    const DateTime start = analyzer->from ? *analyzer->from : DateTime::now();
    const DateTime end = analyzer->to ? *analyzer->to : DateTime::now();
    DiscoveryResult result(start, end);
    result.sourceName = analyzer->sourceName;
    result.messages = analyzer->messages;
    result.topics = analyzer->topicCount();
    result.dropped = analyzer->droppedMessages;
    result.errors = errors;
    result.observed.reserve(groups.size());
    for (const auto& [node, topics] : groups) {
        ObservedTopic observed = analyzer->observe(topics, DocPath::tryParse(node->path));
        // Has to run before the next line moves `observed` away. The observation is stored even
        // when nothing differs, as apply refreshes each node it finds there.
        std::vector<DocDifference> differences = compare(*node, observed, mqtt5);
        result.observed.emplace_back(node, std::move(observed));
        if (!differences.empty()) result.changedItems.push_back(ChangedItem{node, std::move(differences)});
    }
    result.newItems = _newItems(documentation, *analyzer, unmatched, settings.detectTemplates);
    // A node counts as not seen only if the filters of this run could have reached it; without
    // filters nothing can be said. Nodes without a topic description are passed over.
    if (!settings.filters.empty()) {
        for (const DocNodePtr& node : documentation.nodes) {
            if (!node->topic || groupOf.contains(node.get())) continue;
            if (RecorderRules::isRecorded(sampleTopic(node->path), settings.filters)) result.notSeen.push_back(node);
        }
    }
    // Moved last, since the steps above still read from the analyzer.
    result.analyzer = std::move(analyzer);
    return result;
}

std::vector<NewItem> DiscoveryMerger::_newItems(const TopicDocumentation& documentation,
                                                const DocumentationAnalyzer& analyzer, const QStringList& unmatched,
                                                bool detectTemplates) {
    std::vector<NewItem> out;
    auto literal = [&analyzer](const QString& topic) {
        return NewItem(DetectedTopic{topic, InsertionOrderedSet{topic}, {}}, analyzer.observe(QStringList{topic}));
    };
    if (!detectTemplates) {
        QStringList sorted = unmatched;
        std::sort(sorted.begin(), sorted.end());
        for (const QString& topic : sorted) {
            // A concrete topic with a brace would read as a template.
            if (topic.contains(QLatin1Char('{')) || topic.contains(QLatin1Char('}'))) continue;
            // validate gives a problem or nothing, so the negation lets the valid topics through.
            if (!DocPath::validate(topic)) out.push_back(literal(topic));
        }
        return out;
    }

    QHash<QString, DocNodePtr> literals;
    // Documented concrete topics go into the detection together with the unmatched ones, so that a
    // new topic and its documented siblings can end up in one template that replaces the single
    // nodes. Paths with parameters stay out, as the input consists of concrete topics.
    QStringList input = unmatched;
    for (const DocNodePtr& node : documentation.nodes) {
        if (!node->topic || literals.contains(node->path)) continue;
        const std::optional<DocPath> parsed = DocPath::tryParse(node->path);
        if (!parsed || parsed->hasParameters()) continue;
        literals.insert(node->path, node);
        input << node->path;
    }

    const DiscoveryPaths paths(documentation);
    for (DetectedTopic& detected : TemplateDetector::detect(input)) {
        std::vector<DocNodePtr> replaced;
        QStringList fresh;
        for (const QString& topic : detected.topics) {
            if (const auto it = literals.constFind(topic); it != literals.cend()) {
                replaced.push_back(*it);
            } else {
                fresh << topic;
            }
        }
        // The order decides which node survives: _add turns the first replaced node into the
        // template and drops the others.
        std::sort(replaced.begin(), replaced.end(), [](const DocNodePtr& a, const DocNodePtr& b) { return a->path < b->path; });
        std::sort(fresh.begin(), fresh.end());
        if (detected.path.contains(QLatin1Char('{'))) {
            // A template is refused when a node it does not replace has the same path or shape, or
            // when it would merely wrap one documented topic with nothing new. Two documented
            // topics without a fresh one still make a proposal to merge them. After a refusal the
            // fresh topics are offered one by one.
            if (paths.conflicts(detected.path, replaced) || (fresh.isEmpty() && replaced.size() < 2)) {
                for (const QString& topic : fresh) out.push_back(literal(topic));
                continue;
            }
            // Covers the documented topics as well as the fresh ones, since the template will
            // stand for both. It must come before `detected` is moved.
            ObservedTopic observed = analyzer.observe(detected.topics.values(), DocPath::tryParse(detected.path));
            out.emplace_back(std::move(detected), std::move(observed), std::move(replaced));
        } else if (!fresh.isEmpty()) {
            // Without a brace the path is a concrete topic. If it is documented already, `fresh`
            // is empty and nothing is proposed.
            ObservedTopic observed = analyzer.observe(fresh);
            out.emplace_back(std::move(detected), std::move(observed));
        }
    }
    // Topics from refused templates were appended in the middle of the run, so the order by path
    // is set only here.
    std::stable_sort(out.begin(), out.end(), [](const NewItem& a, const NewItem& b) { return a.detected.path < b.detected.path; });
    return out;
}

// ------------------------------------------------------------- applying

QString DiscoveryMerger::ignoreFilterOf(const QString& path) {
    // In MQTT a "+" has to fill a whole level, so prefix and suffix go too: "site/dev-{id}"
    // becomes "site/+", which also covers other names at that level.
    return rewritten(path, [](const DocSegment&) { return QStringLiteral("+"); }).value_or(path);
}

std::optional<QString> DiscoveryMerger::_most(const InsertionOrderedMap<qint64>& counts) {
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (const auto& [key, count] : counts) {
        // The strict comparison lets the key inserted first win a tie: a with 3 and b with 3 gives
        // a. An empty map gives no value.
        if (!best || count > bestCount) {
            best = key;
            bestCount = count;
        }
    }
    return best;
}

// Gives the paths of accepted items that could not be added; the rest of the result is applied all
// the same.
QStringList DiscoveryMerger::apply(TopicDocumentation& documentation, DiscoveryResult& result,
                                   const DiscoverySettings& settings, bool mqtt5) {
    for (auto& [node, observation] : result.observed) {
        node->observed = observation;
        // Clears the mark of an earlier run. This has to precede the loops below, which set the
        // marks of this run and would otherwise be overwritten.
        node->review = DocReviewState::none;
        prefill(*node, observation, mqtt5, settings.keepExamples);
    }
    for (ChangedItem& item : result.changedItems) {
        // One difference left unadopted is enough to keep the node marked as changed, even when
        // the others were taken over.
        bool kept = false;
        for (DocDifference& difference : item.differences) {
            if (difference.adopt) {
                if (difference.apply) difference.apply(*item.node);
            } else {
                kept = true;
            }
        }
        item.node->review = kept ? DocReviewState::changed : DocReviewState::none;
    }
    for (const DocNodePtr& node : result.notSeen) node->review = DocReviewState::notSeen;

    QStringList notAdded;
    // Kept in step by _add, so an accepted item is also tested against those added before it: of
    // two items renamed to the same path, the second is refused.
    DiscoveryPaths paths(documentation);
    for (const NewItem& item : result.newItems) {
        if (item.accept) {
            if (!_add(documentation, paths, result, item, settings, mqtt5)) notAdded << item.path();
        } else if (item.ignore) {
            const QString filter = ignoreFilterOf(item.path());
            if (!documentation.ignoreFilters.contains(filter)) documentation.ignoreFilters << filter;
        }
    }

    // The run itself is recorded, so settings, time and revision change even when no item was
    // accepted.
    documentation.discoverySettings = settings.copy();
    documentation.lastDiscoveryAt = result.end;
    documentation.revision += 1;
    // Needed at the end because new nodes were appended and replaced ones have new paths.
    documentation.sortNodes();
    return notAdded;
}

// An item goes one of three ways: a template not wanted as such is split into its topics, an item
// that replaces nothing becomes a new node, and otherwise a documented node is turned into the
// template. Only an invalid or conflicting path gives false.
bool DiscoveryMerger::_add(TopicDocumentation& documentation, DiscoveryPaths& paths, const DiscoveryResult& result,
                           const NewItem& item, const DiscoverySettings& settings, bool mqtt5) {
    auto observe = [&result](const QStringList& topics) {
        if (result.analyzer) return result.analyzer->observe(topics);
        return ObservedTopic(DiscoverySource::live, result.sourceName, result.start, result.end);
    };

    if (item.isTemplate() && !item.asTemplate) {
        QStringList topics = item.detected.topics.values();
        std::sort(topics.begin(), topics.end());
        for (const QString& topic : topics) {
            // Topics already documented are skipped and keep their nodes untouched. The path test
            // suffices here, as the shape of a concrete topic is the topic itself.
            if (paths.hasPath(topic) || DocPath::validate(topic)) continue;
            auto node = std::make_shared<DocNode>(topic);
            node->topic = TopicSpec();
            _addNode(documentation, paths, node, observe(QStringList{topic}), settings, mqtt5);
        }
        return true;
    }

    const QString path = item.path();
    if (DocPath::validate(path) || paths.conflicts(path, item.replaces)) return false;

    ObservedTopic observation = item.observed;
    if (!item.renames.isEmpty()) {
        // The values were collected under the detected names, but prefill looks them up by the
        // node's parameter names, which are the new ones.
        InsertionOrderedMap<QStringList> renamed;
        for (const auto& [name, values] : observation.parameterValues) {
            renamed.insert(item.renames.value(name).value_or(name), values);
        }
        observation.parameterValues = std::move(renamed);
    }

    if (item.replaces.empty()) {
        auto node = std::make_shared<DocNode>(path);
        node->topic = TopicSpec();
        // _applyPatterns walks the node's parameters, so these have to be brought in line with the
        // path first.
        DocumentationService::syncParameters(*node);
        _applyPatterns(*node, item);
        _addNode(documentation, paths, node, observation, settings, mqtt5);
        return true;
    }

    // The first node keeps its description and takes on the new path; the others leave the
    // documentation together with theirs.
    const DocNodePtr& kept = item.replaces.front();
    for (std::size_t i = 1; i < item.replaces.size(); ++i) {
        const auto at = std::find(documentation.nodes.begin(), documentation.nodes.end(), item.replaces[i]);
        if (at == documentation.nodes.end()) continue;
        // Must precede the erase, which invalidates the iterator.
        paths.remove(at->get());
        documentation.nodes.erase(at);
    }
    // The order is fixed: out of the tables under the old path, then the new path, then back in.
    // The old path is saved first because syncParameters needs it after the change.
    const QString oldPath = kept->path;
    paths.remove(kept.get());
    kept->path = path;
    paths.add(kept.get());
    DocumentationService::syncParameters(*kept, oldPath);
    _applyPatterns(*kept, item);
    kept->observed = observation;
    kept->review = DocReviewState::added;
    prefill(*kept, observation, mqtt5, settings.keepExamples);
    return true;
}

// The parameters are synced before prefill, which writes the observed values into them as
// examples. Entering the node in the tables makes it count for the items that follow.
void DiscoveryMerger::_addNode(TopicDocumentation& documentation, DiscoveryPaths& paths, const DocNodePtr& node,
                               const ObservedTopic& observation, const DiscoverySettings& settings, bool mqtt5) {
    DocumentationService::syncParameters(*node);
    node->observed = observation;
    node->review = DocReviewState::added;
    prefill(*node, observation, mqtt5, settings.keepExamples);
    documentation.nodes.push_back(node);
    paths.add(node.get());
}

void DiscoveryMerger::_applyPatterns(DocNode& node, const NewItem& item) {
    for (DocParameter& parameter : node.parameters) {
        // Patterns are stored under the detected names, so a rename is traced back: with id
        // renamed to serial, the parameter serial takes the pattern of id.
        QString detectedName = parameter.name;
        for (const auto& [from, to] : item.renames) {
            if (to == parameter.name) {
                detectedName = from;
                break;
            }
        }
        // A pattern already documented wins over the detected one.
        if (parameter.pattern && !parameter.pattern->isEmpty()) continue;
        parameter.pattern = item.detected.patterns.value(detectedName);
    }
}

// Apart from the parameter examples at the end, a value is filled in only where the documentation
// has none and the field is not listed in editedFields. A field left blank by an edit thus stays
// blank through later runs.
void DiscoveryMerger::prefill(DocNode& node, const ObservedTopic& observation, bool mqtt5, bool keepExamples) {
    if (!node.topic || observation.messages <= 0) return;
    TopicSpec& described = *node.topic;
    PayloadSpec& payload = described.payload;
    auto edited = [&node](const char* key) { return node.editedFields.contains(QString::fromLatin1(key)); };

    // Comes before the schema, whose test reads the format that may have been set here.
    if (payload.format == PayloadFormat::unknown && !edited("payloadFormat")) payload.format = observation.mainFormat();
    // A single edited entry below the schema blocks the whole observed schema, not just that
    // field.
    const bool schemaEdited = std::any_of(node.editedFields.begin(), node.editedFields.end(),
                                          [](const QString& key) { return key.startsWith(QStringLiteral("schema:")); });
    if (!payload.schema && observation.schema && payload.format == PayloadFormat::json && !schemaEdited) {
        payload.schema = _withoutRanges(*observation.schema);
    }
    const std::optional<qint64> mainQos = observation.mainQos();
    if (!described.qos && mainQos && *mainQos >= 0 && *mainQos <= 2 && !edited("qos")) described.qos = MqttQos(*mainQos);
    if (described.retain == RetainMode::unknown && !edited("retain")) described.retain = observedRetainMode(observation, mqtt5);
    const ObservedInterval& interval = observation.interval;
    if (described.interval.kind == IntervalKind::unknown && !edited("intervalKind")) described.interval.kind = interval.kind;
    const bool periodic = interval.kind == IntervalKind::periodic;
    // The median serves as nominal value only if the messages came periodically; for irregular
    // ones it would promise a rhythm that does not exist.
    if (!described.interval.nominalMs && periodic && interval.medianMs && !edited("nominalInterval")) {
        described.interval.nominalMs = interval.medianMs;
    }
    if (!described.interval.staleAfterMs && interval.medianMs && periodic && !edited("staleAfter")) {
        // Three observed medians, not three nominal values: with 5000 documented and a median of
        // 6000, the limit becomes 18000.
        described.interval.staleAfterMs = *interval.medianMs * 3;
    }
    if (keepExamples && payload.examples.empty() && observation.lastPayload && !edited("examples")) {
        payload.examples.push_back(DocExample{*observation.lastPayload, observation.lastTopic, observation.lastPayloadAt, QString()});
    }
    // Content type and user properties exist only from MQTT 5 on.
    if (mqtt5) {
        if (!described.mqtt5.contentType && !observation.contentTypes.isEmpty() && !edited("contentType")) {
            described.mqtt5.contentType = _most(observation.contentTypes);
        }
        if (described.mqtt5.userProperties.empty() && !edited("userProperties")) {
            std::vector<QString> keys = observation.userPropertyKeys.keys();
            // Sorted so that the list does not depend on the order in which the keys turned up.
            std::sort(keys.begin(), keys.end());
            for (const QString& key : keys) described.mqtt5.userProperties.push_back(DocUserProperty{key, QString(), QString()});
        }
    }
    for (DocParameter& parameter : node.parameters) {
        // Unlike the fields above, these examples are replaced on each run, provided the
        // observation has values for the parameter; otherwise the old ones stay.
        if (const QStringList* values = observation.parameterValues.find(parameter.name)) parameter.examples = *values;
    }
}
