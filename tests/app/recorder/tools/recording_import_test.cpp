/*
 * Checks how text becomes a recording: guessing a file's format, cutting CSV into rows, and
 * importing JSON lines, CSV and the two line forms of mosquitto_sub. The import tests share one
 * path: importText writes into a temporary library, and the returned RecordingInfo is read back
 * through that library and compared with what the text said. The skipped count belongs to the
 * latest run of the import object, so it is checked before the next import. One test feeds
 * exported text back in, another the output of real subscribers.
 */
#include "app/recorder/tools/recording_import.h"

#include "app/recorder/tools/recording_comparer.h"
#include "app/recorder/tools/recording_export.h"
#include "editor_fixtures.h"
#include "mosquitto_broker.h"
#include "vlm_kit/src/service/errors.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace recording_import_test {

using editor_test::Content;
using editor_test::describe;
using editor_test::markerEntry;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;

// Markers are dropped, so an index into the result can differ from the index in lib.entries.
std::vector<RecordedMessage> messagesOf(TempLibrary& lib, const RecordingInfo& info) {
    std::vector<RecordedMessage> out;
    for (const RecordingEntry& e : lib.entries(info)) {
        if (const auto* m = std::get_if<MessageEntry>(&e)) out.push_back(m->message);
    }
    return out;
}

// The pieces are joined as bytes and decoded once, so a UTF-8 sequence cut between two pieces
// still decodes. fromUtf8 replaces invalid bytes, so a binary payload survives this helper only if
// the export writes it encoded.
QString exportText(TempLibrary& lib, const RecordingInfo& info, ExportFormat format) {
    QByteArray bytes;
    auto reader = runTask(lib.library->open(info));
    runTask(RecordingExport::writeText(*reader, [&bytes](std::string_view l) { bytes.append(l.data(), qsizetype(l.size())); }, {},
                                       format));
    runTask(reader->close());
    return QString::fromUtf8(bytes);
}

// The extensions mqttrec, jsonl and json win over the text, in either letter case. The extension
// csv does not: data.csv whose text opens with a brace after blanks counts as JSON lines.
TEST(RecordingImportFormat, GuessesByNameThenFirstLine) {
    struct Case {
        const char* name;
        const char* text;
        // No value means there was nothing to judge by. In log.txt the first line decides: nine
        // leading digits, as in 123456789, pass for a time, but eight do not, nor does 1700000000.
        // with no digit after the dot. A blank before time,topic keeps it from being a CSV header.
        std::optional<ImportFormat> format;
    } cases[] = {
        {"a.MQTTREC", "{", ImportFormat::mqttrec},
        {"a.jsonl", "time,x", ImportFormat::jsonLines},
        {"a.Json", "", ImportFormat::jsonLines},
        {"data.csv", "  {\"t\":1}", ImportFormat::jsonLines},
        {"data.csv", "x", ImportFormat::csv},
        {"log.txt", "time,topic,payload", ImportFormat::csv},
        {"log.txt", " time,topic", ImportFormat::mosquittoVerbose},
        {"log.txt", "1700000000.5 sensors/t 21.5", ImportFormat::mosquittoTimed},
        {"log.txt", "123456789 a", ImportFormat::mosquittoTimed},
        {"log.txt", "12345678 word", ImportFormat::mosquittoVerbose},
        {"log.txt", "1700000000.  a", ImportFormat::mosquittoVerbose},
        {"log.txt", " \t\n", std::nullopt},
        {"log.txt", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordingImport::formatOf(c.name, c.text), c.format) << c.name << " " << c.text;
}

// The reader gets lines that are already cut, so it has to join a quoted cell that spans several.
// A quote opens a quoted part even inside a cell: ab"c,d"e is the one cell abc,de. Empty lines
// give no row, and a row whose quote never closes is dropped while the rows before it stay.
TEST(RecordingImportCsv, TokenizerStateMachine) {
    struct Case {
        QString text;
        std::vector<QStringList> rows;
    } cases[] = {
        {"a,b\n", {{"a", "b"}}},
        {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"\"two\nlines\",x", {{"two\nlines", "x"}}},
        {",", {{"", ""}}},
        {"\n\n", {}},
        {"a\n\"open,b", {{"a"}}},
        {"ab\"c,d\"e", {{"abc,de"}}},
        {" a , b ", {{" a ", " b "}}},
        {"ü,\"é,ß\"", {{"ü", "é,ß"}}},
        {"a\r\nb\rc", {{"a"}, {"b"}, {"c"}}},
    };
    for (const Case& c : cases) {
        const QByteArray utf8 = c.text.toUtf8();
        EXPECT_EQ(CsvReader::rows(RecordingImport::_lines(utf8)), c.rows) << c.text.toStdString();
    }
}

// Values of t count from the start in the header line, and a time is turned into an offset from
// the same start. The first line precedes the header and is kept because its time needs no base;
// the t of 5 after it has none yet and is skipped. Where both are present, t wins over time and
// payloadBase64 over payload.
TEST(RecordingImportJson, MembersQosTimesAndSkippedLines) {
    TempLibrary lib;
    RecordingImport import(*lib.library);
    const QString text = QStringLiteral(
        "{\"time\":\"2024-06-01T12:00:00.000Z\",\"topic\":\"early\",\"payload\":\"e\"}\n"
        "{\"t\":5,\"topic\":\"no-base\",\"payload\":\"x\"}\n"
        "{\"format\":\"ombrix-recording\",\"version\":1,\"header\":%1,\"notes\":\"n\",\"bookmarks\":[{\"t\":3,\"label\":\"b\"}]}\n"
        "{\"t\":10,\"time\":\"2030-01-01T00:00:00Z\",\"topic\":\"q7\",\"qos\":7,\"payload\":\"p\"}\n"
        "{\"time\":\"2024-06-01T12:00:00.000020Z\",\"topic\":\"qneg\",\"qos\":-1,\"payloadBase64\":\"aGk=\",\"payload\":\"ignored\"}\n"
        "{\"t\":30,\"topic\":\"qtext\",\"qos\":\"1\"}\n"
        "\n   \n"
        "{\"t\":40,\"marker\":\"connectionLost\"}\n"
        "{\"t\":50,\"topic\":\"a/+\",\"payload\":\"wild\"}\n"
        "{\"t\":50,\"topic\":\"\",\"payload\":\"empty topic\"}\n"
        "{\"t\":50,\"topic\":\"a\\u0000b\",\"payload\":\"nul\"}\n"
        "{\"t\":50,\"topic\":\"a/#\",\"payload\":\"wild\"}\n"
        "{\"t\":60,\"topic\":\"short\",\"payload\":\"abc\",\"payloadLength\":2}\n"
        "{\"t\":60,\"topic\":\"neg\",\"payload\":\"abc\",\"payloadLength\":-1}\n"
        "{\"t\":70,\"topic\":\"trunc\",\"payload\":\"abc\",\"payloadLength\":100,\"truncated\":true,\"retain\":true}\n"
        "{\"t\":80,\"topic\":\"bad64\",\"payloadBase64\":\"!!\"}\n"
        "{\"t\":9223372036854775807,\"topic\":\"far\"}\n"
        "{\"time\":\"+500000-01-01T00:00:00Z\",\"topic\":\"far\"}\n"
        "not json\n"
        "[1]\n");
    RecordingHeader h = recording_test::sampleHeader();
    h.startedAt = DateTime::utc(2024, 6, 1, 12, 0, 0);
    const RecordingInfo info = runTask(import.importText(text.arg(QString::fromStdString(h.toJson().dump())),
                                                         ImportFormat::jsonLines, std::nullopt, "imported"));
    // The thirteen are the t without a base, qtext, four topics that are empty or hold a NUL or
    // wildcard, the payload lengths 2 and -1 for three bytes, the bad base64, two far times and
    // two lines that are no JSON object. Blank lines are not counted.
    EXPECT_EQ(import.skipped, 13);
    EXPECT_EQ(describe(lib.entries(info)), QStringList({"0 early e", "10 q7 p", "20 qneg hi", "40 !connectionLost",
                                                         "70 trunc abc r"}));
    const auto msgs = messagesOf(lib, info);
    // A QoS outside 0 to 2 is clamped: 7 becomes 2 and -1 becomes 0.
    EXPECT_EQ(msgs[1].qos, MqttQos::exactlyOnce);
    EXPECT_EQ(msgs[2].qos, MqttQos::atMostOnce);
    EXPECT_EQ(msgs[2].payload, "hi");
    // Index 3 is the trunc line, since messagesOf left out the marker at 40. Its payloadLength may
    // exceed the three stored bytes because it is marked truncated.
    EXPECT_TRUE(msgs[3].truncated);
    EXPECT_EQ(msgs[3].payloadLength, 100);
    EXPECT_EQ(info.header.origin, RecordingOrigin::import);
    EXPECT_NE(info.header.id, h.id);
    EXPECT_EQ(info.header.broker, h.broker);
    EXPECT_EQ(info.footer.notes, "n");
    EXPECT_EQ(info.footer.name, "imported");
    // The last kept entry, at 70, sets the duration; the skipped line at 80 does not extend it.
    EXPECT_EQ(info.footer.durationMicros, 70);
    ASSERT_EQ(info.footer.bookmarks.size(), 1);
    EXPECT_EQ(info.footer.bookmarks[0].offsetMicros, 3);
}

TEST(RecordingImportJson, NothingReadableFailsAndLeavesNoFile) {
    TempLibrary lib;
    RecordingImport import(*lib.library);
    try {
        runTask(import.importText("\n  \n\r\n", ImportFormat::jsonLines, std::nullopt, "x"));
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "The file holds no messages that can be read");
    }
    EXPECT_EQ(import.skipped, 0);
    // A caller that got mqttrec from formatOf must not pass it on here: it is rejected as a wrong
    // argument, not as unreadable text.
    EXPECT_THROW(runTask(import.importText("{}", ImportFormat::mqttrec, std::nullopt, "x")), ArgumentError);
    EXPECT_TRUE(lib.files().isEmpty());
}

TEST(RecordingImportCsv, ColumnsTimesAndRows) {
    TempLibrary lib;
    RecordingImport import(*lib.library);
    try {
        runTask(import.importText("topic,payload\na,b\n", ImportFormat::csv, std::nullopt, "x"));
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "A CSV import needs the columns topic, payload and time or offset_ms");
    }
    const qint64 before = DateTime::nowUtc().microsecondsSinceEpoch();
    const RecordingInfo byOffset =
        runTask(import.importText("offset_ms,topic,payload,qos,retain,extra\n1.5,a,x,1,true\n0.25,b,\"y,z\",9,True\nq,c,z\n2,a/#,w\n",
                                  ImportFormat::csv, std::nullopt, "o"));
    EXPECT_EQ(import.skipped, 2);
    // Offsets carry no date, so they are based on the time of the import. The recording starts at
    // its earliest message, 0.25 ms or 250 µs after that base.
    EXPECT_GE(byOffset.header.startedAt.microsecondsSinceEpoch(), before + 250);
    EXPECT_EQ(byOffset.header.broker, "import");
    EXPECT_EQ(byOffset.header.protocol, MqttProtocolVersion::v311);
    // Rows are put in time order and moved to start at 0: 250 µs becomes 0 and 1500 µs becomes
    // 1250. True with a capital is not read as retain, so only one row shows r.
    EXPECT_EQ(describe(lib.entries(byOffset)), QStringList({"0 b y,z", "1250 a x r"}));
    const auto msgs = messagesOf(lib, byOffset);
    EXPECT_EQ(msgs[0].qos, MqttQos::exactlyOnce);
    EXPECT_EQ(msgs[1].qos, MqttQos::atLeastOnce);

    const RecordingInfo byTime = runTask(import.importText(
        "time,topic,payload,payload_encoding\n2024-06-01T12:00:01Z,t,AAE=,base64\n2024-06-01T12:00:00Z,t,\" x \",text\nnope,t,x,\n"
        // Years whose microseconds leave 64 bits (the first would wrap to a
        // time near 1970) are no times.
        "+500000-01-01T00:00:00Z,t,x,\n-300000-01-01T00:00:00Z,t,x,\n",
        ImportFormat::csv, std::nullopt, "t"));
    EXPECT_EQ(import.skipped, 3);
    EXPECT_EQ(byTime.header.startedAt, DateTime::utc(2024, 6, 1, 12, 0, 0));
    const auto timed = messagesOf(lib, byTime);
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].payload, " x ");
    // The size is given because the bytes start with a NUL, where a plain literal would end.
    EXPECT_EQ(timed[1].payload, QByteArray("\x00\x01", 2));
    EXPECT_EQ(timed[1].offsetMicros, 1'000'000);
}

// The timed form is time, topic and payload, and only the first two blanks cut it, so hello world
// stays whole. The verbose form has no time; the interval passed in spaces its messages instead.
TEST(RecordingImportMosquitto, TimedAndVerboseLines) {
    TempLibrary lib;
    RecordingImport import(*lib.library);
    const RecordingInfo timed = runTask(import.importText(
        "1700000000.5 sensors/t 21.5\nnospace\nabc sensors/t 1\n1e300 far/away x\n1700000001 a/b\n1700000000.25 x/y hello world\n",
        ImportFormat::mosquittoTimed, std::nullopt, "timed"));
    EXPECT_EQ(import.skipped, 3);
    // The last line of the text has the earliest time and sets the start. The message at .5 then
    // lies 250000 µs after it, and 1700000001 lies 750000 µs after it.
    EXPECT_EQ(timed.header.startedAt.microsecondsSinceEpoch(), 1'700'000'000'250'000);
    EXPECT_EQ(timed.header.startedAt.toIso8601String(), "2023-11-14T22:13:20.250Z");
    EXPECT_EQ(describe(lib.entries(timed)), QStringList({"0 x/y hello world", "250000 sensors/t 21.5", "750000 a/b "}));

    const RecordingInfo verbose = runTask(import.importText("a/b 1\n\n b/c skipped\nc/d\na/+ wild\ne/f two words\n",
                                                            ImportFormat::mosquittoVerbose, std::chrono::seconds(1), "v"));
    // The line with a leading blank and the one with a wildcard count, the empty line does not.
    // Skipped lines use up no interval, so c/d comes one second after a/b.
    EXPECT_EQ(import.skipped, 2);
    EXPECT_EQ(describe(lib.entries(verbose)), QStringList({"0 a/b 1", "1000000 c/d ", "2000000 e/f two words"}));
}

TEST(RecordingImportMosquitto, ProgressRisesBelowOne) {
    TempLibrary lib;
    RecordingImport import(*lib.library);
    QString text;
    for (int i = 0; i < 5000; ++i) text += QStringLiteral("t/%1 %1\n").arg(i);
    QList<double> seen;
    runTask(import.importText(text, ImportFormat::mosquittoVerbose, std::chrono::milliseconds(1), "p",
                              [&seen](double f) { seen << f; }));
    // The values are shares of the 5000 lines, at 0, 2000 and 4000. No closing 1 is reported, so
    // the end shows only in the finished task.
    EXPECT_EQ(seen, QList<double>({0.0, 0.4, 0.8}));
}

TEST(RecordingImportWrite, AFailedWriteLeavesNoFile) {
    TempLibrary lib;
    lib.store->createLimit = 200;
    RecordingImport import(*lib.library);
    QString text;
    for (int i = 0; i < 3000; ++i) text += QStringLiteral("t/%1 %1\n").arg(i);
    EXPECT_ANY_THROW(runTask(import.importText(text, ImportFormat::mosquittoVerbose, std::chrono::milliseconds(1), "p")));
    EXPECT_TRUE(lib.files().isEmpty());
    // An empty folder would also fit a file that was never created; the one delete shows that the
    // import removed what it had begun.
    EXPECT_EQ(lib.store->deletes, 1);
}

TEST(RecordingImportRoundTrip, ExportedJsonLinesAndCsvReadBackEqual) {
    TempLibrary lib;
    Content c;
    // CSV reading cuts lines at CR LF and joins a quoted cell's lines by LF,
    // so payloads with carriage returns do not come back byte for byte.
    const QList<QByteArray> payloads = {"a,b", "say \"hi\"", "two\nlines", "more\n\nlines\n", " lead", "trail ", "",
                                        "ünïcødé", QByteArray("\x00\x01\xff\x80", 4), "{\"x\":[1,2]}"};
    // Payload i sits at i * 1000 + 7, so the ten lie between 7 and 9007. Starting at 7 makes the
    // gap before the first message visible after the import.
    for (qsizetype i = 0; i < payloads.size(); ++i) c.entries.push_back(msgEntry(i * 1000 + 7, "t/" + QString::number(i % 3), payloads[i], i % 2));
    c.entries.push_back(markerEntry(15000, "connectionLost"));
    c.entries.push_back(msgEntry(20000, "t/0", "last"));
    c.durationMicros = 20000;
    c.bookmarks = {Bookmark{500, "mark"}};
    c.notes = QStringLiteral("notes");
    const RecordingInfo source = lib.write("src", c);
    RecordingImport import(*lib.library);
    CompareOptions options;
    options.counts = true;
    options.payloads = true;
    for (ExportFormat format : {ExportFormat::jsonLines, ExportFormat::csv}) {
        const RecordingInfo back = runTask(import.importText(exportText(lib, source, format),
                                                             format == ExportFormat::csv ? ImportFormat::csv : ImportFormat::jsonLines,
                                                             std::nullopt, "back"));
        EXPECT_EQ(import.skipped, 0);
        const CompareResult result = runTask(RecordingComparer(*lib.library).compare(source, back, options));
        EXPECT_TRUE(result.isEqual()) << result.toJson().dump();
        std::vector<RecordedMessage> a = messagesOf(lib, source), b = messagesOf(lib, back);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].payload, b[i].payload);
            EXPECT_EQ(a[i].topic, b[i].topic);
            EXPECT_EQ(a[i].retain, b[i].retain);
            // JSON lines keep the exported start; CSV starts at the first message.
            EXPECT_EQ(a[i].offsetMicros - (format == ExportFormat::csv ? 7 : 0), b[i].offsetMicros);
        }
        if (format == ExportFormat::jsonLines) {
            // The filter finds markers by their exclamation mark, which works because no topic or
            // payload here contains one.
            EXPECT_EQ(describe(lib.entries(back)).filter("!"), QStringList({"15000 !connectionLost"}));
            EXPECT_EQ(back.footer.notes, "notes");
            EXPECT_EQ(back.header.projectName, source.header.projectName);
            EXPECT_EQ(back.header.origin, RecordingOrigin::import);
        }
    }
}

TEST(RecordingImportMosquitto, RealSubscriberCapturesReadBack) {
    test_support::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    // -C 500 ends the client after 500 messages and -W 30 after 30 seconds, so a lost message
    // means missing lines, not a hang.
    std::unique_ptr<QProcess> verbose(broker.startClient("mosquitto_sub", {"-t", "cap/#", "-v", "-C", "500", "-W", "30", "-i", "capv"}));
    std::unique_ptr<QProcess> timed(
        broker.startClient("mosquitto_sub", {"-t", "cap/#", "-F", "%U %t %p", "-C", "500", "-W", "30", "-i", "capt"}));
    // Both client ids start with cap. Messages published before both subscriptions stand would be
    // lost, since they are not retained.
    ASSERT_TRUE(broker.waitForSubacks("cap", 2));
    const qint64 before = DateTime::nowUtc().microsecondsSinceEpoch();
    // mosquitto_pub -l sends each line of its input as one message.
    for (int k = 0; k < 7; ++k) {
        std::unique_ptr<QProcess> pub(broker.startClient("mosquitto_pub", {"-t", QStringLiteral("cap/%1/v").arg(k), "-l", "-q", "1"}));
        QByteArray input;
        // Publisher k sends k, k + 7, k + 14 and so on, so 17 goes to cap/3/v and each number
        // below 500 is sent once.
        for (int i = k; i < 500; i += 7) input += QStringLiteral("payload %1 ok\n").arg(i).toUtf8();
        pub->write(input);
        // With -l the client reads until its input ends, so it would not exit while the channel
        // stays open.
        pub->closeWriteChannel();
        ASSERT_TRUE(pub->waitForFinished(20000));
    }
    ASSERT_TRUE(verbose->waitForFinished(30000));
    ASSERT_TRUE(timed->waitForFinished(30000));
    const qint64 after = DateTime::nowUtc().microsecondsSinceEpoch();
    QByteArray verboseOut = verbose->readAllStandardOutput();
    QByteArray timedOut = timed->readAllStandardOutput();
    ASSERT_EQ(verboseOut.count('\n'), 500);
    // The search from byte 1000 finds the end of a line, so the bad line goes between two whole
    // ones.
    verboseOut.insert(verboseOut.indexOf('\n', 1000) + 1, " cap/0/v begins with a blank\n");
    verboseOut.append(" \t leading blanks\n");
    timedOut.insert(timedOut.indexOf('\n', 1000) + 1, "notatime cap/0/v x\n");
    timedOut.append("nospace\n");

    TempLibrary lib;
    RecordingImport import(*lib.library);
    const RecordingInfo v = runTask(import.importText(QString::fromUtf8(verboseOut), ImportFormat::mosquittoVerbose,
                                                      std::chrono::milliseconds(10), "verbose"));
    EXPECT_EQ(import.skipped, 2);
    const RecordingInfo t = runTask(import.importText(QString::fromUtf8(timedOut), ImportFormat::mosquittoTimed, std::nullopt, "timed"));
    EXPECT_EQ(import.skipped, 2);
    for (const RecordingInfo& info : {v, t}) {
        std::vector<RecordedMessage> msgs = messagesOf(lib, info);
        ASSERT_EQ(msgs.size(), 500u);
        QSet<QString> seen;
        for (const RecordedMessage& m : msgs) {
            const QStringList words = QString::fromUtf8(m.payload).split(' ');
            ASSERT_EQ(words.size(), 3) << m.payload.toStdString();
            const int i = words[1].toInt();
            EXPECT_EQ(m.topic, QStringLiteral("cap/%1/v").arg(i % 7));
            seen.insert(words[1]);
        }
        EXPECT_EQ(seen.size(), 500);
    }
    EXPECT_GE(t.header.startedAt.microsecondsSinceEpoch(), before - 1'000'000);
    EXPECT_LE(t.header.startedAt.microsecondsSinceEpoch() + t.footer.durationMicros, after + 1'000'000);
    // The timed form keeps each message's own time: offsets follow the publish order.
    const std::vector<RecordedMessage> tm = messagesOf(lib, t);
    EXPECT_GT(tm.back().offsetMicros, tm.front().offsetMicros);
    for (const RecordedMessage& m : tm) {
        const qint64 at = t.header.startedAt.microsecondsSinceEpoch() + m.offsetMicros;
        EXPECT_GE(at, before - 1'000'000);
        EXPECT_LE(at, after + 1'000'000);
    }
    // The verbose form spaces the messages by the interval, in line order.
    const std::vector<RecordedMessage> vm = messagesOf(lib, v);
    // The bad line put in the middle leaves no gap: message 3 is at 30000 µs whatever was skipped
    // before it.
    for (std::size_t i = 0; i < vm.size(); ++i) EXPECT_EQ(vm[i].offsetMicros, qint64(i) * 10'000);
}

}  // namespace recording_import_test
