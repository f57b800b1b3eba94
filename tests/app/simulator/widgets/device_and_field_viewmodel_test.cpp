/*
 * Fills the template-field and device view models through their forms, with no window, and checks
 * what save() gives back. A test puts a value into a named control as user input, then expects
 * either a saved value or an error key on that control. Names already taken come in through the
 * constructor, as a list or as a simulation built from bare names. The device tests also read the
 * topics and message rate worked out from the current form content, before anything is saved.
 */
#include "app/simulator/widgets/device_edit_viewmodel.h"
#include "app/simulator/widgets/template_field_viewmodel.h"
#include "english_table.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace device_and_field_viewmodel_test {

// The cast is unchecked, so the name must belong to an existing single control, not to a nested
// group.
void type(FormGroup* form, const char* name, const QVariant& value) {
    static_cast<FormControl*>(form->control(QString::fromLatin1(name)))->updateFromUser(value);
}

TEST(TemplateFieldViewmodel, Names) {
    // An empty error means the name is accepted. Letters, digits and underscore pass unless a
    // digit leads, so "value2" is fine while "2x" and the non-ASCII "ä" are not.
    const std::vector<std::pair<QString, QString>> cases{
        {"_x", ""},          {"value2", ""},        {"Temp", ""},       {"2x", "fieldName"},
        {"a-b", "fieldName"}, {"a b", "fieldName"}, {"ä", "fieldName"}, {"", "required"},
        {"other", "duplicate"}, {"Other", ""},      {"own", ""},
    };
    for (const auto& [name, error] : cases) {
        // "own" is the field being edited and is not in the taken list, so keeping it passes.
        // "Other" passes beside "other" because case counts here, unlike in device names.
        TemplateFieldViewmodel model({"own", PayloadGenerator::defaultOf(GeneratorType::randomNumber)}, {"other"});
        type(model.form(), "name", name);
        const auto saved = model.save();
        EXPECT_EQ(saved.has_value(), error.isEmpty()) << name.toStdString();
        if (!error.isEmpty()) {
            EXPECT_EQ(model.form()->control("name")->errors().firstKey(), error) << name.toStdString();
        } else {
            EXPECT_EQ(saved->name, name);
        }
    }
    TemplateFieldViewmodel model({"own", PayloadGenerator::defaultOf(GeneratorType::randomNumber)}, {});
    EXPECT_EQ(model.generator()->availableTypes().size(), 9u);
    // An invalid generator form keeps the dialog open.
    type(model.generator()->form(), "min", "x");
    // The name was left valid, so only the nested generator form can cause this refusal.
    EXPECT_FALSE(model.save());
}

Simulation simulationOf(const QStringList& names) {
    Simulation simulation;
    for (const QString& name : names) {
        SimulatedDevice device;
        device.name = name;
        simulation.devices.push_back(device);
    }
    return simulation;
}

TEST(DeviceEditViewmodel, DefaultNames) {
    // The results fit a search that starts at the device count plus one and climbs while the name
    // is taken: two devices start at 3, which is taken, giving 4. A lone "Device 5" gives 2, so
    // gaps are not filled from 1. Case and outer spaces are ignored.
    EXPECT_EQ(DeviceEditViewmodel::newName(simulationOf({"Device 1", "Device 3"})), "Device 4");
    EXPECT_EQ(DeviceEditViewmodel::newName(simulationOf({})), "Device 1");
    EXPECT_EQ(DeviceEditViewmodel::newName(simulationOf({"Device 5"})), "Device 2");
    EXPECT_EQ(DeviceEditViewmodel::newName(simulationOf({" device 2 "})), "Device 3");
}

TEST(DeviceEditViewmodel, Rules) {
    struct Case {
        const char* control;
        QVariant value;
        QString error;
    };
    // Both ends of each range are tried. For the 64-bit limit, 9223372036854774808 + 999 is
    // exactly 9223372036854775807, the largest signed value.
    const std::vector<Case> cases{
        {"name", QString(101, 'a'), "maxLength"}, {"name", QString(100, 'a'), ""}, {"name", "   ", "required"},
        {"name", "pump", "duplicate"},            {"name", "PUMP ", "duplicate"},   {"name", "pump2", ""},
        {"instanceCount", 0, "min"},              {"instanceCount", 1001, "max"},   {"instanceCount", 1, ""},
        {"instanceCount", 1000, ""},              {"instanceCount", "x", "required"}, {"firstInstance", -1, "min"},
        {"firstInstance", 0, ""},
        // The last of 1000 instances stays within 64 bits; beyond that, and
        // a text too long for 64 bits, is refused.
        {"firstInstance", "9223372036854774808", ""}, {"firstInstance", "9223372036854774809", "max"},
        {"firstInstance", "9223372036854775807", "max"}, {"firstInstance", "99999999999999999999", "required"},
    };
    for (const auto& c : cases) {
        // One control changes per case, so the accepted ones also prove that the defaults of a new
        // device can be saved.
        DeviceEditViewmodel model(std::nullopt, simulationOf({"Pump "}));
        type(model.form(), c.control, c.value);
        const auto saved = model.save();
        EXPECT_EQ(saved.has_value(), c.error.isEmpty()) << c.control << " " << c.value.toString().toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_EQ(model.form()->control(c.control)->errors().firstKey(), c.error) << c.control << " " << c.value.toString().toStdString();
        }
    }
    // Keeping its own name is accepted; the name is saved trimmed.
    Simulation simulation = simulationOf({"Pump"});
    // The edited device is itself in the simulation, so the duplicate check has to leave it out.
    DeviceEditViewmodel edit(simulation.devices[0], simulation);
    type(edit.form(), "name", " Pump ");
    const auto saved = edit.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Pump");
    EXPECT_EQ(saved->id, simulation.devices[0].id);
}

TEST(DeviceEditViewmodel, PublishesToAndRate) {
    SimulatedDevice device;
    device.name = "line";
    device.instanceCount = 3;
    SimulatedTopic topic;
    topic.topic = "line/{n}";
    device.topics.push_back(topic);
    // Compared after the edits below, to show that the view model works on its own copy.
    const SimulatedDevice original = device;
    Simulation simulation;
    simulation.devices.push_back(device);

    DeviceEditViewmodel model(device, simulation);
    EXPECT_EQ(model.resolvedTopics(), QStringList{"line/1 … line/3"});
    type(model.form(), "instanceCount", "1");
    EXPECT_EQ(model.resolvedTopics(), QStringList{"line/1"});
    type(model.form(), "instanceCount", "3");
    type(model.form(), "firstInstance", "5");
    EXPECT_EQ(model.resolvedTopics(), QStringList{"line/5 … line/7"});
    // Numbers typed past 64 bits show the first topic and no wrapped last one.
    type(model.form(), "firstInstance", "9223372036854775807");
    // The last number would be 9223372036854775807 + 2, which does not fit, so nothing follows the
    // ellipsis.
    EXPECT_EQ(model.resolvedTopics(), QStringList{"line/9223372036854775807 … "});
    EXPECT_FALSE(model.save().has_value());
    type(model.form(), "firstInstance", "9223372036854775805");
    EXPECT_EQ(model.resolvedTopics(), QStringList{"line/9223372036854775805 … line/9223372036854775807"});
    type(model.form(), "firstInstance", "5");
    type(model.form(), "instanceCount", "10");
    // Ten instances with one topic at its default interval give ten messages a second.
    EXPECT_DOUBLE_EQ(model.rate(), 10);
    EXPECT_FALSE(model.hasTopicsWithoutInstance());
    const auto saved = model.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->topics.size(), 1u);
    EXPECT_EQ(saved->topics[0].id, topic.id);
    EXPECT_EQ(device, original);

    device.topics[0].topic = "fixed";
    device.topics[0].interval = {500, 1500};
    DeviceEditViewmodel fixed(device, simulation);
    EXPECT_TRUE(fixed.hasTopicsWithoutInstance());
    // The interval of 500 to 1500 ms averages one second, so three instances give 3.
    EXPECT_DOUBLE_EQ(fixed.rate(), 3);
    // A topic without {n} is shared only when there are several instances; with one the hint goes
    // away.
    type(fixed.form(), "instanceCount", "1");
    EXPECT_FALSE(fixed.hasTopicsWithoutInstance());
    EXPECT_TRUE(fixed.save());

    EXPECT_EQ(DeviceEditViewmodel(std::nullopt, simulation).rate(), 0);
}

}  // namespace device_and_field_viewmodel_test
