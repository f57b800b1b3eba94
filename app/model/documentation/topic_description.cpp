/*
 * Converts topic descriptions, with their payload, schema, MQTT 5 and interval parts, to JSON and
 * back, and gives boxed schema nodes value semantics. TopicSpec is the outermost type: its
 * writeJson passes the sink down to its parts, and its readJson passes each part a view of its own
 * piece of the input. Schemas are recursive: a node writes itself by calling writeJson on its
 * children, while reading goes through a file-local helper that counts the depth. Writer and
 * reader of a type must agree on the key names, which are spelled out in both.
 */
#include "app/model/documentation/topic_description.h"

#include "app/common/utils/utf8_string.h"
#include "app/model/documentation/doc_json.h"

using namespace doc_json;

SchemaNodeBox::SchemaNodeBox(SchemaNode node) : _node(std::make_unique<SchemaNode>(std::move(node))) {}
// Copies the node itself, not the pointer, so the two boxes do not share one. The source may hold
// no node, in which case the copy is empty as well.
SchemaNodeBox::SchemaNodeBox(const SchemaNodeBox& o) : _node(o._node ? std::make_unique<SchemaNode>(*o._node) : nullptr) {}
SchemaNodeBox& SchemaNodeBox::operator=(const SchemaNodeBox& o) {
    // The copy is complete before the assignment frees the old node. That order matters when o
    // sits inside the tree this box holds, as when a node is replaced by one of its own children,
    // and it leaves the box unchanged if copying throws. The test for self-assignment merely saves
    // a needless copy.
    if (this != &o) _node = o._node ? std::make_unique<SchemaNode>(*o._node) : nullptr;
    return *this;
}
// Defined here, where SchemaNode is a complete type, because unique_ptr needs that to delete its
// node.
SchemaNodeBox::~SchemaNodeBox() = default;

SchemaNode::SchemaNode() = default;
SchemaNode::SchemaNode(const SchemaNode&) = default;
// The noexcept lets a std::vector move nodes when it grows; without that promise it would copy
// them, subtrees included.
SchemaNode::SchemaNode(SchemaNode&&) noexcept = default;
SchemaNode& SchemaNode::operator=(const SchemaNode&) = default;
SchemaNode& SchemaNode::operator=(SchemaNode&&) noexcept = default;
SchemaNode::~SchemaNode() = default;

bool SchemaNodeBox::operator==(const SchemaNodeBox& o) const {
    // Two empty boxes are equal, and an empty one differs from a filled one. Past this line both
    // pointers are set, so the nodes are compared by content, not by address.
    if (!_node || !o._node) return !_node && !o._node;
    return *_node == *o._node;
}

// ------------------------------------------------------------- SchemaNode

void SchemaNode::writeJson(JsonSink& out) const {
    // Child nodes write into the same sink, so the schema comes out as one nested object. Writing
    // sets no depth limit, but reading does: a schema built in memory must stay within kMaxDepth
    // to be readable again.
    out.beginObject();
    out.key("type");
    out.string(kSchemaTypeNames.nameText(type));
    out.key("description");
    out.string(description);
    out.key("unit");
    textOrNull(out, unit);
    out.key("format");
    textOrNull(out, format);
    out.key("minimum");
    realOrNull(out, minimum);
    out.key("maximum");
    realOrNull(out, maximum);
    out.key("enumValues");
    textArray(out, enumValues);
    out.key("properties");
    uniqueMembers(out, properties, [&](const SchemaNode& node) { node.writeJson(out); });
    out.key("required");
    textArray(out, required);
    out.key("items");
    if (items) {
        items->writeJson(out);
    } else {
        out.null();
    }
    out.endObject();
}

ordered_json SchemaNode::toJson() const { return treeOf(*this); }

namespace {

template <typename V>
SchemaNode readSchemaNode(const V& json, int depth);

}  // namespace

SchemaNode SchemaNode::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

template <typename V>
SchemaNode SchemaNode::readJson(const V& json) {
    return readSchemaNode(json, 0);
}

namespace {

template <typename V>
SchemaNode readSchemaNode(const V& json, int depth) {
    object(json, "A schema node");
    const auto in = fieldsOf(json);
    // The root has depth 0 and each step into properties or items adds 1, so a node at depth
    // kMaxDepth is still read and one below it throws. With a limit of 2, root, child and
    // grandchild would fit and a fourth level would fail. This bounds the recursion, and with it
    // the stack, whatever the input.
    if (depth > SchemaNode::kMaxDepth) {
        throw FormatException(QStringLiteral("A schema nests deeper than %1 levels").arg(SchemaNode::kMaxDepth));
    }
    SchemaNode n;
    n.type = enumValue(in, "type", kSchemaTypeNames, SchemaType::object);
    n.description = text(in, "description");
    n.unit = optionalText(in, "unit");
    n.format = optionalText(in, "format");
    n.minimum = optionalReal(in, "minimum");
    n.maximum = optionalReal(in, "maximum");
    n.enumValues = texts(in, "enumValues");
    if (const auto p = find(in, "properties")) {
        if (!p->isObject()) wrongType("properties", "an object of schema nodes", *p);
        // The member's type is tested before the recursion so that the error names properties; the
        // check at the top of readSchemaNode has only a general label.
        p->members([&](std::string_view name, const V& member) {
            if (!member.isObject()) wrongType("properties", "an object of schema nodes", member);
            n.properties.insert(QString::fromUtf8(name.data(), qsizetype(name.size())), readSchemaNode(member, depth + 1));
        });
    }
    n.required = textSet(in, "required");
    if (const auto i = find(in, "items")) {
        if (!i->isObject()) wrongType("items", "a schema node", *i);
        n.items = readSchemaNode(*i, depth + 1);
    }
    return n;
}

}  // namespace

// ------------------------------------------------------------- DocExample

void DocExample::writeJson(JsonSink& out) const {
    // payload and note are plain text and come out as strings even when empty, while topic and
    // capturedAt are optional and come out as null when unset.
    out.beginObject();
    out.key("payload");
    out.string(payload);
    out.key("topic");
    textOrNull(out, topic);
    out.key("capturedAt");
    timeOrNull(out, capturedAt);
    out.key("note");
    out.string(note);
    out.endObject();
}

ordered_json DocExample::toJson() const { return treeOf(*this); }

template <typename V>
DocExample DocExample::readJson(const V& json) {
    object(json, "An example");
    const auto in = fieldsOf(json);
    DocExample e;
    e.payload = text(in, "payload");
    e.topic = optionalText(in, "topic");
    e.capturedAt = optionalTime(in, "capturedAt");
    e.note = text(in, "note");
    return e;
}

DocExample DocExample::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ------------------------------------------------------------ PayloadSpec

void PayloadSpec::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("format");
    out.string(kPayloadFormatNames.nameText(format));
    out.key("unit");
    textOrNull(out, unit);
    // The keys are min and max here, whereas a schema node uses minimum and maximum. The names
    // belong to the stored form: renaming them on both sides would make JSON already written read
    // back without its bounds.
    out.key("min");
    realOrNull(out, min);
    out.key("max");
    realOrNull(out, max);
    out.key("allowedValues");
    textArray(out, allowedValues);
    out.key("encoding");
    textOrNull(out, encoding);
    out.key("schema");
    if (schema) {
        schema->writeJson(out);
    } else {
        out.null();
    }
    out.key("examples");
    out.beginArray();
    for (const auto& e : examples) e.writeJson(out);
    out.endArray();
    out.endObject();
}

ordered_json PayloadSpec::toJson() const { return treeOf(*this); }

template <typename V>
PayloadSpec PayloadSpec::readJson(const V& json) {
    object(json, "A payload description");
    const auto in = fieldsOf(json);
    PayloadSpec p;
    p.format = enumValue(in, "format", kPayloadFormatNames, PayloadFormat::unknown);
    p.unit = optionalText(in, "unit");
    p.min = optionalReal(in, "min");
    p.max = optionalReal(in, "max");
    p.allowedValues = texts(in, "allowedValues");
    p.encoding = optionalText(in, "encoding");
    if (const auto s = find(in, "schema")) {
        if (!s->isObject()) wrongType("schema", "a schema node", *s);
        p.schema = SchemaNode::readJson(*s);
    }
    // An entry's type is tested before DocExample::readJson runs, so a wrong entry is reported
    // under the key examples.
    p.examples = list<DocExample>(in, "examples", [](const V& e) {
        if (!e.isObject()) wrongType("examples", "an array of examples", e);
        return DocExample::readJson(e);
    });
    return p;
}

PayloadSpec PayloadSpec::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// -------------------------------------------------------- DocUserProperty

void DocUserProperty::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("key");
    out.string(key);
    out.key("description");
    out.string(description);
    out.key("example");
    out.string(example);
    out.endObject();
}

ordered_json DocUserProperty::toJson() const { return treeOf(*this); }

template <typename V>
DocUserProperty DocUserProperty::readJson(const V& json) {
    object(json, "A user property");
    const auto in = fieldsOf(json);
    // The values go in by position and all three are text, so swapping two would compile and
    // silently mix up the fields. Braces also fix the evaluation order from left to right, so of
    // several bad values the leftmost is reported.
    return DocUserProperty{text(in, "key"), text(in, "description"), text(in, "example")};
}

DocUserProperty DocUserProperty::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// -------------------------------------------------------------- Mqtt5Spec

void Mqtt5Spec::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("contentType");
    textOrNull(out, contentType);
    out.key("utf8Payload");
    // Tests whether a value is present, not whether it is true: a stated false is written as
    // false, and only an unset flag as null. The reader keeps the three states apart with
    // optionalBoolean.
    if (utf8Payload) {
        out.boolean(*utf8Payload);
    } else {
        out.null();
    }
    out.key("messageExpirySeconds");
    integerOrNull(out, messageExpirySeconds);
    out.key("responseTopic");
    textOrNull(out, responseTopic);
    out.key("correlationData");
    textOrNull(out, correlationData);
    out.key("userProperties");
    out.beginArray();
    for (const auto& p : userProperties) p.writeJson(out);
    out.endArray();
    out.endObject();
}

ordered_json Mqtt5Spec::toJson() const { return treeOf(*this); }

template <typename V>
Mqtt5Spec Mqtt5Spec::readJson(const V& json) {
    object(json, "The MQTT 5 properties");
    const auto in = fieldsOf(json);
    Mqtt5Spec m;
    m.contentType = optionalText(in, "contentType");
    m.utf8Payload = optionalBoolean(in, "utf8Payload");
    m.messageExpirySeconds = optionalInteger(in, "messageExpirySeconds");
    m.responseTopic = optionalText(in, "responseTopic");
    m.correlationData = optionalText(in, "correlationData");
    m.userProperties = list<DocUserProperty>(in, "userProperties", [](const V& p) {
        if (!p.isObject()) wrongType("userProperties", "an array of user properties", p);
        return DocUserProperty::readJson(p);
    });
    return m;
}

Mqtt5Spec Mqtt5Spec::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ----------------------------------------------------------- IntervalSpec

void IntervalSpec::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("kind");
    out.string(kIntervalKindNames.nameText(kind));
    out.key("nominalMs");
    integerOrNull(out, nominalMs);
    out.key("staleAfterMs");
    integerOrNull(out, staleAfterMs);
    out.endObject();
}

ordered_json IntervalSpec::toJson() const { return treeOf(*this); }

template <typename V>
IntervalSpec IntervalSpec::readJson(const V& json) {
    object(json, "An interval");
    const auto in = fieldsOf(json);
    IntervalSpec i;
    i.kind = enumValue(in, "kind", kIntervalKindNames, IntervalKind::unknown);
    i.nominalMs = optionalInteger(in, "nominalMs");
    i.staleAfterMs = optionalInteger(in, "staleAfterMs");
    return i;
}

IntervalSpec IntervalSpec::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// -------------------------------------------------------------- TopicSpec

void TopicSpec::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("payload");
    // The payload, interval and mqtt5 objects are written in full even when nothing in them was
    // filled in, unlike qos, which becomes null when unset.
    payload.writeJson(out);
    out.key("qos");
    if (qos) {
        out.string(kMqttQosNames.nameText(*qos));
    } else {
        out.null();
    }
    out.key("retain");
    out.string(kRetainModeNames.nameText(retain));
    out.key("interval");
    interval.writeJson(out);
    out.key("mqtt5");
    mqtt5.writeJson(out);
    out.key("producers");
    textArray(out, producers);
    out.key("consumers");
    textArray(out, consumers);
    out.key("accessNotes");
    out.string(accessNotes);
    out.key("sensitivity");
    out.string(kSensitivityNames.nameText(sensitivity));
    out.key("lastWill");
    out.boolean(lastWill);
    out.endObject();
}

ordered_json TopicSpec::toJson() const { return treeOf(*this); }

template <typename V>
TopicSpec TopicSpec::readJson(const V& json) {
    object(json, "A topic description");
    const auto in = fieldsOf(json);
    TopicSpec t;
    // A missing part leaves the default member in place. No type check stands here, as the part's
    // own readJson begins with one; its error therefore speaks of a payload description instead of
    // the key.
    if (const auto p = find(in, "payload")) t.payload = PayloadSpec::readJson(*p);
    t.qos = optionalEnumValue(in, "qos", kMqttQosNames);
    t.retain = enumValue(in, "retain", kRetainModeNames, RetainMode::unknown);
    if (const auto i = find(in, "interval")) t.interval = IntervalSpec::readJson(*i);
    if (const auto m = find(in, "mqtt5")) t.mqtt5 = Mqtt5Spec::readJson(*m);
    t.producers = texts(in, "producers");
    t.consumers = texts(in, "consumers");
    t.accessNotes = text(in, "accessNotes");
    t.sensitivity = enumValue(in, "sensitivity", kSensitivityNames, Sensitivity::none);
    t.lastWill = boolean(in, "lastWill", false);
    return t;
}

TopicSpec TopicSpec::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// The template bodies live in this file, so other files can use only the view types listed here.
// observed_topic.cpp depends on the two SchemaNode lines, since its topic reader calls
// SchemaNode::readJson with both views. readSchemaNode needs no line of its own, being
// instantiated through its caller.
template SchemaNode SchemaNode::readJson(const TreeView&);
template SchemaNode SchemaNode::readJson(const DomView&);
template DocExample DocExample::readJson(const TreeView&);
template DocExample DocExample::readJson(const DomView&);
template PayloadSpec PayloadSpec::readJson(const TreeView&);
template PayloadSpec PayloadSpec::readJson(const DomView&);
template DocUserProperty DocUserProperty::readJson(const TreeView&);
template DocUserProperty DocUserProperty::readJson(const DomView&);
template Mqtt5Spec Mqtt5Spec::readJson(const TreeView&);
template Mqtt5Spec Mqtt5Spec::readJson(const DomView&);
template IntervalSpec IntervalSpec::readJson(const TreeView&);
template IntervalSpec IntervalSpec::readJson(const DomView&);
template TopicSpec TopicSpec::readJson(const TreeView&);
template TopicSpec TopicSpec::readJson(const DomView&);
