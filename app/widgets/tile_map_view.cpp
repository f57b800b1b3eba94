/*
 * Draws a map from square web tiles and lets mouse, wheel, touch, keys and gestures move it. Input
 * ends in `applyCamera`, which stores the new view, signals what changed and calls `viewChanged`;
 * that requests the tiles now in view and schedules a repaint. Finished replies put decoded tiles
 * into the cache, from which `paint` draws them below the track and the markers. Requesting and
 * painting share `tileGrid` and `tileInView`, so they agree on which tiles show. A reply has to
 * leave `_loading` before it is aborted, because aborting runs its finished handler at once.
 */
#include "app/widgets/tile_map_view.h"

#include "app/widgets/tile_cache.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/web_mercator.h"
#include "vlm_kit/src/ui/icons/vlm_icons.h"

#include <QBuffer>
#include <QFont>
#include <QKeyEvent>
#include <QTouchEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QWheelEvent>
#include <QPolygonF>
#include <algorithm>
#include <limits>
#include <cmath>
#include <numbers>

namespace {

// The Material Icons glyph "location_on".
constexpr char32_t kPinGlyph = 0xE0C8;
// The largest tile picture decoded; tiles are 256 (or 512 for high-density screens).
constexpr int kMaxTileEdge = 1024;
// How many coarser zoom levels are searched for a stand-in while a tile loads.
constexpr int kStandInLevels = 4;

// How far a tile of a turned map reaches over its neighbours, in pixels.
constexpr double kTurnedTileOverlap = 0.75;

const QColor kBackground(0xEA, 0xEA, 0xEA);
const QColor kGridLine(0xD4, 0xD4, 0xD4);

// A tile square drawn with whole-pixel edges, so that neighbours meet without seams.
QRectF snapped(double left, double top, double size) {
    // Both edges are floored, not the size: a tile 256 wide at 10.4 covers 10 to 266, and its
    // neighbour at 266.4 starts at 266.
    const double l = std::floor(left);
    const double t = std::floor(top);
    return QRectF(QPointF(l, t), QPointF(std::floor(left + size), std::floor(top + size)));
}

// Ends a request nobody waits for any more; one that already ended or
// failed is left to finish on its own.
void dropRequest(QNetworkReply* reply) {
    // `abort` emits `finished` before it returns, so callers take the reply out of `_loading`
    // first. The reply may also be gone already, hence the null test.
    if (reply && !reply->isFinished() && reply->error() == QNetworkReply::NoError) reply->abort();
}

// Brings a column of a repeated world back into 0 to count - 1. The remainder keeps the sign of
// `column`: with 4 columns, -1 gives -1 and becomes 3, while 5 gives 1.
int wrapColumn(int column, int count) {
    const int c = column % count;
    return c < 0 ? c + count : c;
}

// The pin drawn by hand when the icon font is missing: a round head over a point.
void drawPinPath(QPainter& p, double size, const QColor& color) {
    // The shape is laid out in a box of 24 units and scaled to `size`. At size 24 the head is 14
    // wide, starts at (5, 2), and the point lies at (12, 22).
    const double w = size * 14.0 / 24.0;
    const double left = (size - w) / 2;
    const double top = size * 2.0 / 24.0;
    QPainterPath path;
    path.moveTo(size / 2, size * 22.0 / 24.0);
    // Qt counts angles anticlockwise from three o'clock, so the arc runs clockwise from the lower
    // left over the top to the lower right. `arcTo` draws the left flank from the point by itself,
    // and closing the path draws the right one.
    path.arcTo(QRectF(left, top, w, w), 220, -260);
    path.closeSubpath();
    QPainterPath hole;
    const double r = size * 2.5 / 24.0;
    hole.addEllipse(QPointF(size / 2, top + w / 2), r, r);
    p.fillPath(path.subtracted(hole), color);
}

}  // namespace

// The zoom level goes into the hash as well, since the same column and row occur at several
// levels.
size_t qHash(const TileKey& key, size_t seed) noexcept { return qHashMulti(seed, key.z, key.x, key.y); }

// The template and the "User-Agent" are read from the preferences once, here. A map that already
// exists takes other values only through its setters.
TileMapView::TileMapView(QQuickItem* parent)
    : QQuickPaintedItem(parent),
      _tileUrlTemplate(TileMapSettings::tileUrlTemplate()),
      _userAgent(TileMapSettings::userAgent()) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptTouchEvents(true);
    // Opaque painting promises that every pixel is covered, which `paint` keeps by filling its
    // whole area before anything else.
    setOpaquePainting(true);
    setClip(true);
    _fadeTimer.setSingleShot(true);
    _fadeTimer.setInterval(16);
    connect(&_fadeTimer, &QTimer::timeout, this, [this] { update(); });
}

TileMapView::~TileMapView() {
    // The replies belong to the manager, a child: they go with it without reaching this map.
    for (const auto& reply : std::as_const(_loading))
        if (reply) reply->disconnect(this);
}

// --- The view ---

MapCamera TileMapView::camera() const {
    // The stored camera's size is not kept up to date; the item's present size is filled in here.
    // Whatever relates the camera to points of the view has to start from this copy.
    MapCamera camera = _camera;
    camera.size = size();
    return camera;
}

// Takes over centre, zoom and bearing, but not the size. All three are stored before the first
// signal, so a listener never sees a half-changed view. An equal camera ends here without signals,
// requests or a repaint.
void TileMapView::applyCamera(const MapCamera& next) {
    const bool zoomed = next.zoom != _camera.zoom;
    const bool turned = next.bearing != _camera.bearing;
    const bool moved = next.center != _camera.center;
    if (!zoomed && !turned && !moved) return;
    _camera.center = next.center;
    _camera.zoom = next.zoom;
    _camera.bearing = next.bearing;
    if (zoomed) Q_EMIT zoomChanged();
    if (turned) Q_EMIT bearingChanged();
    if (moved) Q_EMIT centerChanged();
    viewChanged();
}

void TileMapView::setZoom(double zoom) {
    // `std::clamp` would let a NaN through, and it would then spread into every tile position.
    if (!std::isfinite(zoom)) return;
    MapCamera next = _camera;
    next.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    applyCamera(next);
}

void TileMapView::setBearing(double bearing) {
    if (!std::isfinite(bearing)) return;
    MapCamera next = _camera;
    next.bearing = MapCamera::normalizeBearing(bearing);
    applyCamera(next);
}

void TileMapView::moveTo(double latitude, double longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return;
    MapCamera next = _camera;
    next.center = {std::clamp(latitude, -WebMercator::kMaxLatitude, WebMercator::kMaxLatitude),
                   WebMercator::normalizeLongitude(longitude)};
    applyCamera(next);
}

// Changes the zoom while the place under `point` stays under it: the place is read with the old
// zoom, then the camera is shifted until it lies at `point` again. At a zoom limit the clamped
// value equals the present one and nothing moves.
void TileMapView::zoomAround(const QPointF& point, double zoom) {
    if (!std::isfinite(zoom)) return;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == _camera.zoom) return;
    MapCamera next = camera();
    const MapPosition anchor = next.positionAt(point);
    next.zoom = zoom;
    next.place(anchor, point);
    applyCamera(next);
}

void TileMapView::turnAround(const QPointF& point, double bearing) {
    if (!std::isfinite(bearing)) return;
    bearing = MapCamera::normalizeBearing(bearing);
    if (bearing == _camera.bearing) return;
    // As in `zoomAround`, the anchor has to be read before the bearing changes; afterwards `point`
    // would name another place.
    MapCamera next = camera();
    const MapPosition anchor = next.positionAt(point);
    next.bearing = bearing;
    next.place(anchor, point);
    applyCamera(next);
}

void TileMapView::panBy(const QPointF& delta) {
    if (delta.isNull()) return;
    MapCamera next = _camera;
    next.panBy(delta);
    applyCamera(next);
}

QPointF TileMapView::pointOf(const MapPosition& position) const { return camera().pointOf(position); }

MapPosition TileMapView::positionAt(const QPointF& point) const { return camera().positionAt(point); }

// Run after each change that can bring other tiles into view. Changes to the track or markers skip
// it and only repaint.
void TileMapView::viewChanged() {
    requestTiles();
    update();
}

// --- Tiles ---

void TileMapView::setTileUrlTemplate(const QString& urlTemplate) {
    if (urlTemplate == _tileUrlTemplate) return;
    // The list is emptied before the first abort, so the finished handlers this sets off find no
    // entry and record no failure for the new source.
    _tileUrlTemplate = urlTemplate;
    // Another source: what failed or loads from the old one says nothing of the new.
    for (const auto& reply : std::exchange(_loading, {}))
        dropRequest(reply);
    _failed.clear();
    _arrived.clear();
    Q_EMIT tileSourceChanged();
    viewChanged();
    // `requestTiles` returns early for a hidden or unfinished map, so the notice for the new
    // template is brought up to date here as well.
    updateTilesUnavailable();
}

void TileMapView::setUserAgent(const QString& userAgent) {
    // An unusable value is replaced by the default, not by the one set before. Tiles already
    // loaded or on their way are left alone; the new value goes out with later requests.
    const QString value = TileMapSettings::isUsableUserAgent(userAgent) ? userAgent : TileMapSettings::kDefaultUserAgent;
    if (value == _userAgent) return;
    _userAgent = value;
    Q_EMIT tileSourceChanged();
}

void TileMapView::setTileCache(TileCache* cache) {
    // Null brings back the cache shared by the process.
    _cache = cache;
    viewChanged();
}

TileCache& TileMapView::cache() const { return _cache ? *_cache : TileCache::shared(); }

int TileMapView::tileZoom() const {
    // The nearest whole level supplies the tiles, and `tileGrid` scales them to the exact zoom.
    // Within the native range, zoom 12.4 uses level 12 enlarged about 1.32 times, and 12.6 uses
    // level 13 shrunk to about 0.76. Past the range the end level is scaled further.
    return std::clamp(static_cast<int>(std::lround(_camera.zoom)), kMinNativeZoom, kMaxNativeZoom);
}

// Works out which tiles can touch the view, in pixels of the world at the present zoom with north
// up. Columns may be negative or reach past `count`, because the world repeats sideways; callers
// wrap them. Rows are cut to the world, which ends at the top and bottom.
TileMapView::TileGrid TileMapView::tileGrid() const {
    TileGrid grid;
    if (width() <= 0 || height() <= 0) return grid;
    grid.z = tileZoom();
    grid.count = 1 << grid.z;
    const double scale = std::exp2(_camera.zoom - grid.z);
    grid.tileSize = WebMercator::kTileSize * scale;
    const QPointF middle = WebMercator::project(_camera.center, grid.z) * scale;
    grid.topLeft = middle - QPointF(width() / 2, height() / 2);
    // A turned view reaches further along the world's axes than its own width and height.
    const QSizeF reach = camera().halfReach();
    grid.firstColumn = static_cast<int>(std::floor((middle.x() - reach.width()) / grid.tileSize));
    // The tiny step back keeps an edge that falls exactly on a tile border from adding a column:
    // with tiles of 256, a right edge at 1024 ends in column 3, not 4.
    grid.lastColumn = static_cast<int>(std::floor((middle.x() + reach.width() - 1e-9) / grid.tileSize));
    grid.firstRow = std::max(0, static_cast<int>(std::floor((middle.y() - reach.height()) / grid.tileSize)));
    grid.lastRow = std::min(grid.count - 1,
                            static_cast<int>(std::floor((middle.y() + reach.height() - 1e-9) / grid.tileSize)));
    return grid;
}

bool TileMapView::tileInView(const TileGrid& grid, int column, int row) const {
    if (_camera.bearing == 0) return true;  // the grid is the view
    // The square's corners as offsets from the middle along the view's own
    // axes; the square misses the view when all of them lie beyond one edge.
    const MapCamera view = camera();
    // Adding half the size to the top left gives back the middle of the view, about which the map
    // turns.
    const QPointF origin = grid.topLeft + QPointF(width() / 2, height() / 2);
    // The bounds start inside out, so the first corner sets all four.
    double left = std::numeric_limits<double>::max(), right = std::numeric_limits<double>::lowest();
    double top = left, bottom = right;
    for (const QPointF corner : {QPointF(column, row), QPointF(column + 1, row), QPointF(column, row + 1), QPointF(column + 1, row + 1)}) {
        const QPointF at = view.toView(corner * grid.tileSize - origin);
        left = std::min(left, at.x());
        right = std::max(right, at.x());
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y());
    }
    // Touching an edge does not count as being in view.
    return right > -width() / 2 && left < width() / 2 && bottom > -height() / 2 && top < height() / 2;
}

// Lists each tile once, row by row. When zoomed far out the world can appear several times: at
// level 1, columns -1 to 2 wrap to 1, 0, 1, 0, which leaves two tiles per row.
QList<TileKey> TileMapView::visibleTiles() const {
    QList<TileKey> tiles;
    const TileGrid grid = tileGrid();
    for (int row = grid.firstRow; row <= grid.lastRow; ++row)
        for (int column = grid.firstColumn; column <= grid.lastColumn; ++column) {
            if (!tileInView(grid, column, row)) continue;
            const TileKey key{grid.z, wrapColumn(column, grid.count), row};
            if (!tiles.contains(key)) tiles.append(key);
        }
    return tiles;
}

QString TileMapView::tileSourceProblem() const { return TileMapSettings::tileUrlTemplateProblem(_tileUrlTemplate); }

// Gives an empty address when the template cannot be used, which callers take as a tile that is
// neither requested nor drawn. The text of the address is also the key in the tile cache.
QUrl TileMapView::tileUrl(const TileKey& key) const {
    if (!TileMapSettings::isUsableTileUrlTemplate(_tileUrlTemplate)) return {};
    QString url = _tileUrlTemplate;
    url.replace(QStringLiteral("{z}"), QString::number(key.z))
        .replace(QStringLiteral("{x}"), QString::number(key.x))
        .replace(QStringLiteral("{y}"), QString::number(key.y));
    return QUrl(url, QUrl::StrictMode);
}

// The map's own marks are asked before the cache, so a tile marked as failed is reported so even
// if another map has put it into the shared cache.
TileMapView::TileState TileMapView::tileState(const TileKey& key) const {
    if (_loading.contains(key)) return TileState::Loading;
    if (_failed.contains(key)) return TileState::Failed;
    const QUrl url = tileUrl(key);
    if (!url.isEmpty() && cache().contains(url.toString())) return TileState::Loaded;
    return TileState::None;
}

// Makes the running requests match the view: those for tiles out of view are dropped, then the
// tiles neither cached, loading nor failed are asked for. A failed tile is not tried again here. A
// map that is hidden, empty or unfinished asks for nothing; becoming visible, resizing or
// completing calls this again.
void TileMapView::requestTiles() {
    if (!isComponentComplete() || !isVisible() || width() <= 0 || height() <= 0) return;
    QList<TileKey> visible = visibleTiles();

    // Requests for tiles that left the view are dropped; they may be asked for again.
    for (auto it = _loading.begin(); it != _loading.end();) {
        if (visible.contains(it.key())) {
            ++it;
            continue;
        }
        // The entry is erased before the abort. The finished handler runs inside the abort and
        // would otherwise remove the same entry while this loop stands on it.
        QPointer<QNetworkReply> reply = it.value();
        it = _loading.erase(it);
        dropRequest(reply);
    }

    // The middle first: it is what the user looks at.
    const double middleColumn = (WebMercator::project(_camera.center, tileZoom()).x() / WebMercator::kTileSize);
    const double middleRow = (WebMercator::project(_camera.center, tileZoom()).y() / WebMercator::kTileSize);
    std::stable_sort(visible.begin(), visible.end(), [&](const TileKey& a, const TileKey& b) {
        const auto distance = [&](const TileKey& k) {
            // Half a tile is added to measure from a tile's centre: column 5 spans 5 to 6 and
            // counts as 5.5.
            return std::hypot(k.x + 0.5 - middleColumn, k.y + 0.5 - middleRow);
        };
        return distance(a) < distance(b);
    });
    for (const TileKey& key : visible) {
        if (_loading.contains(key) || _failed.contains(key)) continue;
        const QUrl url = tileUrl(key);
        if (url.isEmpty() || cache().contains(url.toString())) continue;
        startRequest(key, url);
    }
    updateTilesUnavailable();
}

void TileMapView::startRequest(const TileKey& key, const QUrl& url) {
    // Made with the first request, so a map filled from the cache alone never creates one.
    if (!_network) _network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // The value has been checked to be printable ASCII, so nothing is lost in the conversion to
    // Latin-1.
    request.setRawHeader(QByteArrayLiteral("User-Agent"), _userAgent.toLatin1());
    // A transfer that stalls ends with an error, which marks the tile as failed instead of leaving
    // it in `_loading` for good.
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = _network->get(request);
    _loading.insert(key, reply);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, key](qint64 received, qint64 total) {
        // The total is -1 while the server has not told the length, so the bytes received are
        // checked as well.
        if (received <= kMaxTileBytes && total <= kMaxTileBytes) return;
        if (_loading.value(key) != reply) return;
        // Taken out before the abort, so `onReplyFinished` sees a reply it no longer knows and
        // does not report the tile a second time.
        _loading.remove(key);
        _failed.insert(key);
        reply->abort();
        Q_EMIT tileFinished(key.z, key.x, key.y, false);
        updateTilesUnavailable();
        update();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { onReplyFinished(reply, key); });
}

// Ends a request: either the tile goes into the cache or its key goes into `_failed`. Anything
// short of a decoded picture counts as failure, be it a network error, a status outside 200 to
// 299, too many bytes or a picture too large. Listeners hear of it only after the marks are set.
void TileMapView::onReplyFinished(QNetworkReply* reply, const TileKey& key) {
    // Deleted later because this runs inside the reply's own signal; it comes before the early
    // return so that dropped replies are freed too.
    reply->deleteLater();
    if (_loading.value(key) != reply) return;  // dropped, or answered for another source
    _loading.remove(key);

    QImage tile;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        QBuffer body;
        // One byte more than allowed is asked for, so that a body over the limit shows by its size
        // without being read whole.
        body.setData(reply->read(kMaxTileBytes + 1));
        if (body.size() <= kMaxTileBytes && body.open(QIODevice::ReadOnly)) {
            QImageReader reader(&body);
            // The size comes from the picture's header, so an oversized picture is refused before
            // memory for its pixels is taken. A format that does not tell its size up front is
            // refused too.
            const QSize size = reader.size();
            if (size.isValid() && size.width() <= kMaxTileEdge && size.height() <= kMaxTileEdge) tile = reader.read();
        }
    }
    if (tile.isNull()) {
        _failed.insert(key);
    } else {
        // Stored under the address that was requested, not the one a redirect led to, because
        // `drawTile` looks it up by the address from `tileUrl`.
        cache().insert(reply->request().url().toString(), tile.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // Starts the fade-in. Tiles found in the cache have no such entry and are drawn at full
        // strength at once.
        _arrived[key].start();
    }
    Q_EMIT tileFinished(key.z, key.x, key.y, !tile.isNull());
    updateTilesUnavailable();
    update();
}

// The tiles count as unavailable when the template cannot be used, or when at least one visible
// tile failed and none is loaded. One failed and three still loading therefore gives true, which
// turns false once one of them loads. Tiles that are merely loading do not suffice.
void TileMapView::updateTilesUnavailable() {
    bool unavailable = !TileMapSettings::isUsableTileUrlTemplate(_tileUrlTemplate);
    if (!unavailable) {
        bool anyFailed = false;
        bool anyLoaded = false;
        for (const TileKey& key : visibleTiles()) {
            const TileState state = tileState(key);
            anyFailed = anyFailed || state == TileState::Failed;
            anyLoaded = anyLoaded || state == TileState::Loaded;
        }
        unavailable = anyFailed && !anyLoaded;
    }
    if (unavailable == _tilesUnavailable) return;
    _tilesUnavailable = unavailable;
    Q_EMIT tilesUnavailableChanged();
}

// --- Pins ---

void TileMapView::setMarkerList(const QVariantList& list) {
    // Entries without a usable position are left out, so the list read back can be shorter than
    // the one set.
    std::vector<MapMarker> markers;
    markers.reserve(list.size());
    for (const QVariant& entry : list) {
        const QVariantMap map = entry.toMap();
        bool latitudeOk = false;
        bool longitudeOk = false;
        MapMarker marker;
        marker.position.latitude = map.value(QStringLiteral("latitude")).toDouble(&latitudeOk);
        marker.position.longitude = map.value(QStringLiteral("longitude")).toDouble(&longitudeOk);
        if (!latitudeOk || !longitudeOk || !std::isfinite(marker.position.latitude) ||
            !std::isfinite(marker.position.longitude) || std::abs(marker.position.latitude) > 90 ||
            std::abs(marker.position.longitude) > 180)
            continue;
        const QVariant size = map.value(QStringLiteral("size"));
        // A size that is present but not a number reads as 0 and becomes 1; a missing one keeps
        // the marker's default.
        if (size.isValid()) marker.size = std::clamp(size.toInt(), 1, kMarkerBoxSize * 4);
        const QVariant color = map.value(QStringLiteral("color"));
        QColor c = color.value<QColor>();
        // What does not give a colour directly is read as a colour name or code. If that fails
        // too, the marker keeps its default colour.
        if (!c.isValid()) c = QColor(color.toString());
        if (c.isValid()) marker.color = c;
        marker.ring = map.value(QStringLiteral("ring")).toBool();
        markers.push_back(marker);
    }
    setMarkers(std::move(markers));
}

// Uses the same keys as `setMarkerList` reads, so the result can be set again.
QVariantList TileMapView::markerList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(_markers.size()));
    for (const MapMarker& m : _markers)
        list.append(QVariantMap{{QStringLiteral("latitude"), m.position.latitude},
                                {QStringLiteral("longitude"), m.position.longitude},
                                {QStringLiteral("size"), m.size},
                                {QStringLiteral("color"), m.color},
                                {QStringLiteral("ring"), m.ring}});
    return list;
}

QVariantList TileMapView::trackList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(_track.size()));
    for (const MapPosition& p : _track)
        list.append(QVariantMap{{QStringLiteral("latitude"), p.latitude}, {QStringLiteral("longitude"), p.longitude}});
    return list;
}

void TileMapView::setTrackList(const QVariantList& positions) {
    std::vector<MapPosition> track;
    track.reserve(positions.size());
    for (const QVariant& entry : positions) {
        const QVariantMap map = entry.toMap();
        bool latitudeOk = false;
        bool longitudeOk = false;
        const MapPosition p{map.value(QStringLiteral("latitude")).toDouble(&latitudeOk),
                            map.value(QStringLiteral("longitude")).toDouble(&longitudeOk)};
        // A point left out here leaves no gap in the track: the line joins its neighbours
        // directly.
        if (!latitudeOk || !longitudeOk || !std::isfinite(p.latitude) || !std::isfinite(p.longitude) ||
            std::abs(p.latitude) > 90 || std::abs(p.longitude) > 180)
            continue;
        track.push_back(p);
    }
    setTrack(std::move(track));
}

void TileMapView::setTrack(std::vector<MapPosition> positions) {
    _track = std::move(positions);
    Q_EMIT trackChanged();
    update();
}

void TileMapView::setTrackColor(const QColor& color) {
    if (_trackColor == color) return;
    _trackColor = color;
    Q_EMIT trackChanged();
    update();
}

void TileMapView::setTrackWidth(double width) {
    if (_trackWidth == width) return;
    _trackWidth = width;
    Q_EMIT trackChanged();
    update();
}

void TileMapView::fitTrack(double margin, double maxZoom, double singleZoom) {
    fitPositions(_track, margin, maxZoom, singleZoom);
}

// Moves and zooms so that the positions fill the view less `margin` on each side, keeping the
// bearing. `maxZoom` must not be below `kMinZoom`, as `std::clamp` needs its bounds in order.
void TileMapView::fitPositions(const std::vector<MapPosition>& positions, double margin, double maxZoom, double singleZoom) {
    if (positions.empty()) return;
    // One position has no extent to derive a zoom from, so the caller's `singleZoom` is used.
    if (positions.size() == 1) {
        setZoom(singleZoom);
        moveTo(positions.front());
        return;
    }
    // The bounds at zoom 0, in world pixels along the view's axes (the view may be turned).
    const MapCamera view = camera();
    double left = std::numeric_limits<double>::max(), right = std::numeric_limits<double>::lowest();
    double top = left, bottom = right;
    for (const MapPosition& p : positions) {
        const QPointF at = view.toView(WebMercator::project(p, 0));
        left = std::min(left, at.x());
        right = std::max(right, at.x());
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y());
    }
    // Positions on one spot or in a straight line along an axis have no extent there. The tiny
    // minimum avoids dividing by zero and gives a huge zoom, which the other axis or `maxZoom`
    // then limits.
    const double spanX = std::max(right - left, 1e-12);
    const double spanY = std::max(bottom - top, 1e-12);
    // At least one pixel of room is assumed, so margins wider than the view still leave a valid
    // logarithm.
    const double roomX = std::max(width() - 2 * margin, 1.0);
    const double roomY = std::max(height() - 2 * margin, 1.0);
    // Each zoom level doubles the extent, so the logarithm of room by span is the level at which
    // it just fits. A span of 2 in a room of 512 allows level 8, a span of 4 only level 7; the
    // smaller one fits both ways.
    const double zoom = std::clamp(std::min(std::log2(roomX / spanX), std::log2(roomY / spanY)), kMinZoom, maxZoom);
    setZoom(zoom);
    // The middle of the bounds lies along the turned axes, so it is turned back to the world's
    // before it becomes a position.
    moveTo(WebMercator::unproject(view.toWorld(QPointF((left + right) / 2, (top + bottom) / 2)), 0));
}

void TileMapView::setMarkers(std::vector<MapMarker> markers) {
    _markers = std::move(markers);
    Q_EMIT markersChanged();
    update();
}

void TileMapView::setInteractive(bool on) {
    if (on == _interactive) return;
    _interactive = on;
    setAcceptedMouseButtons(on ? Qt::LeftButton | Qt::RightButton : Qt::NoButton);
    setAcceptTouchEvents(on);
    // A drag or touch under way ends here; moves that still arrive find no start and are ignored.
    _dragFrom.reset();
    _touch.reset();
    Q_EMIT interactiveChanged();
}

// Returns a pin picture, drawn once for each size, colour and pixel ratio and then reused by later
// paints.
QImage TileMapView::pinImage(int size, const QColor& color, qreal devicePixelRatio) {
    const QString key = QStringLiteral("%1/%2/%3").arg(size).arg(color.rgba()).arg(devicePixelRatio);
    auto found = _pins.constFind(key);
    if (found != _pins.constEnd()) return *found;
    // Keeps the store small by starting over instead of dropping single pins; it never holds more
    // than 65.
    if (_pins.size() > 64) _pins.clear();

    // The picture has real screen pixels, while the drawing below stays in units of `size`: a pin
    // of 24 at ratio 1.5 is 36 pixels wide.
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Looked up once for the process, so all maps draw their pins the same way from then on.
    static const bool fontHasPin = VlmIcons::ensureFontLoaded() && VlmIcons::hasGlyph(static_cast<int>(kPinGlyph));
    if (fontHasPin) {
        QFont font(VlmIcons::fontFamily());
        font.setPixelSize(size);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(&kPinGlyph, 1));
    } else {
        drawPinPath(p, size, color);
    }
    // The painter has to let go of the picture before it is copied into the store.
    p.end();
    _pins.insert(key, image);
    return image;
}

// --- Drawing ---

void TileMapView::drawTile(QPainter* painter, const TileKey& key, const QRectF& target, bool& fading) {
    const QUrl url = tileUrl(key);
    if (url.isEmpty()) return;
    const QImage tile = cache().find(url.toString());
    if (!tile.isNull()) {
        double opacity = 1;
        auto arrived = _arrived.find(key);
        if (arrived != _arrived.end()) {
            const qint64 elapsed = arrived->elapsed();
            if (elapsed >= kFadeInMs) {
                _arrived.erase(arrived);
            } else {
                // The strength grows evenly with time: a quarter of the way through `kFadeInMs` it
                // is 0.25.
                opacity = static_cast<double>(elapsed) / kFadeInMs;
                fading = true;
            }
        }
        if (opacity < 1) drawStandIn(painter, key, target);
        painter->setOpacity(opacity);
        painter->drawImage(target, tile);
        painter->setOpacity(1);
        return;
    }
    drawStandIn(painter, key, target);
}

// While a tile is missing (or fading in), a coarser one already at hand stands in for it, enlarged.
void TileMapView::drawStandIn(QPainter* painter, const TileKey& key, const QRectF& target) {
    for (int up = 1; up <= kStandInLevels && key.z - up >= 0; ++up) {
        // Each level up halves column and row. From column 13, row 6, two levels up is column 3,
        // row 1.
        const TileKey parent{key.z - up, key.x >> up, key.y >> up};
        const QImage coarse = cache().find(tileUrl(parent).toString());
        if (coarse.isNull()) continue;
        const int parts = 1 << up;
        const double w = static_cast<double>(coarse.width()) / parts;
        const double h = static_cast<double>(coarse.height()) / parts;
        // The part of the coarse tile that covers this one. In the example it is the second of
        // four columns and the third of four rows, so in a picture of 256 the source starts at
        // (64, 128) and is 64 wide and high.
        const QRectF source((key.x - (parent.x << up)) * w, (key.y - (parent.y << up)) * h, w, h);
        painter->drawImage(target, coarse, source);
        return;
    }
}

// Paints from bottom to top: background, grid lines with tiles, track, then markers in list order.
// Nothing is requested here; only what the cache holds is shown.
void TileMapView::paint(QPainter* painter) {
    const QRectF bounds(0, 0, width(), height());
    painter->fillRect(bounds, kBackground);
    if (width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const TileGrid grid = tileGrid();
    const double bearing = _camera.bearing;
    const QPointF middle(width() / 2, height() / 2);
    bool fading = false;
    painter->save();
    if (bearing != 0) {
        // The tiles are laid out as at north up, and the whole grid turns about the middle.
        painter->translate(middle);
        // The painter turns clockwise for positive angles, so a bearing of 90 turns the grid a
        // quarter anticlockwise and brings east to the top.
        painter->rotate(-bearing);
        painter->translate(-middle);
    }
    painter->setPen(QPen(kGridLine, 1));
    for (int row = grid.firstRow; row <= grid.lastRow; ++row) {
        for (int column = grid.firstColumn; column <= grid.lastColumn; ++column) {
            if (!tileInView(grid, column, row)) continue;
            // The place comes from the unwrapped column, while the key below uses the wrapped one,
            // so a repeated world draws the same tile at several places.
            const QRectF target = snapped(column * grid.tileSize - grid.topLeft.x(),
                                          row * grid.tileSize - grid.topLeft.y(), grid.tileSize);
            // A one-pixel outline falls just outside the right and bottom of its rectangle, hence
            // the smaller one. The tile is drawn over it, so the lines show only where no picture
            // covers them.
            painter->drawRect(target.adjusted(0, 0, -1, -1));
            // Turned, the smoothed edges of neighbours would let a faint seam through: they overlap a little.
            const QRectF cover = bearing == 0 ? target : target.adjusted(-kTurnedTileOverlap, -kTurnedTileOverlap,
                                                                           kTurnedTileOverlap, kTurnedTileOverlap);
            drawTile(painter, TileKey{grid.z, wrapColumn(column, grid.count), row}, cover, fading);
        }
    }
    // The turn has to end before the track and the pins: `pointOf` already accounts for the
    // bearing, and they would otherwise be turned twice.
    painter->restore();
    if (fading && !_fadeTimer.isActive()) _fadeTimer.start();

    if (_track.size() >= 2) {
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(_track.size()));
        for (const MapPosition& p : _track) line.append(pointOf(p));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(_trackColor, _trackWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPolyline(line);
        painter->restore();
    }

    // Outside a window, the surface painted on supplies the ratio.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : painter->device()->devicePixelRatioF();
    // A pin whose middle lies a little outside the view can still reach into it, so the test area
    // is wider by `kMarkerBoxSize` on each side.
    const QRectF reach = bounds.adjusted(-kMarkerBoxSize, -kMarkerBoxSize, kMarkerBoxSize, kMarkerBoxSize);
    for (const MapMarker& marker : _markers) {
        const QPointF at = pointOf(marker.position);
        if (!reach.contains(at)) continue;
        if (marker.ring) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const double r = marker.size / 2.0;
            painter->setBrush(Qt::white);
            painter->setPen(QPen(marker.color, std::max(2.0, marker.size / 6.0)));
            painter->drawEllipse(at, r * 0.7, r * 0.7);
            painter->restore();
            continue;
        }
        const QImage pin = pinImage(marker.size, marker.color, ratio);
        // The box is centred on zero, so that it can be moved to the marker's point or turned
        // about it.
        const QRectF box(-marker.size / 2.0, -marker.size / 2.0, marker.size, marker.size);
        if (bearing == 0) {
            painter->drawImage(box.translated(at), pin);
            continue;
        }
        // A pin turns with the map about the middle of its box.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(at);
        painter->rotate(-bearing);
        painter->drawImage(box, pin);
        painter->restore();
    }
}

// --- Life and input ---

void TileMapView::componentComplete() {
    // The base class comes first: `requestTiles` does nothing until the item counts as complete.
    QQuickPaintedItem::componentComplete();
    viewChanged();
}

void TileMapView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Moving the item within its parent shows the same tiles, so only a new size counts.
    if (newGeometry.size() != oldGeometry.size()) viewChanged();
}

void TileMapView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // While hidden the map asked for no tiles, so it catches up on what changed in the meantime.
    if (change == ItemVisibleHasChanged && value.boolValue) viewChanged();
}

void TileMapView::mousePressEvent(QMouseEvent* event) {
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // An ignored press goes on to the items beneath the map.
    if (!_interactive || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        event->ignore();
        return;
    }
    // The right button turns, and so does any accepted button with Shift; the choice holds until
    // the next press, even if Shift is let go.
    _drag = event->button() == Qt::RightButton || shift ? Drag::Turn : Drag::Pan;
    _dragFrom = event->position();
    // A list or pane that scrolls around the map leaves the drag to it.
    setKeepMouseGrab(true);
    // Takes the focus so that the arrow and zoom keys reach the map after a click.
    forceActiveFocus(Qt::MouseFocusReason);
    event->accept();
}

void TileMapView::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragFrom) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    if (_drag == Drag::Pan) {
        // Only the step since the last move is applied, so the start moves along with the pointer.
        panBy(at - *_dragFrom);
        _dragFrom = at;
    } else {
        // The map turns as far about the middle as the pointer went round it.
        const QPointF middle(width() / 2, height() / 2);
        const QPointF from = *_dragFrom - middle;
        const QPointF to = at - middle;
        // Close to the middle a tiny move is a large change of angle, so such points are passed
        // over. The last start is kept, and the turn goes on from it once the pointer is far
        // enough out again.
        if (std::hypot(to.x(), to.y()) >= kMinTurnRadius) {
            if (std::hypot(from.x(), from.y()) >= kMinTurnRadius) {
                // With y pointing down, angles grow clockwise. From (100, 0) to (0, 100) is 90
                // degrees, so the bearing falls by 90 and the map turns clockwise with the
                // pointer. Crossing the left side makes the difference jump by 360 degrees, which
                // is the same direction.
                const double turned = (std::atan2(to.y(), to.x()) - std::atan2(from.y(), from.x())) * 180.0 / std::numbers::pi;
                setBearing(_camera.bearing - turned);
            }
            _dragFrom = at;
        }
    }
    event->accept();
}

void TileMapView::mouseReleaseEvent(QMouseEvent* event) {
    _dragFrom.reset();
    setKeepMouseGrab(false);
    event->accept();
}

// The grab was taken away, so no release will follow; the drag is ended here instead.
void TileMapView::mouseUngrabEvent() {
    _dragFrom.reset();
    setKeepMouseGrab(false);
}

void TileMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!_interactive || event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    zoomAround(event->position(), _camera.zoom + kDoubleClickZoomStep);
    event->accept();
}

void TileMapView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units; finer devices send parts of it, so 30 zooms by a quarter
    // step. Purely sideways scrolling gives 0 and is passed on to what lies around the map.
    const double notches = event->angleDelta().y() / 120.0;
    if (!_interactive || notches == 0) {
        event->ignore();
        return;
    }
    zoomAround(event->position(), _camera.zoom + notches * kWheelZoomStep);
    event->accept();
}

void TileMapView::touchEvent(QTouchEvent* event) {
    if (!_interactive) {
        event->ignore();
        return;
    }
    if (event->type() == QEvent::TouchCancel) {
        // A cancelled touch gets no ordinary end, so the gesture is forgotten and the grab
        // released here.
        _touch.reset();
        setKeepTouchGrab(false);
        event->accept();
        return;
    }
    // The fingers stay with the map while they are down, whatever scrolls around it.
    setKeepTouchGrab(event->type() != QEvent::TouchEnd);
    const MapTouch::Outcome outcome = _touch.follow(*event, camera(), kMinZoom, kMaxZoom);
    // Applied before the double tap, because `zoomAround` starts from the stored camera.
    if (outcome.camera) applyCamera(*outcome.camera);
    if (outcome.doubleTap) zoomAround(*outcome.doubleTap, _camera.zoom + kDoubleClickZoomStep);
    event->accept();
}

void TileMapView::touchUngrabEvent() {
    _touch.reset();
    setKeepTouchGrab(false);
}

void TileMapView::keyPressEvent(QKeyEvent* event) {
    if (!_interactive) {
        event->ignore();
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const QPointF middle(width() / 2, height() / 2);
    switch (event->key()) {
    case Qt::Key_Left:
        // Shift turns the map anticlockwise; the arrow alone shows more of what lies left.
        shift ? setBearing(_camera.bearing + kKeyTurnStep) : panBy(QPointF(kKeyPanStep, 0));
        break;
    case Qt::Key_Right:
        shift ? setBearing(_camera.bearing - kKeyTurnStep) : panBy(QPointF(-kKeyPanStep, 0));
        break;
    case Qt::Key_Up:
        panBy(QPointF(0, kKeyPanStep));
        break;
    case Qt::Key_Down:
        panBy(QPointF(0, -kKeyPanStep));
        break;
    case Qt::Key_Plus:
    // On many keyboards plus shares its key with the equals sign, so zooming in works without
    // Shift.
    case Qt::Key_Equal:
        zoomAround(middle, _camera.zoom + kKeyZoomStep);
        break;
    case Qt::Key_Minus:
        zoomAround(middle, _camera.zoom - kKeyZoomStep);
        break;
    case Qt::Key_N:
        northUp();
        break;
    default:
        // Unused keys go on to the parent items.
        event->ignore();
        return;
    }
    event->accept();
}

bool TileMapView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture && _interactive) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // The value is the relative change of scale since the last event, and a zoom level is
            // a doubling: 0.1 adds log2(1.1), about 0.14 levels. The lower bound keeps the
            // logarithm defined for values of -1 and below.
            zoomAround(gesture->position(), _camera.zoom + std::log2(std::max(0.01, 1.0 + gesture->value())));
            return true;
        case Qt::RotateNativeGesture:
            // Degrees clockwise since the last event: the map turns with the fingers.
            turnAround(gesture->position(), _camera.bearing - gesture->value());
            return true;
        default:
            break;
        }
    }
    // Other gestures, and all gestures while the map is not interactive, take the usual path.
    return QQuickPaintedItem::event(event);
}
