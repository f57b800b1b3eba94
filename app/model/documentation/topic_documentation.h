#pragma once

// A project's documentation of its broker's topics: a flat list of
// documented paths, each a namespace or a topic, with its JSON form (the
// project record's key "documentation").

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_set.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/observed_topic.h"
#include "app/model/documentation/topic_description.h"

#include <QString>
#include <string>
#include <string_view>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class JsonSink;

enum class DocStatus { draft, stable, deprecated };
inline constexpr EnumNames<DocStatus, 3> kDocStatusNames({{
    {DocStatus::draft, "draft"},
    {DocStatus::stable, "stable"},
    {DocStatus::deprecated, "deprecated"},
}});

enum class DocReviewState { none, added, changed, notSeen };
inline constexpr EnumNames<DocReviewState, 4> kDocReviewStateNames({{
    {DocReviewState::none, "none"},
    {DocReviewState::added, "added"},
    {DocReviewState::changed, "changed"},
    {DocReviewState::notSeen, "notSeen"},
}});

class DocLink {
public:
    QString label;
    QString url;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static DocLink fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static DocLink readJson(const View& json);

    bool operator==(const DocLink&) const = default;
};

class DocParameter {
public:
    DocParameter() = default;
    explicit DocParameter(QString name) : name(std::move(name)) {}

    QString name;  // as written in braces in the path
    QString description;
    // A regular expression each value must match as a whole; an empty text
    // counts as none.
    std::optional<QString> pattern;
    QStringList examples;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static DocParameter fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static DocParameter readJson(const View& json);

    bool operator==(const DocParameter&) const = default;
};

class DocNode;
// Nodes are shared: indexes, results and plans hold the live nodes of the
// documentation and compare them by identity, so a node deleted or replaced
// meanwhile never dangles.
using DocNodePtr = std::shared_ptr<DocNode>;

class DocNode {
public:
    explicit DocNode(QString path) : path(std::move(path)) {}

    QString path;
    QString title;
    QString description;  // the reports' Markdown subset
    DocStatus status = DocStatus::draft;
    std::optional<QString> replacedBy;
    QString owner;
    QStringList tags;
    std::vector<DocLink> links;
    std::vector<DocParameter> parameters;  // one per parameter name of the path
    std::optional<TopicSpec> topic;        // none makes the node a namespace
    std::optional<ObservedTopic> observed;
    DocReviewState review = DocReviewState::none;
    InsertionOrderedSet editedFields;  // keys of the fields changed by hand

    // A deep copy through the JSON form.
    DocNodePtr copy() const;

    // The JSON form; without the key "review" when `withReview` is false
    // (the form a project's change hash is taken over).
    void writeJson(JsonSink& out, bool withReview = true) const;
    ordered_json toJson() const;
    static DocNode fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static DocNode readJson(const View& json);
    static DocNodePtr sharedFromJson(const ordered_json& json) { return std::make_shared<DocNode>(fromJson(json)); }

    bool operator==(const DocNode&) const = default;
};

class TopicDocumentation {
public:
    TopicDocumentation() = default;
    // A copy is a documentation of its own: its nodes are copies too.
    TopicDocumentation(const TopicDocumentation& o);
    TopicDocumentation& operator=(const TopicDocumentation& o);
    TopicDocumentation(TopicDocumentation&&) noexcept = default;
    TopicDocumentation& operator=(TopicDocumentation&&) noexcept = default;

    qint64 formatVersion = 1;  // written as read
    qint64 revision = 0;       // applied discoveries and imports
    QString title;
    QString description;
    QString owner;
    std::vector<DocNodePtr> nodes;  // sorted by path (sortNodes)
    DiscoverySettings discoverySettings;
    QStringList ignoreFilters;  // MQTT topic filters of ignored topics
    std::optional<DateTime> lastDiscoveryAt;

    // The nodes that hold a topic description, in list order.
    std::vector<DocNodePtr> topics() const;
    // The first node whose path equals `path` exactly, or null.
    DocNodePtr nodeAt(const QString& path) const;
    // Sorts the nodes by path in plain UTF-16 code-unit order.
    void sortNodes();

    void writeJson(JsonSink& out, bool withReview = true) const;
    ordered_json toJson() const;
    // The compact text of the JSON form: toJson().dump(), written without
    // building the tree.
    std::string toJsonText() const;
    // Throws TypeError, ArgumentError or FormatException as a whole.
    static TopicDocumentation fromJson(const ordered_json& json);
    // Reads the JSON text of the form without building its tree: the same
    // record, or the same error, as fromJson of the text's tree (a text that
    // is not JSON fails with a FormatException).
    static TopicDocumentation fromJsonText(const std::string& text);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static TopicDocumentation readJson(const View& json);
    // The documentation of an object, or a new empty one for null.
    static TopicDocumentation fromJsonOrEmpty(const ordered_json& json);

    // Equal JSON forms.
    bool operator==(const TopicDocumentation& o) const;
};
