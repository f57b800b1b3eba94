// The text and JSON-lines forms of command output.

#include "app/cli/json_lines_output.h"
#include "app/cli/text_output.h"

#include <gtest/gtest.h>

namespace cli_output_test {

// Drives TextOutput and JsonLinesOutput with the same events and compares the exact bytes each one
// writes. raiseAll feeds a fixed series of events into whichever output a test has built, and the
// test then reads the two buffers of Streams. The outputs write into those buffers by reference,
// so a Streams object is declared before the output that uses it. JSON lines carry a time, which
// the tests pin through the clock member or pass straight to line.
struct Streams {
    QByteArray out;
    QByteArray err;
};

// The four events cover a detail, the default level, a result, and a result whose text is
// std::nullopt. The last one tells the forms apart: the text form prints nothing for it, the JSON
// form still writes its data.
void raiseAll(Output& o) {
    o.event("step", ordered_json{{"n", 1}}, QStringLiteral("detail"), OutputLevel::detail);
    o.event("progress", ordered_json{{"n", 2}}, QStringLiteral("info"));
    o.event("summary", ordered_json{{"n", 3}}, QStringLiteral("result"), OutputLevel::result);
    o.event("silent", ordered_json{{"n", 4}}, std::nullopt, OutputLevel::result);
}

TEST(TextOutput, LevelsAgainstQuietAndVerbose) {
    struct Case {
        bool quiet;
        bool verbose;
        const char* out;
    };
    // The switches act independently: quiet drops "info" and verbose adds "detail", so both
    // together give "detail\nresult\n".
    for (const Case& c : {Case{false, false, "info\nresult\n"}, Case{true, false, "result\n"},
                          Case{false, true, "detail\ninfo\nresult\n"}, Case{true, true, "detail\nresult\n"}}) {
        Streams s;
        TextOutput o(OutputSink::buffer(s.out), OutputSink::buffer(s.err), c.quiet, c.verbose);
        raiseAll(o);
        o.error("it failed", ordered_json{{"exitCode", 3}});
        EXPECT_EQ(s.out.toStdString(), c.out) << c.quiet << c.verbose;
        // Errors ignore quiet, and the text form leaves out the exitCode data.
        EXPECT_EQ(s.err.toStdString(), "it failed\n");
    }
}

TEST(JsonLinesOutput, EventAndTimeFirstThenTheData) {
    for (const bool verbose : {false, true}) {
        Streams s;
        JsonLinesOutput o(OutputSink::buffer(s.out), OutputSink::buffer(s.err), verbose);
        // Set before raiseAll, because every line is stamped as it is written.
        o.clock = [] { return QStringLiteral("2024-05-01T08:30:00.123Z"); };
        raiseAll(o);
        // Only the detail event depends on verbose; the other three lines are expected both times.
        const std::string step = "{\"event\":\"step\",\"time\":\"2024-05-01T08:30:00.123Z\",\"n\":1}\n";
        const std::string rest =
            "{\"event\":\"progress\",\"time\":\"2024-05-01T08:30:00.123Z\",\"n\":2}\n"
            "{\"event\":\"summary\",\"time\":\"2024-05-01T08:30:00.123Z\",\"n\":3}\n"
            "{\"event\":\"silent\",\"time\":\"2024-05-01T08:30:00.123Z\",\"n\":4}\n";
        EXPECT_EQ(s.out.toStdString(), (verbose ? step : std::string()) + rest);
    }
}

TEST(JsonLinesOutput, DataKeysReplaceEventAndTimeInPlace) {
    // "event" and "time" take their places first, so a later key of the same name overwrites the
    // value but keeps the position: "x" becomes "y", "now" becomes the 2020 time, and "a" follows
    // although it was given first.
    const QByteArray line = JsonLinesOutput::line(
        "x", ordered_json{{"a", 1}, {"time", "2020-01-01T00:00:00.000Z"}, {"event", "y"}}, "now");
    EXPECT_EQ(line.toStdString(), "{\"event\":\"y\",\"time\":\"2020-01-01T00:00:00.000Z\",\"a\":1}");
}

TEST(JsonLinesOutput, TextIsUtf8WithOnlyTheNeededEscapes) {
    const QByteArray line = JsonLinesOutput::line(
        "e", ordered_json{{"t", "Grüße/\"q\"\\\n\t\x01"}, {"list", {1, 2.5, true, nullptr}}}, "T");
    EXPECT_EQ(line.toStdString(),
              "{\"event\":\"e\",\"time\":\"T\",\"t\":\"Grüße/\\\"q\\\"\\\\\\n\\t\\u0001\",\"list\":[1,2.5,true,null]}");
}

TEST(JsonLinesOutput, ErrorsGoToStandardErrorWithMessageFirst) {
    Streams s;
    JsonLinesOutput o(OutputSink::buffer(s.out), OutputSink::buffer(s.err), false);
    o.clock = [] { return QStringLiteral("T"); };
    o.error("No broker", ordered_json{{"exitCode", 5}});
    // Without data the line ends after the message.
    o.error("Bad usage");
    EXPECT_EQ(s.out.toStdString(), "");
    EXPECT_EQ(s.err.toStdString(),
              "{\"event\":\"error\",\"time\":\"T\",\"message\":\"No broker\",\"exitCode\":5}\n"
              "{\"event\":\"error\",\"time\":\"T\",\"message\":\"Bad usage\"}\n");
}

}  // namespace cli_output_test
