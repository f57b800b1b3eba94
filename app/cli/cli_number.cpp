/*
 * Checks the form of a typed number with a pattern first, then converts it and tests the range,
 * giving no value if any step fails.
 */
#include "app/cli/cli_number.h"

#include <QRegularExpression>
#include <cmath>

std::optional<double> CliNumber::parse(const QString& text, double min, double max) {
    // Digits are needed on at least one side of the point: "5." and ".5" pass, "." does not.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!pattern.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    // "1e999" matches the pattern but is too large for a double, so it is refused here.
    if (!ok || !std::isfinite(value) || value < min || value > max) return std::nullopt;
    return value;
}

std::optional<qint64> CliNumber::parseInteger(const QString& text, qint64 min, qint64 max) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    const QString t = text.trimmed();
    if (!pattern.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    // Digits beyond the 64-bit range clear `ok`, so they are refused and not wrapped.
    if (!ok || value < min || value > max) return std::nullopt;
    return value;
}
