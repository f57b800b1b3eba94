/*
 * Checks the message model apart from writing: how version text is parsed, which topic words
 * exist, which points a zone contains and which defaults a message starts with. The version and
 * zone tests run tables whose rows carry a label, so a failure names its case. The last test also
 * goes through the reader, to show that a message read from JSON keeps a gap that a built one
 * fills with a default.
 */
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_topic.h"
#include "app/model/protocol/vda_version.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vda_model_test {

TEST(VdaVersion, ParseTable) {
    struct Case {
        std::optional<QString> text;
        std::optional<VdaVersion::Value> expected;
    };
    // Outer blanks are trimmed, then one lowercase v and a sign may precede the number, and only
    // the part before the first dot decides. Results clamp to the two known versions: 4 gives v3,
    // while 1, 0 and -4 give v2. The 30-digit row exceeds a 64-bit integer and must still give v3.
    // "0x3" must fail and not be read as 0.
    const std::vector<Case> cases{
        {QStringLiteral("2.1.0"), VdaVersion::v2},
        {QStringLiteral("3.0.0"), VdaVersion::v3},
        {QStringLiteral("  v3  "), VdaVersion::v3},
        {QStringLiteral("v2.0"), VdaVersion::v2},
        {QStringLiteral("V3"), std::nullopt},
        {QStringLiteral("vv3"), std::nullopt},
        {QStringLiteral("4"), VdaVersion::v3},
        {QStringLiteral("1"), VdaVersion::v2},
        {QStringLiteral("0"), VdaVersion::v2},
        {QStringLiteral("-4"), VdaVersion::v2},
        {QStringLiteral("+3"), VdaVersion::v3},
        {QStringLiteral("003.1"), VdaVersion::v3},
        {QStringLiteral("0002"), VdaVersion::v2},
        {QStringLiteral("123456789012345678901234567890"), VdaVersion::v3},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral("x3"), std::nullopt},
        {QStringLiteral("0x3"), std::nullopt},
        {QStringLiteral("v 3"), std::nullopt},
        {QStringLiteral(".3"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The view points into the row's own text, which outlives the call. The optional type is
        // spelled out because a view and nullopt have no common type for the conditional.
        const std::optional<VdaVersion> got =
            VdaVersion::parse(c.text ? std::optional<QStringView>(*c.text) : std::nullopt);
        const std::string label = c.text ? c.text->toStdString() : "<none>";
        // Must be an ASSERT: it leaves the test when only one side has a value, so the line below
        // never dereferences an empty expectation.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << label;
        if (got) {
            EXPECT_EQ(VdaVersion::Value(*got), *c.expected) << label;
        }
    }
}

TEST(VdaVersion, Attributes) {
    EXPECT_EQ(VdaVersion(VdaVersion::v2).versionString(), QStringLiteral("2.1.0"));
    EXPECT_EQ(VdaVersion(VdaVersion::v3).versionString(), QStringLiteral("3.0.0"));
    EXPECT_EQ(VdaVersion(VdaVersion::v2).topicLevel(), QStringLiteral("v2"));
    EXPECT_EQ(VdaVersion(VdaVersion::v3).topicLevel(), QStringLiteral("v3"));
    EXPECT_EQ(VdaVersion(VdaVersion::v2).major(), 2);
    EXPECT_EQ(VdaVersion(VdaVersion::v3).major(), 3);
}

TEST(VdaTopic, WordsAndVersionThreeOnly) {
    EXPECT_EQ(VdaTopic::words(), (QStringList{"order", "instantActions", "state", "visualization", "connection",
                                              "factsheet", "zoneSet", "responses"}));
    // Collected from all the words, so a word wrongly marked as version 3 only fails the test as
    // well as a missing one.
    QStringList v3Only;
    for (const QString& w : VdaTopic::words()) {
        if (VdaTopic::isV3Only(w)) v3Only << w;
    }
    EXPECT_EQ(v3Only, (QStringList{"zoneSet", "responses"}));
    // The match is case-sensitive.
    EXPECT_FALSE(VdaTopic::isV3Only(u"ZoneSet"));
}

VdaZone zoneOf(std::vector<VdaPoint> vertices) {
    VdaZone z;
    z.vertices = std::move(vertices);
    return z;
}

TEST(VdaZone, ContainsTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const VdaZone square = zoneOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // An L: the square 0..2 with the quarter 1..2 x 1..2 cut out.
    const VdaZone ell = zoneOf({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    // Holds the zone by reference, so the zones have to be declared before the table and outlive
    // it.
    struct Case {
        const char* what;
        const VdaZone& zone;
        double x, y;
        bool inside;
    };
    const VdaZone empty = zoneOf({});
    const VdaZone single = zoneOf({{0, 0}});
    // With 1 in place of the NaN this would be the unit square and would contain the tested point
    // 0.5, 0.5.
    const VdaZone withNan = zoneOf({{0, 0}, {nan, 0}, {1, 1}, {0, 1}});
    // Left and bottom edges count as inside, right and top edges as outside, so a point on the
    // line between two adjoining squares belongs to just one. The L notch at 1.5, 1.5 lies within
    // the shape's bounding box, which a mere range check would accept. Fewer than two vertices, or
    // a NaN among these inputs, gives false.
    const std::vector<Case> cases{
        {"centre", square, 0.5, 0.5, true},
        {"right of it", square, 1.5, 0.5, false},
        {"above it", square, 0.5, 1.5, false},
        {"left edge", square, 0, 0.5, true},
        {"right edge", square, 1, 0.5, false},
        {"bottom edge", square, 0.5, 0, true},
        {"top edge", square, 0.5, 1, false},
        {"far left", square, -3, 0.5, false},
        {"L lower arm", ell, 1.5, 0.5, true},
        {"L upper arm", ell, 0.5, 1.5, true},
        {"L notch", ell, 1.5, 1.5, false},
        {"no vertices", empty, 0, 0, false},
        {"one vertex", single, 0, 0, false},
        {"NaN x", square, nan, 0.5, false},
        {"NaN y", square, 0.5, nan, false},
        {"NaN vertex", withNan, 0.5, 0.5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.zone.contains(c.x, c.y), c.inside) << c.what;
}

TEST(VdaModel, BuiltMessagesHaveTheDefaults) {
    const VdaState state;
    EXPECT_EQ(state.header.headerId, 0);
    EXPECT_EQ(state.header.timestamp, DateTime::fromMicrosecondsSinceEpoch(0, true));
    // An empty version is what lets the writer put in its own.
    EXPECT_TRUE(state.header.version.isEmpty());
    EXPECT_TRUE(state.header.manufacturer.isEmpty());
    EXPECT_TRUE(state.header.serialNumber.isEmpty());
    // Checking for an object matters because a default json value is null, and null also reports
    // itself as empty.
    EXPECT_TRUE(state.otherFields.is_object() && state.otherFields.empty());
    EXPECT_EQ(state.safetyState.activeEmergencyStop, QStringLiteral("NONE"));
    EXPECT_EQ(state.topic(), QStringLiteral("state"));
}

TEST(VdaModel, BuiltActionBlocksWithNoneAndReadActionKeepsEmptyText) {
    const VdaAction built{QStringLiteral("a1"), QStringLiteral("pick")};
    EXPECT_EQ(built.blockingType, QStringLiteral("NONE"));
    EXPECT_TRUE(built.parameters.empty());
    EXPECT_FALSE(built.descriptor.has_value());
    EXPECT_FALSE(built.retriable.has_value());

    const auto read = Vda5050Reader::read(
        u"instantActions", ordered_json::parse(R"({"actions": [{"actionId": "a1", "actionType": "pick"}]})"));
    // The cast is unchecked and relies on the topic word given to read having selected this
    // message type. The reference points into the message, so read must stay in scope while
    // actions is used.
    const auto& actions = static_cast<const VdaInstantActions&>(*read).actions;
    ASSERT_EQ(actions.size(), 1u);
    // The JSON has no blockingType, and the reader leaves the text empty instead of applying the
    // NONE of a built action. QString treats null and empty text as equal here.
    EXPECT_EQ(actions[0].blockingType, QString());
}

}  // namespace vda_model_test
