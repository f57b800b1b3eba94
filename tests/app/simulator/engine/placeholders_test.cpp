/*
 * Turns topic patterns with {device} and {n} into concrete topics and MQTT filters and checks the
 * results. Tables pin the text rules first: padding, the width limit, the cleaning of device names
 * and what counts as a placeholder. The last test joins both directions at a running broker: it
 * subscribes with the filter from toSubscription and publishes topics from resolve, so a mismatch
 * shows up as a missing or foreign topic.
 */
#include "app/simulator/engine/placeholders.h"

#include "mosquitto_broker.h"
#include "run_task.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace placeholders_test {

using test_support::MosquittoBroker;

TEST(Placeholders, Resolve) {
    struct Case {
        QString text;
        QString device;
        qint64 n;
        QString expected;
    };
    // Widths above 12 are clamped, even when the written number is too big for an integer: {n:20}
    // with 5 gives twelve digits. Near misses such as {n:} or {N} stay as text. An inserted device
    // name is not scanned again, so a device called "Dev {n}" keeps its braces.
    const std::vector<Case> cases{
        {QStringLiteral("plant/{device}/sensor{n:3}/value"), QStringLiteral("Line 1"), 7, QStringLiteral("plant/Line 1/sensor007/value")},
        {QStringLiteral("{n}-{n:2}"), QStringLiteral("d"), 123, QStringLiteral("123-123")},  // a width never cuts
        {QStringLiteral("{n:20}"), QStringLiteral("d"), 5, QStringLiteral("000000000005")},
        {QStringLiteral("{n:12}"), QStringLiteral("d"), 5, QStringLiteral("000000000005")},
        {QStringLiteral("{n:99999999999999999999999}"), QStringLiteral("d"), 5, QStringLiteral("000000000005")},
        {QStringLiteral("{n:0}"), QStringLiteral("d"), 5, QStringLiteral("5")},
        {QStringLiteral("{n:04}"), QStringLiteral("d"), 5, QStringLiteral("0005")},
        {QStringLiteral("{N}/{n:}/{n:x}/{ n }"), QStringLiteral("d"), 5, QStringLiteral("{N}/{n:}/{n:x}/{ n }")},
        {QStringLiteral("{device}"), QStringLiteral("a/b+c#"), 1, QStringLiteral("a_b_c_")},
        {QStringLiteral("{device}/{n}"), QStringLiteral("Dev {n}"), 2, QStringLiteral("Dev {n}/2")},
        {QStringLiteral("{device}{device}"), QStringLiteral("{device}"), 2, QStringLiteral("{device}{device}")},
        {QStringLiteral("plain/topic"), QStringLiteral("d"), 9, QStringLiteral("plain/topic")},
    };
    for (const Case& c : cases) EXPECT_EQ(Placeholders::resolve(c.text, c.device, c.n), c.expected) << c.text.toStdString();
}

TEST(Placeholders, Questions) {
    // resolve clamps a wide placeholder without a word, so this question looks at the written
    // width: 12 passes, 13 does not, and one wide placeholder among several is enough.
    EXPECT_TRUE(Placeholders::hasTooWideInstance(QStringLiteral("a{n:20}")));
    EXPECT_TRUE(Placeholders::hasTooWideInstance(QStringLiteral("{n}{n:13}")));
    EXPECT_TRUE(Placeholders::hasTooWideInstance(QStringLiteral("{n:99999999999999999999999}")));
    EXPECT_FALSE(Placeholders::hasTooWideInstance(QStringLiteral("a{n:12}{n}")));
    EXPECT_FALSE(Placeholders::containsInstance(QStringLiteral("{N}/{n:}")));
    EXPECT_TRUE(Placeholders::containsInstance(QStringLiteral("x{n:0}")));
    EXPECT_EQ(Placeholders::sanitizeDeviceName(QStringLiteral("a/b+c# d")), QStringLiteral("a_b_c_ d"));
}

TEST(Placeholders, ToSubscription) {
    // An MQTT + must fill a whole level, so room{n} becomes + and loses its fixed part, and
    // {n}-{n:3} collapses into a single +. Empty levels are kept.
    EXPECT_EQ(Placeholders::toSubscription(QStringLiteral("site/{device}/room{n}/temp"), QStringLiteral("A/B")),
              QStringLiteral("site/A_B/+/temp"));
    EXPECT_EQ(Placeholders::toSubscription(QStringLiteral("{n}"), QStringLiteral("d")), QStringLiteral("+"));
    EXPECT_EQ(Placeholders::toSubscription(QStringLiteral("a//{n}-{n:3}/b"), QStringLiteral("d")), QStringLiteral("a//+/b"));
    EXPECT_EQ(Placeholders::toSubscription(QStringLiteral("x/{device}/y"), QStringLiteral("D")), QStringLiteral("x/D/y"));
}

// mosquitto itself judges the filters: subscribed with `toSubscription`, it
// delivers every instance's topic and nothing of a neighbouring device.
TEST(Placeholders, MosquittoDeliversEveryInstanceThroughTheSubscription) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    struct Case {
        QString topic;
        QString device;
        QString neighbour;  // a topic of another device that must not arrive
    };
    const std::vector<Case> cases{
        {QStringLiteral("site/{device}/room{n}/temp"), QStringLiteral("A/B"), QStringLiteral("site/A_C/room1/temp")},
        {QStringLiteral("plant/{device}/{n:3}"), QStringLiteral("Line 1"), QStringLiteral("plant/Line 2/001")},
        {QStringLiteral("{n}/x"), QStringLiteral("d"), QStringLiteral("1/y")},
        {QStringLiteral("m/{n}-{n:2}/{device}"), QStringLiteral("p#1"), QStringLiteral("m/1-01/p_2")},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString filter = Placeholders::toSubscription(c.topic, c.device);
        // A new client id per case lets waitForSubacks tell this subscriber from those of earlier
        // cases.
        const QString id = QStringLiteral("ph-sub-%1").arg(index++);
        // -C 3 ends the subscriber after three messages, -W 20 after twenty seconds, and -F %t
        // prints just the topic.
        std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"),
                                                         {"-V", "mqttv311", "-i", id, "-t", filter, "-W", "20", "-F", "%t", "-C", "3"}));
        // The messages are not retained, so one published before the subscription is acknowledged
        // could be lost.
        ASSERT_TRUE(broker.waitForSubacks(id)) << filter.toStdString();
        QStringList expected;
        auto publish = [&](const QString& topic) {
            EXPECT_EQ(QProcess::execute(QStringLiteral("mosquitto_pub"), {"-h", MosquittoBroker::host(), "-p", QString::number(broker.tcpPort()), "-t",
                                                                         topic, "-m", "x", "-q", "1"}),
                      0);
        };
        // The neighbour goes first: if the filter let it through, it would take one of the three
        // places and shift the list. Sent last, it could arrive after the subscriber had quit.
        publish(c.neighbour);
        for (qint64 n : {1, 7, 120}) {
            const QString topic = Placeholders::resolve(c.topic, c.device, n);
            expected << topic;
            publish(topic);
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
        QStringList got = QString::fromUtf8(sub->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(got, expected) << filter.toStdString();
    }
}

}  // namespace placeholders_test
