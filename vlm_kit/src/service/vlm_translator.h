#pragma once

#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_locale.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <optional>

// The translation lookup that every screen calls: a key gives its text from
// the merged table of the chosen locale; a key that the table does not hold
// reads as the key itself.
//
// Table texts write positional arguments as "{0}", "{1}" … and named
// arguments as "{name}". A plural entry is an object of forms keyed "zero",
// "one", "two", "few", "many" and "other"; the count chooses the form under
// the locale's plural rules ("zero" is taken for 0 when the entry has it) and
// fills "{count}".
class VlmTranslator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString localeText READ localeText NOTIFY tableChanged)

public:
    explicit VlmTranslator(QObject* parent = nullptr);

    // The lookup the screens share.
    static VlmTranslator& instance();

    // The languages that the program offers ("en" alone) and the fallback.
    static QList<VlmLocale> applicationLocales();
    static VlmLocale fallbackLocale();

    // The first supported locale equal to the saved one (else to the system's),
    // else one of the same language, else the fallback.
    static VlmLocale chooseLocale(const QList<VlmLocale>& supported, const VlmLocale& fallback,
                                  const std::optional<QString>& savedLocale, const QString& systemLocale);
    static VlmLocale parseLocale(const QString& text);

    // Loads the merged table of `locale` and makes it the one looked up.
    QCoro::Task<> load(const VlmAssetLoader& loader, VlmLocale locale);
    void setTable(const QJsonObject& table, const VlmLocale& locale);
    const QJsonObject& table() const { return _table; }
    QString localeText() const { return _locale.text(); }

    // `arguments` is a list (positional) or a map (named); anything else is
    // no argument.
    Q_INVOKABLE QString t(const QString& key, const QVariant& arguments = QVariant()) const;
    Q_INVOKABLE QString plural(const QString& key, double count, const QVariant& arguments = QVariant()) const;
    Q_INVOKABLE bool contains(const QString& key) const;

    QString tr(const QString& key, const QStringList& positional = {}) const;
    QString tr(const QString& key, const QVariantMap& named) const;

    // The plural category of `count` in `languageCode`.
    static QString pluralCategory(const QString& languageCode, double count);

Q_SIGNALS:
    void tableChanged();

private:
    QJsonValue find(const QString& key) const;
    static QString fill(QString text, const QVariant& arguments, const QVariantMap& extra = {});

    QJsonObject _table;
    VlmLocale _locale{QStringLiteral("en"), QString()};
};
