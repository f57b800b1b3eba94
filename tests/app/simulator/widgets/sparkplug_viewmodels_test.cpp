// The Sparkplug metric and device dialogs' view models, without a window.

#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/widgets/sparkplug_device_viewmodel.h"
#include "app/simulator/widgets/sparkplug_metric_viewmodel.h"
#include "english_table.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace sparkplug_viewmodels_test {

// Sets a field the way a user's entry does, through updateFromUser. The casts are unchecked: the
// form must be a group and the name must belong to a plain field in it. Rows of the device table
// are such groups as well, so they can be passed too.
void type(AbstractControl* form, const char* name, const QVariant& value) {
    static_cast<FormControl*>(static_cast<FormGroup*>(form)->control(QString::fromLatin1(name)))->updateFromUser(value);
}

SparkplugMetricSpec metric(const QString& name, SpbDataType t = SpbDataType::double_) {
    SparkplugMetricSpec m = SparkplugMetricViewmodel::newMetric();
    m.name = name;
    m.type = t;
    // A new metric starts with a random walk, which does not fit a Boolean, so the generator is
    // changed along with the type to keep the metric valid.
    if (t == SpbDataType::boolean) m.generator = PayloadGenerator::defaultOf(GeneratorType::boolean);
    return m;
}

TEST(SparkplugMetricViewmodel, NameRules) {
    struct Case {
        QString name;
        QString error;  // empty: saved, trimmed
    };
    // Names are trimmed before they are checked, so " Speed " collides with "Speed". The
    // comparison heeds case, which lets "speed" through, and "Temp" passes because it is the
    // edited metric's own name and not among the others. 201 characters are too many.
    const std::vector<Case> cases{
        {"   ", "required"},  {"", "required"},         {" bdSeq ", "reserved"}, {"Node Control/Rebirth", "reserved"},
        {"Speed", "duplicate"}, {" Speed ", "duplicate"}, {"Temp", ""},          {"speed", ""},
        {QString(201, QLatin1Char('x')), "maxLength"}, {" Motor/Rpm ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        SparkplugMetricViewmodel model(metric("Temp"), {"Speed"});
        type(model.form(), "name", c.name);
        // Saving gives no value when a field is refused; the reason is then read from the name
        // field's errors.
        const auto saved = model.save();
        EXPECT_EQ(saved.has_value(), c.error.isEmpty());
        if (!c.error.isEmpty()) EXPECT_EQ(model.form()->control("name")->errors().firstKey(), c.error);
        else EXPECT_EQ(saved->name, c.name.trimmed());
    }
}

TEST(SparkplugMetricViewmodel, TypeDecidesMismatchAndDeadband) {
    test_support::loadEnglish();
    EXPECT_EQ(SparkplugMetricViewmodel::offeredTypes().size(), 14u);
    // No metric given means a new one, so this shows the defaults: not editing, type Double,
    // random walk.
    SparkplugMetricViewmodel probe(std::nullopt, {});
    EXPECT_EQ(probe.typeLabels().join(","), "Boolean,Int8,Int16,Int32,Int64,UInt8,UInt16,UInt32,UInt64,Float,Double,String,Text,DateTime");
    EXPECT_FALSE(probe.editing());
    EXPECT_EQ(probe.type(), SpbDataType::double_);
    EXPECT_EQ(probe.generator()->type(), GeneratorType::randomWalk);
    EXPECT_FALSE(probe.generator()->availableTypes().empty());
    // Templates and random images must not be offered as the source of a metric's value.
    for (GeneratorType t : probe.generator()->availableTypes())
        EXPECT_TRUE(t != GeneratorType::template_ && t != GeneratorType::randomImage);

    struct Case {
        SpbDataType type;
        std::optional<GeneratorType> kind;  // chosen in the editor; none keeps the random walk
        bool mismatch;
        bool isNumber;
    };
    // The random walk fits numbers and also String, but not Boolean or DateTime, which need a
    // generator of their own kind. A value list is fine for a Boolean.
    const std::vector<Case> cases{
        {SpbDataType::boolean, std::nullopt, true, false},
        {SpbDataType::boolean, GeneratorType::boolean, false, false},
        {SpbDataType::boolean, GeneratorType::valueList, false, false},
        {SpbDataType::int32, std::nullopt, false, true},
        {SpbDataType::string, std::nullopt, false, false},
        {SpbDataType::dateTime, std::nullopt, true, false},
        {SpbDataType::dateTime, GeneratorType::timestamp, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SpbDataTypes::label(c.type).toStdString());
        SparkplugMetricViewmodel model(std::nullopt, {});
        int notified = 0;
        model.addListener([&] { ++notified; });
        type(model.form(), "name", "m");
        // The type field holds the code of the data type and not the enumerator, so it is
        // converted on the way in.
        type(model.form(), "type", SpbDataTypes::code(c.type));
        type(model.form(), "deadband", "0.5");
        // Set after the type, so the choice made here is the one that the mismatch check sees.
        if (c.kind) model.generator()->setType(*c.kind);
        EXPECT_GT(notified, 0);
        EXPECT_EQ(model.generatorMismatch(), c.mismatch);
        EXPECT_EQ(model.isNumber(), c.isNumber);
        EXPECT_EQ(model.typeLabel(), SpbDataTypes::label(c.type));
        const auto saved = model.save();
        // A mismatch is enough to block saving, even though every field by itself is valid.
        ASSERT_EQ(saved.has_value(), !c.mismatch);
        if (saved) {
            EXPECT_EQ(saved->type, c.type);
            // The 0.5 was typed for every type, so a String shows that the entry is dropped on
            // saving and does not cause a refusal.
            EXPECT_EQ(saved->deadband, c.isNumber ? 0.5 : 0.0) << "a deadband of a non-number is saved as 0";
            // Wraps the saved metric in a minimal Sparkplug device to hold the dialog to the same
            // rules as the simulation: what it lets through must leave no finding there.
            EXPECT_TRUE(SimulationRules::validateSparkplug([&] {
                SimulatedDevice d;
                d.kind = DeviceKind::sparkplug;
                d.sparkplug = SparkplugSource();
                d.sparkplug->nodeMetrics.push_back(*saved);
                return d;
            }()).empty());
        }
    }
}

TEST(SparkplugMetricViewmodel, UnitDeadbandAndWritable) {
    struct Case {
        QVariant unit;
        QVariant deadband;
        std::optional<QString> savedUnit;
        // None means that the whole save is refused, even if the fault lies in the unit.
        std::optional<double> savedDeadband;  // none: refused
    };
    // A decimal comma is accepted, so "2,5" is saved as 2.5. A blank unit becomes none, while an
    // empty deadband is refused and not taken as 0. The last row fails on its unit of 41
    // characters, although its deadband is valid.
    const std::vector<Case> cases{
        {"   ", "0", std::nullopt, 0.0},  {" rpm ", "2,5", QString("rpm"), 2.5}, {"", "-1", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt}, {"", "x", std::nullopt, std::nullopt}, {QString(41, 'u'), "0", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit.toString().toStdString() + " / " + c.deadband.toString().toStdString());
        SparkplugMetricViewmodel model(metric("Speed"), {});
        // An existing metric was passed in, unlike the probe in the test above.
        EXPECT_TRUE(model.editing());
        type(model.form(), "unit", c.unit);
        type(model.form(), "deadband", c.deadband);
        type(model.form(), "writable", true);
        const auto saved = model.save();
        ASSERT_EQ(saved.has_value(), c.savedDeadband.has_value());
        if (!saved) continue;
        EXPECT_EQ(saved->unit, c.savedUnit);
        EXPECT_EQ(saved->deadband, *c.savedDeadband);
        EXPECT_TRUE(saved->writable);
        EXPECT_EQ(saved->name, "Speed");
    }
}

// A valid Sparkplug device to start from: node metrics A, B and C, and as many devices as asked
// for with one metric each. With 2 these are Dev1 with m1 and Dev2 with m2, so a test can tell by
// the metric which row it has.
SimulatedDevice plant(int devices = 0) {
    SimulatedDevice d;
    d.name = QStringLiteral("Plant");
    d.kind = DeviceKind::sparkplug;
    d.sparkplug = SparkplugSource();
    d.sparkplug->nodeMetrics = {metric("A"), metric("B"), metric("C")};
    for (int i = 0; i < devices; ++i) {
        SparkplugDeviceSpec definition;
        definition.id = QStringLiteral("Dev") + QString::number(i + 1);
        definition.metrics = {metric(QStringLiteral("m%1").arg(i + 1))};
        d.sparkplug->devices.push_back(definition);
    }
    return d;
}

Simulation simulationOf(std::vector<SimulatedDevice> devices) {
    Simulation s;
    s.devices = std::move(devices);
    return s;
}

// The rows are form groups, so they work with type() in the same way as the main form.
AbstractControl* row(SparkplugDeviceViewmodel& vm, int i) { return vm.devicesArray()->at(i); }

// Fields typed into a device's form; the tab a save then shows.
TEST(SparkplugDeviceViewmodel, FailedSavesShowTheTabOfTheFault) {
    test_support::loadEnglish();
    SimulatedDevice other;
    other.name = QStringLiteral("Boiler");
    struct Case {
        const char* what;
        // The fault is put in through the same calls the dialog uses, starting from a valid
        // device.
        std::function<void(SparkplugDeviceViewmodel&)> edit;
        const char* control;  // that fails, or the finding's kind
        QString error;
        int tab;
    };
    // Tab 0 holds the general fields, tab 1 the devices and metrics, and tab 2 the scan rate.
    // Cases with an error name are faults of a single field; those with an empty one pass every
    // field and fail only when the device is checked as a whole.
    const std::vector<Case> cases{
        {"21 nodes", [](auto& vm) { type(vm.form(), "nodes", 21); }, "nodes", "max", 0},
        {"0 nodes", [](auto& vm) { type(vm.form(), "nodes", "0"); }, "nodes", "min", 0},
        {"name taken", [](auto& vm) { type(vm.form(), "name", " boiler "); }, "name", "duplicate", 0},
        {"name blank", [](auto& vm) { type(vm.form(), "name", "  "); }, "name", "required", 0},
        {"group with /", [](auto& vm) { type(vm.form(), "groupId", "Plant/1"); }, "groupId", "level", 0},
        {"group with +", [](auto& vm) { type(vm.form(), "groupId", "Plant+"); }, "groupId", "level", 0},
        {"group with #", [](auto& vm) { type(vm.form(), "groupId", "Plant#"); }, "groupId", "level", 0},
        {"host with #", [](auto& vm) { type(vm.form(), "primaryHost", "H#"); }, "primaryHost", "level", 0},
        {"first instance", [](auto& vm) { type(vm.form(), "firstInstance", 1000001); }, "firstInstance", "max", 0},
        {"scan 99", [](auto& vm) { type(vm.form(), "scan", 99); }, "scan", "min", 2},
        {"scan text", [](auto& vm) { type(vm.form(), "scan", "fast"); }, "scan", "required", 2},
        {"device id with /", [](auto& vm) { type(row(vm, 0), "id", "a/b"); }, "devices", "level", 1},
        {"device count 21", [](auto& vm) { type(row(vm, 1), "count", 21); }, "devices", "max", 1},
        {"count 2 without {d}", [](auto& vm) { type(row(vm, 0), "count", 2); }, "sparkplugDeviceNeedsNumber", {}, 1},
        {"nodes without {n}",
         [](auto& vm) {
             // Three nodes with the fixed id "Edge" would all be the same node, so the id needs
             // {n} once there is more than one.
             type(vm.form(), "nodes", 3);
             type(vm.form(), "edgeNodeId", "Edge");
         },
         "sparkplugNodeNeedsInstance", {}, 0},
        {"over 2000 changes/s",
         [](auto& vm) {
             // 3 node metrics and 1 + 8 + 1 device metrics make 13. Times 20 nodes and 10 scans
             // per second that is 2600 changes. Without the eight added ones it would be 5 × 200 =
             // 1000 and pass.
             type(vm.form(), "nodes", 20);
             type(vm.form(), "scan", 100);
             for (int i = 0; i < 8; ++i) vm.putMetric(0, nullptr, metric(QStringLiteral("x%1").arg(i)));
         },
         "sparkplugTooManyChanges", {}, 2},
        {"duplicate metric",
         [](auto& vm) { vm.putMetric(std::nullopt, nullptr, metric("A")); }, "sparkplugMetricDuplicate", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SimulatedDevice given = plant(2);
        // The simulation contains the edited device itself, whose own name must not count as
        // taken. Against "Boiler" the entry " boiler " does, so device names are compared trimmed
        // and without regard to case, unlike metric names.
        SparkplugDeviceViewmodel vm(given, simulationOf({other, given}), false);
        // No tab is marked before the first save.
        EXPECT_FALSE(vm.tabWithErrors());
        c.edit(vm);
        EXPECT_FALSE(vm.save());
        EXPECT_EQ(vm.tabWithErrorsIndex(), c.tab);
        // The fields are fine here, so the fault has to appear as a finding, and the first one
        // decides the kind that is compared.
        if (c.error.isEmpty()) {
            ASSERT_FALSE(vm.issues().empty());
            EXPECT_EQ(kSimulationIssueKindNames.name(vm.issues().front().kind), QString::fromLatin1(c.control));
            EXPECT_TRUE(vm.formValid());
            EXPECT_FALSE(vm.issueTexts().front().startsWith("simulator.issue")) << "a translated line";
        } else {
            EXPECT_FALSE(vm.formValid());
            EXPECT_TRUE(vm.issues().empty()) << "no findings while a field is invalid";
            // A fault in a row sits on a field inside the array and not on a control of the main
            // form, so for rows only the tab and the invalid form are checked.
            if (QString::fromLatin1(c.control) != "devices") {
                EXPECT_EQ(vm.form()->control(QString::fromLatin1(c.control))->errors().firstKey(), c.error);
            }
        }
    }
}

TEST(SparkplugDeviceViewmodel, SavesTheFormOnACopyAndLeavesTheGivenDeviceAlone) {
    SimulatedDevice given = plant(2);
    // Leftovers of other kinds, to see what saving does with them: the topics are dropped and the
    // VDA 5050 source is kept.
    given.topics.push_back(SimulatedTopic());
    given.vda5050 = Vda5050Source();
    // A snapshot as JSON, compared at the end to show that no edit reached the given device.
    const ordered_json before = given.toJson();
    SparkplugDeviceViewmodel vm(given, simulationOf({given}), false);
    // One node gives a single topic; with more, the text shows the first and the last.
    EXPECT_EQ(vm.resolvedTopics(), "spBv1.0/Plant1/NBIRTH/Edge1");
    type(vm.form(), "nodes", 3);
    EXPECT_EQ(vm.resolvedTopics(), "spBv1.0/Plant1/NBIRTH/Edge1 … spBv1.0/Plant1/NBIRTH/Edge3");
    type(vm.form(), "firstInstance", 5);
    type(vm.form(), "edgeNodeId", "{device}-{n:2}");
    // {device} takes the device's name and {n:2} pads the number to two digits. Three nodes from 5
    // on end at 5 + 3 - 1 = 7, hence 05 to 07.
    EXPECT_EQ(vm.resolvedTopics(), "spBv1.0/Plant1/NBIRTH/Plant-05 … spBv1.0/Plant1/NBIRTH/Plant-07");
    // One NDATA per node and one DDATA per device, on every scan.
    type(vm.form(), "scan", 500);
    // A scan every 500 ms is 2 per second, so 3 nodes × 3 messages × 2 = 18 messages per second.
    EXPECT_DOUBLE_EQ(vm.rate(), 3 * (1 + 2) * 2.0);

    vm.addDevice();
    ASSERT_EQ(vm.rowCount(), 3);
    // The suggested id takes the number of the new row, the third.
    EXPECT_EQ(static_cast<FormGroup*>(row(vm, 2))->control("id")->value().toString(), "Device3");
    EXPECT_EQ(static_cast<FormGroup*>(row(vm, 2))->control("count")->value().toInt(), 1);
    EXPECT_TRUE(vm.metrics(2).empty());
    // Removing a row has to remove its metrics with it; otherwise Dev2 would show m1 from the row
    // that is gone.
    vm.removeDevice(0);
    ASSERT_EQ(vm.rowCount(), 2);
    ASSERT_EQ(vm.metrics(0).size(), 1u);
    EXPECT_EQ(vm.metrics(0)[0]->name, "m2") << "the second row keeps its metrics";

    // The second node metric, edited, stays second; an equal metric that is
    // not the same object is appended; removing goes by object.
    const SparkplugMetricSpec* second = vm.metrics(std::nullopt)[1].get();
    // The edited metric is left out of the names to compare with, so that keeping its own name is
    // no duplicate.
    EXPECT_EQ(vm.otherNames(std::nullopt, second), (QSet<QString>{"A", "C"}));
    vm.putMetric(std::nullopt, second, metric("B2"));
    // Equal in content but at another address. Metrics are found by address, so putting with this
    // pointer appends D instead of replacing A.
    const SparkplugMetricSpec copyOfFirst = *vm.metrics(std::nullopt)[0];
    vm.putMetric(std::nullopt, &copyOfFirst, metric("D"));
    QStringList names;
    for (const auto& m : vm.metrics(std::nullopt)) names << m->name;
    EXPECT_EQ(names.join(","), "A,B2,C,D");
    vm.removeMetric(std::nullopt, &copyOfFirst);
    EXPECT_EQ(vm.metrics(std::nullopt).size(), 4u) << "an equal metric is not the same one";
    // With the pointer that the view model holds, the first metric does go, leaving B2, C and D.
    vm.removeMetric(std::nullopt, vm.metrics(std::nullopt)[0].get());
    EXPECT_EQ(vm.metrics(std::nullopt).size(), 3u);

    type(vm.form(), "primaryHost", " Host1 ");
    type(vm.form(), "name", " Plant 2 ");
    const auto saved = vm.save();
    ASSERT_TRUE(saved);
    // The id stays, so the saved copy still stands for the same device.
    EXPECT_EQ(saved->id, given.id);
    EXPECT_EQ(saved->name, "Plant 2");
    EXPECT_EQ(saved->kind, DeviceKind::sparkplug);
    EXPECT_TRUE(saved->topics.empty());
    EXPECT_TRUE(saved->vda5050.has_value()) << "another kind's source stays";
    EXPECT_EQ(saved->sparkplug->primaryHostId, QString("Host1"));
    EXPECT_EQ(saved->sparkplug->edgeNodeId, "{device}-{n:2}");
    ASSERT_EQ(saved->sparkplug->devices.size(), 2u);
    // After the first row was removed, Dev2 is at 0 and the added Device3 at 1.
    EXPECT_EQ(saved->sparkplug->devices[1].id, "Device3");
    EXPECT_EQ(given.toJson(), before) << "the given device is untouched";

    // Saving does not end the view model: the form can be changed and saved again.
    type(vm.form(), "primaryHost", "  ");
    EXPECT_FALSE(vm.save()->sparkplug->primaryHostId.has_value()) << "an empty host is saved as none";
}

TEST(SparkplugDeviceViewmodel, NotifiesOnEveryChangeAndDeadbandTexts) {
    // An empty simulation is enough here, as nothing is saved or compared with other devices.
    SparkplugDeviceViewmodel vm(plant(1), Simulation(), true);
    EXPECT_TRUE(vm.newDevice());
    int notified = 0;
    vm.addListener([&] { ++notified; });
    // The order counts: the row removed at 1 is the one added just before, and a metric is put
    // into row 0 before one is taken from it.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"field", [&] { type(vm.form(), "scan", 2000); }},
        {"row field", [&] { type(row(vm, 0), "id", "X{d}"); }},
        {"add row", [&] { vm.addDevice(); }},
        {"remove row", [&] { vm.removeDevice(1); }},
        {"put metric", [&] { vm.putMetric(0, nullptr, metric("n")); }},
        {"remove metric", [&] { vm.removeMetricAt(0, 0); }},
    };
    for (const auto& [what, change] : changes) {
        const int before = notified;
        change();
        // Greater and not exactly one more, since a single change may notify several times.
        EXPECT_GT(notified, before) << what;
    }
    // Whole numbers get one decimal, so 5 reads "5.0", while 0.05 keeps both of its digits and is
    // not rounded to 0.1.
    for (const auto& [value, text] : std::vector<std::pair<double, QString>>{{0.05, "0.05"}, {5, "5.0"}, {0.1, "0.1"}, {12.5, "12.5"}})
        EXPECT_EQ(SparkplugDeviceViewmodel::deadbandText(value), text);
}

}  // namespace sparkplug_viewmodels_test
