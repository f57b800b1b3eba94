/*
 * Checks how robots, zones and orders are placed and drawn on the fleet map, from plain arithmetic
 * (fitting, zooming, grid steps, dashes, label places) to finished pixels. The drawing tests feed
 * JSON messages through addState and addZones into a Fleet, pair it with a view in painterOf and
 * read single pixels of the image that render returns. World coordinates are metres with y
 * pointing up, screen coordinates are pixels with y pointing down, and a scale is pixels per
 * metre. The expected numbers follow from these units, so a changed margin, limit or radius fails
 * here.
 */
#include "app/widgets/custom_theme.h"
#include "app/protocol/widgets/fleet_painter.h"
#include "app/protocol/widgets/fleet_painter_colors.h"
#include "app/protocol/widgets/fleet_style.h"
#include "app/protocol/widgets/fleet_viewport.h"

#include "app/protocol/vda5050/vda5050_profile.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

namespace fleet_painter_test {

using Json = ordered_json;
using Fleet = FleetPainter::Fleet;

const auto kProfile = std::make_shared<Vda5050Profile>();
// The time handed in with the messages, the same instant as the timestamp that header() writes.
const DateTime kT0 = DateTime::utc(2024, 5, 1, 12);
const QColor kRobot(0, 0, 255);
const QColor kLine(255, 0, 0);
const QColor kWhite(Qt::white);

// The members that state, zone set and order messages have in common here. The callers use the
// same serial number in the topic, so that topic and content name the same sender.
Json header(const QString& serial) {
    Json h = Json::object();
    h["headerId"] = 1;
    h["timestamp"] = "2024-05-01T12:00:00.000Z";
    h["version"] = "3.0.0";
    h["manufacturer"] = "acme";
    h["serialNumber"] = serial;
    return h;
}

// Files a state message for one robot, standing at x, y metres on the given map. The topic is
// dereferenced unchecked, so the serial number has to give a topic that the profile knows. A
// failed ASSERT leaves this helper but not the calling test, which then goes on without the robot.
void addState(Fleet& fleet, const QString& serial, double x, double y, const char* map = "A", Json extra = Json::object()) {
    Json s = header(serial);
    s["mobileRobotPosition"] = Json{{"x", x}, {"y", y}, {"theta", 0}, {"mapId", map}, {"localized", true}};
    // Merged last, so a member of extra replaces one of the same name set above.
    for (const auto& [k, v] : extra.items()) s[k] = v;
    const QString topic = QStringLiteral("uagv/v3/acme/") + serial + QStringLiteral("/state");
    ASSERT_TRUE(fleet.add(*kProfile->matchTopic(topic), ProtocolData(s), kT0, nullptr));
}

// Takes the bare JSON array of zones and wraps it in a zone set for one map. The parser throws on
// malformed text, which fails the test before anything is added.
void addZones(Fleet& fleet, const char* zonesJson, const char* map = "A") {
    Json z = header("master");
    z["zoneSet"] = Json{{"zoneSetId", "z"}, {"mapId", map}, {"zones", Json::parse(zonesJson)}};
    ASSERT_TRUE(fleet.add(*kProfile->matchTopic("uagv/v3/acme/master/zoneSet"), ProtocolData(z), kT0, nullptr));
}

// Plain, easily told colours: every robot blue and outlined blue, every
// line red, the grid and texts out of the way.
FleetPainterColors testColors() {
    // Starts from the program's colours, so a colour not replaced below keeps its theme value.
    // Grid and text get alpha 0 rather than white, so they are still painted but leave no trace on
    // a sampled pixel.
    FleetPainterColors c = FleetPainterColors::of();
    c.grid = QColor(0, 0, 0, 0);
    c.text = QColor(0, 0, 0, 0);
    c.muted = kLine;
    c.primary = kLine;
    c.secondary = kLine;
    c.outline = kRobot;
    c.statusColor = [](VehicleStatus) { return kRobot; };
    c.zoneColor = [](const QString&) { return kLine; };
    return c;
}

// Paints without a kept backdrop onto white, so a pixel that nothing touched equals kWhite
// exactly.
QImage render(const FleetPainter& painter, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    return image;
}

// A painter for map "A" at the given view. An empty label function is allowed; tests that pass one
// use it to see whether and with which step the grid's scale is captioned.
FleetPainter painterOf(const Fleet& fleet, const FleetView& view, std::optional<QString> selected = std::nullopt,
                       std::function<QString(double)> label = {}) {
    return FleetPainter(fleet, QStringLiteral("A"), std::move(selected), true, view.center, view.scale, testColors(),
                        QFont(), std::move(label));
}

TEST(FleetPainter, FitLeavesRoomForTheLegend) {
    Fleet fleet;
    addState(fleet, "r1", 3, 4);
    const QSizeF size(1000, 600);
    const FleetView view = FleetViewport::fitted(fleet.boundsOf("A"), size, true);
    // The height decides: the lone robot is fitted as 10 metres plus the 4 metres of margin, so
    // 600 / 14 = 42.86 pixels per metre, less than the width would allow.
    EXPECT_NEAR(view.scale, 600.0 / 14, 1e-9);
    // The legend takes 230 of the 1000 pixels, so the robot belongs at x = 770 / 2 = 385, which is
    // 115 left of the middle. In metres that moves the centre right by 115 / 42.86 = 2.683, from 3
    // to 5.683.
    EXPECT_NEAR(view.center.x(), 5.683, 1e-3);
    EXPECT_DOUBLE_EQ(view.center.y(), 4);
    const QPointF robot = FleetPainter::toScreen(size, view.center, 3, 4, view.scale);
    EXPECT_NEAR(robot.x(), 385, 1e-9);
    EXPECT_NEAR(robot.y(), 300, 1e-9);
    EXPECT_EQ(FleetPainter::gridStep(view.scale), 1);

    QStringList labels;
    // Records the steps it is asked to caption. The single entry expected below also proves that
    // one paint asks exactly once.
    const QImage image = render(painterOf(fleet, view, std::nullopt, [&labels](double step) {
        labels << FleetPainter::formatMeters(step);
        return labels.last();
    }), size.toSize());
    EXPECT_EQ(labels, QStringList{QStringLiteral("1")});
    EXPECT_EQ(image.pixelColor(385, 300), kRobot);
    // The canvas's own middle stays empty, since the robot is drawn 115 pixels to its left.
    EXPECT_EQ(image.pixelColor(500, 300), kWhite);

    // Narrower than 690 pixels: no room kept, the robot in the middle.
    const FleetView narrow = FleetViewport::fitted(fleet.boundsOf("A"), QSizeF(680, 600), true);
    EXPECT_NEAR(FleetPainter::toScreen(QSizeF(680, 600), narrow.center, 3, 4, narrow.scale).x(), 340, 1e-9);
    // Without the legend no room either.
    const FleetView plain = FleetViewport::fitted(fleet.boundsOf("A"), size, false);
    EXPECT_NEAR(FleetPainter::toScreen(size, plain.center, 3, 4, plain.scale).x(), 500, 1e-9);
}

TEST(FleetPainter, FitOnANarrowCanvasKeepsTheContentAboveTheLegendWhereThereIsRoom) {
    // A hall 18 by 10.5 metres in a canvas 380 by 540 pixels, too narrow for
    // room beside a legend 260 pixels high: the scale stays (width-limited,
    // 380 / 22), the content moves up into the band above the legend.
    const QRectF hall(-1, -1.5, 18, 10.5);
    const QSizeF size(380, 540);
    const double scale = 380.0 / 22;
    struct Case {
        bool showLegend;
        double legendHeight;
        double middleY;  // the screen y of the content's middle
    };
    const double leftOver = 540 - 14.5 * scale;  // about 289.5 pixels
    // The content is moved up to the middle of the band above the legend, but by no more than half
    // the height left over. A legend of 260 needs 270 - 140 = 130 pixels, within the 144.8
    // available. One of 400 would need 270 - 70 = 200, so the move stops at 144.8 and the middle
    // lands at about 125.2.
    const Case cases[] = {
        {true, 260, (540 - 260) / 2.0},           // centred in the band above the legend
        {true, 400, 270 - leftOver / 2},           // as far as the height left over allows
        {false, 260, 270},                         // no legend: the middle
        {true, 0, 270},
    };
    for (const Case& c : cases) {
        const FleetView view = FleetViewport::fitted(hall, size, c.showLegend, c.legendHeight);
        EXPECT_NEAR(view.scale, scale, 1e-9);
        const QPointF middle = FleetPainter::toScreen(size, view.center, hall.center().x(), hall.center().y(), view.scale);
        EXPECT_NEAR(middle.x(), 190, 1e-9);
        EXPECT_NEAR(middle.y(), c.middleY, 1e-9) << c.showLegend << " " << c.legendHeight;
    }
    // A height-limited canvas has nothing left over: the robot stays in the
    // middle, as does every fit of a canvas wide enough for room beside it.
    Fleet fleet;
    addState(fleet, "r1", 3, 4);
    // At 600 / 14 the fitted 14 metres fill the whole height, so the limit on the upward move is
    // zero.
    const FleetView narrow = FleetViewport::fitted(fleet.boundsOf("A"), QSizeF(680, 600), true, 260);
    EXPECT_EQ(FleetPainter::toScreen(QSizeF(680, 600), narrow.center, 3, 4, narrow.scale), QPointF(340, 300));
    const FleetView wide = FleetViewport::fitted(fleet.boundsOf("A"), QSizeF(1000, 300), true, 260);
    EXPECT_NEAR(FleetPainter::toScreen(QSizeF(1000, 300), wide.center, 3, 4, wide.scale).y(), 150, 1e-9);
    // The viewport uses the legend height it was given.
    FleetViewport viewport;
    viewport.setLegendHeight(260);
    // Without a wheel or gesture before it, view() gives the fitted view, so the two centres agree
    // only if the stored height reaches the fit.
    EXPECT_EQ(viewport.view(hall, size, true).center, FleetViewport::fitted(hall, size, true, 260).center);
}

TEST(FleetPainter, FitWithoutContentOrSize) {
    Fleet fleet;
    const FleetView empty = FleetViewport::fitted(fleet.boundsOf("A"), QSizeF(700, 700), false);
    EXPECT_EQ(empty.center, QPointF(0, 0));
    // With no content the fit still spans 14 metres, about the origin: 700 / 14 = 50.
    EXPECT_DOUBLE_EQ(empty.scale, 50);
    // A canvas without a size, as before the first layout, gets the fixed scale 20 instead of a
    // scale of zero.
    EXPECT_DOUBLE_EQ(FleetViewport::fitted(std::nullopt, QSizeF(0, 0), true).scale, 20);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bounds that are not numbers must not reach the centre: a NaN there would carry over into
    // every position computed from it.
    const FleetView notANumber = FleetViewport::fitted(QRectF(nan, 1, nan, 2), QSizeF(700, 700), false);
    EXPECT_EQ(notANumber.center, QPointF(0, 0));
}

// A zone's label keeps 4 inside the map, however the zone lies.
TEST(FleetPainter, ZoneLabelsStayInsideTheMap) {
    const QSizeF canvas(600, 400);
    const QSizeF label(150, 16);
    struct Case {
        const char* what;
        QRectF zone;
        QSizeF label;
        QPointF at;
    };
    // The label starts 4 pixels inside the zone's corner, then is held to x between 4 and 600 - 4
    // - 150 = 446 and y between 4 and 400 - 4 - 16 = 380. Where a label is too wide for both
    // limits the left one wins: 600 - 4 - 700 would be -104, so it sits at 4. A zone wholly off
    // the map is not held at all, or its label would appear at the edge with no zone beside it.
    const Case cases[] = {
        {"inside: at the zone's corner", QRectF(100, 50, 200, 100), label, QPointF(104, 54)},
        {"near the right edge: moved left", QRectF(500, 50, 200, 100), label, QPointF(446, 54)},
        {"past the left edge: moved right", QRectF(-80, 50, 200, 100), label, QPointF(4, 54)},
        {"past the top: moved down", QRectF(100, -60, 200, 100), label, QPointF(104, 4)},
        {"at the bottom: moved up", QRectF(100, 395, 200, 100), label, QPointF(104, 380)},
        {"in the bottom right corner", QRectF(590, 390, 50, 50), label, QPointF(446, 380)},
        {"wider than the map: from its left edge", QRectF(500, 50, 200, 100), QSizeF(700, 16), QPointF(4, 54)},
        {"off the map: left where it is", QRectF(700, 50, 200, 100), label, QPointF(704, 54)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPointF at = FleetPainter::zoneLabelAt(c.zone, c.label, canvas);
        EXPECT_EQ(at, c.at);
        // Leaves out the two cases in which the limits cannot or need not hold: a zone off the map
        // and a label wider than 600 - 8 pixels.
        if (c.zone.intersects(QRectF(QPointF(0, 0), canvas)) && c.label.width() <= canvas.width() - 8) {
            EXPECT_LE(at.x() + c.label.width(), canvas.width() - 4);
            EXPECT_GE(at.x(), 4);
            EXPECT_LE(at.y() + c.label.height(), canvas.height() - 4);
            EXPECT_GE(at.y(), 4);
        }
    }
}

TEST(FleetPainter, TransformsRoundTrip) {
    const QSizeF size(800, 400);
    const QPointF center(2, -3);
    const QPointF screen = FleetPainter::toScreen(size, center, 5, 1, 10);
    // x is 400 + (5 - 2) * 10 = 430. y is 200 - (1 + 3) * 10 = 160, subtracted because world y
    // points up.
    EXPECT_EQ(screen, QPointF(430, 160));
    EXPECT_EQ(FleetPainter::toWorld(screen, size, center, 10), QPointF(5, 1));
}

TEST(FleetViewport, WheelZoomsAboutThePointer) {
    struct Case {
        double scale, dy, expected;
    };
    // The scale is multiplied by exp(-dy / 400), so dy = 100 zooms out by exp(-0.25), and the
    // result is held between 0.5 and 2000. The last case would otherwise reach 1 * exp(-2.5),
    // about 0.08.
    const Case cases[] = {
        {20, 100, 20 * std::exp(-0.25)},
        {20, -100, 20 * std::exp(0.25)},
        {1000, -1000, 2000},  // clamped, not about 12,182
        {1, 1000, 0.5},
    };
    const QSizeF size(1000, 600);
    // Off the canvas's middle on purpose: at the middle the centre would not have to move and the
    // check would prove nothing. At scale 20 the point under the pointer is (1 + 200 / 20, 2 + 100
    // / 20) = (11, 7).
    const QPointF pointer(700, 200);
    for (const Case& c : cases) {
        FleetViewport viewport;
        // wheel() is given no size, yet it needs one to turn the pointer into a world point, so
        // the size has to be set first.
        viewport.setLastSize(size);
        const FleetView before{QPointF(1, 2), c.scale};
        const QPointF under = FleetPainter::toWorld(pointer, size, before.center, before.scale);
        viewport.wheel(c.dy, pointer, before);
        ASSERT_TRUE(viewport.hasExplicitView());
        // No bounds are needed once the wheel has set an explicit view; they matter only to a fit.
        const FleetView after = viewport.view(std::nullopt, size, false);
        EXPECT_NEAR(after.scale, c.expected, 1e-9) << c.scale << " " << c.dy;
        const QPointF stays = FleetPainter::toWorld(pointer, size, after.center, after.scale);
        EXPECT_NEAR(stays.x(), under.x(), 1e-9);
        EXPECT_NEAR(stays.y(), under.y(), 1e-9);
    }
    EXPECT_NEAR(20 / (20 * std::exp(-0.25)), 1.284, 1e-3);

    FleetViewport viewport;
    viewport.setLastSize(size);
    viewport.wheel(100, pointer, FleetView{QPointF(), 20});
    // Drops the explicit view, after which view() follows the content again.
    viewport.fit();
    EXPECT_FALSE(viewport.hasExplicitView());
}

TEST(FleetViewport, DragMovesThePlanWithThePointer) {
    FleetViewport viewport;
    viewport.gestureStart(FleetView{QPointF(0, 0), 10});
    viewport.gestureUpdate(1, QPointF(20, 30));
    const FleetView dragged = viewport.view(std::nullopt, QSizeF(100, 100), false);
    // 20 pixels right at 10 pixels per metre is 2 metres, and the centre goes the other way to let
    // the plan follow the pointer. 30 pixels down raises the centre by 3, since world y points up.
    EXPECT_EQ(dragged.center, QPointF(-2, 3));
    EXPECT_EQ(dragged.scale, 10);
    viewport.gestureUpdate(1000, QPointF());
    // 10 * 1000 is held to the largest scale.
    EXPECT_EQ(viewport.view(std::nullopt, QSizeF(100, 100), false).scale, 2000);
}

TEST(FleetViewport, PinchScalesFromItsStartAboutTheMiddleAndPansWithItsCentre) {
    struct Case {
        double start;
        std::vector<double> factors;  // the pinch's scale at each update, from its start
        double expected;
    };
    // Each factor multiplies the scale at the gesture's start, not the one left by the update
    // before. In the second case compounding would give 10 * 2 * 0.5 = 10 instead of 5.
    const Case cases[] = {
        {10, {1.5, 3}, 30},   // from the start, not compounded (45)
        {10, {2, 0.5}, 5},
        {1, {0.1}, 0.5},      // clamped as the wheel is
        {1000, {1.5, 3}, 2000},
    };
    const QSizeF size(800, 500);
    const QPointF middle(400, 250);
    for (const Case& c : cases) {
        FleetViewport viewport;
        viewport.setLastSize(size);
        const FleetView before{QPointF(3, -2), c.start};
        viewport.gestureStart(before);
        for (double f : c.factors) viewport.gestureUpdate(f, QPointF());
        const FleetView after = viewport.view(std::nullopt, size, false);
        EXPECT_NEAR(after.scale, c.expected, 1e-9) << c.start;
        // The world point at the canvas's middle stays there.
        const QPointF stays = FleetPainter::toWorld(middle, size, after.center, after.scale);
        EXPECT_NEAR(stays.x(), 3, 1e-9);
        EXPECT_NEAR(stays.y(), -2, 1e-9);
    }

    // The pinch's centre moving 10 pixels right and 20 up drags the plan
    // along at the new scale; a pinch freezes a fitted view first.
    FleetViewport viewport;
    const QRectF bounds(0, 0, 20, 10);
    // The width decides here: 800 / (20 + 4) = 33.3 pixels per metre, against 500 / (10 + 4) =
    // 35.7 for the height, with the centre at (10, 5).
    const FleetView fitted = viewport.view(bounds, size, false);
    ASSERT_FALSE(viewport.hasExplicitView());
    viewport.gestureStart(fitted);
    ASSERT_TRUE(viewport.hasExplicitView());
    // Doubling gives 66.7 pixels per metre, so the 10 and 20 pixels count as 0.15 and 0.3 metres
    // and the centre ends at (9.85, 4.7). At the old scale they would have counted twice as much.
    viewport.gestureUpdate(2, QPointF(10, -20));
    const FleetView after = viewport.view(QRectF(-100, -100, 10, 10), size, false);  // new content: kept
    EXPECT_NEAR(after.scale, fitted.scale * 2, 1e-9);
    EXPECT_NEAR(after.center.x(), fitted.center.x() - 10 / after.scale, 1e-9);
    EXPECT_NEAR(after.center.y(), fitted.center.y() - 20 / after.scale, 1e-9);
}

TEST(FleetStyle, TheMapTakesTheWindowsThemeColours) {
    const QColor error = QColor::fromRgba(CustomTheme::kError);
    const QColor primary = QColor::fromRgba(CustomTheme::kPrimary);
    // Zone types are matched with their case: "blocked" is not BLOCKED and gets the primary
    // colour, as an unlisted type would.
    const std::pair<const char*, QColor> zones[] = {
        {"BLOCKED", error}, {"SPEED_LIMIT", ThemeDataEx::custom().warning}, {"RELEASE", primary}, {"blocked", primary}};
    for (const auto& [type, colour] : zones) EXPECT_EQ(FleetStyle::zoneColorOf(QString::fromLatin1(type)), colour) << type;
    EXPECT_EQ(FleetStyle::colorOf(VehicleStatus::error), error);
    const FleetPainterColors colors = FleetPainterColors::of();
    EXPECT_EQ(colors.primary, primary);
    EXPECT_EQ(colors.secondary, QColor::fromRgba(CustomTheme::kAccent));
    // The grid's scale and the legend's captions are text to read.
    EXPECT_GE(ThemeDataEx::contrastRatio(colors.muted, QColor::fromRgba(CustomTheme::kWindowBackground)), 4.5);
}

// A zone's label is written in the zone's colour, darkened where that colour
// would not read on the zone's fill ("dock · BLOCKED" in the error red, …).
TEST(FleetStyle, ZoneLabelsReadOnTheirZonesFill) {
    for (const char* type : {"BLOCKED", "SPEED_LIMIT", "RELEASE", "PRIORITY"}) {
        SCOPED_TRACE(type);
        const QColor zone = FleetStyle::zoneColorOf(QString::fromLatin1(type));
        const QColor label = FleetPainter::zoneLabelColor(zone);
        const QColor fill = FleetPainter::zoneFillOnWindow(zone);
        EXPECT_GE(ThemeDataEx::contrastRatio(label, fill), 4.5);
        // No darker than needed: the zone's own hue, not black.
        EXPECT_LT(ThemeDataEx::contrastRatio(label, fill), 7.0);
        // A grey has no hue to compare, so the hue is checked only for zone colours with some
        // saturation.
        if (zone.hslSaturation() > 0) EXPECT_NEAR(label.hslHueF(), zone.hslHueF(), 0.02);
    }
    // A colour that reads already stays as it is.
    EXPECT_EQ(ThemeDataEx::readableOn(QColor(Qt::black), Qt::white), QColor(Qt::black));
}

TEST(FleetPainter, GridSteps) {
    // The step is the smallest that puts grid lines at least 40 pixels apart: 20 * 2 = 40 fits, 79
    // * 0.5 = 39.5 is just too close and takes 1, 80 * 0.5 = 40 fits again. Steps stay between 0.5
    // and 500 metres, so at 0.01 the lines are 5 pixels apart all the same.
    const std::pair<double, double> cases[] = {{20, 2}, {79, 1}, {80, 0.5}, {1000, 0.5}, {0.5, 100}, {0.01, 500}};
    for (const auto& [scale, step] : cases) EXPECT_EQ(FleetPainter::gridStep(scale), step) << scale;
    EXPECT_EQ(FleetPainter::formatMeters(2), QStringLiteral("2"));
    EXPECT_EQ(FleetPainter::formatMeters(500), QStringLiteral("500"));
    EXPECT_EQ(FleetPainter::formatMeters(0.5), QStringLiteral("0.5"));
}

TEST(FleetPainter, GridOfMoreThanAThousandLinesIsLeftOut) {
    Fleet fleet;
    int labels = 0;
    const auto count = [&labels](double) {
        ++labels;
        return QStringLiteral("x");
    };
    // 500 m at 0.001 px/m: a line every half pixel, 2000 of them.
    render(painterOf(fleet, FleetView{QPointF(), 0.001}, std::nullopt, count), QSize(1000, 100));
    EXPECT_EQ(labels, 0);
    // Here the step is 100 metres or 50 pixels, about 20 lines across the width, so the grid is
    // drawn and its scale captioned once. The first count stayed at zero because the caption is
    // left out along with the grid.
    render(painterOf(fleet, FleetView{QPointF(), 0.5}, std::nullopt, count), QSize(1000, 100));
    EXPECT_EQ(labels, 1);
}

TEST(FleetPainter, HitsWithinTheRadius) {
    Fleet fleet;
    addState(fleet, "r1", 0, 0);
    // The world's origin is at pixel (100, 100). The hit radius is 0.8 metres but at least 16
    // pixels: at scale 10 that is 16 rather than 8, so 15 pixels away hits and 17 misses.
    const FleetPainter painter = painterOf(fleet, FleetView{QPointF(), 10});
    const QSizeF size(200, 200);
    const auto* hit = painter.robotAt(QPointF(115, 100), size);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->serialNumber, QStringLiteral("r1"));
    EXPECT_EQ(painter.robotAt(QPointF(100, 117), size), nullptr);
    // At a large scale the radius grows with the robots.
    const FleetPainter large = painterOf(fleet, FleetView{QPointF(), 100});
    EXPECT_NE(large.robotAt(QPointF(179, 100), size), nullptr);
    EXPECT_EQ(large.robotAt(QPointF(181, 100), size), nullptr);
}

TEST(FleetPainter, NearestAndLaterRobotsWin) {
    Fleet fleet;
    addState(fleet, "r1", 0, 0);
    addState(fleet, "r2", 0, 0);
    addState(fleet, "r3", 1, 0);
    // Added last at the same spot, so it would win the tie below if robots on other maps were not
    // passed over.
    addState(fleet, "elsewhere", 0, 0, "B");
    const FleetPainter painter = painterOf(fleet, FleetView{QPointF(), 10});
    const QSizeF size(200, 200);
    EXPECT_EQ(painter.robotAt(QPointF(100, 100), size)->serialNumber, QStringLiteral("r2"));
    // r3 stands at pixel 110, 2 away, while r1 and r2 are 8 away. All three are within the radius,
    // so distance decides before order does.
    EXPECT_EQ(painter.robotAt(QPointF(108, 100), size)->serialNumber, QStringLiteral("r3"));
}

TEST(FleetPainter, DashTable) {
    // The x coordinates are enough, because the lines tested with it are horizontal.
    const auto ends = [](const std::vector<QLineF>& lines) {
        std::vector<std::pair<double, double>> out;
        for (const QLineF& l : lines) out.emplace_back(l.p1().x(), l.p2().x());
        return out;
    };
    // Dash and gap add up to 10 pixels, so 100 pixels hold ten dashes, the last from 90 to 96.
    const auto horizon = FleetPainter::dashes({QPointF(0, 0), QPointF(100, 0)}, 6, 4);
    std::vector<std::pair<double, double>> expected;
    for (int s = 0; s < 100; s += 10) expected.emplace_back(s, s + 6);
    EXPECT_EQ(ends(horizon), expected);

    // The pattern restarts at the middle point; the last dash ends at the segment's end.
    const auto restarted = FleetPainter::dashes({QPointF(0, 0), QPointF(13, 0), QPointF(23, 0)}, 6, 4);
    // In the first segment the second dash would run from 10 to 16 but is cut at 13. In the
    // second, the next start would be 23, the segment's end, so no dash begins there.
    EXPECT_EQ(ends(restarted), (std::vector<std::pair<double, double>>{{0, 6}, {10, 13}, {13, 19}}));

    // 50000 / 10 gives 5000 dashes, the most that are made. Ten pixels more would need 5001, and
    // the line is returned whole instead, which bounds the work for very long lines.
    EXPECT_EQ(FleetPainter::dashes({QPointF(0, 0), QPointF(50000, 0)}, 6, 4).size(), 5000u);
    const auto solid = FleetPainter::dashes({QPointF(0, 0), QPointF(50010, 0)}, 6, 4);
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_EQ(solid[0], QLineF(0, 0, 50010, 0));

    // Dots every 5.5 pixels; empty segments and single points draw nothing.
    const auto dots = FleetPainter::dashes({QPointF(0, 0), QPointF(11, 0)}, 0.5, 5);
    EXPECT_EQ(ends(dots), (std::vector<std::pair<double, double>>{{0, 0.5}, {5.5, 6}}));
    EXPECT_TRUE(FleetPainter::dashes({QPointF(1, 1), QPointF(1, 1)}, 6, 4).empty());
    EXPECT_TRUE(FleetPainter::dashes({QPointF(1, 1)}, 6, 4).empty());
}

TEST(FleetPainter, LinesBreakAtPointsTooFarOut) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The far point splits the line into two lone points, and a single point draws nothing.
        // Were the far point pulled back to the canvas, the pixel at (150, 20) would be coloured.
        FleetPainter::drawLine(p, FleetLine::order, {QPointF(10, 20), QPointF(1e9, 20), QPointF(10, 60)}, testColors());
        FleetPainter::drawLine(p, FleetLine::order, {QPointF(10, 40), QPointF(nan, 40), QPointF(190, 90), QPointF(10, 90)},
                               testColors());
        FleetPainter::drawLine(p, FleetLine::order, {QPointF(10, 10)}, testColors());
    }
    EXPECT_EQ(image.pixelColor(150, 20), kWhite);
    EXPECT_EQ(image.pixelColor(150, 40), kWhite);
    EXPECT_EQ(image.pixelColor(10, 10), kWhite);
    EXPECT_EQ(image.pixelColor(100, 90), kLine);  // the run that may be drawn still is
}

TEST(FleetPainter, RobotsAndZonesFarOutAreLeftOut) {
    Fleet fleet;
    addState(fleet, "far", 1e12, 0);
    addState(fleet, "near", 0, 0);
    // At 20 pixels per metre about (100, 100), the two-vertex zone would cover 20 to 180 as a
    // rectangle, and the far one a band from y 20 to 40. The white pixels sampled below lie inside
    // those areas.
    addZones(fleet, R"([{"zoneId": "two", "zoneType": "T", "vertices": [{"x": -4, "y": -4}, {"x": 4, "y": 4}]},
                        {"zoneId": "far", "zoneType": "T", "vertices": [{"x": -4, "y": 3}, {"x": 1e12, "y": 3}, {"x": -4, "y": 4}]},
                        {"zoneId": "three", "zoneType": "T", "vertices": [{"x": 1, "y": -1}, {"x": 3, "y": -1}, {"x": 3, "y": -3}]}])");
    const QImage image = render(painterOf(fleet, FleetView{QPointF(), 20}), QSize(200, 200));
    EXPECT_EQ(image.pixelColor(100, 100), kRobot);
    // The three-vertex zone is filled at 12 %, the two-vertex one and the far one not at all.
    const QColor inside = image.pixelColor(157, 155);
    EXPECT_LT(inside.green(), 255);
    EXPECT_GT(inside.green(), 200);
    EXPECT_EQ(image.pixelColor(60, 60), kWhite);
    EXPECT_EQ(image.pixelColor(180, 35), kWhite);
}

TEST(FleetPainter, SelectedRobotShowsItsOrder) {
    Fleet fleet;
    Json extra;
    extra["orderId"] = "o";
    extra["lastNodeSequenceId"] = 2;
    // One metre above the route, at pixel (100, 30), so that the robot does not cover the line
    // sampled at y = 50.
    addState(fleet, "r1", 0, 1, "A", extra);
    Json order = header("r1");
    order["orderId"] = "o";
    order["orderUpdateId"] = 0;
    const auto node = [](int seq, double x, bool released) {
        return Json{{"nodeId", "n"}, {"sequenceId", seq}, {"released", released},
                    {"nodePosition", Json{{"x", x}, {"y", 0}, {"mapId", "A"}}}, {"actions", Json::array()}};
    };
    const auto edge = [](int seq, bool released) {
        return Json{{"edgeId", "e"}, {"sequenceId", seq}, {"released", released}, {"actions", Json::array()}};
    };
    // Listed out of order on purpose: the route has to follow the sequence numbers 0, 2, 4. Nodes
    // carry the even numbers and edges the odd ones between them. In the listed order the line
    // would run to node 4 first and the pixel counts would be wrong.
    order["nodes"] = Json::array({node(0, -4, true), node(4, 4, false), node(2, 0, true)});
    order["edges"] = Json::array({edge(1, true), edge(3, false)});
    ASSERT_TRUE(fleet.add(*kProfile->matchTopic("uagv/v3/acme/r1/order"), ProtocolData(order), kT0, nullptr));

    const QSizeF size(200, 100);
    const FleetView view{QPointF(), 20};
    // A robot is selected by its topic without the message type at the end.
    const QImage image = render(painterOf(fleet, view, QStringLiteral("uagv/v3/acme/r1")), size.toSize());
    // Solid from node 0 to node 2 (x 20 … 100), dashed from 2 to 4 (100 … 180).
    int solid = 0, dashed = 0;
    // Both ranges stop 10 pixels short of the nodes, so node circles do not count as line. With
    // dashes of 6 and gaps of 4, about 36 of the 60 dashed pixels are coloured, hence the bounds
    // 20 and 50.
    for (int x = 30; x < 90; ++x) solid += image.pixelColor(x, 50) == kLine;
    for (int x = 110; x < 170; ++x) dashed += image.pixelColor(x, 50) == kLine;
    EXPECT_EQ(solid, 60);
    EXPECT_GT(dashed, 20);
    EXPECT_LT(dashed, 50);
    // Reached nodes are filled, the horizon node is white inside.
    EXPECT_EQ(image.pixelColor(20, 50), kLine);
    EXPECT_EQ(image.pixelColor(180, 50), kWhite);
    // The selection ring around the robot.
    const QColor ring = image.pixelColor(112, 30);  // a = 0.8 × 20 = 16, radius 12
    // The robot itself is blue with no red in it, so a strong red here can come only from the
    // ring. Smoothed edges may mix in some white, so green is given a margin.
    EXPECT_EQ(ring.red(), 255);
    EXPECT_LT(ring.green(), 64);
}

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    // Reads b at a's coordinates, so b must be at least as large as a.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST(FleetPainter, KeptBackdropLooksLikeOnePaintedStraightAndFollowsZonesAndView) {
    Fleet fleet;
    addState(fleet, "r1", 0, 0);
    addZones(fleet, R"([{"zoneId": "west", "zoneType": "BLOCKED",
                         "vertices": [{"x": -4, "y": -2}, {"x": -1, "y": -2}, {"x": -1, "y": 2}]}])");
    const QSize size(240, 160);
    const auto painterAt = [&](QPointF center) {
        // Uses the program's colours rather than testColors, whose transparent grid and text would
        // hide a mistake in how the backdrop keeps them.
        return FleetPainter(fleet, QStringLiteral("A"), std::nullopt, true, center, 20, FleetPainterColors::of(),
                            QFont(), {});
    };
    const auto renderWith = [&](const FleetPainter& painter, FleetBackdrop& backdrop) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paint(p, QSizeF(size), &backdrop);
        return image;
    };
    // One backdrop serves all the frames below, so an outdated picture left in it would show up in
    // a later comparison.
    FleetBackdrop backdrop;
    const QImage straight = render(painterAt(QPointF()), size);
    // Painting through an intermediate picture may round a channel differently, so a difference of
    // 2 is let pass.
    EXPECT_LE(largestDifference(renderWith(painterAt(QPointF()), backdrop), straight), 2);
    // From the kept picture a second time.
    EXPECT_LE(largestDifference(renderWith(painterAt(QPointF()), backdrop), straight), 2);

    // A zone set arriving shows on the next frame.
    addZones(fleet, R"([{"zoneId": "east", "zoneType": "BLOCKED",
                         "vertices": [{"x": 1, "y": -2}, {"x": 4, "y": -2}, {"x": 4, "y": 2}]}])",
             "A");
    const QImage withEast = render(painterAt(QPointF()), size);
    // Proves that the new zone changes the picture far beyond the tolerance; without this the
    // comparison below could pass on an outdated backdrop.
    EXPECT_GT(largestDifference(withEast, straight), 20);
    EXPECT_LE(largestDifference(renderWith(painterAt(QPointF()), backdrop), withEast), 2);

    // So does a move of the view.
    const QImage moved = render(painterAt(QPointF(1.5, 0.5)), size);
    EXPECT_LE(largestDifference(renderWith(painterAt(QPointF(1.5, 0.5)), backdrop), moved), 2);
}

}  // namespace fleet_painter_test
