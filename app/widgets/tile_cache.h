#pragma once

#include <QCache>
#include <QImage>
#include <QString>

// The decoded map tiles of the process, by tile address, the least
// recently used dropped first once their pixels exceed the bound. Maps
// built one after another share it, so a rebuilt map shows its tiles at once.
class TileCache {
public:
    // About 380 tiles of 256×256 in 32-bit colour: a few screens' worth.
    static constexpr qsizetype kDefaultMaxKiB = 96 * 1024;

    explicit TileCache(qsizetype maxKiB = kDefaultMaxKiB);

    static TileCache& shared();

    // The tile, or a null image; a hit counts as a use.
    QImage find(const QString& url);
    bool contains(const QString& url) const { return _tiles.contains(url); }
    void insert(const QString& url, const QImage& tile);
    void clear() { _tiles.clear(); }

    qsizetype count() const { return _tiles.count(); }
    // The pixels held, in KiB.
    qsizetype totalKiB() const { return _tiles.totalCost(); }
    qsizetype maxKiB() const { return _tiles.maxCost(); }

private:
    QCache<QString, QImage> _tiles;
};
