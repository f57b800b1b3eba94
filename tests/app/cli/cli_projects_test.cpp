// "projects list" and "projects show" over saved projects, as text and as
// JSON lines, and the store left untouched.

#include "app/cli/local_store_project_source.h"
#include "app/project/local_store.h"
#include "app/model/simulation/simulation.h"
#include "cli_test_support.h"
#include "qt_print.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>
#include <ctime>

namespace cli_projects_test {

using cli_test::deviceOf;

using cli_test::Options;
using cli_test::Result;

// Runs the project commands inside the test process and compares exit codes and output. topicOf
// and projectOf build projects from simulated devices, CliProjects::run hands them to the command
// line as its saved projects, and a Result brings back the code and both streams. The later tests
// check the source of the projects instead: the fixed one used here must answer repeatedly, and
// the real local store must come through a series of commands unchanged.
SimulatedTopic topicOf(const QString& text, qint64 minMs, qint64 maxMs, MqttQos qos = MqttQos::atMostOnce, bool retain = false) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {minMs, maxMs};
    t.qos = qos;
    t.retain = retain;
    t.generator = std::make_shared<CounterGenerator>();
    return t;
}

Project projectOf(const QString& name, std::vector<SimulatedDevice> devices, MqttProtocolVersion version = MqttProtocolVersion::v311) {
    Project p = cli_test::project(name);
    p.mqttSettings.protocolVersion = version;
    // A project keeps its simulation as JSON, so the devices are serialised here and the commands
    // have to parse them back to count or describe them.
    Simulation s;
    s.devices = std::move(devices);
    p.simulation = s.toJson();
    return p;
}

class CliProjects : public ::testing::Test {
protected:
    // Local times then do not depend on the machine's zone. tzset makes the C library take up the
    // changed variable.
    static void SetUpTestSuite() {
        qputenv("TZ", "UTC");
        tzset();
    }
    static Result run(const QStringList& arguments, std::vector<Project> projects) {
        Options options;
        options.withCommands = false;
        options.projects = std::move(projects);
        return cli_test::run(arguments, options);
    }
};

TEST_F(CliProjects, ListSortsPadsAndCounts) {
    // Saved in reverse order, so the listing has to sort. "beta" is padded to the width of "Alpha"
    // to keep the broker column straight.
    const std::vector<Project> saved{
        projectOf("beta", {deviceOf("Pump", 1, 1, {topicOf("p", 1000, 1000)})}, MqttProtocolVersion::v5),
        projectOf("Alpha", {}),
    };
    const Result text = run({"projects", "list"}, saved);
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
              "Alpha  broker.local:1883 (MQTT 3.1.1)  0 devices, 0 topics\n"
              "beta   broker.local:1883 (MQTT 5)  1 device, 1 topic\n");
    const Result bare = run({"projects"}, saved);
    // A command group on its own is a usage error, not a listing.
    EXPECT_EQ(bare.code, 2);
    EXPECT_TRUE(bare.err.startsWith("Missing subcommand for \"ombrix projects\".")) << bare.err.toStdString();

    const Result json = run({"-o", "json", "projects", "list"}, saved);
    EXPECT_EQ(json.code, 0);
    // Real times differ with every run and are replaced by "T" before comparing. JSON gives the
    // protocol as "v311" where the text says "MQTT 3.1.1".
    EXPECT_EQ(cli_test::withoutTimes(json.out),
              "{\"event\":\"project\",\"time\":\"T\",\"name\":\"Alpha\",\"broker\":\"broker.local:1883\",\"protocol\":\"v311\",\"devices\":0,\"topics\":0}\n"
              "{\"event\":\"project\",\"time\":\"T\",\"name\":\"beta\",\"broker\":\"broker.local:1883\",\"protocol\":\"v5\",\"devices\":1,\"topics\":1}\n"
              "{\"event\":\"done\",\"time\":\"T\",\"exitCode\":0}\n");

    const Result none = run({"projects", "list"}, {});
    // Having no projects is a success with a message of its own.
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "There are no saved projects.\n");
}

TEST_F(CliProjects, ShowDescribesEveryDeviceAndTopic) {
    // The numbers exercise the rate estimate, which is instances divided by the mean interval,
    // summed over topics. Site: 3 per 1 s (the mean of 500 and 1500 ms) plus 3 per 2 s gives 4.5.
    // Few: 1 per 3.846 s is 0.26, shown as 0.3. Many: 31 per 2.5 s is 12.4, shown as 12.
    Project p = projectOf("Plant",
                          {deviceOf("Site", 3, 5, {topicOf("site/{n}", 500, 1500, MqttQos::atLeastOnce, true), topicOf("slow/{n}", 2000, 2000)}),
                           deviceOf("Few", 1, 1, {topicOf("few/{device}", 3846, 3846)}),
                           deviceOf("Many", 31, 1, {topicOf("many/{n}", 2500, 2500)}), deviceOf("Empty", 1, 1, {})});
    p.lastUsed = DateTime::local(2025, 3, 1, 14, 5, 9, 120);
    // The lower-case name still finds "Plant".
    const Result r = run({"projects", "show", "plant"}, {p});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // Site has 3 instances starting at 5, so {n} runs from 5 to 7 and the examples show both ends.
    // A single instance gets no range, and {device} becomes the device's name, as in few/Few.
    EXPECT_EQ(r.out,
              "Project   Plant\n"
              "Broker    broker.local:1883 (MQTT 3.1.1) as client-plant\n"
              "Last used 2025-03-01 14:05:09.120\n"
              "\n"
              "Site: 3 instances ({n} = 5\u20137)  [id id-site]\n"
              "  site/{n}  Counter, 500 ms \u2013 1.5 s, QoS 1, retained  \u2192 site/5 \u2026 site/7\n"
              "  slow/{n}  Counter, 2 s, QoS 0  \u2192 slow/5 \u2026 slow/7\n"
              "  \u2248 4.5 msg/s\n"
              "\n"
              "Few: 1 instance  [id id-few]\n"
              "  few/{device}  Counter, 3.846 s, QoS 0  \u2192 few/Few\n"
              "  \u2248 0.3 msg/s\n"
              "\n"
              "Many: 31 instances ({n} = 1\u201331)  [id id-many]\n"
              "  many/{n}  Counter, 2.5 s, QoS 0  \u2192 many/1 \u2026 many/31\n"
              "  \u2248 12 msg/s\n"
              "\n"
              "Empty: 1 instance  [id id-empty]\n"
              "  no topics\n"
              "  \u2248 0 msg/s\n");

    // Microseconds are printed only when there are some: .120 grows to .120456.
    p.lastUsed = DateTime::local(2025, 3, 1, 14, 5, 9, 120, 456);
    EXPECT_TRUE(run({"projects", "show", "Plant"}, {p}).out.contains("Last used 2025-03-01 14:05:09.120456\n"));
    // A project that was never used has no such line at all.
    p.lastUsed.reset();
    EXPECT_FALSE(run({"projects", "show", "Plant"}, {p}).out.contains("Last used"));

    const Result json = run({"-o", "json", "projects", "show", "Plant"}, {p});
    // The output ends with a newline, and skipping empty parts leaves just the project and the
    // closing "done" line.
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const ordered_json project = ordered_json::parse(lines[0].toStdString());
    EXPECT_EQ(project["clientId"], "client-plant");
    // topicOf sets no topic ids, so the expected ones are read from the project's own simulation.
    EXPECT_EQ(project["devices"][0].dump(),
              "{\"id\":\"id-site\",\"name\":\"Site\",\"instances\":3,\"firstInstance\":5,\"estimatedRate\":4.5,\"topics\":["
              "{\"id\":\"" + Simulation::fromJson(p.simulation).devices[0].topics[0].id.toStdString() +
                  "\",\"topic\":\"site/{n}\",\"generator\":\"counter\",\"intervalMs\":500,\"maxIntervalMs\":1500,\"qos\":1,\"retain\":true},"
              "{\"id\":\"" + Simulation::fromJson(p.simulation).devices[0].topics[1].id.toStdString() +
                  "\",\"topic\":\"slow/{n}\",\"generator\":\"counter\",\"intervalMs\":2000,\"maxIntervalMs\":2000,\"qos\":0,\"retain\":false}]}");
    EXPECT_EQ(ordered_json::parse(lines[1].toStdString())["event"], "done");
}

TEST_F(CliProjects, ShowNeedsOneKnownProject) {
    const std::vector<Project> saved{projectOf("Plant", {})};
    const Result missing = run({"projects", "show"}, saved);
    // Naming no project or two is a usage error with code 2, while a well-formed name that matches
    // nothing gives 3.
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.startsWith("Expected one project.")) << missing.err.toStdString();
    EXPECT_EQ(run({"projects", "show", "a", "b"}, saved).code, 2);
    const Result unknown = run({"projects", "show", "Nope"}, saved);
    EXPECT_EQ(unknown.code, 3);
    EXPECT_EQ(unknown.err, "Project \"Nope\" not found. Saved projects: Plant\n");
}

// The tests' fixed source answers every call alike: a command that asks
// twice must not find the list gone the second time.
TEST_F(CliProjects, TheFixedSourceAnswersEveryCall) {
    cli_test::FixedProjectSource source({projectOf("Plant", {}), projectOf("Yard", {})});
    for (int call = 0; call < 2; ++call) {
        const std::vector<Project> got = test_support::runTask(source.projects());
        ASSERT_EQ(got.size(), 2u) << call;
        EXPECT_EQ(got[1].name, QStringLiteral("Yard")) << call;
    }
    // The source's own list must still be full, which shows that the calls returned copies.
    EXPECT_EQ(source.list.size(), 2u);
}

TEST_F(CliProjects, TheStoreStaysByteForByte) {
    // Created before the first use of LocalStore, so that saving and reading both go to the
    // sandbox's settings.
    test_support::SettingsSandbox sandbox;
    Project p = projectOf("Plant", {deviceOf("Site", 2, 1, {topicOf("site/{n}", 1000, 1000)})});
    p.lastUsed = DateTime::local(2025, 3, 1, 14, 5, 9, 120);
    test_support::runTask(LocalStore().saveProject(p, std::nullopt));
    const QString before = sandbox.document();
    // Without this check, two empty documents would compare equal and prove nothing.
    ASSERT_FALSE(before.isEmpty());
    auto withStore = [&](const QStringList& arguments) {
        cli_test::Options options;
        options.withCommands = false;
        // Every call gets a new source over the real store, so nothing read by one command is
        // carried over to the next.
        options.source = std::make_shared<LocalStoreProjectSource>();
        const cli_test::Result r = cli_test::run(arguments, options);
        return std::make_pair(r.code, r.out);
    };
    const auto list = withStore({"projects", "list"});
    EXPECT_EQ(list.first, 0);
    EXPECT_TRUE(list.second.startsWith("Plant  broker.local:1883")) << list.second.toStdString();
    EXPECT_EQ(withStore({"projects", "show", "Plant"}).first, 0);
    EXPECT_EQ(withStore({"-o", "json", "projects", "show", "plant"}).first, 0);
    // simulate reads the same store: a plan, a refused rate, an unknown device.
    EXPECT_EQ(withStore({"simulate", "-p", "Plant", "--dry-run"}).first, 0);
    // Two instances sending once a second make 2 messages per second, above the limit of 1, and
    // the run is refused with code 7.
    EXPECT_EQ(withStore({"simulate", "-p", "Plant", "--max-rate", "1"}).first, 7);
    EXPECT_EQ(withStore({"simulate", "-p", "Plant", "-d", "nope"}).first, 3);
    // Checked once after all the commands, including those that ended in an error.
    EXPECT_EQ(sandbox.document(), before);
}

}  // namespace cli_projects_test
