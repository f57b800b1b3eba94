// The map of position payloads: the pins its view model gives, and the QML
// view offscreen with tiles from a loopback tile server (the map control
// itself is tested in tests/app/widgets/tile_map_test.cpp).

#include "app/message_viewer/widgets/message_map_viewmodel.h"
#include "app/ombrix_ui.h"
#include "app/widgets/tile_cache.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/tile_map_view.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "loopback_http_server.h"
#include "map_tiles.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <string_view>

namespace message_map_test {

using test_support::allVisibleTilesIn;
using test_support::closedPort;
using test_support::kMunich;
using test_support::LoopbackHttpServer;
using test_support::pixelsNear;
using test_support::pngOf;
using test_support::solidPng;
using test_support::templateAt;
using test_support::waitUntil;

// --- The pins ---

TEST(MessageMapViewmodel, DrawsAtMost1000EarlierPositionsNewestFirstAndTheShownOneOnTop) {
    MessageMapViewmodel vm;
    vm.setEarlierPinColor(Qt::blue);
    vm.setShownPinColor(Qt::red);
    vm.setPayload(QStringLiteral("48.137,11.575"));
    // Earlier positions run from 10,20 to 20,10 in 1001 entries, one more than may be drawn.
    QStringList earlier;
    for (int i = 0; i < 1001; ++i) earlier.append(QStringLiteral("%1,%2").arg(10 + i * 0.01).arg(20 - i * 0.01));
    vm.setEarlierPayloads(earlier);
    EXPECT_EQ(vm.markerList().size(), 1) << "only the shown position until asked";

    vm.setShowLast1000(true);
    EXPECT_EQ(vm.earlierPinCount(), 1000);
    const QVariantList markers = vm.markerList();
    ASSERT_EQ(markers.size(), 1001);
    // The first marker comes from the first entry of the earlier list, so that list's order is
    // kept. The shown position is appended after the earlier ones, and being last is what puts it
    // on top.
    EXPECT_DOUBLE_EQ(markers.first().toMap().value("latitude").toDouble(), 10);
    EXPECT_EQ(markers.first().toMap().value("size").toInt(), 24);
    EXPECT_EQ(markers.first().toMap().value("color").value<QColor>(), QColor(Qt::blue));
    const QVariantMap shown = markers.last().toMap();
    EXPECT_DOUBLE_EQ(shown.value("latitude").toDouble(), 48.137);
    EXPECT_DOUBLE_EQ(shown.value("longitude").toDouble(), 11.575);
    EXPECT_EQ(shown.value("size").toInt(), 32);
    EXPECT_EQ(shown.value("color").value<QColor>(), QColor(Qt::red));

    // Passing the list on to a real map checks that the keys and value types of the markers are
    // ones the map accepts.
    TileMapView map;
    map.setMarkerList(markers);
    EXPECT_EQ(map.markerCount(), 1001);
}

TEST(MessageMapViewmodel, TextsThatAreNoPositionGiveNoPin) {
    // Covers values outside the ranges, too many or too few parts, text without numbers, and a
    // JSON form. The nan entry matters because it can parse as a number while comparisons with it
    // are false, so a check that merely rejects values beyond the limits would let it pass.
    const char* const noPositions[] = {"91,10", "10,181", "10,20,30", "-90.5,0", "abc", "", "48.1", "{\"lat\":48.1,\"lon\":11.5}", ",", "nan,1"};
    for (const char* text : noPositions) {
        MessageMapViewmodel vm;
        vm.setShowLast1000(true);
        vm.setPayload(QString::fromUtf8(text));
        // One good position stands between two bad ones, so a bad text must be skipped without
        // ending the scan. The one marker left is this earlier position, as the payload itself
        // gives none.
        vm.setEarlierPayloads({QString::fromUtf8(text), QStringLiteral("1,2"), QString::fromUtf8(text)});
        EXPECT_FALSE(vm.hasPosition()) << text;
        EXPECT_EQ(vm.earlierPinCount(), 1) << text;
        EXPECT_EQ(vm.markerList().size(), 1) << text;
    }
    MessageMapViewmodel edge;
    // The limits themselves belong to the valid range.
    edge.setPayload(QStringLiteral("-90,180"));
    EXPECT_TRUE(edge.hasPosition());
}

// --- The view as the detail view shows it ---

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls its handler by slot name, so this has to be a slot of a class with
    // Q_OBJECT.
    void open(const QUrl& url) { opened.append(url); }
};

// Hosts the real QML view in a window. SetUp() gives each test a fresh view, and a test that
// changes settings calls show() again, which replaces the view, the map pointer and everything
// part() returned before.
class MessageMapScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The style has to be chosen before any Qt Quick Controls are loaded, so it is set once,
        // ahead of the first engine.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Loads the texts the view displays; the tests compare labels with the translator's
        // answers instead of fixed wording.
        test_support::runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }

    void SetUp() override {
        // Nothing here may reach the internet: the tiles come from loopback.
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
        // The page that the attribution test expects to be opened.
        QSettings().setValue(TileMapSettings::kAttributionUrlKey, QStringLiteral("https://tiles.example.org/credits"));
        // The cache is shared within the process, so tiles from one test could otherwise appear in
        // the next.
        TileCache::shared().clear();
        // Has to run on the engine before show() creates a component from it.
        ombrixUiInitialise(engine);
        window.resize(640, 480);
        show();
    }

    // Makes the view afresh, reading the settings as they are now.
    void show() {
        // The map is a child of the view, so its pointer is cleared together with the view and
        // stays null if the new one cannot be made.
        view.reset();
        map = nullptr;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ombrix/message_viewer/widgets/MessageMapView.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"payload", QStringLiteral("48.137,11.575")}, {"earlierPayloads", earlier}})));
        // This and the later assertions leave show() alone, not the calling test. A test that
        // calls show() itself therefore checks the map again before using it.
        ASSERT_TRUE(view) << component.errorString().toStdString();
        // This sets the visual parent for drawing and input; the unique_ptr keeps the ownership.
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(640, 480));
        window.show();
        // Grabbing an image and sending mouse events both rely on the window being exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Parts are found by their QML objectName, so renaming one there breaks the lookup here.
        map = view->findChild<TileMapView*>(QStringLiteral("tileMap"));
        ASSERT_NE(map, nullptr);
    }

    // Gives null when no part has that name.
    QQuickItem* part(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        // The click goes through the window at the item's centre, so an item lying on top would
        // receive it just as with a real mouse.
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Converts from map to window coordinates and rounds to whole pixels, which is why the gesture
    // tests allow about one pixel of difference.
    QPoint sceneOf(const QPointF& mapPoint) const { return map->mapToScene(mapPoint).toPoint(); }
    bool showLast1000() const { return view->property("showLast1000").toBool(); }

    // Declared first, so it is in place before the engine and the view exist and outlasts them
    // both.
    test_support::SettingsSandbox sandbox;
    // The middle text is out of range, so these three payloads give two pins.
    QStringList earlier{QStringLiteral("48.1,11.5"), QStringLiteral("91,10"), QStringLiteral("48.2,11.6")};
    QQmlEngine engine;
    QQuickWindow window;
    // Declared after the engine and the window, so it is destroyed before them.
    std::unique_ptr<QQuickItem> view;
    TileMapView* map = nullptr;
};

TEST_F(MessageMapScreen, StartsAtZoom18OnThePositionWithItsPinAndCaption) {
    EXPECT_EQ(part("payloadCaption")->property("text").toString(), "( 48.137,11.575 )");
    EXPECT_EQ(part("showLast1000Label")->property("text").toString(),
              VlmTranslator::instance().t(QStringLiteral("messagedetailview.showlast1000.label")));
    EXPECT_DOUBLE_EQ(map->zoom(), 18);
    EXPECT_NEAR(map->centerLatitude(), 48.137, 1e-9);
    EXPECT_NEAR(map->centerLongitude(), 11.575, 1e-9);
    EXPECT_EQ(map->markerCount(), 1);
    // 32 is the size of the shown pin; an earlier one would have 24.
    EXPECT_EQ(map->markers().front().size, 32);

    // No tile server: the notice, and the pin on the empty grid.
    ASSERT_TRUE(waitUntil([&] { return part("tilesUnavailableNotice")->isVisible(); }));
    const QImage image = window.grabWindow();
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_without_tiles.png"));
#endif
    // The colour is read from the view model, so the test follows a change of theme.
    const QColor accent = view->property("viewmodel").value<QObject*>()->property("shownPinColor").value<QColor>();
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, accent), 60);
}

// A tile address set to something that cannot be used: no tiles from
// anywhere, the reason over the map, the pin on the empty grid.
TEST_F(MessageMapScreen, AnUnusableTileAddressShowsNoTilesAndSaysWhy) {
    // This server would answer with valid tiles, so an empty map here means that nothing was asked
    // for, not that a request failed.
    LoopbackHttpServer server;
    server.setBody(solidPng(Qt::yellow), "image/png");
    const QString base = server.endpoint().toString();
    struct Case {
        QString value;
        // The translation key of the reason: the map reports the key itself and the notice shows
        // its translated text.
        const char* problem;
    };
    // In order: a template without {y}, a scheme that is not accepted for tiles, and an address of
    // more than 3000 characters.
    const Case cases[] = {
        {base + QStringLiteral("{z}/{x}.png"), "tilemap.template.placeholders.label"},
        {QStringLiteral("ftp://127.0.0.1/{z}/{x}/{y}.png"), "tilemap.template.address.label"},
        {base + QString(3000, QLatin1Char('t')) + QStringLiteral("/{z}/{x}/{y}.png"), "tilemap.template.toolong.label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        // Written before show(), because the view reads the settings when it is created.
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, c.value);
        show();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->tileUrlTemplate(), c.value);
        EXPECT_EQ(map->tileSourceProblem(), QString::fromLatin1(c.problem));
        ASSERT_TRUE(waitUntil([&] { return part("tilesUnavailableNotice")->isVisible(); }));
        auto* notice = part("tilesUnavailableNotice");
        EXPECT_EQ(notice->property("text").toString(), VlmTranslator::instance().t(QString::fromLatin1(c.problem)));
        // A long reason has to wrap or shrink instead of running over the edge of the map.
        EXPECT_LE(notice->width(), map->width());
        for (const TileKey& key : map->visibleTiles()) {
            EXPECT_TRUE(map->tileUrl(key).isEmpty());
            // None, not a failed state: with an unusable template no loading is even begun.
            EXPECT_EQ(map->tileState(key), TileMapView::TileState::None);
        }
        // An absence cannot be waited for, so a stray request gets 200 ms to arrive before the
        // list is checked.
        QTest::qWait(200);
        EXPECT_TRUE(server.requests.empty());
        // The pin on the empty grid.
        const QImage image = window.grabWindow();
        const QColor pin = view->property("viewmodel").value<QObject*>()->property("shownPinColor").value<QColor>();
        EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, pin), 60);
#ifdef OMBRIX_SCREENSHOT_DIR
        // One picture of the three cases is enough. The string_view compares the characters, where
        // comparing the two pointers would not.
        if (std::string_view(c.problem) == "tilemap.template.placeholders.label") {
            QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
            image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_unusable_tile_address.png"));
        }
#endif
    }
}

TEST_F(MessageMapScreen, TheCheckboxAndItsLabelToggleTheEarlierPositions) {
    // The label has to work as a click target too, not just the box.
    click(part("showLast1000Label"));
    EXPECT_TRUE(showLast1000());
    EXPECT_EQ(map->markerCount(), 3) << "two earlier positions, one text skipped, and the shown one";
    // The shown pin stays last after the earlier ones join, so it is drawn over them.
    EXPECT_EQ(map->markers().back().size, 32);
    click(part("showLast1000Box"));
    EXPECT_FALSE(showLast1000());
    EXPECT_EQ(map->markerCount(), 1);
    click(part("showLast1000Box"));
    EXPECT_TRUE(showLast1000());
    EXPECT_TRUE(part("showLast1000Box")->property("checked").toBool());
    // Sets the property from outside after several clicks. If a click had overwritten the box's
    // binding with a plain value, the box would no longer follow this change.
    view->setProperty("showLast1000", false);
    EXPECT_FALSE(part("showLast1000Box")->property("checked").toBool()) << "the owner's value shows";
}

TEST_F(MessageMapScreen, RecentringKeepsTheZoomTheUserChose) {
    // The wheel zooms around the pointer: the place under it stays.
    const QPointF pointer(200, 150);
    // The pointer is away from the centre at 320,240, so a zoom around the centre would move this
    // place and be noticed.
    const MapPosition under = map->positionAt(pointer);
    const QPointF scenePointer = map->mapToScene(pointer);
    // A wheel notch is 120 units, so -240 is two notches down, which takes the map from zoom 18 to
    // 17.
    QWheelEvent wheel(scenePointer, window.mapToGlobal(scenePointer.toPoint()), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    EXPECT_DOUBLE_EQ(map->zoom(), 17);
    EXPECT_NEAR(map->pointOf(under).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(map->pointOf(under).y(), pointer.y(), 1e-6);

    view->setProperty("payload", QStringLiteral("48.2,11.7"));
    EXPECT_EQ(part("payloadCaption")->property("text").toString(), "( 48.2,11.7 )");
    // A QML function, so it is called by name through the meta-object. It must move the centre to
    // the new payload and leave the zoom at 17 instead of going back to the starting 18.
    QMetaObject::invokeMethod(view.get(), "recenter");
    EXPECT_NEAR(map->centerLatitude(), 48.2, 1e-9);
    EXPECT_NEAR(map->centerLongitude(), 11.7, 1e-9);
    EXPECT_DOUBLE_EQ(map->zoom(), 17);
}

TEST_F(MessageMapScreen, DraggingPansAndADoubleClickZoomsIn) {
    const QPointF from(320, 240);
    const MapPosition grabbed = map->positionAt(from);
    const QPointF to(200, 300);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, sceneOf(from));
    // The path is split into steps of 30 pixels left and 15 down, because a drag is recognised
    // from movement while the button is held, not from a single jump at the release.
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(&window, sceneOf(from + (to - from) * step / 4.0));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, sceneOf(to));
    // The place that was grabbed must end under the pointer, so distance covered before the drag
    // was recognised may not be lost.
    EXPECT_NEAR(map->pointOf(grabbed).x(), to.x(), 1.0);
    EXPECT_NEAR(map->pointOf(grabbed).y(), to.y(), 1.0);
    EXPECT_DOUBLE_EQ(map->zoom(), 18);

    QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier, sceneOf(QPointF(100, 100)));
    EXPECT_DOUBLE_EQ(map->zoom(), 19);
}

TEST_F(MessageMapScreen, EarlierPinsInThePrimaryColourLieUnderTheShownOne) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xF2, 0xEF, 0xE9));
    // The temporary painter is destroyed at the end of the statement, so drawing is finished
    // before the tile is encoded.
    QPainter(&tile).fillRect(0, 120, 256, 16, QColor(0xFF, 0xFF, 0xFF));
    LoopbackHttpServer server;
    server.setBody(pngOf(tile), "image/png");
    // Set on the map directly, so this view switches to the server without being created again.
    map->setTileUrlTemplate(templateAt(server.endpoint()));
    const MapPosition west{48.137, 11.5745};
    // The first earlier position equals the shown one, to test which pin is on top. The second
    // lies 0.0005 degrees west, about 93 pixels at zoom 18 with 256-pixel tiles, far enough to be
    // seen by itself.
    view->setProperty("earlierPayloads", QStringList{QStringLiteral("48.137,11.575"), QStringLiteral("48.137,11.5745")});
    click(part("showLast1000Box"));
    ASSERT_EQ(map->markerCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));
    EXPECT_FALSE(part("tilesUnavailableNotice")->isVisible());
    // Loaded tiles still fade in, so the picture is taken when the fade is over, with 50 ms to
    // spare.
    QTest::qWait(TileMapView::kFadeInMs + 50);

    const QImage image = window.grabWindow();
#ifdef OMBRIX_SCREENSHOT_DIR
    image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_with_earlier_positions.png"));
#endif
    QObject* vm = view->property("viewmodel").value<QObject*>();
    const QColor primary = vm->property("earlierPinColor").value<QColor>();
    const QColor accent = vm->property("shownPinColor").value<QColor>();
    // With equal colours the pixel counts below could not tell the two kinds of pin apart.
    ASSERT_NE(primary, accent);
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(west)), 12, primary), 40) << "an earlier pin";
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, accent), 60) << "the shown pin on top";
    // Below the head's hole both pins cover the spot: the shown one is on top.
    EXPECT_GE(pixelsNear(image, sceneOf(map->pointOf(kMunich) + QPointF(0, 6)), 1, accent), 5);
}

TEST_F(MessageMapScreen, TheAttributionOpensTheCreditsPage) {
    UrlCatcher catcher;
    // Replaces the system browser for https within this process, so the click is recorded here and
    // opens nothing.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QQuickItem* attribution = part("mapAttribution");
    ASSERT_NE(attribution, nullptr);
    EXPECT_EQ(attribution->property("text").toString(), "OpenStreetMap contributors");
    // At the bottom right of the map.
    const QPointF corner = attribution->mapToItem(map, QPointF(attribution->width(), attribution->height()));
    EXPECT_NEAR(corner.x(), map->width(), 1);
    EXPECT_NEAR(corner.y(), map->height(), 1);
    click(attribution);
    // Removed before catcher goes out of scope, as the handler refers to it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://tiles.example.org/credits")});
}

// At the window's full size, two fingers turn the map with its tiles and
// pins; the compass points north on the map and turns it back.
TEST_F(MessageMapScreen, TwoFingersTurnTheMapWithItsPinsAndTheCompassTurnsItBack) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter(&tile).fillRect(0, 120, 256, 16, QColor(0xFF, 0xFF, 0xFF));
    // A second temporary painter may start here because the one above has already ended. The
    // stripe crosses the white band, so the turn is visible in the picture.
    QPainter(&tile).fillRect(120, 0, 6, 256, QColor(0xE0, 0xC8, 0x90));
    LoopbackHttpServer server;
    server.setBody(pngOf(tile), "image/png");
    map->setTileUrlTemplate(templateAt(server.endpoint()));
    window.resize(1280, 800);
    // The view was given a fixed size in show() and does not follow the window, so both are
    // resized.
    view->setSize(QSizeF(1280, 800));
    view->setProperty("earlierPayloads", QStringList{QStringLiteral("48.1372,11.5748"), QStringLiteral("48.1368,11.5753"),
                                                     QStringLiteral("48.1366,11.5744")});
    click(part("showLast1000Box"));
    ASSERT_EQ(map->markerCount(), 4);

    // The line through the fingers turns 30° anticlockwise about the pin.
    const QPointF pin = map->pointOf(kMunich);
    const MapPosition underPin = map->positionAt(pin);
    QPointingDevice* touch = QTest::createTouchDevice();
    const auto finger = [&](double degrees, double sign) {
        // The screen's y axis points down, so the angle is negated to turn anticlockwise. At 30
        // degrees the finger with sign 1 sits about 78 pixels right of the pin and 45 above it,
        // and the other lies opposite.
        const double r = -degrees * std::numbers::pi / 180.0;
        return sceneOf(pin + sign * QPointF(std::cos(r), std::sin(r)) * 90);
    };
    QTest::touchEvent(&window, touch).press(0, finger(0, -1)).press(1, finger(0, 1));
    // Six steps of 5 degrees reach 30. The fingers stay 180 pixels apart, so the gesture is a pure
    // turn and the zoom must not change.
    for (int step = 1; step <= 6; ++step) {
        QTest::touchEvent(&window, touch).move(0, finger(5 * step, -1)).move(1, finger(5 * step, 1));
        QTest::qWait(5);
    }
    QTest::touchEvent(&window, touch).release(0, finger(30, -1)).release(1, finger(30, 1));
    // The fingers sit on whole pixels, and one pixel across 180 is already about 0.3 degrees,
    // hence the tolerance.
    EXPECT_NEAR(map->bearing(), 30, 0.6);
    EXPECT_NEAR(map->zoom(), 18, 0.02);
    EXPECT_NEAR(map->pointOf(underPin).x(), pin.x(), 1.0);
    EXPECT_NEAR(map->pointOf(underPin).y(), pin.y(), 1.0);

    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));
    QTest::qWait(TileMapView::kFadeInMs + 50);
    const QImage image = window.grabWindow();
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_turned.png"));
#endif
    const QColor accent = view->property("viewmodel").value<QObject*>()->property("shownPinColor").value<QColor>();
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, accent), 60) << "the shown pin where its place is";
    // Two pixels in from the top right. A turned map uncovers its corners unless tiles are also
    // loaded for the area beyond the unturned rectangle.
    const QPoint corner = sceneOf(QPointF(map->width() - 2, 2));
    EXPECT_NE(image.pixelColor(corner), QColor(0xEA, 0xEA, 0xEA)) << "no empty corner";

    auto* compass = part("mapCompass");
    ASSERT_NE(compass, nullptr);
    EXPECT_TRUE(compass->isVisible());
    // The needle turns against the bearing, so it keeps pointing to north as the map shows it.
    EXPECT_NEAR(part("compassNeedle")->property("angle").toDouble(), -map->bearing(), 1e-9);
    // Its tip tells the bearing and how to turn the map.
    QTest::mouseMove(&window, sceneOf(compass->mapToItem(map, QPointF(compass->width() / 2, compass->height() / 2))));
    // The pointer rests on the compass for a while, so the tip can open before the picture is
    // taken.
    QTest::qWait(900);
#ifdef OMBRIX_SCREENSHOT_DIR
    window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_compass_tip.png"));
#endif
    click(compass);
    // Checked straight after the click and for exact equality, so the map has to be back at north
    // at once, without a remaining fraction of a degree.
    EXPECT_EQ(map->bearing(), 0);
}

}  // namespace message_map_test

#include "message_map_test.moc"
