#pragma once

// What the messages of a documented topic look like and how they behave:
// the topic description and the records inside it, with their JSON forms
// (a node's key "topic").

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/insertion_ordered_set.h"
#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class JsonSink;

enum class PayloadFormat { unknown, json, number, boolean, string, binary, image, gnss, empty };
inline constexpr EnumNames<PayloadFormat, 9> kPayloadFormatNames({{
    {PayloadFormat::unknown, "unknown"},
    {PayloadFormat::json, "json"},
    {PayloadFormat::number, "number"},
    {PayloadFormat::boolean, "boolean"},
    {PayloadFormat::string, "string"},
    {PayloadFormat::binary, "binary"},
    {PayloadFormat::image, "image"},
    {PayloadFormat::gnss, "gnss"},
    {PayloadFormat::empty, "empty"},
}});

enum class RetainMode { unknown, never, always, mixed };
inline constexpr EnumNames<RetainMode, 4> kRetainModeNames({{
    {RetainMode::unknown, "unknown"},
    {RetainMode::never, "never"},
    {RetainMode::always, "always"},
    {RetainMode::mixed, "mixed"},
}});

enum class IntervalKind { unknown, periodic, event, onChange, periodicAndOnChange };
inline constexpr EnumNames<IntervalKind, 5> kIntervalKindNames({{
    {IntervalKind::unknown, "unknown"},
    {IntervalKind::periodic, "periodic"},
    {IntervalKind::event, "event"},
    {IntervalKind::onChange, "onChange"},
    {IntervalKind::periodicAndOnChange, "periodicAndOnChange"},
}});

enum class Sensitivity { none, personal, confidential, safety };
inline constexpr EnumNames<Sensitivity, 4> kSensitivityNames({{
    {Sensitivity::none, "none"},
    {Sensitivity::personal, "personal"},
    {Sensitivity::confidential, "confidential"},
    {Sensitivity::safety, "safety"},
}});

enum class SchemaType { object, array, string, number, integer, boolean, nullValue, mixed };
inline constexpr EnumNames<SchemaType, 8> kSchemaTypeNames({{
    {SchemaType::object, "object"},
    {SchemaType::array, "array"},
    {SchemaType::string, "string"},
    {SchemaType::number, "number"},
    {SchemaType::integer, "integer"},
    {SchemaType::boolean, "boolean"},
    {SchemaType::nullValue, "nullValue"},
    {SchemaType::mixed, "mixed"},
}});

class SchemaNode;

// An optional schema node held by value behind a pointer (a node holds the
// schema of its array's items): copying copies the node.
class SchemaNodeBox {
public:
    SchemaNodeBox() = default;
    SchemaNodeBox(std::nullopt_t) {}
    SchemaNodeBox(SchemaNode node);
    SchemaNodeBox(const SchemaNodeBox& o);
    SchemaNodeBox(SchemaNodeBox&&) noexcept = default;
    SchemaNodeBox& operator=(const SchemaNodeBox& o);
    SchemaNodeBox& operator=(SchemaNodeBox&&) noexcept = default;
    ~SchemaNodeBox();

    explicit operator bool() const { return bool(_node); }
    bool has_value() const { return bool(_node); }
    SchemaNode& operator*() const { return *_node; }
    SchemaNode* operator->() const { return _node.get(); }
    SchemaNode* get() const { return _node.get(); }
    void reset() { _node.reset(); }

    bool operator==(const SchemaNodeBox& o) const;

private:
    std::unique_ptr<SchemaNode> _node;
};

// One node of a JSON schema tree.
class SchemaNode {
public:
    // Stored schemas nest at most this deep: a deeper one fails the read
    // (FormatException) rather than the program's stack.
    static constexpr int kMaxDepth = 256;

    // Declared here and defined where the node is complete: the node holds a
    // map of nodes, and a constructor defaulted in the class would make some
    // compilers (clang) instantiate that map's entry while it is incomplete.
    SchemaNode();
    SchemaNode(const SchemaNode&);
    SchemaNode(SchemaNode&&) noexcept;
    SchemaNode& operator=(const SchemaNode&);
    SchemaNode& operator=(SchemaNode&&) noexcept;
    ~SchemaNode();

    SchemaType type = SchemaType::object;
    QString description;
    std::optional<QString> unit;
    std::optional<QString> format;  // "date-time" from the inference; imports keep any text
    std::optional<double> minimum;
    std::optional<double> maximum;
    QStringList enumValues;                    // text forms; empty allows any
    InsertionOrderedMap<SchemaNode> properties;  // the members of an object, in order
    InsertionOrderedSet required;
    SchemaNodeBox items;  // the element schema of an array

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static SchemaNode fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static SchemaNode readJson(const View& json);

    bool operator==(const SchemaNode&) const = default;
};

class DocExample {
public:
    QString payload;
    std::optional<QString> topic;  // none for an example typed by hand
    std::optional<DateTime> capturedAt;
    QString note;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static DocExample fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static DocExample readJson(const View& json);

    bool operator==(const DocExample&) const = default;
};

class PayloadSpec {
public:
    PayloadFormat format = PayloadFormat::unknown;
    std::optional<QString> unit;
    std::optional<double> min;
    std::optional<double> max;
    QStringList allowedValues;  // empty allows any
    std::optional<QString> encoding;
    std::optional<SchemaNode> schema;
    std::vector<DocExample> examples;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static PayloadSpec fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static PayloadSpec readJson(const View& json);

    bool operator==(const PayloadSpec&) const = default;
};

class DocUserProperty {
public:
    QString key;
    QString description;
    QString example;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static DocUserProperty fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static DocUserProperty readJson(const View& json);

    bool operator==(const DocUserProperty&) const = default;
};

class Mqtt5Spec {
public:
    std::optional<QString> contentType;
    std::optional<bool> utf8Payload;
    std::optional<qint64> messageExpirySeconds;
    std::optional<QString> responseTopic;
    std::optional<QString> correlationData;
    std::vector<DocUserProperty> userProperties;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static Mqtt5Spec fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static Mqtt5Spec readJson(const View& json);

    bool operator==(const Mqtt5Spec&) const = default;
};

class IntervalSpec {
public:
    IntervalKind kind = IntervalKind::unknown;
    std::optional<qint64> nominalMs;
    std::optional<qint64> staleAfterMs;  // only 1 or more makes a topic go stale

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static IntervalSpec fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static IntervalSpec readJson(const View& json);

    bool operator==(const IntervalSpec&) const = default;
};

class TopicSpec {
public:
    PayloadSpec payload;
    std::optional<MqttQos> qos;  // none when not documented
    RetainMode retain = RetainMode::unknown;
    IntervalSpec interval;
    Mqtt5Spec mqtt5;
    QStringList producers;
    QStringList consumers;
    QString accessNotes;
    Sensitivity sensitivity = Sensitivity::none;
    bool lastWill = false;

    void writeJson(JsonSink& out) const;
    ordered_json toJson() const;
    static TopicSpec fromJson(const ordered_json& json);
    // The reader of the JSON form over a view of a JSON value (doc_json).
    template <typename View>
    static TopicSpec readJson(const View& json);

    bool operator==(const TopicSpec&) const = default;
};
