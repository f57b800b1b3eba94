/*
 * Exports recordings as JSON Lines and CSV with RecordingExport::writeText and checks the text
 * against literal lines, or by reading it back with jq and Python's csv module. exportOf is the
 * common path: it opens a stored recording, collects what the sink receives, closes the reader and
 * returns the text with the count that writeText gave. Tests that need an unfinished recording, or
 * just the first CSV column, call writeText themselves.
 */
#include "app/recorder/tools/recording_export.h"

#include "app/recorder/format/recorded_properties.h"
#include "editor_fixtures.h"
#include "vlm_kit/src/service/errors.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recording_export_test {

using editor_test::Content;
using editor_test::markerEntry;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;

struct Exported {
    QStringList lines;
    // Messages written, without the JSON head line, the CSV title row or markers.
    qint64 count = 0;
    QByteArray bytes;
};

// Without from and to the whole recording is exported, and without topics every topic passes. An
// empty set would be a filter, not the same as none.
Exported exportOf(TempLibrary& lib, const RecordingInfo& info, ExportFormat format, QList<JsonPath> columns = {},
                  std::optional<qint64> from = std::nullopt, std::optional<qint64> to = std::nullopt,
                  std::optional<QSet<QString>> topics = std::nullopt) {
    Exported out;
    auto reader = runTask(lib.library->open(info));
    out.count = runTask(RecordingExport::writeText(
        *reader,
        [&out](std::string_view line) {
            EXPECT_TRUE(!line.empty() && line.back() == '\n');
            // Copies the characters at once, so nothing depends on the view after the sink
            // returns.
            out.bytes.append(line.data(), qsizetype(line.size()));
        },
        columns, format, from, to, topics));
    runTask(reader->close());
    // Splits at every newline and drops empty pieces. A quoted CSV cell with a line break
    // therefore spreads over two lines, and tests with such cells compare bytes instead.
    for (const QByteArray& l : out.bytes.split('\n')) {
        if (!l.isEmpty()) out.lines << QString::fromUtf8(l);
    }
    return out;
}

// Entries around the range 1000..3000 µs: before it, at its ends, inside.
Content rangeContent() {
    Content c;
    // The payloads cover the forms an export must tell apart: JSON, text with comma, quotes and
    // newline, bytes that aren't valid UTF-8, and a leading space.
    c.entries = {msgEntry(500, "a", "before"),
                 msgEntry(1000, "a", R"({"a":{"b":[1,2]}})"),
                 msgEntry(1250, "b", "v,\"q\"\nz"),
                 markerEntry(1500, "connectionLost"),
                 msgEntry(2000, "a", QByteArray("\xff\xfe", 2)),
                 msgEntry(3000, "b", " lead"),
                 msgEntry(3001, "a", "after")};
    c.durationMicros = 5000;
    // The first and last bookmarks lie outside the range, 999 by a single microsecond; the middle
    // two sit exactly on its ends.
    c.bookmarks = {Bookmark{999, "early"}, Bookmark{1000, "from"}, Bookmark{3000, "to"}, Bookmark{4000, "late"}};
    c.notes = QStringLiteral("some notes");
    return c;
}

// Runs a script in bash and returns its standard output. Closing the write channel signals end of
// input, so a command that reads standard input doesn't wait for more. A nonzero exit code fails
// the test and shows the error output.
QByteArray run(const QString& script, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(20000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

TEST(RecordingExport, JsonLinesOfARangeKeepTheEndsAndTheFileOrder) {
    TempLibrary lib;
    const RecordingInfo source = lib.write("src", rangeContent());
    const Exported e = exportOf(lib, source, ExportFormat::jsonLines, {}, 1000, 3000);
    EXPECT_EQ(e.count, 4);
    // Head line, four messages and one marker; the count above leaves out the first and last of
    // these kinds.
    ASSERT_EQ(e.lines.size(), 6);
    // ordered_json keeps the keys in the order of the text, so the order can be checked; plain
    // json would sort them.
    const ordered_json head = ordered_json::parse(e.lines[0].toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : head.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "header", "name", "notes", "durationMicros", "bookmarks"}));
    EXPECT_EQ(head["format"], "ombrix-recording");
    EXPECT_EQ(head["version"], 1);
    // Start, offsets and bookmarks are all rebased to the range: the start moves forward by 1 ms,
    // and the duration is 3000 - 1000 = 2000. The id stays the source's own.
    EXPECT_EQ(head["header"]["startedAt"], "2024-06-01T12:00:00.001Z");
    EXPECT_EQ(head["header"]["id"], source.header.id.toStdString());
    EXPECT_EQ(head["name"], "src");
    EXPECT_EQ(head["notes"], "some notes");
    EXPECT_EQ(head["durationMicros"], 2000);
    EXPECT_EQ(head["bookmarks"].dump(), R"([{"t":0,"label":"from"},{"t":2000,"label":"to"}])");
    // t counts from the start of the range while time is absolute. The fraction has three digits
    // for whole milliseconds and six otherwise. The bytes ff fe aren't UTF-8, so they appear as
    // payloadBase64 in place of payload.
    const QStringList expected = {
        R"({"t":0,"time":"2024-06-01T12:00:00.001Z","topic":"a","qos":0,"retain":false,"payload":"{\"a\":{\"b\":[1,2]}}"})",
        R"({"t":250,"time":"2024-06-01T12:00:00.001250Z","topic":"b","qos":0,"retain":false,"payload":"v,\"q\"\nz"})",
        R"({"t":500,"time":"2024-06-01T12:00:00.001500Z","marker":"connectionLost"})",
        R"({"t":1000,"time":"2024-06-01T12:00:00.002Z","topic":"a","qos":0,"retain":false,"payloadBase64":"//4="})",
        R"({"t":2000,"time":"2024-06-01T12:00:00.003Z","topic":"b","qos":0,"retain":false,"payload":" lead"})",
    };
    EXPECT_EQ(e.lines.mid(1), expected);
}

TEST(RecordingExport, WholeRecordingTopicSetsAndMarkers) {
    TempLibrary lib;
    const RecordingInfo source = lib.write("src", rangeContent());
    const Exported whole = exportOf(lib, source, ExportFormat::jsonLines);
    EXPECT_EQ(whole.count, 6);
    EXPECT_EQ(ordered_json::parse(whole.lines[0].toStdString())["durationMicros"], 5000);
    EXPECT_EQ(ordered_json::parse(whole.lines[0].toStdString())["bookmarks"].size(), 4u);

    // The topic set applies to messages only, so the marker stays in JSON Lines.
    const Exported onlyA = exportOf(lib, source, ExportFormat::jsonLines, {}, std::nullopt, std::nullopt, QSet<QString>{"a"});
    EXPECT_EQ(onlyA.count, 4);
    EXPECT_EQ(onlyA.lines.size(), 6);  // header, four messages, the marker
    EXPECT_TRUE(onlyA.lines.filter("\"marker\":\"connectionLost\"").size() == 1);
    EXPECT_TRUE(onlyA.lines.filter("\"topic\":\"b\"").isEmpty());

    // CSV has no row form for markers and leaves them out, with or without a topic set.
    const Exported csv = exportOf(lib, source, ExportFormat::csv, {}, std::nullopt, std::nullopt, QSet<QString>{"a"});
    EXPECT_EQ(csv.count, 4);
    EXPECT_FALSE(csv.bytes.contains("connectionLost"));
}

TEST(RecordingExport, CsvRowsWithJsonPathColumnsAndQuoting) {
    TempLibrary lib;
    const RecordingInfo source = lib.write("src", rangeContent());
    // One path to an object, one to an array element and one that matches nothing: the cells get
    // compact JSON, the bare value 2, and nothing.
    const QList<JsonPath> columns = {JsonPath::parse("$.a"), JsonPath::parse("$.a.b[1]"), JsonPath::parse("$.c")};
    const Exported e = exportOf(lib, source, ExportFormat::csv, columns, 1000, 3000);
    EXPECT_EQ(e.count, 4);
    // The path's text is the column title. Offsets are milliseconds with three decimals, so 250 µs
    // reads 0.250. A payload that isn't JSON leaves its path cells empty, but the commas stay so
    // that rows keep their width.
    EXPECT_EQ(QString::fromUtf8(e.bytes),
              "time,offset_ms,topic,qos,retain,payload,payload_encoding,$.a,$.a.b[1],$.c\n"
              "2024-06-01T12:00:00.001Z,0.000,a,0,false,\"{\"\"a\"\":{\"\"b\"\":[1,2]}}\",text,\"{\"\"b\"\":[1,2]}\",2,\n"
              "2024-06-01T12:00:00.001250Z,0.250,b,0,false,\"v,\"\"q\"\"\nz\",text,,,\n"
              "2024-06-01T12:00:00.002Z,1.000,a,0,false,//4=,base64,,,\n"
              "2024-06-01T12:00:00.003Z,2.000,b,0,false,\" lead\",text,,,\n");
}

// A cell is quoted if it holds a comma, quote, CR or LF, or begins or ends with a blank or tab; a
// blank in the middle needs no quotes. Inner quotes are doubled.
TEST(RecordingExport, CsvCellsAndColumnValues) {
    struct Case {
        const char* cell;
        const char* written;
    } cases[] = {{"", ""},         {"plain", "plain"},   {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"a\rb", "\"a\rb\""}, {"a\nb", "\"a\nb\""}, {" x", "\" x\""}, {"x\t", "\"x\t\""},
                 {"in side", "in side"}};
    for (const Case& c : cases) {
        std::string out;
        RecordingExport::_csv(out, c.cell);
        EXPECT_EQ(out, c.written) << c.cell;
    }

    TempLibrary lib;
    Content content;
    // 21.0 must keep its decimal and not turn into 21. A string is written without JSON quotes,
    // null gives an empty cell just like a missing path, and a list becomes JSON that CSV then
    // quotes.
    content.entries = {msgEntry(0, "t", R"({"v":21.0,"i":7,"b":true,"s":"x,y","n":null,"l":[1,"a"]})"),
                       msgEntry(1, "t", "not json"), msgEntry(2, "t", "")};
    content.durationMicros = 2;
    const RecordingInfo source = lib.write("src", content);
    QList<JsonPath> columns;
    for (const char* p : {"$.v", "$.i", "$.b", "$.s", "$.n", "$.l"}) columns << JsonPath::parse(p);
    const Exported e = exportOf(lib, source, ExportFormat::csv, columns);
    ASSERT_EQ(e.lines.size(), 4);
    EXPECT_TRUE(e.lines[1].endsWith(R"(,text,21.0,7,true,"x,y",,"[1,""a""]")")) << e.lines[1].toStdString();
    EXPECT_TRUE(e.lines[2].endsWith(",not json,text,,,,,,")) << e.lines[2].toStdString();
    // An empty payload counts as text, not as missing, and 2 µs reads 0.002 ms.
    EXPECT_TRUE(e.lines[3].endsWith(",0.002,t,0,false,,text,,,,,,")) << e.lines[3].toStdString();
}

TEST(RecordingExport, TruncatedSnapshotAndPropertiesOnlyWhereTheyApply) {
    TempLibrary lib;
    Content content;
    RecordedMessage m = recording_test::message(0, "t", "abc");
    m.truncated = true;
    // The recorded payload is 3 bytes of an original 100; payloadLength is how the export tells
    // the reader about the rest.
    m.payloadLength = 100;
    m.snapshot = true;
    m.retain = true;
    m.qos = MqttQos::exactlyOnce;
    MqttMessageProperties props;
    props.contentType = QStringLiteral("text/plain");
    m.properties = props;
    RecordedMessage empty = recording_test::message(1, "t", "x");
    // Properties that are present but all unset must look like no properties at all, so the second
    // line has no such key.
    empty.properties = MqttMessageProperties{};
    content.entries = {MessageEntry{0, m}, MessageEntry{0, empty}};
    content.durationMicros = 1;
    const RecordingInfo source = lib.write("src", content);
    const Exported e = exportOf(lib, source, ExportFormat::jsonLines);
    ASSERT_EQ(e.lines.size(), 3);
    EXPECT_EQ(e.lines[1], R"({"t":0,"time":"2024-06-01T12:00:00.000Z","topic":"t","qos":2,"retain":true,"snapshot":true,)"
                          R"("payload":"abc","truncated":true,"payloadLength":100,"properties":{"contentType":"text/plain"}})");
    EXPECT_EQ(e.lines[2], R"({"t":1,"time":"2024-06-01T12:00:00.000001Z","topic":"t","qos":0,"retain":false,"payload":"x"})");
    // The CSV layout has no columns for truncation, snapshot or properties, so this row shows abc
    // like a complete payload.
    const Exported csv = exportOf(lib, source, ExportFormat::csv);
    EXPECT_EQ(csv.lines[1], "2024-06-01T12:00:00.000Z,0.000,t,2,true,abc,text");
}

TEST(RecordingExport, OtherToolsReadTheOutput) {
    TempLibrary lib;
    Content content;
    // The two byte arrays aren't valid UTF-8: ff can't occur in it, and c3 needs a continuation
    // byte that 28 isn't. The explicit sizes matter because the first one begins with a zero byte.
    const QList<QByteArray> payloads = {"a,b", "say \"hi\"", "two\nlines", "cr\r\nlf", " lead", "trail ", "", "ünïcødé",
                                        QByteArray("\x00\x01\xff\x80", 4), QByteArray("\xc3\x28", 2), "{\"x\":[1,2]}"};
    for (qsizetype i = 0; i < payloads.size(); ++i) content.entries.push_back(msgEntry(i * 1000, "t/" + QString::number(i), payloads[i]));
    content.entries.push_back(markerEntry(5000, "connectionLost"));
    content.durationMicros = 20000;
    const RecordingInfo source = lib.write("src", content);
    QTemporaryDir dir;

    const Exported json = exportOf(lib, source, ExportFormat::jsonLines);
    const QString jsonFile = dir.filePath("out.jsonl");
    QFile f(jsonFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json.bytes);
    f.close();
    // jq -c prints one line per JSON value, so equal counts show that the line breaks inside
    // payloads were escaped.
    const QByteArray viaJq = run(QStringLiteral("jq -c . '%1'").arg(jsonFile));
    EXPECT_EQ(viaJq.count('\n'), json.lines.size());
    // Prints each decoded payload as hex, one per line, because the raw bytes include a zero that
    // shell text can't carry.
    const QByteArray decoded =
        run(QStringLiteral("jq -r 'select(.payloadBase64) | .payloadBase64' '%1' | while read b; do echo \"$b\" | base64 -d | od -An -tx1 | tr -d ' \\n'; echo; done").arg(jsonFile));
    EXPECT_EQ(decoded, QByteArray("0001ff80\nc328\n"));
    // select drops lines without a payload key, but not empty payloads, as an empty string counts
    // as true in jq.
    const QByteArray texts = run(QStringLiteral("jq -c 'select(.payload) | .payload' '%1'").arg(jsonFile));
    EXPECT_TRUE(texts.contains("\"two\\nlines\""));

    const QList<JsonPath> columns = {JsonPath::parse("$.x")};
    const Exported csv = exportOf(lib, source, ExportFormat::csv, columns);
    const QString csvFile = dir.filePath("out.csv");
    QFile g(csvFile);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(csv.bytes);
    g.close();
    // newline="" leaves line breaks to the csv reader, which keeps the \r\n inside a quoted cell.
    // Printing the rows as JSON brings the cells back unchanged.
    const QByteArray rows = run(QStringLiteral("python3 -c 'import csv,json,sys\n"
                                               "rows=list(csv.reader(open(sys.argv[1],newline=\"\",encoding=\"utf-8\")))\n"
                                               "print(json.dumps(rows))' '%1'")
                                    .arg(csvFile));
    const ordered_json parsed = ordered_json::parse(rows.toStdString());
    // One title row and one row per payload; the marker adds none. Each row has the seven fixed
    // columns and the one for $.x.
    ASSERT_EQ(parsed.size(), std::size_t(payloads.size() + 1));
    for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(parsed[i].size(), 8u) << i;
    for (qsizetype i = 0; i < payloads.size(); ++i) {
        const ordered_json& row = parsed[std::size_t(i + 1)];
        // Column 5 is the payload and column 6 says whether it is text or base64, so decoding
        // depends on that column and not on the content.
        const QByteArray cell = QByteArray::fromStdString(row[5].get<std::string>());
        if (row[6] == "base64") {
            EXPECT_EQ(QByteArray::fromBase64(cell), payloads[i]);
        } else {
            EXPECT_EQ(cell, payloads[i]) << i;
        }
    }
    // Row 11 is the last payload, {"x":[1,2]}, as row 0 holds the titles.
    EXPECT_EQ(parsed[11][7], "[1,2]");
}

TEST(RecordingExport, AReaderWithoutAFooterWritesNothing) {
    TempLibrary lib;
    auto file = runTask(lib.library->create("open", DateTime::nowUtc()));
    // Taken before the file is moved into the writer, since the name is needed again to open it
    // and to end the writing.
    const QString name = file->name();
    auto writer = runTask(RecordingWriter::start(std::move(file), recording_test::sampleHeader()));
    writer->addMessage(recording_test::message(0, "t", "x"));
    // Flushed but not finished: the header and message can be read, while the footer doesn't exist
    // yet.
    runTask(writer->flush());
    auto reader = runTask(RecordingReader::open(runTask(lib.library->store().open(name))));
    int lines = 0;
    // The error has to come before the first line, so a caller isn't left with a title row and no
    // data.
    EXPECT_THROW(runTask(RecordingExport::writeText(*reader, [&lines](std::string_view) { ++lines; }, {}, ExportFormat::csv)),
                 StateError);
    EXPECT_EQ(lines, 0);
    runTask(reader->close());
    runTask(writer->abandon());
    // The test created the file itself, so it also has to report the end of writing, after reader
    // and writer are done.
    lib.library->finishedWriting(name);
}

// The start is the last millisecond of 2024, so adding 1000 µs carries over into second, day and
// year at once. UTC times end in Z, local ones have no suffix.
TEST(RecordingExport, TimeTextsAcrossSecondsAndInLocalTime) {
    for (const bool utc : {true, false}) {
        TempLibrary lib;
        Content content;
        content.start = utc ? DateTime::utc(2024, 12, 31, 23, 59, 59, 999) : DateTime::local(2024, 12, 31, 23, 59, 59, 999);
        content.entries = {msgEntry(0, "t", "a"), msgEntry(1, "t", "b"), msgEntry(1000, "t", "c"), msgEntry(2'000'500, "t", "d")};
        content.durationMicros = 2'000'500;
        const RecordingInfo source = lib.write("src", content);
        auto reader = runTask(lib.library->open(source));
        QStringList times;
        // Keeps the text before the first comma, which is the time column; the title row gives
        // "time".
        runTask(RecordingExport::writeText(
            *reader, [&times](std::string_view line) { times << QString::fromUtf8(line.data(), qsizetype(line.size())).section(',', 0, 0); },
            {}, ExportFormat::csv));
        runTask(reader->close());
        QStringList expected{"time"};
        for (qint64 offset : {0, 1, 1000, 2'000'500}) expected << content.start.addMicroseconds(offset).toIso8601String();
        EXPECT_EQ(times, expected);
        // Literal values back up the list above, which is computed with the same date class and
        // would share its mistakes.
        EXPECT_EQ(expected[2], utc ? "2024-12-31T23:59:59.999001Z" : "2024-12-31T23:59:59.999001");
        EXPECT_EQ(expected[3], utc ? "2025-01-01T00:00:00.000Z" : "2025-01-01T00:00:00.000");
    }
}

}  // namespace recording_export_test
