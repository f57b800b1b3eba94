/*
 * Checks the tree that is built from a flat list of documented nodes. Building makes an entry for
 * each level of each path, also where no node was given, and sums the topics and the undocumented
 * topics up to the root. The tree shares its nodes with the caller, so an edited node shows up at
 * once, but the stored counts follow when recount has run. Further tests turn the tree into a flat
 * list of rows, with levels collapsed or filtered by a search, and look entries up by path.
 */
#include "app/documentation/engine/doc_tree.h"

#include <gtest/gtest.h>

namespace doc_tree_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// A node counts as a topic once its topic is set, and a default TopicSpec is enough for that. With
// the default description it is an undocumented topic.
DocNodePtr node(const char* path, bool topic = false, const char* description = "") {
    auto n = std::make_shared<DocNode>(q(path));
    if (topic) n->topic = TopicSpec();
    n->description = q(description);
    return n;
}

std::vector<std::pair<QString, int>> rowsOf(const std::vector<DocTreeRow>& rows) {
    std::vector<std::pair<QString, int>> out;
    // The root has no path at all, unlike a first level named by empty text, so it gets a marker
    // that keeps the two apart in comparisons.
    for (const auto& r : rows) out.emplace_back(r.entry->path().value_or(q("<root>")), r.depth);
    return out;
}

TEST(DocTree, BuildsLevelsCountsAndOrder) {
    const auto empty = DocTreeEntry::build({});
    EXPECT_TRUE(empty->children.empty());
    EXPECT_EQ(empty->topicCount, 0);
    // An empty tree still shows its root row, and an empty function is accepted as the test for
    // expanded levels.
    EXPECT_EQ(rowsOf(visibleDocRows(empty, {})), (std::vector<std::pair<QString, int>>{{q("<root>"), 0}}));

    const auto single = DocTreeEntry::build({node("a/b", true)});
    ASSERT_EQ(single->children.size(), 1u);
    // Nobody gave a node for "a". The entry exists because "a/b" needs it, so it has no node but
    // still counts the topic below.
    const auto& a = single->children[0];
    EXPECT_EQ(a->path(), q("a"));
    EXPECT_FALSE(a->node);
    EXPECT_EQ(a->topicCount, 1);
    EXPECT_EQ(a->undocumentedCount, 1);
    EXPECT_EQ(a->children[0]->name, q("b"));

    // Siblings are ordered without regard to case; by character code "B" would come before "a".
    const auto sorted = DocTreeEntry::build({node("c"), node("B"), node("a")});
    QStringList names;
    for (const auto& c : sorted->children) names << c->name;
    EXPECT_EQ(names, (QStringList{q("a"), q("B"), q("c")}));

    // Four nodes give two topics, because "x/said" comes twice and x itself is none. Both topics
    // end up undocumented: one description is just white space, and the later "x/said" has none.
    const auto counted = DocTreeEntry::build({node("x/blank", true, "  \t"), node("x/said", true, "a temperature"),
                                              node("x", false, ""), node("x/said", true, "")});
    EXPECT_EQ(counted->topicCount, 2);
    EXPECT_EQ(counted->undocumentedCount, 2);  // the later x/said replaces the earlier one
    EXPECT_FALSE(counted->children[0]->isTopic());

    // The path has four levels: empty, "a", empty and "b". An empty level is a real entry, so the
    // last one sits four steps below the root.
    const auto levels = DocTreeEntry::build({node("/a//b")});
    EXPECT_EQ(levels->children[0]->name, q(""));
    EXPECT_EQ(levels->children[0]->children[0]->path(), q("/a"));
    EXPECT_EQ(levels->children[0]->children[0]->children[0]->children[0]->path(), q("/a//b"));
}

TEST(DocTree, RecountingFollowsEditedNodes) {
    auto blank = node("x/y/blank", true);
    auto said = node("x/said", true, "said");
    auto space = node("x/y", false);
    const auto tree = DocTreeEntry::build({blank, said, space});
    // These edits go through the shared nodes and leave the tree's structure alone, which is why a
    // recount is enough and no new build is needed.
    blank->description = q("now said");
    said->topic.reset();
    space->topic = TopicSpec();
    DocTreeEntry::recount(*tree);
    // A fresh build from the same nodes serves as the reference, so recounting and building cannot
    // drift apart unnoticed.
    const auto fresh = DocTreeEntry::build({blank, said, space});
    EXPECT_EQ(tree->topicCount, fresh->topicCount);
    EXPECT_EQ(tree->undocumentedCount, fresh->undocumentedCount);
    EXPECT_EQ(tree->topicCount, 2);
    EXPECT_EQ(tree->undocumentedCount, 1);
    const DocTreeEntry& x = *tree->children[0];
    EXPECT_EQ(x.topicCount, 2);
    // "said" sorts before "y", so x/y is the second child.
    EXPECT_EQ(x.children[1]->topicCount, 2);       // x/y: itself and its blank topic
    EXPECT_EQ(x.children[1]->undocumentedCount, 1);  // x/y has no description
}

TEST(DocTree, VisibleRows) {
    const auto root = DocTreeEntry::build({node("a"), node("a/b"), node("a/b/c", true)});
    // The function is given a level's path and tells whether that level is expanded.
    const auto all = [](const QString&) { return true; };
    // The first levels have depth 0 just like the root row, so depth alone does not identify the
    // root.
    EXPECT_EQ(rowsOf(visibleDocRows(root, all)),
              (std::vector<std::pair<QString, int>>{{q("<root>"), 0}, {q("a"), 0}, {q("a/b"), 1}, {q("a/b/c"), 2}}));
    const auto aCollapsed = [](const QString& path) { return path != q("a"); };
    EXPECT_EQ(rowsOf(visibleDocRows(root, aCollapsed)),
              (std::vector<std::pair<QString, int>>{{q("<root>"), 0}, {q("a"), 0}}));
    // While a filter is given, the way to a hit is shown even through a collapsed level: "a" is
    // collapsed, yet "a/b/c" and the levels above it appear.
    const auto onlyC = [](const DocTreeEntry& e) { return e.path() == q("a/b/c"); };
    EXPECT_EQ(rowsOf(visibleDocRows(root, aCollapsed, onlyC)),
              (std::vector<std::pair<QString, int>>{{q("<root>"), 0}, {q("a"), 0}, {q("a/b"), 1}, {q("a/b/c"), 2}}));
    const auto none = [](const DocTreeEntry&) { return false; };
    EXPECT_EQ(rowsOf(visibleDocRows(root, all, none)), (std::vector<std::pair<QString, int>>{{q("<root>"), 0}}));

    bool found = false;
    // The callback stores its latest answer. If the walk went on after the hit, a later entry
    // would set it back to false, so the next check also shows that the walk stops there.
    EXPECT_TRUE(root->anyDescendant([&](const DocTreeEntry& e) { return found = e.path() == q("a/b"); }));
    EXPECT_TRUE(found);
}

TEST(DocTree, DeepPaths) {
    QString deep = q("a");
    // Makes a path of 30001 levels. A walk that called itself once per level could run out of
    // stack at such a depth.
    for (int i = 0; i < 30000; ++i) deep += q("/a");
    auto node = std::make_shared<DocNode>(deep);
    node->topic = TopicSpec();
    const auto root = DocTreeEntry::build({node});
    EXPECT_EQ(root->topicCount, 1);
    // While a search is active every level shows; without one, collapsed
    // levels hide theirs.
    EXPECT_EQ(visibleDocRows(root, {}, [](const DocTreeEntry& e) { return e.isTopic(); }).size(), 30002u);
    // The paths of the first five levels have 1, 3, 5, 7 and 9 characters and are expanded. The
    // sixth has 11, so it shows but hides what is below. With the root that makes 7 rows.
    EXPECT_EQ(visibleDocRows(root, [](const QString& path) { return path.size() < 10; }).size(), 7u);
    const DocTreeEntry* last = root.get();
    while (!last->children.empty()) last = last->children[0].get();
    EXPECT_EQ(last->path(), deep);
}

TEST(DocTree, FindsALevelByItsPath) {
    const auto tree = DocTreeEntry::build({node("a/b/c", true), node("a/B"), node("x//y"), node("a/b2")});
    struct Case {
        const char* path;
        const char* found;  // the path of the entry found, or none
        // How many entries lead to the path, counting the one found but not the root; 0 if the
        // path is not in the tree.
        std::size_t levels;
    };
    // Lookup respects case, as "a/b" and "a/B" are different entries. "x/" is found because "x//y"
    // has an empty level under x, while "a/b" has none. Empty text does not stand for the root.
    const Case cases[] = {
        {"a", "a", 1},       {"a/b", "a/b", 2},   {"a/b/c", "a/b/c", 3}, {"a/B", "a/B", 2},
        {"x//y", "x//y", 3}, {"x/", "x/", 2},     {"a/b/", nullptr, 0},  {"a/b/c/d", nullptr, 0},
        {"b", nullptr, 0},   {"", nullptr, 0},    {"a/b2", "a/b2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DocTreeEntryPtr entry = tree->find(q(c.path));
        EXPECT_EQ(entry ? entry->path() : std::nullopt, c.found ? std::optional<QString>(q(c.found)) : std::nullopt);
        EXPECT_EQ(tree->levelsTo(q(c.path)).size(), c.levels);
    }
    // Found entries are the tree's own, held as it holds them.
    EXPECT_EQ(tree->find(q("a")), tree->children[0]);
}

TEST(DocTree, ABlankDescriptionLeavesATopicUndocumented) {
    // The last text is a no-break space, which counts as blank like the others.
    for (const char* text : {"", " ", "\t\n ", "\u00a0"}) EXPECT_TRUE(DocTreeEntry::isUndocumented(*node("t", true, text))) << text;
    for (const char* text : {"x", " x ", "\n.\n"}) EXPECT_FALSE(DocTreeEntry::isUndocumented(*node("t", true, text))) << text;
}

}  // namespace doc_tree_test
