/*
 * Checks the JSON forms of the recorder configuration, its flight recorder options and the
 * playback options. For each type a nearly empty object shows the defaults and the full list of
 * written keys, and further tests use filled objects to check conversions and round trips. A last
 * table feeds malformed objects to the two top-level readers and checks the exception type and
 * part of the message.
 */
#include "app/model/recording/playback_options.h"
#include "app/model/recording/recorder_config.h"
#include "vlm_kit/src/service/errors.h"
#include "test_values.h"

#include <gtest/gtest.h>

namespace recorder_config_test {

using test_support::json;

// Returns the keys in stored order, so comparing the result with a list checks order as well as
// presence.
std::vector<std::string> keysOf(const ordered_json& json) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    return keys;
}

TEST(RecorderConfig, MinimalObjectReadsWithDefaultsAndWritesAllThirteenKeys) {
    // "name" and "filters" are the required keys; the table of malformed objects below shows that
    // leaving out either one is refused.
    const RecorderConfig config = RecorderConfig::fromJson(json(R"({"name":"Run","filters":[]})"));
    EXPECT_EQ(config.name, QStringLiteral("Run"));
    EXPECT_EQ(config.mode, RecorderMode::normal);
    EXPECT_EQ(config.preRollSeconds, 0);
    EXPECT_EQ(config.postRollSeconds, 0);
    // 1 GiB, 1024 * 1024 * 1024 bytes. Recordings have this limit even when none is given, unlike
    // the optional limits checked next.
    EXPECT_EQ(config.maxBytes, 1073741824);
    // These are optionals, so the test asks whether a value is present: a limit of 0 would count
    // as set and fail here.
    EXPECT_FALSE(config.durationSeconds || config.maxMessages || config.maxPayloadBytes);
    EXPECT_FALSE(config.startWhen || config.stopWhen || config.flight);
    EXPECT_TRUE(config.recordRetainedSnapshot);

    const ordered_json written = config.toJson();
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"name", "filters", "mode", "startWhen", "preRollSeconds",
                                                         "durationSeconds", "maxMessages", "maxBytes", "stopWhen",
                                                         "postRollSeconds", "flight", "maxPayloadBytes",
                                                         "recordRetainedSnapshot"}));
    // Unset parts are written as null instead of being left out, which keeps the list of keys the
    // same for each configuration.
    EXPECT_TRUE(written["startWhen"].is_null());
    EXPECT_TRUE(written["flight"].is_null());
    EXPECT_EQ(written["mode"], "normal");
}

TEST(RecorderConfig, FullConfigurationGoesThroughItsJsonForm) {
    RecorderConfig config;
    config.name = QStringLiteral("Flight");
    // The second member marks a filter as an exclusion, so this list holds one filter of each kind
    // for includes() and excludes() to separate.
    config.filters = {RecorderFilter{QStringLiteral("a/#"), false, MqttQos::atLeastOnce, {}},
                      RecorderFilter{QStringLiteral("a/noise"), true, MqttQos::exactlyOnce, {}}};
    config.mode = RecorderMode::flightRecorder;
    config.startWhen = MessageCondition::parse(QStringLiteral("a/+ $.v > 3"));
    config.durationSeconds = 60;
    config.maxMessages = 0;
    config.stopWhen = MessageCondition(QStringLiteral("stop"));
    config.flight = FlightRecorderOptions{};
    config.flight->maxSaves = 0;
    config.flight->saveWhen = MessageCondition(QStringLiteral("alarm/#"));
    config.maxPayloadBytes = 4096;
    config.recordRetainedSnapshot = false;

    // Goes through text, not just through the JSON object, so number formats and escaping are part
    // of the round trip.
    const RecorderConfig back = RecorderConfig::fromJson(json(config.toJson().dump().c_str()));
    EXPECT_EQ(back, config);
    EXPECT_EQ(back.includes().size(), 1);
    EXPECT_EQ(back.excludes().size(), 1);
    EXPECT_EQ(back.excludes().front().filter, QStringLiteral("a/noise"));
    // A limit of 0 stays a limit, it does not become "no limit".
    EXPECT_EQ(back.maxMessages, 0);
    EXPECT_EQ(back.flight->maxSaves, 0);
}

TEST(FlightRecorderOptions, EmptyObjectReadsAsTheDefaults) {
    const FlightRecorderOptions o = FlightRecorderOptions::fromJson(ordered_json::object());
    EXPECT_EQ(o.windowSeconds, 600);
    // 200 MiB, 200 * 1048576 bytes.
    EXPECT_EQ(o.maxMemoryBytes, 209715200);
    EXPECT_FALSE(o.saveWhen);
    EXPECT_EQ(o.postRollSeconds, 30);
    EXPECT_FALSE(o.maxSaves);
    EXPECT_EQ(keysOf(o.toJson()),
              (std::vector<std::string>{"windowSeconds", "maxMemoryBytes", "saveWhen", "postRollSeconds", "maxSaves"}));
    // An explicit 0 must be kept apart from an absent value: an empty optional does not compare
    // equal to 0, so this fails if the reader drops it.
    EXPECT_EQ(FlightRecorderOptions::fromJson(json(R"({"maxSaves":0})")).maxSaves, 0);
}

TEST(PlaybackOptions, EmptyObjectReadsAsTheDefaultsAndWritesAllElevenKeys) {
    // Unlike RecorderConfig, playback options have no required key, so an empty object is valid
    // input.
    const PlaybackOptions o = PlaybackOptions::fromJson(ordered_json::object());
    EXPECT_FALSE(o.topics);
    EXPECT_DOUBLE_EQ(o.speed, 1.0);
    EXPECT_FALSE(o.loop);
    EXPECT_FALSE(o.rangeStartMicros || o.rangeEndMicros || o.compressGapsOverMicros);
    EXPECT_TRUE(o.remaps.isEmpty());
    EXPECT_EQ(o.snapshot, RetainedSnapshotMode::publish);
    EXPECT_EQ(o.retain, RetainOverride::asRecorded);
    EXPECT_FALSE(o.qos);
    EXPECT_TRUE(o.republishProperties);
    const ordered_json written = o.toJson();
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"topics", "speed", "loop", "rangeStartMicros", "rangeEndMicros",
                                                         "compressGapsOverMicros", "remaps", "snapshot", "retain", "qos",
                                                         "republishProperties"}));
    EXPECT_TRUE(written["speed"].is_number_float());
    // Both searches give the same position only if the key is followed directly by 1.0. Were it
    // written as 1, the first search would find nothing. The key check above rules out that both
    // come back empty-handed.
    EXPECT_EQ(written.dump().find("\"speed\":1.0"), written.dump().find("\"speed\""));
}

TEST(PlaybackOptions, NumbersAreReadAsTheFieldsNeedThem) {
    // Mixes number forms: an integer for the floating-point speed, a fraction for a whole number
    // of microseconds, which is cut to 1 and not rounded to 2, and 9007199254740993, which is 2^53
    // + 1 and would become 9007199254740992 in a double.
    const PlaybackOptions o = PlaybackOptions::fromJson(
        json(R"({"speed":2,"rangeStartMicros":1.9,"rangeEndMicros":9007199254740993,"qos":"exactlyOnce",
                  "topics":["a","b"],"remaps":[{"from":"a/","to":"b/"}],"snapshot":"skip","retain":"never"})"));
    EXPECT_DOUBLE_EQ(o.speed, 2.0);
    EXPECT_EQ(o.rangeStartMicros, 1);
    EXPECT_EQ(o.rangeEndMicros, 9007199254740993LL);  // exact, not through a double
    EXPECT_EQ(o.qos, MqttQos::exactlyOnce);
    // Once topics are listed, a topic outside the list is not played.
    EXPECT_TRUE(o.plays(QStringLiteral("a")));
    EXPECT_FALSE(o.plays(QStringLiteral("c")));
    // The remap replaces the leading "a/" with "b/" and keeps the rest, so "a/x" becomes "b/x"; a
    // topic that matches no remap comes back unchanged.
    EXPECT_EQ(o.remap(QStringLiteral("a/x")), QStringLiteral("b/x"));
    EXPECT_EQ(o.remap(QStringLiteral("c/x")), QStringLiteral("c/x"));
    EXPECT_EQ(o.copy(), o);
}

TEST(RecorderSettingsJson, MalformedObjectsFailWithAClearError) {
    // playback chooses the reader that gets the text. argumentError tells which exception is
    // expected: ArgumentError if true, TypeError if false.
    struct Case {
        const char* json;
        bool playback;
        const char* words;  // part of the message
        bool argumentError;
    };
    // A text that names no known mode, retain or qos value gives an ArgumentError that repeats the
    // text; a missing key, a wrong type or a number out of range gives a TypeError.
    // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit number but not a signed one,
    // whose largest value is 9223372036854775807.
    const Case cases[] = {
        {R"({"filters":[]})", false, "\"name\" is missing", false},
        {R"({"name":"x"})", false, "\"filters\" is missing", false},
        {R"({"name":"x","filters":{}})", false, "\"filters\" must be an array", false},
        {R"({"name":"x","filters":[],"maxBytes":"big"})", false, "\"maxBytes\" must be a number", false},
        {R"({"name":"x","filters":[],"maxBytes":123456789012345678901234})", false, "\"maxBytes\" is out of range", false},
        {R"({"name":"x","filters":[],"mode":"sometimes"})", false, "sometimes", true},
        {R"({"name":"x","filters":[],"flight":{"windowSeconds":true}})", false, "\"windowSeconds\" must be a number", false},
        {R"({"topics":["a",3]})", true, "\"topics\" must hold texts", false},
        {R"({"topics":"a"})", true, "\"topics\" must be an array", false},
        {R"({"speed":"fast"})", true, "\"speed\" must be a number", false},
        {R"({"rangeStartMicros":18446744073709551615})", true, "out of range", false},
        {R"({"retain":"sometimes"})", true, "sometimes", true},
        {R"({"qos":"failure"})", true, "failure", true},
        {R"({"remaps":[{"from":"a"}]})", true, "\"to\" is missing", false},
        {R"([1,2])", true, "must be a JSON object", false},
    };
    for (const Case& c : cases) {
        // The handler that runs shows which type was thrown, and each one checks it against
        // argumentError. Any other exception type leaves the test body and fails the test, ending
        // the loop at that case.
        try {
            if (c.playback) {
                PlaybackOptions::fromJson(json(c.json));
            } else {
                RecorderConfig::fromJson(json(c.json));
            }
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const ArgumentError& e) {
            EXPECT_TRUE(c.argumentError) << c.json;
            EXPECT_TRUE(e.message().contains(QLatin1String(c.words))) << c.json << ": " << e.what();
        } catch (const TypeError& e) {
            EXPECT_FALSE(c.argumentError) << c.json;
            EXPECT_TRUE(e.message().contains(QLatin1String(c.words))) << c.json << ": " << e.what();
        }
    }
}

}  // namespace recorder_config_test
