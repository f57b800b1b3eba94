/*
 * Holds topic documentation as a list of shared nodes and converts it, with its links and
 * parameters, to JSON and back. The JSON form serves more than storage: DocNode::copy goes through
 * it and documents are compared by it, so a field left out of toJson is lost in such copies and
 * ignored in comparisons. Copying a whole TopicDocumentation instead duplicates each node
 * directly, while topics and nodeAt return pointers to the document's own nodes. Reading keeps the
 * nodes in their order; sorting is a separate call.
 */
#include "app/documentation/model/topic_documentation.h"

#include "app/documentation/model/doc_json.h"

#include <algorithm>

using namespace doc_json;

// ----------------------------------------------------------------- DocLink

ordered_json DocLink::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "label", label);
    put(j, "url", url);
    return j;
}

DocLink DocLink::fromJson(const ordered_json& json) {
    object(json, "A link");
    // Filled by position, and both fields are texts, so the order here has to follow the order in
    // the struct.
    return DocLink{text(json, "label"), text(json, "url")};
}

// ------------------------------------------------------------ DocParameter

ordered_json DocParameter::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "name", name);
    put(j, "description", description);
    put(j, "pattern", textOrNull(pattern));
    put(j, "examples", textArray(examples));
    return j;
}

DocParameter DocParameter::fromJson(const ordered_json& json) {
    object(json, "A parameter");
    // The name is the one mandatory member: absent or null throws, while the others fall back to
    // empty or unset.
    DocParameter p(requiredText(json, "name"));
    p.description = text(json, "description");
    p.pattern = optionalText(json, "pattern");
    p.examples = texts(json, "examples");
    return p;
}

// ----------------------------------------------------------------- DocNode

DocNodePtr DocNode::copy() const { return sharedFromJson(toJson()); }

ordered_json DocNode::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "path", path);
    put(j, "title", title);
    put(j, "description", description);
    put(j, "status", kDocStatusNames.name(status));
    put(j, "replacedBy", textOrNull(replacedBy));
    put(j, "owner", owner);
    put(j, "tags", textArray(tags));
    ordered_json linkList = ordered_json::array();
    for (const auto& l : links) linkList.push_back(l.toJson());
    put(j, "links", std::move(linkList));
    ordered_json parameterList = ordered_json::array();
    for (const auto& p : parameters) parameterList.push_back(p.toJson());
    put(j, "parameters", std::move(parameterList));
    put(j, "topic", topic ? topic->toJson() : ordered_json(nullptr));
    put(j, "observed", observed ? observed->toJson() : ordered_json(nullptr));
    put(j, "review", kDocReviewStateNames.name(review));
    put(j, "editedFields", textArray(editedFields));
    return j;
}

DocNode DocNode::fromJson(const ordered_json& json) {
    object(json, "A documented node");
    // A node cannot be read without its path, which is the key that nodeAt and sortNodes work
    // with.
    DocNode n(requiredText(json, "path"));
    n.title = text(json, "title");
    n.description = text(json, "description");
    n.status = enumValue(json, "status", kDocStatusNames, DocStatus::draft);
    n.replacedBy = optionalText(json, "replacedBy");
    n.owner = text(json, "owner");
    n.tags = texts(json, "tags");
    n.links = list<DocLink>(json, "links", [](const ordered_json& l) {
        if (!l.is_object()) wrongType("links", "an array of links", l);
        return DocLink::fromJson(l);
    });
    n.parameters = list<DocParameter>(json, "parameters", [](const ordered_json& p) {
        if (!p.is_object()) wrongType("parameters", "an array of parameters", p);
        return DocParameter::fromJson(p);
    });
    // Presence matters here: null or no key leaves topic unset and topics() skips the node, while
    // an empty object {} yields a TopicSpec of defaults and makes the node count as a topic.
    if (const ordered_json* t = find(json, "topic")) n.topic = TopicSpec::fromJson(*t);
    if (const ordered_json* o = find(json, "observed")) n.observed = ObservedTopic::fromJson(*o);
    n.review = enumValue(json, "review", kDocReviewStateNames, DocReviewState::none);
    n.editedFields = textSet(json, "editedFields");
    return n;
}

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
    // nodes is not in the initializer list, as copying the pointers would make both documents
    // share their nodes. Each node is dereferenced, so no entry may be null. A member added to the
    // class must also be added to the list above, or copies get its default.
    nodes.reserve(o.nodes.size());
    for (const auto& n : o.nodes) nodes.push_back(std::make_shared<DocNode>(*n));
}

TopicDocumentation& TopicDocumentation::operator=(const TopicDocumentation& o) {
    // Builds the full copy first, so a copy that throws leaves this document unchanged. The inner
    // assignment has to resolve to a move assignment; if it came back to this overload, it would
    // recurse without end.
    if (this != &o) *this = TopicDocumentation(o);
    return *this;
}

std::vector<DocNodePtr> TopicDocumentation::topics() const {
    std::vector<DocNodePtr> out;
    for (const auto& n : nodes) {
        // The returned pointers are shared with the document, so an edit through them changes it,
        // while adding to or removing from the returned list does not.
        if (n->topic) out.push_back(n);
    }
    return out;
}

DocNodePtr TopicDocumentation::nodeAt(const QString& path) const {
    // Linear search for an exact, case-sensitive match. With duplicate paths the first in the
    // current order wins, and nullptr means no match.
    for (const auto& n : nodes) {
        if (n->path == path) return n;
    }
    return nullptr;
}

void TopicDocumentation::sortNodes() {
    // QString compares by UTF-16 code unit, so "Z" sorts before "a", and "a-b" falls between "a"
    // and "a/b" because '-' comes before '/'. The stable sort keeps nodes with equal paths in
    // their order, so nodeAt still finds the same one.
    std::stable_sort(nodes.begin(), nodes.end(), [](const DocNodePtr& a, const DocNodePtr& b) { return a->path < b->path; });
}

ordered_json TopicDocumentation::toJson() const {
    ordered_json j = ordered_json::object();
    put(j, "formatVersion", std::int64_t(formatVersion));
    put(j, "revision", std::int64_t(revision));
    put(j, "title", title);
    put(j, "description", description);
    put(j, "owner", owner);
    ordered_json list = ordered_json::array();
    for (const auto& n : nodes) list.push_back(n->toJson());
    put(j, "nodes", std::move(list));
    put(j, "discoverySettings", discoverySettings.toJson());
    put(j, "ignoreFilters", textArray(ignoreFilters));
    put(j, "lastDiscoveryAt", timeOrNull(lastDiscoveryAt));
    return j;
}

TopicDocumentation TopicDocumentation::fromJson(const ordered_json& json) {
    object(json, "The documentation");
    TopicDocumentation d;
    // A missing version reads as 1 and a missing revision as 0, so an empty object is accepted.
    d.formatVersion = integer(json, "formatVersion", 1);
    d.revision = integer(json, "revision", 0);
    d.title = text(json, "title");
    d.description = text(json, "description");
    d.owner = text(json, "owner");
    d.nodes = list<DocNodePtr>(json, "nodes", [](const ordered_json& n) {
        if (!n.is_object()) wrongType("nodes", "an array of nodes", n);
        return DocNode::sharedFromJson(n);
    });
    if (const ordered_json* s = find(json, "discoverySettings")) d.discoverySettings = DiscoverySettings::fromJson(*s);
    d.ignoreFilters = texts(json, "ignoreFilters");
    d.lastDiscoveryAt = optionalTime(json, "lastDiscoveryAt");
    return d;
}

TopicDocumentation TopicDocumentation::fromJsonOrEmpty(const ordered_json& json) {
    // Only a JSON null takes this way out. An empty object goes through fromJson, and a text,
    // number or array throws there.
    if (json.is_null()) return TopicDocumentation();
    return fromJson(json);
}

// The order of nodes counts, so the same nodes in another order compare unequal. Both documents
// are written out in full for each comparison, which takes time on large ones.
bool TopicDocumentation::operator==(const TopicDocumentation& o) const { return toJson() == o.toJson(); }
