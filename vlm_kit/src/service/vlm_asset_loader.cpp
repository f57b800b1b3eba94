/*
 * Reads JSON tables from two folders and lays the application's entries over the library's. Both
 * public loaders share one path, and any table that cannot be read or parsed ends it with a
 * FormatException that names the file.
 */
#include "vlm_kit/src/service/vlm_asset_loader.h"

#include "vlm_kit/src/service/errors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

VlmAssetLoader::VlmAssetLoader(QString libraryRoot, QString applicationRoot)
    : _libraryRoot(std::move(libraryRoot)),
      _applicationRoot(std::move(applicationRoot)),
      _supportedLocales{{QStringLiteral("en"), QStringLiteral("US")},
                        {QStringLiteral("de"), QStringLiteral("DE")},
                        {QStringLiteral("it"), QStringLiteral("IT")}} {}

QJsonObject VlmAssetLoader::readTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatException(QStringLiteral("Cannot read the translation table %1").arg(path));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(QStringLiteral("The translation table %1 is not valid JSON: %2").arg(path, error.errorString()));
    if (!document.isObject())
        throw FormatException(QStringLiteral("The translation table %1 is not a JSON object").arg(path));
    return document.object();
}

QJsonObject VlmAssetLoader::loadNow(const VlmLocale& locale) const {
    QJsonObject table;
    // Only the language is compared, so "de" with "AT" still takes the library's de.json. A
    // language outside the list, such as "fr", starts from an empty table instead of failing.
    for (const VlmLocale& supported : _supportedLocales) {
        if (supported.languageCode == locale.languageCode) {
            table = readTable(_libraryRoot + QLatin1Char('/') + locale.languageCode + QStringLiteral(".json"));
            break;
        }
    }
    // The whole locale names this file: "en" reads en.json, "de" with "DE" reads de-DE.json. It
    // has no fallback to the language alone, so a missing file throws.
    const QJsonObject application = readTable(_applicationRoot + QLatin1Char('/') + locale.text() + QStringLiteral(".json"));
    for (auto it = application.begin(); it != application.end(); ++it) table.insert(it.key(), it.value());
    return table;
}

QCoro::Task<QJsonObject> VlmAssetLoader::load(QString basePath, VlmLocale locale) const {
    Q_UNUSED(basePath);
    // Nothing is awaited here; an exception from the read is kept in the task and reaches the
    // caller at its `co_await`.
    co_return loadNow(locale);
}
