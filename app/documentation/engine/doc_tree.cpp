/*
 * Turns slash-separated documented paths into a tree with topic counts on its branches, finds
 * entries by path, and flattens the tree into rows for display. Building creates the entries,
 * sorts the children, then sums the counts from the leaves up; a recount repeats only the summing.
 * Parents own their children through shared pointers, while the name index beside them holds plain
 * pointers to the same entries, so the two must change together.
 */
#include "app/documentation/engine/doc_tree.h"

#include <algorithm>
#include <unordered_map>

// The walks below keep their own stacks: a documented path may have
// thousands of levels.

DocTreeEntry::~DocTreeEntry() {
    // Default destruction would recurse once per level and could exhaust the call stack on a deep
    // path, so the subtree is moved into a flat list and released entry by entry.
    std::vector<DocTreeEntryPtr> pending = std::move(children);
    while (!pending.empty()) {
        DocTreeEntryPtr entry = std::move(pending.back());
        pending.pop_back();
        // An entry with no other owner gives up its children, so its own destructor finds none and
        // ends at once. One still held elsewhere keeps its subtree intact.
        if (entry.use_count() == 1) {
            for (auto& child : entry->children) pending.push_back(std::move(child));
            entry->children.clear();
        }
    }
}

std::optional<QString> DocTreeEntry::path() const {
    if (_length < 0) return std::nullopt;
    // A source of "a/b/c" with a length of 3 gives "a/b".
    return _source.left(_length);
}

bool DocTreeEntry::isUndocumented(const DocNode& node) {
    for (const QChar c : node.description) {
        if (!c.isSpace()) return false;
    }
    return true;
}

std::vector<DocTreeEntry*> DocTreeEntry::levelsTo(QStringView path) const {
    std::vector<DocTreeEntry*> levels;
    const DocTreeEntry* current = this;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = path.indexOf(u'/', start);
        // For "a/bc" the first pass takes "a" (start 0, slash 1) and the second "bc" (start 2, no
        // slash). Empty levels are names too: "a/" looks for a child with an empty name below "a".
        const QStringView name = path.mid(start, (slash < 0 ? path.size() : slash) - start);
        const auto at = current->_childByName.constFind(name.toString());
        if (at == current->_childByName.constEnd()) return {};
        levels.push_back(*at);
        current = *at;
        if (slash < 0) return levels;
        start = slash + 1;
    }
}

DocTreeEntryPtr DocTreeEntry::find(QStringView path) const {
    const std::vector<DocTreeEntry*> levels = levelsTo(path);
    return levels.empty() ? nullptr : levels.back()->shared_from_this();
}

DocTreeEntryPtr DocTreeEntry::build(const std::vector<DocNodePtr>& nodes) {
    auto root = std::make_shared<DocTreeEntry>();
    for (const DocNodePtr& node : nodes) {
        DocTreeEntry* current = root.get();
        qsizetype start = 0;
        const QString& p = node->path;
        while (true) {
            const qsizetype slash = p.indexOf(u'/', start);
            const qsizetype end = slash < 0 ? p.size() : slash;
            // Found by its parent and its level text: the same as by the path
            // up to this level.
            const QString name = p.mid(start, end - start);
            // A new name gets a null slot here, filled below. The reference stays valid because
            // nothing else is inserted into this hash before its last use.
            DocTreeEntry*& entry = current->_childByName[name];
            if (!entry) {
                auto child = std::make_shared<DocTreeEntry>();
                child->_source = p;
                child->_length = end;
                child->name = name;
                entry = child.get();
                current->children.push_back(std::move(child));
            }
            current = entry;
            if (slash < 0) break;
            start = slash + 1;
        }
        current->node = node;  // a later node with the same path replaces an earlier one
    }

    // Finish depth first: sort the children, then add up the counts from the
    // leaves upward.
    std::vector<DocTreeEntry*> order;
    std::vector<DocTreeEntry*> pending{root.get()};
    while (!pending.empty()) {
        DocTreeEntry* entry = pending.back();
        pending.pop_back();
        std::vector<std::pair<QString, DocTreeEntryPtr>> keyed;
        keyed.reserve(entry->children.size());
        for (auto& c : entry->children) keyed.emplace_back(c->name.toLower(), std::move(c));
        // Stable, so names that differ only in case, such as "Foo" and "foo", keep the order in
        // which they first appeared.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) entry->children[i] = std::move(keyed[i].second);
        entry->topicCount = entry->isTopic() ? 1 : 0;
        entry->undocumentedCount = entry->isTopic() && isUndocumented(*entry->node) ? 1 : 0;
        order.push_back(entry);
        for (const auto& c : entry->children) pending.push_back(c.get());
    }
    // Parents enter the order before their children, so going backwards a child's total is final
    // before its parent adds it. With topics b and c under a plain level a, the order root, a, c,
    // b is read from the end: a reaches 2, then root 2.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (const auto& c : (*it)->children) {
            (*it)->topicCount += c->topicCount;
            (*it)->undocumentedCount += c->undocumentedCount;
        }
    }
    return root;
}

void DocTreeEntry::recount(DocTreeEntry& root) {
    std::vector<DocTreeEntry*> order;
    std::vector<DocTreeEntry*> pending{&root};
    while (!pending.empty()) {
        DocTreeEntry* entry = pending.back();
        pending.pop_back();
        // The entry's own value must overwrite the old total first, or descendants would be
        // counted twice. Called on a branch, this leaves the ancestors' totals as they were.
        entry->topicCount = entry->isTopic() ? 1 : 0;
        entry->undocumentedCount = entry->isTopic() && isUndocumented(*entry->node) ? 1 : 0;
        order.push_back(entry);
        for (const auto& c : entry->children) pending.push_back(c.get());
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (const auto& c : (*it)->children) {
            (*it)->topicCount += c->topicCount;
            (*it)->undocumentedCount += c->undocumentedCount;
        }
    }
}

bool DocTreeEntry::anyDescendant(const std::function<bool(const DocTreeEntry&)>& visit) const {
    std::vector<const DocTreeEntry*> pending;
    // Pushed in reverse so that the first child is popped first; the starting entry itself is not
    // visited.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        const DocTreeEntry* entry = pending.back();
        pending.pop_back();
        if (visit(*entry)) return true;
        for (auto it = entry->children.rbegin(); it != entry->children.rend(); ++it) pending.push_back(it->get());
    }
    return false;
}

std::vector<DocTreeRow> visibleDocRows(const DocTreeEntryPtr& root, const DocExpansionTest& isExpanded,
                                       const DocMatchPredicate& matches) {
    std::vector<DocTreeRow> rows;
    // The root's row stays even when nothing matches, and its direct children share its depth of
    // 0.
    rows.push_back(DocTreeRow{root, 0});

    // With a predicate, an entry is visible when it or a descendant matches:
    // judged once per entry, from the leaves upward.
    std::unordered_map<const DocTreeEntry*, bool> visible;
    if (matches) {
        std::vector<const DocTreeEntry*> order;
        std::vector<const DocTreeEntry*> pending{root.get()};
        while (!pending.empty()) {
            const DocTreeEntry* entry = pending.back();
            pending.pop_back();
            order.push_back(entry);
            for (const auto& c : entry->children) pending.push_back(c.get());
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            bool shown = matches(**it);
            for (const auto& c : (*it)->children) shown = shown || visible[c.get()];
            visible[*it] = shown;
        }
    }

    // Visiting an entry at a depth appends a row for each visible child at
    // that depth, followed by the child's own rows at the next depth.
    struct Frame {
        const DocTreeEntry* entry;
        int depth;
        std::size_t next;
    };
    std::vector<Frame> stack{{root.get(), 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entry->children.size()) {
            stack.pop_back();
            continue;
        }
        const DocTreeEntryPtr& child = frame.entry->children[frame.next++];
        if (matches && !visible[child.get()]) continue;
        // Copied because the push below may reallocate the stack and invalidate `frame`; `child`
        // refers into the entry's own list and survives.
        const int depth = frame.depth;
        rows.push_back(DocTreeRow{child, depth});
        // An empty expansion test means everything is open. The path can be dereferenced because
        // only the root lacks one, and the root is nobody's child.
        if (matches || !isExpanded || isExpanded(*child->path())) stack.push_back(Frame{child.get(), depth + 1, 0});
    }
    return rows;
}
