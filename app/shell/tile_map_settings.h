#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Where the maps take their tiles from and how they introduce themselves:
// the tile address template, the page that credits the map data and the
// "User-Agent" of every tile request. Each is a preference (QSettings) with
// a default; values that cannot be used safely fall back to the default.
// Read fresh on each call, so a changed preference applies to the next map.
class TileMapSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate CONSTANT)
    Q_PROPERTY(QUrl attributionUrl READ attributionUrl CONSTANT)
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)

public:
    static inline const QString kTileUrlTemplateKey = QStringLiteral("map/tileUrlTemplate");
    static inline const QString kAttributionUrlKey = QStringLiteral("map/attributionUrl");
    static inline const QString kUserAgentKey = QStringLiteral("map/userAgent");

    static inline const QString kDefaultTileUrlTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    static inline const QString kDefaultAttributionUrl = QStringLiteral("https://www.openstreetmap.org/copyright");
    static inline const QString kDefaultUserAgent = QStringLiteral("OmbrixTileMap/1.0 (app.ombrix.desktop)");

    explicit TileMapSettings(QObject* parent = nullptr);

    // An http or https address with "{z}", "{x}" and "{y}" in it.
    static QString tileUrlTemplate();
    // An http or https address.
    static QUrl attributionUrl();
    // Printable ASCII only, so that it cannot end the header early.
    static QString userAgent();

    static bool isUsableTileUrlTemplate(const QString& urlTemplate);
    static bool isUsableUserAgent(const QString& userAgent);
};
