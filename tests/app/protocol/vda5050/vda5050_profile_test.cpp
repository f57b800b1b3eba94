/*
 * Checks how Vda5050Profile recognises MQTT topics, picks a protocol version, writes numbers and
 * JSON as text, and turns payloads into sections, a summary and a level. A test usually starts
 * from a topic string, which the shared profile splits into a ProtocolTopic, and a JSON payload
 * built from a header fragment and a body. Both go through interpret(), and small lookup helpers
 * then pick sections and values out of the result by id and label. States, visualizations and
 * responses can also depend on the last message of a sibling topic, which TableContext supplies
 * from a table filled beforehand. Expected texts are compared exactly, so a changed label, column,
 * rounding or order shows up here.
 */
#include "app/protocol/vda5050/vda5050_profile.h"

#include "app/common/utils/payload_decoding.h"
#include "app/protocol/protocol_registry.h"
#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <QHash>
#include <cmath>
#include <limits>

namespace vda5050_profile_test {

using Json = ordered_json;

// Held by a shared pointer because matchTopic() puts the profile into its result, and the topic
// test compares that pointer with this one. A profile that no shared pointer owns returns a match
// whose profile is null.
const auto kProfile = std::make_shared<Vda5050Profile>();

using test_support::json;

// Uses EXPECT because ASSERT needs a function that returns void. A topic that doesn't match is
// therefore reported, and the test goes on with an empty ProtocolTopic.
ProtocolTopic topicOf(const QString& topic) {
    auto match = kProfile->matchTopic(topic);
    EXPECT_TRUE(match) << topic.toStdString();
    return match.value_or(ProtocolTopic{});
}

// A context that answers from a table of topics.
class TableContext : public InterpretationContext {
public:
    // Looks the topic up by its exact text, so a test must insert data under the full sibling
    // topic, such as uagv/v3/acme/007/state when it interprets uagv/v3/acme/007/responses. An
    // absent topic gives nullopt, which stands for a message not received yet.
    std::optional<ProtocolData> lastData(const QString& topic) const override {
        if (auto it = data.constFind(topic); it != data.cend()) return *it;
        return std::nullopt;
    }
    // Public so that tests can fill it directly before they pass the context to interpret().
    QHash<QString, ProtocolData> data;
};

// Passes the payload on as parsed JSON. Tests that need the raw bytes alternative of ProtocolData
// call the profile directly. The result is null when the profile gives no interpretation, so
// callers check it before they dereference it or expect null on purpose.
std::shared_ptr<const Interpretation> interpret(const QString& topic, const Json& payload,
                                                const InterpretationContext& context = NoContext::instance()) {
    return kProfile->interpret(topicOf(topic), ProtocolData(payload), context);
}

// Returns a pointer into the interpretation's own sections, valid only as long as that
// interpretation lives; callers keep the shared pointer in a local variable. A null result is also
// how tests prove that a section was left out.
const AnyInterpretedSection* section(const Interpretation& i, const QString& id) {
    for (const auto& s : i.sections)
        if (sectionHeading(s).id == id) return &s;
    return nullptr;
}

// Reports a missing section or one of another kind as a failure, then returns an empty static
// section. The static object gives the returned reference something to refer to after the function
// ends, and the test can carry on.
const KeyValueSection& keyValues(const Interpretation& i, const char* id) {
    const auto* s = section(i, QString::fromLatin1(id));
    static const KeyValueSection none;
    if (!s || !std::holds_alternative<KeyValueSection>(*s)) {
        ADD_FAILURE() << "no key-value section " << id;
        return none;
    }
    return std::get<KeyValueSection>(*s);
}

// Works like keyValues() for tables: the fallback has no rows, so a loop over it does nothing and
// rows.at(0) throws instead of reading past the end.
const TableSection& table(const Interpretation& i, const char* id) {
    const auto* s = section(i, QString::fromLatin1(id));
    static const TableSection none;
    if (!s || !std::holds_alternative<TableSection>(*s)) {
        ADD_FAILURE() << "no table " << id;
        return none;
    }
    return std::get<TableSection>(*s);
}

// Finds the first value with exactly this label. Null means that the label is absent, which the
// zone set test uses to show that a missing field gets no line.
const InterpretedValue* value(const KeyValueSection& s, const QString& label) {
    for (const auto& v : s.values)
        if (v.label == label) return &v;
    return nullptr;
}

// Keeps the order of the sections, so a comparison with the expected list checks which sections
// exist, how they are ordered and that there are no extra ones.
std::vector<QString> ids(const Interpretation& i) {
    std::vector<QString> out;
    for (const auto& s : i.sections) out.push_back(sectionHeading(s).id);
    return out;
}

// A fragment without braces, to be completed by message(). The timestamp has two fractional digits
// here and three in kHeader3; the header test relies on this difference to see .98 written as
// .980.
const char* kHeader2 = R"("headerId": 7, "timestamp": "2024-03-05T07:08:09.98Z", "version": "2.1.0",
                          "manufacturer": "acme", "serialNumber": "007")";
const char* kHeader3 = R"("headerId": 7, "timestamp": "2024-03-05T07:08:09.987Z", "version": "3.0.0",
                          "manufacturer": "acme", "serialNumber": "007")";

// Adds the comma only when there is a body, because a comma before the closing brace would be
// invalid JSON. With an empty body the result is an object with just the header fields. A
// malformed body makes parse() throw, which fails the test at once.
Json message(const char* header, const char* body) {
    return Json::parse(std::string("{") + header + (*body ? ", " : "") + body + "}");
}

TEST(Vda5050Profile, TopicMatching) {
    struct Case {
        const char* topic;
        const char* key;  // nullptr: no match
        const char* interfaceName = "";
        const char* manufacturer = "";
        const char* serialNumber = "";
    };
    // The last five levels must be interface name, version, manufacturer, serial number and
    // message type; levels before them only become part of the key. In a//v3///order the last five
    // are empty, v3, empty, empty and order, so the names are empty and the leading "a" stays in
    // the key. The key is the topic without its last level, which gives a//v3//.
    const std::vector<Case> cases{
        {"uagv/v2/acme/007/state", "uagv/v2/acme/007", "uagv", "acme", "007"},
        {"plant/uagv/v2/acme/007/state", "plant/uagv/v2/acme/007", "uagv", "acme", "007"},
        {"uagv/2/acme/007/state", nullptr},       // no "v"
        {"uagv/V2/acme/007/state", nullptr},      // capital V
        {"uagv/v/acme/007/state", nullptr},       // no digits
        {"uagv/v2x/acme/007/state", nullptr},     // something after the digits
        {"uagv/v2\n/acme/007/state", nullptr},    // not even a line break
        {"acme/007/v2/state", nullptr},           // four levels
        {"uagv/v2/acme/007/State", nullptr},      // case of the message type
        {"uagv/v2/acme/007/states", nullptr},
        {"uagv/v2/acme/007/", nullptr},
        {"uagv/v2/acme/007/zoneSet", "uagv/v2/acme/007", "uagv", "acme", "007"},  // version 3 types on v2 too
        {"uagv/v17/acme/007/responses", "uagv/v17/acme/007", "uagv", "acme", "007"},
        {"a//v3///order", "a//v3//", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto match = kProfile->matchTopic(QString::fromUtf8(c.topic));
        // Must stop the test on a mismatch, since the lines below read both the match and the
        // expected key, and one of them would be missing.
        ASSERT_EQ(bool(match), c.key != nullptr) << c.topic;
        if (!match) continue;
        EXPECT_EQ(match->key, QString::fromUtf8(c.key)) << c.topic;
        EXPECT_EQ(match->messageType, QString::fromUtf8(c.topic).section(QLatin1Char('/'), -1));
        // The keys are compared as a list, so their order counts as well as their names. The
        // fields exist even where a level was empty, as in the last case.
        EXPECT_EQ(match->fields.keys(),
                  (std::vector<QString>{"interfaceName", "majorVersion", "manufacturer", "serialNumber"}));
        EXPECT_EQ(match->fields.value("interfaceName"), QString::fromUtf8(c.interfaceName)) << c.topic;
        EXPECT_EQ(match->fields.value("manufacturer"), QString::fromUtf8(c.manufacturer)) << c.topic;
        EXPECT_EQ(match->fields.value("serialNumber"), QString::fromUtf8(c.serialNumber)) << c.topic;
        EXPECT_EQ(match->profile, kProfile);
    }
    // Goes through all eight message types by their exact spelling, so that a type dropped from
    // the profile is noticed even if the table above has no case for it.
    for (const char* word : {"order", "instantActions", "state", "visualization", "connection", "factsheet", "zoneSet",
                             "responses"})
        EXPECT_TRUE(kProfile->matchTopic(QStringLiteral("i/v3/m/s/") + QLatin1String(word))) << word;
}

TEST(Vda5050Profile, TheStandardRegistryAsksVda5050FirstAndFillsInTheProfile) {
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    // Ends the test when the registry is empty, because front() on an empty list is undefined
    // behaviour.
    ASSERT_FALSE(registry.profiles().empty());
    EXPECT_EQ(registry.profiles().front()->id(), QStringLiteral("vda5050"));
    EXPECT_EQ(registry.profiles().front()->name(), QStringLiteral("VDA 5050"));
    const auto match = registry.match(QStringLiteral("uagv/v2/acme/007/state"));
    ASSERT_TRUE(match);
    // Compares with the registry's own first profile and not with kProfile, as the standard
    // registry creates a separate instance.
    EXPECT_EQ(match->profile, registry.profiles().front());
    // A profile outside a shared pointer leaves the profile to its registry.
    const Vda5050Profile plain;
    EXPECT_EQ(plain.matchTopic(QStringLiteral("uagv/v2/acme/007/state"))->profile, nullptr);
}

TEST(Vda5050Profile, HeaderAndVersion) {
    // Only the presence of the three keys counts: null, a number and an array are accepted as
    // values. One missing key, a JSON array, or bytes that merely look like JSON mean that there
    // is no header.
    EXPECT_TRUE(Vda5050Profile::hasHeader(json(R"({"headerId": null, "manufacturer": 1, "serialNumber": []})")));
    EXPECT_FALSE(Vda5050Profile::hasHeader(json(R"({"headerId": 1, "manufacturer": "a"})")));
    EXPECT_FALSE(Vda5050Profile::hasHeader(json(R"([1, 2])")));
    EXPECT_FALSE(Vda5050Profile::hasHeader(ProtocolData(QByteArray("{\"headerId\":1}"))));

    const ProtocolTopic v2 = topicOf("uagv/v2/acme/007/state");
    const ProtocolTopic v9 = topicOf("uagv/v9/acme/007/state");
    const ProtocolTopic empty = topicOf("a//v3///order");
    // The payload's version wins over the topic, so 3.0.0 on a v2 topic gives v3. If it is missing
    // or unreadable, the topic decides: v2 stays v2, while v9 is treated as v3. A topic without
    // any fields also ends at v3.
    EXPECT_EQ(Vda5050Profile::versionOf(v2, json(R"({"version": "3.0.0"})")), VdaVersion::v3);
    EXPECT_EQ(Vda5050Profile::versionOf(v2, json(R"({"version": "x"})")), VdaVersion::v2);
    EXPECT_EQ(Vda5050Profile::versionOf(v2, json(R"({})")), VdaVersion::v2);
    EXPECT_EQ(Vda5050Profile::versionOf(v9, json(R"({})")), VdaVersion::v3);
    EXPECT_EQ(Vda5050Profile::versionOf(empty, json(R"({})")), VdaVersion::v3);
    ProtocolTopic bare;
    EXPECT_EQ(Vda5050Profile::versionOf(bare, json(R"({})")), VdaVersion::v3);
}

TEST(Vda5050Profile, NumberTexts) {
    struct Case {
        double x;
        int decimals;
        const char* text;
    };
    // Rounding works on the exact binary value and sends true halves away from zero: 0.125 with
    // two decimals lies exactly between 0.12 and 0.13 and gives 0.13. Zeros at the end are then
    // removed, but only after a point: 99.96 with one decimal becomes 100.0 and then 100, whose
    // own zeros stay. A result that rounds to zero loses its minus sign, as -0.004 does. The case
    // with 20 decimals shows that digits of the stored value are written, not those of the
    // shortest text.
    const std::vector<Case> cases{
        {2.5, 2, "2.5"},
        {3.0, 2, "3"},
        {100, 0, "100"},  // no point: nothing removed
        {-0.3, 0, "0"},
        {-0.004, 2, "0"},
        {-0.0, 2, "0"},
        {2.5, 0, "3"},     // an exact half goes away from zero (printf gives "2")
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {1.5, 0, "2"},
        {0.125, 2, "0.13"},  // exact in binary: a true half
        {-0.125, 2, "-0.13"},
        {1.005, 2, "1"},     // 1.00499999999999989…: below the half
        {2.675, 2, "2.67"},  // 2.67499999999999982…
        {9.995, 2, "9.99"},  // 9.99499999999999921…
        {9.9951, 2, "10"},
        {99.96, 1, "100"},
        {12.3456, 3, "12.346"},
        {10, 2, "10"},
        {1e20, 0, "100000000000000000000"},
        {123.45, 1, "123.5"},  // 123.4500000000000028…
        {0.1, 20, "0.10000000000000000555"},
        {1e-300, 2, "0"},
        {std::numeric_limits<double>::denorm_min(), 3, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vda5050Profile::_n(c.x, c.decimals), QString::fromLatin1(c.text)) << c.x << " with " << c.decimals;
    // Unlike _n(), fixed() keeps the requested number of decimals, so 6.04 stays 6.0 and 3 with
    // two decimals is 3.00. It rounds by the same rule: 6.25 is an exact half and goes up to 6.3.
    EXPECT_EQ(Vda5050Profile::fixed(6.04, 1), QStringLiteral("6.0"));
    EXPECT_EQ(Vda5050Profile::fixed(6.25, 1), QStringLiteral("6.3"));
    EXPECT_EQ(Vda5050Profile::fixed(3, 2), QStringLiteral("3.00"));
    // Pins the limit for plain digits: 1e20 is written out in the table above, while 1e21 switches
    // to exponent form and ignores the decimals. Values that aren't finite get the names used by
    // JavaScript.
    EXPECT_EQ(Vda5050Profile::_n(1e21, 2), QStringLiteral("1e+21"));
    EXPECT_EQ(Vda5050Profile::_n(std::nan(""), 2), QStringLiteral("NaN"));
    EXPECT_EQ(Vda5050Profile::_n(-INFINITY, 2), QStringLiteral("-Infinity"));
}

TEST(Vda5050Profile, JsonTexts) {
    // Strings are written without quotes, at the top as well as inside arrays and objects, so the
    // result is for reading and can't be parsed back. The next two lines keep integers and
    // floating-point numbers apart: 5 stays 5, and 5.0 keeps its decimal.
    EXPECT_EQ(Vda5050Profile::_jsonText(json(R"("text")")), QStringLiteral("text"));
    EXPECT_EQ(Vda5050Profile::_jsonText(json("5")), QStringLiteral("5"));
    EXPECT_EQ(Vda5050Profile::_jsonText(json("5.0")), QStringLiteral("5.0"));
    EXPECT_EQ(Vda5050Profile::_jsonText(json("null")), QStringLiteral("null"));
    EXPECT_EQ(Vda5050Profile::_jsonText(json(R"([1, "a", [true, false], {}])")), QStringLiteral("[1, a, [true, false], {}]"));
    // The keys come out as b, then a, which is the order of the payload. This depends on an
    // ordered JSON type, as the default nlohmann type would sort them.
    EXPECT_EQ(Vda5050Profile::_jsonText(json(R"({"b": 1, "a": {"c": null}})")), QStringLiteral("{b: 1, a: {c: null}}"));
}

TEST(Vda5050Profile, NoInterpretationWithoutAHeaderOrForAnUnknownType) {
    // The serial number is missing, so hasHeader() is false and the profile returns null although
    // the topic itself matches.
    EXPECT_FALSE(interpret("uagv/v2/acme/007/state", json(R"({"headerId": 1, "manufacturer": "a"})")));
    EXPECT_FALSE(kProfile->interpret(topicOf("uagv/v2/acme/007/state"), ProtocolData(QByteArray("{}"))));
    // matchTopic() wouldn't return such a type, so a valid topic is changed by hand to reach this
    // branch. The payload has a complete header, which leaves the message type as the only reason
    // for null.
    ProtocolTopic odd = topicOf("uagv/v2/acme/007/state");
    odd.messageType = QStringLiteral("other");
    EXPECT_FALSE(kProfile->interpret(odd, ProtocolData(message(kHeader3, ""))));
}

// Payloads reach the profile through the payload decoder, whose nesting
// limit keeps every recursive text over them bounded.
TEST(Vda5050Profile, ADeepPayloadIsNoJsonAndGivesNoInterpretationAndNoFinding) {
    const ProtocolTopic topic = topicOf("uagv/v3/acme/007/order");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Has a valid header and an order id, so nothing but the nesting can be the reason for the
    // missing interpretation.
    const std::string inOrder = std::string("{") + kHeader3 + R"(, "orderId": "o", "nodes": )" + deep + "}";
    // The three payloads are an array that is never closed, a balanced one and a complete order
    // with the deep array as its nodes. They cover broken JSON as well as valid JSON that is
    // merely too deep.
    for (const QByteArray& payload :
         {QByteArray(100000, '['), QByteArray::fromStdString(deep), QByteArray::fromStdString(inOrder)}) {
        const DecodedPayload decoded = PayloadDecoding::decode(payload, PayloadDecoder::automatic);
        // Falls back to the bytes when decoding gives no JSON. The profile and the checker then
        // receive the bytes alternative of the variant.
        const ProtocolData data =
            decoded.isJson && decoded.json ? ProtocolData(*decoded.json) : ProtocolData(decoded.bytes);
        EXPECT_TRUE(std::holds_alternative<QByteArray>(data));
        EXPECT_FALSE(kProfile->interpret(topic, data));
        auto checker = kProfile->createChecker();
        EXPECT_TRUE(checker->check("uagv/v3/acme/007/order", topic, data, QDateTime::currentDateTimeUtc(), false).empty());
        // Ticks an hour ahead, so that a time limit started by the rejected payload would have run
        // out and produced a finding.
        EXPECT_TRUE(checker->tick(QDateTime::currentDateTimeUtc().addSecs(3600)).empty());
    }
    // 200 levels are still read, and their text is written.
    const std::string allowed = std::string("{") + kHeader3 +
                                R"(, "actions": [{"actionId": "a", "actionType": "t", "actionParameters": [{"key": "k", "value": )" +
                                std::string(195, '[') + "1" + std::string(195, ']') + "}]}]}";
    // The message object, the actions array, the action, the parameters array and the parameter
    // object take five levels. The 195 brackets around the number 1 bring the total to exactly
    // 200.
    const DecodedPayload decoded = PayloadDecoding::decode(QByteArray::fromStdString(allowed), PayloadDecoder::automatic);
    ASSERT_TRUE(decoded.isJson && decoded.json);
    const auto i = kProfile->interpret(topicOf("uagv/v3/acme/007/instantActions"), ProtocolData(*decoded.json));
    ASSERT_TRUE(i);
    // Cell 3 is the Parameters column of the instant actions table. It holds the key, an equals
    // sign and the value's text with all 195 bracket pairs intact.
    EXPECT_EQ(table(*i, "actions").rows.at(0).cells.at(3),
              QStringLiteral("k=") + QString(195, QLatin1Char('[')) + "1" + QString(195, QLatin1Char(']')));
}

TEST(Vda5050Profile, TheHeaderComesFirstWithAVersion3Timestamp) {
    const auto i = interpret("uagv/v2/acme/007/connection", message(kHeader2, R"("connectionState": "ONLINE")"));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->version, QStringLiteral("2.1.0"));
    const auto& header = std::get<KeyValueSection>(i->sections.at(0));
    EXPECT_EQ(header.id, QStringLiteral("header"));
    EXPECT_EQ(header.title, QStringLiteral("Header"));
    std::vector<std::pair<QString, QString>> values;
    for (const auto& v : header.values) values.emplace_back(v.label, v.value);
    // Compares the values as an ordered list, so both the labels and their order are fixed. The
    // header id arrives as a number and is shown as text, and the timestamp is filled up to three
    // fractional digits, from .98 to .980.
    EXPECT_EQ(values, (std::vector<std::pair<QString, QString>>{{"Version", "2.1.0"},
                                                                 {"Header id", "7"},
                                                                 {"Timestamp", "2024-03-05T07:08:09.980Z"},
                                                                 {"Manufacturer", "acme"},
                                                                 {"Serial number", "007"}}));
    EXPECT_EQ(i->summary, QStringLiteral("ONLINE"));
    EXPECT_EQ(i->level, InterpretationLevel::none);

    const auto noVersion = interpret("uagv/v2/acme/007/connection",
                                     json(R"({"headerId": 1, "manufacturer": "m", "serialNumber": "s"})"));
    ASSERT_TRUE(noVersion);
    // The version shown is taken from the payload alone. The topic says v2, but the text stays
    // empty when the message doesn't name a version.
    EXPECT_EQ(noVersion->version, QString());
}

TEST(Vda5050Profile, Levels) {
    struct Case {
        const char* name;
        const char* topic;
        const char* body;
        InterpretationLevel level;
    };
    // The overall level of a state follows its errors: URGENT and WARNING give a warning, FATAL
    // and CRITICAL an error, and the worst entry wins. An emergency stop, a failed action or a
    // lost position doesn't raise it. A connection goes by its state, and responses give a warning
    // as soon as one grant is rejected or revoked. The checks after the loop pick cases by index
    // (0, 3 and 6), so a new case belongs at the end.
    const std::vector<Case> cases{
        {"E-stop without errors", "state",
         R"("safetyState": {"eStop": "MANUAL", "fieldViolation": true}, "actionStates": [{"actionId": "a", "actionStatus": "FAILED"}],
            "agvPosition": {"x": 1, "y": 2, "theta": 0, "mapId": "m", "positionInitialized": false})",
         InterpretationLevel::none},
        {"URGENT", "state", R"("errors": [{"errorType": "t", "errorLevel": "URGENT"}])", InterpretationLevel::warning},
        {"WARNING", "state", R"("errors": [{"errorType": "t", "errorLevel": "WARNING"}])", InterpretationLevel::warning},
        {"FATAL", "state", R"("errors": [{"errorType": "t", "errorLevel": "URGENT"}, {"errorType": "u", "errorLevel": "FATAL"}])",
         InterpretationLevel::error},
        {"CRITICAL", "state", R"("errors": [{"errorType": "t", "errorLevel": "CRITICAL"}])", InterpretationLevel::error},
        {"CONNECTION_BROKEN", "connection", R"("connectionState": "CONNECTION_BROKEN")", InterpretationLevel::error},
        {"CONNECTIONBROKEN", "connection", R"("connectionState": "CONNECTIONBROKEN")", InterpretationLevel::error},
        {"OFFLINE", "connection", R"("connectionState": "OFFLINE")", InterpretationLevel::warning},
        {"ONLINE", "connection", R"("connectionState": "ONLINE")", InterpretationLevel::none},
        {"REJECTED", "responses", R"("responses": [{"requestId": "r1", "grantType": "GRANTED"}, {"requestId": "r2", "grantType": "REJECTED"}])",
         InterpretationLevel::warning},
        {"REVOKED", "responses", R"("responses": [{"requestId": "r1", "grantType": "REVOKED"}])", InterpretationLevel::warning},
        {"GRANTED", "responses", R"("responses": [{"requestId": "r1", "grantType": "GRANTED"}])", InterpretationLevel::none},
    };
    for (const auto& c : cases) {
        const auto i = interpret(QStringLiteral("uagv/v3/acme/007/") + c.topic, message(kHeader3, c.body));
        // Stops before the dereference below; the case name tells which row of the table gave no
        // interpretation.
        ASSERT_TRUE(i) << c.name;
        EXPECT_EQ(i->level, c.level) << c.name;
    }

    // What the state marks on its own values and rows.
    const auto estop = interpret("uagv/v2/acme/007/state", message(kHeader2, cases[0].body));
    const auto& status = keyValues(*estop, "status");
    EXPECT_EQ(value(status, "Emergency stop")->value, QStringLiteral("MANUAL"));
    EXPECT_EQ(value(status, "Emergency stop")->level, InterpretationLevel::error);
    EXPECT_EQ(value(status, "Field violation")->value, QStringLiteral("yes"));
    EXPECT_EQ(value(status, "Field violation")->level, InterpretationLevel::warning);
    EXPECT_EQ(value(keyValues(*estop, "position"), "Localized")->level, InterpretationLevel::warning);
    EXPECT_EQ(table(*estop, "actions").rows.at(0).level, InterpretationLevel::error);
    // Without errors in the message there is no errors section at all, not an empty table.
    EXPECT_FALSE(section(*estop, "errors"));

    const auto fatal = interpret("uagv/v3/acme/007/state", message(kHeader3, cases[3].body));
    const auto& errors = table(*fatal, "errors");
    EXPECT_EQ(errors.columns, (std::vector<QString>{"Level", "Type", "Description", "Hint"}));
    ASSERT_EQ(errors.rows.size(), 2u);
    // The error has neither a description nor a hint. Missing fields become empty cells, which
    // keeps each row as long as the column list.
    EXPECT_EQ(errors.rows[0].cells, (std::vector<QString>{"URGENT", "t", "", ""}));
    // Each row has the level of its own error, so the URGENT row stays a warning although FATAL
    // makes the whole state an error.
    EXPECT_EQ(errors.rows[0].level, InterpretationLevel::warning);
    EXPECT_EQ(errors.rows[1].level, InterpretationLevel::error);
    EXPECT_TRUE(fatal->summary.endsWith(QStringLiteral(" | 2 errors")));

    // Case 6 uses the spelling without an underscore. It is brought to CONNECTION_BROKEN before it
    // is shown, so both spellings look the same to the reader.
    const auto broken = interpret("uagv/v2/acme/007/connection", message(kHeader2, cases[6].body));
    EXPECT_EQ(broken->summary, QStringLiteral("CONNECTION_BROKEN"));
    EXPECT_EQ(value(keyValues(*broken, "connection"), "State")->level, InterpretationLevel::error);
}

TEST(Vda5050Profile, OrderRouteAndActions) {
    // Nodes and edges are given out of order on purpose, and e7 has the sequence id 7 although
    // nothing has 5 or 6. This separates the three ways of treating elements: the route is sorted
    // and stops at the gap, the action table goes through nodes and then edges, and the summary
    // counts what the payload holds.
    const auto i = interpret("uagv/v3/acme/007/order", message(kHeader3, R"(
        "orderId": "o1", "orderUpdateId": 3,
        "nodes": [
          {"nodeId": "n4", "sequenceId": 4, "released": false, "actions": [{"actionId": "a4", "actionType": "drop", "blockingType": "HARD"}]},
          {"nodeId": "n0", "sequenceId": 0, "released": true, "nodePosition": {"x": 1.005, "y": -2.5, "mapId": "m"},
           "actions": [{"actionId": "a0", "actionType": "pick", "blockingType": "SOFT",
                        "actionParameters": [{"key": "height", "value": 1.5}, {"key": "ids", "value": ["x", 2]}]},
                       {"actionId": "a0b", "actionType": "beep", "blockingType": "NONE"}]},
          {"nodeId": "n2", "sequenceId": 2, "released": true}
        ],
        "edges": [
          {"edgeId": "e1", "sequenceId": 1, "released": true, "maxSpeed": 1.25},
          {"edgeId": "e7", "sequenceId": 7, "released": false, "actions": [{"actionId": "a7", "actionType": "honk", "blockingType": "NONE"}]},
          {"edgeId": "e3", "sequenceId": 3, "released": false}
        ])"));
    ASSERT_TRUE(i);
    EXPECT_EQ(ids(*i), (std::vector<QString>{"header", "order", "route", "actions"}));
    const auto& order = keyValues(*i, "order");
    EXPECT_EQ(value(order, "Order id")->value, QStringLiteral("o1"));
    EXPECT_EQ(value(order, "Order update id")->value, QStringLiteral("3"));

    const auto& route = table(*i, "route");
    EXPECT_EQ(route.columns, (std::vector<QString>{"Sequence", "Kind", "Id", "Released", "Position / speed", "Actions"}));
    std::vector<std::vector<QString>> cells;
    std::vector<bool> muted;
    for (const auto& r : route.rows) {
        cells.push_back(r.cells);
        muted.push_back(r.muted);
    }
    // The route joins nodes and edges by sequence id from 0 to 4 and ends there, since no element
    // has 5. The x of 1.005 is shown as 1 because its binary value lies just below the half. An
    // edge shows its maximum speed in the same column, and elements without either leave the cell
    // empty.
    EXPECT_EQ(cells, (std::vector<std::vector<QString>>{
                         {"0", "node", "n0", "yes", "1, -2.5", "pick, beep"},
                         {"1", "edge", "e1", "yes", "max 1.25 m/s", ""},
                         {"2", "node", "n2", "yes", "", ""},
                         {"3", "edge", "e3", "no", "", ""},
                         {"4", "node", "n4", "no", "", "drop"},
                     }));
    // Rows that aren't released are muted. Here these are e3 and n4, the part of the order that
    // the robot may not drive yet.
    EXPECT_EQ(muted, (std::vector<bool>{false, false, false, true, true}));

    const auto& actions = table(*i, "actions");
    EXPECT_EQ(actions.columns, (std::vector<QString>{"Where", "Type", "Id", "Blocking", "Parameters"}));
    cells.clear();
    for (const auto& r : actions.rows) cells.push_back(r.cells);
    // Nodes come first, sorted by sequence id, so n0 precedes n4 although the payload lists n4
    // first; edges follow. Actions of the same node keep their order. Parameters are joined as
    // key=value, with lists written as by _jsonText().
    EXPECT_EQ(cells, (std::vector<std::vector<QString>>{
                         {"node n0", "pick", "a0", "SOFT", "height=1.5, ids=[x, 2]"},
                         {"node n0", "beep", "a0b", "NONE", ""},
                         {"node n4", "drop", "a4", "HARD", ""},
                         {"edge e7", "honk", "a7", "NONE", ""},  // not in the route, but its actions are listed
                     }));
    // Base counts the released nodes n0 and n2, horizon the remaining n4. The four actions are
    // pick, beep, drop and honk, so the one on e7 counts even though its edge isn't in the route.
    EXPECT_EQ(i->summary, QStringLiteral("order o1#3 | 3 nodes (2 base, 1 horizon) | 4 actions"));
}

TEST(Vda5050Profile, OrderSummaryCountsActions) {
    const auto one = interpret("uagv/v2/acme/007/order", message(kHeader2, R"(
        "orderId": "o", "orderUpdateId": 0,
        "nodes": [{"nodeId": "n", "sequenceId": 0, "released": true, "actions": [{"actionId": "a", "actionType": "t"}]}])"));
    // Only the word for actions has a singular form; the node count reads "1 nodes".
    EXPECT_EQ(one->summary, QStringLiteral("order o#0 | 1 nodes (1 base, 0 horizon) | 1 action"));
    const auto none = interpret("uagv/v2/acme/007/order", message(kHeader2, R"("orderId": "o", "orderUpdateId": 0)"));
    EXPECT_EQ(none->summary, QStringLiteral("order o#0 | 0 nodes (0 base, 0 horizon) | 0 actions"));
    // With neither nodes nor edges in the message, the actions section is left out, while the
    // route section stays as an empty table.
    EXPECT_EQ(ids(*none), (std::vector<QString>{"header", "order", "route"}));
    EXPECT_TRUE(table(*none, "route").rows.empty());
}

TEST(Vda5050Profile, InstantActions) {
    const auto i = interpret("uagv/v3/acme/007/instantActions", message(kHeader3, R"(
        "actions": [{"actionId": "c", "actionType": "cancelOrder", "blockingType": "NONE"},
                    {"actionId": "p", "actionType": "startPause", "blockingType": "HARD", "actionParameters": [{"key": "k", "value": {"a": true}}]}])"));
    EXPECT_EQ(i->summary, QStringLiteral("cancelOrder, startPause"));
    const auto& actions = table(*i, "actions");
    // Instant actions belong to no node or edge, so this table lacks the Where column of an order.
    // Code that reads cells by index must allow for the shift.
    EXPECT_EQ(actions.columns, (std::vector<QString>{"Type", "Id", "Blocking", "Parameters"}));
    EXPECT_EQ(actions.rows.at(1).cells, (std::vector<QString>{"startPause", "p", "HARD", "k={a: true}"}));
    const auto empty = interpret("uagv/v3/acme/007/instantActions", message(kHeader3, ""));
    EXPECT_EQ(empty->summary, QString());
    // A message without the actions key still gets its table, only without rows, whereas an order
    // without actions has no such section.
    EXPECT_TRUE(table(*empty, "actions").rows.empty());
}

TEST(Vda5050Profile, StateSectionsChartValuesAndSummary) {
    TableContext context;
    // Stored under the responses topic of the same robot. The state finds it by the shared key and
    // uses it for the Last response column.
    context.data.insert("uagv/v3/acme/007/responses",
                        ProtocolData(message(kHeader3, R"("responses": [{"requestId": "z1", "grantType": "GRANTED"}])")));
    const auto i = interpret("uagv/v3/acme/007/state", message(kHeader3, R"(
        "orderId": "o1", "orderUpdateId": 2, "lastNodeId": "n2", "lastNodeSequenceId": 2,
        "nodeStates": [{"nodeId": "n4", "sequenceId": 4, "released": true}, {"nodeId": "n6", "sequenceId": 6, "released": false}],
        "edgeStates": [{"edgeId": "e3", "sequenceId": 3, "released": true}],
        "driving": true, "paused": true, "distanceSinceLastNode": 1.234,
        "operatingMode": "AUTOMATIC",
        "powerSupply": {"stateOfCharge": 80.45, "batteryVoltage": 48.126, "charging": true, "range": 1234.5},
        "safetyState": {"activeEmergencyStop": "NONE", "fieldViolation": false},
        "mobileRobotPosition": {"x": 1.2345, "y": 2, "theta": 3.14159, "mapId": "hall", "localized": true, "localizationScore": 0.875},
        "velocity": {"vx": 3, "vy": 4},
        "zoneRequests": [{"requestId": "z1", "requestType": "ACCESS", "zoneId": "zA", "zoneSetId": "s", "requestStatus": "REQUESTED"}],
        "edgeRequests": [{"requestId": "e1", "requestType": "CORRIDOR", "edgeId": "e3", "sequenceId": 3, "requestStatus": "REQUESTED"},
                         {"requestId": "e2", "requestType": "CORRIDOR", "edgeId": "e5", "sequenceId": 5, "requestStatus": "GRANTED"}],
        "plannedPath": {"trajectory": {"degree": 1, "knotVector": [], "controlPoints": [{"x": 0, "y": 0}, {"x": 3, "y": 4}, {"x": 3, "y": 5}]}},
        "loads": [{"loadId": "L1", "loadType": 7}, {"loadPosition": "front"}],
        "information": [{"infoType": "t", "infoLevel": "INFO", "infoDescription": "d"}],
        "instantActionStates": [{"actionId": "i1", "actionStatus": "RETRIABLE"}])"),
                             context);
    ASSERT_TRUE(i);
    // Sections for which the message has no data, such as errors, are missing from the list. The
    // rest follow a fixed order, not the one in the payload.
    EXPECT_EQ(ids(*i), (std::vector<QString>{"header", "status", "position", "order", "instantActions", "requests",
                                            "paths", "loads", "information"}));
    std::vector<std::pair<QString, QString>> status;
    for (const auto& v : keyValues(*i, "status").values) status.emplace_back(v.label, v.value);
    // Each quantity has its own precision: 80.45 gets one decimal and becomes 80.5, 48.126 gets
    // two and becomes 48.13, and the range has none, so the half in 1234.5 goes up to 1235.
    EXPECT_EQ(status, (std::vector<std::pair<QString, QString>>{{"Operating mode", "AUTOMATIC"},
                                                                 {"Driving", "yes"},
                                                                 {"Paused", "yes"},
                                                                 {"Emergency stop", "NONE"},
                                                                 {"Field violation", "no"},
                                                                 {"State of charge", "80.5 %"},
                                                                 {"Battery voltage", "48.13 V"},
                                                                 {"Charging", "yes"},
                                                                 {"Range", "1235 m"}}));
    std::vector<std::pair<QString, QString>> position;
    for (const auto& v : keyValues(*i, "position").values) position.emplace_back(v.label, v.value);
    // The angle is shown in radians and in whole degrees: 3.14159 rad is about 179.9998° and
    // rounds to 180. The velocity is the length of the vector (3, 4), which is 5. The score 0.875
    // is an exact half and becomes 0.88.
    EXPECT_EQ(position, (std::vector<std::pair<QString, QString>>{{"x", "1.234 m"},  // 1.23449999…: below the half
                                                                   {"y", "2 m"},
                                                                   {"θ", "3.142 rad (180°)"},
                                                                   {"Map", "hall"},
                                                                   {"Localized", "yes"},
                                                                   {"Localization score", "0.88"},
                                                                   {"Velocity", "5 m/s"}}));
    std::vector<std::pair<QString, QString>> order;
    for (const auto& v : keyValues(*i, "order").values) order.emplace_back(v.label, v.value);
    // The last node shows its sequence id in brackets. Of the two nodes to go only n4 is released,
    // so the text says 2 (1 released).
    EXPECT_EQ(order, (std::vector<std::pair<QString, QString>>{{"Order id", "o1"},
                                                                {"Order update id", "2"},
                                                                {"Last node", "n2 (2)"},
                                                                {"Nodes to go", "2 (1 released)"},
                                                                {"Edges to go", "1"},
                                                                {"Distance since last node", "1.23 m"}}));
    EXPECT_EQ(table(*i, "instantActions").rows.at(0).level, InterpretationLevel::warning);
    const auto& requests = table(*i, "requests");
    EXPECT_EQ(requests.columns, (std::vector<QString>{"Request", "Type", "For", "Status", "Last response"}));
    std::vector<std::vector<QString>> cells;
    for (const auto& r : requests.rows) cells.push_back(r.cells);
    // Zone requests come before edge requests. The response to z1 fills the last column but leaves
    // the status at REQUESTED, because that column repeats what the state itself says. Requests
    // without a response get an empty cell.
    EXPECT_EQ(cells, (std::vector<std::vector<QString>>{{"z1", "ACCESS", "zone zA", "REQUESTED", "GRANTED"},
                                                        {"e1", "CORRIDOR", "edge e3", "REQUESTED", ""},
                                                        {"e2", "CORRIDOR", "edge e5", "GRANTED", ""}}));
    // The length is the sum of the straight lines between control points: 5 from (0, 0) to (3, 4),
    // plus 1 to (3, 5), which makes 6 m.
    EXPECT_EQ(value(keyValues(*i, "paths"), "Planned path")->value, QStringLiteral("3 points, 6 m"));
    cells.clear();
    for (const auto& r : table(*i, "loads").rows) cells.push_back(r.cells);
    // A number such as load type 7 is shown as text. The second load has only a position and still
    // gets its row, with empty cells for the missing id and type.
    EXPECT_EQ(cells, (std::vector<std::vector<QString>>{{"L1", "7", ""}, {"", "", "front"}}));
    EXPECT_EQ(table(*i, "information").rows.at(0).cells, (std::vector<QString>{"INFO", "t", "d"}));

    std::vector<QString> series;
    // Checks the names and order of the series. Quantities such as the range and the distance
    // since the last node appear as text in the sections but aren't among the chart values.
    for (const auto& [name, v] : i->chartValues) series.push_back(name);
    EXPECT_EQ(series, (std::vector<QString>{"State of charge %", "Battery voltage V", "x m", "y m", "θ rad",
                                           "Localization score", "Velocity m/s"}));
    // The last series is the velocity, here as a plain number and not as the rounded text with its
    // unit.
    EXPECT_DOUBLE_EQ(i->chartValues.back().second, 5.0);
    // The summary rounds 80.45 itself and gets 80; rounding the 80.5 shown in the section would
    // give 81. Open requests are those with status REQUESTED, namely z1 and e1. The granted e2
    // isn't counted, but z1 is, despite its response.
    EXPECT_EQ(i->summary,
              QStringLiteral("007 | AUTOMATIC | DRIVING/PAUSED | 80 % charging | order o1#2 at n2, 2 nodes to go | 2 open requests"));
    // The retriable instant action marks its own row as a warning but doesn't raise the level of
    // the whole state.
    EXPECT_EQ(i->level, InterpretationLevel::none);

    const auto idle = interpret("uagv/v2/acme/007/state", message(kHeader2, R"(
        "lastNodeId": "home", "operatingMode": "MANUAL", "powerSupply": {"stateOfCharge": 99.5},
        "nodeStates": [{"nodeId": "n", "sequenceId": 0, "released": true}],
        "zoneRequests": [{"requestId": "z", "requestStatus": "REQUESTED"}],
        "errors": [{"errorType": "t", "errorLevel": "WARNING"}])"));
    // Without an order id the summary gives just the last node and leaves out the nodes to go,
    // although one node state is present. A missing driving flag reads as STOPPED, 99.5 rounds to
    // 100, and single errors and requests use the singular.
    EXPECT_EQ(idle->summary, QStringLiteral("007 | MANUAL | STOPPED | 100 % | at home | 1 error | 1 open request"));
}

TEST(Vda5050Profile, VisualizationAgainstTheLastState) {
    const char* body = R"("referenceStateHeaderId": 41, "agvPosition": {"x": 1, "y": -2.005, "theta": -1.5707963, "mapId": "m", "positionInitialized": true},
                          "velocity": {"vx": 0.5})";
    struct Case {
        const char* lastState;  // nullptr: none
        const char* note;
    };
    // The note compares the referenced id 41 with the header id of the last state: 41 is that very
    // state, and 45 means that the reference is older. An object without a full header, or an
    // array, doesn't count as a state, so the bare number remains.
    const std::vector<Case> cases{
        {nullptr, "41"},
        {R"({"headerId": 41, "manufacturer": "acme", "serialNumber": "007"})", "41 (the last state)"},
        {R"({"headerId": 45, "manufacturer": "acme", "serialNumber": "007"})", "41 (an older state)"},
        {R"({"manufacturer": "acme"})", "41"},
        {R"([41])", "41"},
    };
    for (const auto& c : cases) {
        TableContext context;
        // A null entry leaves the context empty, which tests a visualization that arrives before
        // any state.
        if (c.lastState) context.data.insert("uagv/v3/acme/007/state", ProtocolData(json(c.lastState)));
        const auto i = interpret("uagv/v3/acme/007/visualization", message(kHeader3, body), context);
        ASSERT_TRUE(i);
        const auto& reference = keyValues(*i, "reference");
        EXPECT_EQ(reference.title, QStringLiteral("Based on"));
        EXPECT_EQ(value(reference, "State header id")->value, QString::fromUtf8(c.note));
        // The summary is the same in each case, as the last state affects only the reference.
        // -1.5707963 rad is shown as -90°, and a velocity with just vx gives its size, 0.5 m/s.
        EXPECT_EQ(i->summary, QStringLiteral("x 1 y -2 θ -90° | 0.5 m/s | m"));
    }
    // The bytes of a payload that was no JSON count as no state.
    TableContext bytes;
    bytes.data.insert("uagv/v3/acme/007/state", ProtocolData(QByteArray("{\"headerId\": 41")));
    EXPECT_EQ(value(keyValues(*interpret("uagv/v3/acme/007/visualization", message(kHeader3, body), bytes), "reference"),
                    "State header id")
                  ->value,
              QStringLiteral("41"));

    const auto bare = interpret("uagv/v2/acme/007/visualization", message(kHeader2, ""));
    EXPECT_EQ(bare->summary, QString());
    // With no position, velocity or reference in the message, the header is the only section left
    // and the summary is empty.
    EXPECT_EQ(ids(*bare), (std::vector<QString>{"header"}));
}

TEST(Vda5050Profile, ResponsesNameTheirRequests) {
    TableContext context;
    // The id r2 is used by both a zone request and an edge request, so that the test can show
    // which one a response is matched to.
    context.data.insert("uagv/v3/acme/007/state", ProtocolData(message(kHeader3, R"(
        "zoneRequests": [{"requestId": "r1", "requestType": "ACCESS", "zoneId": "z1", "requestStatus": "REQUESTED"},
                         {"requestId": "r2", "requestType": "ACCESS", "zoneId": "z2", "requestStatus": "REQUESTED"}],
        "edgeRequests": [{"requestId": "r2", "requestType": "CORRIDOR", "edgeId": "e9", "requestStatus": "REQUESTED"}])")));
    const auto i = interpret("uagv/v3/acme/007/responses", message(kHeader3, R"(
        "responses": [{"requestId": "r1", "grantType": "GRANTED", "leaseExpiry": "2024-03-05T07:09:00.5Z"},
                      {"requestId": "r2", "grantType": "REJECTED"},
                      {"requestId": "r3", "grantType": "QUEUED"}])"),
                             context);
    const auto& responses = table(*i, "responses");
    EXPECT_EQ(responses.columns, (std::vector<QString>{"Request", "Grant", "Lease expiry", "Request in the state"}));
    std::vector<std::vector<QString>> cells;
    for (const auto& r : responses.rows) cells.push_back(r.cells);
    // For r2 the edge request is shown, not the zone request with the same id. No request in the
    // state has the id r3, so its last cell stays empty, but the response is still listed. The
    // lease expiry is written with three fractional digits, like the header's timestamp.
    EXPECT_EQ(cells, (std::vector<std::vector<QString>>{{"r1", "GRANTED", "2024-03-05T07:09:00.500Z", "ACCESS zone z1"},
                                                        {"r2", "REJECTED", "", "CORRIDOR edge e9"},
                                                        {"r3", "QUEUED", "", ""}}));
    EXPECT_EQ(responses.rows[1].level, InterpretationLevel::warning);
    EXPECT_EQ(i->summary, QStringLiteral("r1 GRANTED, r2 REJECTED, r3 QUEUED"));
    // The one rejected grant raises the whole message to a warning, although r1 was granted.
    EXPECT_EQ(i->level, InterpretationLevel::warning);
}

TEST(Vda5050Profile, FactsheetAndZoneSet) {
    const auto f = interpret("uagv/v3/acme/007/factsheet", message(kHeader3, R"(
        "typeSpecification": {"seriesName": "S1", "agvKinematic": "DIFF", "agvClass": "CARRIER", "maxLoadMass": 500,
                              "localizationTypes": ["NATURAL", "RFID"], "navigationTypes": ["AUTONOMOUS"]},
        "physicalParameters": {"speedMin": 0.1, "speedMax": 2, "accelerationMax": 1.5, "decelerationMax": 1.25,
                               "heightMin": 0.5, "heightMax": 1, "width": 0.8, "length": 1.2},
        "protocolFeatures": {"agvActions": [{"actionType": "pick", "actionScopes": ["NODE", "INSTANT"]}]})"));
    ASSERT_TRUE(f);
    std::vector<std::pair<QString, QString>> type;
    for (const auto& v : keyValues(*f, "type").values) type.emplace_back(v.label, v.value);
    // These checks go by position, so a new value placed before the maximum load or the
    // localization moves the indexes 3 and 4.
    EXPECT_EQ(type.at(0), (std::pair<QString, QString>{"Series", "S1"}));
    EXPECT_EQ(type.at(3), (std::pair<QString, QString>{"Maximum load", "500 kg"}));
    EXPECT_EQ(type.at(4), (std::pair<QString, QString>{"Localization", "NATURAL, RFID"}));
    const auto& physical = keyValues(*f, "physical");
    // Minimum and maximum are joined into one value with a single unit. The size below puts the
    // width before the length.
    EXPECT_EQ(value(physical, "Speed")->value, QStringLiteral("0.1 to 2 m/s"));
    EXPECT_EQ(value(physical, "Size")->value, QStringLiteral("0.8 × 1.2 m"));
    EXPECT_EQ(value(physical, "Deceleration")->value, QStringLiteral("1.25 m/s²"));
    EXPECT_EQ(table(*f, "robotActions").rows.at(0).cells, (std::vector<QString>{"pick", "NODE, INSTANT"}));
    // The short form DIFF from the payload is shown as DIFFERENTIAL, and the speed is the upper
    // limit from the physical parameters.
    EXPECT_EQ(f->summary, QStringLiteral("S1 | DIFFERENTIAL | max 2 m/s"));

    const auto z = interpret("uagv/v3/acme/007/zoneSet", message(kHeader3, R"(
        "zoneSet": {"zoneSetId": "zs", "mapId": "hall",
                    "zones": [{"zoneId": "z1", "zoneType": "SPEED_LIMIT", "vertices": [{"x": 0, "y": 0}, {"x": 1, "y": 0}, {"x": 1, "y": 1}],
                               "maximumSpeed": 0.5, "note": [1, "a"]}]})"));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->summary, QStringLiteral("zone set zs | hall | 1 zones"));
    // The cell after the type is empty because the zone has no such field. Vertices are reduced to
    // their number, 3, and fields without a column of their own are collected in the last cell as
    // key=value, in the order of the payload.
    EXPECT_EQ(table(*z, "zones").rows.at(0).cells,
              (std::vector<QString>{"z1", "SPEED_LIMIT", "", "3", "maximumSpeed=0.5, note=[1, a]"}));
    // The set has no descriptor, so the line is left out instead of being shown with an empty
    // value.
    EXPECT_FALSE(value(keyValues(*z, "zoneSet"), "Descriptor"));
}

TEST(Vda5050Profile, UnknownTopLevelKeysEndInTheOtherSection) {
    const auto i = interpret("uagv/v3/acme/007/connection",
                             message(kHeader3, R"("connectionState": "ONLINE", "zeta": 1, "alpha": {"b": [2]})"));
    ASSERT_TRUE(i);
    // Fields that the profile doesn't know are kept as raw JSON in the last section, so nothing in
    // the message is lost from view. std::get throws if the last section is of another kind.
    const auto& other = std::get<RawSection>(i->sections.back());
    EXPECT_EQ(other.id, QStringLiteral("other"));
    EXPECT_EQ(other.title, QStringLiteral("Other fields"));
    EXPECT_EQ(other.data, json(R"({"zeta": 1, "alpha": {"b": [2]}})"));
    // zeta comes before alpha, as in the payload. Sorted keys would put alpha first.
    EXPECT_EQ(other.data.begin().key(), "zeta");
}

TEST(Vda5050Profile, ARouteAtTheTopOfTheRange) {
    // The node ids are the two largest 64-bit integers, and the edge has the smallest. Adding 1 to
    // 9223372036854775807 would overflow, and a wrap-around would land exactly on the edge's id,
    // -9223372036854775808.
    const auto i = interpret("uagv/v3/acme/007/order", message(kHeader3, R"(
        "orderId": "o", "orderUpdateId": 0,
        "nodes": [{"nodeId": "top", "sequenceId": 9223372036854775807, "released": true},
                  {"nodeId": "below", "sequenceId": 9223372036854775806, "released": true}],
        "edges": [{"edgeId": "e", "sequenceId": -9223372036854775808, "released": true}])"));
    ASSERT_TRUE(i);
    std::vector<QString> route;
    for (const auto& r : table(*i, "route").rows) route.push_back(r.cells.at(2));
    // The route begins at the lower node, although the edge has the smallest id of all, goes on by
    // one to the top node and ends there.
    EXPECT_EQ(route, (std::vector<QString>{"below", "top"}));  // nothing follows the top id
}

}  // namespace vda5050_profile_test
