/*
 * Checks that the recorder's last configuration and its playback options survive a save and a read
 * through the settings store. Each read yields an empty optional until something was saved, which
 * is why the sandbox is created before the first read.
 */
#include "app/recorder/engine/recorder_settings_store.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>

namespace recorder_settings_store_test {

using test_support::runTask;

TEST(RecorderSettingsStore, KeepsTheLastConfigurationAndPlaybackOptionsAsRecords) {
    test_support::SettingsSandbox sandbox;
    EXPECT_FALSE(runTask(RecorderSettingsStore::lastRecorderConfig()));
    EXPECT_FALSE(runTask(RecorderSettingsStore::playbackOptions(QStringLiteral("rec-1"))));

    RecorderConfig config;
    config.name = QStringLiteral("Night shift");
    config.filters = {RecorderFilter{QStringLiteral("plant/#"), false, MqttQos::atLeastOnce, {}}};
    // Zero must come back as zero, not be mistaken for a missing value.
    config.maxMessages = 0;
    runTask(RecorderSettingsStore::saveLastRecorderConfig(config));
    EXPECT_EQ(runTask(RecorderSettingsStore::lastRecorderConfig()), config);

    PlaybackOptions options;
    options.speed = 2.5;
    options.remaps = {TopicRemap{QStringLiteral("plant/"), QStringLiteral("test/")}};
    runTask(RecorderSettingsStore::savePlaybackOptions(QStringLiteral("rec-1"), options));
    EXPECT_EQ(runTask(RecorderSettingsStore::playbackOptions(QStringLiteral("rec-1"))), options);
    // Options are kept per recording id, so saving for rec-1 leaves rec-2 without any.
    EXPECT_FALSE(runTask(RecorderSettingsStore::playbackOptions(QStringLiteral("rec-2"))));

    // An entry that no longer reads gives none and stays as stored.
    runTask(LocalStore().saveLastRecorderConfig(ordered_json::parse(R"({"name":"no filters"})")));
    // The JSON goes in through LocalStore, past the typed save, because a RecorderConfig could not
    // produce an entry without filters.
    EXPECT_FALSE(runTask(RecorderSettingsStore::lastRecorderConfig()));
    EXPECT_EQ(runTask(LocalStore().getLastRecorderConfig()), ordered_json::parse(R"({"name":"no filters"})"));
}

}  // namespace recorder_settings_store_test
