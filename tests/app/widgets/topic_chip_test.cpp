// The topic chip, shown offscreen: its text colour on its fill, its label,
// its delete icon and presses, and a long topic cut short.

#include "qml_window.h"

#include <QColor>
#include <QQuickItem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace topic_chip_test {

using test_support::QmlWindow;

// Each test builds QML source around one TopicChip, loads it in its own window and compares the
// chip's properties with what its child items show. A Chip owns that window and holds a plain
// pointer to the item inside it, so the pointer is good only while the Chip lives. Tests look up
// children by objectName and send clicks through the window.
struct Chip {
    // Must stay declared before chip: members initialise in declaration order, and chip is looked
    // up in host.
    QmlWindow host;
    QQuickItem* chip;
    // The properties are pasted into the object body as QML source, so a test can set values,
    // declare new properties or add signal handlers, separated by semicolons or line breaks.
    explicit Chip(const QByteArray& properties)
        : host("TopicChip { objectName: \"chip\"; topic: \"plant/line\"\n" + properties + "\n}\n"),
          chip(host.find("chip")) {
        if (!chip) throw std::runtime_error("no chip");
    }
    QColor foreground() const { return chip->property("foregroundColor").value<QColor>(); }
    QColor background() const { return chip->property("effectiveColor").value<QColor>(); }
    QString label() const { return host.find("topicChipLabel")->property("text").toString(); }
};

TEST(TopicChip, ForegroundReadsOnTheEffectiveColour) {
    struct Case {
        const char* name;
        QByteArray properties;
        QColor background;
        QColor foreground;
    };
    const QColor indigo = QColor::fromRgba(0xFF3F51B5);  // dark, but light once lightened
    const std::vector<Case> cases{
        {"dark", "topicColor: \"#1A237E\"", QColor::fromRgba(0xFF1A237E), Qt::white},
        {"light", "topicColor: \"#FFEB3B\"", QColor::fromRgba(0xFFFFEB3B), Qt::black},
        {"plain indigo", "topicColor: \"#3F51B5\"", indigo, Qt::white},
        {"highlighted indigo", "topicColor: \"#3F51B5\"; highlighted: true", ColorBrightness::lighten(indigo), Qt::black},
        // White would read at 2.8 : 1 on green.
        {"green", "topicColor: \"#4CAF50\"", QColor::fromRgba(0xFF4CAF50), Qt::black},
        {"paused dark", "topicColor: \"#1A237E\"; paused: true", QColor::fromRgba(0xFFE9E9E9), Qt::black},
        {"paused wins over highlighted", "topicColor: \"#1A237E\"; paused: true; highlighted: true",
         QColor::fromRgba(0xFFE9E9E9), Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip(c.properties);
        EXPECT_EQ(chip.background(), c.background);
        EXPECT_EQ(chip.foreground(), QColor(c.foreground));
        // The chip's own properties could be right while the items paint something else, so the
        // drawn colours are compared too.
        EXPECT_EQ(chip.host.find("topicChipBody")->property("color").value<QColor>(), c.background);
        EXPECT_EQ(chip.host.find("topicChipLabel")->property("color").value<QColor>(), QColor(c.foreground));
        // 4.5 is the WCAG AA minimum for normal text. A colour's ratios with white and with black
        // multiply to 21, so green, at 2.8 with white, reaches about 7.5 with black.
        EXPECT_GE(ThemeDataEx::contrastRatio(chip.foreground(), chip.background()), 4.5);
    }
}

TEST(TopicChip, LabelShowsCountAndTimeOnlyWhenGiven) {
    struct Case {
        QByteArray properties;
        QString label;
    };
    // JavaScript months count from 0, so the 4 means May. The last case gives a count that expand
    // must keep out of the label.
    for (const Case& c : {Case{"", QStringLiteral("plant/line")},
                          Case{"count: \"7\"", QStringLiteral("plant/line | # 7")},
                          Case{"lastMessage: new Date(2024, 4, 1, 9, 5, 3)", QStringLiteral("plant/line | 09:05:03")},
                          Case{"count: \"12\"; lastMessage: new Date(2024, 4, 1, 23, 0, 59)",
                               QStringLiteral("plant/line | # 12 | 23:00:59")},
                          Case{"count: \"12\"; expand: true", QStringLiteral("plant/line")}}) {
        SCOPED_TRACE(c.properties.toStdString());
        Chip chip(c.properties);
        EXPECT_EQ(chip.label(), c.label);
    }
}

TEST(TopicChip, DeleteIconOnlyWhenDeletableAndPressesReachTheirHandlers) {
    {
        // The icon item exists even when the chip isn't deletable; only its visibility changes, so
        // find() still returns it.
        Chip chip("");
        EXPECT_FALSE(chip.host.find("topicChipDelete")->isVisible());
    }
    Chip chip("deletable: true; property int presses: 0; property string deletedTopic\n"
              "onPressed: presses++\nonDeleted: (t) => deletedTopic = t");
    QQuickItem* icon = chip.host.find("topicChipDelete");
    ASSERT_TRUE(icon->isVisible());
    chip.host.click(icon);
    EXPECT_EQ(chip.chip->property("deletedTopic").toString(), QStringLiteral("plant/line"));
    // Still 0: a click on the icon must not also count as a press of the chip beneath it.
    EXPECT_EQ(chip.chip->property("presses").toInt(), 0);
    // Presses 6 pixels from the left edge, half way down, to hit the chip itself and not its icon.
    chip.host.click(chip.chip, Qt::LeftButton, QPointF(6, chip.chip->height() / 2));
    EXPECT_EQ(chip.chip->property("presses").toInt(), 1);
}

TEST(TopicChip, ALongTopicIsCutShortAtTheWidestALabelGets) {
    // 201 levels of 320 bytes: what a broker still forwards.
    QByteArray topic;
    // The first level has no slash, so the topic is 201 * 319 + 200 = 64319 bytes, under MQTT's
    // limit of 65535 for a string.
    for (int i = 0; i < 201; ++i) topic += (i ? "/" : "") + QByteArray(319, 'a' + i % 26);
    Chip chip("count: \"3\"");
    chip.chip->setProperty("topic", QString::fromLatin1(topic));
    QQuickItem* label = chip.host.find("topicChipLabel");
    EXPECT_LE(label->width(), 480);
    // The label's cap plus 12 on either side: 504 at most.
    EXPECT_LE(chip.chip->implicitWidth(), 480 + 2 * 12);
    EXPECT_TRUE(label->property("truncated").toBool());
    // A short topic keeps its whole label.
    Chip shortChip("");
    EXPECT_FALSE(shortChip.host.find("topicChipLabel")->property("truncated").toBool());
    // Equal widths show that the label takes its natural size, not the 480 cap.
    EXPECT_EQ(shortChip.host.find("topicChipLabel")->width(),
              shortChip.host.find("topicChipLabel")->implicitWidth());
}

}  // namespace topic_chip_test
