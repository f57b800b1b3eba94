// The raster map control: the tile arithmetic against the slippy-map
// formulas, the tile cache's bound, the tile requests as a loopback tile
// server sees them, tiles that fail, and the tile address from the settings.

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
