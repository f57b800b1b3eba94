/*
 * Converts the written description of a topic, with its payload, schema, examples, timing and MQTT
 * 5 properties, to JSON and back, and gives SchemaNodeBox the copy and comparison behaviour of a
 * plain value. TopicSpec is the outermost record, and its toJson and fromJson hand nested records
 * to their own pair of methods. Schema nodes recur through properties and items, so their reader
 * passes a depth along and stops at a limit. Writers and readers repeat the key names as literals,
 * so a key changed in one must be changed in the other.
 */
#include "app/documentation/model/topic_description.h"

#include "app/common/utils/json_object_builder.h"
#include "app/common/utils/utf8_string.h"
#include "app/documentation/model/doc_json.h"

using namespace doc_json;

// The node sits behind a unique_ptr, because a type cannot contain itself by value. The parameter
// is the box's own copy and is moved to the heap.
SchemaNodeBox::SchemaNodeBox(SchemaNode node) : _node(std::make_unique<SchemaNode>(std::move(node))) {}
// Copies the node and not the pointer, so the two boxes own separate trees and a change in one is
// not seen in the other. An empty box copies as empty.
SchemaNodeBox::SchemaNodeBox(const SchemaNodeBox& o) : _node(o._node ? std::make_unique<SchemaNode>(*o._node) : nullptr) {}
SchemaNodeBox& SchemaNodeBox::operator=(const SchemaNodeBox& o) {
    // The new node is built before the old one is released, so a copy that throws leaves this box
    // as it was, and `o` may even lie inside the tree being replaced. The self test saves a
    // needless copy.
    if (this != &o) _node = o._node ? std::make_unique<SchemaNode>(*o._node) : nullptr;
    return *this;
}
// Defined at a point where SchemaNode is complete, which unique_ptr needs in order to delete it.
SchemaNodeBox::~SchemaNodeBox() = default;

bool SchemaNodeBox::operator==(const SchemaNodeBox& o) const {
    // Two empty boxes are equal and an empty one differs from a filled one; this test also keeps
    // the line below from dereferencing null. Filled boxes compare by content, not by address.
    if (!_node || !o._node) return !_node && !o._node;
    return *_node == *o._node;
}

// ------------------------------------------------------------- SchemaNode

ordered_json SchemaNode::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "type", kSchemaTypeNames.name(type));
    put(j, "description", description);
    put(j, "unit", textOrNull(unit));
    put(j, "format", textOrNull(format));
    put(j, "minimum", realOrNull(minimum));
    put(j, "maximum", realOrNull(maximum));
    put(j, "enumValues", textArray(enumValues));
    JsonObjectBuilder members(std::size_t(properties.size()));
    // Each member node writes itself in turn, so one call on the root emits the whole tree.
    for (const auto& [name, node] : properties) members.set(utf8String(name), node.toJson());
    put(j, "properties", members.take());
    put(j, "required", textArray(required));
    put(j, "items", items ? items->toJson() : ordered_json(nullptr));
    return j;
}

namespace {

// Declared ahead so that SchemaNode::fromJson can start the recursion at depth 0. The definition
// further down belongs to the same unnamed namespace.
SchemaNode readSchemaNode(const ordered_json& json, int depth);

}  // namespace

SchemaNode SchemaNode::fromJson(const ordered_json& json) { return readSchemaNode(json, 0); }

namespace {

SchemaNode readSchemaNode(const ordered_json& json, int depth) {
    object(json, "A schema node");
    // Bounds the recursion, and with it the stack that nested input can use. The root has depth 0
    // and each step through properties or items adds 1, so a node at depth kMaxDepth still passes:
    // with a limit of 2, root, child and grandchild are read and the next level throws.
    if (depth > SchemaNode::kMaxDepth) {
        throw FormatException(QStringLiteral("A schema nests deeper than %1 levels").arg(SchemaNode::kMaxDepth));
    }
    SchemaNode n;
    // A node that names no type counts as an object.
    n.type = enumValue(json, "type", kSchemaTypeNames, SchemaType::object);
    n.description = text(json, "description");
    n.unit = optionalText(json, "unit");
    n.format = optionalText(json, "format");
    n.minimum = optionalReal(json, "minimum");
    n.maximum = optionalReal(json, "maximum");
    n.enumValues = texts(json, "enumValues");
    if (const ordered_json* p = find(json, "properties")) {
        if (!p->is_object()) wrongType("properties", "an object of schema nodes", *p);
        for (const auto& [name, member] : p->items()) {
            // A null member throws here, although a null in place of the whole properties object
            // just means there are none.
            if (!member.is_object()) wrongType("properties", "an object of schema nodes", member);
            n.properties.insert(QString::fromStdString(name), readSchemaNode(member, depth + 1));
        }
    }
    // The names are taken as they are and not matched against properties, so a required name may
    // have no schema of its own.
    n.required = textSet(json, "required");
    if (const ordered_json* i = find(json, "items")) {
        if (!i->is_object()) wrongType("items", "a schema node", *i);
        n.items = readSchemaNode(*i, depth + 1);
    }
    return n;
}

}  // namespace

// ------------------------------------------------------------- DocExample

ordered_json DocExample::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "payload", payload);
    put(j, "topic", textOrNull(topic));
    put(j, "capturedAt", timeOrNull(capturedAt));
    put(j, "note", note);
    return j;
}

DocExample DocExample::fromJson(const ordered_json& json) {
    object(json, "An example");
    DocExample e;
    // payload and note fall back to an empty text, so absent and empty read the same. topic is
    // optional and keeps the two apart.
    e.payload = text(json, "payload");
    e.topic = optionalText(json, "topic");
    e.capturedAt = optionalTime(json, "capturedAt");
    e.note = text(json, "note");
    return e;
}

// ------------------------------------------------------------ PayloadSpec

ordered_json PayloadSpec::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "format", kPayloadFormatNames.name(format));
    put(j, "unit", textOrNull(unit));
    put(j, "min", realOrNull(min));
    put(j, "max", realOrNull(max));
    put(j, "allowedValues", textArray(allowedValues));
    put(j, "encoding", textOrNull(encoding));
    put(j, "schema", schema ? schema->toJson() : ordered_json(nullptr));
    ordered_json list = ordered_json::array();
    for (const auto& e : examples) list.push_back(e.toJson());
    put(j, "examples", std::move(list));
    return j;
}

PayloadSpec PayloadSpec::fromJson(const ordered_json& json) {
    object(json, "A payload description");
    PayloadSpec p;
    p.format = enumValue(json, "format", kPayloadFormatNames, PayloadFormat::unknown);
    p.unit = optionalText(json, "unit");
    p.min = optionalReal(json, "min");
    p.max = optionalReal(json, "max");
    p.allowedValues = texts(json, "allowedValues");
    p.encoding = optionalText(json, "encoding");
    if (const ordered_json* s = find(json, "schema")) {
        if (!s->is_object()) wrongType("schema", "a schema node", *s);
        p.schema = SchemaNode::fromJson(*s);
    }
    p.examples = list<DocExample>(json, "examples", [](const ordered_json& e) {
        // A null entry in the array is refused too, since list passes each element on without
        // skipping any.
        if (!e.is_object()) wrongType("examples", "an array of examples", e);
        return DocExample::fromJson(e);
    });
    return p;
}

// -------------------------------------------------------- DocUserProperty

ordered_json DocUserProperty::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "key", key);
    put(j, "description", description);
    put(j, "example", example);
    return j;
}

DocUserProperty DocUserProperty::fromJson(const ordered_json& json) {
    object(json, "A user property");
    // The values are matched to the fields by position. All three are texts, so a swapped pair or
    // a reordered struct would still compile and mix them up.
    return DocUserProperty{text(json, "key"), text(json, "description"), text(json, "example")};
}

// -------------------------------------------------------------- Mqtt5Spec

ordered_json Mqtt5Spec::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "contentType", textOrNull(contentType));
    // Tests whether a value is present, not whether it is true: false is written as false, and
    // only an unset flag becomes null.
    put(j, "utf8Payload", utf8Payload ? ordered_json(*utf8Payload) : ordered_json(nullptr));
    put(j, "messageExpirySeconds", integerOrNull(messageExpirySeconds));
    put(j, "responseTopic", textOrNull(responseTopic));
    put(j, "correlationData", textOrNull(correlationData));
    ordered_json list = ordered_json::array();
    for (const auto& p : userProperties) list.push_back(p.toJson());
    put(j, "userProperties", std::move(list));
    return j;
}

Mqtt5Spec Mqtt5Spec::fromJson(const ordered_json& json) {
    object(json, "The MQTT 5 properties");
    Mqtt5Spec m;
    m.contentType = optionalText(json, "contentType");
    m.utf8Payload = optionalBoolean(json, "utf8Payload");
    m.messageExpirySeconds = optionalInteger(json, "messageExpirySeconds");
    m.responseTopic = optionalText(json, "responseTopic");
    m.correlationData = optionalText(json, "correlationData");
    m.userProperties = list<DocUserProperty>(json, "userProperties", [](const ordered_json& p) {
        if (!p.is_object()) wrongType("userProperties", "an array of user properties", p);
        return DocUserProperty::fromJson(p);
    });
    return m;
}

// ----------------------------------------------------------- IntervalSpec

ordered_json IntervalSpec::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "kind", kIntervalKindNames.name(kind));
    put(j, "nominalMs", integerOrNull(nominalMs));
    put(j, "staleAfterMs", integerOrNull(staleAfterMs));
    return j;
}

IntervalSpec IntervalSpec::fromJson(const ordered_json& json) {
    object(json, "An interval");
    IntervalSpec i;
    i.kind = enumValue(json, "kind", kIntervalKindNames, IntervalKind::unknown);
    // The two times are read independently, so either may be set without the other.
    i.nominalMs = optionalInteger(json, "nominalMs");
    i.staleAfterMs = optionalInteger(json, "staleAfterMs");
    return i;
}

// -------------------------------------------------------------- TopicSpec

ordered_json TopicSpec::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "payload", payload.toJson());
    // The level is written by name, and null stands for an unstated level, not for the lowest one.
    put(j, "qos", qos ? ordered_json(kMqttQosNames.name(*qos)) : ordered_json(nullptr));
    put(j, "retain", kRetainModeNames.name(retain));
    put(j, "interval", interval.toJson());
    put(j, "mqtt5", mqtt5.toJson());
    put(j, "producers", textArray(producers));
    put(j, "consumers", textArray(consumers));
    put(j, "accessNotes", accessNotes);
    put(j, "sensitivity", kSensitivityNames.name(sensitivity));
    put(j, "lastWill", lastWill);
    return j;
}

TopicSpec TopicSpec::fromJson(const ordered_json& json) {
    object(json, "A topic description");
    TopicSpec t;
    // An absent or null part keeps what TopicSpec starts with, so an empty object reads as a
    // description of defaults. A part of another JSON type is refused by its own fromJson.
    if (const ordered_json* p = find(json, "payload")) t.payload = PayloadSpec::fromJson(*p);
    // An absent QoS stays unset, whereas an absent retain mode below becomes the value unknown.
    t.qos = optionalEnumValue(json, "qos", kMqttQosNames);
    t.retain = enumValue(json, "retain", kRetainModeNames, RetainMode::unknown);
    if (const ordered_json* i = find(json, "interval")) t.interval = IntervalSpec::fromJson(*i);
    if (const ordered_json* m = find(json, "mqtt5")) t.mqtt5 = Mqtt5Spec::fromJson(*m);
    t.producers = texts(json, "producers");
    t.consumers = texts(json, "consumers");
    t.accessNotes = text(json, "accessNotes");
    t.sensitivity = enumValue(json, "sensitivity", kSensitivityNames, Sensitivity::none);
    t.lastWill = boolean(json, "lastWill", false);
    return t;
}
