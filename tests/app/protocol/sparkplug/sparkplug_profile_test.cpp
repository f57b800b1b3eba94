/*
 * Follows a Sparkplug message through the profile: its topic is matched to a type, key and fields,
 * its bytes are decoded to a payload (unpacked first where they are compressed), and the result
 * becomes a summary with labelled values. Many tests walk a table of inputs and expected texts,
 * with SCOPED_TRACE naming the row that failed. A decoded payload is kept in a memo that travels
 * with the message data, so the caching tests compare pointers and lifetimes as well as contents.
 * The compression tests make their bodies with Python or zlib and wrap them in an outer payload
 * before decoding.
 */
#include "app/protocol/protocol_registry.h"
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/spb_message_type.h"
#include "tests/app/protocol/sparkplug/spb_fixtures.h"
#include "resident_memory.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

namespace sparkplug_profile_test {

using namespace spb_test;

// The reference points into the interpretation, which must outlive it. A missing section makes
// at() throw and a section of another kind makes std::get throw, so a wrong layout ends the test
// instead of reading something else.
const KeyValueSection& keyValues(const Interpretation& interpretation, std::size_t at = 0) {
    return std::get<KeyValueSection>(interpretation.sections.at(at));
}

// Leaves out the level and the action of each value, so that a whole section can be compared with
// a plain list by ==. The order is kept and is therefore part of what such a comparison checks.
std::vector<std::pair<QString, QString>> labelsAndValues(const KeyValueSection& section) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& v : section.values) out.emplace_back(v.label, v.value);
    return out;
}

// A match depends on the number of levels as well as on the verb: NDATA needs exactly four levels
// and DDATA five, so spBv1.0/G/NDATA/N/D and spBv1.0/G/DDATA/N both fail. The key of a node or
// device message leaves out prefix and verb, which gives the birth and the data of one node the
// same key G/N. A host state is keyed by its whole topic, so its two topic forms stay apart.
TEST(SparkplugProfile, MatchesTheNamespaceAndTheStateTopics) {
    using Fields = std::vector<std::pair<QString, QString>>;
    // In rows that do not match, the empty type, key and fields are placeholders and are not
    // compared. An empty level still counts as a level: spBv1.0//NBIRTH/ splits into four,
    // matches, and gets the key "/" from two empty ids.
    const struct {
        const char* topic;
        bool matches;
        const char* type;
        const char* key;
        Fields fields;
    } cases[] = {
        {"spBv1.0/G/NDATA/N", true, "NDATA", "G/N", {{"groupId", "G"}, {"edgeNodeId", "N"}}},
        {"spBv1.0/G/NBIRTH/N", true, "NBIRTH", "G/N", {{"groupId", "G"}, {"edgeNodeId", "N"}}},
        {"spBv1.0/G/NCMD/N", true, "NCMD", "G/N", {{"groupId", "G"}, {"edgeNodeId", "N"}}},
        {"spBv1.0/G/NDATA/N/D", false, "", "", {}},
        {"spBv1.0/G/DDATA/N", false, "", "", {}},
        {"spBv1.0/G/DDATA/N/D", true, "DDATA", "G/N/D", {{"groupId", "G"}, {"edgeNodeId", "N"}, {"deviceId", "D"}}},
        {"spBv1.0/G/DDEATH/N/D", true, "DDEATH", "G/N/D", {{"groupId", "G"}, {"edgeNodeId", "N"}, {"deviceId", "D"}}},
        {"spBv1.0/G/NOPE/N", false, "", "", {}},
        {"spBv1.0/G/NDATA/N/D/E", false, "", "", {}},
        {"spBv1.0//NBIRTH/", true, "NBIRTH", "/", {{"groupId", ""}, {"edgeNodeId", ""}}},
        {"STATE/h1", true, "STATE", "STATE/h1", {{"hostId", "h1"}}},
        {"spBv1.0/STATE/h1", true, "STATE", "spBv1.0/STATE/h1", {{"hostId", "h1"}}},
        {"STATE/a/b", false, "", "", {}},
        {"spBv1.0/STATE", false, "", "", {}},
        {"spBv1.0", false, "", "", {}},
        {"spBv1.1/G/NDATA/N", false, "", "", {}},
        {"", false, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        const auto match = profile()->matchTopic(QString::fromUtf8(c.topic));
        // Has to come before the fields are read, because match is empty for a topic that is not
        // accepted. A mismatch here ends the whole test, so later rows are not tried.
        ASSERT_EQ(match.has_value(), c.matches);
        if (!match) continue;
        EXPECT_EQ(match->messageType, QString::fromUtf8(c.type));
        EXPECT_EQ(match->key, QString::fromUtf8(c.key));
        // The match must hand back the very profile object it was asked on, not an equal one.
        EXPECT_EQ(match->profile.get(), profile().get());
        Fields fields;
        // Copied into a vector so that the comparison covers the order of the fields too: group,
        // then edge node, then device.
        for (const auto& [k, v] : match->fields) fields.emplace_back(k, v);
        EXPECT_EQ(fields, c.fields);
    }
}

// Looks at the last registered profile, so registering another one after it changes what this test
// sees. The registry is then asked by topic, which shows that no profile before it claims a
// Sparkplug topic.
TEST(SparkplugProfile, IsTheSecondProfileOfTheStandardRegistry) {
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    // back() on an empty list is undefined, so the test stops here if nothing is registered.
    ASSERT_FALSE(registry.profiles().empty());
    EXPECT_EQ(registry.profiles().back()->id(), QStringLiteral("sparkplug"));
    EXPECT_EQ(registry.profiles().back()->name(), QStringLiteral("Sparkplug"));
    const auto match = registry.match(QStringLiteral("spBv1.0/G/DBIRTH/N/D"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->profile->id(), QStringLiteral("sparkplug"));
}

// The verb stands between group and node, and a device, if given, comes last. birthTopicOf keeps
// the ids and replaces the verb alone: a command to device D leads to the DBIRTH of D, not to the
// NBIRTH of its node.
TEST(SparkplugProfile, BuildsTopicsAndFindsTheBirthTopic) {
    EXPECT_EQ(SparkplugProfile::topicOf("NDATA", "G", "N"), QStringLiteral("spBv1.0/G/NDATA/N"));
    EXPECT_EQ(SparkplugProfile::topicOf("DCMD", "G", "N", QStringLiteral("D")), QStringLiteral("spBv1.0/G/DCMD/N/D"));
    const struct {
        const char* topic;
        const char* birth;
    } cases[] = {
        {"spBv1.0/G/NDATA/N", "spBv1.0/G/NBIRTH/N"},
        {"spBv1.0/G/NCMD/N", "spBv1.0/G/NBIRTH/N"},
        {"spBv1.0/G/DDATA/N/D", "spBv1.0/G/DBIRTH/N/D"},
        {"spBv1.0/G/DCMD/N/D", "spBv1.0/G/DBIRTH/N/D"},
    };
    for (const auto& c : cases) EXPECT_EQ(SparkplugProfile::birthTopicOf(topic(c.topic)), QString::fromUtf8(c.birth));
}

// The three predicates are tried with verbs of their own kind and with one of another kind.
// birthOf has no failure result: DBIRTH comes back for the device verbs, and NBIRTH for everything
// else tried, even STATE and the unknown "x", so a caller must rule those out itself.
TEST(SpbMessageType, TellsTheVerbsApart) {
    EXPECT_TRUE(SpbMessageType::isBirth(u"NBIRTH"));
    EXPECT_TRUE(SpbMessageType::isBirth(u"DBIRTH"));
    EXPECT_FALSE(SpbMessageType::isBirth(u"NDATA"));
    EXPECT_TRUE(SpbMessageType::isDeath(u"DDEATH"));
    EXPECT_FALSE(SpbMessageType::isDeath(u"STATE"));
    EXPECT_TRUE(SpbMessageType::isCommand(u"NCMD"));
    EXPECT_TRUE(SpbMessageType::isCommand(u"DCMD"));
    EXPECT_FALSE(SpbMessageType::isCommand(u"DDATA"));
    for (const char* verb : {"DBIRTH", "DDEATH", "DDATA", "DCMD"}) EXPECT_EQ(SpbMessageType::birthOf(QString::fromUtf8(verb)), "DBIRTH");
    for (const char* verb : {"NBIRTH", "NDEATH", "NDATA", "NCMD", "STATE", "x"})
        EXPECT_EQ(SpbMessageType::birthOf(QString::fromUtf8(verb)), "NBIRTH");
}

// Whole numbers below 1e15 are written in full, as 999999999999999 shows. Other numbers are
// rounded to seven significant digits: 123.456789 becomes 123.4568 and 1234567.5 becomes 1234568.
// Rounding comes before the choice of notation: 9999999.5 rounds up to 10000000, which has eight
// digits, and so is written 1.000000e+7. At the small end 0.000001 is still plain while 1e-7 has
// an exponent. Trailing zeros are dropped in the plain form but kept in the exponent form, and
// negative zero loses its sign.
TEST(SparkplugProfile, FormatsNumbers) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {21.0, "21"},
        {-3.0, "-3"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1234567.5, "1234568"},
        {123.456789, "123.4568"},
        {1e15, "1.000000e+15"},
        {999999999999999.0, "999999999999999"},
        {1e-7, "1.000000e-7"},
        {1.5e-7, "1.500000e-7"},
        {0.000001, "0.000001"},
        {2.5, "2.5"},
        {-0.25, "-0.25"},
        {9999999.5, "1.000000e+7"},
        {1e300, "1.000000e+300"},
        {-1.25e20, "-1.250000e+20"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SparkplugProfile::formatNumber(c.value), QString::fromUtf8(c.text));
        // A double wrapped in a value must read the same as the bare number, so both entry points
        // share one table.
        EXPECT_EQ(SparkplugProfile::formatData(SpbValue(c.value)), QString::fromUtf8(c.text));
    }
}

// Gives the integers 1 to n, held as signed 64-bit values. The caller below uses 8 and 9 to sit on
// either side of the length at which a list is cut.
std::vector<SpbValue> numbers(int n) {
    std::vector<SpbValue> out;
    for (int i = 1; i <= n; ++i) out.emplace_back(qint64(i));
    return out;
}

// Each alternative a value can hold has its own text form. Bytes and data sets are described by
// their size, not their content, while lists show their elements, each formatted by the rule of
// its own kind, as in [0.5, s].
TEST(SparkplugProfile, FormatsEveryKindOfValue) {
    SpbDataSet set;
    set.columns = {QStringLiteral("a"), QStringLiteral("b")};
    // Two of the three rows are empty, yet the text is "3 × 2": the first number counts the rows
    // and the second the columns, whatever the rows hold.
    set.rows = {{SpbValue(qint64(1)), SpbValue(qint64(2))}, {}, {}};
    SpbTemplate definition;
    definition.isDefinition = true;
    definition.metrics = {named("x", 3, qint64(1))};
    SpbTemplate instance;
    instance.templateRef = QStringLiteral("Motor");
    instance.metrics = {named("x", 3, qint64(1)), named("y", 3, qint64(2))};
    // Has neither a reference nor the definition flag. Its text keeps the place of the missing
    // name, which is why two spaces follow "Template" in the expected row.
    SpbTemplate anonymous;
    // A list of eight is printed whole; from nine on, the first eight are followed by an ellipsis
    // and the total, so 9 appears there as the count and not as an element. The largest unsigned
    // value goes through ofUnsigned, since it does not fit a signed 64-bit integer and would print
    // as -1 there.
    const struct {
        SpbValue value;
        const char* text;
    } cases[] = {
        {SpbValue(), "\u2014"},
        {SpbValue(true), "true"},
        {SpbValue(false), "false"},
        {SpbValue(qint64(-42)), "-42"},
        {SpbValue::ofUnsigned(std::numeric_limits<quint64>::max()), "18446744073709551615"},
        {SpbValue(QStringLiteral("text")), "text"},
        {SpbValue(QByteArray("abc")), "3 bytes"},
        {SpbValue(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)), "2023-11-14T22:13:20.123Z"},
        {SpbValue(numbers(8)), "[1, 2, 3, 4, 5, 6, 7, 8]"},
        {SpbValue(numbers(9)), "[1, 2, 3, 4, 5, 6, 7, 8, \u2026 9 values]"},
        {SpbValue(std::vector<SpbValue>{}), "[]"},
        {SpbValue(std::vector<SpbValue>{SpbValue(0.5), SpbValue(QStringLiteral("s"))}), "[0.5, s]"},
        {SpbValue(set), "DataSet 3 \u00d7 2"},
        {SpbValue(definition), "Template definition (1 members)"},
        {SpbValue(instance), "Template Motor (2 members)"},
        {SpbValue(anonymous), "Template  (0 members)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SparkplugProfile::formatData(c.value), QString::fromUtf8(c.text));
    }
    // The null flag decides before the value is looked at. The metric still holds 2.5 while it
    // prints "null", and clearing the flag brings the number back, so formatValue must test the
    // flag itself and not rely on an empty value.
    SpbMetric nullMetric = named("n", 10, 2.5);
    nullMetric.isNull = true;
    EXPECT_EQ(SparkplugProfile::formatValue(nullMetric), QStringLiteral("null"));
    nullMetric.isNull = false;
    EXPECT_EQ(SparkplugProfile::formatValue(nullMetric), QStringLiteral("2.5"));
}

// A time is shown up to 8640000000000000 ms from the epoch, which falls in the year 275760 and
// needs a sign and six digits. One millisecond more is printed as the bare number with a note. The
// smallest 64-bit integer is included because negating it to test the range would overflow.
TEST(SparkplugProfile, FormatsTimestamps) {
    EXPECT_EQ(SparkplugProfile::formatTimestamp(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(SparkplugProfile::formatTimestamp(1700000000000), QStringLiteral("2023-11-14T22:13:20.000Z"));
    EXPECT_EQ(SparkplugProfile::formatTimestamp(8640000000000000), QStringLiteral("+275760-09-13T00:00:00.000Z"));
    EXPECT_EQ(SparkplugProfile::formatTimestamp(8640000000000001),
              QStringLiteral("8640000000000001 (not a time in milliseconds)"));
    EXPECT_EQ(SparkplugProfile::formatTimestamp(std::numeric_limits<qint64>::min()),
              QStringLiteral("-9223372036854775808 (not a time in milliseconds)"));
}

// The unit comes from the first property that has a known key and a text value. Keys are compared
// without regard to case, a number under a known key is passed over, and "units" is not a known
// key.
TEST(SparkplugProfile, FindsTheUnitOfAMetric) {
    const struct {
        const char* what;
        std::vector<std::tuple<QString, SpbValue>> properties;
        std::optional<QString> unit;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"engUnit", {{"engUnit", SpbValue(QStringLiteral("°C"))}}, QStringLiteral("°C")},
        {"unit in capitals", {{"UNIT", SpbValue(QStringLiteral("V"))}}, QStringLiteral("V")},
        {"engineeringUnits", {{"EngineeringUnits", SpbValue(QStringLiteral("bar"))}}, QStringLiteral("bar")},
        {"a number first", {{"Unit", SpbValue(qint64(5))}, {"engUnit", SpbValue(QStringLiteral("°C"))}}, QStringLiteral("°C")},
        {"the first text wins", {{"unit", SpbValue(QStringLiteral("A"))}, {"engUnit", SpbValue(QStringLiteral("B"))}}, QStringLiteral("A")},
        {"other keys", {{"units", SpbValue(QStringLiteral("x"))}, {"description", SpbValue(QStringLiteral("y"))}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpbMetric m = named("m", 10, 1.0);
        // Properties are added in the order of the row. The order matters: with unit=A before
        // engUnit=B the result is A, so the position in the set decides and not a ranking of the
        // keys.
        for (const auto& [key, value] : c.properties) m = withProperty(m, key, value);
        EXPECT_EQ(SparkplugProfile::unitOf(m), c.unit);
    }
    // Here the property set exists but has no entries, which must end in the same answer as having
    // no fitting property.
    SpbMetric empty = named("m", 10, 1.0);
    empty.properties = SpbPropertySet();
    EXPECT_EQ(SparkplugProfile::unitOf(empty), std::nullopt);
}

// bdSeq must be an integer that fits a signed 64-bit number, so the text "3" and the value 2^63
// both give nothing. When the name occurs twice the first metric counts, the opposite of the rule
// for aliases further down.
TEST(SparkplugProfile, ReadsBdSeqAndAliases) {
    EXPECT_EQ(SparkplugProfile::bdSeqOf(payload({named("bdSeq", 8, qint64(3))})), 3);
    EXPECT_EQ(SparkplugProfile::bdSeqOf(payload({named("bdSeq", 12, QStringLiteral("3"))})), std::nullopt);
    EXPECT_EQ(SparkplugProfile::bdSeqOf(payload({named("bdSeq", 8, SpbValue::ofUnsigned(quint64(1) << 63))})), std::nullopt);
    EXPECT_EQ(SparkplugProfile::bdSeqOf(payload({named("other", 8, qint64(3))})), std::nullopt);
    EXPECT_EQ(SparkplugProfile::bdSeqOf(payload({named("bdSeq", 8, qint64(1)), named("bdSeq", 8, qint64(2))})), 1);

    // The four metrics cover a repeated alias (1 on a and c), a metric without an alias (b), and
    // one with an alias but no name. b is left out of the map and the unnamed one is kept, hence
    // two entries.
    const SpbPayload p = payload({metric({"a", 1, 3, qint64(1)}), metric({"b", std::nullopt, 3, qint64(2)}),
                                  metric({"c", 1, 3, qint64(3)}), metric({std::nullopt, 2, 3, qint64(4)})});
    const auto aliases = SparkplugProfile::aliasesOf(p);
    ASSERT_EQ(aliases.size(), 2);
    EXPECT_EQ(aliases.value(1)->name, QStringLiteral("c"));  // the later one wins
    // The map holds pointers into the metrics of the payload it was built from, so it must not be
    // used after that payload is gone or its metrics have moved.
    EXPECT_EQ(aliases.value(2), &p.metrics[3]);
}

// A host state comes as a JSON object or as the plain text ONLINE or OFFLINE. JSON needs a true
// boolean under "online"; without one there is no interpretation. A timestamp that cannot be used
// is merely left out, and the state is still shown.
TEST(SparkplugProfile, InterpretsHostStates) {
    using Values = std::vector<std::pair<QString, QString>>;
    const struct {
        const char* what;
        ProtocolData data;
        // An empty summary means that interpret must return a null pointer for this row, and the
        // level and values are then not compared.
        std::optional<QString> summary;
        InterpretationLevel level;
        Values values;
    } cases[] = {
        {"JSON online", ordered_json::parse(R"({"online": true, "timestamp": 1700000000000})"), "Host h1 | ONLINE",
         InterpretationLevel::none,
         {{"Host id", "h1"}, {"State", "ONLINE"}, {"Timestamp", "2023-11-14T22:13:20.000Z"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON offline, fraction", ordered_json::parse(R"({"online": false, "timestamp": 1.5e12})"), "Host h1 | OFFLINE",
         InterpretationLevel::warning,
         {{"Host id", "h1"}, {"State", "OFFLINE"}, {"Timestamp", "2017-07-14T02:40:00.000Z"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON without timestamp", ordered_json::parse(R"({"online": true})"), "Host h1 | ONLINE", InterpretationLevel::none,
         {{"Host id", "h1"}, {"State", "ONLINE"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        // Beyond the 64-bit range: ignored, never cast.
        {"JSON timestamp 1e300", ordered_json::parse(R"({"online": true, "timestamp": 1e300})"), "Host h1 | ONLINE",
         InterpretationLevel::none, {{"Host id", "h1"}, {"State", "ONLINE"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON timestamp -1e300", ordered_json::parse(R"({"online": true, "timestamp": -1e300})"), "Host h1 | ONLINE",
         InterpretationLevel::none, {{"Host id", "h1"}, {"State", "ONLINE"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON timestamp 2^64", ordered_json::parse(R"({"online": true, "timestamp": 18446744073709551615})"),
         "Host h1 | ONLINE", InterpretationLevel::none,
         {{"Host id", "h1"}, {"State", "ONLINE"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON timestamp out of time range", ordered_json::parse(R"({"online": true, "timestamp": 9e15})"),
         "Host h1 | ONLINE", InterpretationLevel::none,
         {{"Host id", "h1"},
          {"State", "ONLINE"},
          {"Timestamp", "9000000000000000 (not a time in milliseconds)"},
          {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON timestamp a text", ordered_json::parse(R"({"online": true, "timestamp": "1"})"), "Host h1 | ONLINE",
         InterpretationLevel::none, {{"Host id", "h1"}, {"State", "ONLINE"}, {"Format", "JSON (Sparkplug 3.0)"}}},
        {"JSON online as a text", ordered_json::parse(R"({"online": "true"})"), std::nullopt, InterpretationLevel::none, {}},
        {"JSON array", ordered_json::parse(R"([true])"), std::nullopt, InterpretationLevel::none, {}},
        {"text ONLINE between blanks", QByteArray(" \n ONLINE \r\n"), "Host h1 | ONLINE", InterpretationLevel::none,
         {{"Host id", "h1"}, {"State", "ONLINE"}, {"Format", "Text (Sparkplug 2.2)"}}},
        {"text OFFLINE", QByteArray("OFFLINE"), "Host h1 | OFFLINE", InterpretationLevel::warning,
         {{"Host id", "h1"}, {"State", "OFFLINE"}, {"Format", "Text (Sparkplug 2.2)"}}},
        {"text in lower case", QByteArray("online"), std::nullopt, InterpretationLevel::none, {}},
        {"malformed UTF-8", QByteArray("\xff" "ONLINE"), std::nullopt, InterpretationLevel::none, {}},
    };
    // The older and the newer topic form must give the same result for each kind of data: the
    // format shown follows from the payload, not from the topic.
    for (const char* topicText : {"STATE/h1", "spBv1.0/STATE/h1"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(topicText) + ": " + c.what);
            const auto interpretation = profile()->interpret(topic(topicText), c.data);
            ASSERT_EQ(interpretation != nullptr, c.summary.has_value());
            if (!interpretation) continue;
            EXPECT_EQ(interpretation->version, QStringLiteral("B"));
            EXPECT_EQ(interpretation->summary, *c.summary);
            EXPECT_EQ(interpretation->level, c.level);
            EXPECT_TRUE(interpretation->chartValues.empty());
            ASSERT_EQ(interpretation->sections.size(), 1u);
            const auto& section = keyValues(*interpretation);
            EXPECT_EQ(section.id, QStringLiteral("state"));
            EXPECT_EQ(section.title, QStringLiteral("Host application"));
            Values expected;
            for (const auto& [l, v] : c.values) expected.emplace_back(l, v);
            EXPECT_EQ(labelsAndValues(section), expected);
            for (const auto& v : section.values) {
                // The level of the whole interpretation is repeated on the State line alone, so an
                // offline host marks that line as a warning and leaves its id and timestamp
                // unmarked.
                EXPECT_EQ(v.level, v.label == "State" ? c.level : InterpretationLevel::none);
                EXPECT_FALSE(v.action);
            }
        }
    }
}

// Pointer equality proves that nothing was decoded again; equal contents alone would also hold
// after a second decoding.
TEST(SparkplugProfile, DecodesAPayloadOncePerBuffer) {
    const QByteArray bytes = SparkplugWriter::write(payload({named("a", 10, 1.5)}, 1));
    const ProtocolData first = data(bytes);
    const auto once = SparkplugProfile::payloadOf(first);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->metrics.at(0).value, SpbValue(1.5));
    // The same buffer (its memo travels with every copy) is not decoded again.
    const ProtocolData sameBuffer = first;
    EXPECT_EQ(SparkplugProfile::payloadOf(sameBuffer).get(), once.get());
    // An equal copy in a new buffer is another payload.
    const ProtocolData copy = data(QByteArray(bytes.constData(), bytes.size()));
    const auto again = SparkplugProfile::payloadOf(copy);
    ASSERT_TRUE(again);
    // Building a QByteArray from a pointer and a size copies the bytes, so this message has its
    // own buffer and memo. The results are therefore two objects, and the next line checks that
    // their contents agree.
    EXPECT_NE(again.get(), once.get());
    EXPECT_EQ(*again, *once);
    // Bytes without a memo are decoded on every call.
    EXPECT_NE(SparkplugProfile::payloadOf(bytes).get(), SparkplugProfile::payloadOf(bytes).get());
    // JSON is no Sparkplug payload.
    EXPECT_FALSE(SparkplugProfile::payloadOf(ProtocolData(ordered_json::object())));
}

// Guards against a cache that outlives its messages, which would let memory grow with the traffic.
// The payload must belong to the memo and the memo to the message, with no other owner left
// behind.
TEST(SparkplugProfile, TheCachedPayloadGoesWithItsMessage) {
    // Weak pointers watch both objects without keeping them alive; a shared pointer here would
    // make the final checks fail.
    std::weak_ptr<SpbPayload> cached;
    std::weak_ptr<PayloadMemo> memo;
    {
        // A received message holds its bytes and their memo; dropping it
        // drops both, and with them the decoded payload.
        auto message = std::make_unique<ProtocolData>(data(payload({named("a", 10, 1.5)})));
        memo = message->memo();
        // The shared pointer that payloadOf returns dies at the end of this statement. If the
        // payload is still there on the next line, the memo must be what holds it.
        cached = SparkplugProfile::payloadOf(*message);
        ASSERT_FALSE(cached.expired());
        EXPECT_EQ(SparkplugProfile::payloadOf(*message), cached.lock());
    }
    EXPECT_TRUE(memo.expired());
    EXPECT_TRUE(cached.expired());
}

// The first byte of the JSON text is 0x7B, which as a field key means field 15 with wire type 3,
// and that is where the decoding stops. The second call must fail just like the first, and
// interpret must still be able to give the reason after those failures. On a data topic an
// undecodable payload yields an error interpretation, not a null one.
TEST(SparkplugProfile, RemembersThatAPayloadIsNotReadable) {
    const ProtocolData message = data(QByteArray("{\"a\": 1}"));
    EXPECT_FALSE(SparkplugProfile::payloadOf(message));
    EXPECT_FALSE(SparkplugProfile::payloadOf(message));
    const auto interpretation = profile()->interpret(topic("spBv1.0/G/NDATA/N"), message);
    ASSERT_TRUE(interpretation);
    EXPECT_EQ(interpretation->summary, QStringLiteral("Not a Sparkplug B payload: Sparkplug payload has an unknown wire type 3"));
    EXPECT_EQ(interpretation->level, InterpretationLevel::error);
    const auto& section = keyValues(*interpretation);
    EXPECT_EQ(section.id, QStringLiteral("payload"));
    EXPECT_EQ(section.title, QStringLiteral("Payload"));
    ASSERT_EQ(section.values.size(), 2u);
    EXPECT_EQ(section.values[0].label, QStringLiteral("Error"));
    EXPECT_EQ(section.values[0].value, QStringLiteral("Sparkplug payload has an unknown wire type 3"));
    EXPECT_EQ(section.values[0].level, InterpretationLevel::error);
    EXPECT_EQ(section.values[1].label, QStringLiteral("Size"));
    EXPECT_EQ(section.values[1].value, QStringLiteral("8 bytes"));
    EXPECT_EQ(section.values[1].level, InterpretationLevel::none);
    // JSON on a data topic is nothing the profile shows.
    EXPECT_FALSE(profile()->interpret(topic("spBv1.0/G/NDATA/N"), ProtocolData(ordered_json::parse(R"({"a": 1})"))));
}

// --- compressed payloads

QString pythonCompressor() {
    // The fixed path is tried first, then the search path. Each candidate has to import both
    // modules and exit with 0; one that does not start, crashes or runs longer than 20 seconds is
    // passed over. An empty string means that none was found, and the calling test then skips
    // itself.
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import gzip, zlib")});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) return candidate;
    }
    return {};
}

// The bytes compressed by Python's gzip or zlib module.
QByteArray pythonCompress(const QString& python, const char* module, const QByteArray& input) {
    QProcess process;
    // arg() replaces every %1, so the one module name fills both the import and the call.
    process.start(python, {QStringLiteral("-c"), QStringLiteral("import sys, %1; sys.stdout.buffer.write(%1.compress(sys.stdin.buffer.read()))")
                                                     .arg(QString::fromLatin1(module))});
    process.write(input);
    // The script reads its input to the end before it writes. Without closing the channel it would
    // wait for more, and the wait below would run into its time limit.
    process.closeWriteChannel();
    // An empty result stands for failure. It cannot be confused with success, since gzip and zlib
    // output has a header even for empty input.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) return {};
    return process.readAllStandardOutput();
}

// Builds the wrapper of a compressed payload: the marker uuid, the packed bytes as body and, if
// wanted, a metric that names the algorithm. Its seq 99 and timestamp 5 differ from those of the
// inner payload, so any outer field that leaks into the result shows up in a comparison.
QByteArray compressed(const QByteArray& body, std::optional<QString> algorithm) {
    SpbPayload outer;
    if (algorithm) outer.metrics = {named("algorithm", 12, *algorithm)};
    outer.uuid = SparkplugProfile::kCompressedUuid;
    outer.body = body;
    outer.seq = 99;
    outer.timestamp = 5;
    return SparkplugWriter::write(outer);
}

// The packing is recognised from the bytes, not from the label: a zlib body labelled GZIP still
// unpacks. The label is what gets reported when there is one; without it the format that was found
// is named instead.
TEST(SparkplugProfile, UnpacksCompressedPayloadsMadeByPython) {
    const QString python = pythonCompressor();
    if (python.isEmpty()) GTEST_SKIP() << "python3 is missing";
    const SpbPayload inner = payload({named("Temp", 10, 21.5), named("On", 11, true)}, 4, 1700000000000);
    const QByteArray innerBytes = SparkplugWriter::write(inner);
    const QByteArray gzipped = pythonCompress(python, "gzip", innerBytes);
    const QByteArray zlibbed = pythonCompress(python, "zlib", innerBytes);
    ASSERT_FALSE(gzipped.isEmpty());
    ASSERT_FALSE(zlibbed.isEmpty());
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QString> label;
    } cases[] = {
        {"gzip labelled GZIP", compressed(gzipped, QStringLiteral("GZIP")), QStringLiteral("GZIP")},
        {"zlib labelled DEFLATE", compressed(zlibbed, QStringLiteral("DEFLATE")), QStringLiteral("DEFLATE")},
        {"zlib labelled GZIP", compressed(zlibbed, QStringLiteral("GZIP")), QStringLiteral("GZIP")},
        {"gzip without a label", compressed(gzipped, std::nullopt), QStringLiteral("GZIP")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProtocolData message = data(c.bytes);
        const auto unpacked = SparkplugProfile::payloadOf(message);
        ASSERT_TRUE(unpacked);
        // The expected payload is the inner one plus the compression name, which the unpacking
        // adds and the inner bytes do not contain.
        SpbPayload expected = inner;
        expected.compression = c.label;
        EXPECT_EQ(*unpacked, expected);  // the outer metrics, seq and timestamp are gone
        const auto interpretation = profile()->interpret(topic("spBv1.0/G/NDATA/N"), message);
        ASSERT_TRUE(interpretation);
        const auto header = labelsAndValues(keyValues(*interpretation));
        // Searches for the line instead of fixing its position, so other header lines may be added
        // or moved without breaking this test.
        EXPECT_NE(std::find(header.begin(), header.end(), std::pair<QString, QString>("Compression", *c.label)), header.end());
        EXPECT_EQ(interpretation->summary, QStringLiteral("N | Temp = 21.5, On = true | seq 4"));
    }
}

// A DEFLATE label does not help a body that has neither header. The error text puts "compressed
// body" before the cause, which tells a reader that the wrapper itself was decoded.
TEST(SparkplugProfile, ABodyThatIsNeitherGzipNorZlibIsNotReadable) {
    const ProtocolData message = data(compressed(QByteArray("plain words"), QStringLiteral("DEFLATE")));
    EXPECT_FALSE(SparkplugProfile::payloadOf(message));
    const auto interpretation = profile()->interpret(topic("spBv1.0/G/NDATA/N"), message);
    ASSERT_TRUE(interpretation);
    // The outer payload reads: the fault lies in its body.
    EXPECT_EQ(interpretation->summary,
              QStringLiteral("Not a Sparkplug B payload: Sparkplug payload's compressed body: The payload is no gzip or zlib data"));
    EXPECT_EQ(interpretation->level, InterpretationLevel::error);
}

// The marker uuid alone does not start an unpacking; there must be a body as well. The payload
// then comes back complete, with its uuid, metrics and seq, and no compression is reported.
TEST(SparkplugProfile, AMarkedPayloadWithoutABodyIsTakenAsItIs) {
    SpbPayload marked = payload({named("a", 3, qint64(1))}, 2);
    marked.uuid = SparkplugProfile::kCompressedUuid;
    const auto read = SparkplugProfile::payloadOf(data(marked));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, marked);
    EXPECT_FALSE(read->compression);
}

// A gzip body of `mebibytes` MiB of zeros, about 1 KiB per MiB: the
// deflate stream of one flushed MiB is repeated (each full flush starts a
// stream part that needs nothing before it).
QByteArray zeroBomb(int mebibytes) {
    // Clearing the struct leaves the allocator pointers null, which makes zlib use its own. The 16
    // added to the window bits asks for a gzip header and trailer instead of those of zlib.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    // Twice the size of one input block, so each call can take its whole block and finish the
    // flush at once; the lambda calls deflate a single time and does not loop for more output.
    std::vector<unsigned char> out(1 << 21);
    auto chunk = [&](int flush, bool withInput) {
        zs.next_in = zeros.data();
        zs.avail_in = withInput ? uInt(zeros.size()) : 0;
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        deflate(&zs, flush);
        // The bytes are copied out, because the next call writes over the same buffer.
        return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - zs.avail_out));
    };
    QByteArray bomb = chunk(Z_FULL_FLUSH, true);  // with the gzip header
    const QByteArray repeated = chunk(Z_FULL_FLUSH, true);
    bomb.reserve(bomb.size() + repeated.size() * mebibytes + 64);
    // Starts at 1 because the first chunk already holds one MiB: for 4096 MiB the repeated part is
    // appended 4095 times. zlib itself compresses just two blocks, which keeps building the body
    // fast.
    for (int i = 1; i < mebibytes; ++i) bomb += repeated;
    bomb += chunk(Z_FINISH, false);  // its trailer counts 2 MiB: never reached
    deflateEnd(&zs);
    return bomb;
}

using test_support::peakResidentKiB;

// A few MiB of input stand for 4 GiB of output. The limit must act while inflating, since checking
// the size afterwards would come too late for the memory.
TEST(SparkplugProfile, ADecompressionBombIsNotReadableAndStopsAtTheCap) {
    const QByteArray body = zeroBomb(4 * 1024);  // 4 GiB of zeros
    ASSERT_LT(body.size(), 8 * 1024 * 1024);
    const QByteArray bytes = compressed(body, QStringLiteral("GZIP"));
    // Measured after the body and its wrapper are built, so that their memory does not count
    // towards the growth checked at the end, which may be at most 192 MiB.
    const long before = peakResidentKiB();
    const ProtocolData message = data(bytes);
    EXPECT_FALSE(SparkplugProfile::payloadOf(message));
    const auto interpretation = profile()->interpret(topic("spBv1.0/G/NDATA/N"), message);
    ASSERT_TRUE(interpretation);
    EXPECT_EQ(interpretation->summary, QStringLiteral("Not a Sparkplug B payload: Sparkplug payload's compressed body: "
                                                      "The decompressed data is larger than 64 MiB"));
    // Inflating stopped at the 64 MiB cap: the peak grew by a few times it at most, not by gibibytes.
    EXPECT_LT(peakResidentKiB() - before, 3 * 64 * 1024);
}

}  // namespace sparkplug_profile_test
