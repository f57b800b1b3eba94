/*
 * Exercises RecordViewmodel, the form model for setting up a recording, without any window. The
 * tests write text into named controls or filter rows, read the error names, and then check the
 * RecorderConfig that save() builds. save() gives no value while an enabled control is invalid,
 * and saveJson() gives an empty text in that case. The controls of the mode not in use keep their
 * text but are neither validated nor able to block a save; where such text cannot be read, a
 * default is saved in its place.
 */
#include "app/recorder/widgets/record_viewmodel.h"
#include "english_table.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace record_viewmodel_test {

// The error names of a control, in name order.
QStringList errorsOf(const AbstractControl* control) { return control->errors().keys(); }

// A name and one include filter are enough for a valid form, so each test starts from a state that
// saves and breaks only what it is about.
RecorderConfig initial() {
    RecorderConfig config;
    config.name = "Recording 1";
    RecorderFilter filter;
    filter.filter = "plant/#";
    config.filters = {filter};
    return config;
}

// The port 1884 differs from MQTT's usual 1883, so the broker text shows that it comes from these
// settings.
MqttSettings settings(MqttProtocolVersion version = MqttProtocolVersion::v311) {
    MqttSettings s("broker.local", "client", 1884);
    s.protocolVersion = version;
    return s;
}

// The view model is a member and thus built before SetUp() loads the English table; the tests read
// its texts only after that.
class RecordViewmodelTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::loadEnglish(); }
    RecordViewmodel vm{initial(), settings()};
    void set(const QString& name, const QVariant& value) { vm.control(name)->setValue(value); }
    QStringList errors(const QString& name) const { return errorsOf(vm.control(name)); }
};

TEST_F(RecordViewmodelTest, DurationFields) {
    struct Case {
        const char* control;
        const char* text;
        QStringList errors;
    };
    // A number without a unit counts as seconds, so "600" passes and "601s" exceeds the pre-roll
    // limit of ten minutes. Blanks between units and negative numbers do not read as durations.
    // "500ms" is refused for the duration, where "1s" passes, but allowed for the post-roll.
    const std::vector<Case> cases{
        {"preRoll", "10m", {}},          {"preRoll", "600", {}},          {"preRoll", "601s", {"preroll"}},
        {"preRoll", "10m1s", {"preroll"}}, {"preRoll", "abc", {"duration"}}, {"preRoll", "", {}},
        {"preRoll", "1h 30m", {"duration"}}, {"duration", "500ms", {"duration"}}, {"duration", "1s", {}},
        {"duration", "1h30m", {}},        {"postRoll", "500ms", {}},       {"postRoll", "-1", {"duration"}},
    };
    for (const auto& c : cases) {
        set(c.control, QString::fromUtf8(c.text));
        EXPECT_EQ(errors(c.control), c.errors) << c.control << " " << c.text;
    }
    set("preRoll", "10m");
    set("duration", "2h");
    set("postRoll", "500ms");
    const auto config = vm.save();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->preRollSeconds, 600);
    EXPECT_EQ(config->durationSeconds, 7200);
    // The config holds whole seconds, so the half second accepted above is saved as 0.
    EXPECT_EQ(config->postRollSeconds, 0);
}

TEST_F(RecordViewmodelTest, DurationsShowInCompactForm) {
    // The largest unit that divides the value evenly is used, and units are never mixed: 90 s is
    // not a whole number of minutes and stays 90s, 5400 s is 90m because it is one and a half
    // hours, and 7200 s is 2h.
    EXPECT_EQ(RecordViewmodel::compact(90), "90s");
    EXPECT_EQ(RecordViewmodel::compact(120), "2m");
    EXPECT_EQ(RecordViewmodel::compact(5400), "90m");
    EXPECT_EQ(RecordViewmodel::compact(7200), "2h");
    RecorderConfig config = initial();
    config.preRollSeconds = 90;
    config.durationSeconds = 7200;
    RecordViewmodel shown(config, settings());
    EXPECT_EQ(shown.control("preRoll")->value(), "90s");
    EXPECT_EQ(shown.control("duration")->value(), "2h");
    // The config sets no post-roll, and the field stays empty instead of showing "0s".
    EXPECT_EQ(shown.control("postRoll")->value(), "");
    // Without flight options the flight controls show their defaults, and
    // a save in normal mode writes them.
    EXPECT_EQ(shown.control("window")->value(), "10m");
    EXPECT_EQ(shown.control("memoryMb")->value(), "200");
    EXPECT_EQ(shown.control("savePostRoll")->value(), "30s");
    const auto saved = shown.save();
    ASSERT_TRUE(saved && saved->flight);
    EXPECT_EQ(saved->flight->windowSeconds, 600);
    EXPECT_EQ(saved->flight->maxMemoryBytes, 200 * RecordViewmodel::kMiB);
    EXPECT_EQ(saved->flight->postRollSeconds, 30);
}

TEST_F(RecordViewmodelTest, NumbersAndSizes) {
    EXPECT_EQ(vm.control("maxSizeMb")->value(), "1024");
    auto config = vm.save();
    ASSERT_TRUE(config);
    // The field counts in units of 1'048'576 bytes: 1024 times that is 1'073'741'824.
    EXPECT_EQ(config->maxBytes, 1'073'741'824);

    // Text that is not a whole number counts as missing. That is why "many" passes in the optional
    // maxMessages, while "1.5" in the mandatory maxSizeMb gives "required" and not a number error.
    const std::vector<std::tuple<const char*, QString, QStringList>> cases{
        {"maxMessages", "0", {"min"}},     {"maxMessages", "-5", {"min"}}, {"maxMessages", "", {}},
        {"maxMessages", "many", {}},       {"maxMessages", "10", {}},      {"maxSizeMb", "", {"required"}},
        {"maxSizeMb", "0", {"min"}},       {"maxSizeMb", "1.5", {"required"}}, {"maxSizeMb", "5", {}},
        {"maxPayloadKb", "0", {"min"}},    {"maxPayloadKb", "64", {}},
    };
    // The cases share one view model, so the last text of each control stays in place: the save
    // below expects a size of 5 and a payload of 64 from here.
    for (const auto& [name, text, expected] : cases) {
        set(name, text);
        EXPECT_EQ(errors(name), expected) << name << " " << text.toStdString();
    }
    set("maxMessages", "many");
    config = vm.save();
    ASSERT_TRUE(config);
    // The unreadable count is saved as no limit.
    EXPECT_FALSE(config->maxMessages);
    EXPECT_EQ(config->maxBytes, 5 * 1'048'576);
    EXPECT_EQ(config->maxPayloadBytes, 64 * 1024);
    // Four thousand gigabytes still fit in 64 bits.
    set("maxSizeMb", "4194304");
    // 4194304 is 2^22, and times 2^20 bytes this makes 2^42, far beyond a 32-bit integer.
    EXPECT_EQ(vm.save()->maxBytes, qint64(1) << 42);
}

TEST_F(RecordViewmodelTest, NameIsRequiredShortAndTrimmed) {
    set("name", QString(101, 'x'));
    // One character over the limit of 100.
    EXPECT_EQ(errors("name"), QStringList{"maxLength"});
    vm.control("name")->markAsTouched();
    EXPECT_EQ(vm.control("name")->errorText(), "At most 100 characters");
    set("name", "   ");
    // Blanks are trimmed before the check, so a name made only of blanks counts as empty.
    EXPECT_EQ(errors("name"), QStringList{"required"});
    set("name", "  Night shift  ");
    EXPECT_EQ(vm.save()->name, "Night shift");
}

TEST_F(RecordViewmodelTest, Filters) {
    auto row = [&](int i, const QString& name) { return vm.rowControl(i, name); };
    vm.addFilter();
    vm.addFilter();
    // One row from initial() and two added ones. New rows start as includes with exactlyOnce.
    ASSERT_EQ(vm.filters()->length(), 3);
    EXPECT_EQ(row(1, "qos")->value(), "exactlyOnce");
    EXPECT_EQ(row(1, "exclude")->value(), false);

    row(0, "filter")->setValue("a/#/b");
    row(1, "filter")->setValue("$share/g/a");
    row(2, "filter")->setValue("  ");
    // Each row reports its own error: "#" may stand only at the end of a filter, shared
    // subscriptions are refused, and blanks alone count as empty.
    EXPECT_EQ(errorsOf(row(0, "filter")), QStringList{"filter.wildcardPosition"});
    EXPECT_EQ(errorsOf(row(1, "filter")), QStringList{"filter.shared"});
    EXPECT_EQ(errorsOf(row(2, "filter")), QStringList{"required"});
    EXPECT_FALSE(vm.save());

    // Every row an exclude: "noinclude"; one include among them is enough.
    row(0, "filter")->setValue("a/#");
    row(1, "filter")->setValue("a/b");
    row(2, "filter")->setValue("x/y");
    for (int i = 0; i < 3; ++i) row(i, "exclude")->setValue(true);
    // This error sits on the list, not on a row, since each row is valid by itself.
    EXPECT_EQ(errorsOf(vm.filters()), QStringList{"noinclude"});
    EXPECT_TRUE(vm.noInclude());
    EXPECT_FALSE(vm.save());
    row(1, "exclude")->setValue(false);
    EXPECT_FALSE(vm.noInclude());

    // An include covered by another shows as covered; an invalid row takes no part.
    row(0, "exclude")->setValue(false);
    row(2, "filter")->setValue("a/#/c");
    row(2, "exclude")->setValue(false);
    const auto covered = vm.coveredFilters();
    // Rows 0 and 1 are the valid includes, and a/b lies within a/#, so there is exactly one pair.
    ASSERT_EQ(covered.size(), 1);
    EXPECT_EQ(covered.first().filter.filter, "a/b");
    EXPECT_EQ(covered.first().coveredBy.filter, "a/#");
    EXPECT_EQ(vm.coveredHints().size(), 1);
    EXPECT_TRUE(vm.coveredHints().first().contains("a/b"));

    EXPECT_FALSE(vm.hasRootWildcard());
    row(2, "filter")->setValue("#");
    EXPECT_TRUE(vm.hasRootWildcard());
    row(2, "exclude")->setValue(true);
    // Only an include of "#" counts, as an exclude of it does not record everything.
    EXPECT_FALSE(vm.hasRootWildcard());

    // Takes away the "#" exclude, leaving a/# and a/b in their order.
    vm.removeFilter(2);
    row(1, "qos")->setValue("atMostOnce");
    const auto config = vm.save();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->filters.size(), 2);
    EXPECT_EQ(config->filters[1].filter, "a/b");
    EXPECT_EQ(config->filters[1].qos, MqttQos::atMostOnce);
    EXPECT_FALSE(config->filters[1].color);
}

TEST_F(RecordViewmodelTest, TheHiddenModeNeitherValidatesNorBlocks) {
    set("startWhen", "a/b $.x ~= (");
    set("preRoll", "abc");
    EXPECT_EQ(errors("startWhen"), QStringList{"condition"});
    vm.control("startWhen")->markAsTouched();
    EXPECT_EQ(vm.control("startWhen")->errorText(), "Not a valid condition");
    EXPECT_FALSE(vm.save());

    vm.setMode(RecorderMode::flightRecorder);
    EXPECT_TRUE(vm.isFlightRecorder());
    // Changing the mode disables the control, which takes it out of validation without touching
    // its text.
    EXPECT_TRUE(vm.control("startWhen")->disabled());
    EXPECT_EQ(vm.control("startWhen")->value(), "a/b $.x ~= (");  // kept
    set("window", "");
    EXPECT_FALSE(vm.save());  // the flight controls must be valid
    set("window", "5m");
    set("memoryMb", "");
    EXPECT_FALSE(vm.save());
    set("memoryMb", "64");
    set("saveWhen", "alarm/#");
    const auto config = vm.save();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->mode, RecorderMode::flightRecorder);
    // The hidden unreadable values give their defaults.
    EXPECT_FALSE(config->startWhen);
    // "abc" is still in the hidden pre-roll field and is saved as 0.
    EXPECT_EQ(config->preRollSeconds, 0);
    EXPECT_EQ(config->flight->windowSeconds, 300);
    EXPECT_EQ(config->flight->maxMemoryBytes, 64 * RecordViewmodel::kMiB);
    ASSERT_TRUE(config->flight->saveWhen);
    EXPECT_EQ(config->flight->saveWhen->toText(), "alarm/#");

    // Back in normal mode the flight values are hidden and kept, and a
    // missing size there does not block a save either.
    vm.setModeName("normal");
    set("memoryMb", "");
    set("window", "soon");
    set("startWhen", "");
    set("preRoll", "");
    const auto normal = vm.save();
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->flight->maxMemoryBytes, FlightRecorderOptions().maxMemoryBytes);
    // "soon" cannot be read, so the default of 600 s is saved, not the 300 s of the earlier save.
    EXPECT_EQ(normal->flight->windowSeconds, 600);
    // A hidden value that does read is saved as it stands, not replaced by its default.
    EXPECT_EQ(normal->flight->saveWhen->toText(), "alarm/#");
}

TEST_F(RecordViewmodelTest, SubtitleAndSavedJson) {
    EXPECT_EQ(vm.broker(), "broker.local:1884");
    EXPECT_EQ(vm.protocolText(), "MQTT 3.1.1");
    EXPECT_EQ(RecordViewmodel(initial(), settings(MqttProtocolVersion::v5)).protocolText(), "MQTT 5");

    RecordViewmodel screen;
    // load() takes the config as JSON, then host, port and whether the connection uses MQTT 5.
    screen.load(QString::fromStdString(initial().toJson().dump()), "h", 1, true);
    EXPECT_EQ(screen.protocolText(), "MQTT 5");
    EXPECT_EQ(screen.control("name")->value(), "Recording 1");
    const QString json = screen.saveJson();
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(RecorderConfig::fromJson(ordered_json::parse(json.toStdString())).filters.first().filter, "plant/#");
    screen.control("name")->setValue("");
    // The empty text is how a caller learns that the form is invalid.
    EXPECT_EQ(screen.saveJson(), "");
    // A text that does not read leaves the form as it was.
    screen.load("{not json", "h", 1, false);
    // The failed call passed false for MQTT 5, yet the text still says 5: nothing of the call is
    // taken over. The name likewise stays empty as last edited.
    EXPECT_EQ(screen.protocolText(), "MQTT 5");
    EXPECT_EQ(screen.control("name")->value(), "");
}

TEST_F(RecordViewmodelTest, EveryChangeNotifies) {
    int notified = 0;
    vm.addListener([&] { ++notified; });
    set("name", "x");
    EXPECT_GE(notified, 1);
    // The count is compared with an earlier reading and not with a fixed number, as one change may
    // notify several times.
    const int afterName = notified;
    // A control inside a filter row has to reach the listener of the whole form too.
    vm.rowControl(0, "filter")->setValue("y/#");
    EXPECT_GT(notified, afterName);
    vm.dispose();
    const int disposed = notified;
    set("name", "z");
    // After dispose() a control can still be set, but the listener hears nothing of it.
    EXPECT_EQ(notified, disposed);
}

}  // namespace record_viewmodel_test
