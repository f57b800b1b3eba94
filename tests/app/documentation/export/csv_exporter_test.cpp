/*
 * Checks the topics table and the findings table that CsvExporter writes, down to the exact text.
 * Single values go through field in a case table, while whole tables are built from hand-filled
 * nodes or findings. Both tables are also piped through Python's csv module, so that quoting is
 * judged by a reader that shares no code with the exporter. The apostrophe put before formula-like
 * text is still there after that round trip, because it is part of the cell's value and not CSV
 * quoting.
 */
#include "app/documentation/export/csv_exporter.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace csv_exporter_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// The rows as Python's csv module reads them back.
std::vector<std::vector<std::string>> readWithPython(const QString& csv) {
    QProcess python;
    // The script decodes the raw bytes itself, so the child's locale doesn't matter, and
    // newline='' keeps a \r\n inside a quoted field as written. JSON output escapes the line
    // breaks within cells.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, io, json, sys\n"
                                 "text = sys.stdin.buffer.read().decode('utf-8')\n"
                                 "print(json.dumps(list(csv.reader(io.StringIO(text, newline='')))))\n")});
    python.write(csv.toUtf8());
    // The script reads to the end of input; with the channel left open it would block until the
    // wait below times out.
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return ordered_json::parse(python.readAllStandardOutput().toStdString()).get<std::vector<std::vector<std::string>>>();
}

TEST(CsvExporter, FieldGuardsFormulasAndQuotes) {
    // The first character decides the guard: =, @, +, -, tab and carriage return get an apostrophe
    // unless the whole text is a number, so -12.5 passes and a lone - does not. Quoting is a
    // separate decision, made for commas, quotes, line breaks and outer spaces. "=a,b" needs both,
    // and the apostrophe ends up inside the quotes.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"plain", "plain"},
        {"", ""},
        {"-12.5", "-12.5"},
        {"+3", "+3"},
        {"-7", "-7"},
        {" -7 ", "\" -7 \""},
        {"-", "'-"},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"@cmd", "'@cmd"},
        {"+x", "'+x"},
        {"-Infinity", "-Infinity"},
        {"\tx", "'\tx"},
        {"\r=1", "\"'\r=1\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" lead", "\" lead\""},
        {"=a,b", "\"'=a,b\""},
        {"line\nbreak", "\"line\nbreak\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CsvExporter::field(q(in)), q(out)) << in;
}

TEST(CsvExporter, TopicsTable) {
    std::vector<DocNodePtr> nodes;
    EXPECT_EQ(CsvExporter::write(nodes),
              q("path,title,status,format,unit,min,max,qos,retain,interval,nominal_interval_ms,stale_after_ms,owner,tags,description\n"));
    auto ns = std::make_shared<DocNode>(q("plant"));
    auto a = std::make_shared<DocNode>(q("plant/{site}/temp"));
    a->title = q("=HYPERLINK(\"x\")");
    a->status = DocStatus::stable;
    a->owner = q("ops");
    a->tags = {q("a"), q("b c")};
    // The description column takes the first non-blank line, trimmed. That also keeps line breaks
    // out of the row, which the split on newline below relies on.
    a->description = q("\n\n  First line, with comma\nsecond line");
    a->topic = TopicSpec();
    a->topic->payload.format = PayloadFormat::number;
    a->topic->payload.unit = q("°C");
    a->topic->payload.min = 0;
    a->topic->payload.max = 2.5;
    a->topic->qos = MqttQos::atLeastOnce;
    a->topic->retain = RetainMode::always;
    a->topic->interval.kind = IntervalKind::periodic;
    a->topic->interval.nominalMs = 1000;
    a->topic->interval.staleAfterMs = 5000;
    auto b = std::make_shared<DocNode>(q("b"));
    b->title = q("-7");
    b->tags = {q("x,y")};
    b->topic = TopicSpec();
    // Unset limits and QoS become empty cells, but unset format, retain and interval are written
    // as unknown. The large maximum is spelled out without an exponent.
    b->topic->payload.max = 1e15;
    nodes = {ns, a, b};
    const QString csv = CsvExporter::write(nodes);
    EXPECT_EQ(csv.split(u'\n')[1],
              q("plant/{site}/temp,\"'=HYPERLINK(\"\"x\"\")\",stable,number,°C,0,2.5,1,always,periodic,1000,5000,ops,a; b c,"
                "\"First line, with comma\""));
    EXPECT_EQ(csv.split(u'\n')[2], q("b,-7,draft,unknown,,,1000000000000000.0,,unknown,unknown,,,,\"x,y\","));
    EXPECT_TRUE(csv.endsWith(u'\n'));
    const auto rows = readWithPython(csv);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(rows[1][14], "First line, with comma");
    EXPECT_EQ(rows[2][13], "x,y");
}

TEST(CsvExporter, FindingsReadBackExactly) {
    auto node = std::make_shared<DocNode>(q("s/{id}"));
    Finding plain;
    plain.rule = FindingRule::parameterMismatch;
    plain.topic = q("s/ab");
    plain.node = node;
    plain.detail = q("id = ab, \"quoted\"\r\nnext line");
    plain.count = 3;
    plain.first = DateTime::local(2025, 6, 1, 8, 30, 0, 5);
    // The last argument is microseconds, so 7 has to survive as .000007.
    plain.last = DateTime::local(2025, 6, 1, 9, 0, 0, 0, 7);
    plain.payload = q("=SUM(A1)\n\tx");
    Finding protocol;
    protocol.rule = FindingRule::protocol;
    protocol.topic = q("spBv1.0/g/NDATA/n");
    protocol.detail = q("-");
    protocol.count = 1;
    // A protocol finding shows its own rule id and severity, and without a node its documented
    // cell is empty.
    protocol.protocolRuleId = q("sparkplug.seqGap");
    protocol.protocolSeverity = FindingSeverity::warning;
    protocol.payload = q("\tleading tab");
    const QString csv = CsvExporter::findings({plain, protocol});
    EXPECT_TRUE(csv.startsWith(q("severity,rule,topic,documented,count,first,last,detail,payload\n")));
    EXPECT_EQ(CsvExporter::findings({}), q("severity,rule,topic,documented,count,first,last,detail,payload\n"));
    const auto rows = readWithPython(csv);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> first{"error",
                                         "parameterMismatch",
                                         "s/ab",
                                         "s/{id}",
                                         "3",
                                         plain.first.toUtc().toIso8601String().toStdString(),
                                         plain.last.toUtc().toIso8601String().toStdString(),
                                         "id = ab, \"quoted\"\r\nnext line",
                                         "'=SUM(A1)\n\tx"};
    EXPECT_EQ(rows[1], first);
    EXPECT_TRUE(QString::fromStdString(rows[1][5]).endsWith(u'Z'));
    // Comparing lengths checks for microsecond digits without fixing the hour, which depends on
    // the machine's time zone.
    EXPECT_EQ(rows[1][6].size(), std::string("2025-06-01T07:00:00.000007Z").size());
    const std::vector<std::string> second{"warning", "sparkplug.seqGap", "spBv1.0/g/NDATA/n", "", "1",
                                          protocol.first.toUtc().toIso8601String().toStdString(),
                                          protocol.last.toUtc().toIso8601String().toStdString(), "'-", "'\tleading tab"};
    EXPECT_EQ(rows[2], second);
}

}  // namespace csv_exporter_test
