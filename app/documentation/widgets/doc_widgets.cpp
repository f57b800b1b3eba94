/*
 * Turns documentation form state into what QML controls show, and typed text back into values.
 * Error maps become translation keys and then translated text, while number text goes through
 * `NumberValueAccessor` both ways. Drop-down lists are built from the enum name tables, so a
 * choice carries the enum's name as its value. The functions keep no state between calls.
 */
#include "app/documentation/widgets/doc_widgets.h"

#include "app/common/utils/number_value_accessor.h"
#include "app/documentation/doc_format.h"
#include "vlm_kit/src/models/forms/abstract_control.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// `entries()` sets the order of the choices. `name` is read with its explicit size, so it needs no
// terminating zero.
template <typename E, std::size_t N, typename Label>
QVariantList choicesOf(const EnumNames<E, N>& names, Label label) {
    QVariantList out;
    for (const auto& [value, name] : names.entries()) {
        out << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(name.data(), qsizetype(name.size()))},
                           {QStringLiteral("label"), label(value)}};
    }
    return out;
}

}  // namespace

DocWidgets::DocWidgets(QObject* parent) : QObject(parent) {}

// The table is searched in its own order, not the map's: with both "pattern" and "maxLength" set,
// the "maxLength" message wins. Errors outside the table fall back to the default key of the map's
// first key in sort order.
QString DocWidgets::messageKey(const QVariantMap& errors) {
    static const std::pair<const char*, const char*> kMessages[] = {
        {"maxLength", "common.fieldcontenttolong.error"}, {"pattern", "doceditor.pattern.error"},
        {"duration", "doceditor.duration.error"},         {"range", "doceditor.range.error"},
        {"min", "doceditor.messageexpiry.error"},         {"number", "doceditor.messageexpiry.error"},
    };
    if (errors.isEmpty()) return {};
    for (const auto& [error, key] : kMessages) {
        if (errors.contains(QLatin1String(error))) return QLatin1String(key);
    }
    return AbstractControl::defaultMessageKey(errors.firstKey());
}

QString DocWidgets::errorText(AbstractControl* control) {
    if (!control || !control->touched() || !control->invalid()) return {};
    const QString key = messageKey(control->errors());
    return key.isEmpty() ? QString() : VlmTranslator::instance().t(key, control->errorArguments());
}

QString DocWidgets::numberText(const QVariant& value) {
    std::optional<double> number;
    if (value.isValid() && !value.isNull()) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok) number = v;
    }
    return NumberValueAccessor().modelToViewValue(number);
}

// Text without a number becomes a null value, which QML sees as `null`; an invalid `QVariant`
// would arrive there as `undefined`.
QVariant DocWidgets::numberValue(const QString& text) {
    const auto number = NumberValueAccessor().viewToModelValue(text);
    return number ? QVariant(*number) : QVariant::fromValue(nullptr);
}

// " 42 " gives the number 42, while "1.5" or a value beyond 64 bits fails the conversion and comes
// back as trimmed text, so the input is not lost.
QVariant DocWidgets::wholeNumberValue(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QVariant::fromValue(nullptr);
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? QVariant(value) : QVariant(trimmed);
}

QVariantList DocWidgets::choices(const QString& kind) {
    if (kind == QLatin1String("status")) return choicesOf(kDocStatusNames, [](DocStatus s) { return DocFormat::status(s); });
    if (kind == QLatin1String("format")) return choicesOf(kPayloadFormatNames, [](PayloadFormat f) { return DocFormat::format(f); });
    if (kind == QLatin1String("retain")) return choicesOf(kRetainModeNames, [](RetainMode r) { return DocFormat::retain(r); });
    if (kind == QLatin1String("interval")) return choicesOf(kIntervalKindNames, [](IntervalKind i) { return DocFormat::interval(i); });
    if (kind == QLatin1String("sensitivity")) {
        return choicesOf(kSensitivityNames, [](Sensitivity s) { return DocFormat::sensitivity(s); });
    }
    // Built by hand because its first choice stands for no level at all and carries null. An
    // unknown `kind` falls past these tests and gives an empty list.
    if (kind == QLatin1String("qos")) {
        QVariantList out{QVariantMap{{QStringLiteral("value"), QVariant::fromValue(nullptr)},
                                     {QStringLiteral("label"), DocFormat::qos(std::nullopt)}}};
        for (MqttQos level : {MqttQos::atMostOnce, MqttQos::atLeastOnce, MqttQos::exactlyOnce}) {
            out << QVariantMap{{QStringLiteral("value"), kMqttQosNames.name(level)}, {QStringLiteral("label"), DocFormat::qos(level)}};
        }
        return out;
    }
    return {};
}

void DocWidgets::copyText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}
