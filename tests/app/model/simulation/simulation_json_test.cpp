/*
 * Pins the stored JSON form of a simulation: its key order, defaults, number conversion and the
 * exact error texts, first for the simulation alone and then inside a project and the stored
 * preferences. The device set built by allKinds feeds the golden file comparison, the copy checks
 * and the project round trip, so a change there reaches all three. Refusals go through errorOf,
 * which turns a thrown error into a text to compare. Reading is strict about types and names but
 * lenient about absent keys, and the project level adds its own prefix to the error of the level
 * below.
 */
#include "app/model/project.h"
#include "app/project/local_store_data.h"
#include "app/model/simulation/simulation.h"

#include <QFile>
#include <gtest/gtest.h>

namespace simulation_json_test {

ordered_json parse(const char* text) { return ordered_json::parse(text); }

// Catches VlmError only, so an exception of another kind escapes and fails the test. The text for
// a successful read cannot be mistaken for an empty message.
std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const VlmError& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

// One device of each kind, every optional value set, fixed ids.
Simulation allKinds() {
    Simulation s;
    SimulatedDevice generated;
    generated.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    generated.name = QStringLiteral("Line {n}");
    // Three instances from number 0 give 0, 1 and 2, which CopiesAndInstanceNumbers checks on this
    // same device.
    generated.instanceCount = 3;
    generated.firstInstance = 0;
    SimulatedTopic topic;
    topic.id = QStringLiteral("22222222-2222-4222-8222-222222222222");
    topic.topic = QStringLiteral("plant/{device}/t{n:3}");
    topic.qos = MqttQos::exactlyOnce;
    topic.retain = true;
    topic.interval = PublishInterval{200, 800};
    topic.mqtt5.contentType = QStringLiteral("application/json");
    topic.mqtt5.messageExpirySeconds = 60;
    topic.mqtt5.userProperties.push_back({QStringLiteral("k"), QStringLiteral("v{n}")});
    topic.generator = PayloadGenerator::defaultOf(GeneratorType::template_);
    generated.topics.push_back(topic);
    // Covers the generator types apart from template_, which the topic above already uses, each
    // with its default settings.
    for (GeneratorType type : {GeneratorType::randomString, GeneratorType::randomNumber, GeneratorType::counter, GeneratorType::boolean,
                               GeneratorType::valueList, GeneratorType::randomWalk, GeneratorType::wave, GeneratorType::timestamp,
                               GeneratorType::gpsTrack, GeneratorType::randomImage}) {
        SimulatedTopic t;
        // Pads the enum's number to the 12 digits of the last id group, so 1 becomes 000000000001.
        // The ids thus depend on the enum's numeric values: renumbering the types changes the
        // written text and breaks the golden comparison.
        t.id = QStringLiteral("33333333-3333-4333-8333-%1").arg(int(type), 12, 10, QLatin1Char('0'));
        t.topic = QStringLiteral("kinds/{n}/") + kGeneratorTypeKeys.name(type);
        t.generator = PayloadGenerator::defaultOf(type);
        generated.topics.push_back(t);
    }
    // The loop has already added a GPS track with default settings; this one sets route mode,
    // waypoints and JSON format. It is a new object because defaultOf can hand out a shared
    // instance, as the wave check further down shows.
    auto gps = std::make_shared<GpsTrackGenerator>();
    gps->mode = GpsMode::route;
    gps->waypoints = {{48.1, 11.5}, {48.2, 11.6}, {48.15, 11.7}};
    gps->format = GpsFormat::json;
    SimulatedTopic route;
    route.id = QStringLiteral("33333333-3333-4333-8333-999999999999");
    route.topic = QStringLiteral("route/{n}");
    route.generator = gps;
    generated.topics.push_back(route);
    s.devices.push_back(generated);

    SimulatedDevice recorded;
    recorded.id = QStringLiteral("44444444-4444-4444-8444-444444444444");
    recorded.name = QStringLiteral("Replay");
    recorded.kind = DeviceKind::recorded;
    recorded.recorded = RecordedSource{QStringLiteral("rec-1"), QStringLiteral("a.ombrec"), QStringLiteral("A"), {}, InstanceStart::aligned};
    recorded.recorded->playback.remaps.append(TopicRemap{QStringLiteral("a/"), QStringLiteral("b/{n}/")});
    s.devices.push_back(recorded);

    SimulatedDevice fleet;
    fleet.id = QStringLiteral("55555555-5555-4555-8555-555555555555");
    fleet.name = QStringLiteral("Fleet");
    fleet.kind = DeviceKind::vda5050;
    fleet.instanceCount = 5;
    // Setting the kind does not create the matching source, so each device of a kind other than
    // generated sets both.
    fleet.vda5050 = Vda5050Source{};
    fleet.vda5050->seed = 7;
    s.devices.push_back(fleet);

    SimulatedDevice spb;
    spb.id = QStringLiteral("66666666-6666-4666-8666-666666666666");
    spb.name = QStringLiteral("Pumps");
    spb.kind = DeviceKind::sparkplug;
    spb.instanceCount = 2;
    // The example brings its own metrics and devices, so only the optional host id has to be added
    // here.
    spb.sparkplug = SparkplugSource::example();
    spb.sparkplug->primaryHostId = QStringLiteral("host");
    s.devices.push_back(spb);
    return s;
}

// The key order of every object, as one pinned text.
TEST(SimulationJson, GoldenFilePinsEveryKeyOrder) {
    // With the variable unset the path starts at /tests, the file does not open, and the failure
    // prints the path that was tried.
    const QString path = qEnvironmentVariable("OMBRIX_SOURCE_DIR") + QStringLiteral("/tests/app/model/simulation/all_kinds.golden.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const ordered_json golden = ordered_json::parse(file.readAll().toStdString());
    const ordered_json written = allKinds().toJson();
    // Parsing and dumping the golden text removes differences in its whitespace, while
    // ordered_json keeps the keys in file order. A moved key therefore shows up as a difference,
    // and the indented form lets the failure point at single lines.
    EXPECT_EQ(written.dump(2), golden.dump(2));
    // Read back, the same form comes out: nothing is lost or reordered.
    EXPECT_EQ(Simulation::fromJson(golden).toJson().dump(), golden.dump());
}

TEST(SimulationJson, DeviceWithOnlyANameTakesTheDefaultsAndANewIdPerRead) {
    const ordered_json stored = parse(R"({"devices":[{"name":"Pump"}]})");
    const Simulation a = Simulation::fromJson(stored);
    const Simulation b = Simulation::fromJson(stored);
    ASSERT_EQ(a.devices.size(), 1u);
    const SimulatedDevice& d = a.devices[0];
    EXPECT_EQ(a.schemaVersion, 1);
    EXPECT_EQ(d.kind, DeviceKind::generated);
    EXPECT_EQ(d.instanceCount, 1);
    EXPECT_EQ(d.firstInstance, 1);
    // None of the optional sources is filled in for the default kind.
    EXPECT_FALSE(d.recorded || d.vda5050 || d.sparkplug);
    EXPECT_TRUE(d.topics.empty());
    // A UUID in text form has 32 hex digits and 4 dashes. Index 14 comes after 8 digits, a dash, 4
    // digits and a dash, and holds the version, 4 for a random one.
    EXPECT_EQ(d.id.size(), 36);
    EXPECT_EQ(d.id[14], QLatin1Char('4'));
    // The stored text has no id, so each read makes one up. An id is stable across reads only once
    // it has been written.
    EXPECT_NE(d.id, b.devices[0].id);
}

TEST(SimulationJson, ReadsAndRefusals) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: reads
    };
    // Each case differs from a readable document in one place and expects the full error text. A
    // null kind falls back to the default, but a null generator type is refused. The text boolean
    // is refused because the stored name is bool. The cases with version v4 and without
    // recordingName set no kind, so a source is read and checked even when the device does not use
    // it.
    const std::vector<Case> cases{
        {R"({"devices":[{"name":"d","kind":"robot"}]})",
         "\"kind\" must be one of generated, recorded, vda5050, sparkplug, not `robot`"},
        {R"({"devices":[{"name":"d","kind":null}]})", nullptr},
        {R"({"devices":[{"kind":"generated"}]})", "\"name\" is missing; expected a text"},
        {R"({"devices":[{"name":5}]})", "\"name\" must be a text, not number"},
        {R"({"devices":{}})", "\"devices\" must be an array, not object"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":"boolean"}}]}]})", "Unknown generator type boolean"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"min":1}}]}]})", "Unknown generator type null"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":null}}]}]})", "Unknown generator type null"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":4}}]}]})", "Unknown generator type 4"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t"}]}]})", "\"generator\" is missing; expected a generator object"},
        {R"({"devices":[{"name":"d","topics":[{"generator":{"type":"bool"}}]}]})", "\"topic\" is missing; expected a text"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","qos":2,"generator":{"type":"bool"}}]}]})", "\"qos\" must be a text, not number"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":"wave","shape":"circle"}}]}]})",
         "\"shape\" must be one of sine, square, triangle, sawtooth, not `circle`"},
        {R"({"devices":[{"name":"d","kind":"sparkplug","sparkplug":{"nodeMetrics":[{"name":"m","type":"int32","generator":{"type":"counter"}}]}}]})",
         nullptr},
        {R"({"devices":[{"name":"d","vda5050":{"version":"v4"}}]})", "\"version\" must be one of v2, v3, not `v4`"},
        {R"({"devices":[{"name":"d","recorded":{"recordingId":"r","fileName":"f"}}]})", "\"recordingName\" is missing; expected a text"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":"valueList","values":[1]}}]}]})",
         "\"values\" must hold texts, not number"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":"gpsTrack","waypoints":[{"lat":1}]}}]}]})",
         "A waypoint needs \"lat\" and \"lon\" as numbers"},
        {R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":"template","fields":{"x":{"type":"nope"}}}}]}]})",
         "Unknown generator type nope"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string error = errorOf([&] { (void)Simulation::fromJson(parse(c.json)); });
        // Printing the JSON names the failing case, since all of them share this line.
        EXPECT_EQ(error, c.error ? c.error : "(no error)") << c.json;
    }
    // Data type names are case-sensitive.
    EXPECT_EQ(errorOf([] {
                  (void)Simulation::fromJson(parse(
                      R"({"devices":[{"name":"d","sparkplug":{"nodeMetrics":[{"name":"m","type":"Int32","generator":{"type":"counter"}}]}}]})"));
              }),
              "\"type\" must be one of " + SpbDataTypes::jsonNames().list().toStdString() + ", not `Int32`");
    // An absent type gives another message than an unknown one and does not name the key. Only the
    // beginning and the end of its long list of names are checked.
    const std::string missingType = errorOf([] {
        (void)SparkplugMetricSpec::fromJson(parse(R"({"name":"m","generator":{"type":"counter"}})"));
    });
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(missingType.rfind("A value must be provided. Supported values: unknown, int8, int16, ", 0), 0u) << missingType;
    EXPECT_NE(missingType.find(", stringArray, dateTimeArray"), std::string::npos);
}

TEST(SimulationJson, NumbersAndDefaults) {
    // The cast is unchecked and relies on the type named in the JSON: reading counter has to give
    // a CounterGenerator.
    const auto counter = std::static_pointer_cast<const CounterGenerator>(
        PayloadGenerator::fromJson(parse(R"({"type":"counter","resetAfter":10.9,"decimals":-2.7})")));
    // Fractions are cut towards zero: 10.9 gives 10, and -2.7 gives -2 where rounding down would
    // give -3. The negative count of decimals is kept as read.
    EXPECT_EQ(counter->resetAfter, 10);
    EXPECT_EQ(counter->decimals, -2);
    // A list that is present but empty stays empty; only an absent one gets the default A, B, C.
    const auto emptyList = std::static_pointer_cast<const ValueListGenerator>(PayloadGenerator::fromJson(parse(R"({"type":"valueList","values":[]})")));
    EXPECT_TRUE(emptyList->values.isEmpty());
    const auto defaultList = std::static_pointer_cast<const ValueListGenerator>(PayloadGenerator::fromJson(parse(R"({"type":"valueList"})")));
    EXPECT_EQ(defaultList->values, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    const auto boolean = std::static_pointer_cast<const BoolGenerator>(PayloadGenerator::fromJson(parse(R"({"type":"bool"})")));
    EXPECT_EQ(boolean->trueProbability, 0.5);
    EXPECT_EQ(boolean->toJson().dump(), R"({"type":"bool","trueProbability":0.5,"trueText":"true","falseText":"false"})");
    // Reading a bare template gives empty text and no fields, unlike defaultOf below, which
    // returns a filled example. The two kinds of default must not be mixed up.
    const auto readTemplate = std::static_pointer_cast<const TemplateGenerator>(PayloadGenerator::fromJson(parse(R"({"type":"template"})")));
    EXPECT_TRUE(readTemplate->templateText.isEmpty());
    EXPECT_TRUE(readTemplate->fields.empty());
    EXPECT_TRUE(readTemplate->validateJson);

    const auto example = std::static_pointer_cast<const TemplateGenerator>(PayloadGenerator::defaultOf(GeneratorType::template_));
    EXPECT_EQ(example->templateText.toStdString(), "{\n  \"value\": {{value}},\n  \"ts\": \"{{ts}}\"\n}");
    // Stops here on a wrong size, since the next lines index into the list. The fields are pairs
    // in a sequence, so their order is part of the form.
    ASSERT_EQ(example->fields.size(), 2u);
    EXPECT_EQ(example->fields[0].first, QStringLiteral("value"));
    EXPECT_EQ(example->fields[0].second->type(), GeneratorType::randomWalk);
    EXPECT_EQ(example->fields[1].first, QStringLiteral("ts"));
    EXPECT_EQ(example->fields[1].second->type(), GeneratorType::timestamp);
    // Compares the pointers, not the contents, so it holds only if both calls return the same
    // object.
    EXPECT_EQ(PayloadGenerator::defaultOf(GeneratorType::wave), PayloadGenerator::defaultOf(GeneratorType::wave));  // shared

    // With minMs alone the upper bound follows the lower one, so 200 gives 200 to 200. With
    // neither key the interval is 1000 to 1000.
    const SimulatedTopic topic = SimulatedTopic::fromJson(parse(R"({"topic":"t","generator":{"type":"bool"},"interval":{"minMs":200}})"));
    EXPECT_EQ(topic.interval, (PublishInterval{200, 200}));
    EXPECT_EQ(PublishInterval::fromJson(parse("{}")), (PublishInterval{1000, 1000}));
    EXPECT_EQ(topic.qos, MqttQos::atMostOnce);
    EXPECT_FALSE(topic.retain);
    EXPECT_TRUE(topic.mqtt5.isEmpty());
    // An empty text counts as not set, so it does not make the properties non-empty.
    EXPECT_TRUE(Mqtt5PublishProperties::fromJson(parse(R"({"contentType":""})")).isEmpty());

    const Vda5050Source vda = Vda5050Source::fromJson(parse(R"({"visualizationMs":250.7})"));
    EXPECT_EQ(vda.visualizationMs, 250);
    // The prefix is interface name, version, manufacturer and serial number joined by slashes. The
    // placeholder {n} is still unexpanded at this point.
    EXPECT_EQ(vda.topicPrefix(), QStringLiteral("vda5050/v3/Ombrix/SIM-{n}"));
    Vda5050Source v2 = Vda5050Source::fromJson(parse(R"({"version":"v2","interfaceName":"uagv","manufacturer":"M1","serialNumber":"R-{n:3}"})"));
    EXPECT_EQ(v2.topicPrefix(), QStringLiteral("uagv/v2/M1/R-{n:3}"));
    EXPECT_FALSE(v2.usesZones() || v2.usesRequests());
    // Changing the version alone switches both answers, so they follow the current version and not
    // the one that was read.
    v2.version = VdaVersion::v3;
    EXPECT_TRUE(v2.usesZones() && v2.usesRequests());

    const SparkplugSource spb = SparkplugSource::fromJson(parse("{}"));
    EXPECT_EQ(spb.groupId, QStringLiteral("Plant1"));
    EXPECT_EQ(spb.edgeNodeId, QStringLiteral("Edge{n}"));
    EXPECT_EQ(spb.scanMs, 1000);
    EXPECT_TRUE(spb.aliases && spb.simulateHost && !spb.compress && !spb.primaryHostId && !spb.seed);
    const ordered_json written = spb.toJson();
    // Unset optional values are written as explicit nulls, so the keys stay in the object.
    EXPECT_TRUE(written.at("primaryHostId").is_null() && written.at("seed").is_null());
    const SparkplugDeviceSpec definition = SparkplugDeviceSpec::fromJson(parse(R"({"metrics":[]})"));
    EXPECT_EQ(definition.id, QStringLiteral("Device{d}"));
    EXPECT_EQ(definition.count, 1);
}

TEST(SimulationJson, GeneratedDeviceWritesNullSourcesAndReadsBackEqual) {
    SimulatedDevice d;
    d.name = QStringLiteral("Gen");
    SimulatedTopic t;
    // No generator is set here, yet reading a topic without one is refused. The round trip works
    // only because a new topic already carries a generator that gets written.
    t.topic = QStringLiteral("a/{n}");
    d.topics.push_back(t);
    const ordered_json j = d.toJson();
    EXPECT_TRUE(j.at("recorded").is_null());
    EXPECT_TRUE(j.at("vda5050").is_null());
    EXPECT_TRUE(j.at("sparkplug").is_null());
    EXPECT_EQ(SimulatedDevice::fromJson(j), d);
}

TEST(SimulationJson, CopiesAndInstanceNumbers) {
    const Simulation s = allKinds();
    const SimulatedDevice& d = s.devices[0];
    const SimulatedDevice same = d.copy();
    EXPECT_EQ(same, d);
    // A plain copy keeps the ids. Passing true renews the id of the device and of each of its
    // topics, so that the two can stand side by side.
    const SimulatedDevice fresh = d.copy(true);
    EXPECT_NE(fresh.id, d.id);
    for (std::size_t i = 0; i < d.topics.size(); ++i) EXPECT_NE(fresh.topics[i].id, d.topics[i].id);
    EXPECT_EQ(d.instanceNumbers(), (std::vector<qint64>{0, 1, 2}));
    SimulatedDevice none = d;
    none.instanceCount = 0;
    EXPECT_TRUE(none.instanceNumbers().empty());

    const SparkplugSource example = SparkplugSource::example();
    SparkplugSource copy = example.copy();
    EXPECT_EQ(copy, example);
    // Changes the copy two levels down; the original keeps its name, so the nested lists are not
    // shared.
    copy.devices[0].metrics[0].name = QStringLiteral("Other");
    EXPECT_EQ(example.devices[0].metrics[0].name, QStringLiteral("Temperature"));
    EXPECT_EQ(example.nodeMetrics.size(), 2u);
    EXPECT_EQ(example.devices[0].metrics.size(), 5u);

    // Despite its name, the fallback is not an empty list but one device called Default without
    // topics.
    const Simulation fallback = Simulation::fromJsonOrEmpty(std::nullopt);
    ASSERT_EQ(fallback.devices.size(), 1u);
    EXPECT_EQ(fallback.devices[0].name, QStringLiteral("Default"));
    EXPECT_TRUE(fallback.devices[0].topics.empty());
    EXPECT_EQ(s.deviceById(QStringLiteral("55555555-5555-4555-8555-555555555555"))->name, QStringLiteral("Fleet"));
    // An unknown id gives a null pointer, so a caller has to test the result before using it.
    EXPECT_EQ(s.deviceById(QStringLiteral("x")), nullptr);
}

// The project keeps the simulation's full form: a saved project reopens equal.
TEST(SimulationJson, ProjectReadsAndWritesItsSimulation) {
    Project p(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("P"));
    // The project holds its simulation as JSON, not as the typed object, hence the conversions in
    // this test.
    EXPECT_EQ(Simulation::fromJson(p.simulation).devices.at(0).name, QStringLiteral("Default"));
    p.id = QStringLiteral("fixed");
    p.simulation = allKinds().toJson();
    const Project back = Project::fromJson(p.toJson());
    EXPECT_EQ(back.toJson().dump(), p.toJson().dump());
    EXPECT_EQ(back.getHash(), p.getHash());

    // Absent, the simulation reads as the default; unreadable, the project
    // does not read at all and says why.
    ordered_json stored = p.toJson();
    // The same document is used for both cases: first without the key, then with the key put back
    // and holding a kind that is refused.
    stored.erase("simulation");
    const Project defaulted = Project::fromJson(stored);
    EXPECT_EQ(defaulted.simulation.at("devices").size(), 1u);
    EXPECT_EQ(defaulted.simulation.at("devices")[0].at("name"), "Default");
    stored["simulation"] = parse(R"({"devices":[{"name":"d","kind":"robot"}]})");
    // The project puts its own prefix before the simulation's message, which otherwise arrives
    // unchanged.
    EXPECT_EQ(errorOf([&] { (void)Project::fromJson(stored); }),
              "The simulation cannot be read: \"kind\" must be one of generated, recorded, vda5050, sparkplug, not `robot`");
}

// In the stored preferences, a project whose simulation does not read is
// left out with a message that names it, and written back as it was stored.
TEST(SimulationJson, StoredProjectWithAnUnreadableSimulationIsKeptAsStored) {
    Project good(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("Good"));
    good.id = QStringLiteral("g");
    // The bad project is a copy of the good one with another name and simulation. Both therefore
    // have the id g, and only the keys of the projects object tell them apart.
    ordered_json bad = good.toJson();
    bad["name"] = "Bad";
    bad["simulation"] = parse(R"({"devices":[{"name":"d","topics":[{"topic":"t","generator":{"type":"boolean"}}]}]})");
    ordered_json document = ordered_json::object();
    document["projects"] = ordered_json::object();
    document["projects"]["Good"] = good.toJson();
    document["projects"]["Bad"] = bad;
    QStringList problems;
    bool dropped = false;
    // One project that does not read is no reason to throw: its message goes into the problems
    // list and the remaining document is still read.
    const LocalStoreData data = LocalStoreData::fromJson(document, problems, dropped);
    EXPECT_EQ(problems, (QStringList{QStringLiteral("The stored project \"Bad\" cannot be read and is left out: "
                                                    "The simulation cannot be read: Unknown generator type boolean")}));
    EXPECT_TRUE(data.projects->find(QStringLiteral("Good"))->isReadable());
    // The entry stays in the collection and can be found, but is marked as not readable. That is
    // what lets toJson write it back unchanged.
    EXPECT_FALSE(data.projects->find(QStringLiteral("Bad"))->isReadable());
    EXPECT_EQ(data.toJson().at("projects").at("Bad"), bad);
}

}  // namespace simulation_json_test
