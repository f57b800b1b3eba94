// Stored simulations that ask for more than the engine can do, through
// "projects show", "projects list" and "simulate --dry-run": instance numbers
// at the end of 64 bits, counts far beyond a device's thousand instances,
// intervals, topics and templates beyond what a run can honour, a hundred
// thousand devices, and a saved project that cannot be read at all. Every
// input is made here; nothing is expanded and nothing wraps.

#include "app/cli/local_store_project_source.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/local_store.h"
#include "app/model/simulation/simulation.h"
#include "cli_test_support.h"
#include "qt_print.h"
#include "settings_sandbox.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <ctime>
#include <limits>

namespace cli_hostile_simulation_test {

using cli_test::deviceOf;

using cli_test::Options;
using cli_test::Result;

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

SimulatedTopic topicOf(const QString& text, qint64 minMs = 1000, qint64 maxMs = 1000, GeneratorPtr generator = nullptr) {
    SimulatedTopic t;
    t.id = QStringLiteral("topic-") + QString::number(qHash(text));
    t.topic = text;
    t.interval = {minMs, maxMs};
    t.generator = generator ? std::move(generator) : std::make_shared<CounterGenerator>();
    return t;
}

Project projectOf(std::vector<SimulatedDevice> devices) {
    Project p = cli_test::project(QStringLiteral("Plant"));
    Simulation s;
    s.devices = std::move(devices);
    p.simulation = s.toJson();
    return p;
}

Result run(const QStringList& arguments, std::vector<Project> projects) {
    Options options;
    options.withCommands = false;
    options.projects = std::move(projects);
    return cli_test::run(arguments, options);
}

class CliHostileSimulation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("TZ", "UTC");
        tzset();
    }
};

// The device line and the topic's range of "projects show" with instance
// numbers at the ends of 64 bits and counts no device can run: written from
// the first and the last number, never by expanding the instances.
TEST_F(CliHostileSimulation, ProjectsShowWritesInstanceRangesWithoutWrappingOrExpanding) {
    struct Case {
        const char* name;
        qint64 count;
        qint64 first;
        const char* deviceLine;
        const char* topicEnd;
    };
    const Case cases[] = {
        {"near the end", 2, kMax - 1, "D: 2 instances ({n} = 9223372036854775806\u20139223372036854775807)",
         "plant/t-9223372036854775806 \u2026 plant/t-9223372036854775807"},
        {"past the end", 3, kMax - 1, "D: 3 instances ({n} = 9223372036854775806\u2013\u2026)", "plant/t-9223372036854775806 \u2026 \u2026"},
        {"beyond int", 3, 3'000'000'000, "D: 3 instances ({n} = 3000000000\u20133000000002)", "plant/t-3000000000 \u2026 plant/t-3000000002"},
        {"from the bottom", 2, std::numeric_limits<qint64>::min(),
         "D: 2 instances ({n} = -9223372036854775808\u2013-9223372036854775807)",
         "plant/t--9223372036854775808 \u2026 plant/t--9223372036854775807"},
        {"thirty million", 30'000'000, 1, "D: 30000000 instances ({n} = 1\u201330000000)", "plant/t-1 \u2026 plant/t-30000000"},
        {"a trillion", 1'000'000'000'000, 1, "D: 1000000000000 instances ({n} = 1\u20131000000000000)",
         "plant/t-1 \u2026 plant/t-1000000000000"},
        {"none", 0, 1, "D: 0 instances", "(no instances)"},
    };
    for (const Case& c : cases) {
        const Project project = projectOf({deviceOf(QStringLiteral("D"), c.count, c.first, {topicOf(QStringLiteral("plant/t-{n}"))})});
        QElapsedTimer clock;
        clock.start();
        const Result r = run({"projects", "show", "Plant"}, {project});
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
        EXPECT_EQ(r.code, 0) << c.name << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.deviceLine) + QStringLiteral("  [id id-d]"))) << c.name << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("\u2192 ") + QString::fromUtf8(c.topicEnd) + u'\n')) << c.name << "\n" << r.out.toStdString();
        // The JSON form keeps the stored numbers whole.
        const Result json = run({"-o", "json", "projects", "show", "Plant"}, {project});
        EXPECT_TRUE(json.out.contains(QStringLiteral("\"instances\":%1,\"firstInstance\":%2").arg(c.count).arg(c.first)))
            << c.name << json.out.toStdString();
    }
}

// "simulate" refuses, before it expands or connects, every plan the engine
// cannot honour, each with the finding that names the setting and its bound.
TEST_F(CliHostileSimulation, SimulateRefusesWhatTheEngineCannotHonour) {
    auto withTemplate = [](qsizetype bytes) {
        auto t = std::make_shared<TemplateGenerator>();
        t->templateText = QString(bytes, u'x');
        return t;
    };
    struct Case {
        const char* name;
        SimulatedDevice device;
        const char* finding;
    };
    const Case cases[] = {
        {"numbers past 64 bits", deviceOf(QStringLiteral("D"), 3, kMax - 1, {topicOf(QStringLiteral("t/{n}"))}),
         "D: the instance numbers must not go past 9223372036854775807"},
        {"the largest interval", deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QStringLiteral("t"), kMax, kMax)}),
         "D / t: the interval must be at most 86400000 ms"},
        {"an \"up to\" beyond a day", deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QStringLiteral("t"), 1000, 86'400'001)}),
         "D / t: the interval must be at most 86400000 ms"},
        {"a topic of 65536 bytes", deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QString(65'536, u'a'))}),
         "the topic is longer than 65535 bytes"},
        {"a topic that grows past 65535 bytes for the last instance",
         deviceOf(QStringLiteral("D"), 10, 1, {topicOf(QString(65'534, u'a') + QStringLiteral("{n}"))}),
         "the topic is longer than 65535 bytes"},
        {"a template of 8 MB", deviceOf(QStringLiteral("D"), 50, 1, {topicOf(QStringLiteral("t/{n}"), 1000, 1000, withTemplate(8'000'000))}),
         "D / t/{n}: the template is larger than 262144 bytes"},
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        const Result r = run({"simulate", "-p", "Plant", "--dry-run"}, {projectOf({c.device})});
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
        EXPECT_EQ(r.code, 4) << c.name << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith("The simulation is not valid:")) << c.name << r.err.left(300).toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.finding))) << c.name << r.err.left(300).toStdString();
        EXPECT_EQ(r.out, "") << c.name;
    }
    // At the bounds the same plans pass.
    const Case passing[] = {
        {"the last number", deviceOf(QStringLiteral("D"), 2, kMax - 1, {topicOf(QStringLiteral("t/{n}"))}), ""},
        {"a day", deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QStringLiteral("t"), 86'400'000, 86'400'000)}), ""},
        {"65535 bytes", deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QString(65'535, u'a'))}), ""},
        {"256 KiB", deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QStringLiteral("t"), 1000, 1000, withTemplate(262'144))}), ""},
    };
    for (const Case& c : passing) {
        const Result r = run({"simulate", "-p", "Plant", "--dry-run"}, {projectOf({c.device})});
        EXPECT_EQ(r.code, 0) << c.name << r.err.left(300).toStdString();
    }
}

// A hundred thousand devices: the names are checked in linear time and the
// plan is refused at once for its number of devices.
TEST_F(CliHostileSimulation, SimulateRefusesAHundredThousandDevicesAtOnce) {
    std::vector<SimulatedDevice> devices;
    devices.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) devices.push_back(deviceOf(QStringLiteral("Device %1").arg(i), 1, 1, {topicOf(QStringLiteral("t"))}));
    devices.push_back(deviceOf(QStringLiteral(" device 7 "), 1, 1, {topicOf(QStringLiteral("t"))}));
    const Project project = projectOf(std::move(devices));
    QElapsedTimer clock;
    clock.start();
    const Result r = run({"simulate", "-p", "Plant", "--dry-run"}, {project});
    EXPECT_LT(clock.elapsed(), 20'000);
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.startsWith("The simulation is not valid:\n  A simulation holds at most 1000 devices\n")) << r.err.left(300).toStdString();
    EXPECT_TRUE(r.err.contains("The device name \"Device 7\" is used more than once")) << r.err.left(300).toStdString();
    EXPECT_TRUE(r.err.contains("The device name \" device 7 \" is used more than once"));
    EXPECT_EQ(r.err.count(QStringLiteral("is used more than once")), 2);
}

// A saved project that the reader refuses (here: a generator type this
// version does not know, a time of last use beyond the 64-bit range) is
// named with the reader's reason by every command that looks for it, in
// the real local store, which stays as it was.
TEST_F(CliHostileSimulation, AProjectThatCannotBeReadIsNamedWithTheReason) {
    test_support::SettingsSandbox sandbox;
    Project good = projectOf({deviceOf(QStringLiteral("D"), 1, 1, {topicOf(QStringLiteral("t"))})});
    good.name = QStringLiteral("Good");
    test_support::runTask(LocalStore().saveProject(good, std::nullopt));
    ordered_json document = ordered_json::parse(sandbox.document().toStdString());
    ordered_json unknownGenerator = document["projects"]["Good"];
    unknownGenerator["name"] = "P";
    unknownGenerator["simulation"]["devices"][0]["topics"][0]["generator"]["type"] = "fancy";
    ordered_json farFuture = document["projects"]["Good"];
    farFuture["name"] = "Q";
    farFuture["lastUsed"] = "+300000-01-01T00:00:00.000";
    document["projects"]["P"] = unknownGenerator;
    document["projects"]["Q"] = farFuture;
    sandbox.setDocument(QString::fromStdString(document.dump()));
    const QString before = sandbox.document();

    auto withStore = [&](const QStringList& arguments) {
        cli_test::Options options;
        options.withCommands = false;
        options.source = std::make_shared<LocalStoreProjectSource>();
        return cli_test::run(arguments, options);
    };
    struct Case {
        QStringList arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{"projects", "show", "P"}, "Project \"P\" cannot be read: The simulation cannot be read: "},
        {{"projects", "show", "p"}, "Project \"P\" cannot be read: The simulation cannot be read: "},
        {{"simulate", "-p", "P", "--dry-run"}, "Project \"P\" cannot be read: The simulation cannot be read: "},
        {{"projects", "show", "Q"}, "Project \"Q\" cannot be read: \"lastUsed\": Date out of range: +300000-01-01T00:00:00.000 (the year must be from -290000 to 290000)"},
    };
    for (const Case& c : cases) {
        const Result r = withStore(c.arguments);
        EXPECT_EQ(r.code, 4) << c.arguments.join(u' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.reason))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("fancy") || c.arguments.contains("Q")) << r.err.toStdString();
    }
    const Result list = withStore({"projects", "list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_TRUE(list.out.startsWith("Project \"P\" cannot be read: The simulation cannot be read: ")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("\nProject \"Q\" cannot be read: \"lastUsed\": Date out of range")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("\nGood  ")) << list.out.toStdString();
    // A name that is nowhere is still not found, with the readable names.
    const Result missing = withStore({"projects", "show", "Nope"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.err, "Project \"Nope\" not found. Saved projects: Good\n");
    EXPECT_EQ(sandbox.document(), before);
}

}  // namespace cli_hostile_simulation_test
