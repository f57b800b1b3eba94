/*
 * Checks how an imported documentation is compared with the current one and then applied to it. A
 * plan pairs each imported node with its current counterpart and gives it a state and a selected
 * flag; the caller may change the flags before applyTo modifies the current document. Passing
 * false merges the selected items, passing true replaces the content. The tests follow what
 * survives on either path: texts in the head, observed statistics, edited fields, node order and
 * object identity.
 */
#include "app/documentation/export/import_merge.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace import_merge_test {

using Json = ordered_json;

// The two sets differ in their message counts, 12 and 99, which is how later checks tell whose
// statistics were kept.
const Json kObserved = {{"from", "2026-12-01T10:00:00.000Z"}, {"to", "2026-12-01T11:00:00.000Z"}, {"messages", 12}};
const Json kOtherObserved = {{"from", "2026-12-02T10:00:00.000Z"}, {"to", "2026-12-02T11:00:00.000Z"}, {"messages", 99}};

// Entries in extra replace whole top-level keys and are not merged into them, so a test that
// passes "topic" must supply the complete payload description, format included.
Json node(const std::string& path, const Json& extra = Json::object()) {
    Json n = {{"path", path}, {"topic", {{"payload", {{"format", "number"}}}}}};
    for (const auto& [k, v] : extra.items()) n[k] = v;
    return n;
}

// The head supplies the document's other fields; its "nodes" entry, if present, is overwritten.
// Nodes are passed to the reader in the order given.
TopicDocumentation doc(std::initializer_list<Json> nodes, const Json& head = Json::object()) {
    Json d = head;
    d["nodes"] = Json::array();
    for (const Json& n : nodes) d["nodes"].push_back(n);
    return TopicDocumentation::fromJson(d);
}

std::vector<ImportState> states(const ImportPlan& plan) {
    std::vector<ImportState> out;
    for (const ImportItem& i : plan.items) out.push_back(i.state);
    return out;
}

TEST(ImportPlan, ClassifiesEachImportedNode) {
    // The nodes "b", "schema" and "zero" each differ from their imported counterpart in one
    // respect. "unnamed" has no counterpart and yields no plan item.
    const TopicDocumentation current = doc({
        node("a", {{"tags", {"x", "y"}}, {"observed", kObserved}, {"review", "changed"}, {"editedFields", {"title"}}}),
        node("b", {{"tags", {"x", "y"}}}),
        node("dev/{id}/temp"),
        node("schema", {{"topic", {{"payload", {{"format", "json"},
                                                 {"schema", {{"type", "object"}, {"required", {"b", "a"}}}},
                                                 {"examples", {{{"payload", "1"}, {"topic", "t/1"}, {"capturedAt", "2026-12-01T10:00:00.000Z"}}}}}}}}}),
        node("unnamed"),
        node("zero", {{"topic", {{"payload", {{"format", "number"}, {"min", 0.0}}}}}}),
    });
    // Tag order counts as a change, whereas the order of "required" in a schema does not, nor do
    // the topic and capture time of an example. That is why "schema" comes out as same although
    // its text differs.
    const TopicDocumentation imported = doc({
        node("a", {{"tags", {"x", "y"}}}),  // differs only by observed, review and edited fields
        node("b", {{"tags", {"y", "x"}}}),  // tags in another order
        node("dev/{name}/temp"),            // another parameter name
        node("new"),
        node("schema", {{"topic", {{"payload", {{"format", "json"},
                                                 {"schema", {{"type", "object"}, {"required", {"a", "b"}}}},
                                                 {"examples", {{{"payload", "1"}}}}}}}}}),
        node("in/+/valid"),
        node("zero", {{"topic", {{"payload", {{"format", "number"}, {"min", -0.0}}}}}}),  // "-0.0" is another text
    });
    // Items follow the order of the imported nodes, so the indexes below refer to that list: 2 is
    // the "dev" conflict and 3 is "new".
    const ImportPlan plan = ImportPlan::of(current, imported);
    ASSERT_EQ(plan.items.size(), 7u);
    EXPECT_EQ(states(plan), (std::vector<ImportState>{ImportState::same, ImportState::changed, ImportState::conflict,
                                                      ImportState::added, ImportState::same, ImportState::added,
                                                      ImportState::changed}));
    // These compare pointers: an item refers to the live node of the current document, and an
    // added item has none.
    EXPECT_EQ(plan.items[0].existing, current.nodes[0]);
    EXPECT_EQ(plan.items[1].existing, current.nodes[1]);
    EXPECT_EQ(plan.items[2].existing, current.nodes[2]);
    EXPECT_FALSE(plan.items[3].existing);
    EXPECT_EQ(plan.items[2].imported, plan.imported.nodes[2]);
    // Added and changed items start out selected; same and conflict items do not.
    const std::vector<bool> selected = {false, true, false, true, false, true};
    for (std::size_t i = 0; i < selected.size(); ++i) EXPECT_EQ(plan.items[i].selected, selected[i]) << i;
    // The four counts must add up to the number of items, so no item may fall outside these states
    // or be counted twice.
    int total = 0;
    for (const ImportState s : {ImportState::added, ImportState::changed, ImportState::same, ImportState::conflict}) {
        total += plan.countOf(s);
    }
    EXPECT_EQ(total, 7);
    EXPECT_EQ(plan.countOf(ImportState::added), 2);
    EXPECT_EQ(printedImportState(ImportState::conflict), "ImportState.conflict");
}

TEST(ImportPlan, MergingAnUnchangedImportRaisesOnlyTheRevision) {
    TopicDocumentation current = doc({node("a"), node("b")}, {{"title", "T"}, {"revision", 4}});
    // Taken before applyTo, which modifies current in place.
    const Json before = current.toJson();
    const ImportPlan plan = ImportPlan::of(current, doc({node("a"), node("b")}, {{"title", "Other"}}));
    EXPECT_EQ(plan.countOf(ImportState::same), 2);
    plan.applyTo(current, false);
    // The revision goes from 4 to 5 even though no node differs, and the import's "Other" does not
    // displace the title "T". The text comparison also covers key order, which ordered_json
    // preserves.
    Json expected = before;
    expected["revision"] = 5;
    EXPECT_EQ(current.toJson().dump(), expected.dump());
}

TEST(ImportPlan, MergesTheSelectedItems) {
    TopicDocumentation current = doc(
        {node("z/changed", {{"title", "Old"}, {"observed", kObserved}, {"editedFields", {"title", "tags"}}, {"review", "none"}}),
         node("dev/{id}/temp", {{"title", "Kept"}}), node("survivor")},
        {{"title", "Mine"}, {"description", ""}, {"owner", ""}, {"revision", 1}, {"ignoreFilters", {"x/#"}}});
    // Fetched before the merge, because afterwards the same path leads to a different object.
    const DocNodePtr existingChanged = current.nodeAt("z/changed");
    const TopicDocumentation imported =
        doc({node("z/changed", {{"title", "New"}, {"observed", kOtherObserved}, {"editedFields", {"description", "title"}},
                                {"review", "added"}}),
             node("dev/{name}/temp", {{"title", "Conflicting"}}), node("added", {{"observed", kOtherObserved}}),
             node("refused")},
            {{"title", "Theirs"}, {"description", "Their description"}, {"owner", "them"}});
    ImportPlan plan = ImportPlan::of(current, imported);
    EXPECT_EQ(states(plan), (std::vector<ImportState>{ImportState::changed, ImportState::conflict, ImportState::added,
                                                      ImportState::added}));
    plan.items[1].selected = true;   // a conflict is never taken
    plan.items[3].selected = false;  // refused by the user
    plan.applyTo(current, false);

    // A merge fills only empty head texts: "Mine" stays, while the empty description and owner
    // take the imported values. The ignore filters remain those of the current document.
    EXPECT_EQ(current.title, "Mine");
    EXPECT_EQ(current.description, "Their description");
    EXPECT_EQ(current.owner, "them");
    EXPECT_EQ(current.revision, 2);
    EXPECT_EQ(current.ignoreFilters, QStringList({"x/#"}));
    QStringList paths;
    for (const DocNodePtr& n : current.nodes) paths.push_back(n->path);
    // The result is sorted by path, although the current document listed "z/changed" first.
    // "survivor" stays despite being absent from the import, and "refused" is left out because it
    // was deselected.
    EXPECT_EQ(paths, QStringList({"added", "dev/{id}/temp", "survivor", "z/changed"}));
    EXPECT_EQ(current.nodeAt("dev/{id}/temp")->title, "Kept");
    const DocNodePtr changed = current.nodeAt("z/changed");
    EXPECT_NE(changed, existingChanged);
    EXPECT_EQ(changed->title, "New");
    // The review state comes from the import, unlike the statistics below.
    EXPECT_EQ(changed->review, DocReviewState::added);
    ASSERT_TRUE(changed->observed);
    EXPECT_EQ(changed->observed->messages, 12);  // the current statistics stay
    // Edited fields are united: the current entries come first in their own order, then
    // "description", the one the import adds; "title" is not repeated.
    EXPECT_EQ(changed->editedFields.values(), QStringList({"title", "tags", "description"}));
    // Added nodes are copies with everything, observed statistics included.
    const DocNodePtr added = current.nodeAt("added");
    EXPECT_NE(added, plan.imported.nodeAt("added"));
    EXPECT_EQ(added->observed->messages, 99);
    // Changing the plan's node after the merge must not reach the document's copy.
    plan.imported.nodeAt("added")->title = "changed later";
    EXPECT_EQ(added->title, "");
}

TEST(ImportPlan, ReplacesEverything) {
    TopicDocumentation current = doc({node("gone"), node("kept", {{"observed", kObserved}}), node("own", {{"observed", kObserved}})},
                                     {{"title", "Mine"}, {"owner", "me"}, {"revision", 7}, {"ignoreFilters", {"x/#"}}});
    const TopicDocumentation imported =
        doc({node("kept", {{"title", "T"}}), node("own", {{"observed", kOtherObserved}}), node("new")}, {{"title", ""}});
    // Unlike a merge, a replacement takes the head texts even when they are empty or absent in the
    // import, and drops "gone", which the import lacks. The revision still counts on from the
    // current 7, and the ignore filters stay.
    ImportPlan plan = ImportPlan::of(current, imported);
    for (ImportItem& item : plan.items) item.selected = false;  // not consulted
    plan.applyTo(current, true);
    EXPECT_EQ(current.title, "");
    EXPECT_EQ(current.owner, "");
    EXPECT_EQ(current.revision, 8);
    EXPECT_EQ(current.ignoreFilters, QStringList({"x/#"}));
    QStringList paths;
    for (const DocNodePtr& n : current.nodes) paths.push_back(n->path);
    EXPECT_EQ(paths, QStringList({"kept", "new", "own"}));
    EXPECT_EQ(current.nodeAt("kept")->title, "T");
    // Statistics fall back to the current node only where the import has none: "kept" retains 12,
    // "own" takes the imported 99, and "new" has neither source.
    EXPECT_EQ(current.nodeAt("kept")->observed->messages, 12);
    EXPECT_EQ(current.nodeAt("own")->observed->messages, 99);
    EXPECT_FALSE(current.nodeAt("new")->observed);
    EXPECT_NE(current.nodeAt("new"), plan.imported.nodeAt("new"));
}

}  // namespace import_merge_test
