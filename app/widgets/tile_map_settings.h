#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Where the maps take their tiles from and how they introduce themselves:
// the tile address template, the page that credits the map data and the
// "User-Agent" of every tile request. Each is a preference (QSettings) with
// a default for when none is set. A tile address that is set but cannot be
// used is kept as it is: the maps then load no tiles and say why
// (`tileUrlTemplateProblem`), rather than sending the positions they show
// to a server the user did not choose. The other two fall back to their
// defaults. Read fresh on each call, so a changed preference applies to the
// next map.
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

    // The longest tile address template read; a longer one is not used.
    static constexpr qsizetype kMaxTileUrlTemplateLength = 2048;

    // The preference as it is set (white space around it dropped), the
    // default only when none is set.
    static QString tileUrlTemplate();
    // Why a template cannot be used, as a translation key of a text that
    // names the preference; empty when it is an http or https address with
    // "{z}", "{x}" and "{y}" in it.
    static QString tileUrlTemplateProblem(const QString& urlTemplate);
    // An http or https address.
    static QUrl attributionUrl();
    // Printable ASCII only, so that it cannot end the header early.
    static QString userAgent();

    static bool isUsableTileUrlTemplate(const QString& urlTemplate);
    static bool isUsableUserAgent(const QString& userAgent);
};
