#pragma once

// The result of a discovery run against a documentation: what was observed on
// each documented topic, the differences from the documentation (each with the
// action that adopts it), proposals for topics not documented yet, and the
// documented topics that were expected and not seen; and the writing of a
// reviewed result into the documentation.

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/documentation/engine/template_detector.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DocumentationAnalyzer;
class DiscoveryPaths;

enum class DifferenceKind { format, schemaFieldAdded, schemaFieldType, qos, retain, interval, range, schemaRange, userProperty };
inline constexpr EnumNames<DifferenceKind, 9> kDifferenceKindNames({{
    {DifferenceKind::format, "format"},
    {DifferenceKind::schemaFieldAdded, "schemaFieldAdded"},
    {DifferenceKind::schemaFieldType, "schemaFieldType"},
    {DifferenceKind::qos, "qos"},
    {DifferenceKind::retain, "retain"},
    {DifferenceKind::interval, "interval"},
    {DifferenceKind::range, "range"},
    {DifferenceKind::schemaRange, "schemaRange"},
    {DifferenceKind::userProperty, "userProperty"},
}});
// "DifferenceKind.schemaRange"
QString printedDifferenceKind(DifferenceKind kind);

// One difference between a documented topic and what was observed on it.
class DocDifference {
public:
    DifferenceKind kind = DifferenceKind::format;
    std::optional<QString> subject;  // the schema path, or the user property key
    QString documented;              // empty when nothing is documented
    QString observed;
    // Writes the observed value, captured when the difference was made, into
    // the node it is given; it looks its target up again in that node and
    // changes nothing when the target is gone.
    std::function<void(DocNode&)> apply;
    bool adopt = false;  // the review's choice
};

// One proposal for topics that no documented topic matches.
class NewItem {
public:
    NewItem(DetectedTopic detected, ObservedTopic observed, std::vector<DocNodePtr> replaces = {})
        : detected(std::move(detected)), observed(std::move(observed)), replaces(std::move(replaces)) {}

    DetectedTopic detected;             // the proposed path, its concrete topics, its parameters' patterns
    ObservedTopic observed;             // over the topics that the proposal covers
    std::vector<DocNodePtr> replaces;   // documented literal topics a template takes the place of, by path
    bool accept = true;
    bool asTemplate = true;             // false adds a template's concrete topics one by one
    bool ignore = false;                // with accept false: add an ignore filter
    InsertionOrderedMap<QString> renames;  // detected parameter name to the name chosen in the review

    // The detected path with the review's parameter names.
    QString path() const;
    bool isTemplate() const { return detected.path.contains(QLatin1Char('{')); }
    // The detected path's parameter names, before any rename.
    QStringList parameterNames() const;
};

// A documented topic that was seen and differs from its documentation.
class ChangedItem {
public:
    DocNodePtr node;
    std::vector<DocDifference> differences;  // never empty
};

// The unsaved result of one discovery run. It refers to the documentation's
// own nodes and is applied to that documentation only.
class DiscoveryResult {
public:
    DiscoveryResult(DateTime start, DateTime end) : start(start), end(end) {}

    std::optional<QString> sourceName;  // the recording's name
    DateTime start;
    DateTime end;
    qint64 messages = 0;
    qint64 topics = 0;
    qint64 dropped = 0;
    QStringList errors;
    std::vector<NewItem> newItems;        // sorted by detected path
    std::vector<ChangedItem> changedItems;  // in the order their first topic was seen
    std::vector<DocNodePtr> notSeen;      // in the documentation's order
    // What was observed on each documented topic that was seen, in the order
    // its first topic was seen.
    std::vector<std::pair<DocNodePtr, ObservedTopic>> observed;
    // Kept so that applying can observe single topics again.
    std::shared_ptr<const DocumentationAnalyzer> analyzer;

    // The template proposals, in list order.
    std::vector<const NewItem*> templates() const;
    // `end` minus `start`, in microseconds.
    qint64 durationMicros() const { return end.microsecondsSince(start); }
    // The observation of a documented node, or null.
    const ObservedTopic* observedOf(const DocNode* node) const;
};

class DiscoveryMerger {
public:
    DiscoveryMerger() = delete;

    // The separator of a range's two bounds: a space, an en dash, a space.
    static inline const QString kRangeSeparator = QStringLiteral(" \u2013 ");

    // Every difference between the node's topic description and what was
    // observed on it, in the order format, qos, retain, interval, range, the
    // schema fields, the user properties. Empty for a namespace or an
    // observation without messages. `mqtt5`: the traffic came over MQTT 5.
    static std::vector<DocDifference> compare(const DocNode& node, const ObservedTopic& observed, bool mqtt5);

    // The result of a finished run: the analyzer is no longer fed. `errors`:
    // the error texts that the run collected.
    static DiscoveryResult build(const TopicDocumentation& documentation,
                                 std::shared_ptr<const DocumentationAnalyzer> analyzer, const DiscoverySettings& settings,
                                 const QStringList& errors, bool mqtt5);
    // A concrete topic that the documented path covers: each parameter level
    // with "x" for its parameter (dev-{id} gives dev-x); an invalid path as it
    // stands.
    static QString sampleTopic(const QString& path);
    // Whether a node at `path` would clash with a node of the documentation
    // other than `leaveOut`: an invalid path, an equal path or one of the same
    // shape.
    static bool _conflicts(const TopicDocumentation& documentation, const QString& path,
                           const std::vector<DocNodePtr>& leaveOut = {});

    // Writes a reviewed result into the documentation it was built from:
    // observed facts and gaps filled, adopted differences run, review marks,
    // accepted proposals added, ignored ones as ignore filters, the settings,
    // the time and a new revision. Gives the paths of accepted proposals that
    // could not be added (invalid, or clashing with another node), in
    // proposal order.
    static QStringList apply(TopicDocumentation& documentation, DiscoveryResult& result,
                             const DiscoverySettings& settings, bool mqtt5);
    // Fills what the node's topic description leaves open from the
    // observation, except the fields named in its `editedFields`; the
    // parameters' examples become the observed values.
    static void prefill(DocNode& node, const ObservedTopic& observation, bool mqtt5, bool keepExamples);
    // The MQTT topic filter that covers a documented path: "+" for each
    // parameter level; an invalid path as it stands.
    static QString ignoreFilterOf(const QString& path);

    // The retain mode of an observation: over MQTT 5 with live messages from
    // their retain flags, otherwise `always` when a retained snapshot was
    // seen, else unknown.
    static RetainMode observedRetainMode(const ObservedTopic& observed, bool mqtt5);

    // A bound or a range end as text: empty for none, integer digits for a
    // whole number below 10^15 in magnitude ("-0" reads "0"), else the
    // shortest text that reads back the same.
    static QString numberText(std::optional<double> value);

    // A deep copy without minimum and maximum at any level.
    static SchemaNode _withoutRanges(const SchemaNode& node);

    // Whether a documented field type accepts values of the observed type.
    static bool _compatible(SchemaType documented, SchemaType observed);

private:
    static bool _add(TopicDocumentation& documentation, DiscoveryPaths& paths, const DiscoveryResult& result,
                     const NewItem& item, const DiscoverySettings& settings, bool mqtt5);
    static void _addNode(TopicDocumentation& documentation, DiscoveryPaths& paths, const DocNodePtr& node,
                         const ObservedTopic& observation, const DiscoverySettings& settings, bool mqtt5);
    static void _applyPatterns(DocNode& node, const NewItem& item);
    // The key with the highest count, the first on equal counts.
    static std::optional<QString> _most(const InsertionOrderedMap<qint64>& counts);
    static std::vector<NewItem> _newItems(const TopicDocumentation& documentation, const DocumentationAnalyzer& analyzer,
                                          const QStringList& unmatched, bool detectTemplates);
    using RangeSetter = std::function<void(DocNode&, std::optional<double>, std::optional<double>)>;
    static void _compareRange(std::vector<DocDifference>& out, std::optional<double> documentedMin,
                              std::optional<double> documentedMax, std::optional<double> observedMin,
                              std::optional<double> observedMax, RangeSetter setter,
                              DifferenceKind kind = DifferenceKind::range, std::optional<QString> subject = std::nullopt);
    static void _compareSchema(std::vector<DocDifference>& out, const SchemaNode& documented, const ObservedTopic& observed);
    static void _compareUserProperties(std::vector<DocDifference>& out, const std::vector<DocUserProperty>& documented,
                                       const ObservedTopic& observed);
};
