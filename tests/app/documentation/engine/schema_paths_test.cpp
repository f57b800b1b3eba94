/*
 * Checks the paths that address a node inside a schema: a dollar sign for the root, then a dot and
 * a name for a property, or brackets for the items of an array. Parsing turns such text into
 * steps, and finding, putting and removing follow these steps through the tree, while flatten goes
 * the other way and lists the nodes with their paths. Reading and removing quietly do nothing for
 * a path that is malformed or leads nowhere, whereas put throws for a malformed one and creates
 * the levels that are not there yet.
 */
#include "app/documentation/engine/schema_paths.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace schema_paths_test {

QString q(const char* text) { return QString::fromUtf8(text); }

SchemaNode schema(const char* json) { return SchemaNode::fromJson(ordered_json::parse(json)); }

QStringList steps(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* s : list) out << q(s);
    return out;
}

// Gives the names in stored order, so that the tests also notice a property that has moved.
QStringList propertyNames(const SchemaNode& node) {
    QStringList out;
    for (const auto& [name, child] : node.properties) out << name;
    return out;
}

TEST(SchemaPaths, Parse) {
    // The root alone has no step and is refused as well. Brackets must be empty, since they mean
    // all elements and not one index, and after them just a dot, further brackets or the end may
    // follow.
    for (const char* bad : {"$", "", "x.a", "$x", "$.", "$..a", "$.a[0]", "$.a]", "$[", "$.a.", "a", "$[]x"}) {
        EXPECT_FALSE(SchemaPaths::parse(q(bad))) << bad;
    }
    struct Case {
        const char* path;
        QStringList steps;
    };
    const std::vector<Case> cases{
        {"$[]", steps({"[]"})},
        {"$.a b[].c", steps({"a b", "[]", "c"})},
        {"$.loads[].weight", steps({"loads", "[]", "weight"})},
        {"$[][]", steps({"[]", "[]"})},
        {"$.ä-$", steps({"ä-$"})},
    };
    for (const auto& c : cases) {
        const auto parsed = SchemaPaths::parse(q(c.path));
        ASSERT_TRUE(parsed) << c.path;
        EXPECT_EQ(*parsed, c.steps) << c.path;
        // Joining the steps has to give back the same text, so parse and join must be changed
        // together.
        EXPECT_EQ(SchemaPaths::join(*parsed), q(c.path));
    }
}

TEST(SchemaPaths, Find) {
    SchemaNode root = schema(R"({"properties": {"a": {"type": "array", "items": {"properties": {"b": {"type": "string"}}}}}})");
    const SchemaNode* b = SchemaPaths::find(&root, q("$.a[].b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, SchemaType::string);
    // The result points into the tree itself and is not a copy, so it is valid as long as the tree
    // and that node are.
    EXPECT_EQ(b, root.properties.find(q("a"))->items->properties.find(q("b")));
    // The members of an array's elements are reached through the brackets, so "$.a.b" finds
    // nothing although "$.a[].b" does. Malformed paths give null too.
    for (const char* missing : {"$.x", "$.a.b", "$.a[].c", "$.a[].b[]", "$", "$.a[]b"}) {
        EXPECT_FALSE(SchemaPaths::find(&root, q(missing))) << missing;
    }
    EXPECT_FALSE(SchemaPaths::find(static_cast<const SchemaNode*>(nullptr), q("$.a")));
}

TEST(SchemaPaths, PutCreatesTheWay) {
    SchemaNode root;
    SchemaNode leaf;
    leaf.type = SchemaType::integer;
    // Starts from an empty root. Each missing level gets the type that the next step needs: a
    // becomes an array because brackets follow, and its items an object because a name follows.
    SchemaPaths::put(root, q("$.a[].b"), leaf, true);
    const SchemaNode& a = *root.properties.find(q("a"));
    EXPECT_EQ(a.type, SchemaType::array);
    ASSERT_TRUE(a.items);
    EXPECT_EQ(a.items->type, SchemaType::object);
    EXPECT_EQ(a.items->properties.find(q("b"))->type, SchemaType::integer);
    EXPECT_EQ(a.items->required.values(), steps({"b"}));
    // The flag applies to the last step alone: b is required in its parent, while a, made on the
    // way, is not.
    EXPECT_TRUE(root.required.isEmpty());

    // On the way, a string becomes an array; a mixed node stays mixed and
    // keeps what it had.
    for (const auto& [type, expected] : {std::pair{"string", SchemaType::array}, std::pair{"mixed", SchemaType::mixed}}) {
        SchemaNode r = schema((std::string(R"({"properties": {"a": {"type": ")") + type +
                               R"(", "description": "kept", "properties": {"z": {}}}}})").c_str());
        SchemaPaths::put(r, q("$.a[].b"), leaf, false);
        const SchemaNode& ra = *r.properties.find(q("a"));
        EXPECT_EQ(ra.type, expected) << type;
        EXPECT_EQ(ra.description, q("kept"));
        // The change of type does not clear the old properties: z is still there although the node
        // may now be an array.
        EXPECT_EQ(propertyNames(ra), steps({"z"}));
        EXPECT_TRUE(SchemaPaths::find(&r, q("$.a[].b")));
    }

    // A root that is an integer becomes an object for a property.
    SchemaNode scalar = schema(R"({"type": "integer"})");
    SchemaPaths::put(scalar, q("$.x"), leaf, false);
    EXPECT_EQ(scalar.type, SchemaType::object);
}

TEST(SchemaPaths, PutOverAnExistingNode) {
    SchemaNode root = schema(R"({"properties": {
        "first": {},
        "a": {"type": "object", "description": "old", "properties": {"x": {}, "y": {}}, "required": ["x"]},
        "last": {}}, "required": ["a"]})");
    // The new node brings a property of its own, which must not arrive: put takes over type and
    // description, but an existing property keeps its members and its list of required ones. It
    // also keeps its place between its neighbours.
    SchemaNode replacement = schema(R"({"type": "mixed", "description": "new", "properties": {"own": {}}})");
    SchemaPaths::put(root, q("$.a"), replacement, true);
    EXPECT_EQ(propertyNames(root), steps({"first", "a", "last"}));
    const SchemaNode& a = *root.properties.find(q("a"));
    EXPECT_EQ(a.type, SchemaType::mixed);
    EXPECT_EQ(a.description, q("new"));
    EXPECT_EQ(propertyNames(a), steps({"x", "y"}));
    EXPECT_EQ(a.required.values(), steps({"x"}));
    EXPECT_EQ(root.required.values(), steps({"a"}));  // required twice: once

    // Passing false takes the name out of the parent's required list if it was there.
    SchemaPaths::put(root, q("$.a"), SchemaNode(), false);
    EXPECT_TRUE(root.required.isEmpty());
    SchemaPaths::put(root, q("$.last"), SchemaNode(), true);
    SchemaPaths::put(root, q("$.first"), SchemaNode(), true);
    // Required names stand in the order in which they were added, not in the order of the
    // properties.
    EXPECT_EQ(root.required.values(), steps({"last", "first"}));

    // Items: the replaced items' own items stay unless the new node has some.
    SchemaNode arrays = schema(R"({"type": "array", "items": {"type": "array", "items": {"type": "string"}}})");
    SchemaPaths::put(arrays, q("$[]"), schema(R"({"type": "array", "description": "d"})"), true);
    EXPECT_EQ(arrays.items->description, q("d"));
    EXPECT_EQ(arrays.items->items->type, SchemaType::string);
    // Items have no name that could be required, so the flag has no effect here although true was
    // passed.
    EXPECT_TRUE(arrays.required.isEmpty());
    SchemaPaths::put(arrays, q("$[]"), schema(R"({"type": "array", "items": {"type": "boolean"}})"), false);
    EXPECT_EQ(arrays.items->items->type, SchemaType::boolean);
}

TEST(SchemaPaths, PutRefusesAPathThatDoesNotParse) {
    SchemaNode root = schema(R"({"properties": {"a": {"type": "string"}}})");
    // A copy for the comparison at the end. "$.a." begins with a good step, so this also shows
    // that the path is checked before anything is changed.
    const SchemaNode before = root;
    for (const char* bad : {"$", "$.a.", "a", "$.a[0]"}) {
        EXPECT_THROW(SchemaPaths::put(root, q(bad), SchemaNode(), true), ArgumentError) << bad;
    }
    EXPECT_EQ(root, before);
}

TEST(SchemaPaths, Remove) {
    const SchemaNode original = schema(R"({"properties": {
        "a": {"type": "array", "items": {"properties": {"b": {}}}},
        "c": {}}, "required": ["a", "c"]})");
    // Each case starts from a fresh copy, as the removal before has changed the tree.
    SchemaNode root = original;
    SchemaPaths::remove(root, q("$.a"));
    EXPECT_EQ(propertyNames(root), steps({"c"}));
    // The name has to leave the required list together with the property; otherwise the schema
    // would demand a member it no longer describes.
    EXPECT_EQ(root.required.values(), steps({"c"}));

    root = original;
    SchemaPaths::remove(root, q("$.a[]"));
    EXPECT_FALSE(root.properties.find(q("a"))->items);
    // Without its items the node is still an array.
    EXPECT_EQ(root.properties.find(q("a"))->type, SchemaType::array);

    root = original;
    SchemaPaths::remove(root, q("$.a[].b"));
    // Removing the last property leaves the empty object in place; the levels above are not
    // cleaned up.
    EXPECT_TRUE(root.properties.find(q("a"))->items->properties.isEmpty());
    EXPECT_EQ(root.properties.find(q("a"))->items->type, SchemaType::object);

    // Missing properties, malformed paths and items that were not set all leave the schema as it
    // was. Unlike put, remove does not throw.
    for (const char* nothing : {"$.x.y", "$.x", "$", "$.a.", "$.c[]"}) {
        root = original;
        SchemaPaths::remove(root, q(nothing));
        EXPECT_EQ(root, original) << nothing;
    }
}

TEST(SchemaPaths, Flatten) {
    // The root has both properties and items, to fix the order between them: properties come
    // first, and each node stands before what is below it.
    SchemaNode root = schema(R"({"properties": {
        "a": {"type": "array", "items": {"properties": {"x": {}, "y": {"type": "array", "items": {}}}, "required": ["y"]}},
        "b": {}}, "required": ["b"], "items": {"properties": {"i": {}}}})");
    const auto rows = SchemaPaths::flatten(&root);
    std::vector<std::pair<QString, bool>> got;
    for (const auto& r : rows) got.emplace_back(r.path, r.required);
    // The flag comes from the direct parent's required list, so y is required although a is not.
    // Rows for items have it unset.
    const std::vector<std::pair<QString, bool>> expected{
        {q("$.a"), false}, {q("$.a[]"), false}, {q("$.a[].x"), false}, {q("$.a[].y"), true},
        {q("$.a[].y[]"), false}, {q("$.b"), true}, {q("$[]"), false}, {q("$[].i"), false},
    };
    EXPECT_EQ(got, expected);
    // Each row points at the node in the tree, not at a copy, so the rows must not outlive the
    // root.
    for (const auto& r : rows) EXPECT_EQ(r.node, SchemaPaths::find(&root, r.path)) << r.path.toStdString();
    EXPECT_TRUE(SchemaPaths::flatten(static_cast<const SchemaNode*>(nullptr)).empty());
    EXPECT_TRUE(SchemaPaths::flatten(SchemaNode()).empty());
}

TEST(SchemaPaths, NamesThatAreNoSteps) {
    // Names that hold a step's characters are listed, but their paths do not
    // lead back to them.
    SchemaNode root = schema(R"({"properties": {"": {"type": "string"}, "a.b": {"type": "integer"}}})");
    const auto rows = SchemaPaths::flatten(&root);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, q("$."));
    // The empty name leaves nothing after the dot, and parse refuses that.
    EXPECT_FALSE(SchemaPaths::parse(rows[0].path));
    EXPECT_EQ(rows[1].path, q("$.a.b"));
    // The text "$.a.b" does parse, but as the two steps a and b. There is no property a, so the
    // lookup ends with nothing.
    EXPECT_FALSE(SchemaPaths::find(&root, rows[1].path));
}

}  // namespace schema_paths_test
