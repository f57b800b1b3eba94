/*
 * Turns typed durations into microseconds and prints durations as hours, minutes and seconds.
 * Parsing first tries a bare number of seconds, and otherwise adds up pieces of number and unit
 * that must cover the whole text. Both ways end in the same range check.
 */
#include "app/common/utils/duration_parser.h"
#include "app/common/utils/cli_echo.h"

#include "vlm_kit/src/service/errors.h"

#include <QRegularExpression>
#include <cmath>

namespace {

std::chrono::microseconds checked(double micros, const QString& text) {
    // Tested before llround, whose result is unspecified for values that do not fit; the limit
    // itself is accepted.
    if (!std::isfinite(micros) || micros < 0 || std::round(micros) > double(DurationParser::kMaxMicros)) {
        throw FormatException(QStringLiteral("Not a duration: %1, use e.g. 90s, 15m or 1h30m").arg(CliEcho::quoted(text)));
    }
    return std::chrono::microseconds(qint64(std::llround(micros)));
}

double unitMicros(QStringView unit) {
    if (unit == u"ms") return 1e3;
    if (unit == u"d") return 86400e6;
    if (unit == u"h") return 3600e6;
    if (unit == u"m") return 60e6;
    return 1e6;
}

}  // namespace

std::chrono::microseconds DurationParser::parse(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)(e[+-]?\\d+)?$"));
    // ms must stand before m: otherwise 250ms would match as 250m and leave an s uncovered.
    static const QRegularExpression piece(QStringLiteral("(\\d+(?:\\.\\d+)?)(ms|d|h|m|s)"));
    const QString t = text.trimmed().toLower();
    if (plain.match(t).hasMatch()) return checked(t.toDouble() * 1e6, text);
    double micros = 0;
    qsizetype covered = 0;
    int pieces = 0;
    auto it = piece.globalMatch(t);
    while (it.hasNext()) {
        const auto m = it.next();
        // Pieces must follow each other with nothing in between.
        if (m.capturedStart(0) != covered) break;
        covered = m.capturedEnd(0);
        // 1h30m adds 3600e6 and 1800e6.
        micros += m.captured(1).toDouble() * unitMicros(m.capturedView(2));
        ++pieces;
    }
    // Refuses empty text and any remainder, such as the 5 in "1h5".
    if (pieces == 0 || covered != t.size()) {
        throw FormatException(QStringLiteral("Not a duration: %1, use e.g. 90s, 15m or 1h30m").arg(CliEcho::quoted(text)));
    }
    return checked(micros, text);
}

QString DurationParser::format(std::chrono::microseconds duration) {
    const qint64 micros = duration.count();
    const QString sign = micros < 0 ? QStringLiteral("-") : QString();
    // Dividing before negating keeps even the lowest 64-bit value from overflowing.
    const qint64 total = micros < 0 ? -(micros / 1000000) : micros / 1000000;
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h >= 1) return sign + QStringLiteral("%1h %2m %3s").arg(h).arg(two(m), two(s));
    if (m >= 1) return sign + QStringLiteral("%1m %2s").arg(m).arg(two(s));
    return sign + QStringLiteral("%1s").arg(s);
}
