/*
 * Finds the documented topic that a concrete topic belongs to by walking a trie with one step per
 * path level. The constructor parses each path, creates the trie levels it passes through and
 * stores an entry where the path ends; matching then only reads the trie. The descent compares
 * fixed text alone, so it can reach several entries. The full test with parameter patterns and the
 * ranking by specificity happen at the end of each branch.
 */
#include "app/documentation/engine/doc_index.h"

#include <unordered_map>

namespace {

// Literal children are looked up by the topic's level without copying it.
struct LevelTextHash {
    using is_transparent = void;
    // Both overloads hash through QStringView, because a lookup by view finds a stored QString
    // only when equal text gives the same hash.
    std::size_t operator()(QStringView text) const noexcept { return qHash(text); }
    std::size_t operator()(const QString& text) const noexcept { return qHash(QStringView(text)); }
};

struct LevelTextEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};

}  // namespace

struct DocIndex::Entry {
    DocPath path;
    DocNodePtr node;
    DocPatterns patterns;
};

// Parameter children are told apart by prefix and suffix, not by name, so a/{x} and a/{y} end at
// the same level and leave two entries there.
struct DocIndex::Level {
    std::unordered_map<QString, std::unique_ptr<Level>, LevelTextHash, LevelTextEqual> literals;
    std::vector<std::pair<DocSegment, std::unique_ptr<Level>>> parameters;
    std::vector<Entry> entries;
};

DocIndex::~DocIndex() {
    // Level by level, not recursively: a documented path may have thousands.
    std::vector<std::unique_ptr<Level>> pending;
    // The root is null after a move, and then there is nothing to free.
    if (_root) pending.push_back(std::move(_root));
    while (!pending.empty()) {
        std::unique_ptr<Level> level = std::move(pending.back());
        pending.pop_back();
        // Moving the children out leaves null pointers behind, so destroying this level at the end
        // of the pass does not recurse into them.
        for (auto& [text, child] : level->literals) pending.push_back(std::move(child));
        for (auto& [segment, child] : level->parameters) pending.push_back(std::move(child));
    }
}
DocIndex::DocIndex(DocIndex&&) noexcept = default;
DocIndex& DocIndex::operator=(DocIndex&& o) noexcept {
    // The former trie goes to the other object, whose destructor frees it.
    std::swap(_root, o._root);
    return *this;
}

DocIndex::DocIndex(const std::vector<DocNodePtr>& nodes, bool patterns) : _root(std::make_unique<Level>()) {
    for (const DocNodePtr& node : nodes) {
        if (!node->topic) continue;
        std::optional<DocPath> path = DocPath::tryParse(node->path);
        if (!path) continue;
        Level* level = _root.get();
        for (const DocSegment& segment : path->segments()) {
            if (!segment.isParameter()) {
                auto it = level->literals.find(QStringView(segment.prefix));
                if (it == level->literals.end()) it = level->literals.emplace(segment.prefix, std::make_unique<Level>()).first;
                level = it->second.get();
                continue;
            }
            Level* next = nullptr;
            for (auto& [s, child] : level->parameters) {
                // The stored segment keeps the name from the first path that came this way; values
                // get their names from each entry's own path.
                if (s.prefix == segment.prefix && s.suffix == segment.suffix) {
                    next = child.get();
                    break;
                }
            }
            if (!next) {
                level->parameters.emplace_back(segment, std::make_unique<Level>());
                next = level->parameters.back().second.get();
            }
            level = next;
        }
        DocPatterns compiled;
        if (patterns) {
            for (const DocParameter& p : node->parameters) {
                if (!p.pattern || p.pattern->isEmpty()) continue;
                // A later parameter of the same name replaces an earlier one.
                if (auto pattern = BoundedPattern::compile(*p.pattern)) compiled.insert(p.name, std::move(*pattern));
            }
        }
        level->entries.push_back(Entry{std::move(*path), node, std::move(compiled)});
    }
}

std::optional<DocMatch> DocIndex::match(QStringView topic) const {
    thread_local std::vector<QStringView> levels;
    thread_local std::vector<std::pair<const Level*, std::size_t>> pending;
    DocPath::splitTopic(topic, levels);
    const DocPath* bestPath = nullptr;
    DocNodePtr bestNode;
    DocValues bestValues;

    // Depth first, without recursion (a topic may have thousands of
    // levels): literal branches before parameter branches at every level,
    // parameter branches in their order. The descent tests no patterns; each
    // candidate is tested with its own at the end.
    pending.clear();
    pending.emplace_back(_root.get(), 0);
    while (!pending.empty()) {
        // Copied, since a reference into the stack would dangle after pop_back.
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (depth == levels.size()) {
            for (const Entry& e : at->entries) {
                // On equal rank the entry found first stays, which makes the visiting order
                // matter. For the topic a/b, the path a/b with two literal levels is found before
                // a/{x} with one, and the latter is skipped without matching its levels.
                if (bestPath && e.path.compareSpecificity(*bestPath) <= 0) continue;
                if (auto values = e.path.matchLevels(levels, e.patterns)) {
                    bestPath = &e.path;
                    bestNode = e.node;
                    bestValues = std::move(*values);
                }
            }
            continue;
        }
        const QStringView next = levels[depth];
        // Pushed in reverse, so that they are visited in order.
        for (auto it = at->parameters.rbegin(); it != at->parameters.rend(); ++it) {
            if (DocPath::acceptsLevel(it->first, next)) pending.emplace_back(it->second.get(), depth + 1);
        }
        // Pushed last and therefore popped first, ahead of the parameter branches.
        if (auto it = at->literals.find(next); it != at->literals.end()) pending.emplace_back(it->second.get(), depth + 1);
    }
    if (!bestNode) return std::nullopt;
    return DocMatch{std::move(bestNode), std::move(bestValues)};
}
