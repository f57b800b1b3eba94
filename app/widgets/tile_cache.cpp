/*
 * Maps each tile address to its decoded picture in one bounded QCache.
 */
#include "app/widgets/tile_cache.h"

#include <algorithm>

TileCache::TileCache(qsizetype maxKiB) : _tiles(maxKiB) {}

TileCache& TileCache::shared() {
    static TileCache cache;
    return cache;
}

QImage TileCache::find(const QString& url) {
    const QImage* tile = _tiles.object(url);
    return tile ? *tile : QImage();
}

void TileCache::insert(const QString& url, const QImage& tile) {
    if (tile.isNull()) return;
    // At least 1 KiB, so that a tiny tile still counts towards the bound.
    const qsizetype cost = std::max<qsizetype>(1, tile.sizeInBytes() / 1024);
    _tiles.insert(url, new QImage(tile), cost);
}
