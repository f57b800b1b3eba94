/*
 * Converts the documentation of a project's topics to and from JSON, and copies, searches, sorts
 * and compares it. Each record has one writer, which drives a JsonSink in a fixed key order, and
 * one reader template, which works on a view of a JSON value. toJson and toJsonText both go
 * through the writer, fromJson and fromJsonText through the reader, so a field needs to be added
 * in just those two places. Nodes sit behind shared pointers: topics and nodeAt hand out the live
 * ones, while copying a documentation duplicates them.
 */
#include "app/model/documentation/topic_documentation.h"

#include "app/common/utils/json_text_sink.h"
#include "app/model/documentation/doc_json.h"

#include <algorithm>

using namespace doc_json;

// ----------------------------------------------------------------- DocLink

void DocLink::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("label");
    out.string(label);
    out.key("url");
    out.string(url);
    out.endObject();
}

ordered_json DocLink::toJson() const { return treeOf(*this); }

template <typename V>
DocLink DocLink::readJson(const V& json) {
    object(json, "A link");
    const auto in = fieldsOf(json);
    // Braced initialisation runs left to right in the order the members are declared, so
    // reordering label and url in the class would swap them here.
    return DocLink{text(in, "label"), text(in, "url")};
}

DocLink DocLink::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ------------------------------------------------------------ DocParameter

void DocParameter::writeJson(JsonSink& out) const {
    out.beginObject();
    out.key("name");
    out.string(name);
    out.key("description");
    out.string(description);
    // The key is written even without a pattern, with null as its value, which keeps "none" apart
    // from an empty text.
    out.key("pattern");
    textOrNull(out, pattern);
    out.key("examples");
    textArray(out, examples);
    out.endObject();
}

ordered_json DocParameter::toJson() const { return treeOf(*this); }

template <typename V>
DocParameter DocParameter::readJson(const V& json) {
    object(json, "A parameter");
    const auto in = fieldsOf(json);
    // The name goes through requiredText because the constructor takes it; the other fields are
    // set afterwards on the finished object.
    DocParameter p(requiredText(in, "name"));
    p.description = text(in, "description");
    p.pattern = optionalText(in, "pattern");
    p.examples = texts(in, "examples");
    return p;
}

DocParameter DocParameter::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ----------------------------------------------------------------- DocNode

DocNodePtr DocNode::copy() const { return sharedFromJson(toJson()); }

void DocNode::writeJson(JsonSink& out, bool withReview) const {
    out.beginObject();
    out.key("path");
    out.string(path);
    out.key("title");
    out.string(title);
    out.key("description");
    out.string(description);
    out.key("status");
    out.string(kDocStatusNames.nameText(status));
    out.key("replacedBy");
    textOrNull(out, replacedBy);
    out.key("owner");
    out.string(owner);
    out.key("tags");
    textArray(out, tags);
    out.key("links");
    out.beginArray();
    for (const auto& l : links) l.writeJson(out);
    out.endArray();
    out.key("parameters");
    out.beginArray();
    for (const auto& p : parameters) p.writeJson(out);
    out.endArray();
    // A namespace keeps this key with a null value. A present description is what makes the node a
    // topic, even when all its fields hold their defaults.
    out.key("topic");
    if (topic) {
        topic->writeJson(out);
    } else {
        out.null();
    }
    out.key("observed");
    if (observed) {
        observed->writeJson(out);
    } else {
        out.null();
    }
    // Project::getHash passes false down to here, so setting or clearing a review mark leaves the
    // project's hash as it was.
    if (withReview) {
        out.key("review");
        out.string(kDocReviewStateNames.nameText(review));
    }
    out.key("editedFields");
    textArray(out, editedFields);
    out.endObject();
}

ordered_json DocNode::toJson() const { return treeOf(*this); }

template <typename V>
DocNode DocNode::readJson(const V& json) {
    object(json, "A documented node");
    const auto in = fieldsOf(json);
    DocNode n(requiredText(in, "path"));
    n.title = text(in, "title");
    n.description = text(in, "description");
    // The fallbacks given here and for "review" below equal the members' own initial values;
    // change them together, or a node read from JSON starts out different from one made in code.
    n.status = enumValue(in, "status", kDocStatusNames, DocStatus::draft);
    n.replacedBy = optionalText(in, "replacedBy");
    n.owner = text(in, "owner");
    n.tags = texts(in, "tags");
    // The entry's kind is checked before DocLink::readJson does its own check, so the error names
    // the list "links" and not just a link. The parameters below and the documentation's nodes
    // follow the same pattern.
    n.links = list<DocLink>(in, "links", [](const V& l) {
        if (!l.isObject()) wrongType("links", "an array of links", l);
        return DocLink::readJson(l);
    });
    n.parameters = list<DocParameter>(in, "parameters", [](const V& p) {
        if (!p.isObject()) wrongType("parameters", "an array of parameters", p);
        return DocParameter::readJson(p);
    });
    if (const auto t = find(in, "topic")) n.topic = TopicSpec::readJson(*t);
    if (const auto o = find(in, "observed")) n.observed = ObservedTopic::readJson(*o);
    n.review = enumValue(in, "review", kDocReviewStateNames, DocReviewState::none);
    n.editedFields = textSet(in, "editedFields");
    return n;
}

DocNode DocNode::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// ------------------------------------------------------ TopicDocumentation

TopicDocumentation::TopicDocumentation(const TopicDocumentation& o)
    : formatVersion(o.formatVersion),
      revision(o.revision),
      title(o.title),
      description(o.description),
      owner(o.owner),
      discoverySettings(o.discoverySettings),
      ignoreFilters(o.ignoreFilters),
      lastDiscoveryAt(o.lastDiscoveryAt) {
    // Copying the vector itself would copy only the pointers, and an edit in one documentation
    // would then show in the other. Each node is therefore copied by value into a new shared
    // object, which requires that the list holds no null pointer.
    nodes.reserve(o.nodes.size());
    for (const auto& n : o.nodes) nodes.push_back(std::make_shared<DocNode>(*n));
}

TopicDocumentation& TopicDocumentation::operator=(const TopicDocumentation& o) {
    // The temporary makes this a move assignment, so the operator does not call itself. The full
    // copy exists before anything here is replaced: if copying throws, this documentation keeps
    // its old content. Old nodes that others still hold stay alive through their shared pointers.
    if (this != &o) *this = TopicDocumentation(o);
    return *this;
}

// The result shares its nodes with this documentation, so changing one through the returned list
// changes the documentation itself.
std::vector<DocNodePtr> TopicDocumentation::topics() const {
    std::vector<DocNodePtr> out;
    for (const auto& n : nodes) {
        if (n->topic) out.push_back(n);
    }
    return out;
}

// Scans from the front instead of relying on sorted order, so it also works before sortNodes has
// run, at a cost that grows with the number of nodes. The comparison is case-sensitive.
DocNodePtr TopicDocumentation::nodeAt(const QString& path) const {
    for (const auto& n : nodes) {
        if (n->path == path) return n;
    }
    return nullptr;
}

// Being stable, the sort keeps nodes of equal path in their order, so nodeAt finds the same one of
// them before and after. Plain code-unit order does not keep a branch together: '-' (0x2D) comes
// before '/' (0x2F), so "a", "a/b" and "a-b" end up as "a", "a-b", "a/b".
void TopicDocumentation::sortNodes() {
    std::stable_sort(nodes.begin(), nodes.end(), [](const DocNodePtr& a, const DocNodePtr& b) { return a->path < b->path; });
}

void TopicDocumentation::writeJson(JsonSink& out, bool withReview) const {
    out.beginObject();
    out.key("formatVersion");
    // qint64 and std::int64_t may be distinct types of the same width, so the cast changes the
    // type and not the value.
    out.integer(std::int64_t(formatVersion));
    out.key("revision");
    out.integer(std::int64_t(revision));
    out.key("title");
    out.string(title);
    out.key("description");
    out.string(description);
    out.key("owner");
    out.string(owner);
    out.key("nodes");
    out.beginArray();
    for (const auto& n : nodes) n->writeJson(out, withReview);
    out.endArray();
    out.key("discoverySettings");
    discoverySettings.writeJson(out);
    out.key("ignoreFilters");
    textArray(out, ignoreFilters);
    out.key("lastDiscoveryAt");
    timeOrNull(out, lastDiscoveryAt);
    out.endObject();
}

ordered_json TopicDocumentation::toJson() const { return treeOf(*this); }

std::string TopicDocumentation::toJsonText() const {
    JsonTextSink text;
    // About the size of a node with a schema and observed facts, so that a
    // text of megabytes is not copied again and again while it grows.
    text.reserve(1024 + nodes.size() * 4096);
    // For 100 nodes the reservation above comes to 1024 + 100 * 4096 = 410,624. The review marks
    // are included, since withReview keeps its default of true.
    writeJson(text);
    return text.take();
}

template <typename V>
TopicDocumentation TopicDocumentation::readJson(const V& json) {
    object(json, "The documentation");
    const auto in = fieldsOf(json);
    TopicDocumentation d;
    // The number is not compared with a supported version here: a form marked 2 is read by the
    // same rules as one marked 1 and keeps its 2 when written again.
    d.formatVersion = integer(in, "formatVersion", 1);
    d.revision = integer(in, "revision", 0);
    d.title = text(in, "title");
    d.description = text(in, "description");
    d.owner = text(in, "owner");
    // Nodes stay in the order in which they are read, and repeated paths are kept; the reader does
    // not call sortNodes.
    d.nodes = list<DocNodePtr>(in, "nodes", [](const V& n) {
        if (!n.isObject()) wrongType("nodes", "an array of nodes", n);
        return std::make_shared<DocNode>(DocNode::readJson(n));
    });
    if (const auto s = find(in, "discoverySettings")) d.discoverySettings = DiscoverySettings::readJson(*s);
    d.ignoreFilters = texts(in, "ignoreFilters");
    d.lastDiscoveryAt = optionalTime(in, "lastDiscoveryAt");
    return d;
}

TopicDocumentation TopicDocumentation::fromJson(const ordered_json& json) { return readJson(TreeView(json)); }

// Both callbacks lead to the same readJson template, one for each kind of view, so the field rules
// cannot drift apart between them.
TopicDocumentation TopicDocumentation::fromJsonText(const std::string& text) {
    return readText<TopicDocumentation>(
        text, text.capacity(), "The documentation", [](const DomView& v) { return readJson(v); },
        [](const TreeView& v) { return readJson(v); });
}

// Only null stands for an empty documentation; any other value goes to fromJson, whose reader
// first checks for an object.
TopicDocumentation TopicDocumentation::fromJsonOrEmpty(const ordered_json& json) {
    if (json.is_null()) return TopicDocumentation();
    return fromJson(json);
}

// The nodes are pointers, so a defaulted comparison would compare addresses and find a copy with
// nodes unequal to its source. Comparing the forms compares content, but builds two whole trees.
bool TopicDocumentation::operator==(const TopicDocumentation& o) const { return toJson() == o.toJson(); }

// The reader bodies are defined in this source file while the header only declares them, so other
// sources link against these instantiations. A further view type needs its own line for each
// record, or its callers fail to link.
template DocLink DocLink::readJson(const TreeView&);
template DocLink DocLink::readJson(const DomView&);
template DocParameter DocParameter::readJson(const TreeView&);
template DocParameter DocParameter::readJson(const DomView&);
template DocNode DocNode::readJson(const TreeView&);
template DocNode DocNode::readJson(const DomView&);
template TopicDocumentation TopicDocumentation::readJson(const TreeView&);
template TopicDocumentation TopicDocumentation::readJson(const DomView&);
