#pragma once

#include "app/common/utils/map_position.h"
#include "app/widgets/map_camera.h"
#include "app/widgets/map_touch.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class TileCache;

// One tile of the slippy-map grid.
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;

    bool operator==(const TileKey&) const = default;
};
size_t qHash(const TileKey& key, size_t seed = 0) noexcept;

// A pin on the map: a box of kMarkerBoxSize centred on the position with a
// location-pin icon of `size` pixels in `color` inside it.
struct MapMarker {
    MapPosition position;
    int size = 24;
    QColor color = Qt::black;
    // A ring of that size in place of the pin.
    bool ring = false;
};

// A raster map in spherical Web Mercator: 256-pixel tiles from a "{z}/{x}/{y}"
// address template, loaded over HTTP(S) with the "User-Agent" of the
// settings, drawn at any zoom from 0 (tiles of zoom 19 are scaled beyond
// it), with pins on top. The map turns: at a bearing other than 0 the
// tiles, the track and the pins turn with it about the middle of the view.
//
// Dragging pans, the wheel and a double click zoom around the pointer; a
// drag with the right button (or with Shift held) turns the map about the
// middle of the view, as a dial turns under the hand. On a touch screen one
// finger pans, a double tap zooms in and two fingers zoom and turn the map
// about the point between them; a touchpad's pinch and rotate gestures zoom
// and turn it about the pointer. With the keyboard focus the arrow keys pan,
// Shift with the left or right arrow turns the map, "+" and "-" zoom and "N"
// turns north up again (as `northUp` does).
//
// Tiles come from the process-wide TileCache. A tile that cannot be loaded
// stays empty and is not asked for again by this map; while every visible
// tile that has an answer failed, `tilesUnavailable` is true, and the pins
// are drawn on the empty grid all the same.
class TileMapView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double centerLatitude READ centerLatitude NOTIFY centerChanged)
    Q_PROPERTY(double centerLongitude READ centerLongitude NOTIFY centerChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // The compass direction that points up the view, in degrees clockwise
    // from north, 0 ≤ bearing < 360.
    Q_PROPERTY(double bearing READ bearing WRITE setBearing NOTIFY bearingChanged)
    Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate WRITE setTileUrlTemplate NOTIFY tileSourceChanged)
    Q_PROPERTY(QString userAgent READ userAgent WRITE setUserAgent NOTIFY tileSourceChanged)
    Q_PROPERTY(QVariantList markers READ markerList WRITE setMarkerList NOTIFY markersChanged)
    Q_PROPERTY(int markerCount READ markerCount NOTIFY markersChanged)
    Q_PROPERTY(bool tilesUnavailable READ tilesUnavailable NOTIFY tilesUnavailableChanged)
    Q_PROPERTY(QString tileSourceProblem READ tileSourceProblem NOTIFY tileSourceChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    // A line through positions, each entry a map with "latitude" and
    // "longitude", drawn under the pins.
    Q_PROPERTY(QVariantList track READ trackList WRITE setTrackList NOTIFY trackChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackChanged)
    Q_PROPERTY(double trackWidth READ trackWidth WRITE setTrackWidth NOTIFY trackChanged)

public:
    enum class TileState { None, Loading, Loaded, Failed };

    static constexpr double kMinZoom = 0;
    // Far beyond any tile's detail; it keeps the world's pixel coordinates
    // within what a double holds exactly.
    static constexpr double kMaxZoom = 30;
    static constexpr int kMinNativeZoom = 0;
    static constexpr int kMaxNativeZoom = 19;
    static constexpr double kInitialZoom = 18;
    static constexpr int kMarkerBoxSize = 30;
    static constexpr int kFadeInMs = 100;
    // Zoom steps of one wheel notch and of a double click.
    static constexpr double kWheelZoomStep = 0.5;
    static constexpr double kDoubleClickZoomStep = 1;
    // What one key press does: pan by so many pixels, turn by so many
    // degrees, zoom by so many steps.
    static constexpr double kKeyPanStep = 80;
    static constexpr double kKeyTurnStep = 15;
    static constexpr double kKeyZoomStep = 1;
    // A turning drag this close to the middle of the view turns nothing: the
    // angle there jumps with every pixel.
    static constexpr double kMinTurnRadius = 16;
    // An answer may not take longer than this; it then counts as failed.
    static constexpr int kTransferTimeoutMs = 20'000;
    // Larger answers are no tile.
    static constexpr qint64 kMaxTileBytes = 2 * 1024 * 1024;

    explicit TileMapView(QQuickItem* parent = nullptr);
    ~TileMapView() override;

    // --- The view ---
    MapPosition center() const { return _camera.center; }
    double centerLatitude() const { return _camera.center.latitude; }
    double centerLongitude() const { return _camera.center.longitude; }
    double zoom() const { return _camera.zoom; }
    // Clamped to kMinZoom…kMaxZoom; the centre stays.
    void setZoom(double zoom);
    double bearing() const { return _camera.bearing; }
    // Turns the map about its centre; any angle is brought into 0…360.
    void setBearing(double bearing);
    // Turns the map to `bearing` keeping the place under `point` (item coordinates) where it is.
    Q_INVOKABLE void turnAround(const QPointF& point, double bearing);
    // Turns north up again.
    Q_INVOKABLE void northUp() { setBearing(0); }
    // The camera over the item's size now.
    MapCamera camera() const;
    // Moves the centre; the zoom stays.
    Q_INVOKABLE void moveTo(double latitude, double longitude);
    void moveTo(const MapPosition& position) { moveTo(position.latitude, position.longitude); }
    // Zooms to `zoom` keeping the place under `point` (item coordinates) where it is.
    Q_INVOKABLE void zoomAround(const QPointF& point, double zoom);
    // Pans by `delta` item pixels, as a drag by that much does (at any bearing).
    Q_INVOKABLE void panBy(const QPointF& delta);

    // Where `position` is drawn in item coordinates (the world copy nearest the centre).
    QPointF pointOf(const MapPosition& position) const;
    // The position drawn at item point `point`.
    MapPosition positionAt(const QPointF& point) const;

    // --- Tiles ---
    QString tileUrlTemplate() const { return _tileUrlTemplate; }
    void setTileUrlTemplate(const QString& urlTemplate);
    QString userAgent() const { return _userAgent; }
    void setUserAgent(const QString& userAgent);
    // The zoom of the tiles drawn: the view's zoom rounded, within 0…19.
    int tileZoom() const;
    // The tiles that cover the view, row by row; columns wrap around the world.
    QList<TileKey> visibleTiles() const;
    // The address of a tile; empty when the template is not usable.
    QUrl tileUrl(const TileKey& key) const;
    TileState tileState(const TileKey& key) const;
    bool tilesUnavailable() const { return _tilesUnavailable; }
    // Why the template gives no tiles (a translation key), empty when it is usable.
    QString tileSourceProblem() const;
    // Uses `cache` instead of the shared one (not owned; it must outlive the map).
    void setTileCache(TileCache* cache);

    // --- Pins ---
    QVariantList markerList() const;
    // Each entry a map with "latitude", "longitude", "size" and "color";
    // entries without a usable position are left out. Later ones are drawn on top.
    void setMarkerList(const QVariantList& markers);
    void setMarkers(std::vector<MapMarker> markers);
    const std::vector<MapMarker>& markers() const { return _markers; }
    int markerCount() const { return static_cast<int>(_markers.size()); }

    bool interactive() const { return _interactive; }
    void setInteractive(bool on);

    // --- Track ---
    QVariantList trackList() const;
    // Entries without a usable position are left out.
    void setTrackList(const QVariantList& positions);
    void setTrack(std::vector<MapPosition> positions);
    const std::vector<MapPosition>& track() const { return _track; }
    QColor trackColor() const { return _trackColor; }
    void setTrackColor(const QColor& color);
    double trackWidth() const { return _trackWidth; }
    void setTrackWidth(double width);
    // Shows every position with `margin` pixels to spare on each side,
    // zoomed in no further than `maxZoom`; one position is centred at
    // `singleZoom`. Nothing happens without positions or size.
    Q_INVOKABLE void fitTrack(double margin, double maxZoom, double singleZoom);
    void fitPositions(const std::vector<MapPosition>& positions, double margin, double maxZoom, double singleZoom);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void centerChanged();
    void zoomChanged();
    void bearingChanged();
    void tileSourceChanged();
    void markersChanged();
    void tilesUnavailableChanged();
    void interactiveChanged();
    void trackChanged();
    // A tile was loaded or failed.
    void tileFinished(int z, int x, int y, bool loaded);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Where the tiles of the drawn zoom lie in the view: their size on
    // screen, the world pixel at the view's top left, and the columns and
    // rows that reach into the view (columns unwrapped).
    struct TileGrid {
        int z = 0;
        int count = 1;
        double tileSize = 0;
        QPointF topLeft;
        int firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    };
    TileGrid tileGrid() const;
    // Whether the square of (column, row) reaches into the turned view.
    bool tileInView(const TileGrid& grid, int column, int row) const;
    // Takes the centre, zoom and bearing of `next`, telling what changed.
    void applyCamera(const MapCamera& next);
    void viewChanged();
    // Asks for the visible tiles that are neither cached, loading nor failed,
    // and drops the requests of tiles that went out of view.
    void requestTiles();
    void startRequest(const TileKey& key, const QUrl& url);
    void onReplyFinished(QNetworkReply* reply, const TileKey& key);
    void updateTilesUnavailable();
    TileCache& cache() const;
    QImage pinImage(int size, const QColor& color, qreal devicePixelRatio);
    void drawTile(QPainter* painter, const TileKey& key, const QRectF& target, bool& fading);
    void drawStandIn(QPainter* painter, const TileKey& key, const QRectF& target);

    // The centre, zoom and bearing; its size is the item's, set when asked for.
    MapCamera _camera{{}, kInitialZoom, 0, {}};
    QString _tileUrlTemplate;
    QString _userAgent;
    TileCache* _cache = nullptr;
    QNetworkAccessManager* _network = nullptr;
    QHash<TileKey, QPointer<QNetworkReply>> _loading;
    QSet<TileKey> _failed;
    // When each tile loaded by this map arrived, for its fade-in.
    QHash<TileKey, QElapsedTimer> _arrived;
    bool _tilesUnavailable = false;
    std::vector<MapMarker> _markers;
    QHash<QString, QImage> _pins;
    bool _interactive = true;
    std::vector<MapPosition> _track;
    QColor _trackColor = Qt::black;
    double _trackWidth = 3;
    // A drag of the mouse: panning or turning, from the last point seen.
    enum class Drag { Pan, Turn };
    Drag _drag = Drag::Pan;
    std::optional<QPointF> _dragFrom;
    MapTouch _touch;
    QTimer _fadeTimer;
};
