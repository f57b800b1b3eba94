/*
 * Checks the translation between the payload model and JSON Schema in both directions. Model
 * values are built from the model's own JSON; ofPayload and toJsonSchema turn them into schemas,
 * while payloadOf and fromJsonSchema read schemas and append to a list of warnings that the caller
 * passes in. Exports are compared as dumped text, and ordered_json keeps keys as inserted, so key
 * order is part of what is expected. The later tests cover the round trip, then the limits on
 * depth, path length and number of warnings.
 */
#include "app/documentation/export/schema_json.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <limits>

namespace schema_json_test {

using Json = ordered_json;

// Takes the model's own keys, such as min and allowedValues, not the minimum and enum of the
// schema that is written from it.
PayloadSpec payload(const Json& json) { return PayloadSpec::fromJson(json); }
SchemaNode schema(const Json& json) { return SchemaNode::fromJson(json); }

TEST(SchemaJson, ExportsPayloadsByFormat) {
    struct Case {
        const char* name;
        Json payload;
        // Null stands for a format that exports no schema.
        Json schema;
    };
    // Allowed values are texts in the model and are converted by format. For a number, " 7 "
    // becomes 7 and "1e3" becomes 1000.0, while "abc" and "NaN" stay strings; for a boolean, "
    // TRUE " becomes true but " Yes " stays, blanks included. A string payload loses its unit and
    // bounds.
    const Case cases[] = {
        {"unknown", {{"format", "unknown"}, {"unit", "x"}}, nullptr},
        {"json without schema", {{"format", "json"}, {"allowedValues", {"a"}}}, {{"x-ombrix-format", "json"}}},
        {"number", {{"format", "number"}, {"unit", "°C"}, {"min", 0.0}, {"max", 100.5}},
         {{"type", "number"}, {"x-unit", "°C"}, {"minimum", 0}, {"maximum", 100.5}, {"x-ombrix-format", "number"}}},
        {"string with unit", {{"format", "string"}, {"unit", "m"}, {"min", 1.0}},
         {{"type", "string"}, {"x-ombrix-format", "string"}}},
        {"number enum", {{"format", "number"}, {"allowedValues", {"1", "2.5", "abc", "NaN", "Infinity", " 7 ", "1e3"}}},
         {{"type", "number"}, {"enum", {1, 2.5, "abc", "NaN", "Infinity", 7, 1000.0}}, {"x-ombrix-format", "number"}}},
        {"boolean enum", {{"format", "boolean"}, {"allowedValues", {" TRUE ", " Yes ", "false"}}},
         {{"type", "boolean"}, {"enum", {true, " Yes ", false}}, {"x-ombrix-format", "boolean"}}},
        {"gnss", {{"format", "gnss"}, {"allowedValues", {"1"}}},
         {{"type", "string"}, {"description", "latitude,longitude"}, {"enum", {"1"}}, {"x-ombrix-format", "gnss"}}},
        {"binary", {{"format", "binary"}}, {{"type", "string"}, {"format", "binary"}, {"x-ombrix-format", "binary"}}},
        {"image", {{"format", "image"}}, {{"type", "string"}, {"format", "binary"}, {"x-ombrix-format", "image"}}},
        {"empty", {{"format", "empty"}}, {{"type", "null"}, {"x-ombrix-format", "empty"}}},
        {"bounds", {{"format", "number"}, {"min", 1e15}, {"max", std::numeric_limits<double>::infinity()}},
         {{"type", "number"}, {"minimum", 1e15}, {"x-ombrix-format", "number"}}},
        {"bound below 10^15", {{"format", "number"}, {"min", 999999999999999.0}, {"max", -0.0}},
         {{"type", "number"}, {"minimum", 999999999999999}, {"maximum", 0}, {"x-ombrix-format", "number"}}},
    };
    for (const Case& c : cases) {
        PayloadSpec p = payload(c.payload);
        // The infinite bound is set on the spec itself, so the row does not hang on how fromJson
        // treats such a number; the export must then leave "maximum" out. contains has to come
        // first, since operator[] on a const Json may not be asked for a missing key.
        if (c.payload.contains("max") && c.payload["max"].is_number_float() && std::isinf(c.payload["max"].get<double>())) {
            p.max = std::numeric_limits<double>::infinity();
        }
        const Json out = SchemaJson::ofPayload(p);
        // Dumps tell 0 from 0.0, which == on Json takes as equal.
        EXPECT_EQ(out.dump(), c.schema.dump()) << c.name;
    }
    // Whole bounds below 10^15 are integers, 10^15 itself a real.
    PayloadSpec p = payload({{"format", "number"}, {"min", 1e15}, {"max", 1e15 - 1}});
    const Json out = SchemaJson::ofPayload(p);
    // The stored kind is checked, not the value. 1e15 - 1 is exact, as a double holds whole
    // numbers up to 2^53, so rounding does not blur the limit.
    EXPECT_TRUE(out["minimum"].is_number_float());
    EXPECT_TRUE(out["maximum"].is_number_integer());
}

TEST(SchemaJson, ExportsSchemaNodesInKeyOrder) {
    const SchemaNode node = schema({{"type", "object"},
                                    {"description", "d"},
                                    {"unit", "u"},
                                    {"format", ""},
                                    {"minimum", 1.0},
                                    {"maximum", 2.5},
                                    {"enumValues", {"x"}},
                                    {"properties",
                                     {{"b", {{"type", "mixed"}}},
                                      {"a", {{"type", "nullValue"}}},
                                      {"B", {{"type", "integer"}, {"enumValues", {"3", "x"}}}}}},
                                    {"required", {"b", "a", "B"}},
                                    {"items", {{"type", "boolean"}, {"enumValues", {"TRUE"}}}}});
    // Properties keep the order they were given, b, a, B, but "required" comes out sorted with the
    // capital first: B, a, b. A mixed type is written as an empty object, and an empty format is
    // still written.
    const Json expected = {{"type", "object"},
                           {"description", "d"},
                           {"format", ""},
                           {"x-unit", "u"},
                           {"minimum", 1},
                           {"maximum", 2.5},
                           {"enum", {"x"}},
                           {"properties",
                            {{"b", Json::object()}, {"a", {{"type", "null"}}}, {"B", {{"type", "integer"}, {"enum", {3, "x"}}}}}},
                           {"required", {"B", "a", "b"}},
                           {"items", {{"type", "boolean"}, {"enum", {true}}}}};
    EXPECT_EQ(SchemaJson::toJsonSchema(node).dump(), expected.dump());
}

TEST(SchemaJson, ReadsTypes) {
    struct Case {
        Json object;
        SchemaType type;
    };
    // "null" is taken out of a type list, and the rest decides: one type left is used, none or
    // several give mixed. Without a known type, a "properties" object makes the node an object,
    // while an array under that key does not. "nullValue" is the model's name and not a schema
    // type, so it reads as mixed.
    const Case cases[] = {
        {{{"type", {"string", "null"}}}, SchemaType::string},
        {{{"type", {"string", "number"}}}, SchemaType::mixed},
        {{{"type", {"null"}}}, SchemaType::mixed},
        {{{"type", Json::array()}}, SchemaType::mixed},
        {{{"properties", Json::object()}}, SchemaType::object},
        {{{"type", "thing"}, {"properties", Json::object()}}, SchemaType::object},
        {{{"properties", Json::array()}}, SchemaType::mixed},
        {{{"type", "null"}}, SchemaType::nullValue},
        {{{"type", "nullValue"}}, SchemaType::mixed},
        {{{"type", "integer"}}, SchemaType::integer},
        {{{"type", {"null", "array"}}}, SchemaType::array},
        {Json::object(), SchemaType::mixed},
    };
    for (const Case& c : cases) {
        QStringList warnings;
        EXPECT_EQ(SchemaJson::fromJsonSchema(c.object, warnings).type, c.type) << c.object.dump();
        // An unknown or unclear type is read as mixed or object without a warning.
        EXPECT_TRUE(warnings.isEmpty());
    }
}

TEST(SchemaJson, ReadsNodesAndWarnsInDocumentOrder) {
    const Json object = {{"oneOf", Json::array()},
                         {"$schema", "x"},
                         {"title", "t"},
                         {"$id", "i"},
                         {"examples", Json::array()},
                         {"default", 1},
                         {"x-anything", 1},
                         {"type", "object"},
                         {"description", 5},
                         {"x-unit", "kg"},
                         {"format", "date-time"},
                         {"minimum", 3},
                         {"maximum", "9"},
                         {"enum", {1, 2.0, true, nullptr, "s", 1e21}},
                         {"properties",
                          {{"id", {{"type", "string"}, {"pattern", "^a"}}},
                           {"skipped", 3},
                           {"points", {{"type", "array"}, {"items", {{"properties", {{"name", {{"X-no", 1}, {"allOf", 1}}}}}}}}}}},
                         {"required", {"id", "id", "ghost"}},
                         {"items", "no"},
                         {"additionalProperties", false}};
    QStringList warnings;
    const SchemaNode node = SchemaJson::fromJsonSchema(object, warnings);
    // A node reports its own keys before those of its children, so "additionalProperties" comes
    // before "$.id" although "properties" stands earlier in the object. "[]" in a path means the
    // items of an array. The "x-" prefix silences a key only in lower case, hence the warning for
    // "X-no".
    EXPECT_EQ(warnings, (QStringList{"$: \"oneOf\" is not supported and was left out",
                                     "$: \"additionalProperties\" is not supported and was left out",
                                     "$.id: \"pattern\" is not supported and was left out",
                                     "$.points[].name: \"X-no\" is not supported and was left out",
                                     "$.points[].name: \"allOf\" is not supported and was left out"}));
    EXPECT_EQ(node.type, SchemaType::object);
    // Values of the wrong kind are neither converted nor reported: the number 5 gives no
    // description, and the text "9" below gives no maximum.
    EXPECT_EQ(node.description, QString());
    EXPECT_EQ(node.unit, QStringLiteral("kg"));
    EXPECT_EQ(node.format, QStringLiteral("date-time"));
    EXPECT_EQ(node.minimum, 3.0);
    EXPECT_EQ(node.maximum, std::nullopt);
    // Enum values of every kind become text. 2.0 keeps its ".0", so it stays distinct from a whole
    // 2.
    EXPECT_EQ(node.enumValues, (QStringList{"1", "2.0", "true", "null", "s", "1e+21"}));
    // "skipped" has a number where a schema belongs and is dropped without a warning.
    EXPECT_EQ(node.properties.keys(), (std::vector<QString>{"id", "points"}));
    // Duplicates collapse, but a name without a matching property is kept.
    EXPECT_EQ(node.required.values(), (QStringList{"id", "ghost"}));
    EXPECT_FALSE(node.items);
    const SchemaNode* points = node.properties.find(QStringLiteral("points"));
    // Stops here if either pointer is empty, since the next lines dereference both.
    ASSERT_TRUE(points && points->items);
    EXPECT_EQ(points->items->type, SchemaType::object);
    EXPECT_TRUE(points->items->properties.contains(QStringLiteral("name")));
}

TEST(SchemaJson, ReadsPayloads) {
    struct Case {
        const char* name;
        Json object;
        PayloadFormat format;
        bool schema;
    };
    // A recognised x-ombrix-format decides before the type does, and "JSON" in capitals is not
    // recognised, so that row falls back to boolean. A type list leads to json with a schema even
    // when only one type besides null is in it.
    const Case cases[] = {
        {"null", nullptr, PayloadFormat::unknown, false},
        {"json mark only", {{"x-ombrix-format", "json"}}, PayloadFormat::json, false},
        {"unknown mark", {{"x-ombrix-format", "unknown"}, {"x-unit", "V"}, {"minimum", 1}, {"enum", {1}}},
         PayloadFormat::unknown, false},
        {"integer", {{"type", "integer"}}, PayloadFormat::number, false},
        {"binary", {{"type", "string"}, {"format", "binary"}}, PayloadFormat::binary, false},
        {"string", {{"type", "string"}}, PayloadFormat::string, false},
        {"boolean", {{"type", "boolean"}}, PayloadFormat::boolean, false},
        {"null type", {{"type", "null"}}, PayloadFormat::empty, false},
        {"type list", {{"type", {"number", "null"}}}, PayloadFormat::json, true},
        {"object", {{"type", "object"}, {"properties", {{"a", Json::object()}}}}, PayloadFormat::json, true},
        {"unmatched mark", {{"x-ombrix-format", "JSON"}, {"type", "boolean"}}, PayloadFormat::boolean, false},
    };
    for (const Case& c : cases) {
        QStringList warnings;
        const PayloadSpec p = SchemaJson::payloadOf(c.object, warnings);
        EXPECT_EQ(p.format, c.format) << c.name;
        EXPECT_EQ(bool(p.schema), c.schema) << c.name;
        EXPECT_TRUE(warnings.isEmpty()) << c.name;
    }
    QStringList warnings;
    const PayloadSpec unknown = SchemaJson::payloadOf(
        Json{{"x-ombrix-format", "unknown"}, {"x-unit", "V"}, {"minimum", 1}, {"maximum", 2.5}, {"enum", {1, 2.0, true, nullptr}}},
        warnings);
    // Reading keeps the unit, bounds and values of an unknown payload, although exporting that
    // format gives null.
    EXPECT_EQ(unknown.unit, QStringLiteral("V"));
    EXPECT_EQ(unknown.min, 1.0);
    EXPECT_EQ(unknown.max, 2.5);
    EXPECT_EQ(unknown.allowedValues, (QStringList{"1", "2.0", "true", "null"}));
    const PayloadSpec list = SchemaJson::payloadOf(Json{{"type", {"number", "null"}}}, warnings);
    EXPECT_EQ(list.schema->type, SchemaType::number);
}

// Export and import give back the payload description.
TEST(SchemaJson, RoundTripsPayloads) {
    // The allowed values are ones that survive the trip unchanged. " 7 " would not: it is exported
    // as the number 7 and read back as "7".
    const Json payloads[] = {
        {{"format", "json"},
         {"schema",
          {{"type", "object"},
           {"properties",
            {{"t", {{"type", "number"}, {"unit", "°C"}, {"minimum", -40.0}, {"maximum", 125.5}}},
             {"tags", {{"type", "array"}, {"items", {{"type", "string"}, {"enumValues", {"a", "b"}}}}}}}},
           {"required", {"t"}}}}},
        {{"format", "number"}, {"unit", "%"}, {"min", 0.0}, {"max", 100.0}, {"allowedValues", {"1", "2.5"}}},
        {{"format", "boolean"}},
        {{"format", "empty"}},
    };
    for (const Json& json : payloads) {
        const PayloadSpec original = payload(json);
        QStringList warnings;
        const PayloadSpec back = SchemaJson::payloadOf(SchemaJson::ofPayload(original), warnings);
        EXPECT_EQ(back.toJson().dump(), original.toJson().dump());
        EXPECT_TRUE(warnings.isEmpty());
    }
}

// A schema nested beyond the model's depth is cut with a warning, not read
// into a stack overflow.
TEST(SchemaJson, StopsAtTheDepthLimit) {
    Json deep = {{"type", "string"}};
    // Wraps from the inside out, moving the inner schema into the next level. The 300 levels must
    // exceed kMaxDepth, or there would be nothing to cut.
    for (int i = 0; i < 300; ++i) deep = Json{{"type", "array"}, {"items", std::move(deep)}};
    QStringList warnings;
    const SchemaNode node = SchemaJson::fromJsonSchema(deep, warnings);
    // One warning stands for the whole cut, not one for each lost level.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().endsWith(u"the levels below were left out")) << warnings.front().toStdString();
    int depth = 0;
    // Counts steps and not nodes: the root is at depth 0, so kMaxDepth + 1 nodes are kept.
    for (const SchemaNode* n = &node; n->items; n = n->items.get()) ++depth;
    EXPECT_EQ(depth, SchemaJson::kMaxDepth);
}

// Wide and deep schemas are read whole, in key order, with no copy of the
// schema below each level.
TEST(SchemaJson, ReadsWideAndDeepSchemasWhole) {
    Json properties = Json::object();
    // Appends straight to the container behind ordered_json. Its operator[] searches all earlier
    // keys, which would make 160,000 insertions quadratic; emplace_back does not look for
    // duplicates, so the names must differ.
    auto& members = properties.get_ref<Json::object_t&>();
    for (int i = 0; i < 160'000; ++i) members.emplace_back("k" + std::to_string(i), Json{{"type", "number"}});
    QStringList warnings;
    const PayloadSpec wide = SchemaJson::payloadOf(Json{{"type", "object"}, {"properties", std::move(properties)},
                                                        {"x-ombrix-format", "json"}},
                                                   warnings);
    EXPECT_TRUE(warnings.isEmpty());
    ASSERT_TRUE(wide.schema);
    // Asserted, because the entries read below, up to 159,999, exist only if the size is right.
    ASSERT_EQ(wide.schema->properties.size(), 160'000);
    EXPECT_EQ(wide.schema->properties.entryAt(0).first, QStringLiteral("k0"));
    EXPECT_EQ(wide.schema->properties.entryAt(159'999).first, QStringLiteral("k159999"));
    EXPECT_EQ(wide.schema->properties.entryAt(77).second.type, SchemaType::number);

    // 200 levels, each a property of a 2,000-character name.
    const auto nameAt = [](int level) { return std::string(2'000, char('a' + level % 26)) + std::to_string(level); };
    Json deep = {{"type", "string"}, {"x-unit", "m"}};
    // Runs from 199 down to 0 so that level 0 ends up outermost, the order in which the walk below
    // meets them. The 200 steps must fit within kMaxDepth, as no warning is expected.
    for (int level = 199; level >= 0; --level) deep = Json{{"properties", Json{{nameAt(level), std::move(deep)}}}};
    const SchemaNode node = SchemaJson::fromJsonSchema(deep, warnings);
    EXPECT_TRUE(warnings.isEmpty());
    const SchemaNode* n = &node;
    for (int level = 0; level < 200; ++level) {
        ASSERT_EQ(n->properties.size(), 1) << level;
        EXPECT_EQ(n->properties.entryAt(0).first, QString::fromStdString(nameAt(level)));
        n = &n->properties.entryAt(0).second;
    }
    EXPECT_EQ(n->type, SchemaType::string);
    EXPECT_EQ(n->unit, QStringLiteral("m"));
}

// A warning names where it stands; a long path keeps both its ends, and a
// schema of many unsupported keys gives a bounded list.
TEST(SchemaJson, WarningsAreBounded) {
    const std::string first(300, 'f');
    const std::string last(300, 'l');
    const Json deep = {{"properties", {{first, {{"properties", {{"mid", {{"properties", {{last, {{"oneOf", 1}}}}}}}}}}}}}};
    QStringList warnings;
    SchemaJson::fromJsonSchema(deep, warnings);
    ASSERT_EQ(warnings.size(), 1);
    const QString text = QStringLiteral(": \"oneOf\" is not supported and was left out");
    const QString& w = warnings.front();
    const qsizetype half = SchemaJson::kMaxWarningPath / 2;
    // The full path has 607 characters: "$.", 300 f, ".mid." and 300 l. The front half holds "$."
    // and half - 2 of the f, the back half only l, and "mid" falls in the gap. This works while
    // half is at most 300.
    EXPECT_EQ(w, QStringLiteral("$.") + QString(half - 2, u'f') + QStringLiteral("…") + QString(half, u'l') + text);

    QStringList shortPath;
    // The third argument replaces "$" as the start of the path.
    SchemaJson::fromJsonSchema(Json{{"properties", {{"a", {{"items", {{"oneOf", 1}}}}}}}}, shortPath, QStringLiteral("$x"));
    EXPECT_EQ(shortPath, QStringList{QStringLiteral("$x.a[]") + text});

    Json many = Json::object();
    for (int i = 0; i < 5'000; ++i) many.get_ref<Json::object_t&>().emplace_back("u" + std::to_string(i), 1);
    QStringList bounded;
    SchemaJson::fromJsonSchema(many, bounded);
    // The extra entry is the closing line with the number left out. 5,000 keys less 1,000 reported
    // give the 4,000 in its text, so a new kMaxWarnings needs a new text below.
    ASSERT_EQ(bounded.size(), SchemaJson::kMaxWarnings + 1);
    EXPECT_EQ(bounded[0], QStringLiteral("$: \"u0\" is not supported and was left out"));
    EXPECT_EQ(bounded.back(), QStringLiteral("$: 4000 more warnings were left out"));
}

}  // namespace schema_json_test
