/*
 * Drives PlaybackOptionsViewmodel through its named form controls and checks what save() hands
 * back. Each test builds a view model from the fixture's recording, a PlaybackOptions value, a
 * flag for offering Max speed and a budget in messages per second. Controls hold text or numbers,
 * while save() turns them back into options and gives no value as long as a control is invalid.
 * The preview and the estimate are worked out from the same recording, so the figures expected
 * here depend on the messages SetUp() writes.
 */
#include "app/recorder/widgets/playback_options_viewmodel.h"
#include "english_table.h"
#include "qt_print.h"
#include "recorder_world.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>

namespace playback_options_viewmodel_test {

class PlaybackOptionsViewmodelTest : public ::testing::Test {
protected:
    // The English table comes first, because the tests compare error texts and the estimate word
    // for word.
    void SetUp() override {
        test_support::loadEnglish();
        test_support::FixtureRecording f;
        f.name = "Line 4";
        f.id = "line-4";
        // Fifty messages 100 ms apart, at 0 to 4.9 s, with even ones on line/4/a and odd ones on
        // line/4/b. Over the 5 s duration this is 10 msg/s, which the estimate test relies on.
        for (int i = 0; i < 50; ++i) f.messages.push_back({i * 100'000, i % 2 ? "line/4/b" : "line/4/a", "1"});
        f.durationMicros = 5'000'000;
        recording = world.write(f);
    }

    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    RecordingInfo recording;
};

TEST_F(PlaybackOptionsViewmodelTest, DurationTexts) {
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(std::nullopt), "");
    // Units that are zero are left out, so 3601 s reads 1h1s, and parts of a second are cut off,
    // so 90.5 s reads 1m30s. An unset value gives an empty text, which differs from a real zero,
    // "0s".
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(5'400'000'000), "1h30m");
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(90'500'000), "1m30s");
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(3'600'000'000), "1h");
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(3'601'000'000), "1h1s");
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(400'000), "0s");
    EXPECT_EQ(PlaybackOptionsViewmodel::_text(0), "0s");

    PlaybackOptions options;
    options.rangeStartMicros = 90'500'000;
    PlaybackOptionsViewmodel vm(recording, options, true, 1000);
    EXPECT_EQ(vm.control("from")->value(), "1m30s");
    EXPECT_EQ(vm.control("to")->value(), "");
    const auto saved = vm.save();
    ASSERT_TRUE(saved);
    // The start comes back in whole seconds, as the field showed it: 90'500'000 went in, 1m30s was
    // shown, 90'000'000 is saved.
    EXPECT_EQ(saved->rangeStartMicros, 90'000'000);
    EXPECT_FALSE(saved->rangeEndMicros);
    EXPECT_FALSE(saved->compressGapsOverMicros);

    vm.control("gaps")->setValue("0s");
    // Zero is a value of its own here; the empty field above was saved as no value at all.
    EXPECT_EQ(vm.save()->compressGapsOverMicros, 0);
    vm.control("gaps")->setValue("soon");
    EXPECT_EQ(vm.control("gaps")->errors().keys(), QStringList{"duration"});
    EXPECT_FALSE(vm.save());
    vm.control("gaps")->markAsTouched();
    EXPECT_EQ(vm.control("gaps")->errorText(), "Not a valid duration, use e.g. 90s, 15m or 1h30m");
}

TEST_F(PlaybackOptionsViewmodelTest, ARangeThatEndsBeforeItStartsBlocksApply) {
    PlaybackOptionsViewmodel vm(recording, PlaybackOptions(), true, 1000);
    auto* to = vm.control("to");
    // Each case holds start, end and whether the range error is expected. Equal ends count as
    // blocked, since 2m to 2m leaves nothing to play, while an empty or unreadable side leaves the
    // range unchecked.
    const std::vector<std::tuple<QString, QString, bool>> cases{
        {"2m", "1m", true}, {"2m", "2m", true}, {"2m", "", false}, {"2m", "3m", false},
        {"", "1m", false},  {"x", "1m", false}, {"1m", "2m", false},
    };
    for (const auto& [from, end, blocked] : cases) {
        vm.control("from")->setValue(from);
        to->setValue(end);
        EXPECT_EQ(to->hasError("range"), blocked) << from.toStdString() << " " << end.toStdString();
        // The error belongs to the end control alone, not to the form as a whole.
        EXPECT_FALSE(vm.form()->hasError("range"));
        // "x" is left out because it already fails as a duration, so save() is blocked there
        // without a range error.
        if (from != "x") EXPECT_EQ(vm.save().has_value(), !blocked) << from.toStdString() << " " << end.toStdString();
    }
    // A change of the start alone sets and clears the error on the end.
    to->setValue("1m");
    // The end stays at 1m throughout: 30s lies before it, 5m after it.
    vm.control("from")->setValue("30s");
    EXPECT_FALSE(to->hasError("range"));
    vm.control("from")->setValue("5m");
    EXPECT_TRUE(to->hasError("range"));
    EXPECT_EQ(to->errorText(), "Must lie after the start");
}

TEST_F(PlaybackOptionsViewmodelTest, Remaps) {
    PlaybackOptions options;
    options.remaps = {TopicRemap{"line/4/", "test/"}};
    PlaybackOptionsViewmodel vm(recording, options, true, 1000);
    ASSERT_EQ(vm.remaps()->length(), 1);
    // The preview takes line/4/a, the topic of the first message, and swaps the prefix line/4/ for
    // test/.
    EXPECT_EQ(vm.remapPreviewText(), "line/4/a → test/a");

    vm.addRemap();  // an empty "from": dropped
    vm.addRemap();
    vm.remapControl(2, "remapFrom")->setValue("other/");  // an empty "to" stays
    auto saved = vm.save();
    ASSERT_TRUE(saved);
    // Three rows give two remaps: row 1 is dropped, so row 2 of the form becomes entry 1 of the
    // saved list.
    ASSERT_EQ(saved->remaps.size(), 2);
    EXPECT_EQ(saved->remaps[1].from, "other/");
    EXPECT_EQ(saved->remaps[1].to, "");

    vm.remapControl(1, "remapTo")->setValue("a/+");
    vm.remapControl(2, "remapFrom")->setValue("#");
    EXPECT_EQ(vm.remapControl(1, "remapTo")->errors().keys(), QStringList{"wildcard"});
    EXPECT_EQ(vm.remapControl(2, "remapFrom")->errors().keys(), QStringList{"wildcard"});
    EXPECT_FALSE(vm.save());
    // The higher index goes first, as removing row 1 would move row 2 down to its place.
    vm.removeRemap(2);
    vm.removeRemap(1);
    EXPECT_TRUE(vm.save());

    // No topic plays: no preview.
    PlaybackOptions none;
    // An empty list selects no topic, whereas the unset list in the options above let the preview
    // find one.
    none.topics = QStringList();
    EXPECT_EQ(PlaybackOptionsViewmodel(recording, none, true, 1000).remapPreviewText(), "");
    EXPECT_FALSE(PlaybackOptionsViewmodel(recording, none, true, 1000).remapPreview());
}

TEST_F(PlaybackOptionsViewmodelTest, SpeedsAndTheRestOfTheOptions) {
    PlaybackOptions max;
    // Speed 0 stands for Max.
    max.speed = 0;
    max.qos = MqttQos::atLeastOnce;
    max.retain = RetainOverride::never;
    max.snapshot = RetainedSnapshotMode::skip;
    max.republishProperties = false;
    max.topics = QStringList{"line/4/a"};
    PlaybackOptionsViewmodel offered(recording, max, true, 1000);
    EXPECT_EQ(offered.speedLabels(), (QStringList{"0.1×", "0.25×", "0.5×", "1×", "2×", "5×", "10×", "100×", "Max"}));
    EXPECT_EQ(offered.control("speed")->value().toDouble(), 0);
    EXPECT_EQ(offered.control("qos")->value(), 1);
    const auto kept = offered.save();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, max);  // nothing changed, nothing lost

    // Where Max is not offered, speed 0 shows and returns as 1.
    PlaybackOptionsViewmodel device(recording, max, false, 1000);
    EXPECT_EQ(device.speedLabels().size(), 8);
    EXPECT_EQ(device.control("speed")->value().toDouble(), 1);
    EXPECT_EQ(device.save()->speed, 1);
    // The value -1 stands for no override and is saved as an unset qos.
    device.control("qos")->setValue(-1);
    EXPECT_FALSE(device.save()->qos);
}

TEST_F(PlaybackOptionsViewmodelTest, TheEstimateFollowsTheFormWithTheCallersBudget) {
    PlaybackOptions options;
    options.speed = 0;
    PlaybackOptionsViewmodel vm(recording, options, true, 200);
    // At Max speed the budget of 200 is the estimate, for the average and the peak alike.
    EXPECT_EQ(vm.estimateText(), "Publishes ≈ 200 msg/s on average, ≈ 200 msg/s at the peak");
    int notified = 0;
    vm.addListener([&] { ++notified; });
    vm.control("speed")->setValue(1.0);
    // Only a lower bound, because one change may notify more than once.
    EXPECT_GT(notified, 0);
    // The pair holds the peak first, while the text names the average first.
    const auto [peak, average] = vm.estimate();
    EXPECT_NEAR(average, 10, 0.5);  // 50 messages in 5 s
    EXPECT_GE(peak, average);

    PlaybackOptions silent;
    silent.speed = 0;
    // With no matching message there is nothing to send, so even Max speed estimates zero and not
    // the budget.
    silent.topics = QStringList{"nothing/here"};
    EXPECT_EQ(PlaybackOptionsViewmodel(recording, silent, true, 200).estimateText(),
              "Publishes ≈ 0.00 msg/s on average, ≈ 0.00 msg/s at the peak");
}

}  // namespace playback_options_viewmodel_test
