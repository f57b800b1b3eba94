/*
 * Looks keys up in one JSON table and fills the placeholders of the text it finds.
 * `chooseLocale()` picks a locale, `load()` fetches its table, and `setTable()` swaps it in and
 * tells listeners. `t()` and `plural()` both go through `find()` and `fill()`, and give back the
 * key when there is no usable text. Until a table is set, lookups therefore return their keys.
 */
#include "vlm_kit/src/service/vlm_translator.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

VlmTranslator::VlmTranslator(QObject* parent) : QObject(parent) {}

VlmTranslator& VlmTranslator::instance() {
    static VlmTranslator translator;
    return translator;
}

QList<VlmLocale> VlmTranslator::applicationLocales() { return {VlmLocale{QStringLiteral("en"), QString()}}; }

VlmLocale VlmTranslator::fallbackLocale() { return VlmLocale{QStringLiteral("en"), QString()}; }

VlmLocale VlmTranslator::parseLocale(const QString& text) {
    const QStringList parts = QString(text).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    VlmLocale locale;
    locale.languageCode = parts.value(0).toLower();
    // "de-Latn-DE": the country is the last two-letter part after the language.
    for (int i = parts.size() - 1; i >= 1; --i) {
        const QString part = parts.at(i);
        // A three-character part counts as a country when it starts with a digit, as in "es-419".
        // A script such as "Latn" has four characters and is passed over.
        if (part.size() == 2 || (part.size() == 3 && part.at(0).isDigit())) {
            locale.countryCode = part.toUpper();
            break;
        }
    }
    // Drop an encoding such as "en_US.UTF-8".
    locale.countryCode = locale.countryCode.section(QLatin1Char('.'), 0, 0);
    // "de.UTF-8" was split into "de.UTF" and "8", so the encoding is still attached to the
    // language here and is cut back to "de".
    locale.languageCode = locale.languageCode.section(QLatin1Char('.'), 0, 0);
    return locale;
}

VlmLocale VlmTranslator::chooseLocale(const QList<VlmLocale>& supported, const VlmLocale& fallback,
                                      const std::optional<QString>& savedLocale, const QString& systemLocale) {
    // A saved locale replaces the system's completely: if nothing supported matches it, the result
    // is the fallback, and the system's locale is not tried.
    const VlmLocale wanted = parseLocale(savedLocale.value_or(systemLocale));
    for (const VlmLocale& locale : supported)
        if (locale == wanted) return locale;
    // The second pass ignores the country. With "en" alone supported, "en-GB" fails the exact pass
    // and matches here, giving "en" without a country; "de-DE" matches in neither pass.
    for (const VlmLocale& locale : supported)
        if (locale.languageCode == wanted.languageCode) return locale;
    return fallback;
}

QCoro::Task<> VlmTranslator::load(const VlmAssetLoader& loader, VlmLocale locale) {
    QJsonObject table = co_await loader.load(QStringLiteral("assets/i18n"), locale);
    // Reached only when the load succeeded; if it throws, the previous table and locale stay in
    // use together.
    setTable(table, locale);
}

void VlmTranslator::setTable(const QJsonObject& table, const VlmLocale& locale) {
    _table = table;
    _locale = locale;
    // Emitted after both members are set, so a listener that looks up texts or reads `localeText`
    // at once gets the new ones.
    Q_EMIT tableChanged();
}

QJsonValue VlmTranslator::find(const QString& key) const {
    // A key held as one entry wins over the nested form.
    const auto direct = _table.constFind(key);
    if (direct != _table.constEnd()) return *direct;
    // "vlm.common.ok" is walked as "vlm", then "common", then "ok". A missing step, or a step into
    // something that is not an object, ends the walk as undefined. The result may itself be an
    // object, which `plural()` needs for its forms.
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.size() < 2) return QJsonValue(QJsonValue::Undefined);
    QJsonValue node = _table;
    for (const QString& part : parts) {
        if (!node.isObject()) return QJsonValue(QJsonValue::Undefined);
        const QJsonObject object = node.toObject();
        const auto it = object.constFind(part);
        if (it == object.constEnd()) return QJsonValue(QJsonValue::Undefined);
        node = *it;
    }
    return node;
}

bool VlmTranslator::contains(const QString& key) const {
    const QJsonValue value = find(key);
    // Objects count because plural entries are objects. A group such as "vlm.common" therefore
    // reads as contained too, although `t()` returns the key for it.
    return value.isString() || value.isObject();
}

QString VlmTranslator::fill(QString text, const QVariant& arguments, const QVariantMap& extra) {
    // One pass over "{…}" so that an argument's own braces are never read
    // as placeholders.
    QVariantMap named = extra;
    QVariantList positional;
    const auto addNamed = [&named](const QVariantMap& given) {
        // The caller's names are inserted over `extra`, so a "count" given by the caller replaces
        // the one that `plural()` computed.
        for (auto it = given.begin(); it != given.end(); ++it) named.insert(it.key(), it.value());
    };
    const int type = arguments.typeId();
    if (type == QMetaType::QVariantMap) {
        addNamed(arguments.toMap());
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        positional = arguments.toList();
    } else if (type == QMetaType::QString || type == QMetaType::QByteArray || !arguments.isValid() ||
               arguments.isNull()) {
        // A lone string is one positional argument and fills "{0}"; a null or invalid value leaves
        // both collections without arguments.
        if (arguments.isValid() && !arguments.isNull()) positional = {arguments};
    } else if (arguments.canConvert<QVariantList>() && !arguments.toList().isEmpty()) {
        // A script array.
        positional = arguments.toList();
    } else if (arguments.canConvert<QVariantMap>()) {
        // A script object.
        addNamed(arguments.toMap());
    } else {
        // Any other single value, such as the number 5, fills "{0}" as well.
        positional = {arguments};
    }
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString name = match.captured(1);
        bool isIndex = false;
        const int index = name.toInt(&isIndex);
        QString replacement;
        bool found = false;
        // A number past the end of the list is not an error: it is tried as a name next, so a map
        // with the key "0" can also fill "{0}".
        if (isIndex && index >= 0 && index < positional.size()) {
            replacement = positional.at(index).toString();
            found = true;
        } else if (named.contains(name)) {
            replacement = named.value(name).toString();
            found = true;
        }
        out += QStringView(text).mid(last, match.capturedStart() - last);
        // An unknown placeholder stays as written: "{0} of {1}" with the single argument "a"
        // becomes "a of {1}".
        out += found ? replacement : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString VlmTranslator::t(const QString& key, const QVariant& arguments) const {
    const QJsonValue value = find(key);
    if (!value.isString()) return key;
    return fill(value.toString(), arguments);
}

QString VlmTranslator::tr(const QString& key, const QStringList& positional) const {
    return t(key, QVariant(QVariantList(positional.begin(), positional.end())));
}

QString VlmTranslator::tr(const QString& key, const QVariantMap& named) const { return t(key, QVariant(named)); }

QString VlmTranslator::pluralCategory(const QString& languageCode, double count) {
    // English, German and Italian: "one" for exactly 1, else "other". Other
    // languages fall back to the same rule.
    Q_UNUSED(languageCode);
    // The comparison is exact: 1 gives "one", while 0, 1.5 and -1 give "other".
    return (count == 1.0) ? QStringLiteral("one") : QStringLiteral("other");
}

QString VlmTranslator::plural(const QString& key, double count, const QVariant& arguments) const {
    const QJsonValue value = find(key);
    // Whole counts are printed through an integer because `QString::number` on a double keeps six
    // significant digits: 1234567 would read "1.23457e+06". The limit of 1e15 keeps the cast well
    // within the range of qint64.
    const QString countText = (std::floor(count) == count && std::abs(count) < 1e15)
                                  ? QString::number(static_cast<qint64>(count))
                                  : QString::number(count);
    const QVariantMap extra{{QStringLiteral("count"), countText}};
    // An entry without forms serves every count with the same text.
    if (value.isString()) return fill(value.toString(), arguments, extra);
    if (!value.isObject()) return key;
    const QJsonObject forms = value.toObject();
    QString form;
    // Without a "zero" form, 0 takes the ordinary rule. With "one" as "{count} file" and "other"
    // as "{count} files", 0 gives "0 files" and 1 gives "1 file".
    if (count == 0.0 && forms.value(QStringLiteral("zero")).isString()) {
        form = forms.value(QStringLiteral("zero")).toString();
    } else {
        const QString category = pluralCategory(_locale.languageCode, count);
        // "other" stands in for a missing category, but not the reverse: an entry that holds only
        // "one" returns the key for a count of 2.
        if (forms.value(category).isString()) form = forms.value(category).toString();
        else if (forms.value(QStringLiteral("other")).isString()) form = forms.value(QStringLiteral("other")).toString();
        else return key;
    }
    return fill(form, arguments, extra);
}
