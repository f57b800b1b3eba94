/*
 * Checks the panel of observed traffic facts on three levels: the texts derived from a set of
 * facts, the geometry of the interval strip, and the panel painted in a real window. The tests
 * start from one fixed set of facts and change single fields, so a differing text or tile count
 * traces back to that field. The first two tests call static functions and need no window; the
 * last pushes facts through the model into QML, waits for the scene and then reads items and
 * pixels.
 */
#include "app/documentation/widgets/observed_panel.h"

#include "english_table.h"
#include "qml_window.h"

#include <QImage>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QString qs(const char* text) { return QString::fromUtf8(text); }

// The numbers are picked so that the texts can be worked out by hand: one "trace" in 3 messages
// gives 33 %, and QoS 1 with 2 of the 3 messages is the one the QoS tile names. The numeric range
// stays unset, which keeps the tile count at eight.
ObservedTopic facts(DiscoverySource source = DiscoverySource::live, std::optional<QString> name = std::nullopt) {
    const DateTime from = DateTime::now();
    ObservedTopic o(source, std::move(name), from, from.addMicroseconds(90'000'000));
    o.messages = 3;
    o.instanceCount = 2;
    o.qosCounts = {{1, 2}, {0, 1}};
    o.interval.medianMs = 1000;
    o.interval.p10Ms = 800;
    o.interval.p90Ms = 1200;
    o.interval.minMs = 500;
    o.interval.maxMs = 1500;
    o.interval.rate = 9.5;
    o.sizeMin = 10;
    o.sizeMax = 40;
    o.sizeAverage = 24.6;
    o.userPropertyKeys.insert(qs("trace"), 1);
    o.parameterValues.insert(qs("line"), QStringList{qs("line-1"), qs("line-2")});
    o.lastPayload = qs("{\"t\": 21.5}");
    o.lastTopic = qs("plant/line-1/temp");
    o.lastPayloadAt = from;
    return o;
}

QString tileValue(const ObservedFacts& f, const char* label) {
    for (const auto& t : f.tiles) {
        const auto m = t.toMap();
        if (m.value("label").toString() == qs(label)) return m.value("value").toString();
    }
    return qs("<none>");
}

}  // namespace

TEST(ObservedPanel, FactTexts) {
    test_support::loadEnglish();
    struct Case {
        double rate;
        const char* text;
    };
    // Two decimals below 10 and none from 10 on, so 12.3 reads "12".
    for (const Case c : {Case{9.5, "9.50"}, Case{10, "10"}, Case{12.3, "12"}, Case{0, "0.00"}}) {
        EXPECT_EQ(ObservedFacts::rate(c.rate), qs(c.text)) << c.rate;
    }
    auto o = facts(DiscoverySource::recording, qs("line-7"));
    auto f = ObservedFacts::of(o);
    EXPECT_TRUE(f.sourceLine.startsWith(qs("Recording line-7 · "))) << f.sourceLine.toStdString();
    EXPECT_EQ(f.tiles.size(), 8);
    EXPECT_EQ(f.userProperties, QStringList{qs("trace 33 %")});
    EXPECT_EQ(tileValue(f, "doceditor.qos.label"), qs("1"));
    EXPECT_TRUE(f.hasSpread);
    // A numeric range adds the ninth tile.
    o.numericMin = 1.5;
    o.numericMax = 30;
    EXPECT_EQ(ObservedFacts::of(o).tiles.size(), 9);
    // No median: "–" and no spread; no messages: shares of 0 %.
    o.interval.medianMs.reset();
    // The QoS and property counts stay filled, so a share here would divide by zero unless that
    // case is handled.
    o.messages = 0;
    f = ObservedFacts::of(o);
    EXPECT_EQ(tileValue(f, "docobserved.interval.label"), qs("–"));
    EXPECT_FALSE(f.hasSpread);
    EXPECT_EQ(f.userProperties, QStringList{qs("trace 0 %")});
    for (const auto& t : f.tiles) {
        if (t.toMap().value("label") == qs("doceditor.qos.label"))
            EXPECT_EQ(t.toMap().value("second").toString(), qs("0 %"));
    }
    const auto buffer = ObservedFacts::of(facts(DiscoverySource::buffer));
    EXPECT_TRUE(buffer.sourceLine.startsWith(qs("Message buffer · ")));
    // At most ten lines of payload.
    o.lastPayload = QStringList(30, qs("x")).join(QLatin1Char('\n'));
    // Ten lines are joined by nine line breaks; the 30 lines put in held 29.
    EXPECT_EQ(ObservedFacts::of(o).lastPayload.count(QLatin1Char('\n')), 9);
}

TEST(ObservedPanel, LogScaleStrip) {
    // Absent or below 2: ln(2.4).
    for (const double max : {-1.0, 0.0, 1.5, 2.0}) {
        // The result is about 4.61 / 0.88 = 5.3, so the scale is not capped at 1.
        EXPECT_DOUBLE_EQ(ObservedIntervalStrip::scale(100, max), std::log(100.0) / std::log(2.4)) << max;
    }
    EXPECT_NEAR(ObservedIntervalStrip::scale(1000, 1000), std::log(1000.0) / std::log(1200.0), 1e-12);
    // ln(0.5) is negative and ln(-1) is not a number; both must land on the left edge.
    EXPECT_EQ(ObservedIntervalStrip::scale(0.5, 1000), 0);
    EXPECT_EQ(ObservedIntervalStrip::scale(-1, 1000), 0);
    // p10 equal to p90: still 4 wide.
    const QRectF band = ObservedIntervalStrip::bandRect(300, 500, 500, 1000);
    EXPECT_DOUBLE_EQ(band.width(), 4);
    EXPECT_DOUBLE_EQ(band.top(), 4);
    EXPECT_DOUBLE_EQ(band.height(), 16);
    const QRectF median = ObservedIntervalStrip::medianRect(300, 1000, 1000);
    // The position is 300 * 6.908 / 7.090, about 292.3. Taking 1 off centres the 2 wide mark on
    // it.
    EXPECT_NEAR(median.left(), 300 * std::log(1000.0) / std::log(1200.0) - 1, 1e-9);
    EXPECT_EQ(median.width(), 2);
}

TEST(ObservedPanel, OffscreenWithEightAndNineTiles) {
    test_support::loadEnglish();
    test_support::QmlWindow host(
        "ObservedPanelModel { id: m; objectName: \"model\" }\n"
        "ObservedPanel { objectName: \"panel\"; model: m; width: 360; "
        "anchors.top: parent.top; anchors.bottom: parent.bottom }",
        400, 760);
    auto* model = host.root->findChild<ObservedPanelModel*>(qs("model"));
    ASSERT_TRUE(model);
    auto o = facts(DiscoverySource::recording, qs("line-7"));
    model->setFacts(o);
    // Lets the event loop create the tiles and lay them out before they are counted.
    QTest::qWait(30);
    // Walks the visual tree through childItems, because an item's visual parent need not be its
    // QObject parent.
    auto countTiles = [&] {
        int n = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (auto* c : item->childItems()) {
                if (c->objectName() == qs("observedTile")) ++n;
                walk(c);
            }
        };
        walk(host.window->contentItem());
        return n;
    };
    EXPECT_EQ(countTiles(), 8);
    auto* strip = host.find<ObservedIntervalStrip>(qs("observedStrip"));
    ASSERT_TRUE(strip);
    EXPECT_GT(strip->width(), 300);
    // The median mark is painted in the primary colour.
    const QImage image = host.window->grabWindow();
    // The grabbed image covers the window, so the strip's own coordinates must be mapped to the
    // scene before they can address a pixel.
    const QPointF mark = strip->mapToScene(strip->median().center());
    const QColor painted = image.pixelColor(mark.toPoint());
    EXPECT_LT(painted.lightness(), 160) << painted.name().toStdString();
    // At 2 down, this point lies above the band, whose top is at 4, so it shows the plain
    // background.
    const QColor beside = image.pixelColor(strip->mapToScene(QPointF(strip->width() - 1, 2)).toPoint());
    EXPECT_GT(beside.lightness(), 200) << beside.name().toStdString();
    EXPECT_TRUE(image.save(qs(OMBRIX_SCREENSHOT_DIR "/observed_panel.png")));
    o.numericMin = 1.5;
    o.numericMax = 30;
    // The second set goes into the same live model, so the ninth tile has to appear without
    // rebuilding the panel.
    model->setFacts(o);
    QTest::qWait(30);
    EXPECT_EQ(countTiles(), 9);
}
