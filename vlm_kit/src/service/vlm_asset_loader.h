#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "vlm_kit/src/service/vlm_locale.h"

// Builds the translation table of a locale from two tables that come with the
// program: the foundation library's table for the language and the
// application's table for the locale. The application's top-level entries
// replace the library's entries of the same key as a whole.
class VlmAssetLoader {
public:
    // `libraryRoot` holds "<language>.json"; `applicationRoot` holds
    // "<language>[-<COUNTRY>].json". Both are file or resource folders.
    explicit VlmAssetLoader(QString libraryRoot = QStringLiteral(":/vlm_kit/assets/i18n"),
                            QString applicationRoot = QStringLiteral(":/assets/i18n"));

    // English (United States), German (Germany), Italian (Italy): the
    // languages for which the library has a table.
    const QList<VlmLocale>& supportedLocales() const { return _supportedLocales; }

    // The merged table of `locale`. `basePath` is accepted for the caller's
    // convenience and not used. Throws FormatException when a table is
    // missing or is not a JSON object.
    QCoro::Task<QJsonObject> load(QString basePath, VlmLocale locale) const;

    // The same, without waiting on the loop.
    QJsonObject loadNow(const VlmLocale& locale) const;

private:
    static QJsonObject readTable(const QString& path);

    QString _libraryRoot;
    QString _applicationRoot;
    QList<VlmLocale> _supportedLocales;
};
