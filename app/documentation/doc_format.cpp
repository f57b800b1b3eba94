/*
 * Turns documentation values into the text shown to the user and reads typed durations back. Enum
 * values become translation keys, a fixed prefix plus the name from the enum's name table, which
 * VlmTranslator resolves. Durations are rounded for reading, and exactDuration uses parseDuration
 * to find out whether the rounding lost anything. The functions keep no state between calls, but
 * their output depends on the current translation and, for counts, on the default locale.
 */
#include "app/documentation/doc_format.h"

#include "app/common/utils/double_text.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

QString t(const QString& key, const QStringList& arguments = {}) { return VlmTranslator::instance().tr(key, arguments); }

// A quotient without decimals when whole, else with one decimal, rounded.
QString quotient(qint64 value, qint64 unit, const char* suffix) {
    // For seconds, 2000 gives "2 s", 1500 gives "1.5 s" and 1234 gives "1.2 s".
    const QString digits =
        value % unit == 0 ? QString::number(value / unit) : QString::number(double(value) / double(unit), 'f', 1);
    return digits + QLatin1String(suffix);
}

}  // namespace

// The unit is chosen before rounding, so 59,999 ms read "60.0 s" and not "1 min". 90,000 ms give
// "1.5 min" and 5,400,000 ms "1.5 h". Negative values fall into the first case and stay in
// milliseconds.
QString DocFormat::duration(std::optional<qint64> milliseconds) {
    if (!milliseconds) return {};
    const qint64 ms = *milliseconds;
    if (ms < 1000) return QString::number(ms) + QStringLiteral(" ms");
    if (ms < 60'000) return quotient(ms, 1000, " s");
    if (ms >= 3'600'000) return quotient(ms, 3'600'000, " h");
    return quotient(ms, 60'000, " min");
}

QString DocFormat::exactDuration(std::optional<qint64> milliseconds) {
    if (!milliseconds) return {};
    const QString text = duration(milliseconds);
    // The short form is kept only if it reads back as the same value. 1500 stays "1.5 s", but 1234
    // would come back from "1.2 s" as 1200, so it is written "1234 ms".
    if (parseDuration(text) == milliseconds) return text;
    return QString::number(*milliseconds) + QStringLiteral(" ms");
}

std::optional<qint64> DocFormat::parseDuration(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:[.,]\\d+)?)\\s*(ms|s|min|h)?$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    QString digits = match.captured(1);
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double number = digits.toDouble(&ok);
    if (!ok) return std::nullopt;
    const QString unit = match.captured(2);
    // A number without a unit counts as seconds: "1,5" gives 1500 and "2 min" gives 120,000.
    const double factor = unit == QLatin1String("ms")    ? 1
                          : unit == QLatin1String("min") ? 60'000
                          : unit == QLatin1String("h")   ? 3'600'000
                                                         : 1000;
    const double value = std::round(number * factor);  // halves away from zero
    // Beyond what a 64-bit count of milliseconds holds is no duration.
    if (!std::isfinite(value) || value >= 9.2e18) return std::nullopt;
    return qint64(value);
}

QString DocFormat::count(qint64 value) {
    QLocale locale;
    // Clears the option that leaves out group separators, so 12345 reads "12,345" in an English
    // locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString DocFormat::number(double value) { return QString::fromStdString(DoubleText::toTextWholeAsInteger(value)); }

QString DocFormat::range(std::optional<double> minimum, std::optional<double> maximum, const QStringList& allowedValues) {
    // A list of allowed values takes precedence over the limits. With only one limit the other
    // side of the dash stays blank, as in "5 – ".
    if (!allowedValues.isEmpty()) return allowedValues.join(QStringLiteral(", "));
    if (!minimum && !maximum) return {};
    return (minimum ? number(*minimum) : QString()) + QStringLiteral(" – ") + (maximum ? number(*maximum) : QString());
}

// The name in the table is part of the key, here and in the functions below, so renaming an entry
// also needs its translations renamed.
QString DocFormat::status(DocStatus status) { return t(QStringLiteral("documentation.status.") + kDocStatusNames.name(status)); }

QString DocFormat::sensitivity(Sensitivity sensitivity) {
    return t(QStringLiteral("documentation.sensitivity.") + kSensitivityNames.name(sensitivity));
}

QString DocFormat::retain(RetainMode retain) { return t(QStringLiteral("documentation.retain.") + kRetainModeNames.name(retain)); }

QString DocFormat::format(PayloadFormat format) {
    return t(QStringLiteral("documentation.format.") + kPayloadFormatNames.name(format));
}

QString DocFormat::interval(IntervalKind kind) {
    return t(QStringLiteral("documentation.interval.") + kIntervalKindNames.name(kind));
}

QString DocFormat::pathError(DocPathError error) {
    return t(QStringLiteral("documentation.patherror.") + kDocPathErrorNames.name(error));
}

QString DocFormat::findingRule(const Finding& finding) { return t(QStringLiteral("docfindings.rule.") + finding.ruleId()); }

QString DocFormat::qosKey(MqttQos level) {
    switch (level) {
        case MqttQos::atMostOnce: return QStringLiteral("brokerinfodialog.qos.atmostonce");
        case MqttQos::atLeastOnce: return QStringLiteral("brokerinfodialog.qos.atleastonce");
        case MqttQos::exactlyOnce: return QStringLiteral("brokerinfodialog.qos.exactlyonce");
        // A level without a case of its own still gets a key, lower-cased like the ones above.
        default: return QStringLiteral("brokerinfodialog.qos.") + kMqttQosNames.name(level).toLower();
    }
}

QString DocFormat::qos(std::optional<MqttQos> level) {
    if (!level) return t(QStringLiteral("documentation.notdocumented"));
    return t(qosKey(*level));
}

QString DocFormat::schemaType(SchemaType type) {
    if (type == SchemaType::nullValue) return QStringLiteral("null");
    return kSchemaTypeNames.name(type);
}

// The text is the raw form of a value, such as an enum name or a count of milliseconds. Unknown
// format and retain names are shown as unknown, an interval "1500" becomes "1.5 s", and one that
// is no number gives an empty text.
QString DocFormat::differenceValue(DifferenceKind kind, const QString& text) {
    if (text.isEmpty()) return QStringLiteral("–");
    switch (kind) {
        case DifferenceKind::format:
            return format(kPayloadFormatNames.fromName(text).value_or(PayloadFormat::unknown));
        case DifferenceKind::retain: return retain(kRetainModeNames.fromName(text).value_or(RetainMode::unknown));
        case DifferenceKind::qos: return QStringLiteral("QoS ") + text;
        case DifferenceKind::interval: {
            bool ok = false;
            const qint64 ms = text.toLongLong(&ok);
            return ok ? duration(ms) : QString();
        }
        default: return text;
    }
}

QString DocFormat::observedRetain(const ObservedTopic& observed) {
    // The translation takes its arguments by position: snapshot count first, then live count.
    return t(QStringLiteral("docobserved.retained.value"), {count(observed.retainedSnapshot), count(observed.retainedLive)});
}

QString DocFormat::observedSummary(const ObservedTopic& observed) {
    QString text = format(observed.mainFormat()) + QStringLiteral(" · ") + interval(observed.interval.kind);
    // A median is shown only beside a known kind of interval; one of 1500 ms adds " 1.5 s".
    if (observed.interval.medianMs && observed.interval.kind != IntervalKind::unknown) {
        text += QLatin1Char(' ') + duration(observed.interval.medianMs);
    }
    return text;
}
