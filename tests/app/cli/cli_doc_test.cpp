// The doc commands run as whole command lines: export and import on files,
// discover and check against a mosquitto broker fed by mosquitto_pub.

#include "cli_test_support.h"
#include "app/cli/cli_context.h"
#include "app/cli/cli_runner.h"
#include "app/cli/interrupt_stream.h"
#include "app/cli/project_source.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "editor_fixtures.h"
#include "mosquitto_broker.h"
#include "qt_print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>

namespace cli_doc_test {

using editor_test::Content;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::MosquittoBroker;
using test_support::runTask;

// Runs the doc commands in this process and checks exit code, stdout, stderr and the files left
// behind. The fixture gives each test its own broker, recording library, temporary folder and
// documented project, and its run() hands a copy of that project plus an empty one to the command
// under test. Live tests pass a callback that sets timers; these publish, stop the broker or raise
// SIGINT while the command is working. Since the working directory is the temporary folder, file
// names in the arguments can be relative and a listing of that folder shows what a command wrote.
QString q(const char* text) { return QString::fromUtf8(text); }

using Projects = cli_test::FixedProjectSource;

// Adds reading of JSON output to the plain run result; run() fills the inherited part by assigning
// through a base reference.
struct Result : cli_test::RunOutput {
    // The JSON lines' event names, in order.
    QStringList events() const {
        QStringList names;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            // A line that is not JSON, or has no event, gives an empty string instead of being
            // dropped, so a stray line makes the comparison with the expected list fail.
            names << QJsonDocument::fromJson(line.toUtf8()).object().value(q("event")).toString();
        }
        return names;
    }
};

// Builds a node that counts as a documented topic because its topic is set; edit may then fill in
// the specification and can be left out for a topic with nothing but its path.
DocNodePtr topicNode(const char* path, const std::function<void(TopicSpec&)>& edit = {}) {
    auto node = std::make_shared<DocNode>(q(path));
    // Must come before edit, which is handed the value inside topic.
    node->topic = TopicSpec();
    if (edit) edit(*node->topic);
    return node;
}

// Sends count copies of one payload through a shell pipe: with -l mosquitto_pub makes each input
// line one message, so a count of 5 gives five messages over a single connection. Payload and
// topic are put between single quotes and the placeholders are filled one after another, so
// neither may hold a single quote or a percent sign followed by a digit. The messages are not
// retained, so the command must have subscribed before this is called.
void publish(int port, const QString& topic, const QString& payload, int count = 1) {
    QProcess p;
    p.start(q("sh"), {q("-c"), q("for i in $(seq 1 %1); do echo '%2'; done | mosquitto_pub -h 127.0.0.1 -p %3 -q 1 -t '%4' -l")
                                   .arg(count)
                                   .arg(payload)
                                   .arg(port)
                                   .arg(topic)});
    // Destroying a QProcess kills a child that is still running, so the messages could be lost
    // without this wait. It blocks the calling thread for up to 5 seconds.
    p.waitForFinished(5000);
}

// SIGINT to this process once a command listens for it.
void interrupt(int times = 1, int tries = 60) {
    // Without a handler SIGINT would end the whole test program, so the signal is held back until
    // a command listens. The check repeats every 50 ms, by default up to 60 times or about 3
    // seconds, and then gives up without raising anything.
    if (InterruptStream::listeners() == 0) {
        if (tries > 0) QTimer::singleShot(50, [times, tries] { interrupt(times, tries - 1); });
        return;
    }
    // Several signals are raised within one callback, so the event loop gets no turn between the
    // first and the second.
    for (int i = 0; i < times; ++i) ::raise(SIGINT);
}

// The action runs on the calling thread and only while an event loop is turning there, which is
// why the tests call this from the callback they give to run().
void later(int ms, std::function<void()> action) { QTimer::singleShot(ms, action); }

QString asyncApiSchema() {
    // An empty variable counts as unset and falls back to the cache folder under the home
    // directory.
    const QByteArray dir = qgetenv("OMBRIX_NPM_DIR");
    const QString base = dir.isEmpty() ? QDir::homePath() + q("/.cache/ombrix/npm") : QString::fromUtf8(dir);
    return base + q("/node_modules/@asyncapi/specs/schemas/3.0.0-without-$id.json");
}

// The export tests' checker, beside this file's folder.
QString asyncApiCheckScript() {
    // Leads from tests/app/cli to tests/app/documentation/export. A relative __FILE__ would be
    // resolved against the current directory, which SetUp has changed, so this relies on the
    // compiler being given an absolute path.
    return QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir().filePath(q("../documentation/export/asyncapi_check.py"));
}

// Gives back what the script printed, which is "ok" and a line break for a valid document. Callers
// compare the whole text, so a failure shows the script's own words.
std::string asyncApiCheck(const QString& file) {
    QProcess python;
    // Puts a Python traceback on stderr into the returned text too; otherwise a crashed script
    // would show up as an empty answer.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(q("python3"), {asyncApiCheckScript(), asyncApiSchema(), file});
    // Also taken when python3 cannot be started, as waitForFinished returns false then as well.
    if (!python.waitForFinished(120000)) return "the check did not finish";
    return python.readAll().toStdString();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so callers notice a missing file through their
    // checks on its content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh instance, so a test may stop the broker or add to plant without touching
// the others. The current directory belongs to the whole process, though, and has to be put back.
class CliDoc : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no command runs without a broker.
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
        ASSERT_TRUE(dir.isValid());
        // Has to be read before the directory changes, as TearDown returns to it.
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        plant.documentation.title = q("Plant");
        // Two topics serve most tests: "a" with no payload format, and a template that expects
        // numbers at QoS 1. The number format is what makes the payload "hot" an error in the
        // check tests.
        plant.documentation.nodes = {topicNode("a"), topicNode("line/{id}/temp", [](TopicSpec& s) {
                                         s.payload.format = PayloadFormat::number;
                                         s.qos = MqttQos::atLeastOnce;
                                     })};
        // Reaches the template by its index in the list above, so it must run before sortNodes,
        // which may move the nodes.
        plant.documentation.nodes[1]->parameters = {DocParameter(q("id"))};
        plant.documentation.sortNodes();
    }
    // Leaves the temporary folder before the member dir is destroyed and removes it.
    void TearDown() override { QDir::setCurrent(previous); }

    // Works on a copy of plant, so changes a test makes to plant before the call are seen and
    // connection settings do not leak between runs. The callback during is where a test sets its
    // timers, and environment holds variables for this run.
    Result run(QStringList arguments, std::function<void()> during = {}, QMap<QString, QString> environment = {}) {
        Project p = plant;
        // The broker's port is known only after it has started, so the placeholder settings of
        // plant are replaced at each run.
        p.mqttSettings = MqttSettings(MosquittoBroker::host(), q("ombrix-doc-test"), broker.tcpPort());
        // A second project on the same broker without any documentation, for the cases that need
        // nothing to be documented yet.
        Project empty(p.mqttSettings, q("Empty"));
        Result r;
        static_cast<cli_test::RunOutput&>(r) = cli_test::runWithLibrary(arguments, {p, empty}, lib.dir.path(), during, environment);
        return r;
    }

    // The absolute form of a name in the temporary folder, for checks on files and on messages
    // that print full paths.
    QString path(const char* name) const { return dir.filePath(q(name)); }
    int port() const { return broker.tcpPort(); }

    MosquittoBroker broker;
    TempLibrary lib;
    QTemporaryDir dir;
    QString previous;
    Project plant{MqttSettings(q("127.0.0.1"), q("c"), 1883), q("Plant")};
};

// One refused command line with its exit code. The message is only the beginning of stderr, since
// some messages go on with a reason from the system or the parser.
struct Case {
    QStringList arguments;
    int code;
    QString message;
};

TEST_F(CliDoc, RefusedArgumentsEndWithTheirCodesAndMessages) {
    const QFileInfo plain(path("plain.txt"));
    // The empty file serves two rows: as plain.txt/x.md it stands where a folder would have to be,
    // so the write fails, and as an import it is no AsyncAPI document. The temporary QFile closes
    // it at the end of the statement.
    QFile(plain.filePath()).open(QIODevice::WriteOnly);
    QFile bomb(path("bomb.yaml"));
    ASSERT_TRUE(bomb.open(QIODevice::WriteOnly));
    // Each level doubles what the aliases copy: 2^40 values, far beyond any budget.
    QByteArray text = "asyncapi: 3.0.0\na0: &a0 [x, x]\n";
    // Builds a1 to a39, each naming the level before it twice, so the file stays at 41 short lines
    // while the expanded a39 is enormous.
    for (int i = 1; i < 40; ++i) text += QByteArray("a") + QByteArray::number(i) + ": &a" + QByteArray::number(i) + " [*a" +
                                         QByteArray::number(i - 1) + ", *a" + QByteArray::number(i - 1) + "]\n";
    bomb.write(text);
    bomb.close();
    // The codes follow the kind of refusal: 2 for wrong arguments, 3 for something not found, 4
    // for content that cannot be used, 5 for no connection and 1 for a failed write. The first row
    // names an unknown project yet expects the complaint about --format, so arguments are checked
    // before the project is looked up. The scopes "a/" and "A" show that a topic must match
    // exactly, and the row with only -x that an exclusion does not count as a filter.
    const std::vector<Case> cases{
        {{q("doc"), q("export"), q("-p"), q("nosuch")}, 2, q("--format is required.")},
        {{q("doc"), q("export"), q("--format"), q("md")}, 2, q("--project is required.")},
        {{q("doc"), q("export"), q("-p"), q("nosuch"), q("--format"), q("md")}, 3, q("Project \"nosuch\" not found.")},
        {{q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("md"), q("--scope"), q("a/")}, 3,
         q("\"a/\" is not documented in Plant.")},
        {{q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("md"), q("--scope"), q("A")}, 3,
         q("\"A\" is not documented in Plant.")},
        {{q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("md"), q("--out"), q("plain.txt/x.md")}, 1,
         q("Cannot write ") + plain.absoluteFilePath() + q("/x.md: ")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("f.yaml"), q("--preset"), q("vda5050-v3")}, 2,
         q("Give either a file or --preset, not both.")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("f.yaml"), q("--interface"), q("x")}, 2, q("--interface needs --preset.")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("--preset"), q("vda5050-v2"), q("--interface"), q("a/b")}, 2,
         q("--interface must be one topic level without /, + or #.")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("--preset"), q("vda5050-v2"), q("--interface"), q("{x}")}, 2,
         q("--interface must be one topic level without /, + or #.")},
        {{q("doc"), q("import"), q("-p"), q("Plant")}, 2, q("Expected one AsyncAPI file.")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("missing.yaml")}, 3, q("Cannot read missing.yaml: ")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("bomb.yaml")}, 4, q("bomb.yaml: ")},
        {{q("doc"), q("import"), q("-p"), q("Plant"), q("plain.txt")}, 4, q("plain.txt: Not an AsyncAPI document")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-x"), q("a")}, 2, q("At least one --filter is required.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant")}, 2, q("At least one --filter is required.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("a/#/b")}, 2, q("a/#/b is no valid topic filter.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("$share/g/a")}, 2, q("$share/g/a is no valid topic filter.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("a"), q("-x"), q("b+")}, 2, q("b+ is no valid topic filter.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("a"), q("--count"), q("0")}, 2,
         q("--count must be a number from 1.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("a"), q("--count"), q("x")}, 2,
         q("--count must be a number from 1.")},
        {{q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("a"), q("--from-recording"), q("nope")}, 3, q("")},
        {{q("doc"), q("check"), q("-p"), q("Empty")}, 4, q("There is nothing to check: no documented topic and no discovery filter")},
        {{q("doc"), q("check"), q("-p"), q("Plant"), q("--port"), q("1")}, 5, q("Cannot connect to MQTT broker: ")},
    };
    for (const Case& c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.message)) << c.arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
        // Every refusal comes before the plan.
        EXPECT_FALSE(r.out.contains(q("doc check")) || r.out.contains(q("doc discover"))) << r.out.toStdString();
    }
    // The file is only written once whole: nothing is left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{q("bomb.yaml"), q("plain.txt")}));
}

TEST_F(CliDoc, ExportWritesTheDocumentAloneOrAFileByItsEnding) {
    // The document itself goes to stdout, so -o json must not mix event lines into it. The
    // lower-case "plant" also shows that project names are found whatever their case.
    const Result md = run({q("-o"), q("json"), q("doc"), q("export"), q("-p"), q("plant"), q("--format"), q("md")});
    ASSERT_EQ(md.code, 0) << md.err.toStdString();
    EXPECT_TRUE(md.out.startsWith(q("# Plant"))) << md.out.toStdString();
    EXPECT_FALSE(md.out.contains(q("\"event\""))) << md.out.toStdString();
    EXPECT_TRUE(md.out.contains(q("line/{id}/temp")));

    // Limiting the export to "a" has to leave the template out of the CSV.
    const Result scoped = run({q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("csv"), q("--scope"), q("a")});
    ASSERT_EQ(scoped.code, 0) << scoped.err.toStdString();
    EXPECT_FALSE(scoped.out.contains(q("line/{id}/temp"))) << scoped.out.toStdString();

    // With --out stdout is free again, so here -o json does report a written event, with the
    // absolute path although the argument was relative.
    const Result json = run({q("-o"), q("json"), q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("asyncapi-json"),
                             q("--out"), q("x.JSON")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.startsWith(q("{\"event\":\"written\",\"time\":\""))) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains(q("\"file\":\"") + path("x.JSON") + q("\"")));
    EXPECT_TRUE(QJsonDocument::fromJson(readAll(path("x.JSON"))).isObject());

    // The import writes AsyncAPI by the ending, in any case.
    for (const char* name : {"m.Json", "m.txt"}) {
        const Result r = run({q("doc"), q("import"), q("-p"), q("Plant"), q("x.JSON"), q("--out"), q(name)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray written = readAll(path(name));
        // Compares two yes-or-no answers: m.Json must begin with a brace and m.txt, written as
        // YAML, must not.
        EXPECT_EQ(written.startsWith("{"), QByteArray(name).endsWith("Json")) << written.left(40).toStdString();
        EXPECT_TRUE(written.contains("asyncapi")) << name;
        EXPECT_TRUE(r.out.endsWith(q("Documentation written to ") + path(name) + u'\n')) << r.out.toStdString();
    }
}

TEST_F(CliDoc, ImportPrintsThePlanAndWritesOnlyWithOut) {
    // Its own export is unchanged: no item, all the same.
    ASSERT_EQ(run({q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("asyncapi-yaml"), q("--out"), q("own.yaml")}).code, 0);
    const Result own = run({q("-v"), q("doc"), q("import"), q("-p"), q("Plant"), q("own.yaml")});
    ASSERT_EQ(own.code, 0) << own.err.toStdString();
    // The two unchanged topics are the ones planted in SetUp. Comparing the whole output proves
    // that no item line is printed for them, even with -v.
    EXPECT_EQ(own.out, q("AsyncAPI 3.0.0: 0 new, 0 changed, 2 unchanged, 0 conflicts.\n"));

    // A new documented path that the saved template covers is a conflict.
    QFile conflict(path("c.yaml"));
    ASSERT_TRUE(conflict.open(QIODevice::WriteOnly));
    // line/{nr}/temp differs from the saved line/{id}/temp only in the parameter's name, so both
    // cover the same topics, while fresh/x meets nothing saved.
    conflict.write("asyncapi: 3.0.0\ninfo: {title: T, version: '1'}\nchannels:\n"
                   "  t: {address: 'line/{nr}/temp'}\n  n: {address: 'fresh/x'}\n");
    conflict.close();
    const Result plan = run({q("-v"), q("-o"), q("json"), q("doc"), q("import"), q("-p"), q("Plant"), q("c.yaml"), q("--replace")});
    ASSERT_EQ(plan.code, 0) << plan.err.toStdString();
    // One item for each of the two paths in the file, then the plan with the totals.
    EXPECT_EQ(plan.events(), (QStringList{q("item"), q("item"), q("plan")})) << plan.out.toStdString();
    // The raw text is compared instead of parsed JSON, which also fixes the order of the keys.
    EXPECT_TRUE(plan.out.contains(q("\"path\":\"fresh/x\",\"state\":\"added\",\"existing\":null"))) << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(q("\"path\":\"line/{nr}/temp\",\"state\":\"conflict\",\"existing\":\"line/{id}/temp\"")));
    EXPECT_TRUE(plan.out.contains(q("\"plan\",\"time\":")));
    // Only paths in the file are counted: the saved topic "a" is absent from it and does not
    // appear under any heading, even with --replace.
    EXPECT_TRUE(plan.out.contains(q("\"version\":\"3.0.0\",\"added\":1,\"changed\":0,\"same\":0,\"conflict\":1")));
    // The same file as text and without --replace, where a conflict names the saved path that
    // covers it.
    const Result text = run({q("-v"), q("doc"), q("import"), q("-p"), q("Plant"), q("c.yaml")});
    EXPECT_TRUE(text.out.contains(q("  conflict line/{nr}/temp  (covered by line/{id}/temp)\n"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(q("  added    fresh/x\n"))) << text.out.toStdString();
    // Without --out nothing is written, with --replace or without.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{q("c.yaml"), q("own.yaml")}));
}

// What an import reads is bounded in bytes, and the program's own JSON
// export reads back whatever the length of its names and the depth of its
// schemas.
TEST_F(CliDoc, ImportRefusesCostlyAliasesAndReadsItsOwnJsonExportBack) {
    QFile aliases(path("aliases.yaml"));
    ASSERT_TRUE(aliases.open(QIODevice::WriteOnly));
    // The file is about 640 kB, but its 20,000 aliases to a text of 500,000 bytes stand for
    // 10,000,000,000 bytes. There are few values, so it is the byte limit that must stop this one:
    // 134 copies make 67,000,000 bytes and the next passes 67,108,864.
    QByteArray text = "asyncapi: 3.0.0\ns: &s '" + QByteArray(500'000, 'x') + "'\nx:\n";
    for (int i = 0; i < 20'000; ++i) text += "  - *s\n";
    aliases.write(text);
    aliases.close();
    const Result refused = run({q("doc"), q("import"), q("-p"), q("Plant"), q("aliases.yaml")});
    EXPECT_EQ(refused.code, 4);
    EXPECT_TRUE(refused.err.startsWith(q("aliases.yaml: Not a YAML or JSON document: the aliases copy more than 67108864 bytes")))
        << refused.err.toStdString();

    // A topic of 2,000 characters whose schema nests 90 levels of names of
    // 1,100 characters.
    const QString topic = q("line/") + QString(2'000, u'l');
    auto deep = topicNode("x", [](TopicSpec& s) { s.payload.format = PayloadFormat::json; });
    deep->path = topic;
    SchemaNode schema;
    schema.type = SchemaType::string;
    // Builds from the inside out: the string schema goes into level 89, that into level 88, and so
    // on, until level 0 is the outermost object.
    for (int level = 89; level >= 0; --level) {
        SchemaNode parent;
        // The level number at the end keeps names apart that share a letter, such as levels 0 and
        // 26, which both repeat "a".
        parent.properties.insert(QString(1'100, QChar(u'a' + level % 26)) + QString::number(level), std::move(schema));
        // Gives schema a value again after it was moved into the parent, ready for the next round.
        schema = std::move(parent);
    }
    deep->topic->payload.schema = std::move(schema);
    plant.documentation.nodes.push_back(deep);
    // A node added at the end may be out of order, so the list is sorted again as in SetUp.
    plant.documentation.sortNodes();
    ASSERT_EQ(run({q("doc"), q("export"), q("-p"), q("Plant"), q("--format"), q("asyncapi-json"), q("--out"), q("own.json")}).code, 0);
    const Result own = run({q("-v"), q("doc"), q("import"), q("-p"), q("Plant"), q("own.json")});
    ASSERT_EQ(own.code, 0) << own.err.toStdString();
    // Three unchanged are the two planted topics and the long one. A shortened name or a cut-off
    // schema would show up as new or changed.
    EXPECT_EQ(own.out, q("AsyncAPI 3.0.0: 0 new, 0 changed, 3 unchanged, 0 conflicts.\n"));
}

TEST_F(CliDoc, PresetIntoAnEmptyDocumentationIsValidAsyncApi) {
    // Stops early with a hint when the schema is not installed, as the checker would otherwise
    // fail for a reason unrelated to the export.
    ASSERT_TRUE(QFile::exists(asyncApiSchema())) << "run scripts/install-deps: " << asyncApiSchema().toStdString();
    const Result r = run({q("doc"), q("import"), q("-p"), q("Empty"), q("--preset"), q("vda5050-v3"), q("--out"), q("v.yaml")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // All ten topics are new because the project starts without documentation.
    EXPECT_TRUE(r.out.startsWith(q("VDA 5050 3.0: 10 new, 0 changed, 0 unchanged, 0 conflicts.\n"))) << r.out.toStdString();
    EXPECT_EQ(asyncApiCheck(path("v.yaml")), "ok\n");
    EXPECT_TRUE(readAll(path("v.yaml")).contains("vda5050/v3/"));
}

TEST_F(CliDoc, DiscoverFromARecordingWritesTheAppliedResult) {
    ASSERT_TRUE(QFile::exists(asyncApiSchema()));
    Content c;
    c.durationMicros = 3'000'000;
    // Sixty messages in 3 seconds: line/0 to line/2 get ten each and cell/0 to cell/4 six each,
    // which makes the 8 topics expected below. The second entry lies one microsecond after the
    // first, so times keep rising.
    for (int i = 0; i < 30; ++i) {
        c.entries.push_back(msgEntry(i * 100'000, q("line/%1/temp").arg(i % 3), QByteArray::number(20 + i)));
        c.entries.push_back(msgEntry(i * 100'000 + 1, q("cell/%1/state").arg(i % 5), "{\"on\": true}"));
    }
    lib.write(q("Shift"), c);
    // The topic "a" is documented but never recorded. Excluding it with -x keeps it out of the
    // count of topics documented but not seen, which is why 0 is expected.
    const Result r = run({q("-v"), q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("#"), q("-x"), q("a"),
                          q("--from-recording"), q("Shift"), q("--out"), q("d.yaml")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    // A recording is read without waiting for live messages, so the prompt to press Ctrl+C must
    // not appear.
    EXPECT_FALSE(r.out.contains(q("Listening."))) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(q("Ombrix 1.2.3 · doc discover\nProject   Plant\nRecording Shift\nTopics    #, -a\n")))
        << r.out.toStdString();
    // The five cell topics become one new template, and the three line topics fall under the
    // documented line/{id}/temp, which counts as changed.
    EXPECT_TRUE(r.out.contains(q("60 messages on 8 topics: 1 new (1 templates), 1 changed, 0 documented but not seen.\n")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(q("  changed  line/{id}/temp  (1 differences)\n")));
    EXPECT_EQ(asyncApiCheck(path("d.yaml")), "ok\n");
    const QByteArray written = readAll(path("d.yaml"));
    // Looks only for the opening brace, so the test does not depend on the name given to the
    // parameter.
    EXPECT_TRUE(written.contains("cell/{")) << written.toStdString();

    const Result json = run({q("-o"), q("json"), q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("#"),
                             q("--from-recording"), q("Shift")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    // Without -v the JSON output holds just the plan and the result, with no line for a single
    // topic.
    EXPECT_EQ(json.events(), (QStringList{q("plan"), q("result")})) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains(q("\"project\":\"Plant\",\"source\":\"recording\",\"recording\":\"Shift\",\"filters\":[\"#\"]")))
        << json.out.toStdString();
}

// A discovery never writes its documentation over the recording it reads,
// nor over any other recording, by any name of the file; a damaged
// recording is discovered up to the damage and said to be damaged.
TEST_F(CliDoc, DiscoverNeverWritesOverARecordingAndSaysWhenOneIsDamaged) {
    Content c;
    c.durationMicros = 3'000'000;
    for (int i = 0; i < 30; ++i) c.entries.push_back(msgEntry(i * 100'000, q("line/%1/temp").arg(i % 3), QByteArray::number(20 + i)));
    const RecordingInfo info = lib.write(q("Shift"), c);
    const QString recording = lib.dir.filePath(info.file);
    // Kept for two uses: proof that no attempt changed the recording, and the source for the
    // damaged copy further down.
    const QByteArray before = readAll(recording);
    ASSERT_TRUE(QFile::link(recording, path("soft.yaml")));
    // A hard link is a full name of its own with nothing to resolve, so comparing resolved paths
    // alone would not recognise it as the recording. The link needs both temporary folders on one
    // file system.
    ASSERT_EQ(::link(QFile::encodeName(recording).constData(), QFile::encodeName(path("hard.yaml")).constData()), 0);
    for (const QString& out : {recording, path("soft.yaml"), path("hard.yaml")}) {
        const Result r = run({q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("#"), q("--from-recording"), recording,
                              q("--out"), out});
        EXPECT_EQ(r.code, 4) << out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err.toStdString(), (out + q(" is a recording: documentation is never written over one.\n")).toStdString());
        // Checked after each attempt, so the failing name is known.
        EXPECT_EQ(readAll(recording), before);
        // Replacing the link with a regular file would leave the recording's bytes intact and
        // still be wrong, so the link itself is checked too.
        EXPECT_TRUE(QFileInfo(path("soft.yaml")).isSymLink());
    }

    // Damages the message after the first ten, so 10 of the 30 stay readable, and reports the byte
    // position the warning must name.
    const recording_test::DamagedBytes damaged = recording_test::damageMessage(before, 10, recording_test::Damage::checksum);
    {
        // The inner block closes the file, so all bytes are on disk before a reader opens it.
        QFile f(recording);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged.bytes);
    }
    auto reader = runTask(lib.library->openReader(info.file));
    // The warning gives this position as the end of the records, so the test reads it from the
    // file instead of fixing a number.
    const qint64 end = *reader->footerPosition();
    runTask(reader->close());
    const Result r = run({q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("#"), q("--from-recording"), q("Shift"),
                          q("--out"), q("d.yaml")});
    // Code 9 reports the damage although the discovery went through: the result is printed and
    // d.yaml is written.
    EXPECT_EQ(r.code, 9) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(q("10 messages on "))) << r.out.toStdString();
    EXPECT_EQ(r.err.toStdString(), q("Warning: %1 is damaged: only 10 of its 30 messages can be read, its records stop at byte %2 of %3.\n")
                                        .arg(recording)
                                        .arg(damaged.position)
                                        .arg(end)
                                        .toStdString());
    EXPECT_TRUE(QFile::exists(path("d.yaml")));
}

TEST_F(CliDoc, DiscoverLiveStopsAtItsCountAndEndsWith6WhenTheBrokerGoes) {
    const Result r = run({q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("live/#"), q("--count"), q("5")},
                         [this] { later(500, [this] { publish(port(), q("live/a"), q("1"), 5); }); });
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(q("\nListening. Press Ctrl+C to stop.\n"))) << r.out.toStdString();
    // The planted topics lie outside live/#, so they are not reported as documented but not seen.
    EXPECT_TRUE(r.out.contains(q("5 messages on 1 topics: 1 new (0 templates), 0 changed, 0 documented but not seen.")))
        << r.out.toStdString();

    // There is no --count here, so only the loss of the broker can end the run. It comes last in
    // the test because the broker stays stopped.
    const Result lost = run({q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("live/#")}, [this] {
        later(500, [this] { publish(port(), q("live/b"), q("1"), 2); });
        later(1200, [this] { broker.stop(); });
    });
    EXPECT_EQ(lost.code, 6) << lost.err.toStdString() << lost.out.toStdString();
    // What was gathered before the connection broke is still reported.
    EXPECT_TRUE(lost.out.contains(q("2 messages on 1 topics"))) << lost.out.toStdString();
}

// One warning (an undocumented topic) against the fail-on choices.
TEST_F(CliDoc, CheckExitCodeFollowsFailOn) {
    struct FailCase {
        const char* failOn;
        int code;
    };
    // The finding is the same in each round and only the threshold changes: one warning stays
    // below "error", reaches "warning" and gives 8, and is ignored with "never".
    for (const FailCase& c : {FailCase{"error", 0}, FailCase{"warning", 8}, FailCase{"never", 0}}) {
        const Result r = run({q("doc"), q("check"), q("-p"), q("Plant"), q("-t"), q("a"), q("-t"), q("extra/#"), q("--duration"),
                              q("2s"), q("--fail-on"), q(c.failOn)},
                             [this] { later(600, [this] { publish(port(), q("extra/x"), q("1")); }); });
        EXPECT_EQ(r.code, c.code) << c.failOn << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(q("Ombrix 1.2.3 · doc check\nProject   Plant\n"))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(q("\nTopics    a, extra/#\nChecking for 2s.\n"))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(q("WARNING extra/x  undocumented  ×1  "))) << r.out.toStdString();
        // The documented topic "a" stays silent throughout, and that adds no finding to the
        // totals.
        EXPECT_TRUE(r.out.endsWith(q("1 messages checked: 0 errors, 1 warnings.\n"))) << r.out.toStdString();
    }
}

TEST_F(CliDoc, CheckGoesOnPastARefusedFilterAndEndsWith6WhenTheBrokerGoes) {
    // The filter a#b is invalid and is reported on stderr, while line/# must still be subscribed
    // and checked.
    const Result r = run({q("-o"), q("json"), q("doc"), q("check"), q("-p"), q("Plant"), q("-t"), q("a#b"), q("-t"), q("line/#")},
                         [this] {
                             later(600, [this] { publish(port(), q("line/1/temp"), q("hot"), 2); });
                             later(1500, [this] { broker.stop(); });
                         });
    EXPECT_EQ(r.code, 6) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(q("a#b: "))) << r.err.toStdString();
    // A lost broker ends the check, so no attempt to connect again may be announced.
    EXPECT_FALSE(r.out.contains(q("\"reconnecting\""))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(q("\"severity\":\"error\",\"rule\":\"formatMismatch\",\"topic\":\"line/1/temp\"")))
        << r.out.toStdString();
    // Two messages with the same fault count as one error. The summary carries the same code as
    // the process, and the lost connection decides it although an error was found.
    EXPECT_TRUE(r.out.contains(q("\"messages\":2,\"errors\":1,\"warnings\":0,\"exitCode\":6"))) << r.out.toStdString();
    // Every line is JSON with "event" and "time" first.
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith(q("{\"event\":\"")) && line.contains(q("\",\"time\":\""))) << line.toStdString();
        EXPECT_FALSE(QJsonDocument::fromJson(line.toUtf8()).isNull()) << line.toStdString();
    }
}

TEST_F(CliDoc, FirstInterruptReportsSecondEndsWith130) {
    // No --duration is given, so the interrupt is what ends the check. It then reports as usual
    // and returns 8, because --fail-on warning also covers errors such as "hot" on a number topic.
    const Result once = run({q("doc"), q("check"), q("-p"), q("Plant"), q("--fail-on"), q("warning")}, [this] {
        later(600, [this] { publish(port(), q("line/1/temp"), q("hot")); });
        later(1200, [] { interrupt(); });
    });
    EXPECT_EQ(once.code, 8) << once.out.toStdString() << once.err.toStdString();
    EXPECT_TRUE(once.out.contains(q("Checking. Press Ctrl+C to stop.\n")));
    EXPECT_TRUE(once.out.contains(q(" messages checked: "))) << once.out.toStdString();

    // The second signal arrives before the command can finish its report, so the run ends through
    // the exit call, which the test support records in exits instead of ending the test program.
    const Result twice = run({q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("#")}, [] { later(800, [] { interrupt(2); }); });
    EXPECT_EQ(twice.exits, std::vector<int>{130});
}

// A server that accepts and never answers (neither the WebSocket upgrade
// nor CONNACK): the connect would wait for its deadline. Ctrl+C ends it at
// once, for both commands and both transports.
TEST_F(CliDoc, AnInterruptWhileConnectingEndsDiscoverAndCheckAtOnce) {
    QTcpServer silent;
    // Port 0 lets the system choose a free one. The system completes the TCP connection itself, so
    // the client gets through and then waits for a reply that never comes.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(silent.serverPort());
    const std::vector<QStringList> commands{
        {q("doc"), q("discover"), q("-p"), q("Plant"), q("-t"), q("#")},
        {q("doc"), q("check"), q("-p"), q("Plant")},
    };
    for (const char* host : {"ws://127.0.0.1", "127.0.0.1"}) {
        for (const QStringList& command : commands) {
            SCOPED_TRACE(command[1].toStdString() + " " + host);
            QElapsedTimer clock;
            const Result r = run(command + QStringList{q("--host"), q(host), q("--port"), port}, [&] {
                later(300, [&] {
                    // Started just before the signal, so the time measured is the reaction to
                    // Ctrl+C and not the start of the command.
                    clock.start();
                    interrupt();
                });
            });
            // Shows that the timer fired at all; the elapsed time of a clock that was never
            // started means nothing.
            EXPECT_TRUE(clock.isValid());
            EXPECT_LT(clock.elapsed(), 2000);
            EXPECT_EQ(r.code, 130) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(q("Interrupted while connecting to ") + q(host) + q(":") + port)) << r.err.toStdString();
            EXPECT_FALSE(r.out.contains(q("Listening"))) << r.out.toStdString();
            EXPECT_TRUE(r.exits.empty());  // ended by the command, not by the second-interrupt exit
            // A listener left behind would let interrupt() in the next round raise its signal
            // before the new command is listening.
            EXPECT_EQ(InterruptStream::listeners(), 0);
        }
    }
}

TEST_F(CliDoc, APasswordFromTheEnvironmentAppearsNowhere) {
    // Verbose JSON output is the most talkative form, so a password passed along by mistake would
    // most likely show here.
    const Result r = run({q("-v"), q("-o"), q("json"), q("doc"), q("check"), q("-p"), q("Plant"), q("--duration"), q("1s")}, {},
                         {{q("OMBRIX_PASSWORD"), q("SENTINEL-7f3")}});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Searches for the beginning of the value only, so a shortened copy would be found as well.
    EXPECT_FALSE(r.out.contains(q("SENTINEL")) || r.err.contains(q("SENTINEL")));
}

}  // namespace cli_doc_test
