// The raster map control: the tile arithmetic against the slippy-map
// formulas, the tile cache's bound, the tile requests as a loopback tile
// server sees them, tiles that fail, the tile address from the settings, and
// a turned map's points, tiles, pins and track.

#include "app/widgets/tile_cache.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/tile_map_view.h"
#include "app/widgets/web_mercator.h"

#include "loopback_http_server.h"
#include "map_tiles.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <optional>

namespace tile_map_test {

using test_support::allVisibleTilesIn;
using test_support::closedPort;
using test_support::kMunich;
using test_support::LoopbackHttpServer;
using test_support::pixelsNear;
using test_support::pngOf;
using test_support::solidPng;
using test_support::templateAt;
using test_support::waitUntil;

const QSize kMapSize(600, 400);

// The slippy-map tile of a position, written as the formula reads.
QPoint slippyTile(double latitude, double longitude, int z) {
    const double n = std::exp2(z);
    const double phi = latitude * std::numbers::pi / 180.0;
    const int x = static_cast<int>(std::floor((longitude + 180.0) / 360.0 * n));
    const int y = static_cast<int>(std::floor((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * n));
    return {x, y};
}

// The world pixel of a position at a whole zoom, from the same formula.
QPointF slippyPixel(double latitude, double longitude, int z) {
    const double size = 256.0 * std::exp2(z);
    const double phi = latitude * std::numbers::pi / 180.0;
    return {(longitude + 180.0) / 360.0 * size,
            (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * size};
}

// The request paths of the tiles that cover a view of `size` around world
// pixel `center` (at tile zoom z, drawn `scale` times enlarged).
QSet<QByteArray> coveringPaths(const QPointF& center, int z, double scale, QSize size, const QByteArray& prefix = "/") {
    const double tile = 256.0 * scale;
    const QPointF topLeft = center * scale - QPointF(size.width() / 2.0, size.height() / 2.0);
    QSet<QByteArray> paths;
    for (int row = int(std::floor(topLeft.y() / tile)); row * tile < topLeft.y() + size.height(); ++row)
        for (int column = int(std::floor(topLeft.x() / tile)); column * tile < topLeft.x() + size.width(); ++column)
            paths.insert(prefix + QByteArray::number(z) + '/' + QByteArray::number(column) + '/' + QByteArray::number(row) + ".png");
    return paths;
}

QImage rendered(TileMapView& map) {
    QImage image(QSize(int(map.width()), int(map.height())), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    map.paint(&painter);
    painter.end();
    return image;
}

// A map of kMapSize with a cache of its own, in sandboxed settings.
class TileMapFixture : public ::testing::Test {
protected:
    std::unique_ptr<TileMapView> makeMap(const std::optional<QString>& urlTemplate, MapPosition center = kMunich, double zoom = 18) {
        auto map = std::make_unique<TileMapView>();
        map->setTileCache(&cache);
        if (urlTemplate) map->setTileUrlTemplate(*urlTemplate);
        map->setZoom(zoom);
        map->moveTo(center);
        map->setSize(kMapSize);
        return map;
    }

    test_support::SettingsSandbox sandbox;
    TileCache cache;
};

// --- The projection ---

TEST(WebMercatorTiles, TileNumbersFollowTheSlippyMapFormula) {
    EXPECT_EQ(WebMercator::tileOf(kMunich, 18), QPoint(139500, 90975));
    const MapPosition positions[] = {kMunich, {52.52, 13.405}, {-33.8568, 151.2153}, {0.0001, 0.0001},
                                     {-0.5, -0.5},  {70.1, -179.999}, {-60, 179.99}};
    for (const MapPosition& p : positions)
        for (int z : {0, 1, 7, 18, 19})
            EXPECT_EQ(WebMercator::tileOf(p, z), slippyTile(p.latitude, p.longitude, z)) << p.latitude << "," << p.longitude << " z" << z;
}

TEST(WebMercatorTiles, WorldAndPixelRoundTrip) {
    const MapPosition positions[] = {kMunich, {-33.8568, 151.2153}, {0, 0}, {85, -179.5}, {-85, 179.5}};
    for (const MapPosition& p : positions)
        for (double z : {0.0, 3.5, 18.0, 19.7, 25.0}) {
            const QPointF pixel = WebMercator::project(p, z);
            if (z == 18.0) {
                const QPointF expected = slippyPixel(p.latitude, p.longitude, 18);
                EXPECT_NEAR(pixel.x(), expected.x(), 1e-6);
                EXPECT_NEAR(pixel.y(), expected.y(), 1e-6);
            }
            const MapPosition back = WebMercator::unproject(pixel, z);
            EXPECT_NEAR(back.latitude, p.latitude, 1e-9) << z;
            EXPECT_NEAR(back.longitude, p.longitude, 1e-9) << z;
        }
}

TEST_F(TileMapFixture, ItemPointsAndPositionsRoundTripAtAnyZoom) {
    auto map = makeMap(templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    for (double zoom : {2.25, 18.0, 22.5}) {
        map->setZoom(zoom);
        EXPECT_NEAR(map->pointOf(kMunich).x(), 300, 1e-6);
        EXPECT_NEAR(map->pointOf(kMunich).y(), 200, 1e-6);
        for (const QPointF point : {QPointF(0, 0), QPointF(599, 17), QPointF(123.5, 399)}) {
            const QPointF back = map->pointOf(map->positionAt(point));
            EXPECT_NEAR(back.x(), point.x(), 1e-6) << zoom;
            EXPECT_NEAR(back.y(), point.y(), 1e-6) << zoom;
        }
    }
}

// A turned map: the bearing points up, points and positions still meet,
// and turning about a point keeps the place under it.
TEST_F(TileMapFixture, ATurnedMapPutsItsBearingUpAndItsPointsAndPositionsStillMeet) {
    auto map = makeMap(templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    const QPointF middle(300, 200);
    // A place 100 pixels from the centre along the world's x axis (east).
    const MapPosition east = map->positionAt(middle + QPointF(100, 0));
    struct Case {
        double bearing;
        QPointF eastAt;  // where that place is drawn
    };
    const Case cases[] = {{0, {400, 200}}, {90, {300, 100}}, {180, {200, 200}}, {270, {300, 300}},
                          {45, {300 + 100 / std::sqrt(2.0), 200 - 100 / std::sqrt(2.0)}},
                          {-90, {300, 300}}, {720 + 90, {300, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bearing);
        map->setBearing(c.bearing);
        EXPECT_GE(map->bearing(), 0);
        EXPECT_LT(map->bearing(), 360);
        EXPECT_NEAR(map->pointOf(east).x(), c.eastAt.x(), 1e-6);
        EXPECT_NEAR(map->pointOf(east).y(), c.eastAt.y(), 1e-6);
        EXPECT_NEAR(map->centerLatitude(), kMunich.latitude, 1e-12) << "the centre stays";
        for (const QPointF point : {QPointF(0, 0), QPointF(599, 17), QPointF(123.5, 399)}) {
            const QPointF back = map->pointOf(map->positionAt(point));
            EXPECT_NEAR(back.x(), point.x(), 1e-6);
            EXPECT_NEAR(back.y(), point.y(), 1e-6);
        }
    }
    // Turning about a point keeps the place under it; so do zoom and pan at any bearing.
    const QPointF pointer(120, 330);
    const MapPosition under = map->positionAt(pointer);
    map->turnAround(pointer, 200);
    EXPECT_DOUBLE_EQ(map->bearing(), 200);
    EXPECT_NEAR(map->pointOf(under).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(map->pointOf(under).y(), pointer.y(), 1e-6);
    map->zoomAround(pointer, 19.5);
    EXPECT_NEAR(map->pointOf(under).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(map->pointOf(under).y(), pointer.y(), 1e-6);
    map->panBy(QPointF(-40, 25));
    EXPECT_NEAR(map->pointOf(under).x(), pointer.x() - 40, 1e-6);
    EXPECT_NEAR(map->pointOf(under).y(), pointer.y() + 25, 1e-6);
    map->northUp();
    EXPECT_EQ(map->bearing(), 0);
}

TEST(TileCacheBound, DropsTheLeastRecentlyUsedTilesBeyondItsBound) {
    QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);  // 256 KiB
    tile.fill(Qt::gray);
    TileCache cache(3 * 256);
    cache.insert("a", tile);
    cache.insert("b", tile);
    cache.insert("c", tile);
    EXPECT_FALSE(cache.find("a").isNull());  // a is used again: b is now the oldest
    cache.insert("d", tile);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_LE(cache.totalKiB(), cache.maxKiB());
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_TRUE(cache.contains("d"));
    EXPECT_GE(TileCache::shared().maxKiB(), 64 * 1024) << "room for a few screens of tiles";
}

// --- Tiles from a loopback tile server ---

TEST_F(TileMapFixture, RequestsTheVisibleTilesWithTheUserAgentAndDrawsThem) {
    LoopbackHttpServer server;
    server.setBody(solidPng(QColor(0, 160, 0)), "image/png");
    auto map = makeMap(templateAt(server.endpoint()));
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));

    const QSet<QByteArray> expected = coveringPaths(slippyPixel(kMunich.latitude, kMunich.longitude, 18), 18, 1, kMapSize);
    QSet<QByteArray> paths;
    for (const auto& request : server.requests) {
        paths.insert(LoopbackHttpServer::pathOf(request));
        EXPECT_EQ(request.header("User-Agent"), QList<QByteArray>{"OmbrixTileMap/1.0 (app.ombrix.desktop)"});
    }
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(server.requests.size(), size_t(expected.size())) << "each tile is asked for once";
    EXPECT_FALSE(map->tilesUnavailable());

    // Past the fade-in every square shows its tile.
    QTest::qWait(TileMapView::kFadeInMs + 50);
    const QImage image = rendered(*map);
    for (const QPoint at : {QPoint(5, 5), QPoint(300, 200), QPoint(590, 390)})
        EXPECT_EQ(image.pixelColor(at), QColor(0, 160, 0)) << at.x() << "," << at.y();
}

TEST_F(TileMapFixture, BeyondZoom19AsksForZoom19TilesAndDrawsThemEnlarged) {
    // Tiles whose left half is red and right half blue.
    QImage halves(256, 256, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    QPainter(&halves).fillRect(0, 0, 128, 256, Qt::red);
    LoopbackHttpServer server;
    server.setBody(pngOf(halves), "image/png");

    // The centre sits 10 zoom-19 pixels right of the middle of its tile.
    const QPoint tile = WebMercator::tileOf(kMunich, 19);
    const QPointF center19(tile.x() * 256 + 138.0, tile.y() * 256 + 100.0);
    const MapPosition center = WebMercator::unproject(center19, 19);
    auto map = makeMap(templateAt(server.endpoint()), center, 21);
    EXPECT_EQ(map->tileZoom(), 19);
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));

    QSet<QByteArray> paths;
    for (const auto& request : server.requests) paths.insert(LoopbackHttpServer::pathOf(request));
    EXPECT_EQ(paths, coveringPaths(center19, 19, 4, kMapSize));
    for (const QByteArray& path : paths) EXPECT_TRUE(path.startsWith("/19/")) << path.constData();

    // Four times enlarged: the red-blue edge of the middle tile lies 4 × 10 pixels left of the centre.
    QTest::qWait(TileMapView::kFadeInMs + 50);
    const QImage image = rendered(*map);
    EXPECT_EQ(image.pixelColor(300 - 40 - 3, 200), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(300 - 40 + 3, 200), QColor(Qt::blue));

    // Zooming further still asks for nothing beyond 19.
    map->setZoom(24.5);
    EXPECT_EQ(map->tileZoom(), 19);
    for (const TileKey& key : map->visibleTiles()) EXPECT_EQ(key.z, 19);
}

// Turned 45°, the tiles cover the whole view (no empty corners) and the
// squares that lie wholly outside it are not asked for.
TEST_F(TileMapFixture, ATurnedMapCoversItsCornersWithTilesAndAsksForNoneOutside) {
    LoopbackHttpServer server;
    server.setBody(solidPng(QColor(0, 160, 0)), "image/png");
    auto map = makeMap(templateAt(server.endpoint()), kMunich, 17.3);
    map->setBearing(45);
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));

    const QList<TileKey> visible = map->visibleTiles();
    for (int y = 0; y <= 400; y += 10)
        for (int x = 0; x <= 600; x += 10) {
            const QPoint tile = WebMercator::tileOf(map->positionAt(QPointF(std::min(x, 599), std::min(y, 399))), map->tileZoom());
            EXPECT_TRUE(visible.contains(TileKey{map->tileZoom(), tile.x(), tile.y()})) << x << "," << y;
        }
    // The turned view's bounding square along the world's axes holds more tiles.
    int columns = 0, rows = 0;
    {
        QSet<int> xs, ys;
        for (const TileKey& key : visible) {
            xs.insert(key.x);
            ys.insert(key.y);
        }
        columns = int(xs.size());
        rows = int(ys.size());
    }
    EXPECT_LT(visible.size(), columns * rows) << "squares outside the turned view are left out";
    QSet<QByteArray> asked;
    for (const auto& request : server.requests) asked.insert(LoopbackHttpServer::pathOf(request));
    EXPECT_EQ(asked.size(), visible.size());

    QTest::qWait(TileMapView::kFadeInMs + 50);
    const QImage image = rendered(*map);
    for (const QPoint at : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 399), QPoint(599, 399), QPoint(300, 200), QPoint(300, 0)})
        EXPECT_EQ(image.pixelColor(at), QColor(0, 160, 0)) << at.x() << "," << at.y();
}

// The middle of the pixels of `color` within 20 pixels of the point `at`, as an offset from it.
QPointF inkCentre(const QImage& image, QPoint at, const QColor& color) {
    QPointF sum;
    int count = 0;
    for (int y = at.y() - 20; y <= at.y() + 20; ++y)
        for (int x = at.x() - 20; x <= at.x() + 20; ++x)
            if (pixelsNear(image, QPoint(x, y), 0, color) == 1) {
                sum += QPointF(x + 0.5, y + 0.5) - at;  // the pixel's middle
                ++count;
            }
    return count ? sum / count : QPointF();
}

// Pins turn with the map about their box's middle, and the track is drawn
// through the turned points.
TEST_F(TileMapFixture, PinsAndTheTrackTurnWithTheMap) {
    auto map = makeMap(templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    const QColor pin(200, 0, 200);
    const QColor line(0, 90, 200);
    map->setMarkers({MapMarker{kMunich, 32, pin}});

    // The pin's round head lies above its point at north up; it turns with the map.
    struct Case {
        double bearing;
        QPointF head;  // which way the head lies from the point
    };
    for (const Case& c : {Case{0, {0, -1}}, Case{180, {0, 1}}, Case{90, {-1, 0}}, Case{270, {1, 0}}}) {
        map->setBearing(c.bearing);
        const QPointF ink = inkCentre(rendered(*map), QPoint(300, 200), pin);
        EXPECT_GT(QPointF::dotProduct(ink, c.head), 1.0) << c.bearing << ": " << ink.x() << "," << ink.y();
        EXPECT_LT(std::abs(QPointF::dotProduct(ink, QPointF(c.head.y(), c.head.x()))), 0.25) << c.bearing;
    }

    map->setMarkers({});
    map->setBearing(0);
    const MapPosition west = map->positionAt(QPointF(200, 200));
    const MapPosition east = map->positionAt(QPointF(400, 200));
    map->setTrack({west, east});
    map->setTrackColor(line);
    map->setTrackWidth(4);
    const QImage north = rendered(*map);
    EXPECT_GT(pixelsNear(north, QPoint(230, 200), 2, line), 5) << "the track runs west to east";
    EXPECT_EQ(pixelsNear(north, QPoint(300, 130), 2, line), 0);
    map->setBearing(90);
    const QImage turned = rendered(*map);
    EXPECT_NEAR(map->pointOf(west).y(), 300, 1e-6);
    EXPECT_GT(pixelsNear(turned, QPoint(300, 270), 2, line), 5) << "the track runs down the view";
    EXPECT_EQ(pixelsNear(turned, QPoint(230, 200), 2, line), 0);
}

// Fitting positions into a turned view uses the view's own width and height.
TEST_F(TileMapFixture, FittingATurnedMapShowsEveryPosition) {
    auto map = makeMap(templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    const std::vector<MapPosition> positions{{48.10, 11.50}, {48.20, 11.52}, {48.15, 11.70}};
    for (double bearing : {0.0, 30.0, 90.0, 300.0}) {
        map->setBearing(bearing);
        map->fitPositions(positions, 48, 18, 16);
        EXPECT_DOUBLE_EQ(map->bearing(), bearing);
        double left = 600, right = 0, top = 400, bottom = 0;
        for (const MapPosition& p : positions) {
            const QPointF at = map->pointOf(p);
            left = std::min(left, at.x());
            right = std::max(right, at.x());
            top = std::min(top, at.y());
            bottom = std::max(bottom, at.y());
        }
        EXPECT_GE(left, 48 - 1e-6) << bearing;
        EXPECT_LE(right, 552 + 1e-6) << bearing;
        EXPECT_GE(top, 48 - 1e-6) << bearing;
        EXPECT_LE(bottom, 352 + 1e-6) << bearing;
        // And it is tight along one of the two directions.
        EXPECT_TRUE(std::abs(left - 48) < 1e-3 || std::abs(top - 48) < 1e-3) << bearing;
    }
}

struct FailureCase {
    const char* name;
    QByteArray status;  // empty: nobody listens
    QByteArray body;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedTiles : public TileMapFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedTiles, StayEmptyAreNotAskedForAgainAndThePinsAreDrawn) {
    const FailureCase& c = GetParam();
    std::unique_ptr<LoopbackHttpServer> server;
    QString urlTemplate = templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    if (!c.status.isEmpty()) {
        server = std::make_unique<LoopbackHttpServer>(c.status);
        server->setBody(c.body, "image/png");
        urlTemplate = templateAt(server->endpoint());
    }
    auto map = makeMap(urlTemplate);
    const QColor pin(200, 0, 200);
    map->setMarkers({MapMarker{kMunich, 32, pin}});
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Failed); }));
    EXPECT_TRUE(map->tilesUnavailable());
    const size_t asked = server ? server->requests.size() : 0;

    // A small pan over the same tiles asks for none of them again.
    map->panBy(QPointF(3, 2));
    map->panBy(QPointF(-3, -2));
    EXPECT_TRUE(allVisibleTilesIn(*map, TileMapView::TileState::Failed));
    QTest::qWait(50);
    if (server) {
        EXPECT_EQ(server->requests.size(), asked);
    }

    const QImage image = rendered(*map);
    EXPECT_GT(pixelsNear(image, QPoint(300, 200), 15, pin), 60) << "the pin on the empty grid";
    EXPECT_EQ(pixelsNear(image, QPoint(100, 100), 20, pin), 0);
    EXPECT_EQ(image.pixelColor(100, 100), QColor(0xEA, 0xEA, 0xEA)) << "an empty square";
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedTiles,
                         ::testing::Values(FailureCase{"Refused", {}, {}}, FailureCase{"NotFound", "404 Not Found", "no tile"},
                                           FailureCase{"ServerError", "500 Internal Server Error", {}},
                                           FailureCase{"NotAPicture", "200 OK", "<html>tile</html>"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TileMapFixture, TilesFromAnotherSourceAreAskedForAfresh) {
    auto map = makeMap(templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Failed); }));
    LoopbackHttpServer server;
    server.setBody(solidPng(Qt::yellow), "image/png");
    map->setTileUrlTemplate(templateAt(server.endpoint()));
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));
    EXPECT_FALSE(map->tilesUnavailable());
}

// --- Settings ---

TEST_F(TileMapFixture, ChangedSettingsChooseTheTileAddressAndUserAgent) {
    LoopbackHttpServer server;
    server.setBody(solidPng(Qt::cyan), "image/png");
    {
        QSettings settings;
        settings.setValue(TileMapSettings::kTileUrlTemplateKey, templateAt(server.endpoint(QStringLiteral("/tiles/"))));
        settings.setValue(TileMapSettings::kUserAgentKey, QStringLiteral("TestMap/2.0 (org.example.test)"));
    }
    auto map = makeMap(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));
    ASSERT_FALSE(server.requests.empty());
    QSet<QByteArray> paths;
    for (const auto& request : server.requests) {
        paths.insert(LoopbackHttpServer::pathOf(request));
        EXPECT_EQ(request.header("User-Agent"), QList<QByteArray>{"TestMap/2.0 (org.example.test)"});
    }
    EXPECT_EQ(paths, coveringPaths(slippyPixel(kMunich.latitude, kMunich.longitude, 18), 18, 1, kMapSize, "/tiles/"));
}

// A tile address that is set but cannot be used stays as it is, with the
// reason: the map asks no server, least of all the default one, which would
// learn the positions shown. The user agent and the credits page fall back.
TEST_F(TileMapFixture, AnUnusableTileAddressIsKeptWithItsReasonTheOthersFallBack) {
    EXPECT_EQ(TileMapSettings::tileUrlTemplate(), "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_EQ(TileMapSettings::tileUrlTemplateProblem(TileMapSettings::tileUrlTemplate()), QString());
    EXPECT_EQ(TileMapSettings::userAgent(), "OmbrixTileMap/1.0 (app.ombrix.desktop)");
    EXPECT_EQ(TileMapSettings::attributionUrl(), QUrl("https://www.openstreetmap.org/copyright"));

    struct Template {
        QString value;
        const char* problem;
    };
    const Template templates[] = {
        {"file:///tmp/{z}/{x}/{y}.png", "tilemap.template.address.label"},
        {"https://tiles.example.org/{z}/{y}.png", "tilemap.template.placeholders.label"},
        {"tiles/{z}/{x}/{y}.png", "tilemap.template.address.label"},
        {"https:///{z}/{x}/{y}.png", "tilemap.template.address.label"},
        {"https://tiles.example.org/" + QString(2100, QLatin1Char('a')) + "/{z}/{x}/{y}.png", "tilemap.template.toolong.label"},
    };
    for (const Template& c : templates) {
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, c.value);
        EXPECT_EQ(TileMapSettings::tileUrlTemplate(), c.value);
        EXPECT_EQ(TileMapSettings::tileUrlTemplateProblem(c.value), QString::fromLatin1(c.problem)) << c.value.toStdString();
        EXPECT_FALSE(TileMapSettings::isUsableTileUrlTemplate(c.value));
    }
    // Nothing set (or white space alone): the default.
    QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, "  ");
    EXPECT_EQ(TileMapSettings::tileUrlTemplate(), TileMapSettings::kDefaultTileUrlTemplate);
    QSettings().remove(TileMapSettings::kTileUrlTemplateKey);

    struct Case {
        QString key;
        QString value;
    };
    const Case unusable[] = {
        {TileMapSettings::kUserAgentKey, "Map/1.0\r\nX-Injected: yes"},
        {TileMapSettings::kUserAgentKey, QString::fromUtf8("Kärtchen/1.0")},
        {TileMapSettings::kAttributionUrlKey, "javascript:alert(1)"},
        {TileMapSettings::kAttributionUrlKey, "file:///etc/passwd"},
    };
    for (const Case& c : unusable) {
        QSettings().setValue(c.key, c.value);
        EXPECT_EQ(TileMapSettings::userAgent(), TileMapSettings::kDefaultUserAgent) << c.value.toStdString();
        EXPECT_EQ(TileMapSettings::attributionUrl(), QUrl(TileMapSettings::kDefaultAttributionUrl)) << c.value.toStdString();
        QSettings().remove(c.key);
    }
    QSettings().setValue(TileMapSettings::kAttributionUrlKey, "https://tiles.example.org/credits");
    EXPECT_EQ(TileMapSettings::attributionUrl(), QUrl("https://tiles.example.org/credits"));
}

}  // namespace tile_map_test
