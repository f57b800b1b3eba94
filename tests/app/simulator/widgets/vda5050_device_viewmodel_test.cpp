/*
 * Checks how the dialog for a simulated VDA 5050 fleet turns typed values into a saved device or a
 * refusal. Each test builds the view model from a device, the surrounding simulation and a flag,
 * enters values through the form controls and calls save() or reads derived texts. A save is
 * checked in two stages: an invalid field refuses it with an error on the control and no findings,
 * and valid fields that do not fit together refuse it with issues. In both cases tabWithErrors()
 * names the tab to show, 0 for the robots and 1 for the simulation, and -1 means that there is
 * nothing to show.
 */
#include "app/simulator/widgets/vda5050_device_viewmodel.h"
#include "qt_print.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include <gtest/gtest.h>

namespace vda5050_device_viewmodel_test {

// Enters a value as the user does, taking the model instead of its form. The cast is unchecked, so
// the name must be that of an existing FormControl.
void type(Vda5050DeviceViewmodel& model, const char* name, const QVariant& value) {
    static_cast<FormControl*>(model.form()->control(QString::fromLatin1(name)))->updateFromUser(value);
}

// The kind and the settings are set together: the tests access device.vda5050 directly, which
// needs a value in it.
SimulatedDevice fleet(const QString& name = QStringLiteral("Fleet")) {
    SimulatedDevice device;
    device.name = name;
    device.kind = DeviceKind::vda5050;
    device.vda5050 = Vda5050Source();
    return device;
}

TEST(Vda5050DeviceViewmodel, VersionSwitchRenamesOnlyTheDefaultInterfaceNames) {
    struct Case {
        QString stored;
        QString afterV2;
        QString afterV3;
    };
    // Switching to version 2 turns vda5050 into uagv, and switching back reverses it. A name of
    // the user's own stays, and so does " vda5050": its leading space makes it differ from the
    // default, as the comparison is exact.
    for (const Case& c : std::vector<Case>{{"vda5050", "uagv", "vda5050"}, {"fleet", "fleet", "fleet"}, {" vda5050", " vda5050", " vda5050"}}) {
        SimulatedDevice device = fleet();
        device.vda5050->interfaceName = c.stored;
        Vda5050DeviceViewmodel model(device, Simulation(), true);
        type(model, "version", "v2");
        EXPECT_EQ(model.control("interfaceName")->value().toString(), c.afterV2);
        // Zones and requests exist for version 3 only, so their boxes are disabled under version 2
        // and usable again after the switch back.
        EXPECT_TRUE(model.control("zones")->disabled());
        EXPECT_TRUE(model.control("requests")->disabled());
        type(model, "version", "v3");
        EXPECT_EQ(model.control("interfaceName")->value().toString(), c.afterV3);
        EXPECT_TRUE(model.control("zones")->enabled());
    }
    // A stored version 3 device named "uagv" keeps it until the version changes.
    SimulatedDevice device = fleet();
    device.vda5050->interfaceName = "uagv";
    // Opening the dialog is not a version change, so the name is shown as stored even though it is
    // the default of the other version.
    Vda5050DeviceViewmodel model(device, Simulation(), false);
    EXPECT_EQ(model.control("interfaceName")->value().toString(), "uagv");
    // A stored version 2 device opens with the version 3 boxes disabled.
    device.vda5050->version = VdaVersion::v2;
    Vda5050DeviceViewmodel v2(device, Simulation(), false);
    EXPECT_TRUE(v2.control("zones")->disabled());
}

TEST(Vda5050DeviceViewmodel, VersionTwoKeepsTheLastZoneAndRequestValues) {
    Vda5050DeviceViewmodel model(fleet(), Simulation(), true);
    // Both values are entered while version 3 is active, before the switch disables their boxes.
    type(model, "zones", true);
    type(model, "requests", false);
    type(model, "version", "v2");
    const auto saved = model.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->vda5050->version, VdaVersion::v2);
    EXPECT_EQ(saved->vda5050->interfaceName, "uagv");
    // The save takes values from disabled controls too. Leaving them out would lose the user's
    // choice for a later return to version 3.
    EXPECT_TRUE(saved->vda5050->zones);
    EXPECT_FALSE(saved->vda5050->requests);
}

TEST(Vda5050DeviceViewmodel, FieldRulesAndTheTabOfARefusedSave) {
    struct Case {
        const char* control;
        QVariant value;
        QString error;  // empty: saves
        int tab;
    };
    // The visualization accepts 0 or a value from its lower limit on: 50 and -5 fail, while 0, 100
    // and 60000 pass. Text that is not a number is reported as "required", not as an error of its
    // own. Decimals may use a comma, so 2,5 is a valid spacing. The manufacturer and the serial
    // number each form one topic level and therefore refuse /, # and +.
    const std::vector<Case> cases{
        {"visualization", 50, "visualization", 1}, {"visualization", -5, "visualization", 1},
        {"visualization", 0, "", -1},              {"visualization", 100, "", -1},
        {"visualization", 60000, "", -1},          {"visualization", "x", "required", 1},
        {"robots", 201, "max", 0},                 {"robots", 0, "min", 0},
        {"robots", 1, "", -1},                     {"heartbeat", 31, "max", 1},
        {"serialNumber", "SIM/{n}", "level", 0},   {"serialNumber", "SIM#", "level", 0},
        {"manufacturer", "a+b", "level", 0},       {"mapId", "   ", "required", 0},
        {"name", "other", "duplicate", 0},         {"name", QString(101, 'n'), "maxLength", 0},
        {"spacing", "0.4", "min", 0},              {"spacing", "2,5", "", -1},
        {"speed", "abc", "required", 1},           {"actionPercent", 101, "max", 1},
        {"firstInstance", 1000001, "max", 0},
    };
    Simulation simulation;
    // The name "other" in the table collides with this device, which shows that names are compared
    // without regard to case.
    simulation.devices.push_back(fleet("Other"));
    for (const Case& c : cases) {
        const std::string label = std::string(c.control) + " " + c.value.toString().toStdString();
        Vda5050DeviceViewmodel model(fleet(), simulation, true);
        type(model, c.control, c.value);
        const auto saved = model.save();
        // A case without an expected error must save, and a case with one must not.
        EXPECT_EQ(saved.has_value(), c.error.isEmpty()) << label;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(model.control(c.control)->errors().firstKey(), c.error) << label;
            EXPECT_TRUE(model.issues().empty()) << label;  // no findings while a field is invalid
        }
        EXPECT_EQ(model.tabWithErrors(), c.tab) << label;
    }
}

TEST(Vda5050DeviceViewmodel, FindingsChooseTheirTab) {
    // More order nodes at least than at most: the simulation tab.
    Vda5050DeviceViewmodel orders(fleet(), Simulation(), true);
    // The value is allowed for the field alone but exceeds the default maximum, so the refusal
    // comes as an issue and not as an error on the control.
    type(orders, "minOrderNodes", 12);
    EXPECT_FALSE(orders.save());
    ASSERT_FALSE(orders.issues().empty());
    EXPECT_EQ(orders.issues().front().kind, SimulationIssueKind::vdaSettingOutOfRange);
    EXPECT_EQ(orders.issues().front().detail, "order nodes");
    EXPECT_EQ(orders.tabWithErrors(), 1);
    EXPECT_EQ(orders.issueRows().front().toMap().value("key").toString(), "simulator.issue.vdaSettingOutOfRange");

    // As many robots as the 2×2 grid has free nodes (one charging station): the robots tab.
    Vda5050DeviceViewmodel crowded(fleet(), Simulation(), true);
    // A 2×2 grid has 4 nodes, and the charging station leaves 3. Three robots would occupy all of
    // them with no free node to move to, so the layout counts as too small.
    type(crowded, "columns", 2);
    type(crowded, "rows", 2);
    type(crowded, "robots", 3);
    EXPECT_FALSE(crowded.save());
    ASSERT_FALSE(crowded.issues().empty());
    EXPECT_EQ(crowded.issues().front().kind, SimulationIssueKind::vdaLayoutTooSmall);
    EXPECT_EQ(crowded.tabWithErrors(), 0);
}

TEST(Vda5050DeviceViewmodel, TopicsRateAndTheSavedDevice) {
    SimulatedDevice device = fleet();
    // The dialog works in whole percent: 0.125 is 12.5 %, shown as 13 and saved as 0.13 even
    // though the field is not touched.
    device.vda5050->actionProbability = 0.125;
    device.vda5050->speed = 1;
    // A topic is added on purpose, to show below that the saved fleet has none: its topics come
    // from the VDA 5050 settings.
    device.topics.push_back(SimulatedTopic());
    const SimulatedDevice stored = device;
    Vda5050DeviceViewmodel model(device, Simulation(), false);
    EXPECT_EQ(model.control("actionPercent")->value().toLongLong(), 13);
    EXPECT_EQ(model.control("speed")->value().toString(), "1.00");
    EXPECT_EQ(model.control("chargePerHour")->value().toString(), "120.00");
    EXPECT_EQ(model.resolvedTopics(), "vda5050/v3/Ombrix/SIM-1/state");
    type(model, "robots", 5);
    EXPECT_EQ(model.resolvedTopics(), "vda5050/v3/Ombrix/SIM-1/state … vda5050/v3/Ombrix/SIM-5/state");
    // Five robots at 20 messages per second make 4 for each robot with the default settings.
    EXPECT_DOUBLE_EQ(model.rate(), 20);
    // The last serial number is the first plus the count minus one: 3 + 5 - 1 = 7.
    type(model, "firstInstance", 3);
    EXPECT_EQ(model.resolvedTopics(), "vda5050/v3/Ombrix/SIM-3/state … vda5050/v3/Ombrix/SIM-7/state");
    type(model, "name", "  Yard  ");
    type(model, "seed", "42");
    const auto saved = model.save();
    ASSERT_TRUE(saved);
    // The id must survive the edit, so that the saved device replaces the stored one instead of
    // becoming a second one.
    EXPECT_EQ(saved->id, stored.id);
    EXPECT_EQ(saved->name, "Yard");
    EXPECT_EQ(saved->kind, DeviceKind::vda5050);
    EXPECT_TRUE(saved->topics.empty());
    EXPECT_DOUBLE_EQ(saved->vda5050->actionProbability, 0.13);
    EXPECT_EQ(saved->vda5050->seed, 42);
    EXPECT_EQ(device, stored);  // the given device is left as it was
    EXPECT_EQ(model.versionLabels(), (QStringList{"VDA 5050 2.1.0", "VDA 5050 3.0.0"}));
}

}  // namespace vda5050_device_viewmodel_test
