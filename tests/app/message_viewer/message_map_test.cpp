// The map of position payloads: the tile arithmetic against the slippy-map
// formulas, the tile requests as a loopback tile server sees them, tiles
// that fail, the pins, the settings, and the QML view offscreen.

#include "app/message_viewer/widgets/message_map_viewmodel.h"
#include "app/ombrix_ui.h"
#include "app/widgets/tile_cache.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/tile_map_view.h"
#include "app/widgets/web_mercator.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "loopback_http_server.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <string_view>

namespace message_map_test {

using test_support::LoopbackHttpServer;
using test_support::waitUntil;

const MapPosition kMunich{48.137, 11.575};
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

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray solidPng(const QColor& color) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    return pngOf(image);
}

// A port on loopback that refuses connections.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QString templateAt(const QUrl& base) { return base.toString() + QStringLiteral("{z}/{x}/{y}.png"); }

QImage rendered(TileMapView& map) {
    QImage image(QSize(int(map.width()), int(map.height())), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    map.paint(&painter);
    painter.end();
    return image;
}

// How many pixels within `radius` of `at` have about `color`.
int pixelsNear(const QImage& image, QPoint at, int radius, const QColor& color) {
    int count = 0;
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
            if (!image.rect().contains(x, y)) continue;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 12 && std::abs(c.green() - color.green()) < 12 &&
                std::abs(c.blue() - color.blue()) < 12)
                ++count;
        }
    return count;
}

bool allVisibleTilesIn(const TileMapView& map, TileMapView::TileState state) {
    const QList<TileKey> tiles = map.visibleTiles();
    return !tiles.isEmpty() && std::all_of(tiles.begin(), tiles.end(), [&](const TileKey& k) { return map.tileState(k) == state; });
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

// --- The pins ---

TEST(MessageMapViewmodel, DrawsAtMost1000EarlierPositionsNewestFirstAndTheShownOneOnTop) {
    MessageMapViewmodel vm;
    vm.setEarlierPinColor(Qt::blue);
    vm.setShownPinColor(Qt::red);
    vm.setPayload(QStringLiteral("48.137,11.575"));
    QStringList earlier;
    for (int i = 0; i < 1001; ++i) earlier.append(QStringLiteral("%1,%2").arg(10 + i * 0.01).arg(20 - i * 0.01));
    vm.setEarlierPayloads(earlier);
    EXPECT_EQ(vm.markerList().size(), 1) << "only the shown position until asked";

    vm.setShowLast1000(true);
    EXPECT_EQ(vm.earlierPinCount(), 1000);
    const QVariantList markers = vm.markerList();
    ASSERT_EQ(markers.size(), 1001);
    EXPECT_DOUBLE_EQ(markers.first().toMap().value("latitude").toDouble(), 10);
    EXPECT_EQ(markers.first().toMap().value("size").toInt(), 24);
    EXPECT_EQ(markers.first().toMap().value("color").value<QColor>(), QColor(Qt::blue));
    const QVariantMap shown = markers.last().toMap();
    EXPECT_DOUBLE_EQ(shown.value("latitude").toDouble(), 48.137);
    EXPECT_DOUBLE_EQ(shown.value("longitude").toDouble(), 11.575);
    EXPECT_EQ(shown.value("size").toInt(), 32);
    EXPECT_EQ(shown.value("color").value<QColor>(), QColor(Qt::red));

    TileMapView map;
    map.setMarkerList(markers);
    EXPECT_EQ(map.markerCount(), 1001);
}

TEST(MessageMapViewmodel, TextsThatAreNoPositionGiveNoPin) {
    const char* const noPositions[] = {"91,10", "10,181", "10,20,30", "-90.5,0", "abc", "", "48.1", "{\"lat\":48.1,\"lon\":11.5}", ",", "nan,1"};
    for (const char* text : noPositions) {
        MessageMapViewmodel vm;
        vm.setShowLast1000(true);
        vm.setPayload(QString::fromUtf8(text));
        vm.setEarlierPayloads({QString::fromUtf8(text), QStringLiteral("1,2"), QString::fromUtf8(text)});
        EXPECT_FALSE(vm.hasPosition()) << text;
        EXPECT_EQ(vm.earlierPinCount(), 1) << text;
        EXPECT_EQ(vm.markerList().size(), 1) << text;
    }
    MessageMapViewmodel edge;
    edge.setPayload(QStringLiteral("-90,180"));
    EXPECT_TRUE(edge.hasPosition());
}

// --- The view as the detail view shows it ---

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class MessageMapScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        test_support::runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }

    void SetUp() override {
        // Nothing here may reach the internet: the tiles come from loopback.
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
        QSettings().setValue(TileMapSettings::kAttributionUrlKey, QStringLiteral("https://tiles.example.org/credits"));
        TileCache::shared().clear();
        ombrixUiInitialise(engine);
        window.resize(640, 480);
        show();
    }

    // Makes the view afresh, reading the settings as they are now.
    void show() {
        view.reset();
        map = nullptr;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ombrix/message_viewer/widgets/MessageMapView.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"payload", QStringLiteral("48.137,11.575")}, {"earlierPayloads", earlier}})));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(640, 480));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        map = view->findChild<TileMapView*>(QStringLiteral("tileMap"));
        ASSERT_NE(map, nullptr);
    }

    QQuickItem* part(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QPoint sceneOf(const QPointF& mapPoint) const { return map->mapToScene(mapPoint).toPoint(); }
    bool showLast1000() const { return view->property("showLast1000").toBool(); }

    test_support::SettingsSandbox sandbox;
    QStringList earlier{QStringLiteral("48.1,11.5"), QStringLiteral("91,10"), QStringLiteral("48.2,11.6")};
    QQmlEngine engine;
    QQuickWindow window;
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
    EXPECT_EQ(map->markers().front().size, 32);

    // No tile server: the notice, and the pin on the empty grid.
    ASSERT_TRUE(waitUntil([&] { return part("tilesUnavailableNotice")->isVisible(); }));
    const QImage image = window.grabWindow();
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_without_tiles.png"));
#endif
    const QColor accent = view->property("viewmodel").value<QObject*>()->property("shownPinColor").value<QColor>();
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, accent), 60);
}

// A tile address set to something that cannot be used: no tiles from
// anywhere, the reason over the map, the pin on the empty grid.
TEST_F(MessageMapScreen, AnUnusableTileAddressShowsNoTilesAndSaysWhy) {
    LoopbackHttpServer server;
    server.setBody(solidPng(Qt::yellow), "image/png");
    const QString base = server.endpoint().toString();
    struct Case {
        QString value;
        const char* problem;
    };
    const Case cases[] = {
        {base + QStringLiteral("{z}/{x}.png"), "tilemap.template.placeholders.label"},
        {QStringLiteral("ftp://127.0.0.1/{z}/{x}/{y}.png"), "tilemap.template.address.label"},
        {base + QString(3000, QLatin1Char('t')) + QStringLiteral("/{z}/{x}/{y}.png"), "tilemap.template.toolong.label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, c.value);
        show();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->tileUrlTemplate(), c.value);
        EXPECT_EQ(map->tileSourceProblem(), QString::fromLatin1(c.problem));
        ASSERT_TRUE(waitUntil([&] { return part("tilesUnavailableNotice")->isVisible(); }));
        auto* notice = part("tilesUnavailableNotice");
        EXPECT_EQ(notice->property("text").toString(), VlmTranslator::instance().t(QString::fromLatin1(c.problem)));
        EXPECT_LE(notice->width(), map->width());
        for (const TileKey& key : map->visibleTiles()) {
            EXPECT_TRUE(map->tileUrl(key).isEmpty());
            EXPECT_EQ(map->tileState(key), TileMapView::TileState::None);
        }
        QTest::qWait(200);
        EXPECT_TRUE(server.requests.empty());
        // The pin on the empty grid.
        const QImage image = window.grabWindow();
        const QColor pin = view->property("viewmodel").value<QObject*>()->property("shownPinColor").value<QColor>();
        EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, pin), 60);
#ifdef OMBRIX_SCREENSHOT_DIR
        if (std::string_view(c.problem) == "tilemap.template.placeholders.label") {
            QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
            image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_unusable_tile_address.png"));
        }
#endif
    }
}

TEST_F(MessageMapScreen, TheCheckboxAndItsLabelToggleTheEarlierPositions) {
    click(part("showLast1000Label"));
    EXPECT_TRUE(showLast1000());
    EXPECT_EQ(map->markerCount(), 3) << "two earlier positions, one text skipped, and the shown one";
    EXPECT_EQ(map->markers().back().size, 32);
    click(part("showLast1000Box"));
    EXPECT_FALSE(showLast1000());
    EXPECT_EQ(map->markerCount(), 1);
    click(part("showLast1000Box"));
    EXPECT_TRUE(showLast1000());
    EXPECT_TRUE(part("showLast1000Box")->property("checked").toBool());
    view->setProperty("showLast1000", false);
    EXPECT_FALSE(part("showLast1000Box")->property("checked").toBool()) << "the owner's value shows";
}

TEST_F(MessageMapScreen, RecentringKeepsTheZoomTheUserChose) {
    // The wheel zooms around the pointer: the place under it stays.
    const QPointF pointer(200, 150);
    const MapPosition under = map->positionAt(pointer);
    const QPointF scenePointer = map->mapToScene(pointer);
    QWheelEvent wheel(scenePointer, window.mapToGlobal(scenePointer.toPoint()), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    EXPECT_DOUBLE_EQ(map->zoom(), 17);
    EXPECT_NEAR(map->pointOf(under).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(map->pointOf(under).y(), pointer.y(), 1e-6);

    view->setProperty("payload", QStringLiteral("48.2,11.7"));
    EXPECT_EQ(part("payloadCaption")->property("text").toString(), "( 48.2,11.7 )");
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
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(&window, sceneOf(from + (to - from) * step / 4.0));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, sceneOf(to));
    EXPECT_NEAR(map->pointOf(grabbed).x(), to.x(), 1.0);
    EXPECT_NEAR(map->pointOf(grabbed).y(), to.y(), 1.0);
    EXPECT_DOUBLE_EQ(map->zoom(), 18);

    QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier, sceneOf(QPointF(100, 100)));
    EXPECT_DOUBLE_EQ(map->zoom(), 19);
}

TEST_F(MessageMapScreen, EarlierPinsInThePrimaryColourLieUnderTheShownOne) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter(&tile).fillRect(0, 120, 256, 16, QColor(0xFF, 0xFF, 0xFF));
    LoopbackHttpServer server;
    server.setBody(pngOf(tile), "image/png");
    map->setTileUrlTemplate(templateAt(server.endpoint()));
    const MapPosition west{48.137, 11.5745};
    view->setProperty("earlierPayloads", QStringList{QStringLiteral("48.137,11.575"), QStringLiteral("48.137,11.5745")});
    click(part("showLast1000Box"));
    ASSERT_EQ(map->markerCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return allVisibleTilesIn(*map, TileMapView::TileState::Loaded); }));
    EXPECT_FALSE(part("tilesUnavailableNotice")->isVisible());
    QTest::qWait(TileMapView::kFadeInMs + 50);

    const QImage image = window.grabWindow();
#ifdef OMBRIX_SCREENSHOT_DIR
    image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/message_map_with_earlier_positions.png"));
#endif
    QObject* vm = view->property("viewmodel").value<QObject*>();
    const QColor primary = vm->property("earlierPinColor").value<QColor>();
    const QColor accent = vm->property("shownPinColor").value<QColor>();
    ASSERT_NE(primary, accent);
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(west)), 12, primary), 40) << "an earlier pin";
    EXPECT_GT(pixelsNear(image, sceneOf(map->pointOf(kMunich)), 15, accent), 60) << "the shown pin on top";
    // Below the head's hole both pins cover the spot: the shown one is on top.
    EXPECT_GE(pixelsNear(image, sceneOf(map->pointOf(kMunich) + QPointF(0, 6)), 1, accent), 5);
}

TEST_F(MessageMapScreen, TheAttributionOpensTheCreditsPage) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QQuickItem* attribution = part("mapAttribution");
    ASSERT_NE(attribution, nullptr);
    EXPECT_EQ(attribution->property("text").toString(), "OpenStreetMap contributors");
    // At the bottom right of the map.
    const QPointF corner = attribution->mapToItem(map, QPointF(attribution->width(), attribution->height()));
    EXPECT_NEAR(corner.x(), map->width(), 1);
    EXPECT_NEAR(corner.y(), map->height(), 1);
    click(attribution);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://tiles.example.org/credits")});
}

}  // namespace message_map_test

#include "message_map_test.moc"
