#pragma once

// What the tests of the tile map and of the screens that show it share: a
// position to centre on, PNG tiles, a tile address on a loopback port that
// refuses connections, counting the pixels of a colour around a point, and
// whether every tile in view has reached a state.

#include "app/common/utils/map_position.h"
#include "app/widgets/tile_map_view.h"

#include <QBuffer>
#include <QColor>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>

namespace test_support {

inline const MapPosition kMunich{48.137, 11.575};

// The PNG file of an image.
inline QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 256 × 256 tile of one colour, as PNG.
inline QByteArray solidPng(const QColor& color) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    return pngOf(image);
}

// A port on loopback that refuses connections.
inline quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The tile address template of a tile server at `base`.
inline QString templateAt(const QUrl& base) { return base.toString() + QStringLiteral("{z}/{x}/{y}.png"); }

// How many pixels within `radius` of `at` have about `color`.
inline int pixelsNear(const QImage& image, QPoint at, int radius, const QColor& color) {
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

// Whether the map has tiles in view and every one of them is in `state`.
inline bool allVisibleTilesIn(const TileMapView& map, TileMapView::TileState state) {
    const QList<TileKey> tiles = map.visibleTiles();
    return !tiles.isEmpty() && std::all_of(tiles.begin(), tiles.end(), [&](const TileKey& k) { return map.tileState(k) == state; });
}

}  // namespace test_support
