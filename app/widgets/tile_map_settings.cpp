/*
 * Reads the three map preferences through `stored` and checks them. A web address needs a host
 * besides its scheme. The template's check is separate from its reading, so a caller can show the
 * reason it fails, while the other two getters check and replace in one go.
 */
#include "app/widgets/tile_map_settings.h"

#include <QSettings>

namespace {

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"));
}

QString stored(const QString& key) { return QSettings().value(key).toString().trimmed(); }

}  // namespace

TileMapSettings::TileMapSettings(QObject* parent) : QObject(parent) {}

QString TileMapSettings::tileUrlTemplate() {
    const QString value = stored(kTileUrlTemplateKey);
    return value.isEmpty() ? kDefaultTileUrlTemplate : value;
}

// The first broken rule wins: length, then placeholders, then the address itself.
QString TileMapSettings::tileUrlTemplateProblem(const QString& urlTemplate) {
    if (urlTemplate.size() > kMaxTileUrlTemplateLength) return QStringLiteral("tilemap.template.toolong.label");
    if (!urlTemplate.contains(QStringLiteral("{z}")) || !urlTemplate.contains(QStringLiteral("{x}")) ||
        !urlTemplate.contains(QStringLiteral("{y}")))
        return QStringLiteral("tilemap.template.placeholders.label");
    // Strict parsing refuses braces, so zeros stand in for the placeholders: a path
    // "/{z}/{x}/{y}.png" is tested as "/0/0/0.png".
    QString sample = urlTemplate;
    sample.replace(QStringLiteral("{z}"), QStringLiteral("0"))
        .replace(QStringLiteral("{x}"), QStringLiteral("0"))
        .replace(QStringLiteral("{y}"), QStringLiteral("0"));
    if (!isWebAddress(QUrl(sample, QUrl::StrictMode))) return QStringLiteral("tilemap.template.address.label");
    return {};
}

QUrl TileMapSettings::attributionUrl() {
    const QUrl value(stored(kAttributionUrlKey), QUrl::StrictMode);
    return isWebAddress(value) ? value : QUrl(kDefaultAttributionUrl);
}

QString TileMapSettings::userAgent() {
    const QString value = stored(kUserAgentKey);
    return isUsableUserAgent(value) ? value : kDefaultUserAgent;
}

bool TileMapSettings::isUsableTileUrlTemplate(const QString& urlTemplate) {
    return tileUrlTemplateProblem(urlTemplate).isEmpty();
}

bool TileMapSettings::isUsableUserAgent(const QString& userAgent) {
    // An unset preference arrives here as an empty text, so it too leads to the default.
    if (userAgent.isEmpty() || userAgent.size() > 256) return false;
    for (const QChar c : userAgent)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}
