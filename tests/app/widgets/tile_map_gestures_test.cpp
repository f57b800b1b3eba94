// The raster map in a window, moved by the hand: two fingers on a touch
// screen pinch and turn it, one finger pans and a double tap zooms in; a
// touchpad's pinch and rotate gestures zoom and turn it about the pointer;
// the right button (or Shift with the left) turns it as a dial, the keys pan,
// turn and zoom it, and the compass shows the bearing and turns north up.

#include "app/widgets/custom_theme.h"
#include "app/widgets/focus_frame.h"
#include "app/widgets/tile_cache.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/tile_map_view.h"

#include "english_table.h"
#include "map_tiles.h"
#include "qml_window.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

namespace tile_map_gestures_test {

using test_support::closedPort;
using test_support::kMunich;
using test_support::QmlWindow;
using test_support::templateAt;

// The tests state expected zooms relative to this value. One level doubles the scale, so fingers
// spread to twice their distance should end at 17.
constexpr double kStartZoom = 16;

// The static local creates the device on the first call and hands out the same one afterwards.
// Press, move and release must come from one device to count as a single touch sequence.
QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// Kept apart from the touch screen because native gestures come from a touchpad; this device is
// passed only to the events that gesture() builds.
QPointingDevice* touchPad() {
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
    return device;
}

// The map, 600 × 400 at (20, 30) in its window, with its compass, on tiles
// from a port that refuses connections, centred on Munich at zoom 16.
class MapByHand : public ::testing::Test {
protected:
    // The sandbox is a member, so it already exists when the tile setting is written here. The
    // setting goes in before the window is built, so the map finds it whenever it first reads it.
    // If the map is not found, the fatal assertion ends SetUp and googletest skips the test body.
    void SetUp() override {
        test_support::loadEnglish();
        const QString tiles = templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, tiles);
        host = std::make_unique<QmlWindow>(R"(
            TileMapView {
                id: map
                objectName: "map"
                x: 20; y: 30; width: 600; height: 400
                activeFocusOnTab: true
                MapCompass {
                    map: map
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 8
                }
            })",
                                           800, 500);
        map = host->find<TileMapView>(QStringLiteral("map"));
        ASSERT_NE(map, nullptr);
        map->setTileCache(&cache);
        map->setZoom(kStartZoom);
        map->moveTo(kMunich);
    }

    // Turns a point of the map into whole window pixels. The map sits at a whole-pixel offset,
    // (20, 30), so whole local points survive the rounding exactly: (260, 200) becomes (280, 230).
    // Fractional ones can shift by up to half a pixel on either axis.
    QPoint scene(const QPointF& local) const { return map->mapToScene(local).toPoint(); }
    QWindow* window() const { return host->window; }

    // Two fingers from (a0, b0) to (a1, b1) in ten steps, then lifted.
    void pinch(QPointF a0, QPointF b0, QPointF a1, QPointF b1) {
        // The sequence object sends its event when it is destroyed at the end of the statement, so
        // chaining both fingers puts them into one event. Two statements would deliver the fingers
        // one after the other.
        QTest::touchEvent(window(), touchScreen()).press(0, scene(a0)).press(1, scene(b0));
        for (int step = 1; step <= 10; ++step) {
            const double f = step / 10.0;
            // The positions are worked out from the start points rather than added up, so rounding
            // does not build up and step 10 lands exactly on a1 and b1.
            QTest::touchEvent(window(), touchScreen()).move(0, scene(a0 + (a1 - a0) * f)).move(1, scene(b0 + (b1 - b0) * f));
            QTest::qWait(5);
        }
        // The fingers lift where the last move left them, so the release adds no movement of its
        // own.
        QTest::touchEvent(window(), touchScreen()).release(0, scene(a1)).release(1, scene(b1));
        QTest::qWait(5);
    }

    // Builds the event by hand and sends it straight to the window, which handles it before the
    // call returns. The receiver is the window itself, so the local and the scene position are the
    // same point. The value is degrees for a rotation and a scale increment for a zoom.
    void gesture(Qt::NativeGestureType type, const QPointF& local, double value) {
        const QPointF at = map->mapToScene(local);
        QNativeGestureEvent event(type, touchPad(), 2, at, at, window()->mapToGlobal(at), value, QPointF());
        QCoreApplication::sendEvent(window(), &event);
    }

    // Projects the place back into the view and compares each axis in pixels. Read a position
    // before a gesture and pass it here afterwards to prove that the place followed the hand or
    // stayed put.
    void expectAt(const MapPosition& position, const QPointF& point, double tolerance = 1e-6) const {
        EXPECT_NEAR(map->pointOf(position).x(), point.x(), tolerance);
        EXPECT_NEAR(map->pointOf(position).y(), point.y(), tolerance);
    }

    // Members are destroyed in reverse order: the window with its map goes first, then the cache
    // the map was given, then the sandbox. Keep this order when adding members.
    test_support::SettingsSandbox sandbox;
    TileCache cache;
    std::unique_ptr<QmlWindow> host;
    // Owned by the window's item tree, so it is valid only as long as host is.
    TileMapView* map = nullptr;
};

// zoomBy is added to the start zoom, while bearing is the absolute result in degrees. The bearing
// falls as the map turns clockwise, so a quarter clockwise from 0 is written 270, not -90.
struct PinchCase {
    const char* name;
    QPointF a0, b0, a1, b1;
    double zoomBy;
    double bearing;
};

// Googletest finds this overload through the argument's namespace and prints the case's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const PinchCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class Pinches : public MapByHand, public ::testing::WithParamInterface<PinchCase> {};

// The place between the fingers stays between them; the distance between
// them zooms, the turn of the line through them turns the map with it.
TEST_P(Pinches, ZoomAndTurnAboutThePointBetweenTheFingers) {
    const PinchCase& c = GetParam();
    // Taken before the fingers land. Afterwards the same place must lie between their end points,
    // even where the pair has also moved.
    const MapPosition between = map->positionAt((c.a0 + c.b0) / 2);
    pinch(c.a0, c.b0, c.a1, c.b1);
    EXPECT_NEAR(map->zoom(), kStartZoom + c.zoomBy, 1e-9);
    EXPECT_NEAR(map->bearing(), c.bearing, 1e-9);
    expectAt(between, (c.a1 + c.b1) / 2, 1e-6);
}

// The zoom is the base-2 logarithm of the distance ratio: Spread goes from 80 to 160 pixels, so
// +1, and Close from 200 to 100, so -1. SpreadTurnAnticlockwiseAndMove combines all three: 50 to
// 100 pixels, a line turned from rightward to upward, and a middle going from (150, 120) to (420,
// 260). The names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    TwoFingers, Pinches,
    ::testing::Values(
        PinchCase{"Spread", {260, 200}, {340, 200}, {220, 200}, {380, 200}, 1, 0},
        PinchCase{"Close", {200, 200}, {400, 200}, {250, 200}, {350, 200}, -1, 0},
        // The line through the fingers turns a quarter clockwise: so does the map, west comes up.
        PinchCase{"TurnClockwise", {240, 200}, {360, 200}, {300, 140}, {300, 260}, 0, 270},
        PinchCase{"SpreadTurnAnticlockwiseAndMove", {125, 120}, {175, 120}, {420, 310}, {420, 210}, 1, 90},
        PinchCase{"Move", {100, 100}, {160, 100}, {300, 250}, {360, 250}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MapByHand, OneFingerPansTheTurnedMapAndADoubleTapZoomsInAboutIt) {
    // With the map turned, a pan that ignored the bearing would carry the grabbed place off in a
    // direction 40° wrong, and the check after the drag would fail.
    map->setBearing(40);
    const QPointF from(300, 200);
    const QPointF to(180, 310);
    const MapPosition grabbed = map->positionAt(from);
    QTest::touchEvent(window(), touchScreen()).press(0, scene(from));
    for (int step = 1; step <= 5; ++step) {
        // Steps of (-24, 22) are whole pixels, so the finger ends exactly on the target and the
        // tight default tolerance holds.
        QTest::touchEvent(window(), touchScreen()).move(0, scene(from + (to - from) * step / 5.0));
        QTest::qWait(5);
    }
    QTest::touchEvent(window(), touchScreen()).release(0, scene(to));
    expectAt(grabbed, to);
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom) << "a drag is no tap";
    EXPECT_DOUBLE_EQ(map->bearing(), 40);

    // One tap does nothing; a second close by zooms in about it.
    const QPointF tap(450, 120);
    const MapPosition tapped = map->positionAt(tap);
    QTest::touchEvent(window(), touchScreen()).press(0, scene(tap));
    QTest::touchEvent(window(), touchScreen()).release(0, scene(tap));
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom);
    // The second tap is a little off the first, as a real finger would be, and follows without a
    // wait so that the two count as a double tap.
    QTest::touchEvent(window(), touchScreen()).press(0, scene(tap + QPointF(3, -2)));
    QTest::touchEvent(window(), touchScreen()).release(0, scene(tap + QPointF(3, -2)));
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom + TileMapView::kDoubleClickZoomStep);
    // The tolerance covers zooming about either tap. If the zoom doubles the scale about the
    // second one, the first place, 3 left of it and 2 below, ends 6 left and 4 below: 3 and 2
    // pixels from where it was.
    expectAt(tapped, tap, 4);
}

// A second finger joining a dragging one pinches from there; the finger
// left when the other lifts pans on without a jump.
TEST_F(MapByHand, FingersJoiningAndLeavingHandOverWithoutAJump) {
    // The window hands moves over with the next frame: each step waits for it.
    const auto frame = [] { QTest::qWait(20); };
    QTest::touchEvent(window(), touchScreen()).press(0, scene({200, 200}));
    frame();
    QTest::touchEvent(window(), touchScreen()).move(0, scene({220, 200}));
    frame();
    // Read after the drag has been handled, because the drag moved the map. (260, 200) is the
    // middle between the first finger at 220 and the second about to land at 300.
    const MapPosition between = map->positionAt({260, 200});
    // (A finger that stays is sent as moved to where it is.)
    QTest::touchEvent(window(), touchScreen()).move(0, scene({220, 200})).press(1, scene({300, 200}));
    frame();
    // The fingers go from 80 to 160 pixels apart around the same middle, so the zoom rises by one
    // level, counted from the moment the second finger joined.
    QTest::touchEvent(window(), touchScreen()).move(0, scene({180, 200})).move(1, scene({340, 200}));
    frame();
    EXPECT_NEAR(map->zoom(), kStartZoom + 1, 1e-9);
    expectAt(between, {260, 200});
    QTest::touchEvent(window(), touchScreen()).move(0, scene({180, 200})).release(1, scene({340, 200}));
    frame();
    // Read once the lift has been handled. A pan still anchored at the old middle, x = 260, would
    // jump by 80 pixels on the next move, and the place would miss the finger.
    const MapPosition under = map->positionAt({180, 200});
    QTest::touchEvent(window(), touchScreen()).move(0, scene({150, 260}));
    frame();
    QTest::touchEvent(window(), touchScreen()).release(0, scene({150, 260}));
    expectAt(under, {150, 260});
    EXPECT_NEAR(map->zoom(), kStartZoom + 1, 1e-9);
}

TEST_F(MapByHand, ATouchpadsRotateAndPinchTurnAndZoomAboutThePointer) {
    // Well away from the middle of the map, (300, 200), so turning or zooming about the middle
    // instead of the pointer would fail the position checks.
    const QPointF pointer(150, 300);
    const MapPosition under = map->positionAt(pointer);
    gesture(Qt::BeginNativeGesture, pointer, 0);
    // The values are increments that add up: three times 10° clockwise takes the bearing from 0 to
    // 330.
    for (int i = 0; i < 3; ++i) gesture(Qt::RotateNativeGesture, pointer, 10);
    gesture(Qt::EndNativeGesture, pointer, 0);
    EXPECT_NEAR(map->bearing(), 330, 1e-9) << "turned 30° clockwise with the fingers";
    expectAt(under, pointer);

    // The value is the growth in scale, so 1.0 means a factor of 1 + 1 = 2, which is one zoom
    // level. The bearing must stay as the rotation left it.
    gesture(Qt::ZoomNativeGesture, pointer, 1.0);  // twice as large
    EXPECT_NEAR(map->zoom(), kStartZoom + 1, 1e-9);
    EXPECT_NEAR(map->bearing(), 330, 1e-9);
    expectAt(under, pointer);
}

// The right button, or the left with Shift, turns the map as far about the
// middle as the pointer goes round it.
TEST_F(MapByHand, ARightOrShiftDragTurnsTheMapAboutTheMiddle) {
    const QPointF middle(300, 200);
    const MapPosition centre = map->center();
    const auto drag = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, double fromDegrees, double toDegrees) {
        // A point on a circle of radius 120 about the middle. As y grows downwards, rising angles
        // run clockwise on the screen: 0° is to the right and 90° is below.
        const auto on = [&](double degrees) {
            const double r = degrees * std::numbers::pi / 180.0;
            return scene(middle + QPointF(std::cos(r), std::sin(r)) * 120);
        };
        QTest::mousePress(window(), button, modifiers, on(fromDegrees));
        // The moves carry no modifier, so a turn begun with Shift has to go on from what the press
        // decided.
        for (int step = 1; step <= 9; ++step) QTest::mouseMove(window(), on(fromDegrees + (toDegrees - fromDegrees) * step / 9.0));
        QTest::mouseRelease(window(), button, modifiers, on(toDegrees));
    };
    drag(Qt::RightButton, Qt::NoModifier, 0, 90);  // a quarter clockwise
    // Half a degree of slack because the pointer lands on whole pixels: half a pixel at radius 120
    // is about 0.24°.
    EXPECT_NEAR(map->bearing(), 270, 0.5);
    EXPECT_NEAR(map->centerLatitude(), centre.latitude, 1e-9) << "the middle stays";
    EXPECT_NEAR(map->centerLongitude(), centre.longitude, 1e-9);
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom);

    // From 90° back to 30° is 60° anticlockwise, which raises the bearing from 270 to 330.
    drag(Qt::LeftButton, Qt::ShiftModifier, 90, 30);
    EXPECT_NEAR(map->bearing(), 330, 0.5);
    EXPECT_NEAR(map->centerLatitude(), centre.latitude, 1e-9);

    // A plain drag still pans.
    const MapPosition grabbed = map->positionAt({100, 100});
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, scene({100, 100}));
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(window(), scene(QPointF(100, 100) + QPointF(30, 20) * step));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, scene({220, 180}));
    expectAt(grabbed, {220, 180}, 1.0);
    EXPECT_NEAR(map->bearing(), 330, 0.5);
}

TEST_F(MapByHand, TheKeysPanTurnAndZoomAndNTurnsNorthUp) {
    // Keys go to the item with active focus, so without this click the presses below would never
    // reach the map.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, scene({300, 200}));
    ASSERT_TRUE(map->hasActiveFocus()) << "a click gives the map the keys";
    QTest::keyClick(window(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(window(), Qt::Key_Right, Qt::ShiftModifier);
    // Shift with Right turns the map clockwise. From 0 the bearing wraps below 360 instead of
    // going negative.
    EXPECT_DOUBLE_EQ(map->bearing(), 360 - 2 * TileMapView::kKeyTurnStep);
    QTest::keyClick(window(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(map->bearing(), 360 - TileMapView::kKeyTurnStep);

    // The arrows move along the view, whatever the bearing.
    const MapPosition right = map->positionAt(QPointF(300 + TileMapView::kKeyPanStep, 200));
    QTest::keyClick(window(), Qt::Key_Right);
    expectAt(right, {300, 200});
    const MapPosition below = map->positionAt(QPointF(300, 200 + TileMapView::kKeyPanStep));
    QTest::keyClick(window(), Qt::Key_Down);
    expectAt(below, {300, 200});

    QTest::keyClick(window(), Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom + 1);
    QTest::keyClick(window(), Qt::Key_Minus);
    QTest::keyClick(window(), Qt::Key_Minus);
    // One level up and two down from 16 leaves 15, which the checks after the map is made
    // non-interactive rely on.
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom - 1);
    QTest::keyClick(window(), Qt::Key_N);
    EXPECT_EQ(map->bearing(), 0);

    // Not interactive: the keys and the hand leave it alone.
    map->setInteractive(false);
    QTest::keyClick(window(), Qt::Key_Right, Qt::ShiftModifier);
    // Taken as a gesture, this would both turn the map a quarter and zoom it in, since the fingers
    // go from 80 to 120 pixels apart. A leak of either kind shows.
    pinch({260, 200}, {340, 200}, {300, 140}, {300, 260});
    EXPECT_EQ(map->bearing(), 0);
    EXPECT_DOUBLE_EQ(map->zoom(), kStartZoom - 1);
}

TEST_F(MapByHand, TheCompassShowsTheBearingAndTurnsNorthUp) {
    auto* compass = host->find<QQuickItem>(QStringLiteral("mapCompass"));
    auto* needle = host->find<QQuickItem>(QStringLiteral("compassNeedle"));
    ASSERT_NE(compass, nullptr);
    ASSERT_NE(needle, nullptr);
    // The compass's rectangle in the map's own coordinates, so that its edges can be compared with
    // 0 and the map's width.
    const QRectF box = compass->mapRectToItem(map, QRectF(0, 0, compass->width(), compass->height()));
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), map->width());
    EXPECT_GE(box.width(), 32) << "large enough to hit";

    // The needle's red half points where north lies on the map.
    const auto northOfNeedle = [&] {
        // Gives the window time to take up the new bearing before the grab.
        QTest::qWait(50);
        const QImage image = host->window->grabWindow();
        const QPoint middle = needle->mapToScene(QPointF(needle->width() / 2, needle->height() / 2)).toPoint();
        QPointF sum;
        int count = 0;
        for (int y = -15; y <= 15; ++y)
            for (int x = -15; x <= 15; ++x)
                if (test_support::pixelsNear(image, middle + QPoint(x, y), 0, QColor::fromRgba(CustomTheme::kAccent)) == 1) {
                    // Adding half a pixel measures from pixel centres, so the average is not
                    // pulled towards the upper left.
                    sum += QPointF(x + 0.5, y + 0.5);
                    ++count;
                }
        return count > 10 ? sum / count : QPointF();
    };
    const QPointF up = northOfNeedle();
    EXPECT_LT(up.y(), -3);
    EXPECT_NEAR(up.x(), 0, 1);
    // Turning about a point off the middle also moves the centre, which is why the centre is read
    // again before the compass is clicked.
    map->turnAround({100, 300}, 135);
    EXPECT_DOUBLE_EQ(needle->property("angle").toDouble(), -135);
    const QPointF downLeft = northOfNeedle();  // -135° from up
    // The needle turns against the bearing: 135° anticlockwise from up is down and to the left, so
    // x is negative, y positive and both about equally large.
    EXPECT_LT(downLeft.x(), -2);
    EXPECT_GT(downLeft.y(), 2);
    EXPECT_NEAR(downLeft.x(), -downLeft.y(), 1);
    const VlmTranslator& tr = VlmTranslator::instance();
    EXPECT_EQ(compass->property("tip").toString(), tr.t(QStringLiteral("tilemap.compass.label"), QVariantList{135}) +
                                                       QLatin1Char('\n') + tr.t(QStringLiteral("tilemap.compass.hint")));
    EXPECT_TRUE(compass->property("label").toString().contains(QStringLiteral("135")));
    map->setBearing(359.7);
    // 359.7 rounds to 360, which must read as 0. The space before the digit keeps "360°" or "10°"
    // from matching.
    EXPECT_TRUE(compass->property("label").toString().contains(QStringLiteral(" 0°"))) << "rounded, never 360";
    // Puts a real turn back, so that the click has something to undo.
    map->setBearing(135);

    const MapPosition centre = map->center();
    host->click(compass);
    EXPECT_EQ(map->bearing(), 0);
    EXPECT_DOUBLE_EQ(needle->property("angle").toDouble(), 0);
    EXPECT_NEAR(map->centerLatitude(), centre.latitude, 1e-9) << "north up about the middle";
    EXPECT_NEAR(map->centerLongitude(), centre.longitude, 1e-9);
}

// The keyboard reaches the map and then its compass, and the window's focus
// frame shows which; the keys then turn the map and the compass turns it back.
TEST(MapByKeyboard, TabReachesTheMapAndItsCompassWithAVisibleFrame) {
    // Must come before the first QSettings access, so that the tile setting is written inside the
    // sandbox.
    test_support::SettingsSandbox sandbox;
    test_support::loadEnglish();
    QSettings().setValue(TileMapSettings::kTileUrlTemplateKey,
                         templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    QmlWindow host(R"(
        Button { objectName: "before"; text: "Before"; focus: true }
        TileMapView {
            id: map
            objectName: "map"
            x: 20; y: 60; width: 600; height: 400
            activeFocusOnTab: true
            MapCompass { map: map; anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 8 }
        }
        FocusFrame {
            objectName: "focusFrame"
            parent: Overlay.overlay
            z: 1000000
            Rectangle { anchors.fill: parent; color: "transparent"; border.width: 2; border.color: "black" }
        })",
                   700, 500);
    auto* map = host.find<TileMapView>(QStringLiteral("map"));
    auto* compass = host.find<QQuickItem>(QStringLiteral("mapCompass"));
    auto* frame = host.find<FocusFrame>(QStringLiteral("focusFrame"));
    ASSERT_TRUE(map && compass && frame);
    TileCache cache;
    map->setTileCache(&cache);

    // The button starts with the focus, so one Tab leads to the map and the next to the compass,
    // which is the map's child.
    QTest::keyClick(host.window, Qt::Key_Tab);
    ASSERT_TRUE(map->hasActiveFocus());
    // Lets the frame catch up with the focus change before its target is read.
    host.settle();
    EXPECT_EQ(frame->target(), map);
    EXPECT_TRUE(frame->shown());
    QTest::keyClick(host.window, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(map->bearing(), 360 - TileMapView::kKeyTurnStep);

    QTest::keyClick(host.window, Qt::Key_Tab);
    ASSERT_TRUE(compass->hasActiveFocus());
    host.settle();
    EXPECT_EQ(frame->target(), compass);
    EXPECT_TRUE(frame->shown());
    QTest::keyClick(host.window, Qt::Key_Space);
    EXPECT_EQ(map->bearing(), 0);
}

// In a pane that scrolls, the hand on the map moves the map, not the pane.
TEST(MapInAScrollingPane, KeepsTheDragAndTheFingers) {
    test_support::SettingsSandbox sandbox;
    QSettings().setValue(TileMapSettings::kTileUrlTemplateKey,
                         templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    QmlWindow host(R"(
        Flickable {
            objectName: "pane"
            anchors.fill: parent
            contentHeight: 2000
            TileMapView { objectName: "map"; y: 50; width: 600; height: 400 }
        })",
                   700, 500);
    // The content is 2000 high in a window of 500, so the pane has room to scroll and an upward
    // drag would move it if the map let the drag go.
    auto* pane = host.find<QQuickItem>(QStringLiteral("pane"));
    auto* map = host.find<TileMapView>(QStringLiteral("map"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(map, nullptr);
    TileCache cache;
    map->setTileCache(&cache);
    // Maps through the scene on every call and takes its point by value, so brace lists can be
    // passed directly.
    const auto scene = [&](QPointF local) { return map->mapToScene(local).toPoint(); };

    const MapPosition grabbed = map->positionAt({300, 300});
    QTest::mousePress(host.window, Qt::LeftButton, Qt::NoModifier, scene({300, 300}));
    // Ten steps of 20 pixels go up 200 in all, with pauses that give the pane repeated chances to
    // claim the drag.
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(host.window, scene({300, 300 - 20.0 * step}));
        QTest::qWait(5);
    }
    QTest::mouseRelease(host.window, Qt::LeftButton, Qt::NoModifier, scene({300, 100}));
    EXPECT_EQ(pane->property("contentY").toDouble(), 0) << "the pane did not scroll";
    EXPECT_NEAR(map->pointOf(grabbed).y(), 100, 1.0);

    // Read anew, because the mouse drag has already moved the map.
    const MapPosition touched = map->positionAt({200, 300});
    QTest::touchEvent(host.window, touchScreen()).press(0, scene({200, 300}));
    for (int step = 1; step <= 10; ++step) {
        QTest::touchEvent(host.window, touchScreen()).move(0, scene({200, 300 - 20.0 * step}));
        QTest::qWait(5);
    }
    QTest::touchEvent(host.window, touchScreen()).release(0, scene({200, 100}));
    // Touch moves may be handed over with the next frame, so the last one gets time to arrive
    // before the positions are compared.
    QTest::qWait(20);
    EXPECT_EQ(pane->property("contentY").toDouble(), 0) << "the pane did not scroll";
    EXPECT_NEAR(map->pointOf(touched).y(), 100, 1.0);
}

}  // namespace tile_map_gestures_test
