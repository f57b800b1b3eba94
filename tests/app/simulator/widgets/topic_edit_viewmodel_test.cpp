/*
 * Checks the rules and results of the topic dialog without a broker or a window. A test builds the
 * view model from a device, an optional stored topic and a flag for MQTT 5, and enters values
 * through the form controls as a user would. It then reads back the error keys, the derived texts
 * or the topic that save() returns. The number of instances in the device matters throughout,
 * because it decides the default topic, whether a placeholder is required and how the range reads.
 */
#include "app/simulator/widgets/topic_edit_viewmodel.h"
#include "english_table.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace topic_edit_viewmodel_test {

// Enters a value the way the user does. The cast is unchecked, so the name must belong to a plain
// FormControl that exists in the form.
void type(FormGroup* form, const char* name, const QVariant& value) {
    static_cast<FormControl*>(form->control(QString::fromLatin1(name)))->updateFromUser(value);
}

// The instances run from first to first + instances - 1: 3 from 1 gives 1 to 3, and 1 from 4 gives
// just 4.
SimulatedDevice deviceOf(const QString& name, qint64 instances, qint64 first = 1) {
    SimulatedDevice device;
    device.name = name;
    device.instanceCount = instances;
    device.firstInstance = first;
    return device;
}

TEST(TopicEditViewmodel, NewTopicsAndStoredIntervals) {
    TopicEditViewmodel one(deviceOf("d", 1), std::nullopt, true);
    EXPECT_EQ(one.topicText(), "simulator/value");
    EXPECT_EQ(one.generator()->type(), GeneratorType::randomWalk);
    EXPECT_EQ(one.form()->control("interval")->value().toLongLong(), 1000);
    // An invalid QVariant, not 0, stands for an empty upper bound, which means a fixed interval.
    EXPECT_FALSE(one.form()->control("upTo")->value().isValid());
    EXPECT_EQ(one.form()->control("qos")->value().toInt(), 0);
    EXPECT_FALSE(one.form()->control("retain")->value().toBool());
    // With several instances the default topic already carries {n}; without it the new topic would
    // break the topicNeedsInstance rule tested below.
    TopicEditViewmodel three(deviceOf("d", 3), std::nullopt, true);
    EXPECT_EQ(three.topicText(), "simulator/{n}/value");

    SimulatedTopic stored = TopicEditViewmodel::newTopic(deviceOf("d", 1));
    // Equal ends are how a fixed interval is stored, so the dialog shows the second field empty;
    // 500 to 2000 is a real range and fills it.
    stored.interval = {500, 500};
    EXPECT_FALSE(TopicEditViewmodel(deviceOf("d", 1), stored, true).form()->control("upTo")->value().isValid());
    stored.interval = {500, 2000};
    EXPECT_EQ(TopicEditViewmodel(deviceOf("d", 1), stored, true).form()->control("upTo")->value().toLongLong(), 2000);
}

TEST(TopicEditViewmodel, Rules) {
    struct Case {
        qint64 instances;
        const char* control;
        QVariant value;
        QString errorKey;  // empty: the control is valid
    };
    // The values sit on both sides of each limit: 50 to 86,400,000 ms (24 hours) for the interval,
    // and up to 4294967295, the largest unsigned 32-bit number, for the expiry.
    // 9223372036854775807 is the largest qint64 and must be reported as too long instead of
    // overflowing. Blank text counts as missing in the interval and the topic, while an empty
    // expiry is valid. The same topic a/b passes for one instance and fails for two, since both
    // would publish to it.
    const std::vector<Case> cases{
        {1, "interval", 49, "simulator.issue.intervalTooShort"},
        {1, "interval", 50, ""},
        {1, "interval", 86'400'000, ""},
        {1, "interval", 86'400'001, "simulator.issue.intervalTooLong"},
        {1, "interval", "9223372036854775807", "simulator.issue.intervalTooLong"},
        {1, "upTo", 86'400'000, ""},
        {1, "upTo", 86'400'001, "simulator.issue.intervalTooLong"},
        {1, "interval", "", "vlm.common.fieldrequired"},
        {3, "topic", "a/+/b", "simulator.issue.topicWildcard"},
        {1, "topic", "a/b", ""},
        {2, "topic", "a/b", "simulator.issue.topicNeedsInstance"},
        {2, "topic", "a/{n:13}", "simulator.issue.placeholderTooWide"},
        {1, "topic", "   ", "vlm.common.fieldrequired"},
        {1, "topic", QString(201, 'a'), "common.fieldcontenttolong.error"},
        {1, "messageExpiry", 0, ""},
        {1, "messageExpiry", 4294967295LL, ""},
        {1, "messageExpiry", "4294967296", "publishtopicdialog.messageexpiry.error"},
        {1, "messageExpiry", "", ""},
        {1, "contentType", QString(201, 'c'), "common.fieldcontenttolong.error"},
    };
    for (const auto& c : cases) {
        // A fresh model per case keeps an error or a value from reaching the next one; the other
        // controls hold their valid defaults.
        TopicEditViewmodel model(deviceOf("d", c.instances), std::nullopt, true);
        type(model.form(), c.control, c.value);
        EXPECT_EQ(model.form()->control(c.control)->errorKey(), c.errorKey) << c.control << " " << c.value.toString().toStdString();
    }
}

TEST(TopicEditViewmodel, UpToFollowsTheInterval) {
    TopicEditViewmodel model(deviceOf("d", 1), std::nullopt, true);
    // The interval still has its default of 1000, so an upper end of 800 lies below the lower one.
    type(model.form(), "upTo", 800);
    EXPECT_EQ(model.form()->control("upTo")->errorKey(), "simulator.issue.intervalRange");
    EXPECT_FALSE(model.payloadTabValid());
    // Only the interval is entered here, yet the error on upTo must go away: its rule depends on
    // both fields and has to run again when the other changes. The 800 typed earlier stays.
    type(model.form(), "interval", 700);
    EXPECT_TRUE(model.form()->control("upTo")->valid());
    EXPECT_EQ(model.form()->control("upTo")->value().toInt(), 800);
    auto saved = model.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->interval, (PublishInterval{700, 800}));
    // Clearing the upper end saves the lower one twice, the stored form of a fixed interval, so
    // 700 becomes {700, 700}.
    type(model.form(), "upTo", "");
    saved = model.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->interval, (PublishInterval{700, 700}));
}

TEST(TopicEditViewmodel, SaveTrimsAndKeepsMqtt5Properties) {
    SimulatedTopic stored = TopicEditViewmodel::newTopic(deviceOf("d", 1));
    // The leading spaces are part of the value. Trimming applies to the topic, but a user property
    // must come back unchanged.
    stored.mqtt5.userProperties = {{"k", "  v"}};
    // The flag says that the connection is not MQTT 5. The properties are still saved, so editing
    // a topic over an older protocol does not lose them.
    TopicEditViewmodel model(deviceOf("d", 1), stored, false);
    EXPECT_FALSE(model.isMqtt5());
    type(model.form(), "topic", " a/b ");
    // Blank text is saved as no content type at all, not as an empty string.
    type(model.form(), "contentType", "   ");
    const auto saved = model.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, stored.id);
    EXPECT_EQ(saved->topic, "a/b");
    EXPECT_FALSE(saved->mqtt5.contentType);
    EXPECT_FALSE(saved->mqtt5.messageExpirySeconds);
    ASSERT_EQ(saved->mqtt5.userProperties.size(), 1u);
    EXPECT_EQ(saved->mqtt5.userProperties[0].value, "  v");

    // An empty key blocks the save, also without MQTT 5.
    model.addUserProperty();
    EXPECT_FALSE(model.save());
    EXPECT_TRUE(model.payloadTabValid());
    // Index 1 is the property just added, behind the stored one at 0; with it gone the save passes
    // again.
    model.removeUserProperty(1);
    EXPECT_TRUE(model.save());
}

TEST(TopicEditViewmodel, SummaryAndRange) {
    // The summary is built from translated texts, so the English table has to be loaded before it
    // is compared.
    test_support::loadEnglish();
    TopicEditViewmodel model(deviceOf("pump", 3), std::nullopt, true);
    type(model.form(), "topic", "{device}/{n}");
    EXPECT_EQ(model.resolvedRange(), "pump/1 … pump/3");
    EXPECT_EQ(model.mqttSummary(), "QoS 0");
    // The control holds the level as a number, hence the cast; exactlyOnce appears as 2 in the
    // summary.
    type(model.form(), "qos", int(MqttQos::exactlyOnce));
    type(model.form(), "retain", true);
    // Both properties still have empty keys. The summary counts them all the same, although a save
    // would be refused.
    model.addUserProperty();
    model.addUserProperty();
    EXPECT_EQ(model.mqttSummary(), "QoS 2, retained, 2 user properties");
    // One instance gives a single topic without the range sign, and the width of 3 turns instance
    // 4 into 004.
    TopicEditViewmodel single(deviceOf("pump", 1, 4), std::nullopt, true);
    type(single.form(), "topic", "{device}/{n:3}");
    EXPECT_EQ(single.resolvedRange(), "pump/004");
}

TEST(TopicEditViewmodel, FailedSaveTellsWhichTabFails) {
    TopicEditViewmodel wrongExpiry(deviceOf("d", 1), std::nullopt, true);
    // One above the 32-bit limit. The save fails while the payload tab stays valid, which tells
    // the dialog to look for the error on the other tab.
    type(wrongExpiry.form(), "messageExpiry", "4294967296");
    EXPECT_FALSE(wrongExpiry.save());
    EXPECT_TRUE(wrongExpiry.payloadTabValid());
    TopicEditViewmodel emptyTopic(deviceOf("d", 1), std::nullopt, true);
    // The topic belongs to the payload tab, so here the same query answers false.
    type(emptyTopic.form(), "topic", "");
    EXPECT_FALSE(emptyTopic.save());
    EXPECT_FALSE(emptyTopic.payloadTabValid());
    EXPECT_TRUE(emptyTopic.form()->control("topic")->touched());
}

}  // namespace topic_edit_viewmodel_test
