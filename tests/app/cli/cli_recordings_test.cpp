// The recordings commands run as a whole against a temporary library folder.

#include "app/cli/cli_app.h"
#include "app/cli/cli_context.h"
#include "app/cli/cli_diagnostics.h"
#include "app/cli/cli_runner.h"
#include "app/cli/commands/recordings_export_command.h"
#include "app/recorder/tools/anonymize_rule.h"
#include "app/recorder/tools/recording_export.h"
#include "app/cli/project_source.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/import_file_reader.h"
#include "editor_fixtures.h"
#include "mosquitto_broker.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli_recordings_test {

using editor_test::Content;
using editor_test::describe;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;

// Gives an empty project list, so a project named with -p in these tests can only be matched
// against what the recordings themselves hold.
class NoProjects : public ProjectSource {
public:
    QCoro::Task<std::vector<Project>> projects() override { co_return std::vector<Project>{}; }
};

// What one command run leaves behind: its exit code and the two output streams as text. Times are
// blanked in out, while err stays as the command wrote it.
struct Result {
    // Starts at -1, a value no test expects, so a Result that was never filled in cannot pass for
    // a success.
    int code = -1;
    QString out;
    QString err;
};

// Makes output comparable across runs by blanking the value of each "time" key:
// {"event":"done","time":"2024-06-01T12:00:00.000Z"} becomes {"event":"done","time":"T"}. The
// pattern wants the compact form without a space after the colon. Plain text output holds no such
// key and passes through as it is.
QString withoutTimes(QString text) {
    static const QRegularExpression time(QStringLiteral("\"time\":\"[0-9T:.\\-]+Z\""));
    return text.replace(time, QStringLiteral("\"time\":\"T\""));
}

class CliRecordings : public ::testing::Test {
protected:
    // Start times are printed in local time, and the expected strings such as "2024-06-01 12:00"
    // equal the DateTime::utc values only if local time is UTC. tzset makes the C library read the
    // changed TZ variable, and setting it once for the suite is enough.
    static void SetUpTestSuite() {
        qputenv("TZ", "UTC");
        tzset();
    }

    // Runs one command line in this process and waits for it to end. Each call builds a new
    // context and a new RecordingLibrary on the same folder, so what one run passes to the next
    // goes through the files in lib.dir.
    Result run(QStringList arguments) {
        QByteArray out;
        QByteArray err;
        const QString folder = lib.dir.path();
        // Captures out and err by reference. That holds because runTask blocks until the command
        // has finished, so both buffers outlive the context that writes into them.
        auto makeContext = [&](QString version) {
            auto c = std::make_unique<CliContext>();
            c->version = version;
            c->stdout = OutputSink::buffer(out);
            c->stderr = OutputSink::buffer(err);
            c->projects = std::make_shared<NoProjects>();
            c->connectionFactory = &MqttAdapter::create;
            c->interrupts = [] { return std::make_unique<InterruptStream>(); };
            // The folder is captured by value, but a coroutine lambda reads its captures through
            // the closure object. The closure stored in the context must therefore live until the
            // returned task has finished.
            c->recordings = [folder]() -> QCoro::Task<std::shared_ptr<RecordingLibrary>> {
                co_return std::make_shared<RecordingLibrary>(std::make_unique<FolderRecordingStore>(folder));
            };
            // The commands run inside the test binary, where a real exit would end the other tests
            // too. Throwing turns such a call into an error that carries the code.
            c->exit = [](int code) { throw std::runtime_error("exit " + std::to_string(code)); };
            return c;
        };
        Result r;
        r.code = runTask(runCli(arguments, makeContext));
        // Normalizing is done on standard output alone. A test that reads a JSON error from err
        // gets its original time and has to look at single keys instead of the whole line.
        r.out = withoutTimes(QString::fromUtf8(out));
        r.err = QString::fromUtf8(err);
        return r;
    }

    // Every line a JSON object with "event" and "time" first, and jq reads
    // every line.
    static std::vector<ordered_json> jsonLines(const QString& text) {
        // The text goes through a file that jq opens, so an independent parser judges it as well
        // as the one used below. The jq program has to be installed where the tests run.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("out.jsonl")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QProcess jq;
        jq.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("."), file.fileName()});
        // Gives up after 10 s and records a failure, so a jq that hangs cannot hold up the suite.
        EXPECT_TRUE(jq.waitForFinished(10000));
        EXPECT_EQ(jq.exitCode(), 0) << text.toStdString();
        std::vector<ordered_json> lines;
        // Skipping empty parts drops the piece after the final line break. It also drops blank
        // lines in between, so this function does not notice those.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            ordered_json j = ordered_json::parse(line.toStdString());
            // ordered_json keeps the keys in the order of the text, so begin() is the key written
            // first. With the sorting json type this check would see alphabetical order instead.
            EXPECT_EQ(j.begin().key(), "event");
            EXPECT_EQ(std::next(j.begin()).key(), "time");
            lines.push_back(j);
        }
        return lines;
    }

    // Two topics over 60 s: "a/temp" every second with a 20 s silence and
    // repeated payloads, "b/state" once.
    Content plantContent(std::optional<QString> project = QStringLiteral("Plant-A")) {
        // Builds 42 messages: a/temp at seconds 0 to 20 and 40 to 59, which is 21 + 20 = 41, and
        // one on b/state. Many expectations below (41 msgs, 31 messages after a trim, message 32
        // differs) are counted from this layout, so a change here moves them all.
        Content c;
        c.durationMicros = 60'000'000;
        c.projectName = project;
        for (qint64 s = 0; s < 60; ++s) {
            // Drops seconds 21 to 39, both ends of the silence being kept. The messages at 20 s
            // and 40 s remain, which makes the gap exactly 20 s long.
            if (s > 20 && s < 40) continue;
            // Seconds 0 to 4 carry the same payload, so four messages repeat the one before them.
            // From second 5 on the payload is the second itself, and no two of those are equal.
            c.entries.push_back(msgEntry(s * 1'000'000, QStringLiteral("a/temp"), s < 5 ? QByteArray("{\"t\":1}") : QByteArray::number(s)));
        }
        // Falls into the silence of a/temp and is appended last, so the list is out of order until
        // the sort below. The last argument marks the message as retained.
        c.entries.push_back(msgEntry(30'000'000, QStringLiteral("b/state"), "on", true));
        // No two offsets are equal, since second 30 is skipped for a/temp, so an unstable sort
        // still gives one fixed order. std::get throws for an entry that is not a message, and
        // this content holds only messages.
        std::sort(c.entries.begin(), c.entries.end(), [](const RecordingEntry& x, const RecordingEntry& y) {
            return std::get<MessageEntry>(x).message.offsetMicros < std::get<MessageEntry>(y).message.offsetMicros;
        });
        return c;
    }

    // The stored file as raw bytes, used to prove that a command left a recording untouched.
    // info.file is a name within the library folder, not a full path. A file that cannot be opened
    // records a failure and yields empty bytes.
    QByteArray bytesOf(const RecordingInfo& info) {
        QFile f(lib.dir.filePath(info.file));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Made anew for each test, as gtest constructs a fresh fixture each time, so recordings and
    // their names do not carry over between tests.
    TempLibrary lib;
};

// An empty result is a success with code 0, not an error. In text a sentence says so, while JSON
// output has no line for it and goes straight to the closing event.
TEST_F(CliRecordings, AnEmptyLibraryListsNothing) {
    const Result text = run({"recordings", "list"});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out, QStringLiteral("There are no recordings in %1.\n").arg(lib.dir.path()));
    EXPECT_EQ(text.err, QString());
    const Result json = run({"-o", "json", "recordings", "list"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out, QStringLiteral("{\"event\":\"done\",\"time\":\"T\",\"exitCode\":0}\n"));
    // With a filter the sentence names the project instead of the folder, even where the whole
    // library is empty.
    const Result filtered = run({"recordings", "list", "-p", "x"});
    EXPECT_EQ(filtered.out, QStringLiteral("There are no recordings of project \"x\".\n"));
}

// Two recordings spell the project differently and a third has none. The filter, in yet another
// spelling, takes the first two and leaves out the third.
TEST_F(CliRecordings, ListFiltersByProjectInAnyCaseWithTheHeaderAsFallback) {
    Content c = plantContent(QStringLiteral("PLANT-A"));
    c.start = DateTime::utc(2024, 6, 1, 12, 0, 0);
    const RecordingInfo a = lib.write(QStringLiteral("Line 3"), c);
    c.start = DateTime::utc(2024, 6, 2, 12, 0, 0);
    c.projectName = QStringLiteral("plant-a");
    const RecordingInfo b = lib.write(QStringLiteral("Night shift"), c);
    c.start = DateTime::utc(2024, 6, 3, 12, 0, 0);
    c.projectName = std::nullopt;
    const RecordingInfo none = lib.write(QStringLiteral("Loose"), c);

    const Result r = run({"recordings", "list", "--project", "Plant-a"});
    EXPECT_EQ(r.code, 0);
    // Sizes are printed in KB with one decimal and aligned to the right in nine columns: 2048
    // bytes give "2.0 KB", six characters, with three spaces before them. The real size is used
    // because it depends on how the file is encoded.
    const QString size = QString::number(double(b.size) / 1024.0, 'f', 1) + " KB";
    const QString expected =
        QStringLiteral("Night shift  2024-06-02 12:00      1m 00s          42 msgs  %1  %2\n").arg(size.rightJustified(9), b.header.id) +
        QStringLiteral("Line 3       2024-06-01 12:00      1m 00s          42 msgs  %1  %2\n")
            .arg((QString::number(double(a.size) / 1024.0, 'f', 1) + " KB").rightJustified(9), a.header.id);
    EXPECT_EQ(r.out, expected);

    const Result json = run({"-o", "json", "recordings", "list"});
    const auto lines = jsonLines(json.out);
    // Three recordings and the closing event. Stopping here on a mismatch keeps the indexes below
    // within the vector.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["name"], "Loose");
    // A recording without a project has the key with a null value instead of lacking the key, so a
    // reader of the output can rely on it being there.
    EXPECT_TRUE(lines[0]["project"].is_null());
    EXPECT_EQ(lines[1]["project"], "plant-a");
    // JSON gives the full path of the file, where RecordingInfo holds just its name within the
    // folder.
    EXPECT_EQ(lines[2]["file"], (lib.dir.path() + "/" + a.file).toStdString());
    EXPECT_EQ(lines[2]["filters"], ordered_json::array({"#"}));
    EXPECT_EQ(lines[2]["origin"], "live");
    // Comparing whole ordered_json objects also compares the order of their keys, so this fixes
    // the layout of the event and not just its values.
    EXPECT_EQ(lines[3], (ordered_json{{"event", "done"}, {"time", "T"}, {"exitCode", 0}}));
    (void)none;
}

TEST_F(CliRecordings, ShowListsTopicsThenEveryGapBeforeTheDuplicates) {
    Content c = plantContent();
    c.notes = QStringLiteral("night run");
    // At 90 s the bookmark lies after the end of the 60 s recording. It is still shown, at the
    // time it was given: 90'000'000 microseconds is 1m 30s.
    c.bookmarks = {Bookmark{90'000'000, QStringLiteral("start")}};
    const RecordingInfo info = lib.write(QStringLiteral("Line 3"), c);
    const Result r = run({"recordings", "show", "Line 3", "--gaps", "--duplicates"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QString());
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // Guards the fixed indexes below, the highest of which is 10, against output that is shorter
    // than expected.
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("Line 3  (%1)").arg(info.header.id));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Started   2024-06-01 12:00, 1m 00s, 42 messages, "))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("Broker    localhost:1883 as rec-client"));
    EXPECT_EQ(lines[3], QStringLiteral("Project   Plant-A"));
    EXPECT_EQ(lines[4], QStringLiteral("Filters   #"));
    EXPECT_EQ(lines[5], QStringLiteral("Notes     night run"));
    EXPECT_EQ(lines[6], QStringLiteral("Bookmarks start at 1m 30s"));
    EXPECT_EQ(lines[7], QStringLiteral("File      %1/%2").arg(lib.dir.path(), info.file));
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("  a/temp                                          41 msgs  "))) << lines[8].toStdString();
    // The 41 messages have 40 intervals between them, 39 of 1 s and one of 20 s. The printed
    // interval is the median, so the long silence does not move it from 1s.
    EXPECT_EQ(lines[8], QStringLiteral("  a/temp                                          41 msgs  1s interval  Number"));
    // A single message has no interval to the next one, so a dash stands in place of a number. The
    // JSON form of the same topic gives null.
    EXPECT_EQ(lines[9], QStringLiteral("  b/state                                          1 msgs  \u2013 interval  Text"));
    // Measured from the last message before the silence, at 20 s, to the first after it, at 40 s.
    EXPECT_EQ(lines[10], QStringLiteral("  gap  a/temp at 20s for 20s"));
    // Every gap line comes before the first duplicates line.
    const qsizetype lastGap = lines.lastIndexOf(QRegularExpression(QStringLiteral("  gap  .*")));
    const qsizetype firstDup = lines.indexOf(QRegularExpression(QStringLiteral("  duplicates  .*")));
    ASSERT_GE(firstDup, 0);
    EXPECT_LT(lastGap, firstDup);
    // The duplicates line is the last one: after it comes just the empty string that split yields
    // behind the final line break. b/state has a single message and so gets no duplicates line.
    EXPECT_EQ(lines.size(), firstDup + 2);
    // Five equal payloads in a row count as four repeats. They are 1 s apart, so none falls within
    // the 100 ms window.
    EXPECT_EQ(lines[firstDup], QStringLiteral("  duplicates  a/temp: 4 same as before, 0 again within 100 ms"));

    const Result json = run({"-o", "json", "recordings", "show", info.header.id});
    const auto events = jsonLines(json.out);
    // The recording, its two topics and the closing event. Neither --gaps nor --duplicates is
    // given here, so no events for those are mixed in.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["broker"], "localhost:1883");
    EXPECT_EQ(events[0]["notes"], "night run");
    EXPECT_EQ(events[2]["topic"], "b/state");
    EXPECT_TRUE(events[2]["medianIntervalMicros"].is_null());
    EXPECT_EQ(events[2]["retained"], 1);
    // The payload "on" is two bytes long, and with one message the average is that length.
    EXPECT_EQ(events[2]["averagePayload"], 2);
    EXPECT_EQ(events[3]["event"], "done");
}

// A path argument reaches a recording outside the library folder, while a name is looked up inside
// it. The rest of the test separates the two failures: a file that is there but unreadable, and
// nothing of that name at all.
TEST_F(CliRecordings, ARecordingOutsideTheFolderIsTakenByItsPath) {
    TempLibrary other;
    Content c;
    // Both messages sit at offset 0, so a rate worked out as messages per time would divide by
    // zero.
    c.entries = {msgEntry(0, QStringLiteral("a"), "1"), msgEntry(0, QStringLiteral("a"), "2")};
    const RecordingInfo info = other.write(QStringLiteral("Elsewhere"), c);
    const QString path = other.dir.path() + "/" + info.file;
    QString upper = path;
    // The extension in capitals must still be taken for a recording file. The file is renamed on
    // disk to match, and info.file is out of date from here on.
    upper.replace(QStringLiteral(".mqttrec"), QStringLiteral(".MQTTREC"));
    QFile::rename(path, upper);
    const Result r = run({"-o", "json", "recordings", "show", upper});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const auto events = jsonLines(r.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["file"], upper.toStdString());
    // Zero duration: every rate is 0.
    EXPECT_EQ(events[1]["rate"], 0.0);

    QFile junk(lib.dir.filePath("junk.mqttrec"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a recording");
    junk.close();
    const QString junkPath = lib.dir.filePath("junk.mqttrec");
    const Result bad = run({"recordings", "show", junkPath});
    // An unreadable file and a missing one share exit code 3, so only the message tells them
    // apart.
    EXPECT_EQ(bad.code, 3);
    EXPECT_EQ(bad.err, junkPath + " is not a readable Ombrix recording.\n");
    // Has the extension of a recording but no such file exists, so the error is the one for an
    // unknown name and points to the listing.
    const Result missing = run({"recordings", "show", "nowhere.mqttrec"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.err, QStringLiteral("Recording \"nowhere.mqttrec\" not found in %1. List them with \"recordings list\".\n")
                               .arg(lib.dir.path()));
}

// The two names differ only in case. "test" has an exact match and resolves to that one, though
// ignoring case would find two. "TEST" has no exact match, so case is ignored, both fit, and the
// command refuses to choose and lists the ids.
TEST_F(CliRecordings, NamesAreFoundExactlyThenInAnyCase) {
    const RecordingInfo upper = lib.write(QStringLiteral("Test"), plantContent());
    const RecordingInfo lower = lib.write(QStringLiteral("test"), plantContent());
    const Result exact = run({"-o", "json", "recordings", "show", "test"});
    EXPECT_EQ(exact.code, 0);
    EXPECT_EQ(jsonLines(exact.out)[0]["id"], lower.header.id.toStdString());
    const Result both = run({"recordings", "show", "TEST"});
    EXPECT_EQ(both.code, 3);
    EXPECT_TRUE(both.err.startsWith("The recording name \"TEST\" is used more than once, use one of the ids: "));
    EXPECT_TRUE(both.err.contains(upper.header.id) && both.err.contains(lower.header.id));
    // A missing argument is a usage error with code 2 and the usage text, unlike code 3 for an
    // argument that names no single recording.
    const Result none = run({"recordings", "show"});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.err.startsWith("Expected one recording.\n\nUsage: ombrix recordings show <recording> [--gaps] [--duplicates]\n"));
}

// Several edits in one command run as a chain, each on the result of the one before. The file
// counts show that the copies in between do not stay in the folder.
TEST_F(CliRecordings, EditChainsStepsAndKeepsOnlyTheLast) {
    const RecordingInfo source = lib.write(QStringLiteral("Line 3"), plantContent());
    const QByteArray before = bytesOf(source);
    const Result r = run({"-o", "json", "recordings", "edit", "Line 3", "--from", "10s", "--to", "1m", "--topic", "a/temp",
                          "--rename", "a/=site/", "--name", "Final"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const auto events = jsonLines(r.out);
    // The whole chain reports one event, which serves as the closing event too and carries the
    // exit code. Its source is the recording the chain began with.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "edited");
    EXPECT_EQ(events[0]["name"], "Final");
    EXPECT_EQ(events[0]["source"], source.header.id.toStdString());
    EXPECT_EQ(events[0]["origin"], "edit");
    EXPECT_EQ(events[0]["exitCode"], 0);
    // The source and the final copy. A third file here would be a leftover of one of the steps.
    EXPECT_EQ(lib.files().size(), 2) << lib.files().join(", ").toStdString();
    EXPECT_EQ(bytesOf(source), before);

    const Result names = run({"recordings", "edit", "Line 3", "--from", "10s", "--topic", "a/temp"});
    EXPECT_EQ(names.code, 0) << names.err.toStdString();
    // Without --name each step adds its own suffix to the name, so the steps taken can be read
    // from it in order.
    EXPECT_TRUE(names.out.startsWith("Wrote \"Line 3 (trimmed) (a/temp)\" (")) << names.out.toStdString();
    // From 10 s on, a/temp has seconds 10 to 20, eleven messages, and 40 to 59, twenty more: 31 in
    // total. The message on b/state is removed by the topic filter.
    EXPECT_TRUE(names.out.endsWith("), 31 messages\n")) << names.out.toStdString();
    EXPECT_EQ(lib.files().size(), 3);

    // The rename is split at its first equals sign: "a" is replaced by "b=c", so a/temp becomes
    // b=c/temp. This lets the new text hold an equals sign, while the old text cannot.
    const Result renamed = run({"-o", "json", "recordings", "edit", "Line 3", "--rename", "a=b=c"});
    EXPECT_EQ(renamed.code, 0);
    auto list = runTask(lib.library->list());
    // Finds the copy by the name given to it by default, since the folder holds three copies and
    // the source by now. The result is used without a check against end(), so the step above must
    // have written that copy.
    const RecordingInfo newest = *std::find_if(list.begin(), list.end(), [](const RecordingInfo& i) {
        return i.footer.name == QStringLiteral("Line 3 (renamed)");
    });
    EXPECT_TRUE(newest.footer.topics.contains(QStringLiteral("b=c/temp")));
    EXPECT_EQ(bytesOf(source), before);
}

// A refusal has to come before the first file is written, so the folder is counted again after
// each case.
TEST_F(CliRecordings, EditRefusesBeforeWritingAnything) {
    lib.write(QStringLiteral("Line 3"), plantContent());
    // Each case holds the options added after the recording name and the start of the message
    // expected. --name alone counts as no edit, and a malformed --rename is refused even next to a
    // valid --from.
    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{"--name", "x"}, "Nothing to do: give --from/--to, --topic, --exclude-topic, --rename or --anonymize."},
        {{"--rename", "=x"}, "--rename must look like <from>=<to>."},
        {{"--rename", "ax", "--from", "1s"}, "--rename must look like <from>=<to>."},
        {{"--from", "soon"}, "--from: Not a duration: soon, use e.g. 90s, 15m or 1h30m"},
    };
    for (const auto& c : cases) {
        const Result r = run(QStringList{"recordings", "edit", "Line 3"} + c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.message + "\n\nUsage: ombrix recordings edit <recording> [options]\n"))
            << r.err.toStdString();
        EXPECT_EQ(lib.files().size(), 1);
    }
}

// The same recording is given once by name and once by id, and both forms have to resolve to it.
TEST_F(CliRecordings, CompareWithItselfIsEqualAndLeavesNoCopy) {
    const RecordingInfo a = lib.write(QStringLiteral("Line 3"), plantContent());
    // The report goes next to the library folder and not into it, because lib.files() is compared
    // below. The id in its name keeps it apart from reports of other runs.
    const QString report = lib.dir.path() + "/../report-" + a.header.id + ".json";
    const Result r = run({"recordings", "compare", "Line 3", a.header.id, "--report", report});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("\"Line 3\" and \"Line 3\" are equal (2 topics).\n"));
    EXPECT_EQ(lib.files(), QStringList{a.file});
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The report lies outside the temporary folder, so it is not removed along with it and has to
    // be deleted here.
    f.remove();
    // The report is indented by two spaces and begins with the first recording's name, unlike the
    // events on standard output, which take one line each.
    EXPECT_TRUE(text.startsWith("{\n  \"recordingA\": \"Line 3\","));
    const ordered_json json = ordered_json::parse(text.toStdString());
    EXPECT_EQ(json["topics"].size(), 2u);
    // No aspect was chosen on the command line, and counts are compared by default.
    EXPECT_EQ(json["options"]["counts"], true);
}

TEST_F(CliRecordings, CompareReportsTopicsThatDifferWithExitCode8) {
    const RecordingInfo a = lib.write(QStringLiteral("A"), plantContent());
    Content c = plantContent();
    // At 59.5 s it comes after the last message of plantContent, at 59 s, so the entries stay in
    // order without sorting again.
    c.entries.push_back(msgEntry(59'500'000, QStringLiteral("c/extra"), "1"));
    const RecordingInfo b = lib.write(QStringLiteral("B"), c);
    const Result r = run({"recordings", "compare", "A", "B"});
    // Code 8 means that the comparison itself succeeded and found differences, which lets a script
    // tell this from a failure.
    EXPECT_EQ(r.code, 8);
    EXPECT_EQ(r.out, QStringLiteral("  onlyInB    c/extra  messages 0 / 1\n"
                                    "\"A\" and \"B\" differ: 0 topics different, 0 only in A, 1 only in B.\n"));
    const Result json = run({"-o", "json", "recordings", "compare", "A", "B"});
    const auto events = jsonLines(json.out);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "difference");
    EXPECT_EQ(events[0]["status"], "onlyInB");
    // topics counts the union of both sides: a/temp, b/state and c/extra give 3. A topic missing
    // on one side is counted under onlyInA or onlyInB and not under different as well.
    EXPECT_EQ(events[1], (ordered_json{{"event", "compared"}, {"time", "T"}, {"equal", false}, {"topics", 3}, {"different", 0},
                                       {"onlyInA", 0}, {"onlyInB", 1}, {"exitCode", 8}}));
    EXPECT_EQ(lib.files().size(), 2);
    (void)a;
    (void)b;
}

TEST_F(CliRecordings, CompareRefusesBadOptions) {
    lib.write(QStringLiteral("A"), plantContent());
    // Naming "A" twice gives a valid pair of recordings, so in those cases the option is the one
    // thing left to refuse. The first case lacks the second recording.
    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{"A"}, "Expected two recordings."},
        {{"A", "A", "--count-tolerance", "-1"}, "--count-tolerance must be a number from 0."},
        {{"A", "A", "--timing-tolerance", "abc"}, "--timing-tolerance must be a number from 0."},
        {{"A", "A", "--remap", "=b"}, "--remap must look like <from>=<to>."},
        {{"A", "A", "--ignore", "nope["}, "--ignore nope[ is no JSON path like $.a.b[0]."},
    };
    for (const auto& c : cases) {
        const Result r = run(QStringList{"recordings", "compare"} + c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.message + "\n\nUsage: ombrix recordings compare <a> <b> [options]\n"))
            << r.err.toStdString();
    }
    EXPECT_EQ(lib.files().size(), 1);
}

// Runs a shell command line; its exit code.
int shell(const QString& command) { return std::system(command.toLocal8Bit().constData()); }

// Quotes a path as one word for the shell, so spaces in it do no harm. The path itself must not
// hold a single quote, which would end the quoting early.
QString quotedPath(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

// Runs the test in a temporary current folder.
struct InTempFolder {
    QTemporaryDir dir;
    // Filled in while the members are set up, before the constructor body changes the current
    // folder, so it holds the folder to go back to.
    QString before = QDir::currentPath();
    InTempFolder() { QDir::setCurrent(dir.path()); }
    // The destructor body runs before the members are destroyed. The process has therefore left
    // the temporary folder by the time dir removes it.
    ~InTempFolder() { QDir::setCurrent(before); }
};

// Replaces the whole content of a file. It returns void because ASSERT_TRUE needs that, and a
// failed assertion leaves just this function, not the test that called it. The bytes reach the
// disk when f is closed at the end.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A recording may have any name, but the export's default file name must stay a single name in the
// current folder.
TEST(RecordingsExport, TheDefaultFileNameIsOneSafeComponent) {
    // Slashes, backslashes and control characters become underscores, and so does a dot at the
    // start. In "../../etc/passwd" the first dot and the three slashes are replaced, giving
    // "_._.._etc_passwd". An empty name falls back to "recording".
    const struct {
        QString name;
        QString file;
    } cases[] = {
        {"Line 3", "Line 3.jsonl"},
        {"../../etc/passwd", "_._.._etc_passwd.jsonl"},
        {"a\\b\nc", "a_b_c.jsonl"},
        {QString(QChar(0)) + "x", "_x.jsonl"},
        {".hidden", "_hidden.jsonl"},
        {"", "recording.jsonl"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingExport::fileNameFor(c.name, ExportFormat::jsonLines), c.file) << c.name.toStdString();
    // Each of these 300 characters takes two bytes in UTF-8, 600 in all. The limit of 255 counts
    // bytes, so cutting after 255 characters would still be too long, and the extension has to
    // survive the cut.
    const QString longName = QString(300, QChar(0x00e9));
    const QString file = RecordingExport::fileNameFor(longName, ExportFormat::csv);
    EXPECT_LE(file.toUtf8().size(), 255);
    EXPECT_TRUE(file.endsWith(".csv"));
}

TEST_F(CliRecordings, ExportWritesJsonLinesCsvAndExactCopies) {
    InTempFolder cwd;
    const RecordingInfo info = lib.write(QStringLiteral("Line 3"), plantContent());
    // Without --format and --out the export writes JSON lines to a file named after the recording,
    // in the current folder. That is why the test needs a folder of its own.
    const Result r = run({"recordings", "export", "Line 3"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Exported 42 messages to Line 3.jsonl\n"));
    EXPECT_EQ(shell("jq -c . 'Line 3.jsonl' > /dev/null"), 0);

    const Result json = run({"-o", "json", "recordings", "export", "Line 3", "--format", "csv", "--topic", "b/state"});
    const auto events = jsonLines(json.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (ordered_json{{"event", "exported"}, {"time", "T"}, {"file", "Line 3.csv"}, {"messages", 1}, {"exitCode", 0}}));

    // The mqttrec format copies the file as it is, so --topic has no effect: the count is 42 and
    // not the single message on b/state.
    const Result copy = run({"recordings", "export", "Line 3", "--format", "mqttrec", "--topic", "b/state", "--out", "copy.mqttrec"});
    EXPECT_EQ(copy.out, QStringLiteral("Exported 42 messages to copy.mqttrec\n"));
    // cmp exits with 0 only if both files are equal byte for byte.
    EXPECT_EQ(shell("cmp -s copy.mqttrec " + quotedPath(lib.dir.filePath(info.file))), 0);
}

TEST_F(CliRecordings, ExportRefusesBeforeWritingAnything) {
    InTempFolder cwd;
    const RecordingInfo info = lib.write(QStringLiteral("Line 3"), plantContent());
    const QByteArray before = bytesOf(info);
    const QString own = lib.dir.filePath(info.file);
    // Each case gives the options and the start of the message. Columns are checked one by one, so
    // a valid first one does not hide a bad second one, and this holds for mqttrec as well. The
    // recording's own file is refused for a copy and for a text export alike.
    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{"--format", "jsonl", "--column", "nope["}, "--column nope[ is no JSON path like $.a.b[0]."},
        {{"--format", "mqttrec", "--column", "$.a", "--column", "x y"}, "--column x y is no JSON path like $.a.b[0]."},
        {{"--from", "later"}, "--from: Not a duration: later, use e.g. 90s, 15m or 1h30m"},
        {{"--format", "mqttrec", "--out", own}, "--out must not name the recording's own file."},
        {{"--out", own}, "--out must not name the recording's own file."},
    };
    for (const auto& c : cases) {
        const Result r = run(QStringList{"recordings", "export", "Line 3"} + c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.message + "\n\nUsage: ombrix recordings export <recording> --format <jsonl|csv|mqttrec> [options]\n"))
            << r.err.toStdString();
    }
    // Nothing was written to the current folder, where an export without --out would go.
    EXPECT_EQ(QDir(cwd.dir.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(bytesOf(info), before);
}

TEST_F(CliRecordings, ExportNeverDestroysTheRecordingNorAnEarlierTarget) {
    InTempFolder cwd;
    const RecordingInfo info = lib.write(QStringLiteral("Line 3"), plantContent());
    const QByteArray before = bytesOf(info);
    const QString own = lib.dir.filePath(info.file);
    // Other names of the same file: a hard link and a symbolic link.
    ASSERT_EQ(::link(QFile::encodeName(own).constData(), "hard.jsonl"), 0);
    // On Unix QFile::link makes a symbolic link. With the hard link above it, the target shares no
    // name with the recording, so comparing paths as text would not find that they are the same
    // file.
    ASSERT_TRUE(QFile::link(own, QStringLiteral("soft.csv")));
    for (const QStringList& args : {QStringList{"--out", "hard.jsonl"}, QStringList{"--format", "mqttrec", "--out", "hard.jsonl"},
                                    QStringList{"--format", "csv", "--out", "soft.csv"}}) {
        const Result r = run(QStringList{"recordings", "export", "Line 3"} + args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("--out must not name the recording's own file.")) << r.err.toStdString();
        // Checked after each run, since opening the target for writing would already empty the
        // recording through the link.
        EXPECT_EQ(bytesOf(info), before) << args.join(' ').toStdString();
    }

    // A write that fails on its way (here at a file size limit) leaves the
    // earlier target as it was, and no temporary file beside it.
    writeFile("old.jsonl", "the earlier export\n");
    // Keeps the current limit so that it can be put back. It applies to the whole process, test
    // runner included.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // By default a write beyond the size limit raises SIGXFSZ, which ends the process. When the
    // signal is ignored the write returns an error instead, and the command can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    // Lowers only the soft limit, so the process may raise it again afterwards without privileges.
    // 200 bytes is less than either export needs, which makes both fail partway.
    small.rlim_cur = 200;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const Result jsonl = run({"recordings", "export", "Line 3", "--out", "old.jsonl"});
    const Result copy = run({"recordings", "export", "Line 3", "--format", "mqttrec", "--out", "old.jsonl"});
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);
    // The results are checked only after limit and signal handler are back, so output the checks
    // cause is not cut off by the small limit.
    for (const Result& r : {jsonl, copy}) {
        // Code 1 stands for a failed write, apart from code 2 for a target that was refused
        // beforehand.
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith("Cannot write old.jsonl: ")) << r.err.toStdString();
    }
    QFile old(QStringLiteral("old.jsonl"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the earlier export\n");
    // Hidden files are listed too, so a temporary file with a leading dot would also show up here.
    EXPECT_EQ(QDir(cwd.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"hard.jsonl", "old.jsonl", "soft.csv"}));
    EXPECT_EQ(bytesOf(info), before);

    // Once complete, the export replaces the earlier file.
    const Result done = run({"recordings", "export", "Line 3", "--out", "old.jsonl"});
    EXPECT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_EQ(shell("jq -c . old.jsonl > /dev/null"), 0);

    // A pipe cannot be replaced: it is written directly, and stays a pipe.
    ASSERT_EQ(::mkfifo("out.fifo", 0644), 0);
    // The reader has to be running before the export starts: opening a FIFO for writing blocks
    // until some process has opened it for reading.
    QProcess reader;
    reader.setStandardOutputFile(QStringLiteral("piped.mqttrec"));
    reader.start(QStringLiteral("cat"), {QStringLiteral("out.fifo")});
    ASSERT_TRUE(reader.waitForStarted());
    const Result piped = run({"recordings", "export", "Line 3", "--format", "mqttrec", "--out", "out.fifo"});
    EXPECT_EQ(piped.code, 0) << piped.err.toStdString();
    // cat ends once the writer has closed the pipe, and only then is piped.mqttrec complete enough
    // to compare.
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(shell("cmp -s piped.mqttrec " + quotedPath(own)), 0);
    EXPECT_FALSE(QFileInfo(QStringLiteral("out.fifo")).isFile());
}

// The recording's file without its footer and trailer, as a crash leaves it.
void cutFooter(RecordingLibrary& library, const QString& path) {
    // openReader takes the name of a file within the library folder, so the path is reduced to its
    // last part. The file must lie in the folder of the library passed in.
    auto reader = runTask(library.openReader(QFileInfo(path).fileName()));
    // Dereferenced without a check, so the file must still have its footer. Calling this twice on
    // one file is not possible.
    const qint64 footer = *reader->footerPosition();
    runTask(reader->close());
    QFile f(path);
    // Cutting at the footer's position removes it and everything behind it, while the records
    // before it stay as they were.
    ASSERT_TRUE(f.resize(footer));
}

// Sets how long ago a file seems to have been written. The file is opened because setFileTime
// works on an open file, but no byte of it changes. It has to come after any write to the file,
// which would set the time to now.
void setModified(const QString& path, const QDateTime& time) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// Naming a file by its path must not act on others in the same folder. The unfinished "Copying"
// serves as the witness: it is ready to be recovered, yet has to keep its bytes while the other
// two are read.
TEST_F(CliRecordings, APathIsReadAloneAndAnUnfinishedOneSaysWhenItIsRecovered) {
    const RecordingInfo done = lib.write(QStringLiteral("Done"), plantContent());
    const RecordingInfo copying = lib.write(QStringLiteral("Copying"), plantContent());
    const RecordingInfo crashed = lib.write(QStringLiteral("Crashed"), plantContent());
    const QString copyingPath = lib.dir.filePath(copying.file);
    const QString crashedPath = lib.dir.filePath(crashed.file);
    cutFooter(*lib.library, copyingPath);
    cutFooter(*lib.library, crashedPath);
    // Both idle for a minute: a listing of the folder would recover both.
    setModified(copyingPath, QDateTime::currentDateTime().addSecs(-60));
    setModified(crashedPath, QDateTime::currentDateTime().addSecs(-60));
    // Taken after the cut, as this shortened state is the one that must not change.
    const QByteArray copyingBytes = bytesOf(copying);

    InTempFolder cwd;
    // The first two commands read the finished recording, the third the unfinished one, which is
    // recovered on the way and shown with code 0.
    for (const QStringList& args : {QStringList{"recordings", "show", lib.dir.filePath(done.file)},
                                    QStringList{"recordings", "export", lib.dir.filePath(done.file), "--out", "x.jsonl"},
                                    QStringList{"recordings", "show", crashedPath}}) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << r.err.toStdString();
    }
    // The file acted on was recovered; the other unfinished one is untouched.
    EXPECT_EQ(bytesOf(copying), copyingBytes);
    // A footer can be read again, although cutFooter removed it: the recovery was written to the
    // file and not just kept in memory.
    EXPECT_TRUE(runTask(lib.library->openReader(crashed.file))->footer().has_value());

    // Written to a moment ago: it may still be written, and says when it will be recovered.
    const QDateTime now = QDateTime::currentDateTime();
    setModified(copyingPath, now.addSecs(-3));
    // The last write was 3 s ago and the quiet time is 15 s, so 12 s remain. The message gives
    // that moment as a clock time in local time.
    const QString at = now.addSecs(12).toString(QStringLiteral("HH:mm:ss"));
    const Result fresh = run({"recordings", "show", copyingPath});
    EXPECT_EQ(fresh.code, 3);
    EXPECT_EQ(fresh.err.toStdString(),
              (copyingPath + " looks unfinished: it was written to less than 15 s ago and may still be being written. Once "
                             "nothing has written to it for 15 s (from " + at + "), it is recovered when it is next read.\n")
                  .toStdString());
    EXPECT_EQ(bytesOf(copying), copyingBytes);
}

TEST_F(CliRecordings, TheFileLineEscapesControlCharacters) {
    const RecordingInfo info = lib.write(QStringLiteral("Line 3"), plantContent());
    const QString strange = lib.dir.filePath(QStringLiteral("a\x1b[31mred\nline.mqttrec"));
    ASSERT_TRUE(QFile::copy(lib.dir.filePath(info.file), strange));
    const Result r = run({"recordings", "show", strange});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\nFile      " + lib.dir.path() + "/a\\u001b[31mred\\u000aline.mqttrec\n")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
}

// A recording whose records stop short of what its footer counts: every
// command that reads it says so on standard error, naming the file, what
// could be read and where the records stop, and ends with 9; what could be
// read is still used, and nothing is lost.
TEST_F(CliRecordings, DamagedRecordingsAreReadUpToTheDamageAndSaidSo) {
    using recording_test::Damage;
    InTempFolder cwd;
    // Three kinds of damage to the same message. How the record is broken must not matter to what
    // the commands report.
    const struct {
        const char* name;
        Damage how;
    } damages[] = {{"checksum", Damage::checksum}, {"oversize", Damage::oversize}, {"flags", Damage::impossibleFlags}};
    for (const auto& d : damages) {
        const QString name = QString::fromLatin1(d.name);
        const RecordingInfo info = lib.write(name, plantContent());
        const QString path = lib.dir.filePath(info.file);
        // The seventh message: six are readable of the 42 the footer counts.
        const recording_test::DamagedBytes damaged = recording_test::damageMessage(bytesOf(info), 6, d.how);
        // The position is where the damaged record starts and is quoted in the warning. Zero or
        // less would mean that no such record was found.
        ASSERT_GT(damaged.position, 0) << d.name;
        writeFile(path, damaged.bytes);
        auto reader = runTask(lib.library->openReader(info.file));
        // The footer itself is intact, so its position is known and marks where the records should
        // have ended. It also still counts 42 messages, against which the six readable ones are
        // set.
        const qint64 end = *reader->footerPosition();
        runTask(reader->close());
        const QString warning = QStringLiteral("Warning: %1 is damaged: only 6 of its 42 messages can be read, its records stop at byte %2 of %3.\n")
                                    .arg(path)
                                    .arg(damaged.position)
                                    .arg(end);

        const Result shown = run({"recordings", "show", name});
        // Code 9 reports the damage even though the command did its work and printed its normal
        // output.
        EXPECT_EQ(shown.code, 9) << d.name;
        EXPECT_EQ(shown.err.toStdString(), warning.toStdString());
        EXPECT_TRUE(shown.out.startsWith(name + "  (")) << shown.out.toStdString();

        const Result exported = run({"recordings", "export", name, "--out", name + ".jsonl"});
        EXPECT_EQ(exported.code, 9) << d.name;
        EXPECT_EQ(exported.out.toStdString(), ("Exported 6 messages to " + name + ".jsonl\n").toStdString());
        EXPECT_EQ(exported.err.toStdString(), warning.toStdString());
        QFile lines(name + ".jsonl");
        ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
        EXPECT_EQ(lines.readAll().count('\n'), 7) << "the head line and the six messages before the damage";

        // A copy is byte for byte, and still said to be damaged.
        const Result copied = run({"recordings", "export", name, "--format", "mqttrec", "--out", name + ".mqttrec"});
        EXPECT_EQ(copied.code, 9) << d.name;
        EXPECT_EQ(copied.err.toStdString(), warning.toStdString());
        QFile copy(name + ".mqttrec");
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), damaged.bytes);

        // An import keeps every byte and counts what can be read.
        const Result imported = run({"recordings", "import", name + ".mqttrec", "--name", "Imported " + name});
        EXPECT_EQ(imported.code, 9) << d.name << imported.err.toStdString();
        EXPECT_TRUE(imported.out.startsWith("Imported 6 of 42 messages as \"Imported " + name + "\" (")) << imported.out.toStdString();
        // The import names the file as it was given, relative to the current folder, so the full
        // warning with the library path does not apply. Just the part up to the counts is
        // compared.
        EXPECT_TRUE(imported.err.startsWith("Warning: " + name + ".mqttrec is damaged: only 6 of its 42 messages can be read, "))
            << imported.err.toStdString();

        // A trim from 0s removes nothing, so the copy holds all that could be read. It is a
        // complete recording of six messages, without the damage.
        const Result edited = run({"recordings", "edit", name, "--from", "0s", "--name", "Edited " + name});
        EXPECT_EQ(edited.code, 9) << d.name;
        EXPECT_TRUE(edited.out.contains(", 6 messages")) << edited.out.toStdString();
        EXPECT_EQ(edited.err.toStdString(), warning.toStdString());

        // One side is damaged and the other is not, so the warning appears once, for the damaged
        // one, and code 9 is returned whatever the comparison finds.
        const Result compared = run({"recordings", "compare", name, "Edited " + name});
        EXPECT_EQ(compared.code, 9) << d.name;
        EXPECT_EQ(compared.err.toStdString(), warning.toStdString());

        // In JSON the closing event carries the damage and the code.
        const Result json = run({"-o", "json", "recordings", "show", name});
        EXPECT_EQ(json.code, 9);
        const std::vector<ordered_json> events = jsonLines(json.out);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["event"], "done");
        // The same numbers as in the text warning, as separate fields: stoppedAt is the start of
        // the damaged record and end is where the records should have stopped.
        EXPECT_EQ(events.back()["damaged"],
                  (ordered_json{{"readable", 6}, {"messages", 42}, {"stoppedAt", damaged.position}, {"end", end}}));
        EXPECT_EQ(events.back()["exitCode"], 9);
        // In JSON mode standard error is JSON as well. Parsing all of it as one value shows that
        // it holds a single object and no text around it.
        const ordered_json error = ordered_json::parse(json.err.trimmed().toStdString());
        EXPECT_EQ(error["exitCode"], 9);
        const Result jsonExport = run({"-o", "json", "recordings", "export", name, "--out", name + "-2.jsonl"});
        const std::vector<ordered_json> exportEvents = jsonLines(jsonExport.out);
        // An export has no separate closing event, so the damage and the code are carried by the
        // exported event itself.
        ASSERT_EQ(exportEvents.size(), 1u);
        EXPECT_EQ(exportEvents[0]["event"], "exported");
        EXPECT_EQ(exportEvents[0]["messages"], 6);
        EXPECT_EQ(exportEvents[0]["damaged"]["readable"], 6);
        EXPECT_EQ(exportEvents[0]["exitCode"], 9);

        // The recording itself is as it was: reading never changes it.
        EXPECT_EQ(bytesOf(info), damaged.bytes) << d.name;
    }
    // The code is told in the help of each command that reads recordings.
    for (const char* command : {"show", "export", "import", "edit", "compare"}) {
        const Result help = run({"recordings", command, "--help"});
        // Asking for help reads no recording, so this checks the text of the command and not its
        // behaviour.
        EXPECT_TRUE(help.out.contains("the command ends with exit code 9.")) << command;
    }
}

// No output goes over a recording unless asked for; the check follows the
// file, not its name.
TEST_F(CliRecordings, ExportNeverReplacesAnotherRecordingUnlessForced) {
    InTempFolder cwd;
    const RecordingInfo line = lib.write(QStringLiteral("Line 3"), plantContent());
    const RecordingInfo other = lib.write(QStringLiteral("Other"), plantContent());
    const QByteArray otherBytes = bytesOf(other);
    const QString otherPath = lib.dir.filePath(other.file);
    // A target whose own name does not look like a recording, but which leads to one.
    ASSERT_TRUE(QFile::link(otherPath, QStringLiteral("link.jsonl")));
    // --out and its value come last in each list, because the expected message below is built from
    // args.last().
    for (const QStringList& args : {QStringList{"--out", otherPath}, QStringList{"--format", "mqttrec", "--out", otherPath},
                                    QStringList{"--format", "csv", "--out", "link.jsonl"}}) {
        const Result r = run(QStringList{"recordings", "export", "Line 3"} + args);
        // Code 4 is a refusal that --force can lift. Naming the recording's own file gives code 2
        // and stays refused.
        EXPECT_EQ(r.code, 4) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.toStdString(),
                  ("--out " + args.last() + " is an existing recording; add --force to replace it.\n").toStdString());
        EXPECT_EQ(bytesOf(other), otherBytes);
    }
    const Result forced = run({"recordings", "export", "Line 3", "--format", "mqttrec", "--out", otherPath, "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err.toStdString();
    QFile replaced(otherPath);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    // A forced copy in the mqttrec format is byte for byte, so the target must now equal the
    // exported recording.
    EXPECT_EQ(replaced.readAll(), bytesOf(line));
    // Not even forced does an export replace its own recording.
    const QString linePath = lib.dir.filePath(line.file);
    const Result own = run({"recordings", "export", linePath, "--format", "mqttrec", "--out", linePath, "--force"});
    EXPECT_EQ(own.code, 2) << own.err.toStdString();
    EXPECT_TRUE(own.err.startsWith("--out must not name the recording's own file.")) << own.err.toStdString();
}

// A FIFO named as a recording is refused at once, never waited on.
TEST_F(CliRecordings, AFifoIsRefusedByEveryCommandThatReadsARecording) {
    InTempFolder cwd;
    // Nothing opens the other end of this pipe, so a command that opened it for reading in the
    // usual way would wait forever.
    ASSERT_EQ(::mkfifo("pipe.mqttrec", 0644), 0);
    for (const QStringList& args : {QStringList{"recordings", "show", "pipe.mqttrec"},
                                    QStringList{"recordings", "export", "pipe.mqttrec", "--out", "x.jsonl"},
                                    QStringList{"replay", "pipe.mqttrec", "--host", "127.0.0.1", "--dry-run"},
                                    QStringList{"recordings", "import", "pipe.mqttrec"}}) {
        // If a command did wait on the pipe, the test would hang here instead of failing.
        const Result r = run(args);
        EXPECT_EQ(r.code, 4) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("pipe.mqttrec is not a regular file")) << r.err.toStdString();
    }
    // The refusal comes before the export creates its target.
    EXPECT_FALSE(QFile::exists(QStringLiteral("x.jsonl")));
}

// Names and ids from a file's footer and header reach the terminal with
// their control characters escaped.
TEST_F(CliRecordings, NamesFromTheFileCannotDriveTheTerminal) {
    InTempFolder cwd;
    // An escape sequence for red, a line break and a bell. These would change the colour, split
    // the line and make a sound if printed as they are.
    const QString strange = QStringLiteral("Red\x1b[31m\nline\x07");
    const QString escaped = QStringLiteral("Red\\u001b[31m\\u000aline\\u0007");
    lib.write(strange, plantContent());
    const Result listed = run({"recordings", "list"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.startsWith(escaped + "  ")) << listed.out.toStdString();
    // The lookup uses the name with its real control characters. Escaping is applied when printing
    // and is not part of the stored name.
    const Result shown = run({"recordings", "show", strange});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.startsWith(escaped + "  (")) << shown.out.toStdString();
    const RecordingInfo plain = lib.write(QStringLiteral("Plain"), plantContent());
    QFile::copy(lib.dir.filePath(plain.file), "plain.mqttrec");
    const Result imported = run({"recordings", "import", "plain.mqttrec", "--name", strange});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.startsWith("Imported 42 messages as \"" + escaped + "\" (")) << imported.out.toStdString();
    // Covers the three outputs in full, as the checks above look only at how each of them starts.
    for (const Result* r : {&listed, &shown, &imported}) {
        EXPECT_FALSE(r->out.contains(QChar(0x1b)));
        EXPECT_FALSE(r->out.contains(QChar(0x07)));
    }
}

// Goes the whole way round for both text formats: export, import under a new name, then compare
// with the original.
TEST_F(CliRecordings, ExportedTextImportsBackToAnEqualRecording) {
    InTempFolder cwd;
    lib.write(QStringLiteral("Line 3"), plantContent());
    for (const QString& format : {QStringLiteral("jsonl"), QStringLiteral("csv")}) {
        ASSERT_EQ(run({"recordings", "export", "Line 3", "--format", format}).code, 0);
        const Result imported = run({"-o", "json", "recordings", "import", "Line 3." + format, "--name", "back " + format});
        ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
        const auto events = jsonLines(imported.out);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["origin"], "import");
        EXPECT_EQ(events[0]["messages"], 42);
        EXPECT_EQ(events[0]["skipped"], 0);
        // Limited to counts and payloads, so this makes no statement about timing or other
        // properties of the messages.
        const Result compared = run({"recordings", "compare", "Line 3", "back " + format, "--counts", "--payloads"});
        EXPECT_EQ(compared.code, 0) << format.toStdString() << compared.out.toStdString();
    }
}

TEST_F(CliRecordings, ImportOfSubscriberOutputAndRecordingFiles) {
    InTempFolder cwd;
    // Lines of topic and payload without times, as mosquitto_sub -v prints them. The blank line is
    // not a message.
    writeFile("capture.txt", "a/b 1\na/b 2\n\na/b 3\n");
    const Result r = run({"-o", "json", "recordings", "import", "capture.txt", "--interval", "250ms"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const auto events = jsonLines(r.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "capture");
    EXPECT_EQ(events[0]["messages"], 3);
    // Without times in the file the messages are spaced by --interval: 0, 250 and 500 ms, so the
    // recording lasts 500'000 microseconds.
    EXPECT_EQ(events[0]["durationMicros"], 500'000);

    const Result slow = run({"recordings", "import", "capture.txt", "--interval", "5 min"});
    // This interval is refused by the import, with code 4 and the file's name, and not as a usage
    // error with code 2.
    EXPECT_EQ(slow.code, 4);
    EXPECT_TRUE(slow.err.startsWith("Cannot import capture.txt: ")) << slow.err.toStdString();
    const Result missing = run({"recordings", "import", "nothing.txt"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.err, QStringLiteral("File nothing.txt not found.\n"));
    // Despite its name the file has one line, which is no JSON. A file without a single readable
    // message is refused instead of giving an empty recording.
    writeFile("empty.jsonl", "not json\n");
    const Result unreadable = run({"recordings", "import", "empty.jsonl"});
    EXPECT_EQ(unreadable.code, 4);
    EXPECT_EQ(unreadable.err, QStringLiteral("Cannot import empty.jsonl: The file holds no messages that can be read\n"));

    const RecordingInfo source = lib.write(QStringLiteral("Line 3"), plantContent());
    QFile::copy(lib.dir.filePath(source.file), "line.mqttrec");
    // The same file is imported twice, with and without a name, while the source is in the library
    // too. The three would clash in file name and id if the import kept either.
    const Result first = run({"-o", "json", "recordings", "import", "line.mqttrec", "--name", "Line 3 again"});
    const Result second = run({"-o", "json", "recordings", "import", "line.mqttrec"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    const ordered_json a = jsonLines(first.out)[0];
    const ordered_json b = jsonLines(second.out)[0];
    // The name asked for, else the one the file holds.
    EXPECT_EQ(a["name"], "Line 3 again");
    EXPECT_EQ(b["name"], "Line 3");
    EXPECT_NE(a["file"], b["file"]) << a["file"];
    // The file is named after the one imported, with a number because that name was taken, and not
    // after the recording's own name.
    EXPECT_EQ(b["file"], (lib.dir.path() + "/line (2).mqttrec").toStdString()) << a["file"];
    // Each copy is a recording of its own, found by its own id.
    EXPECT_NE(a["id"], source.header.id.toStdString());
    EXPECT_NE(b["id"], source.header.id.toStdString());
    EXPECT_NE(a["id"], b["id"]);
    for (const ordered_json& copy : {a, b}) {
        const Result shown = run({"-o", "json", "recordings", "show", QString::fromStdString(copy["id"].get<std::string>())});
        ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
        EXPECT_EQ(jsonLines(shown.out)[0]["file"], copy["file"]);
        EXPECT_EQ(jsonLines(shown.out)[0]["messages"], 42);
    }
    const Result named = run({"recordings", "show", "Line 3"});
    EXPECT_EQ(named.code, 3);
    // Takes what follows the first colon and space, a list of ids parted by commas. The set then
    // shows that the two are really different.
    const QStringList ids = named.err.trimmed().section(": ", 1).split(", ");
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 2) << named.err.toStdString();
}

// Importing replaces the id inside the file's header. If the new one is longer, all records behind
// the header move, and what the file stores about positions has to move with them.
TEST(RecordingLibraryImport, ANewIdKeepsEveryRecordWhetherTheHeaderGrowsOrNot) {
    // An id as long as a new one, and a short one that makes the header grow.
    for (const QString& id : {QStringLiteral("0123456789abcdef0123456789abcdef0123"), QStringLiteral("x")}) {
        TempLibrary source;
        Content c;
        c.durationMicros = 5'000'000;
        // 2500 messages 2 ms apart, the last at 4.998 s, spread over t/0 to t/2. That is enough
        // for the file to get a seek index, which is asserted below.
        for (int i = 0; i < 2500; ++i) c.entries.push_back(msgEntry(i * 2000, QStringLiteral("t/%1").arg(i % 3), QByteArray::number(i)));
        const RecordingInfo written = source.write(QStringLiteral("Seek"), c);
        // The header's id changed in place to the one of the case.
        QFile file(source.dir.filePath(written.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        auto reader = runTask(source.library->openReader(written.file));
        // Works on the bytes in memory, so the file in the source library keeps its own id. The
        // reader describes the layout of the same bytes and is closed only after this call.
        bytes = RecordingLibrary::_withId(bytes, *reader, id);
        runTask(reader->close());

        TempLibrary target;
        const RecordingInfo imported = runTask(target.library->importBytes(QStringLiteral("seek.mqttrec"), bytes));
        // The import assigns a new id even when the one in the file has the right length.
        EXPECT_NE(imported.header.id, id);
        EXPECT_EQ(imported.footer.summary.messages, 2500);
        // Compared by content against the source, since the files themselves differ in id.
        EXPECT_EQ(describe(target.entries(imported)), describe(source.entries(written)));
        // The seek index still points at records: a cursor from each entry reads its message.
        auto copy = runTask(target.library->open(imported));
        ASSERT_FALSE(copy->footer()->seekIndex.isEmpty());
        for (const SeekEntry& entry : copy->footer()->seekIndex) {
            // An index position left at its old value would point into the middle of a record or
            // at a wrong one once the header has grown. Checking the offset of the message read
            // catches both.
            RecordingCursor cursor = copy->cursor(entry.position);
            const std::optional<RecordingEntry> first = runTask(cursor.next());
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(std::get<MessageEntry>(*first).message.offsetMicros, entry.offsetMicros);
        }
        runTask(copy->close());
    }
}

TEST_F(CliRecordings, ImportTakesOnlyARegularFileWithinItsBudget) {
    InTempFolder cwd;
    ASSERT_EQ(::mkfifo("fifo.mqttrec", 0644), 0);
    // /dev/zero delivers bytes without end, so a reader that waited for the end of the file would
    // not stop. The ending .txt makes it look like an ordinary capture.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("zero.txt")));
    // Sparse: larger than the budget without using the disk.
    QFile huge(QStringLiteral("huge.txt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte more than is allowed, the smallest size that must be refused. The limit is
    // 2147483648 bytes, as the message below spells out.
    ASSERT_TRUE(huge.resize(ImportFileReader::kMaxBytes + 1));
    huge.close();
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {"fifo.mqttrec", "Cannot import fifo.mqttrec: fifo.mqttrec is not a regular file\n"},
        {"zero.txt", "Cannot import zero.txt: zero.txt is not a regular file\n"},
        {"huge.txt", "Cannot import huge.txt: huge.txt is larger than 2147483648 bytes, the most an import reads\n"},
    };
    for (const auto& c : cases) {
        const Result r = run({"recordings", "import", c.file});
        EXPECT_EQ(r.code, 4) << c.file.toStdString();
        EXPECT_EQ(r.err, c.message);
    }
    // None of the refused files left anything in the library folder.
    EXPECT_TRUE(lib.files().isEmpty());
}

TEST_F(CliRecordings, AnonymizedCopiesDifferFromTheirSource) {
    InTempFolder cwd;
    lib.write(QStringLiteral("Line 3"), plantContent());
    AnonymizeRule rule;
    // Matches a/temp but not b/state, so the comparison below must report the first and leave out
    // the second.
    rule.topicFilter = QStringLiteral("a/#");
    rule.target = AnonymizeTarget::wholePayload;
    rule.action = AnonymizeAction::mask;
    writeFile("rules.json", AnonymizeRule::encodeList({rule}).toUtf8());
    const Result edited = run({"recordings", "edit", "Line 3", "--anonymize", "rules.json"});
    ASSERT_EQ(edited.code, 0) << edited.err.toStdString();
    EXPECT_TRUE(edited.out.startsWith("Wrote \"Line 3 (anonymized)\" ("));
    const Result compared = run({"recordings", "compare", "Line 3", "Line 3 (anonymized)"});
    EXPECT_EQ(compared.code, 8);
    // Messages are counted from 1, and the very first one already differs because each payload on
    // this topic is masked. The number of messages stays the same.
    EXPECT_TRUE(compared.out.startsWith("  different  a/temp  messages 41 / 41, message 1 differs")) << compared.out.toStdString();
    EXPECT_FALSE(compared.out.contains("b/state"));

    writeFile("object.json", "{\"rules\": []}");
    writeFile("empty.json", "[]");
    // A correct rule except for its path, so the refusal can be put down to the path.
    AnonymizeRule bad = rule;
    bad.target = AnonymizeTarget::jsonPath;
    bad.jsonPath = QStringLiteral("nope[");
    writeFile("bad.json", AnonymizeRule::encodeList({bad}).toUtf8());
    // A rules file that cannot be read gives code 3, one that is read but not usable gives code 4.
    // The first message is checked up to the colon, as the system's reason follows.
    const struct {
        QString file;
        int code;
        QString message;
    } cases[] = {
        {"missing.json", 3, "Cannot read missing.json: "},
        {"object.json", 4, "object.json: An anonymize rules file holds a JSON list of rules\n"},
        {"empty.json", 4, "empty.json: the file holds no rule.\n"},
        {"bad.json", 4, "bad.json: the rule for a/# has no valid jsonPath.\n"},
    };
    // Counted here because the edit above has already added a copy to the source.
    const qsizetype files = lib.files().size();
    for (const auto& c : cases) {
        // The trim from 1s is valid and would come first, so an unchanged file count shows that
        // the rules are checked before any step writes.
        const Result r = run({"recordings", "edit", "Line 3", "--from", "1s", "--anonymize", c.file});
        EXPECT_EQ(r.code, c.code) << c.file.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.message)) << r.err.toStdString();
        EXPECT_EQ(lib.files().size(), files);
    }
}

TEST_F(CliRecordings, AnAnonymizedCopyHidesTheResponseTopicAndTakesTheNameGiven) {
    InTempFolder cwd;
    Content c;
    c.durationMicros = 2'000'000;
    // The name to hide occurs in three places: the topic, the response topic in the message's
    // properties and the recording's own name. Each needs a different option to be removed.
    RecordingEntry request = msgEntry(0, QStringLiteral("requests/alice-smith"), "{}");
    MqttMessageProperties properties;
    properties.responseTopic = QStringLiteral("reply/alice-smith");
    std::get<MessageEntry>(request).message.properties = properties;
    c.entries.push_back(request);
    lib.write(QStringLiteral("alice-smith"), c);
    AnonymizeRule rule;
    rule.topicFilter = QStringLiteral("+/+");
    rule.target = AnonymizeTarget::topicLevel;
    // Levels count from 0, so level 1 is the second part: "alice-smith" in reply/alice-smith.
    rule.level = 1;
    rule.action = AnonymizeAction::mask;
    writeFile("rules.json", AnonymizeRule::encodeList({rule}).toUtf8());
    // --anonymize-properties extends the rule to the response topic. --name is needed because the
    // default name would be built from the source's name, which is also part of the file name.
    const Result edited =
        run({"recordings", "edit", "alice-smith", "--anonymize", "rules.json", "--anonymize-properties", "--name", "Shared"});
    ASSERT_EQ(edited.code, 0) << edited.err.toStdString();
    EXPECT_TRUE(edited.out.startsWith("Wrote \"Shared\" (")) << edited.out.toStdString();
    const QStringList files = lib.files();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    // The one match is the source, which is left as it was.
    EXPECT_EQ(files.filter("alice").size(), 1) << files.join(", ").toStdString();
    // The file name is the recording's name followed by a date, so the pattern looks for a year
    // after "Shared".
    EXPECT_EQ(files.filter(QRegularExpression("^Shared \\d{4}-")).size(), 1) << files.join(", ").toStdString();

    ASSERT_EQ(run({"recordings", "export", "Shared", "--out", "shared.jsonl"}).code, 0);
    QFile exported(QStringLiteral("shared.jsonl"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray text = exported.readAll();
    EXPECT_FALSE(text.contains("alice")) << text.toStdString();
    // Masking puts one asterisk for each character: "alice-smith" has eleven.
    EXPECT_TRUE(text.contains("reply/***********")) << text.toStdString();
}

TEST_F(CliRecordings, ACaptureOfMosquittoSubImportsEveryMessage) {
    test_support::MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // The subscriber ends by itself after four messages, or after 15 s if they do not arrive. -v
    // puts the topic before each payload.
    std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"),
                                                     {"-v", "-i", "capture-sub", "-t", "plant/#", "-C", "4", "-W", "15"}));
    // Messages published before the subscription is in place would not be delivered, and the
    // subscriber would wait for its fourth one until it timed out.
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("capture-sub")));
    for (const char* payload : {"1", "{\"t\":2}", "three words", "4"}) {
        // Waiting for each publisher to finish before starting the next keeps the messages in
        // order. The topic holds a space, so a line does not show clearly where the payload
        // begins; just the number of messages is checked here.
        std::unique_ptr<QProcess> pub(broker.startClient(QStringLiteral("mosquitto_pub"), {"-t", "plant/line 1", "-m", payload}));
        ASSERT_TRUE(pub->waitForFinished(15000));
    }
    ASSERT_TRUE(sub->waitForFinished(20000));
    InTempFolder cwd;
    writeFile("capture.txt", sub->readAllStandardOutput());
    const Result r = run({"-o", "json", "recordings", "import", "capture.txt"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const ordered_json imported = jsonLines(r.out)[0];
    EXPECT_EQ(imported["messages"], 4);
    EXPECT_EQ(imported["skipped"], 0);
    // Without --interval the messages are placed 1 s apart, so four of them span 3 s.
    EXPECT_EQ(imported["durationMicros"], 3'000'000);
}

TEST_F(CliRecordings, CapturesOfMosquittoSubImportByteForByte) {
    test_support::MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // Holds 255 byte values, among them zero, the carriage return and bytes that are not valid
    // UTF-8. A conversion to text anywhere on the way would change it.
    QByteArray binary;
    for (int b = 0; b < 256; ++b) {
        if (b != '\n') binary.append(char(b));  // a line feed cannot be told from the end of the message
    }
    // The last one begins like "(null)", which mosquitto_sub prints for an empty payload with -v.
    // It must be kept as it is, while the empty payload in second place must come back empty.
    const QList<QByteArray> published{binary, QByteArray(), QByteArray("gr\xc3\xbc\xc3\x9f e \xe2\x9c\x93"),
                                      QByteArray("three words  here "), QByteArray("\xff\xfe not UTF-8\r"), QByteArray("(null)x")};
    std::unique_ptr<QProcess> verbose(broker.startClient(QStringLiteral("mosquitto_sub"),
                                                         {"-v", "-i", "capture-v", "-t", "bytes/#", "-C", "6", "-W", "20"}));
    // A second subscriber prints the time, topic and payload of the same messages, so both forms
    // of capture come from one round of publishing.
    std::unique_ptr<QProcess> timed(broker.startClient(
        QStringLiteral("mosquitto_sub"), {"-F", "%U %t %p", "-i", "capture-t", "-t", "bytes/#", "-C", "6", "-W", "20"}));
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("capture-v")));
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("capture-t")));
    InTempFolder cwd;
    for (qsizetype i = 0; i < published.size(); ++i) {
        writeFile("payload.bin", published[i]);
        // With QoS 1 the publisher waits for the broker to confirm the message before it ends. The
        // topic carries the index, which ties each message to its payload later.
        QStringList args{"-q", "1", "-t", QStringLiteral("bytes/%1").arg(i)};
        // -n sends a message of zero length. The other payloads are read from a file, as zero
        // bytes could not be passed as a command line argument.
        args << (published[i].isEmpty() ? QStringList{"-n"} : QStringList{"-f", "payload.bin"});
        std::unique_ptr<QProcess> pub(broker.startClient(QStringLiteral("mosquitto_pub"), args));
        ASSERT_TRUE(pub->waitForFinished(15000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    }
    ASSERT_TRUE(verbose->waitForFinished(20000));
    ASSERT_TRUE(timed->waitForFinished(20000));
    writeFile("verbose.txt", verbose->readAllStandardOutput());
    writeFile("timed.txt", timed->readAllStandardOutput());
    for (const QString& capture : {QStringLiteral("verbose"), QStringLiteral("timed")}) {
        SCOPED_TRACE(capture.toStdString());
        const Result r = run({"-o", "json", "recordings", "import", capture + ".txt", "--interval", "10ms"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const ordered_json imported = jsonLines(r.out)[0];
        EXPECT_EQ(imported["messages"], 6);
        EXPECT_EQ(imported["skipped"], 0);
        EXPECT_EQ(imported["possibleLineBreaks"], 0);
        // Finds the copy by its id through the fixture's own library, which reads the folder the
        // command wrote to.
        const std::optional<RecordingInfo> info = runTask(lib.library->findSource(QString::fromStdString(imported["id"]), std::nullopt));
        ASSERT_TRUE(info.has_value());
        const std::vector<RecordingEntry> entries = lib.entries(*info);
        ASSERT_EQ(entries.size(), 6u);
        // Relies on the messages being stored in the order they were published, so entry i belongs
        // to topic bytes/i.
        for (qsizetype i = 0; i < published.size(); ++i) {
            const RecordedMessage& m = std::get<MessageEntry>(entries[std::size_t(i)]).message;
            EXPECT_EQ(m.topic, QStringLiteral("bytes/%1").arg(i));
            EXPECT_EQ(m.payload, published[i]) << i;
        }
    }

    // What cannot be taken exactly is said: a payload with a line feed goes
    // on in a line that is no message of its own.
    writeFile("broken.txt", "1700000000.000000001 a/b first\nsecond half\n1700000001.5 a/b next\n1700000002 a/c with\n\n");
    // "second half" has no time and topic of its own and is the one line skipped. The two payloads
    // in doubt are "first", which it follows, and "with", which is followed by a blank line.
    const Result broken = run({"recordings", "import", "broken.txt"});
    ASSERT_EQ(broken.code, 0) << broken.err.toStdString();
    EXPECT_TRUE(broken.out.endsWith(", 1 lines skipped, 2 payloads may have held a line break and were cut there\n"))
        << broken.out.toStdString();
}

TEST_F(CliRecordings, CompareLooksOnlyAtTheChosenAspectsAndRemapsB) {
    lib.write(QStringLiteral("A"), plantContent());
    Content c = plantContent();
    for (RecordingEntry& e : c.entries) {
        RecordedMessage& m = std::get<MessageEntry>(e).message;
        m.topic.replace(QStringLiteral("a/"), QStringLiteral("site1/"));
        // One payload is changed at 50 s without touching the number of messages, so the two
        // aspects give different results below.
        if (m.offsetMicros == 50'000'000) m.payload = "changed";
    }
    lib.write(QStringLiteral("B"), c);
    // The remap turns the topics of B back into those of A before comparing. Counts alone are
    // looked at, so the changed payload goes unnoticed and the result is equal.
    const Result counts = run({"recordings", "compare", "A", "B", "--counts", "--remap", "site1/=a/"});
    EXPECT_EQ(counts.code, 0) << counts.out.toStdString();
    EXPECT_EQ(counts.out, QStringLiteral("\"A\" and \"B\" are equal (2 topics).\n"));
    const Result payloads = run({"recordings", "compare", "A", "B", "--payloads", "--remap", "site1/=a/"});
    EXPECT_EQ(payloads.code, 8);
    // Seconds 0 to 20 are messages 1 to 21, and second 40 is message 22, so the change at 50 s is
    // message 32.
    EXPECT_EQ(payloads.out.toStdString(), std::string("  different  a/temp  messages 41 / 41, message 32 differs\n"
                                           "\"A\" and \"B\" differ: 1 topics different, 0 only in A, 0 only in B.\n"));
    // Without the remap the renamed topic is missing on either side and is reported twice, once
    // for A and once for B. b/state has the same name in both and is not listed.
    const Result unmapped = run({"recordings", "compare", "A", "B", "--counts"});
    EXPECT_EQ(unmapped.code, 8);
    EXPECT_EQ(unmapped.out, QStringLiteral("  onlyInA    a/temp  messages 41 / 0\n"
                                           "  onlyInB    site1/temp  messages 0 / 41\n"
                                           "\"A\" and \"B\" differ: 0 topics different, 1 only in A, 1 only in B.\n"));
}

// Written through RecordingWriter directly, so that header and footer can disagree: the header
// names a project and the footer has none.
TEST_F(CliRecordings, AFooterWithoutProjectTakesTheHeadersAndKeepingNoTopicIsAllowed) {
    auto file = runTask(lib.library->create(QStringLiteral("Header only"), DateTime::utc(2024, 6, 1, 12, 0, 0)));
    // The name has to be read before file is moved into the writer below, as it is needed again
    // once writing is done.
    const QString fileName = file->name();
    RecordingHeader header = recording_test::sampleHeader();
    header.projectName = QStringLiteral("PLANT-B");
    auto writer = runTask(RecordingWriter::start(std::move(file), header));
    writer->addMessage(recording_test::message(0, QStringLiteral("a"), "1"));
    // The last argument leaves the footer without a project. Finishing comes before the library is
    // told that the file is done.
    runTask(writer->finish(1'000'000, QStringLiteral("Header only"), {}, QString(), std::nullopt));
    lib.library->finishedWriting(fileName);

    const Result r = run({"-o", "json", "recordings", "list", "-p", "plant-b"});
    const auto events = jsonLines(r.out);
    ASSERT_EQ(events.size(), 2u);
    // Found with "plant-b" but printed as the header spells it: ignoring case affects the search
    // and not the output.
    EXPECT_EQ(events[0]["project"], "PLANT-B");
    const Result shown = run({"recordings", "show", "Header only"});
    EXPECT_TRUE(shown.out.contains("\nProject   PLANT-B\n")) << shown.out.toStdString();

    // The topic is both wanted and excluded, and the exclusion wins. No message is left, yet the
    // copy is written and the command succeeds.
    const Result none = run({"recordings", "edit", "Header only", "--topic", "a", "--exclude-topic", "a"});
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.endsWith("), 0 messages\n")) << none.out.toStdString();
}

}  // namespace cli_recordings_test
