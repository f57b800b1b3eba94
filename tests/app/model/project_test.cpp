/*
 * Checks how a Project is written to JSON, read back and hashed, and how its base model reads and
 * writes dates. Tests start either from sample(), which fills most of the model, or from a small
 * Project or JSON object, then change one thing and compare the results. Key order counts as part
 * of the stored form, so several checks compare key lists or dumped text instead of looking up
 * single values. No test depends on another: sample() builds a new value on each call and the only
 * shared object is a constant pattern. Bad input is expected to end in an exception, checked by
 * type and, for dates, by its exact message.
 */
#include "app/model/project.h"

#include "app/common/utils/json_text_parser.h"
#include "vlm_kit/src/service/errors.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace project_test {

// Leaves id and createdOn unset, so toJson() makes up an id on each call; a test that compares
// whole texts has to set its own. Other tests index into this value: they need the one
// subscription, the time of last use and both documentation nodes.
Project sample() {
    Project p(MqttSettings(QStringLiteral("broker.local"), QStringLiteral("client-1"), 1883, QStringLiteral("user"),
                           QStringLiteral("pw")),
              QStringLiteral("Plant A"));
    p.topicSubscriptions.emplace_back(QStringLiteral("plant/#"), MqttQos::atLeastOnce,
                                      TopicSubscription::Options{TopicColor(0xFF2196F3)});
    // "plant/b" goes in before "plant/a", so a map that sorted its keys would be noticed by the
    // order checks.
    p.topicColors.insert(QStringLiteral("plant/b"), TopicColor(0xFF2196F3));
    p.topicColors.insert(QStringLiteral("plant/a"), TopicColor(0xFF000000));
    p.recentTopics = {QStringLiteral("plant/a"), QStringLiteral("plant/cmd")};
    p.lastUsed = DateTime::local(2024, 5, 1, 10, 30, 0, 250);
    p.simulation = ordered_json::parse(R"({"schemaVersion":1,"devices":[{"id":"d-1","name":"Default","instanceCount":1,"firstInstance":1,)"
                                       R"("kind":"generated","recorded":null,"vda5050":null,"sparkplug":null,"topics":[]}]})");
    // The two nodes differ on purpose of the hash test: the first has a review mark and no topic,
    // the second a topic and no review mark.
    p.documentation = TopicDocumentation::fromJson(ordered_json::parse(
        R"({"formatVersion":1,"revision":3,"title":"","nodes":[{"path":"a","review":"added"},{"path":"b","topic":{}}]})"));
    return p;
}

// Anchored at both ends and lower case only. The third group must begin with 1, the UUID version,
// and the fourth with 8, 9, a or b, the standard variant.
const QRegularExpression kUuidV1(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

TEST(Project, NewProjectStartsEmpty) {
    const Project p(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("P"));
    EXPECT_EQ(p.name, QStringLiteral("P"));
    EXPECT_TRUE(p.topicSubscriptions.empty());
    EXPECT_TRUE(p.topicColors.isEmpty());
    EXPECT_TRUE(p.recentTopics.isEmpty());
    EXPECT_FALSE(p.lastUsed.has_value());
    EXPECT_FALSE(p.id.has_value());
    // One generated device "Default", in the simulation's full form.
    ASSERT_EQ(p.simulation.at("devices").size(), 1u);
    EXPECT_EQ(p.simulation.at("devices")[0].at("name"), "Default");
    EXPECT_EQ(p.simulation.at("devices")[0].at("topics"), ordered_json::array());
    EXPECT_EQ(p.documentation, TopicDocumentation());
}

TEST(Project, JsonKeysInOrderAndRoundTrip) {
    Project p = sample();
    p.id = QStringLiteral("fixed");
    p.createdOn = DateTime::utc(2024, 5, 1, 8, 30);
    const ordered_json j = p.toJson();
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // createdOn is listed because it was set above; createdBy and lastModifiedOn are unset here
    // and their keys are left out. lastUsed differs: its key is written as null when there is no
    // value.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdOn", "name", "mqttSettings", "topicSubscriptions", "topicColors",
                                              "recentTopics", "lastUsed", "simulation", "documentation"}));
    EXPECT_EQ(j["createdOn"], "2024-05-01T08:30:00.000Z");
    EXPECT_EQ(j["lastUsed"], "2024-05-01T10:30:00.250");  // local, no zone
    // Colours are stored as unsigned decimal ARGB numbers: 0xFF2196F3 becomes 4280391411. A signed
    // 32-bit conversion would turn every opaque colour negative.
    EXPECT_EQ(j["topicColors"].dump(), R"({"plant/b":{"color":4280391411},"plant/a":{"color":4278190080}})");

    Project back = Project::fromJson(j);
    EXPECT_EQ(back.toJson(), j);
    // A date read from text ending in Z comes back as local time, so it is converted to UTC before
    // it is compared with the original.
    EXPECT_EQ(back.createdOn->toUtc(), *p.createdOn);
    EXPECT_EQ(back.topicColors.keys(), p.topicColors.keys());
    EXPECT_EQ(back.simulation, p.simulation);  // read and written in full
    EXPECT_EQ(back.documentation, p.documentation);
}

TEST(Project, ProjectWithoutIdIsWrittenWithAFreshVersion1UuidEachTime) {
    const Project p = sample();
    const QString first = p.toJson()["id"].get<QString>();
    const QString second = p.toJson()["id"].get<QString>();
    EXPECT_TRUE(kUuidV1.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(kUuidV1.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
    // toJson() puts the generated id into its output and does not store it in the project, which
    // is why two calls give two ids.
    EXPECT_FALSE(p.id.has_value());
    // 32 hex digits and 4 hyphens make 36 characters. Once read back, the id is part of the
    // project.
    EXPECT_EQ(Project::fromJson(p.toJson()).id->size(), 36);
}

TEST(Project, ReaderDefaults) {
    // Holds just the required keys plus odd ones: an empty text and a null must both read as "no
    // date", and the unknown key "surplus" must not stop the reader.
    const auto p = Project::fromJson(ordered_json::parse(
        R"({"mqttSettings":{"hostname":"h","clientId":"c","port":1},"topicSubscriptions":[],"topicColors":{},)"
        R"("recentTopics":[],"createdOn":"","lastModifiedOn":null,"surplus":true})"));
    EXPECT_EQ(p.name, QStringLiteral("New Project"));
    EXPECT_FALSE(p.id.has_value());
    EXPECT_FALSE(p.createdOn.has_value());
    EXPECT_FALSE(p.lastModifiedOn.has_value());
    EXPECT_FALSE(p.lastUsed.has_value());
    // An absent simulation reads as its default, one device "Default"; an
    // absent documentation reads as the empty one and is written in full.
    EXPECT_EQ(p.simulation.at("devices")[0].at("name"), "Default");
    // The default is written out in full, so a project stored without a simulation gains one when
    // it is saved again.
    EXPECT_EQ(p.toJson()["simulation"], p.simulation);
    EXPECT_EQ(p.documentation, TopicDocumentation());
    EXPECT_EQ(p.toJson()["documentation"], TopicDocumentation().toJson());
}

TEST(Project, BaseModelDates) {
    // Wraps the text in an object under "createdOn", since dateFromJson() takes an object and a
    // key and puts that key into its error messages.
    auto read = [](const char* text) {
        ordered_json j = {{"createdOn", text}};
        return VlmBaseModel::dateFromJson(j, "createdOn");
    };
    const auto dateOnly = read("2024-05-01");
    ASSERT_TRUE(dateOnly);
    // A date without a time means midnight in local time, not in UTC.
    EXPECT_EQ(*dateOnly, DateTime::local(2024, 5, 1));
    const auto instant = read("2024-05-01T08:30:00.000Z");
    ASSERT_TRUE(instant);
    // The reader converts to local time but keeps the instant, hence the separate check against
    // the UTC value.
    EXPECT_FALSE(instant->isUtc());
    EXPECT_TRUE(instant->isAtSameMomentAs(DateTime::utc(2024, 5, 1, 8, 30)));
    // The last argument is 5 microseconds. Fractions have three digits when the microseconds are
    // zero, as in ".000Z", and six otherwise, as in ".000005Z".
    EXPECT_EQ(VlmBaseModel::dateToJson(DateTime::utc(2024, 5, 1, 8, 30, 0, 0, 5)), QStringLiteral("2024-05-01T08:30:00.000005Z"));
    // A date that is none, or beyond the years whose microseconds fit in
    // 64 bits, is refused naming its field.
    const std::pair<const char*, const char*> refused[] = {
        {"yesterday", "\"createdOn\": Invalid date format: yesterday"},
        {"+300000-01-01", "\"createdOn\": Date out of range: +300000-01-01 (the year must be from -290000 to 290000)"},
    };
    for (const auto& [text, message] : refused) {
        try {
            // A returned value reaches the failure below; an exception of another type is not
            // caught here and fails the test as well.
            read(text);
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(message));
        }
    }
    ordered_json stored = sample().toJson();
    // The same limit has to hold when a whole project is read, and the message must name the field
    // concerned, here lastUsed.
    stored["lastUsed"] = "+300000-01-01T00:00:00.000";
    try {
        Project::fromJson(stored);
        ADD_FAILURE() << "a time of last use beyond the range read";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "\"lastUsed\": Date out of range: +300000-01-01T00:00:00.000 (the year must be from -290000 to 290000)");
    }
}

TEST(Project, ReaderRefusals) {
    const ordered_json good = ordered_json::parse(
        R"({"mqttSettings":{"hostname":"h","clientId":"c","port":1},"topicSubscriptions":[],"topicColors":{},"recentTopics":[]})");
    // Each row is one change to an object that reads well. A null value stands for "remove this
    // key", so the first four rows test missing keys, not keys holding null. In the last row "#/#"
    // is no valid MQTT filter, because # may stand only at the end.
    const std::vector<std::pair<std::string, ordered_json>> changes{
        {"mqttSettings", nullptr},   {"topicSubscriptions", nullptr}, {"topicColors", nullptr},
        {"recentTopics", nullptr},   {"topicColors", ordered_json::array()}, {"recentTopics", ordered_json::parse("[1]")},
        {"simulation", "none"},      {"lastUsed", "yesterday"},       {"name", 5},
        {"simulation", ordered_json::parse(R"({"devices":[{"name":"d","kind":"robot"}]})")},
        {"documentation", ordered_json::parse(R"({"nodes":[{"title":"no path"}]})")},
        {"documentation", ordered_json::parse(R"({"nodes":[{"path":"a","status":"done"}]})")},
        {"topicSubscriptions", ordered_json::parse(R"([{"topic":"#/#","qos":"atMostOnce"}])")},
    };
    // Without this check a broken base object would make all the refusals below pass for the wrong
    // reason.
    EXPECT_NO_THROW(Project::fromJson(good));
    for (const auto& [key, value] : changes) {
        ordered_json j = good;
        if (value.is_null()) j.erase(key); else j[key] = value;
        // EXPECT_THROW also accepts types derived from VlmError, so the rows need not fail with
        // the same exception.
        EXPECT_THROW(Project::fromJson(j), VlmError) << key << " = " << value.dump();
    }
}

TEST(Project, HashIgnoresIdAndReviewMarksOnly) {
    const Project base = sample();
    Project withId = base;
    withId.id = QStringLiteral("other");
    EXPECT_EQ(withId.getHash(), base.getHash());
    EXPECT_EQ(base.getHash(), base.getHash());  // no fresh id leaks in

    Project reviewed = base;
    // One node gains a mark and the other loses its "added", so both directions are covered.
    reviewed.documentation.nodes[1]->review = DocReviewState::notSeen;
    reviewed.documentation.nodes[0]->review = DocReviewState::none;
    EXPECT_EQ(reviewed.getHash(), base.getHash());

    // Each of these edits must change the hash. They rely on what sample() fills in; the step of
    // 1000 microseconds, for example, moves lastUsed from .250 to .251, the smallest step visible
    // in three digits.
    std::vector<std::function<void(Project&)>> changes{
        [](Project& p) { p.topicSubscriptions[0].color = TopicColor(0xFF4CAF50); },
        [](Project& p) { p.topicSubscriptions[0].paused = true; },
        [](Project& p) { p.topicColors.insert(QStringLiteral("plant/new"), TopicColor(0xFF000000)); },
        [](Project& p) { p.recentTopics << QStringLiteral("x"); },
        [](Project& p) { p.lastUsed = p.lastUsed->addMicroseconds(1000); },
        [](Project& p) { p.mqttSettings.password = QStringLiteral("other"); },
        [](Project& p) { p.documentation.nodes[1]->topic->qos = MqttQos::atLeastOnce; },
        [](Project& p) { p.documentation.nodes[0]->editedFields.insert(QStringLiteral("title")); },
        [](Project& p) { p.simulation["devices"][0]["name"] = "Other"; },
        [](Project& p) { p.createdBy = QStringLiteral("me"); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A new copy for each edit keeps the edits from adding up. The copy must own its
        // documentation nodes: if it shared them, base would receive the same edit and the hashes
        // could not differ.
        Project changed = base;
        changes[i](changed);
        EXPECT_NE(changed.getHash(), base.getHash()) << "change " << i;
    }
}

// The stored text of the topic colours, byte for byte as earlier versions
// wrote it: readers of stored projects rely on it.
TEST(Project, TopicColorsAreWrittenAsBefore) {
    // colors is a list of pairs, not a map, so a case can fix the insertion order. expected is
    // just the value of "topicColors".
    struct Case {
        const char* what;
        std::vector<std::pair<QString, quint32>> colors;
        std::string expected;
    };
    // Half a surrogate pair has no UTF-8 form and is written as "?". The two topics are different
    // QStrings, yet both become "x?".
    const QString loneHigh = QStringLiteral("x") + QChar(0xD800);
    const QString loneLow = QStringLiteral("x") + QChar(0xDC00);
    // Some expected texts are split into adjacent literals because a \x escape takes in every hex
    // digit that follows: "\xC2\xB0" directly followed by C would be read as one longer escape.
    const std::vector<Case> cases{
        {"none", {}, "{}"},
        {"insertion order, not sorted",
         {{QStringLiteral("b"), 1u}, {QStringLiteral("a"), 0xFFFFFFFFu}, {QStringLiteral("c/d"), 0u}},
         R"({"b":{"color":1},"a":{"color":4294967295},"c/d":{"color":0}})"},
        {"characters that need escaping",
         {{QStringLiteral("say \"hi\"\\back"), 0xFF3F51B5u}, {QStringLiteral("line\nfeed\ttab\x01\x1f\x7f"), 2u}},
         R"({"say \"hi\"\\back":{"color":4282339765},"line\nfeed\ttab\u0001\u001f)" "\x7f" R"(":{"color":2}})"},
        {"unicode",
         {{QStringLiteral("température/°C"), 3u}, {QStringLiteral("传感器/1"), 4u}, {QStringLiteral("🌡/x"), 5u}},
         "{\"temp\xC3\xA9rature/\xC2\xB0" "C\":{\"color\":3},\"\xE4\xBC\xA0\xE6\x84\x9F\xE5\x99\xA8/1\":{\"color\":4},"
         "\"\xF0\x9F\x8C\xA1/x\":{\"color\":5}}"},
        // Two topics with a lone surrogate each are one text in UTF-8: the
        // first position, the last colour.
        {"topics that are one text in UTF-8",
         {{loneHigh, 6u}, {QStringLiteral("m"), 7u}, {loneLow, 8u}},
         R"({"x?":{"color":8},"m":{"color":7}})"},
    };
    for (const Case& c : cases) {
        Project p(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("P"));
        // A fixed id is needed because the whole text is compared; a generated one would differ on
        // each call.
        p.id = QStringLiteral("fixed");
        for (const auto& [topic, argb] : c.colors) p.topicColors.insert(topic, TopicColor(argb));
        const std::string text = p.toJson().dump();
        // Only the colours are compared with a literal text. Settings, simulation and
        // documentation come from their own dumps, so a change to their format does not break this
        // test.
        EXPECT_EQ(text, R"({"id":"fixed","name":"P","mqttSettings":)" + p.mqttSettings.toJson().dump() +
                            R"(,"topicSubscriptions":[],"topicColors":)" + c.expected +
                            R"(,"recentTopics":[],"lastUsed":null,"simulation":)" + p.simulation.dump() + R"(,"documentation":)" +
                            TopicDocumentation().toJson().dump() + "}")
            << c.what;
        // Read back as the local store reads it, the text is written again unchanged.
        const std::optional<ordered_json> json = JsonTextParser::parse(text);
        ASSERT_TRUE(json) << c.what;
        EXPECT_EQ(Project::fromJson(*json).toJson().dump(), text) << c.what;
    }
}

TEST(Project, HundredThousandTopicColorsRoundTrip) {
    Project p(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("P"));
    p.id = QStringLiteral("fixed");
    constexpr int kColors = 100'000;
    // kColors - i runs from 100000 down to 1 without repeating, so each topic is distinct whatever
    // i % 97 gives, and the size check below can expect exactly kColors entries.
    for (int i = 0; i < kColors; ++i) {
        // Descending, so that the stored order is not the sorted one.
        p.topicColors.insert(QStringLiteral("plant/line-%1/sensor-%2").arg(i % 97).arg(kColors - i), TopicColor(quint32(i)));
    }
    const std::optional<ordered_json> json = JsonTextParser::parse(p.toJson().dump());
    ASSERT_TRUE(json);
    const Project back = Project::fromJson(*json);
    EXPECT_EQ(back.topicColors.size(), kColors);
    EXPECT_EQ(back.topicColors.keys(), p.topicColors.keys());
    EXPECT_TRUE(back == p);
}

}  // namespace project_test
