#pragma once

#include <QString>
#include <chrono>

// Durations as people type them: "90", "90s", "15m", "1h30m", "2d", "250ms",
// "1.5h"; and their display ("1h 02m 05s").
class DurationParser {
public:
    // The longest duration accepted, about 285 years: 2^53 microseconds, so
    // that every accepted value stays exact in a double and far from the
    // limits of 64-bit time arithmetic.
    static constexpr qint64 kMaxMicros = qint64(1) << 53;

    // Trimmed and in any case. Throws FormatException "Not a duration: <text>,
    // use e.g. 90s, 15m or 1h30m" for anything else, also for values that are
    // not finite or longer than kMaxMicros.
    static std::chrono::microseconds parse(const QString& text);

    // "1h 02m 05s", "1m 30s", "59s"; the fraction of a second is dropped.
    static QString format(std::chrono::microseconds duration);
};
