/*
 * Checks how Vda5050Schemas parses, corrects, loads and flattens the message schemas, and then
 * whether an independent validator agrees with them. Flattening resolves references against a root
 * schema, merges allOf branches and keeps a small set of keys, within limits on passes, depth and
 * total size. The last test writes the shipped schemas and many messages into a temporary
 * directory and has a Python script judge them. All files must be there before the script starts,
 * and its closing line with the totals is part of what is checked.
 */
#include "app/protocol/vda5050/vda5050_schemas.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "run_task.h"
#include "vda_samples.h"
#include "vlm_kit/src/service/errors.h"
#include "test_values.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vda5050_schemas_test {

using Json = ordered_json;
using S = Vda5050Schemas;

using test_support::json;

TEST(Vda5050Schemas, TopicsOfEachVersion) {
    // The order matters as well as the content: the validator test pairs topics[i] with the i-th
    // sample message. Version 3 adds its topics at the end, so the first six positions are the
    // same in both.
    EXPECT_EQ(S::topicsOf(VdaVersion::v2),
              (QStringList{"order", "instantActions", "state", "visualization", "connection", "factsheet"}));
    EXPECT_EQ(S::topicsOf(VdaVersion::v3), (QStringList{"order", "instantActions", "state", "visualization",
                                                        "connection", "factsheet", "zoneSet", "responses"}));
}

TEST(Vda5050Schemas, FlattenTable) {
    struct Case {
        const char* what;
        const char* schema;  // also the root of its references
        const char* flattened;
    };
    // Keys beside a reference are laid over its target: in the chain, type comes from b, while the
    // minimum 1 of a replaces the 0 of b. In the first allOf case b stays a string because own
    // properties win, a is a number from the first branch, and f is resolved against the root. The
    // else branch (d) and properties beside then (e) are ignored, as are entries that are no maps.
    // Keys outside the plain set are dropped, except that a textual unit is kept as x-unit.
    const std::vector<Case> cases{
        {"a reference overlaid with an own description",
         R"({"properties": {"p": {"$ref": "#/definitions/t", "description": "own"}},
             "definitions": {"t": {"type": "string", "description": "target", "title": "T"}}})",
         R"({"properties":{"p":{"type":"string","description":"own"}}})"},
        {"a chain of references",
         R"({"properties": {"p": {"$ref": "#/definitions/a"}},
             "definitions": {"a": {"$ref": "#/definitions/b", "minimum": 1}, "b": {"type": "integer", "minimum": 0}}})",
         R"({"properties":{"p":{"type":"integer","minimum":1}}})"},
        {"a missing target", R"({"properties": {"p": {"$ref": "#/definitions/none", "type": "number"}}})",
         R"({"properties":{"p":{"type":"number"}}})"},
        {"a step into a list", R"({"items": {"$ref": "#/enum/0"}, "enum": [{"type": "string"}]})",
         R"({"items":{},"enum":[{"type":"string"}]})"},
        {"an external reference stays unresolved", R"({"$ref": "other.json#/a", "type": "object"})",
         R"({"type":"object"})"},
        {"unit, title and type", R"({"title": "Speed", "unit": "m/s", "type": "number", "maximum": 3})",
         R"({"x-unit":"m/s","type":"number","maximum":3})"},
        {"a unit that is no text", R"({"unit": 5, "type": "number"})", R"({"type":"number"})"},
        {"only the plain keys", R"({"$schema": "x", "type": "object", "additionalProperties": false, "required": ["a"],
            "format": "f", "enum": [1], "minimum": 0, "description": "d", "if": {}, "then": {}})",
         R"({"type":"object","required":["a"],"format":"f","enum":[1],"minimum":0,"description":"d"})"},
        {"properties and items that are no maps", R"({"properties": [1], "items": true})",
         R"({"properties":[1],"items":true})"},
        {"a property whose schema is no map", R"({"properties": {"a": 1, "b": {}}})", R"({"properties":{"b":{}}})"},
        {"allOf then: own properties first, the first definition wins",
         R"({"type": "object", "properties": {"b": {"type": "string"}},
             "allOf": [{"if": {"properties": {"c": {"type": "string"}}},
                        "then": {"properties": {"a": {"type": "number"}, "b": {"type": "boolean"}}},
                        "else": {"properties": {"d": {"type": "string"}}}, "properties": {"e": {}}},
                       {"then": {"properties": {"a": {"type": "string"}, "f": {"$ref": "#/properties/b"}}}},
                       3, {"then": 4}]})",
         R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"number"},"f":{"type":"string"}}})"},
        {"allOf without own properties", R"({"allOf": [{"then": {"properties": {"x": {"type": "number"}}}}]})",
         R"({"properties":{"x":{"type":"number"}}})"},
        {"allOf with nothing to merge", R"({"allOf": []})", R"({"properties":{}})"},
    };
    for (const Case& c : cases) {
        const Json schema = json(c.schema);
        // Each schema is its own root, at depth 0. Comparing the dumps checks the order of the
        // keys too.
        EXPECT_EQ(S::flatten(schema, schema, 0).dump(), c.flattened) << c.what;
    }
}

TEST(Vda5050Schemas, ReferenceCyclesStopAfterTenPasses) {
    // a and b refer to each other and self to itself, so following them would never end without a
    // limit.
    const Json root = json(R"({"definitions": {"a": {"$ref": "#/definitions/b", "description": "a"},
                                            "b": {"$ref": "#/definitions/a", "type": "string"},
                                            "self": {"$ref": "#/definitions/self"}}})");
    const Json resolved = S::_resolve(json(R"({"$ref": "#/definitions/a"})"), root);
    // A "$ref" still there after the last pass marks a reference that was given up. What was
    // collected on the way is kept, here the type from b.
    EXPECT_TRUE(resolved.contains("$ref"));
    EXPECT_EQ(resolved["type"], "string");
    EXPECT_TRUE(S::_resolve(json(R"({"$ref": "#/definitions/self"})"), root).contains("$ref"));
    // Flattening drops the leftover "$ref", so callers see an ordinary schema without one.
    EXPECT_EQ(S::flatten(json(R"({"$ref": "#/definitions/a"})"), root, 0).dump(), R"({"type":"string","description":"a"})");
    // A non-map target gives an empty base.
    EXPECT_EQ(S::_resolve(json(R"({"$ref": "#/definitions/a/description"})"), root), Json::object());
}

// Builds from the inside out: each round wraps the schema as property p of a new object. The text
// schema therefore ends up at depth levels, with the root at depth 0.
Json nested(int levels) {
    Json schema = json(R"({"type": "string"})");
    for (int i = 0; i < levels; ++i) schema = Json{{"type", "object"}, {"properties", Json{{"p", schema}}}};
    return schema;
}

// Follows p down to the innermost schema, the counterpart to nested.
Json leafOf(Json flattened) {
    while (flattened.contains("properties")) flattened = flattened["properties"]["p"];
    return flattened;
}

TEST(Vda5050Schemas, DepthLimit) {
    // The limit includes depth 40: the leaf of nested(40) is still flattened, while that of
    // nested(41) becomes an empty schema. Its property p stays in place, so only the content is
    // lost.
    const Json forty = nested(40);
    EXPECT_EQ(leafOf(S::flatten(forty, forty, 0)), json(R"({"type": "string"})"));
    const Json fortyOne = nested(41);
    EXPECT_EQ(leafOf(S::flatten(fortyOne, fortyOne, 0)), Json::object());
    // A start depth beyond the limit gives the empty schema at once, even for a schema that would
    // fit from depth 0.
    EXPECT_EQ(S::flatten(forty, forty, 41), Json::object());
}

// Counts the schema itself and all those below it, empty ones included. The type checks are needed
// because flatten passes on properties and items that are no maps as they are.
std::size_t schemaCount(const Json& flattened) {
    std::size_t count = 1;
    if (flattened.contains("properties") && flattened["properties"].is_object()) {
        for (const auto& [name, child] : flattened["properties"].items()) count += schemaCount(child);
    }
    if (flattened.contains("items") && flattened["items"].is_object()) count += schemaCount(flattened["items"]);
    return count;
}

// A definition that refers to itself twice would double the work at every
// level down to the depth limit (2^40 schemas); one flattening has a budget.
TEST(Vda5050Schemas, BranchingSelfReferenceStaysWithinTheBudget) {
    const Json root = json(R"({"$ref": "#/definitions/tree", "definitions": {"tree": {"type": "object",
        "properties": {"left": {"$ref": "#/definitions/tree"}, "right": {"$ref": "#/definitions/tree"}}}}})");
    const Json flat = S::flatten(root, root, 0);
    EXPECT_EQ(flat.value("type", ""), "object");
    // Flattened depth first: the left branches take the budget, the later
    // ones are cut off as empty schemas, but every property is there.
    EXPECT_EQ(flat.value("/properties/left/properties/left/type"_json_pointer, ""), "object");
    // A cut-off branch must remain as a property with an empty schema; a missing one would look as
    // if the definition never had it.
    EXPECT_TRUE(flat.contains("/properties/right"_json_pointer));
    const std::size_t count = schemaCount(flat);
    EXPECT_GT(count, S::kMaxFlattenedSchemas);  // the cut-off ones are empty leaves
    // Each schema the budget pays for has two children. A binary tree with B inner nodes has B + 1
    // leaves, so together there are at most 2B + 1 schemas.
    EXPECT_LE(count, 2 * S::kMaxFlattenedSchemas + 1);
}

TEST(Vda5050Schemas, ParsesYamlWithOnlyPlainScalarsTyped) {
    // Quotes and the tag !!str keep a scalar a text, so "2", 'true' and 7 are not converted. Among
    // the plain ones 0x1F becomes 31, -3e2 the double -300.0, and ~ as well as an empty value
    // null, while yes stays a word. Keys keep the order of the text: zeta comes before alpha.
    const Json plain = S::_parse(R"(
zeta: 1
alpha: "2"
quoted: 'true'
flag: true
nothing: ~
empty:
real: 2.5
hex: 0x1F
word: yes
tagged: !!str 7
list: [1, "1", null, -3e2]
nested: {b: 1, a: 2}
)", QStringLiteral("fixture"));
    EXPECT_EQ(plain.dump(), R"({"zeta":1,"alpha":"2","quoted":"true","flag":true,"nothing":null,"empty":null,)"
                            R"("real":2.5,"hex":31,"word":"yes","tagged":"7","list":[1,"1",null,-300.0],)"
                            R"("nested":{"b":1,"a":2}})");
    // JSON text goes through the same function and must give the same types.
    EXPECT_EQ(S::_parse(R"({"b": 1, "a": [true, "x"]})", QStringLiteral("json")).dump(), R"({"b":1,"a":[true,"x"]})");
    // The top level has to be a map, so a list and an empty text are refused with the same
    // exception type as broken syntax.
    EXPECT_THROW(S::_parse("- 1\n- 2\n", QStringLiteral("a list")), FormatException);
    EXPECT_THROW(S::_parse("a: [1, 2", QStringLiteral("broken")), FormatException);
    EXPECT_THROW(S::_parse("", QStringLiteral("empty")), FormatException);
}

TEST(Vda5050Schemas, RefusesSchemaTextsNestedTooDeep) {
    try {
        // Descending once for each of 100,000 open brackets could exhaust the stack, which no test
        // could catch. The nesting limit turns this into an ordinary exception.
        S::_parse("a: " + std::string(100'000, '['), QStringLiteral("deep"));
        ADD_FAILURE() << "no error";
    } catch (const FormatException& e) {
        // The message starts with the name passed as second argument, so an error tells which
        // schema it concerns.
        EXPECT_EQ(e.message(), "deep is not valid JSON or YAML: the text nests deeper than 256 levels");
    }
}

TEST(Vda5050Schemas, FactsheetCorrection) {
    // Has the misspelt kinematics key at two depths and in different positions of its list, so the
    // correction cannot depend on a fixed path or index.
    Json fixture = S::_parse(R"(
required: [mobileRobotKinematic, seriesName]
properties:
  typeSpecification:
    required: [seriesName, mobileRobotKinematic]
  actions:
    items:
      properties:
        pauseAllowed: {type: string}
        cancelAllowed: {type: string, description: flag}
        other: {type: string}
)", QStringLiteral("fixture"));
    // The walk applies the correction to nested maps too and changes the fixture in place.
    S::_walk(fixture, S::_correctFactsheet);
    EXPECT_EQ(fixture["required"], Json::array({"mobileRobotKinematics", "seriesName"}));
    EXPECT_EQ(fixture["properties"]["typeSpecification"]["required"],
              Json::array({"seriesName", "mobileRobotKinematics"}));
    const Json& flags = fixture["properties"]["actions"]["items"]["properties"];
    EXPECT_EQ(flags["pauseAllowed"]["type"], "boolean");
    // Only the type is replaced; the description and the key order stay. A property of another
    // name keeps its string type, as the next check shows.
    EXPECT_EQ(flags["cancelAllowed"].dump(), R"({"type":"boolean","description":"flag"})");
    EXPECT_EQ(flags["other"]["type"], "string");
}

TEST(Vda5050Schemas, LoadsBothVersionsFromTheResources) {
    for (const VdaVersion version : {VdaVersion(VdaVersion::v2), VdaVersion(VdaVersion::v3)}) {
        const Json schemas = test_support::runTask(S::load(version));
        QStringList topics;
        for (const auto& [topic, schema] : schemas.items()) topics << QString::fromStdString(topic);
        // Comparing lists, not sets: the loaded schemas must come in the order of topicsOf.
        EXPECT_EQ(topics, S::topicsOf(version));
        for (const auto& [topic, schema] : schemas.items()) {
            // Each topic's schema serves as the root for its own references, so none may depend on
            // another topic's definitions.
            const Json flat = S::flatten(schema, schema, 0);
            EXPECT_EQ(flat["type"], "object") << topic;
            EXPECT_EQ(flat["properties"]["headerId"]["type"], "integer") << topic;
            EXPECT_EQ(flat["properties"]["timestamp"]["format"], "date-time") << topic;
        }
        const Json state = S::flatten(schemas["state"], schemas["state"], 0);
        const char* position = version == VdaVersion::v3 ? "mobileRobotPosition" : "agvPosition";
        EXPECT_EQ(state["properties"][position]["properties"]["x"]["x-unit"], "m");
        const Json order = S::flatten(schemas["order"], schemas["order"], 0);
        // Reached through several nested levels, which shows that the references on the way were
        // resolved. Version 3 has one blocking type more, SINGLE.
        EXPECT_EQ(order["properties"]["nodes"]["items"]["properties"]["actions"]["items"]["properties"]["blockingType"]["enum"]
                      .size(),
                  version == VdaVersion::v3 ? 4u : 3u);
    }
    // The version 2 factsheet is loaded as it is written.
    QFile file(S::pathOf(VdaVersion::v2, QStringLiteral("factsheet")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing with a plain parse of the same resource shows that the factsheet correction is not
    // applied to version 2.
    EXPECT_EQ(test_support::runTask(S::load(VdaVersion::v2))["factsheet"],
              S::_parse(file.readAll().toStdString(), QStringLiteral("file")));
    // The version 3 factsheet names the kinematics key correctly either way.
    const Json v3 = test_support::runTask(S::load(VdaVersion::v3));
    EXPECT_EQ(v3["factsheet"]["properties"]["typeSpecification"]["required"][1], "mobileRobotKinematics");
}

// ---- interop with python3-jsonschema ---------------------------------------

void writeFile(const QString& path, const QByteArray& bytes) {
    // Creates the folder of the version with the first file written into it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the calling test; the test is still marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The file name carries both topic and case, for example order.bad-missing-order-id.json in the
// folder of its version, beside order.schema.
void writeMessage(const QString& dir, VdaVersion version, const QString& name, const Json& message,
                  const QString& topic) {
    writeFile(QStringLiteral("%1/%2/%3.%4.json").arg(dir, version.versionString(), topic, name),
              QByteArray::fromStdString(message.dump(2)));
}

TEST(Vda5050Schemas, IndependentValidatorAgreesWithTheSchemasAndWriters) {
    // Removed with its content when the test returns, so the checker has to be finished by then.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const VdaVersion version : {VdaVersion(VdaVersion::v2), VdaVersion(VdaVersion::v3)}) {
        // The schema files exactly as the program ships them.
        for (const QString& topic : S::topicsOf(version)) {
            QFile resource(S::pathOf(version, topic));
            ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << topic.toStdString();
            writeFile(QStringLiteral("%1/%2/%3.schema").arg(dir.path(), version.versionString(), topic),
                      resource.readAll());
        }
        const Vda5050Writer writer(version);
        const QStringList topics = S::topicsOf(version);
        // The samples follow the order of the version 3 topics, which is why 2, 4 and 5 are the
        // state, the connection and the factsheet.
        auto defaults = vda_samples::defaults();
        // Enumerated texts that default to the empty text get a valid value.
        static_cast<VdaState&>(*defaults[2]).operatingMode = QStringLiteral("AUTOMATIC");
        static_cast<VdaConnection&>(*defaults[4]).connectionState = QStringLiteral("ONLINE");
        static_cast<VdaFactsheet&>(*defaults[5]).kinematics = QStringLiteral("DIFFERENTIAL");
        static_cast<VdaFactsheet&>(*defaults[5]).robotClass = QStringLiteral("CARRIER");
        const auto filled = vda_samples::filled();
        // Runs over the topics, not the samples: version 2 has six topics, so the zone set and the
        // responses are left out for it.
        for (std::size_t i = 0; i < std::size_t(topics.size()); ++i) {
            writeMessage(dir.path(), version, QStringLiteral("default"), writer.toJson(*defaults[i]), topics[i]);
            writeMessage(dir.path(), version, QStringLiteral("filled"), writer.toJson(*filled[i]), topics[i]);
        }
        // Messages the schemas must reject: they show the schemas say something.
        VdaConnection emptyState;
        // The connection state is left at its empty default, which is none of the allowed words.
        writeMessage(dir.path(), version, QStringLiteral("bad-empty-state"), writer.toJson(emptyState),
                     QStringLiteral("connection"));
        Json missing = writer.toJson(*vda_samples::order());
        // The mistakes are made in the written JSON, because a typed message cannot lack its order
        // id or hold a text as sequence number.
        missing.erase("orderId");
        writeMessage(dir.path(), version, QStringLiteral("bad-missing-order-id"), missing, QStringLiteral("order"));
        Json wrongType = writer.toJson(*vda_samples::order());
        wrongType["nodes"][0]["sequenceId"] = "0";
        writeMessage(dir.path(), version, QStringLiteral("bad-sequence-text"), wrongType, QStringLiteral("order"));
        Json noBattery = writer.toJson(*vda_samples::state());
        // The same section has a different key in each version; erasing the wrong one would change
        // nothing and leave the message valid.
        noBattery.erase(version == VdaVersion::v3 ? "powerSupply" : "batteryState");
        writeMessage(dir.path(), version, QStringLiteral("bad-no-battery"), noBattery, QStringLiteral("state"));
        Json deepEnum = writer.toJson(*vda_samples::state());
        deepEnum["actionStates"][0]["actionStatus"] = "DONE";
        writeMessage(dir.path(), version, QStringLiteral("bad-action-status"), deepEnum, QStringLiteral("state"));
        // The enumerations and value types of the standard, one wrong value each.
        const bool v3 = version == VdaVersion::v3;
        // Each entry spoils one value in an otherwise valid filled message, so a rejection can
        // only be due to that value.
        const struct {
            const char* name;
            const char* topic;
            // A std::function and not a plain function pointer, because the robot class entry
            // captures v3 to choose the key.
            std::function<void(Json&)> spoil;
        } spoiled[] = {
            {"bad-null-parameter-value", "order", [](Json& m) { m["nodes"][0]["actions"][0]["actionParameters"][0]["value"] = nullptr; }},
            {"bad-null-instant-parameter-value", "instantActions",
             [](Json& m) { m["actions"][0]["actionParameters"][0]["value"] = nullptr; }},
            {"bad-map-status", "state", [](Json& m) { m["maps"][0]["mapStatus"] = "ACTIVE"; }},
            {"bad-info-level", "state", [](Json& m) { m["information"][0]["infoLevel"] = "NOTICE"; }},
            {"bad-robot-class", "factsheet",
             [v3](Json& m) { m["typeSpecification"][v3 ? "mobileRobotClass" : "agvClass"] = "TRUCK"; }},
            {"bad-localization-type", "factsheet", [](Json& m) { m["typeSpecification"]["localizationTypes"].push_back("GPS"); }},
            {"bad-optional-parameter", "factsheet",
             [](Json& m) { m["protocolFeatures"]["optionalParameters"].push_back(Json{{"parameter", "x"}, {"support", "MAYBE"}}); }},
        };
        for (const auto& s : spoiled) {
            const auto samples = vda_samples::filled();
            // The position of the topic is also the index of its sample. An unknown topic gives
            // -1, which must be caught before it is turned into an unsigned index.
            const qsizetype index = topics.indexOf(QString::fromLatin1(s.topic));
            ASSERT_GE(index, 0) << s.topic;
            Json message = writer.toJson(*samples[std::size_t(index)]);
            s.spoil(message);
            writeMessage(dir.path(), version, QString::fromLatin1(s.name), message, QString::fromLatin1(s.topic));
        }
    }
    // Version 2's emergency stop kinds.
    Json eStop = Vda5050Writer(VdaVersion::v2).toJson(*vda_samples::state());
    eStop["safetyState"]["eStop"] = "SOFTWARE";
    writeMessage(dir.path(), VdaVersion::v2, QStringLiteral("bad-estop"), eStop, QStringLiteral("state"));
    // Version 3 only: an instant action never blocks; the zone and edge
    // requests, the responses and the zones have their value sets.
    const Vda5050Writer v3Writer(VdaVersion::v3);
    // A table of its own, because zoneRequests, edgeRequests and the topics responses and zoneSet
    // exist only in version 3.
    const struct {
        const char* name;
        const char* topic;
        std::function<void(Json&)> spoil;
    } v3Spoiled[] = {
        {"bad-blocking-instant-action", "instantActions", [](Json& m) { m["actions"][0]["blockingType"] = "HARD"; }},
        {"bad-zone-request-type", "state", [](Json& m) { m["zoneRequests"][0]["requestType"] = "ENTER"; }},
        {"bad-zone-request-status", "state", [](Json& m) { m["zoneRequests"][0]["requestStatus"] = "PENDING"; }},
        {"bad-edge-request-type", "state", [](Json& m) { m["edgeRequests"][0]["requestType"] = "ACCESS"; }},
        {"bad-edge-request-status", "state", [](Json& m) { m["edgeRequests"][0]["requestStatus"] = "DENIED"; }},
        {"bad-grant-type", "responses", [](Json& m) { m["responses"][0]["grantType"] = "ACCEPTED"; }},
        {"bad-zone-type", "zoneSet", [](Json& m) { m["zoneSet"]["zones"][0]["zoneType"] = "SLOW"; }},
    };
    for (const auto& s : v3Spoiled) {
        const auto samples = vda_samples::filled();
        // Looks in the version 3 list, since zoneSet and responses have no position in that of
        // version 2.
        const qsizetype index = S::topicsOf(VdaVersion::v3).indexOf(QString::fromLatin1(s.topic));
        ASSERT_GE(index, 0) << s.topic;
        Json message = v3Writer.toJson(*samples[std::size_t(index)]);
        s.spoil(message);
        writeMessage(dir.path(), VdaVersion::v3, QString::fromLatin1(s.name), message, QString::fromLatin1(s.topic));
    }
    // Each version's own values are wrong in the other version.
    VdaState teachIn;
    // The version 3 writer is given the old word directly. Every other field has its default, so
    // the mode is the only wrong value.
    teachIn.operatingMode = QStringLiteral("TEACHIN");
    writeMessage(dir.path(), VdaVersion::v3, QStringLiteral("bad-v2-mode"), Vda5050Writer(VdaVersion::v3).toJson(teachIn),
                 QStringLiteral("state"));
    Json broken = Vda5050Writer(VdaVersion::v2).toJson(*vda_samples::connection());
    // Set after writing, because the version 2 writer would turn this state into its own word and
    // the message would be valid.
    broken["connectionState"] = "CONNECTION_BROKEN";
    writeMessage(dir.path(), VdaVersion::v2, QStringLiteral("bad-v3-state"), broken, QStringLiteral("connection"));
    Json zone = Vda5050Writer(VdaVersion::v2).toJson(*vda_samples::factsheet());
    // Also added afterwards: the version 2 writer leaves the ZONE scope out.
    zone["protocolFeatures"]["agvActions"][0]["actionScopes"].push_back("ZONE");
    writeMessage(dir.path(), VdaVersion::v2, QStringLiteral("bad-zone-scope"), zone, QStringLiteral("factsheet"));

    QProcess checker;
    // The script gets the merged output, so an error of the interpreter itself, such as a missing
    // module, appears in the failure text.
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(QStringLiteral("python3"), {QStringLiteral(VDA5050_SCHEMA_CHECKER), dir.path()});
    // Also false if python3 cannot be started, so this test needs it installed. The limit is one
    // minute.
    ASSERT_TRUE(checker.waitForFinished(60000));
    const QString output = QString::fromUtf8(checker.readAll());
    EXPECT_EQ(checker.exitCode(), 0) << output.toStdString();
    // The schemas are 6 + 8. The messages are 12 + 16 default and filled ones, 12 spoiled ones for
    // each of the two versions, one emergency stop, 7 for version 3 only, and 3 with values of the
    // other version: 28 + 24 + 1 + 7 + 3 = 63. A case added or removed above changes this number,
    // which also reveals a file that was not written or not looked at.
    EXPECT_TRUE(output.contains(QStringLiteral("14 schemas, 63 messages, 0 problems"))) << output.toStdString();
}

}  // namespace vda5050_schemas_test
