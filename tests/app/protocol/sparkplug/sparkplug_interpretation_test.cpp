/*
 * Checks what the Sparkplug profile shows for a message: a summary line, a level, sections and
 * chart values. Tests build a payload with the fixture helpers, interpret it under a topic and
 * read the sections back through header and metricsTable, which check the fixed ids and columns as
 * well. A Context holds the last message of a topic; births found there give metrics sent by alias
 * their names, types and units. The last test sets summarize against interpret and demands the
 * same line and level from both.
 */
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "tests/app/protocol/sparkplug/spb_fixtures.h"
#include "tests/support/sparkplug_bomb.h"

#include <gtest/gtest.h>

namespace sparkplug_interpretation_test {

using namespace spb_test;

using Pairs = std::vector<std::pair<QString, QString>>;
using Cells = std::vector<QString>;

// Remembers which topics the builder asked for.
class RecordingContext : public Context {
public:
    // Records the topic before looking it up, so a question that finds no message counts as well.
    std::optional<ProtocolData> lastData(const QString& topic) const override {
        asked.push_back(topic);
        return Context::lastData(topic);
    }
    // Mutable because lastData is const, as the base class demands, and still has to add to the
    // list.
    mutable std::vector<QString> asked;
};

// Without a context given, no birth is known. The ProtocolData made here is gone after the call,
// so a test that wants to see what is cached on it has to keep its own and call the profile
// directly.
std::shared_ptr<const Interpretation> interpret(const char* topicText, const SpbPayload& p,
                                                const InterpretationContext& context = NoContext::instance()) {
    return profile()->interpret(topic(topicText), data(p), context);
}

// Flattens the first section into label and value pairs in their order, leaving out levels and
// actions. at and std::get throw if the section is absent or of another kind, which fails the
// test.
Pairs header(const Interpretation& interpretation) {
    const auto& section = std::get<KeyValueSection>(interpretation.sections.at(0));
    EXPECT_EQ(section.id, QStringLiteral("header"));
    EXPECT_EQ(section.title, QStringLiteral("Header"));
    Pairs out;
    for (const auto& v : section.values) out.emplace_back(v.label, v.value);
    return out;
}

// The metrics table comes last, after the sections of data sets and templates. The reference
// points into the interpretation, which must outlive it and have at least one section.
const TableSection& metricsTable(const Interpretation& interpretation) {
    const auto& table = std::get<TableSection>(interpretation.sections.back());
    EXPECT_EQ(table.id, QStringLiteral("metrics"));
    EXPECT_EQ(table.columns, (Cells{"Name", "Alias", "Type", "Value", "Details"}));
    return table;
}

// With no birth to resolve the aliases, the label falls back to "alias 1", the type cell stays
// empty and the value is shown as it came, 255.
TEST(SparkplugInterpretation, MetricsByAliasWithoutTheirBirth) {
    const SpbPayload ndata = payload({metric({std::nullopt, 1, std::nullopt, qint64(255)}),
                                      metric({std::nullopt, 2, std::nullopt, qint64(20)}),
                                      metric({std::nullopt, 3, std::nullopt, qint64(30)})},
                                     5);
    const auto interpretation = interpret("spBv1.0/G/NDATA/N", ndata);
    ASSERT_TRUE(interpretation);
    EXPECT_EQ(interpretation->summary, QStringLiteral("N | alias 1 = 255, alias 2 = 20, alias 3 = 30 | seq 5"));
    EXPECT_EQ(interpretation->level, InterpretationLevel::none);
    const auto& head = std::get<KeyValueSection>(interpretation->sections.at(0));
    const InterpretedValue& last = head.values.back();
    EXPECT_EQ(last.label, QStringLiteral("Metric names"));
    EXPECT_EQ(last.value, QStringLiteral("No NBIRTH received yet, metrics are shown by alias"));
    // The warning belongs to this row alone: the interpretation as a whole stays at level none.
    EXPECT_EQ(last.level, InterpretationLevel::warning);
    EXPECT_EQ(last.action, QStringLiteral("sparkplug.rebirth"));
    const auto& table = metricsTable(*interpretation);
    EXPECT_EQ(table.title, QStringLiteral("Metrics (3)"));
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].cells, (Cells{"alias 1", "1", "", "255", ""}));
    // The chart uses the same fallback label as the table.
    EXPECT_EQ(interpretation->chartValues.at(0), (std::pair<QString, double>("alias 1", 255.0)));

    // A device message without its DBIRTH names that birth.
    const auto device = interpret("spBv1.0/G/DDATA/N/D", ndata);
    EXPECT_EQ(std::get<KeyValueSection>(device->sections.at(0)).values.back().value,
              QStringLiteral("No DBIRTH received yet, metrics are shown by alias"));
}

// Follows one metric sent as alias 1 through its birth, from which it takes the name Temp, the
// type Int8 and the unit.
TEST(SparkplugInterpretation, MetricsByAliasAfterTheirBirthAreNamedTypedAndRetyped) {
    Context context;
    const SpbPayload nbirth = payload({named("bdSeq", 8, qint64(0)),
                                       withProperty(metric({"Temp", 1, 1, qint64(20)}), "engUnit", QStringLiteral("°C"))},
                                      0);
    context.set("spBv1.0/G/NBIRTH/N", data(nbirth));
    // Alias 1 comes without a type: written as a long value 255, which the
    // birth's Int8 reads as -1.
    const ProtocolData ndata = data(payload({metric({std::nullopt, 1, std::nullopt, qint64(255)})}, 1));
    const auto interpretation = profile()->interpret(topic("spBv1.0/G/NDATA/N"), ndata, context);
    ASSERT_TRUE(interpretation);
    // The header row that warns about metrics shown by alias must be gone once the birth is known.
    for (const auto& [label, value] : header(*interpretation)) EXPECT_NE(label, QStringLiteral("Metric names"));
    const auto& table = metricsTable(*interpretation);
    ASSERT_EQ(table.rows.size(), 1u);
    // The 255 is read as a signed 8-bit number, 255 - 256 = -1, and the unit comes from the
    // birth's engUnit property, since the message itself has none.
    EXPECT_EQ(table.rows[0].cells, (Cells{"Temp", "1", "Int8", "-1 °C", ""}));
    EXPECT_EQ(interpretation->chartValues, (std::vector<std::pair<QString, double>>{{"Temp", -1.0}}));
    EXPECT_EQ(interpretation->summary, QStringLiteral("N | Temp = -1 °C | seq 1"));
    // The cached payload was re-typed in place: every later reader sees it.
    const auto cached = SparkplugProfile::payloadOf(ndata);
    EXPECT_EQ(cached->metrics.at(0).value, SpbValue(qint64(-1)));
    // The name and type stay with the birth: the cached metric gets the converted value but still
    // has no datatype, as it was sent.
    EXPECT_FALSE(cached->metrics.at(0).datatype);
}

// Data and command messages ask for the birth at their own level, node or device. Births and
// deaths ask for nothing, even with a metric that has an alias and no name.
TEST(SparkplugInterpretation, LooksUpTheBirthOfTheNodeOrTheDevice) {
    const struct {
        const char* topic;
        std::vector<QString> asked;
    } cases[] = {
        {"spBv1.0/G/NDATA/N", {"spBv1.0/G/NBIRTH/N"}},
        {"spBv1.0/G/NCMD/N", {"spBv1.0/G/NBIRTH/N"}},
        {"spBv1.0/G/DDATA/N/D", {"spBv1.0/G/DBIRTH/N/D"}},
        {"spBv1.0/G/DCMD/N/D", {"spBv1.0/G/DBIRTH/N/D"}},
        {"spBv1.0/G/NBIRTH/N", {}},
        {"spBv1.0/G/NDEATH/N", {}},
        {"spBv1.0/G/DBIRTH/N/D", {}},
        {"spBv1.0/G/DDEATH/N/D", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        RecordingContext context;
        ASSERT_TRUE(interpret(c.topic, payload({metric({std::nullopt, 1, std::nullopt, qint64(1)})}), context));
        // Comparing the whole list also shows that the birth is asked for once, not once more for
        // the table or the summary.
        EXPECT_EQ(context.asked, c.asked);
    }
}

// The parts differ by verb. bdSeq appears for NBIRTH and NDEATH but not for DBIRTH, the sequence
// number is left out of NDEATH and of commands, and both kinds of death have the level warning.
TEST(SparkplugInterpretation, SummariesPerVerb) {
    // The sequence number 0 must show as "seq 0", since zero is a value and not an absent number.
    const SpbPayload two = payload({named("bdSeq", 8, qint64(3)), named("Temp", 10, 21.5)}, 0);
    const SpbPayload one = payload({withProperty(named("Temp", 10, 21.5), "unit", QStringLiteral("°C"))}, 7);
    // Has a sequence number on purpose: DDEATH shows "seq 8" for this payload, while NDEATH and
    // DCMD must leave it out.
    const SpbPayload none = payload({}, 8);
    const struct {
        const char* topic;
        SpbPayload payload;
        const char* summary;
        InterpretationLevel level;
    } cases[] = {
        {"spBv1.0/G/NBIRTH/N", two, "BIRTH | edge node N | 2 metrics | bdSeq 3 | seq 0", InterpretationLevel::none},
        {"spBv1.0/G/NBIRTH/N", payload({named("a", 3, qint64(1))}), "BIRTH | edge node N | 1 metric", InterpretationLevel::none},
        {"spBv1.0/G/DBIRTH/N/D", two, "BIRTH | device D on N | 2 metrics | seq 0", InterpretationLevel::none},
        {"spBv1.0/G/NDEATH/N", two, "DEATH | edge node N | bdSeq 3", InterpretationLevel::warning},
        {"spBv1.0/G/NDEATH/N", none, "DEATH | edge node N", InterpretationLevel::warning},
        {"spBv1.0/G/DDEATH/N/D", none, "DEATH | device D on N | seq 8", InterpretationLevel::warning},
        {"spBv1.0/G/NCMD/N", one, "COMMAND to N | Temp = 21.5 °C", InterpretationLevel::none},
        {"spBv1.0/G/DCMD/N/D", none, "COMMAND to D | no metrics", InterpretationLevel::none},
        {"spBv1.0/G/NDATA/N", none, "N | no metrics | seq 8", InterpretationLevel::none},
        {"spBv1.0/G/DDATA/N/D", one, "D | Temp = 21.5 °C | seq 7", InterpretationLevel::none},
        {"spBv1.0/G/NDATA/N", payload({}, std::nullopt), "N | no metrics", InterpretationLevel::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        const auto interpretation = interpret(c.topic, c.payload);
        ASSERT_TRUE(interpretation);
        EXPECT_EQ(interpretation->version, QStringLiteral("B"));
        EXPECT_EQ(interpretation->summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(interpretation->level, c.level);
    }
}

TEST(SparkplugInterpretation, AHeaderWithEveryValue) {
    SpbPayload p = payload({named("bdSeq", 8, qint64(3))}, 9, 1700000000000);
    // The uuid is not the one that marks a compressed payload, so the body is not inflated but
    // listed by its size.
    p.uuid = QStringLiteral("u-1");
    p.body = QByteArray("12345");
    const auto interpretation = interpret("spBv1.0/G/DDATA/N/D", p);
    EXPECT_EQ(header(*interpretation), (Pairs{{"Message type", "DDATA (changed metrics of the device)"},
                                              {"Group", "G"},
                                              {"Edge node", "N"},
                                              {"Device", "D"},
                                              {"Timestamp", "2023-11-14T22:13:20.000Z"},
                                              {"Sequence number", "9"},
                                              {"Birth/death sequence (bdSeq)", "3"},
                                              {"UUID", "u-1"},
                                              {"Body", "5 bytes"}}));
    // Values that are absent get no row at all instead of an empty one, and a node's topic has no
    // Device row.
    const auto bare = interpret("spBv1.0/G/NDATA/N", payload({}, std::nullopt, std::nullopt));
    EXPECT_EQ(header(*bare),
              (Pairs{{"Message type", "NDATA (changed metrics of the edge node)"}, {"Group", "G"}, {"Edge node", "N"}}));
    EXPECT_EQ(bare->sections.size(), 1u);  // no metrics table
    // Without metrics there is nothing to chart, and the header remains as the one section.
    EXPECT_TRUE(bare->chartValues.empty());
}

TEST(SparkplugInterpretation, FiveHundredMetricsAtMost) {
    std::vector<SpbMetric> metrics;
    // 501 is one more than the table takes, so m500 is the one that falls out of both table and
    // chart.
    for (int i = 0; i < 501; ++i) metrics.push_back(named(QStringLiteral("m%1").arg(i), 3, qint64(i)));
    const auto interpretation = interpret("spBv1.0/G/NDATA/N", payload(metrics));
    const auto& table = metricsTable(*interpretation);
    EXPECT_EQ(table.title, QStringLiteral("Metrics (first 500 of 501)"));
    EXPECT_EQ(table.rows.size(), 500u);
    EXPECT_EQ(interpretation->chartValues.size(), 500u);
    // The summary counts all metrics, not the 500 shown: three are listed and 501 - 3 = 498 are
    // left.
    EXPECT_EQ(interpretation->summary, QStringLiteral("N | m0 = 0, m1 = 1, m2 = 2, \u2026 (+498)"));
    // A birth's summary gives the full count too, so the limit applies to what is listed and not
    // to what is counted.
    const auto birth = interpret("spBv1.0/G/NBIRTH/N", payload(metrics));
    EXPECT_EQ(birth->summary, QStringLiteral("BIRTH | edge node N | 501 metrics"));
}

// Sends eleven metrics, each with its own peculiarity, through the table and the chart. The rows
// keep the order of the payload, so expected[i] belongs to the metric at position i.
TEST(SparkplugInterpretation, RowsDetailsAndChartValues) {
    // Historical metrics are marked in the details, muted in the table and kept out of the chart,
    // even with a plain number as here.
    SpbMetric historical = named("old", 10, 1.5);
    historical.isHistorical = true;
    SpbMetric transient = named("fleeting", 11, false);
    transient.isTransient = true;
    // One second after 1700000000000. A metric's own time is listed before the word transient;
    // compare sameTime below, whose time is not listed.
    transient.timestamp = 1700000001000;
    // The value 2.0 is set but must not appear: the null flag wins, the cell reads "null" and the
    // chart leaves the metric out.
    SpbMetric nullMetric = named("missing", 10, 2.0);
    nullMetric.isNull = true;
    // engUnit is joined to the value and not repeated in the details, where an ordinary property
    // such as min appears as "min=0".
    SpbMetric unit = withProperty(withProperty(named("Pressure", 10, 2.5), "engUnit", QStringLiteral("bar")), "min",
                                  qint64(0), 3);
    // A second unit property after engUnit. The expected row shows "2.5 bar", and psi appears
    // neither in the value nor in the details.
    unit = withProperty(unit, "Unit", QStringLiteral("psi"));
    SpbMetric file = named("doc", 18, QByteArray("abcd"));
    // Metadata starts out empty, and just the two fields set here reach the details. The bytes
    // themselves are shown as a size.
    file.metadata = SpbMetaData{};
    file.metadata->contentType = QStringLiteral("text/plain");
    file.metadata->fileName = QStringLiteral("a.txt");
    SpbMetric sameTime = named("same", 3, qint64(7));
    sameTime.timestamp = 1700000000000;
    SpbMetric nullProperty = named("np", 12, QStringLiteral("x"));
    nullProperty = withProperty(nullProperty, "note", QStringLiteral("gone"));
    // Relies on withProperty having inserted the entry just before, since neither the optional nor
    // the result of find is checked. The stored text "gone" must then give way to "note=null".
    nullProperty.properties->entries.find(QStringLiteral("note"))->isNull = true;
    // The remaining metrics are edge cases: an unsigned value beyond qint64, a NaN, the unknown
    // type 99, shown by its number, and a metric with neither name, alias nor type, whose label
    // stays empty.
    const SpbPayload p = payload({historical, transient, nullMetric, unit, file, sameTime, nullProperty,
                                  named("big", 8, SpbValue::ofUnsigned(quint64(1) << 63)), named("nan", 10, std::nan("")),
                                  named("odd", 99, qint64(1)), metric({std::nullopt, std::nullopt, std::nullopt, qint64(2)})});
    const auto interpretation = interpret("spBv1.0/G/NBIRTH/N", p);
    const auto& table = metricsTable(*interpretation);
    ASSERT_EQ(table.rows.size(), 11u);
    const std::vector<Cells> expected = {
        {"old", "", "Double", "1.5", "historical"},
        {"fleeting", "", "Boolean", "false", "2023-11-14T22:13:21.000Z, transient"},
        {"missing", "", "Double", "null", ""},
        {"Pressure", "", "Double", "2.5 bar", "min=0"},
        {"doc", "", "File", "4 bytes", "text/plain, a.txt"},
        {"same", "", "Int32", "7", ""},
        {"np", "", "String", "x", "note=null"},
        {"big", "", "UInt64", "9223372036854775808", ""},
        {"nan", "", "Double", "NaN", ""},
        {"odd", "", "99", "1", ""},
        {"", "", "", "2", ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.rows[i].cells, expected[i]);
        // The historical metric comes first, so the row at index 0 is the one that must be muted.
        EXPECT_EQ(table.rows[i].muted, i == 0);
        EXPECT_EQ(table.rows[i].level, InterpretationLevel::none);
    }
    // Numbers and booleans are charted, false as 0.0. The historical, null and NaN metrics are
    // left out, and so are the file and the string; a label may be empty. 2^63 is a power of two,
    // so a double holds it exactly.
    EXPECT_EQ(interpretation->chartValues, (std::vector<std::pair<QString, double>>{{"fleeting", 0.0},
                                                                                      {"Pressure", 2.5},
                                                                                      {"same", 7.0},
                                                                                      {"big", 9223372036854775808.0},
                                                                                      {"odd", 1.0},
                                                                                      {"", 2.0}}));
}

// "a" comes with 1.0 and again with 3.0: the later value takes over the earlier entry, so "a"
// stays ahead of "b" and does not appear twice. The boolean is charted as 1.0.
TEST(SparkplugInterpretation, ALaterMetricOfTheSameNameReplacesItsChartValueInPlace) {
    const auto interpretation =
        interpret("spBv1.0/G/NDATA/N", payload({named("a", 10, 1.0), named("b", 11, true), named("a", 10, 3.0)}));
    EXPECT_EQ(interpretation->chartValues, (std::vector<std::pair<QString, double>>{{"a", 3.0}, {"b", 1.0}}));
}

// Each data set or template gets a section between the header and the metrics table, in the order
// of the payload. The plain metric Temp lies between two of them and gets none.
TEST(SparkplugInterpretation, DataSetsAndTemplatesGetSectionsOfTheirOwn) {
    SpbDataSet table;
    table.columns = {QStringLiteral("x"), QStringLiteral("y")};
    table.types = {3, 12};
    table.rows = {{SpbValue(qint64(1)), SpbValue(QStringLiteral("one"))}, {SpbValue(qint64(2)), SpbValue(QStringLiteral("two"))}};
    // The two empty data sets differ: with columns but no rows there is still a table with a
    // heading, while without columns there is nothing to head and a key and value section says so.
    SpbDataSet emptyRows;
    emptyRows.columns = {QStringLiteral("x"), QStringLiteral("y")};
    emptyRows.types = {3, 3};
    SpbDataSet noColumns;
    SpbTemplate motor;
    // Names the definition this template belongs to; it shows in brackets in the section's title
    // and in the value cell of the metrics table.
    motor.templateRef = QStringLiteral("Motor");
    motor.metrics = {named("rpm", 3, qint64(1200)), named("on", 11, true)};
    SpbParameter parameter;
    parameter.name = QStringLiteral("max");
    parameter.type = 3;
    parameter.value = qint64(3000);
    // Left without name, type or value, to show the fallbacks: "null (parameter)", an empty type
    // and a dash.
    SpbParameter unnamed;
    motor.parameters = {parameter, unnamed};
    const auto interpretation =
        interpret("spBv1.0/G/NBIRTH/N", payload({named("table", 16, table), named("Temp", 10, 1.0), named("empty", 16, emptyRows),
                                                 named("none", 16, noColumns), named("m1", 19, motor)}));
    // One header, three data sets, one template and the metrics table.
    ASSERT_EQ(interpretation->sections.size(), 6u);
    const auto& first = std::get<TableSection>(interpretation->sections[1]);
    EXPECT_EQ(first.id, QStringLiteral("dataset:table"));
    EXPECT_EQ(first.title, QStringLiteral("DataSet table"));
    EXPECT_EQ(first.columns, (Cells{"x", "y"}));
    ASSERT_EQ(first.rows.size(), 2u);
    EXPECT_EQ(first.rows[1].cells, (Cells{"2", "two"}));
    const auto& second = std::get<TableSection>(interpretation->sections[2]);
    EXPECT_EQ(second.id, QStringLiteral("dataset:empty"));
    EXPECT_EQ(second.columns, (Cells{"x", "y"}));
    EXPECT_TRUE(second.rows.empty());
    const auto& third = std::get<KeyValueSection>(interpretation->sections[3]);
    EXPECT_EQ(third.id, QStringLiteral("dataset:none"));
    EXPECT_EQ(third.title, QStringLiteral("DataSet none"));
    ASSERT_EQ(third.values.size(), 2u);
    EXPECT_EQ(third.values[0].label, QStringLiteral("Columns"));
    EXPECT_EQ(third.values[0].value, QStringLiteral("none"));
    EXPECT_EQ(third.values[1].label, QStringLiteral("Rows"));
    EXPECT_EQ(third.values[1].value, QStringLiteral("0"));
    const auto& fourth = std::get<TableSection>(interpretation->sections[4]);
    EXPECT_EQ(fourth.id, QStringLiteral("template:m1"));
    EXPECT_EQ(fourth.title, QStringLiteral("Template m1 (Motor)"));
    EXPECT_EQ(fourth.columns, (Cells{"Member", "Type", "Value"}));
    // The members come first, then the parameters, which are muted and marked in their name so
    // that they cannot be taken for members.
    ASSERT_EQ(fourth.rows.size(), 4u);
    EXPECT_EQ(fourth.rows[0].cells, (Cells{"rpm", "Int32", "1200"}));
    EXPECT_EQ(fourth.rows[1].cells, (Cells{"on", "Boolean", "true"}));
    EXPECT_EQ(fourth.rows[2].cells, (Cells{"max (parameter)", "Int32", "3000"}));
    EXPECT_TRUE(fourth.rows[2].muted);
    EXPECT_EQ(fourth.rows[3].cells, (Cells{"null (parameter)", "", "\u2014"}));
    EXPECT_FALSE(fourth.rows[0].muted);
    const auto& rows = metricsTable(*interpretation).rows;
    EXPECT_EQ(rows[0].cells[3], QStringLiteral("DataSet 2 \u00d7 2"));
    // Counts the two metrics of the template and not its two parameters, although its own section
    // has four rows.
    EXPECT_EQ(rows[4].cells[3], QStringLiteral("Template Motor (2 members)"));
    // Data sets and templates have no single number to chart, so just Temp remains.
    EXPECT_EQ(interpretation->chartValues, (std::vector<std::pair<QString, double>>{{"Temp", 1.0}}));
}

// A payload of many metrics: the first ones, bdSeq later, then more.
SpbPayload manyMetrics(int count, std::optional<qint64> alias = std::nullopt) {
    std::vector<SpbMetric> metrics;
    for (int i = 0; i < count; ++i) {
        // bdSeq takes the place of m5, so the total is still count. A payload of five or fewer has
        // no bdSeq.
        if (i == 5) {
            metrics.push_back(named("bdSeq", 8, qint64(4)));
            continue;
        }
        // Aliases, where wanted, run on from the given one: with 10, m3 would get 13.
        metrics.push_back(metric({QStringLiteral("m%1").arg(i), alias ? std::optional<qint64>(*alias + i) : std::nullopt,
                                  3, qint64(i)}));
    }
    return payload(std::move(metrics), 0);
}

// Wraps a whole encoded payload as the body of another one, marked by the special uuid. Without an
// algorithm the outer payload has no metrics at all, and the body is still to be inflated.
QByteArray compress(const QByteArray& inner, std::optional<QString> algorithm) {
    SpbPayload outer;
    if (algorithm) {
        // The label after three other metrics, past those a summary builds.
        outer.metrics = {named("a", 3, qint64(1)), named("b", 3, qint64(1)), named("c", 3, qint64(1)),
                         named("algorithm", 12, *algorithm)};
    }
    outer.uuid = SparkplugProfile::kCompressedUuid;
    // qCompress puts the uncompressed length in four bytes ahead of the data. That is Qt's own
    // addition and not part of the zlib format, so it is cut off.
    outer.body = qCompress(inner, 9).mid(4);  // a zlib stream
    return SparkplugWriter::write(outer);
}

// The summary line alone says what the whole interpretation says: read in
// full before or not, unreadable or not, with its birth read in full or not.
TEST(SparkplugInterpretation, TheSummaryAloneSaysWhatTheInterpretationSays) {
    // Late comes fifth here but first in the data by alias, so a summary that reads the birth only
    // in part must still find its name and unit.
    const SpbPayload birth = payload({named("bdSeq", 8, qint64(2)),
                                      withProperty(metric({"Temp", 1, 1, qint64(0)}), "engUnit", QStringLiteral("°C")),
                                      metric({"Speed", 2, 10, 0.0}), metric({"On", 3, 11, false}),
                                      withProperty(metric({"Late", 9, 3, qint64(0)}), "unit", QStringLiteral("rpm"))},
                                     0);
    // Four metrics, one more than a summary lists, which gives "(+1)". None has a name or type, so
    // everything but the value has to come from the birth: 255 becomes -1 through Temp's Int8, and
    // 2.5 becomes Speed.
    const SpbPayload byAlias = payload({metric({std::nullopt, 9, std::nullopt, qint64(300)}),
                                        metric({std::nullopt, 1, std::nullopt, qint64(255)}),
                                        metric({std::nullopt, 2, std::nullopt, 2.5}),
                                        metric({std::nullopt, 3, std::nullopt, true})},
                                       1);
    // Has a name and no alias, so the unit rpm has to be found in the birth by name.
    const SpbPayload byName = payload({metric({"Late", std::nullopt, std::nullopt, qint64(7)})}, 2);
    // Six good metrics followed by a damaged one. A summary that stopped after the metrics it
    // lists would miss the damage and disagree with the interpretation.
    const QByteArray damagedLate = SparkplugWriter::write(manyMetrics(6)) + QByteArray::fromHex("1202" "7f00");
    // The cases around kMaxShownMetrics fix the limit: 20000 metrics still get an ordinary birth
    // summary, and 20001 are reported as too large, with a warning and not an error. The case of
    // three million shows the same for a message that grows far beyond its compressed size.
    const struct {
        const char* what;
        const char* topic;
        QByteArray bytes;
        std::optional<QByteArray> birth;  // on the node's or device's birth topic
        const char* summary;
        InterpretationLevel level;
    } cases[] = {
        {"a birth with bdSeq past the listed metrics", "spBv1.0/G/NBIRTH/N", SparkplugWriter::write(manyMetrics(40)),
         std::nullopt, "BIRTH | edge node N | 40 metrics | bdSeq 4 | seq 0", InterpretationLevel::none},
        {"a device birth", "spBv1.0/G/DBIRTH/N/D", SparkplugWriter::write(manyMetrics(7)), std::nullopt,
         "BIRTH | device D on N | 7 metrics | seq 0", InterpretationLevel::none},
        {"a death", "spBv1.0/G/NDEATH/N", SparkplugWriter::write(manyMetrics(8)), std::nullopt,
         "DEATH | edge node N | bdSeq 4", InterpretationLevel::warning},
        {"data by alias, named, typed and with units by the birth", "spBv1.0/G/NDATA/N", SparkplugWriter::write(byAlias),
         SparkplugWriter::write(birth), "N | Late = 300 rpm, Temp = -1 °C, Speed = 2.5, \u2026 (+1) | seq 1",
         InterpretationLevel::none},
        {"data by name, with a unit from the birth", "spBv1.0/G/NDATA/N", SparkplugWriter::write(byName),
         SparkplugWriter::write(birth), "N | Late = 7 rpm | seq 2", InterpretationLevel::none},
        {"device data by alias without its birth", "spBv1.0/G/DDATA/N/D", SparkplugWriter::write(byAlias), std::nullopt,
         "D | alias 9 = 300, alias 1 = 255, alias 2 = 2.5, \u2026 (+1) | seq 1", InterpretationLevel::none},
        {"data by alias with an unreadable birth", "spBv1.0/G/NDATA/N", SparkplugWriter::write(byAlias),
         QByteArray("{\"not\": 1}"), "N | alias 9 = 300, alias 1 = 255, alias 2 = 2.5, \u2026 (+1) | seq 1",
         InterpretationLevel::none},
        {"a command", "spBv1.0/G/NCMD/N", SparkplugWriter::write(byAlias), SparkplugWriter::write(birth),
         "COMMAND to N | Late = 300 rpm, Temp = -1 °C, Speed = 2.5, \u2026 (+1)", InterpretationLevel::none},
        {"a compressed birth labelled after three metrics", "spBv1.0/G/NBIRTH/N",
         compress(SparkplugWriter::write(manyMetrics(12)), QStringLiteral("DEFLATE")), std::nullopt,
         "BIRTH | edge node N | 12 metrics | bdSeq 4 | seq 0", InterpretationLevel::none},
        {"compressed data by alias with a compressed birth", "spBv1.0/G/NDATA/N",
         compress(SparkplugWriter::write(byAlias), std::nullopt), compress(SparkplugWriter::write(birth), std::nullopt),
         "N | Late = 300 rpm, Temp = -1 °C, Speed = 2.5, \u2026 (+1) | seq 1", InterpretationLevel::none},
        {"damage past the listed metrics", "spBv1.0/G/NBIRTH/N", damagedLate, std::nullopt,
         "Not a Sparkplug B payload: Sparkplug payload has an unknown wire type 7", InterpretationLevel::error},
        {"a compressed body of millions of empty metrics", "spBv1.0/G/NBIRTH/N",
         test_support::compressedEmptyMetrics(3'000'000), std::nullopt,
         "Too large to show: 3000000 metrics, %1 bytes", InterpretationLevel::warning},
        {"a compressed body of as many empty metrics as are shown", "spBv1.0/G/NBIRTH/N",
         test_support::compressedEmptyMetrics(SparkplugProfile::kMaxShownMetrics), std::nullopt,
         "BIRTH | edge node N | 20000 metrics", InterpretationLevel::none},
        {"one more", "spBv1.0/G/NBIRTH/N", test_support::compressedEmptyMetrics(SparkplugProfile::kMaxShownMetrics + 1),
         std::nullopt, "Too large to show: 20001 metrics, %1 bytes", InterpretationLevel::warning},
        {"a compressed body that does not inflate", "spBv1.0/G/NDATA/N", compress("x", std::nullopt).chopped(3) + "abc",
         std::nullopt, "Not a Sparkplug B payload: Sparkplug payload's compressed body: The compressed data is damaged or incomplete",
         InterpretationLevel::error},
        {"a host's state", "spBv1.0/STATE/H", QByteArray("OFFLINE"), std::nullopt, "Host H | OFFLINE",
         InterpretationLevel::warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProtocolTopic t = topic(c.topic);
        // The topic on which the profile will look for the birth, so setting a message there makes
        // it known to the calls below.
        const QString birthTopic = SparkplugProfile::birthTopicOf(t);
        // In turn: the summary first (the birth not read in full), the
        // summary after the birth was read in full, the interpretation, and
        // the summary once the payload was read in full.
        Context fresh;
        // Holds the same birth as fresh, except that its payload has been read in full beforehand.
        Context readBirth;
        if (c.birth) {
            fresh.set(birthTopic, data(*c.birth));
            const ProtocolData birthData = data(*c.birth);
            // Called for its effect and not its result: the birth is decoded in full and kept with
            // birthData, which has to happen before the context receives it.
            SparkplugProfile::payloadOf(birthData);
            readBirth.set(birthTopic, birthData);
        }
        // This one object serves the first summary, a full interpretation and the last summary in
        // that order, so the last finds the payload already read. The other two calls get data of
        // their own and profit from no earlier reading.
        const ProtocolData bytes = data(c.bytes);
        const auto first = profile()->summarize(t, bytes, fresh);
        const auto withBirth = profile()->summarize(t, data(c.bytes), readBirth);
        const auto whole = profile()->interpret(t, data(c.bytes), fresh);
        // The result is not needed; the call makes sure that the payload is read in full before
        // the last summary.
        profile()->interpret(t, bytes, fresh);
        const auto afterwards = profile()->summarize(t, bytes, fresh);
        // A payload too large to show is summed up by its size.
        QString summary = QString::fromUtf8(c.summary);
        // The size is that of the message as received, so for a compressed body it is the
        // compressed size.
        if (summary.contains(QLatin1String("%1"))) summary = summary.arg(c.bytes.size());
        // All four ways must give the same line and level, so what was read before must not show
        // in the summary.
        for (const auto& result : {first, withBirth, whole, afterwards}) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->summary, summary);
            EXPECT_EQ(result->level, c.level);
        }
        // A readable payload's summary comes without the sections it did not build.
        if (c.level != InterpretationLevel::error && t.messageType != QLatin1String("STATE")) {
            // Unreadable payloads and host states are excepted from this check, but payloads too
            // large to show are not.
            EXPECT_TRUE(first->sections.empty());
        }
        // Unlike the sections, the chart values must be empty in every case, including the
        // excepted ones.
        EXPECT_TRUE(first->chartValues.empty());
    }
}

}  // namespace sparkplug_interpretation_test
