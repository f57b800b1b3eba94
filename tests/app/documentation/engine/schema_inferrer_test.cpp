/*
 * Checks how a schema is worked out from example JSON values. Values are added one at a time, and
 * build then turns what was gathered into a schema node; more values can be added afterwards and
 * build called again. Besides the schema, the inferrer reports how often each member was present.
 * The tests fix the thresholds for enumerations, the limits on depth and members, and that merged
 * inferrers keep to the same limits as a single one.
 */
#include "app/documentation/engine/schema_inferrer.h"

#include <gtest/gtest.h>

namespace schema_inferrer_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// A caller that passes an inferrer can go on asking it after the build, for example for the
// presence. Otherwise a local one is used and lost on return.
SchemaNode infer(std::initializer_list<const char*> payloads, SchemaInferrer* keep = nullptr) {
    SchemaInferrer local;
    SchemaInferrer& inferrer = keep ? *keep : local;
    for (const char* p : payloads) inferrer.add(ordered_json::parse(p));
    return inferrer.build();
}

// Copies the entries into a vector, so that comparing two results also compares their order.
std::vector<std::pair<QString, double>> presenceOf(const SchemaInferrer& inferrer) {
    std::vector<std::pair<QString, double>> out;
    for (const auto& [path, share] : inferrer.presence()) out.emplace_back(path, share);
    return out;
}

TEST(SchemaInferrer, NumbersAndNulls) {
    SchemaNode n = infer({"1", "2", "3"});
    EXPECT_EQ(n.type, SchemaType::integer);
    EXPECT_EQ(n.minimum, 1.0);
    EXPECT_EQ(n.maximum, 3.0);
    // One value with a fraction turns the whole run into numbers, and the range still covers the
    // integers.
    n = infer({"1", "2", "3", "1.5"});
    EXPECT_EQ(n.type, SchemaType::number);
    EXPECT_EQ(n.maximum, 3.0);
    // What counts is the value, not the spelling: 2.0 has no fraction.
    EXPECT_EQ(infer({"2.0"}).type, SchemaType::integer);
    EXPECT_EQ(infer({"null", "null"}).type, SchemaType::nullValue);
    // A null does not make the type mixed; it decides the type just where nothing else was seen.
    EXPECT_EQ(infer({"null", "5"}).type, SchemaType::integer);
    EXPECT_EQ(infer({"[1, \"a\"]"}).items->type, SchemaType::mixed);
    EXPECT_EQ(infer({"1", "\"a\""}).type, SchemaType::mixed);
}

TEST(SchemaInferrer, EnumerationsAndDateTimes) {
    // Adds n strings that cycle through the given number of distinct values.
    auto strings = [](int n, int distinct) {
        SchemaInferrer inferrer;
        for (int i = 0; i < n; ++i) inferrer.add(ordered_json(QStringLiteral("v%1").arg(i % distinct).toStdString()));
        return inferrer.build();
    };
    SchemaInferrer onOff;
    // The same two values are an enumeration after 25 strings, but not after 19, which is too
    // little evidence.
    for (int i = 0; i < 25; ++i) onOff.add(ordered_json(i % 2 ? "on" : "off"));
    EXPECT_EQ(onOff.build().enumValues, (QStringList{q("off"), q("on")}));
    SchemaInferrer few;
    for (int i = 0; i < 19; ++i) few.add(ordered_json(i % 2 ? "on" : "off"));
    EXPECT_TRUE(few.build().enumValues.isEmpty());
    // Up to eight distinct values make an enumeration; nine are too many, however many strings
    // there are.
    EXPECT_TRUE(strings(100, 9).enumValues.isEmpty());
    EXPECT_EQ(strings(100, 8).enumValues.size(), 8);

    // A 17th distinct value drops the tracking for good.
    SchemaInferrer killed;
    for (int i = 0; i < 17; ++i) killed.add(ordered_json(QStringLiteral("x%1").arg(i).toStdString()));
    // These strings alone would be a clear enumeration, but they come after the tracking has
    // ended.
    for (int i = 0; i < 50; ++i) killed.add(ordered_json("on"));
    EXPECT_TRUE(killed.build().enumValues.isEmpty());

    SchemaInferrer times;
    // Two distinct values in 30 strings would also pass as an enumeration; the date-time format
    // takes precedence. Every string has to fit, so a single "yesterday" ends it.
    for (int i = 0; i < 30; ++i) times.add(ordered_json(i % 2 ? "2024-01-01T10:00:00Z" : "2024-01-01 10:00"));
    EXPECT_EQ(times.build().format, q("date-time"));
    EXPECT_TRUE(times.build().enumValues.isEmpty());
    times.add(ordered_json("yesterday"));
    EXPECT_FALSE(times.build().format);

    for (const char* good : {"2024-01-01T10:00", "2024-01-01 10:00:05.123+02:00", "2024-01-01T10:00:05-0130", "2024-01-01T10:00Z"}) {
        EXPECT_TRUE(SchemaInferrer::isDateTime(q(good))) << good;
    }
    // A time with minutes is required. Seconds need two digits, a fraction needs at least one, the
    // Z is upper case, and the hours of an offset have two digits.
    for (const char* bad : {"2024-01-01", "2024-01-01T10", "2024-01-01T10:00:5", "2024-01-01T10:00:05.", "2024-01-01T10:00z",
                            "2024-01-01T10:00+2:00", "x2024-01-01T10:00"}) {
        EXPECT_FALSE(SchemaInferrer::isDateTime(q(bad))) << bad;
    }
}

TEST(SchemaInferrer, RequiredMembersAndPresence) {
    SchemaInferrer two;
    // A member whose value is null counts as present, so b has a share of one half and not zero.
    SchemaNode n = infer({R"({"a":1})", R"({"a":2,"b":null})"}, &two);
    EXPECT_EQ(n.required.values(), QStringList{q("a")});
    EXPECT_EQ(presenceOf(two), (std::vector<std::pair<QString, double>>{{q("$.a"), 1.0}, {q("$.b"), 0.5}}));

    SchemaInferrer list;
    // Neither x nor y is in both elements, so neither is required. Their presence is 1.0 all the
    // same: it is not a share of the elements.
    n = infer({R"([{"x":1},{"y":2}])"}, &list);
    EXPECT_EQ(n.type, SchemaType::array);
    EXPECT_EQ(n.items->type, SchemaType::object);
    EXPECT_TRUE(n.items->required.isEmpty());
    EXPECT_EQ(presenceOf(list),
              (std::vector<std::pair<QString, double>>{{q("$[]"), 1.0}, {q("$[].x"), 1.0}, {q("$[].y"), 1.0}}));

    SchemaInferrer emptyToo;
    // The empty array does not lower the share of the elements to one half.
    infer({"[]", "[1]"}, &emptyToo);
    EXPECT_EQ(presenceOf(emptyToo), (std::vector<std::pair<QString, double>>{{q("$[]"), 1.0}}));
    SchemaInferrer emptyAlone;
    n = infer({"[]"}, &emptyAlone);
    EXPECT_TRUE(presenceOf(emptyAlone).empty());
    EXPECT_FALSE(n.items);
}

TEST(SchemaInferrer, DepthAndMemberLimits) {
    std::string deep;
    // Nests 14 objects. The schema follows 12 of them, and the node at the limit is still known to
    // be an object, although its members are left out.
    for (int i = 0; i < 14; ++i) deep += R"({"a":)";
    deep += "1" + std::string(14, '}');
    SchemaInferrer nested;
    nested.add(ordered_json::parse(deep));
    const SchemaNode built = nested.build();
    const SchemaNode* node = &built;
    int depth = 0;
    while (!node->properties.isEmpty()) {
        node = node->properties.find(q("a"));
        ++depth;
    }
    EXPECT_EQ(depth, 12);
    EXPECT_EQ(node->type, SchemaType::object);

    ordered_json wide = ordered_json::object();
    // The first 200 members in order of arrival are kept. Sorted as text, m199 would not be the
    // last.
    for (int i = 0; i < 250; ++i) wide["m" + std::to_string(i)] = i;
    SchemaInferrer members;
    members.add(wide);
    const SchemaNode w = members.build();
    ASSERT_EQ(w.properties.size(), 200);
    EXPECT_EQ(w.properties.entryAt(199).first, q("m199"));
}

TEST(SchemaInferrer, Merging) {
    SchemaInferrer a, b;
    for (const char* s : {"a", "b"}) a.add(ordered_json(s));
    for (const char* s : {"c", "d"}) b.add(ordered_json(s));
    SchemaInferrer combined;
    combined.merge(a);
    combined.merge(b);
    EXPECT_EQ(combined.count, 4);
    EXPECT_EQ(combined.root.distinctStrings->values(), (QStringList{q("a"), q("b"), q("c"), q("d")}));

    SchemaInferrer many;
    // Both sides are within the limit on their own, but 15 and 2 values make 17 distinct ones.
    // Merging has to drop the tracking just as adding them one by one would.
    for (int i = 0; i < 15; ++i) many.add(ordered_json("s" + std::to_string(i)));
    SchemaInferrer over;
    over.merge(a);
    over.merge(many);
    EXPECT_FALSE(over.root.distinctStrings);
    EXPECT_TRUE(over.build().enumValues.isEmpty());
}

}  // namespace schema_inferrer_test
